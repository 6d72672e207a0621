/*
 * Passes each kind of height request on to the process-wide terrain tile manager, along with a
 * pointer to the asking object.
 */
#include "TerrainOfflineAirMapQuery.h"

#include "TerrainTileManager.h"

#include <QSslSocket>

TerrainOfflineAirMapQuery::TerrainOfflineAirMapQuery()
{
    qCDebug(TerrainQueryVerboseLog) << "supportsSsl" << QSslSocket::supportsSsl() << "sslLibraryBuildVersionString"
                                    << QSslSocket::sslLibraryBuildVersionString();
}

void TerrainOfflineAirMapQuery::requestCoordinateHeights(const QList<QGeoCoordinate>& coordinates)
{
    // Nothing is emitted for an empty list, so a caller must not wait for an answer to one.
    if (coordinates.isEmpty()) {
        return;
    }
    TerrainTileManager::instance()->addCoordinateQuery(this, coordinates);
}

void TerrainOfflineAirMapQuery::requestPathHeights(const QGeoCoordinate& fromCoord, const QGeoCoordinate& toCoord)
{
    TerrainTileManager::instance()->addPathQuery(this, fromCoord, toCoord);
}

// None of the arguments is passed on: the tile manager learns only who asked.
void TerrainOfflineAirMapQuery::requestCarpetHeights(const QGeoCoordinate&, const QGeoCoordinate&, bool)
{
    TerrainTileManager::instance()->addCarpetQuery(this);
}
