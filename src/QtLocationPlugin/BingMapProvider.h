#pragma once

#include "MapProvider.h"

// The Bing map types: quadtree-keyed tiles on four numbered servers.
class BingMapProvider : public MapProvider
{
    Q_OBJECT

public:
    // layer: the letter in front of the quadkey; extension: of the tile file.
    BingMapProvider(char layer, const QString& extension, const QString& imageFormat, quint32 averageSize,
                    MapStyle mapStyle, const QString& serverAddress, QObject* parent);

    bool isBingProvider() const override { return true; }

    static constexpr const char* bingVersion = "563";

    // The address of one Bing tile; the VWorld types fall back on it.
    static QString bingTileUrl(const QString& addressTemplate, char layer, const QString& extension, int x, int y,
                               int zoom, const QString& language);

protected:
    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;

private:
    const char _layer;
    const QString _extension;
};

class BingRoadMapProvider : public BingMapProvider
{
    Q_OBJECT

public:
    BingRoadMapProvider(const QString& serverAddress, QObject* parent)
        : BingMapProvider('r', QStringLiteral("png"), QStringLiteral("png"), 1297, StreetMap,
                          serverAddress, parent)
    {
    }
};

class BingSatelliteMapProvider : public BingMapProvider
{
    Q_OBJECT

public:
    BingSatelliteMapProvider(const QString& serverAddress, QObject* parent)
        : BingMapProvider('a', QStringLiteral("jpeg"), QStringLiteral("jpg"), 19597, SatelliteMapDay,
                          serverAddress, parent)
    {
    }
};

class BingHybridMapProvider : public BingMapProvider
{
    Q_OBJECT

public:
    BingHybridMapProvider(const QString& serverAddress, QObject* parent)
        : BingMapProvider('h', QStringLiteral("jpeg"), QStringLiteral("jpg"), 19597, HybridMap,
                          serverAddress, parent)
    {
    }
};
