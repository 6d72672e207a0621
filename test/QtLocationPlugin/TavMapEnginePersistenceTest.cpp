/*
 * Checks that the persistence setting decides whether a tile given to the engine reaches the
 * database. The engine is the application's shared one, so initTestCase() first waits for the
 * database to open and cleanup() puts the setting back. Each row saves a tile and then queues a
 * fetch for the same hash, which either delivers the tile or reports an error.
 */
#include "TavMapEngine.h"

#include "AppSettings.h"
#include "Fact.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavMapTasks.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "UrlFactory.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString satelliteMapType = QStringLiteral("Bing Satellite");

Fact* disableAllPersistence()
{
    return tavApp()->toolbox()->settingsManager()->appSettings()->disableAllPersistence();
}

} // namespace

// The map engine inside the application, where the user's settings decide
// whether tiles are kept.
class TavMapEnginePersistenceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void saveTileFollowsTheSetting_data();
    void saveTileFollowsTheSetting();

private:
    // Queues the task and returns once it ran and all its signals arrived.
    static bool _run(TavMapTask* task);
};

bool TavMapEnginePersistenceTest::_run(TavMapTask* task)
{
    // The task is deleted after it ran, so its destruction marks the end. The spy must exist
    // before the task is queued.
    QSignalSpy destroyed(task, &QObject::destroyed);
    TavMapEngine::instance()->queueTask(task);
    return destroyed.count() == 1 || destroyed.wait(TavTestWaits::arrivalMs);
}

void TavMapEnginePersistenceTest::initTestCase()
{
    // The application queued the database's opening; this runs after it.
    QVERIFY(_run(new TavMapTask(TavMapTask::TaskInit)));
}

void TavMapEnginePersistenceTest::cleanup()
{
    disableAllPersistence()->setRawValue(false);
}

void TavMapEnginePersistenceTest::saveTileFollowsTheSetting_data()
{
    QTest::addColumn<bool>("disabled");
    // A different x gives each row its own hash, so the second row cannot find the first row's
    // tile.
    QTest::addColumn<int>("x");
    QTest::newRow("persistence on: stored") << false << 1;
    QTest::newRow("persistence off: dropped") << true << 2;
}

void TavMapEnginePersistenceTest::saveTileFollowsTheSetting()
{
    QFETCH(bool, disabled);
    QFETCH(int, x);
    disableAllPersistence()->setRawValue(disabled);
    const QString hash = UrlFactory::tileHash(satelliteMapType, x, 3, 5);
    TavMapEngine::instance()->saveTile(satelliteMapType, hash, "tile bytes", QStringLiteral("png"));

    auto* fetch = new TavFetchTileTask(hash);
    std::unique_ptr<TavCacheTile> fetched;
    // The receiver owns the delivered tile.
    connect(fetch, &TavFetchTileTask::tileFetched, this, [&fetched](TavCacheTile* tile) { fetched.reset(tile); });
    QSignalSpy error(fetch, &TavMapTask::error);
    QVERIFY(_run(fetch));
    QCOMPARE(bool(fetched), !disabled);
    QCOMPARE(error.count(), disabled ? 1 : 0);
    if (fetched) {
        QCOMPARE(fetched->image, QByteArray("tile bytes"));
    }
}

TAV_REGISTER_APP_TEST(TavMapEnginePersistenceTest)

#include "TavMapEnginePersistenceTest.moc"
