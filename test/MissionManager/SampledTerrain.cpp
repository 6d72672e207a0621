/*
 * Turns transects into the path heights a terrain query would bring. Consecutive records form
 * legs, also across the border of two transects; the tile manager's own sampling splits a leg, and
 * the caller's function gives the heights.
 */
#include "SampledTerrain.h"

#include "TerrainTileManager.h"

namespace SampledTerrain {

QList<TerrainPathQuery::PathHeightInfo_t> answer(const Transects& transects, const Height& height)
{
    QList<TerrainPathQuery::PathHeightInfo_t> legs;
    const QGeoCoordinate* previous = nullptr;
    for (const auto& transect : transects) {
        for (const auto& record : transect) {
            if (previous) {
                TerrainPathQuery::PathHeightInfo_t leg;
                const QList<QGeoCoordinate> samples = TerrainTileManager::pathQueryToCoords(
                    *previous, record.coordinate, leg.distanceBetween, leg.finalDistanceBetween);
                for (int index = 0; index < samples.count(); ++index) {
                    leg.heights.append(height(index));
                }
                legs.append(leg);
            }
            previous = &record.coordinate;
        }
    }
    return legs;
}

int innerHeightCount(const QList<TerrainPathQuery::PathHeightInfo_t>& answer)
{
    int count = 0;
    for (const TerrainPathQuery::PathHeightInfo_t& leg : answer) {
        // The first and last samples are the leg's ends: five heights count as three. The clamp
        // keeps a leg with fewer than two at zero.
        count += qMax(leg.heights.count() - 2, 0);
    }
    return count;
}

} // namespace SampledTerrain
