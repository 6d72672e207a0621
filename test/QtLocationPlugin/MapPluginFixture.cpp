/*
 * Brings up the map engine in a fixed order: settings and old database cleared, server started,
 * its address written for the services, the worker pointed at it, and then the engine initialised.
 * The destructor takes the engine down before it clears the settings again. storedTile reads
 * through the engine's task queue, so it needs a fixture that is ready.
 */
#include "MapPluginFixture.h"

#include "TavCacheTile.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TavTestWaits.h"
#include "UrlFactory.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const char* const serviceKeys[] = {"Google",   "GoogleMaps", "Bing",    "VWorld",    "Mapbox",   "JapanGSI",
                                   "LINZ",     "Statkart",   "Eniro",   "Elevation", "Geocoding"};
constexpr int waitMs = TavTestWaits::arrivalMs;

} // namespace

MapPluginFixture::MapPluginFixture()
{
    QSettings().clear();
    // Every fixture starts from an empty tile database.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/TavMapCache300"))
        .removeRecursively();
    if (!server.start()) {
        // Leaves engine null and _ready false, so a test has to ask isReady() before it uses the
        // engine.
        return;
    }
    QSettings settings;
    settings.beginGroup(QLatin1String(UrlFactory::hostSettingsGroup));
    for (const char* key : serviceKeys) {
        settings.setValue(QLatin1String(key), server.url(QString()));
    }
    settings.endGroup();

    engine = TavMapEngine::instance();
    engine->worker().idleWaitMs = 100;
    engine->worker().setInternetHost(QStringLiteral("127.0.0.1"), server.serverPort());
    // Attached before init, so that totals sent early are not missed.
    QSignalSpy totals(engine, &TavMapEngine::updateTotals);
    engine->init();
    _ready = totals.wait(waitMs) && QTest::qWaitFor([this] { return engine->internetActive(); }, waitMs);
}

MapPluginFixture::~MapPluginFixture()
{
    TavMapEngine::destroyInstance();
    QSettings().clear();
}

QByteArray MapPluginFixture::storedTile(const QString& hash)
{
    auto* task = new TavFetchTileTask(hash);
    // Taken on the worker thread, read here once the task is gone.
    std::shared_ptr<TavCacheTile> tile;
    QObject::connect(
        task, &TavFetchTileTask::tileFetched, task, [&tile](TavCacheTile* fetched) { tile.reset(fetched); },
        Qt::DirectConnection);
    // The end of the task is awaited rather than tileFetched, so a tile the database lacks ends
    // the wait too; the pointer is then still null and the result empty.
    QSignalSpy destroyed(task, &QObject::destroyed);
    engine->queueTask(task);
    if (!destroyed.wait(waitMs) || !tile) {
        return QByteArray();
    }
    return tile->image;
}
