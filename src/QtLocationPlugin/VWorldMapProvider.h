#pragma once

#include "MapProvider.h"

// The VWorld map types. The service covers one window of tiles around
// Korea; elsewhere the matching Bing imagery is shown.
class VWorldMapProvider : public MapProvider
{
    Q_OBJECT

public:
    // layer and extension: of the VWorld tiles; bingLayer and bingExtension:
    // of the Bing tiles used outside the window.
    VWorldMapProvider(const QString& layer, const QString& extension, char bingLayer, const QString& bingExtension,
                      const QString& imageFormat, MapStyle mapStyle, const QString& serverAddress,
                      const QString& bingAddress, QObject* parent);

    static constexpr int noTileZoom = 20;

protected:
    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;

private:
    const QString _layer;
    const QString _extension;
    const char _bingLayer;
    const QString _bingExtension;
    const QString _bingAddress;
};

class VWorldStreetMapProvider : public VWorldMapProvider
{
    Q_OBJECT

public:
    VWorldStreetMapProvider(const QString& serverAddress, const QString& bingAddress, QObject* parent)
        : VWorldMapProvider(QStringLiteral("Base"), QStringLiteral("png"), 'r', QStringLiteral("png"),
                            QStringLiteral("png"), StreetMap, serverAddress, bingAddress, parent)
    {
    }
};

class VWorldSatMapProvider : public VWorldMapProvider
{
    Q_OBJECT

public:
    VWorldSatMapProvider(const QString& serverAddress, const QString& bingAddress, QObject* parent)
        : VWorldMapProvider(QStringLiteral("Satellite"), QStringLiteral("jpeg"), 'a', QStringLiteral("jpeg"),
                            QStringLiteral("jpeg"), SatelliteMapDay, serverAddress, bingAddress, parent)
    {
    }
};
