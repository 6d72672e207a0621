#pragma once

#include "MapProvider.h"

#include <QMutex>
#include <QNetworkReply>
#include <QString>

// The Google map types. Each provider reads the current tile versions once
// from the maps page and builds its tile addresses with them; until that
// answers, or when it fails, the initial versions are used.
class GoogleMapProvider : public MapProvider
{
    Q_OBJECT

public:
    enum class Layer { Street, Satellite, Labels, Terrain, Hybrid };

    // tileAddress: the tile servers ("{word}" and "{server}" placeholders);
    // versionAddress: the host of the maps page the versions are read from.
    GoogleMapProvider(Layer layer, const QString& imageFormat, quint32 averageSize, MapStyle mapStyle,
                      const QString& tileAddress, const QString& versionAddress, QObject* parent);

    QString version() const;

    // The two security fragments of a tile address: "&s=" after x for rows
    // of five digits, and a prefix of the security word.
    static QPair<QString, QString> securityWords(int x, int y);

protected:
    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;

private slots:
    void _networkReplyError(QNetworkReply::NetworkError error);
    void _googleVersionCompleted();
    void _replyDestroyed();

private:
    // Starts the one version request of this provider; returns at once.
    void _fetchVersions(QNetworkAccessManager* networkManager);

    const Layer _layer;
    const QString _versionAddress;

    // Guarded by _versionMutex: the request is started from whichever
    // thread builds the first address, the versions are replaced on the
    // thread of the reply and read by every address.
    mutable QMutex _versionMutex;
    bool _versionRetrieved = false;
    QNetworkReply* _versionReply = nullptr;
    QString _mapVersion = QStringLiteral("m@354000000");
    QString _satelliteVersion = QStringLiteral("692");
    QString _labelsVersion = QStringLiteral("h@336");
    QString _terrainVersion = QStringLiteral("t@354,r@354000000");
    QString _hybridVersion = QStringLiteral("y");
};

class GoogleStreetMapProvider : public GoogleMapProvider
{
    Q_OBJECT

public:
    GoogleStreetMapProvider(const QString& tileAddress, const QString& versionAddress, QObject* parent)
        : GoogleMapProvider(Layer::Street, QStringLiteral("png"), 4913, StreetMap, tileAddress,
                            versionAddress, parent)
    {
    }
};

class GoogleSatelliteMapProvider : public GoogleMapProvider
{
    Q_OBJECT

public:
    GoogleSatelliteMapProvider(const QString& tileAddress, const QString& versionAddress, QObject* parent)
        : GoogleMapProvider(Layer::Satellite, QStringLiteral("jpg"), 56887, SatelliteMapDay, tileAddress,
                            versionAddress, parent)
    {
    }
};

class GoogleLabelsMapProvider : public GoogleMapProvider
{
    Q_OBJECT

public:
    GoogleLabelsMapProvider(const QString& tileAddress, const QString& versionAddress, QObject* parent)
        : GoogleMapProvider(Layer::Labels, QStringLiteral("png"), 13652, CustomMap, tileAddress,
                            versionAddress, parent)
    {
    }
};

class GoogleTerrainMapProvider : public GoogleMapProvider
{
    Q_OBJECT

public:
    GoogleTerrainMapProvider(const QString& tileAddress, const QString& versionAddress, QObject* parent)
        : GoogleMapProvider(Layer::Terrain, QStringLiteral("png"), 19391, TerrainMap, tileAddress,
                            versionAddress, parent)
    {
    }
};

class GoogleHybridMapProvider : public GoogleMapProvider
{
    Q_OBJECT

public:
    GoogleHybridMapProvider(const QString& tileAddress, const QString& versionAddress, QObject* parent)
        : GoogleMapProvider(Layer::Hybrid, QStringLiteral("png"), 56887, HybridMap, tileAddress,
                            versionAddress, parent)
    {
    }
};
