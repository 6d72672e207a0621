#pragma once

#include "TileRange.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QObject>
#include <QSize>
#include <QString>

class QNetworkAccessManager;
class QUrl;

Q_DECLARE_LOGGING_CATEGORY(TavMapUrlEngineLog)

// One map type: turns tile coordinates into a network request, geographic
// coordinates into tiles (Web Mercator unless a subclass has its own grid),
// estimates downloads and recognises the image format of tile bytes.
class MapProvider : public QObject
{
    Q_OBJECT

public:
    // The QtLocation map styles (QGeoMapType::MapStyle) of the catalogue.
    enum MapStyle { StreetMap = 1, SatelliteMapDay = 2, TerrainMap = 4, HybridMap = 5, CustomMap = 100 };

    // serverAddress: scheme, host and port of the provider's tile service;
    // "{server}" in it stands for the tile server number and "{word}" for a
    // server word that some families put in front of it.
    MapProvider(const QString& referrer, const QString& imageFormat, quint32 averageSize,
                MapStyle mapStyle, const QString& serverAddress, QObject* parent);

    QString referrer() const { return _referrer; }
    QString imageFormat() const { return _imageFormat; }
    quint32 averageSize() const { return _averageSize; }
    QString language() const { return _language; }
    MapStyle mapStyle() const { return _mapStyle; }

    // A request without URL when the position has no tile.
    virtual QNetworkRequest getTileURL(int x, int y, int zoom, QNetworkAccessManager* networkManager);

    // Positions outside the world give the column or row just past its
    // edge: -1 or 2^zoom.
    virtual int lonToTileX(double longitude, int zoom) const;
    virtual int latToTileY(double latitude, int zoom) const;

    virtual bool isElevationProvider() const { return false; }
    virtual bool isBingProvider() const { return false; }

    // The north-west corner comes first; an area given the other way round,
    // or with a corner that is no number, holds no tiles, and one reaching
    // past the world holds only the world's.
    virtual TileRange tileSetForArea(int zoom, double topleftLon, double topleftLat, double bottomRightLon,
                                     double bottomRightLat) const;

    // "png", "jpg" or "gif" from the bytes' signature, the provider's own
    // format for bytes without one, empty for two bytes or fewer.
    QString detectImageFormat(const QByteArray& bytes) const;

    // One digit per zoom level, from the highest level down.
    static QString quadKey(int x, int y, int zoom);
    // Which of four interchangeable tile servers serves the tile.
    static int serverNumber(int x, int y);

    // A tile address fit for logs and error texts: access tokens and keys
    // are replaced by a placeholder.
    static QString loggableUrl(const QUrl& url);

protected:
    // The columns and rows of the world's grid at the zoom level, as far as
    // an int holds them.
    virtual QSize _tileGrid(int zoom) const;

    // The address of one tile; empty when the position has no tile.
    virtual QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) = 0;

    // The service address with the server placeholders filled in.
    static QString _serverAddress(const QString& addressTemplate, int server, const QString& serverWord = QString());
    QString _serverAddress(int server = 0, const QString& serverWord = QString()) const;
    QString _addressTemplate() const { return _serverAddressTemplate; }

    // A text of the application settings, read at every call.
    static QString _appSetting(const char* name);

private:
    const QString _referrer;
    const QString _imageFormat;
    const quint32 _averageSize;
    // Always empty: tiles go out with the network layer's own user agent.
    const QByteArray _userAgent;
    const QString _language;
    const MapStyle _mapStyle;
    const QString _serverAddressTemplate;
};
