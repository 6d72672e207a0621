#include "CopernicusElevationProvider.h"

#include "TavGeo.h"
#include "TerrainTile.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr quint32 elevationTileAverageSize = 2786;

// The tiles along a side of the grid spanDegrees long.
int tilesAlong(double spanDegrees)
{
    return static_cast<int>(std::round(spanDegrees / CopernicusElevationProvider::tileSizeDegrees));
}

// The tile that holds a position degreesFromOrigin past the grid's origin,
// on a grid spanDegrees long. The tile's own lookup finds the cell inside it
// the same way, so a coordinate on a tile edge has a tile and a height.
int tileIndex(double degreesFromOrigin, double spanDegrees)
{
    const double index = TerrainTile::cellIndex(degreesFromOrigin, CopernicusElevationProvider::tileSizeDegrees);
    // Nothing lies beyond the last tile of the globe; what is no coordinate
    // gets the first.
    const double lastIndex = tilesAlong(spanDegrees) - 1;
    return std::isfinite(index) ? static_cast<int>(std::clamp(index, 0.0, lastIndex)) : 0;
}

} // namespace

CopernicusElevationProvider::CopernicusElevationProvider(const QString& serverAddress, QObject* parent)
    : ElevationProvider(serverAddress, QStringLiteral("bin"), elevationTileAverageSize, StreetMap, serverAddress,
                        parent)
{
}

int CopernicusElevationProvider::lonToTileX(double longitude, int) const
{
    return tileIndex(longitude + 180.0, 360.0);
}

int CopernicusElevationProvider::latToTileY(double latitude, int) const
{
    return tileIndex(latitude + 90.0, 180.0);
}

TileRange CopernicusElevationProvider::tileSetForArea(int zoom, double topleftLon, double topleftLat,
                                                      double bottomRightLon, double bottomRightLat) const
{
    return ElevationProvider::tileSetForArea(zoom, topleftLon, bottomRightLat, bottomRightLon, topleftLat);
}

QSize CopernicusElevationProvider::_tileGrid(int) const
{
    return {tilesAlong(360.0), tilesAlong(180.0)};
}

QString CopernicusElevationProvider::_tileUrl(int x, int y, int, QNetworkAccessManager*)
{
    const double south = y * tileSizeDegrees - 90.0;
    const double west = x * tileSizeDegrees - 180.0;
    const double north = (y + 1) * tileSizeDegrees - 90.0;
    const double east = (x + 1) * tileSizeDegrees - 180.0;
    return QStringLiteral("%1/api/v1/carpet?points=%2,%3,%4,%5")
        .arg(_serverAddress(), TavGeo::degreesText(south), TavGeo::degreesText(west), TavGeo::degreesText(north),
             TavGeo::degreesText(east));
}
