#pragma once

#include "TavCacheWorker.h"
#include "TileRange.h"

#include <QAtomicInteger>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

class TavMapTask;
class TavSaveTileTask;
class UrlFactory;

// The process's offline tile cache: where the tile database lives, its
// worker thread, the cache limits and the internet flag. Lives on the GUI
// thread; every other map part reaches the cache through its tasks.
class TavMapEngine : public QObject
{
    Q_OBJECT

public:
    // The zoom levels a tile area may be counted and listed at.
    static constexpr int minZoom = 1;
    static constexpr int maxZoom = 23;
    // The offline-maps setting's own default, for programs without the
    // application's settings.
    static constexpr quint32 defaultMaxTilesForDownload = 100000;

    static TavMapEngine* instance();
    // Deletes the engine; the next instance() makes a new one.
    static void destroyInstance();

    ~TavMapEngine() override;

    void init();
    // The worker owns the task from now on, also when it refuses it.
    bool queueTask(TavMapTask* task);
    void saveTile(const QString& type, const QString& hash, const QByteArray& image, const QString& format,
                  quint64 set = UINT64_MAX);
    // Takes the task over. False when this run stores nothing: the task is
    // dropped without a word; otherwise it reports as it runs or is refused.
    bool saveTile(TavSaveTileTask* task);

    TileRange tileCountForArea(int zoom, double topleftLon, double topleftLat, double bottomRightLon,
                               double bottomRightLat, const QString& type) const;
    QStringList mapTypeNames() const;

    // The most tiles one offline set may list; read by the worker thread.
    quint32 maxTilesForDownload() const { return _maxTilesForDownload.loadRelaxed(); }
    void setMaxTilesForDownload(quint32 tiles) { _maxTilesForDownload.storeRelaxed(tiles); }

    quint32 maxDiskCacheMB();
    void setMaxDiskCacheMB(quint32 mb);
    quint32 maxMemoryCacheMB();
    void setMaxMemoryCacheMB(quint32 mb);

    static QString byteSizeToString(quint64 bytes);
    static QString megabyteSizeToString(quint64 megabytes);
    // The number locale of the map area, fixed at program start.
    static const QLocale& locale();

    UrlFactory* urlFactory() const { return _urlFactory; }
    QString userAgent() const { return _userAgent; }
    void setUserAgent(const QString& userAgent) { _userAgent = userAgent; }
    QString cachePath() const { return _cachePath; }
    bool internetActive() const { return _internetActive; }
    // Whether init removed the cache of an older cache version.
    bool cacheWasReset() const { return _cacheWasReset; }

    // For tests: the worker's idle wait and reachability target.
    TavCacheWorker& worker() { return _worker; }

signals:
    void updateTotals(quint32 totaltiles, quint64 totalsize, quint32 defaulttiles, quint64 defaultsize);
    void internetUpdated();
    // The tile cache failed in a way the user must hear of; the text says
    // why and what to do.
    void cacheFailed(const QString& message);

public slots:
    void _internetStatus(bool active);

private slots:
    void _updateTotals(quint32 totaltiles, quint64 totalsize, quint32 defaulttiles, quint64 defaultsize);
    void _pruned();

private:
    TavMapEngine();

    static bool _wipeDirectory(const QString& dirPath);
    static void _initializeSqlite();

    TavCacheWorker _worker;
    QString _cachePath;
    QString _cacheFile;
    UrlFactory* _urlFactory = nullptr;
    QString _userAgent = QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64; rv:31.0) Gecko/20130401 Firefox/31.0");
    quint32 _maxDiskCacheMB = 0;
    quint32 _maxMemoryCacheMB = 0;
    QAtomicInteger<quint32> _maxTilesForDownload = defaultMaxTilesForDownload;
    bool _pruning = false;
    bool _cacheWasReset = false;
    bool _internetActive = false;
};
