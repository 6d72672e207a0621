#pragma once

// The part of QtLocation's tiled-map plugin interface that the map plugin
// builds on. Debian ships libQt5Location with these classes exported but
// without their headers, so they are declared here from the library's own
// symbols and object layout (Qt 5.15). Every virtual function of a class the
// plugin derives from is listed, in the library's vtable order, so that the
// derived classes' vtables match; classes the plugin only uses list what it
// calls. moc must never run on this file: the meta-objects live in the
// library.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QVariant>

class QGeoTileTexture;
class QTimerEvent;

class QGeoCameraCapabilities
{
public:
    QGeoCameraCapabilities();
    QGeoCameraCapabilities(const QGeoCameraCapabilities& other);
    ~QGeoCameraCapabilities();
    QGeoCameraCapabilities& operator=(const QGeoCameraCapabilities& other);

    void setMinimumZoomLevel(double level);
    double minimumZoomLevel() const;
    void setMaximumZoomLevel(double level);
    double maximumZoomLevel() const;
    void setSupportsBearing(bool supportsBearing);
    bool supportsBearing() const;

private:
    void* _d;
};

class QGeoMapType
{
public:
    // The numbers of QtLocation's map styles.
    enum MapStyle { NoMap = 0, StreetMap, SatelliteMapDay, SatelliteMapNight, TerrainMap, HybridMap, CustomMap = 100 };

    QGeoMapType();
    QGeoMapType(const QGeoMapType& other);
    QGeoMapType(MapStyle style, const QString& name, const QString& description, bool mobile, bool night,
                int mapId, const QByteArray& pluginName, const QGeoCameraCapabilities& cameraCapabilities,
                const QVariantMap& metadata);
    ~QGeoMapType();
    QGeoMapType& operator=(const QGeoMapType& other);

    MapStyle style() const;
    QString name() const;
    QString description() const;
    bool mobile() const;
    bool night() const;
    int mapId() const;
    QByteArray pluginName() const;

private:
    void* _d;
};

class QGeoTileSpec
{
public:
    QGeoTileSpec();
    QGeoTileSpec(const QGeoTileSpec& other);
    QGeoTileSpec(const QString& plugin, int mapId, int zoom, int x, int y, int version);
    ~QGeoTileSpec();
    QGeoTileSpec& operator=(const QGeoTileSpec& other);

    QString plugin() const;
    int mapId() const;
    int zoom() const;
    int x() const;
    int y() const;

private:
    void* _d;
};

class QAbstractGeoTileCache : public QObject
{
    Q_OBJECT

public:
    ~QAbstractGeoTileCache() override;
};

class QGeoFileTileCache : public QAbstractGeoTileCache
{
    Q_OBJECT

public:
    explicit QGeoFileTileCache(const QString& directory = QString(), QObject* parent = nullptr);
    ~QGeoFileTileCache() override;

    // Virtual in the library: call these qualified, the vtable is not
    // declared here.
    void setMaxDiskUsage(int diskUsage);
    int maxDiskUsage() const;
    void setMaxMemoryUsage(int memoryUsage);
    int maxMemoryUsage() const;

    QString directory() const;

private:
    // Its members, opaque here; the plugin allocates the object, so the
    // size must be the library's.
    alignas(8) char _members[224];
};
static_assert(sizeof(QGeoFileTileCache) == 240, "QGeoFileTileCache must keep the library's size");

class QGeoTiledMappingManagerEngine;

// Only made, never derived from: the library's constructor sets the object
// up, so its vtable need not be declared.
class QGeoMap : public QObject
{
    Q_OBJECT

public:
    ~QGeoMap() override;
};

class QGeoTiledMap : public QGeoMap
{
    Q_OBJECT

public:
    QGeoTiledMap(QGeoTiledMappingManagerEngine* engine, QObject* parent);
    ~QGeoTiledMap() override;
};

class QGeoMappingManagerEngine : public QObject
{
    Q_OBJECT

public:
    explicit QGeoMappingManagerEngine(QObject* parent = nullptr);
    ~QGeoMappingManagerEngine() override;

    virtual QGeoMap* createMap() = 0;

