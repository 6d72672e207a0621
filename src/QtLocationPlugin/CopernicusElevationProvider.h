#pragma once

#include "ElevationProvider.h"

// Terrain heights of the Copernicus elevation model, in tiles of 0.01 by
// 0.01 degree on a grid of its own: columns from longitude -180 eastwards,
// rows from latitude -90 northwards, the same at every zoom level.
class CopernicusElevationProvider : public ElevationProvider
{
    Q_OBJECT

public:
    CopernicusElevationProvider(const QString& serverAddress, QObject* parent);

    int lonToTileX(double longitude, int zoom) const override;
    int latToTileY(double latitude, int zoom) const override;
    // Rows grow northwards, so the south-east corner gives the first row.
    TileRange tileSetForArea(int zoom, double topleftLon, double topleftLat, double bottomRightLon,
                             double bottomRightLat) const override;

    static constexpr double tileSizeDegrees = 0.01;

protected:
    QSize _tileGrid(int zoom) const override;
    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;
};
