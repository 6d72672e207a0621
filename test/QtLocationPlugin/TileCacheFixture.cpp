#include "TileCacheFixture.h"

#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TavTestWaits.h"
#include "UrlFactory.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>

namespace {

const QString testConnection = QStringLiteral("test");

} // namespace

TileCacheFixture::TileCacheFixture(const QMap<QString, QVariant>& settings)
{
    QSettings stored;
    stored.clear();
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        stored.setValue(it.key(), it.value());
    }
    stored.sync();
    ready = start();
}

TileCacheFixture::~TileCacheFixture()
{
    stop();
}

void TileCacheFixture::stop()
{
    internet.reset();
    TavMapEngine::destroyInstance();
    engine = nullptr;
    QSqlDatabase::removeDatabase(testConnection);
}

bool TileCacheFixture::start()
{
    engine = TavMapEngine::instance();
    engine->worker().idleWaitMs = 100;
    engine->worker().relistTileLimit = relistTileLimit;
    // Nothing listens on port 1: the reachability test fails fast and locally.
    engine->worker().setInternetHost(QStringLiteral("127.0.0.1"), 1);
    internet = std::make_unique<QSignalSpy>(&engine->worker(), &TavCacheWorker::internetStatus);
    cacheFailed = std::make_unique<QSignalSpy>(engine, &TavMapEngine::cacheFailed);
    QSignalSpy totals(engine, &TavMapEngine::updateTotals);
    // Totals follow an open database; a failed one is reported instead,
    // after SQLite's own busy wait when another program holds the file.
    QEventLoop loop;
    QObject::connect(engine, &TavMapEngine::updateTotals, &loop, &QEventLoop::quit);
    QObject::connect(engine, &TavMapEngine::cacheFailed, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    engine->init();
    _cachePath = engine->cachePath();
    loop.exec();
    return !totals.isEmpty();
}

QString TileCacheFixture::databasePath() const
{
    return _cachePath + QStringLiteral("/tavMapCache.db");
}

bool TileCacheFixture::run(TavMapTask* task)
{
    QSignalSpy destroyed(task, &QObject::destroyed);
    engine->queueTask(task);
    return destroyed.count() == 1 || destroyed.wait(60000);
}

void TileCacheFixture::save(int x, int y, int zoom, const QByteArray& image, quint64 set)
{
    engine->saveTile(QLatin1String(mapType), UrlFactory::tileHash(QLatin1String(mapType), x, y, zoom), image,
                     QStringLiteral("png"), set);
}

qint64 TileCacheFixture::scalar(const QString& sql)
{
    QSqlDatabase db = QSqlDatabase::contains(testConnection)
                          ? QSqlDatabase::database(testConnection)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), testConnection);
    db.setDatabaseName(databasePath());
    db.open();
    QSqlQuery query(db);
    const bool ok = query.exec(sql) && query.next();
    return ok ? query.value(0).toLongLong() : -1;
}

TavCachedTileSet* TileCacheFixture::createSet(const QString& name, double left, double top, double right,
                                              double bottom, int minZoom, int maxZoom, QString* error,
                                              const QString& type)
{
    auto* set = new TavCachedTileSet(name);
    set->setMapType(type);
    set->setMapTypeStr(type);
    set->setTopleftLon(left);
    set->setTopleftLat(top);
    set->setBottomRightLon(right);
    set->setBottomRightLat(bottom);
    set->setMinZoom(minZoom);
    set->setMaxZoom(maxZoom);
    quint64 count = 0;
    for (int z = minZoom; z <= maxZoom; z++) {
        count += engine->tileCountForArea(z, left, top, right, bottom, type).tileCount;
    }
    set->setTotalTileCount(static_cast<quint32>(count));
    auto* task = new TavCreateTileSetTask(set);
    TavCachedTileSet* saved = nullptr;
    QObject::connect(task, &TavCreateTileSetTask::tileSetSaved, [&saved](TavCachedTileSet* s) { saved = s; });
    QObject::connect(task, &TavMapTask::error, [error](TavMapTask::TaskType, const QString& text) {
        if (error) {
            *error = text;
        }
    });
    run(task);
    return saved;
}

QList<TavCachedTileSet*> TileCacheFixture::fetchSets()
{
    QList<TavCachedTileSet*> sets;
    auto* task = new TavFetchTileSetTask;
    QObject::connect(task, &TavFetchTileSetTask::tileSetFetched, [&sets](TavCachedTileSet* s) { sets.append(s); });
    run(task);
    return sets;
}

QList<QPair<QString, QByteArray>> TileCacheFixture::tilePaths(const QString& type, int zoom, double left, double top,
                                                              double right, double bottom) const
{
    QList<QPair<QString, QByteArray>> paths;
    const TileRange range = engine->tileCountForArea(zoom, left, top, right, bottom, type);
    for (int x = range.tileX0; x <= range.tileX1; x++) {
        for (int y = range.tileY0; y <= range.tileY1; y++) {
            const QUrl url = engine->urlFactory()->getTileURL(type, x, y, zoom, nullptr).url();
            paths.append({UrlFactory::tileHash(type, x, y, zoom), url.path().toUtf8()});
        }
    }
    return paths;
}

bool TileCacheFixture::waitIdle() const
{
    QElapsedTimer timer;
    timer.start();
    while (engine->worker().isRunning() && timer.elapsed() < TavTestWaits::arrivalMs) {
        engine->worker().wait(50);
    }
    return !engine->worker().isRunning();
}