    QList<QGeoMapType> supportedMapTypes() const;
    // Map ids count from 1 here; 0 gives the engine's own.
    QGeoCameraCapabilities cameraCapabilities(int mapId = 0) const;

protected:
    void setSupportedMapTypes(const QList<QGeoMapType>& supportedMapTypes);
    void setCameraCapabilities(const QGeoCameraCapabilities& capabilities);
    // Maps are made only once the engine said it is ready.
    void engineInitialized();

private:
    void* _d;
};

class QGeoTileFetcher;

class QGeoTiledMappingManagerEngine : public QGeoMappingManagerEngine
{
    Q_OBJECT

public:
    explicit QGeoTiledMappingManagerEngine(QObject* parent = nullptr);
    ~QGeoTiledMappingManagerEngine() override;

    QGeoMap* createMap() override;
    virtual void updateTileRequests(QGeoTiledMap* map, const QSet<QGeoTileSpec>& tilesAdded,
                                    const QSet<QGeoTileSpec>& tilesRemoved);
    virtual QSharedPointer<QGeoTileTexture> getTileTexture(const QGeoTileSpec& spec);
    virtual void engineTileFinished(const QGeoTileSpec& spec, const QByteArray& bytes, const QString& format);
    virtual void engineTileError(const QGeoTileSpec& spec, const QString& errorString);

    QSize tileSize() const;
    QGeoTileFetcher* tileFetcher();
    QAbstractGeoTileCache* tileCache();

protected:
    void setTileFetcher(QGeoTileFetcher* fetcher);
    void setTileSize(const QSize& tileSize);
    // Takes the cache over.
    void setTileCache(QAbstractGeoTileCache* cache);

private:
    int _prefetchStyle;
    void* _d;
};

class QGeoTiledMapReply : public QObject
{
    Q_OBJECT

public:
    enum Error { NoError, CommunicationError, ParseError, UnknownError };

    QGeoTiledMapReply(const QGeoTileSpec& spec, QObject* parent = nullptr);
    ~QGeoTiledMapReply() override;

    bool isFinished() const;
    Error error() const;
    QString errorString() const;
    bool isCached() const;
    QGeoTileSpec tileSpec() const;
    QByteArray mapImageData() const;
    QString mapImageFormat() const;

    virtual void abort();

    // Signals.
    void finished();
    void aborted();
    void error(QGeoTiledMapReply::Error error, const QString& errorString = QString());

protected:
    void setError(Error error, const QString& errorString); // also marks the reply finished
    void setFinished(bool finished);
    void setCached(bool cached);
    void setMapImageData(const QByteArray& data);
    void setMapImageFormat(const QString& format);

private:
    void* _d;
};

class QGeoTileFetcher : public QObject
{
    Q_OBJECT

public:
    explicit QGeoTileFetcher(QGeoMappingManagerEngine* parent);
    ~QGeoTileFetcher() override;

protected:
    void timerEvent(QTimerEvent* event) override;

    virtual bool initialized() const;
    virtual bool fetchingEnabled() const;
    virtual QGeoTiledMapReply* getTileImage(const QGeoTileSpec& spec) = 0;
    virtual void handleReply(QGeoTiledMapReply* reply, const QGeoTileSpec& spec);
};

// The sizes of the library's objects that the plugin allocates or derives
// from, as the library's constructors lay them out.
static_assert(sizeof(QGeoCameraCapabilities) == 8, "QGeoCameraCapabilities layout");
static_assert(sizeof(QGeoMapType) == 8, "QGeoMapType layout");
static_assert(sizeof(QGeoTileSpec) == 8, "QGeoTileSpec layout");
static_assert(sizeof(QGeoTiledMap) == 16, "QGeoTiledMap layout");
static_assert(sizeof(QGeoMappingManagerEngine) == 24, "QGeoMappingManagerEngine layout");
static_assert(sizeof(QGeoTiledMappingManagerEngine) == 40, "QGeoTiledMappingManagerEngine layout");
static_assert(sizeof(QGeoTiledMapReply) == 24, "QGeoTiledMapReply layout");
static_assert(sizeof(QGeoTileFetcher) == 16, "QGeoTileFetcher layout");
