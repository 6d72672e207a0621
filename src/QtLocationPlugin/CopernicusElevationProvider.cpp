#include "CopernicusElevationProvider.h"

#include "TavGeo.h"

#include <cmath>

namespace {

constexpr quint32 elevationTileAverageSize = 2786;

} // namespace

CopernicusElevationProvider::CopernicusElevationProvider(const QString& serverAddress, QObject* parent)
    : ElevationProvider(serverAddress, QStringLiteral("bin"), elevationTileAverageSize, StreetMap, serverAddress,
                        parent)
{
}

int CopernicusElevationProvider::lonToTileX(double longitude, int) const
{
    return static_cast<int>(std::floor((longitude + 180.0) / tileSizeDegrees));
}

int CopernicusElevationProvider::latToTileY(double latitude, int) const
{
    return static_cast<int>(std::floor((latitude + 90.0) / tileSizeDegrees));
}

TileRange CopernicusElevationProvider::tileSetForArea(int zoom, double topleftLon, double topleftLat,
                                                      double bottomRightLon, double bottomRightLat) const
{
    return ElevationProvider::tileSetForArea(zoom, topleftLon, bottomRightLat, bottomRightLon, topleftLat);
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
