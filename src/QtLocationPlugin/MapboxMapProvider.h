/*
 * Each subclass here only fixes a style name, an average tile size and a map style; the shared
 * base turns them into addresses. The style name decides which address form is used, while the
 * average size feeds the download estimate of tileSetForArea.
 */
#pragma once

#include "MapProvider.h"

// The Mapbox map types: one class per style. Without an access token there
// are no tiles.
class MapboxMapProvider : public MapProvider
{
    Q_OBJECT

public:
    // There is no image format parameter: the base is given "jpg" for every style. That is only
    // the fallback, as detectImageFormat goes by the signature of the bytes first.
    MapboxMapProvider(const QString& mapName, quint32 averageSize, MapStyle mapStyle,
                      const QString& serverAddress, QObject* parent);

    // The style of the user's own account, named in the settings.
    static constexpr const char* customMapName = "mapbox.custom";

protected:
    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;

private:
    // Serves as a path segment of the address, except when it equals customMapName, which selects
    // the account form instead.
    const QString _mapName;
};

class MapboxStreetMapProvider : public MapboxMapProvider
{
    Q_OBJECT

public:
    // The size is bytes per tile for estimates: 100 tiles count as 564800 bytes. It does not limit
    // or check what is downloaded.
    MapboxStreetMapProvider(const QString& serverAddress, QObject* parent)
        : MapboxMapProvider(QStringLiteral("streets-v10"), 5648, StreetMap, serverAddress, parent)
    {
    }
};

class MapboxLightMapProvider : public MapboxMapProvider
{
    Q_OBJECT

public:
    MapboxLightMapProvider(const QString& serverAddress, QObject* parent)
        : MapboxMapProvider(QStringLiteral("light-v9"), 13652, CustomMap, serverAddress, parent)
    {
    }
};

class MapboxDarkMapProvider : public MapboxMapProvider
{
    Q_OBJECT

public:
    MapboxDarkMapProvider(const QString& serverAddress, QObject* parent)
        : MapboxMapProvider(QStringLiteral("dark-v9"), 13652, CustomMap, serverAddress, parent)
    {
    }
};

class MapboxSatelliteMapProvider : public MapboxMapProvider
{
    Q_OBJECT

public:
    MapboxSatelliteMapProvider(const QString& serverAddress, QObject* parent)
        : MapboxMapProvider(QStringLiteral("satellite-v9"), 15739, SatelliteMapDay, serverAddress, parent)
    {
    }
};

class MapboxHybridMapProvider : public MapboxMapProvider
{
    Q_OBJECT

public:
    MapboxHybridMapProvider(const QString& serverAddress, QObject* parent)
        : MapboxMapProvider(QStringLiteral("satellite-streets-v10"), 15739, HybridMap, serverAddress, parent)
    {
    }
};

class MapboxStreetsBasicMapProvider : public MapboxMapProvider
{
    Q_OBJECT

public:
    MapboxStreetsBasicMapProvider(const QString& serverAddress, QObject* parent)
        : MapboxMapProvider(QStringLiteral("basic-v9"), 13652, StreetMap, serverAddress, parent)
    {
    }
};

class MapboxOutdoorsMapProvider : public MapboxMapProvider
{
    Q_OBJECT

public:
    MapboxOutdoorsMapProvider(const QString& serverAddress, QObject* parent)
        : MapboxMapProvider(QStringLiteral("outdoors-v10"), 13652, CustomMap, serverAddress, parent)
    {
    }
};

class MapboxBrightMapProvider : public MapboxMapProvider
{
    Q_OBJECT

public:
    MapboxBrightMapProvider(const QString& serverAddress, QObject* parent)
        : MapboxMapProvider(QStringLiteral("bright-v9"), 13652, CustomMap, serverAddress, parent)
    {
    }
};

class MapboxCustomMapProvider : public MapboxMapProvider
{
    Q_OBJECT

public:
    // This text must stay equal to customMapName. If they differ, _tileUrl treats the name as one
    // of Mapbox's own styles and ignores the account and style settings.
    MapboxCustomMapProvider(const QString& serverAddress, QObject* parent)
        : MapboxMapProvider(QStringLiteral("mapbox.custom"), 13652, CustomMap, serverAddress, parent)
    {
    }
};
