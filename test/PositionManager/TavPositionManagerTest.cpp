/*
 * Gives each test a TavPositionManager of its own and checks what it publishes when reports, NMEA
 * devices or vehicle homes change. Reports are pushed in through _deliver, which calls the
 * manager's _positionUpdated directly; the last test takes them from the simulated source instead,
 * with a vehicle on a local UDP link. SignalOrder collects four signals in one list, which shows
 * their order across signals as separate spies cannot.
 */
#include "TavPositionManager.h"

#include "CommTestHelpers.h"
#include "MultiVehicleManager.h"
#include "SimulatedPosition.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <cmath>
#include <memory>

using namespace VehicleTestHelpers;

namespace {

const QGeoCoordinate zurich(47.3977419, 8.5455938);

// The time stamp is taken on each call, so two calls with the same arguments can give unequal
// reports. A test that needs identical ones has to deliver the same object twice.
QGeoPositionInfo report(const QGeoCoordinate& coordinate, double horizontalAccuracy)
{
    QGeoPositionInfo info(coordinate, QDateTime::currentDateTimeUtc());
    info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, horizontalAccuracy);
    return info;
}

// The order in which the published values announce themselves.
class SignalOrder : public QObject
{
public:
    // The recorder is the context object of each connection, so recording ends when it is
    // destroyed. Manager and recorder live on the same thread, so each name is added during the
    // emission and the list is complete when the manager's call returns.
    explicit SignalOrder(TavPositionManager* manager)
    {
        connect(manager, &TavPositionManager::gcsPositionChanged, this, [this] { names << "position"; });
        connect(manager, &TavPositionManager::gcsHeadingChanged, this, [this] { names << "heading"; });
        connect(manager, &TavPositionManager::positionInfoUpdated, this, [this] { names << "info"; });
        connect(manager, &TavPositionManager::gcsPositionHorizontalAccuracyChanged, this,
                [this] { names << "accuracy"; });
    }

    QStringList names;
};

} // namespace

// The ground position: which reports give one, the reset when the source is
// replaced, and the simulated source following vehicles' homes.
class TavPositionManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void accuracyDecidesTheGroundPosition_data();
    void accuracyDecidesTheGroundPosition();
    void reportWithoutFixKeepsTheAccuracy();
    void identicalReportsMoveThePositionOnce();
    void headingStaysUnknownWithoutAPluginSource();
    void firstNmeaDeviceResetsTheCurrentSourceOnly();
    void destroyedNmeaDeviceIsNoLongerRead();
    void lostNmeaSourceForgetsThePosition_data();
    void lostNmeaSourceForgetsThePosition();
    void simulatedPointMovesToTheFirstValidHomeOnly();

private:
    void _deliver(const QGeoPositionInfo& info);

    std::unique_ptr<TavPositionManager> _manager;
};

// Qt Test runs this before each test function and again before each data row, so no position,
// source or device carries over from one to the next.
void TavPositionManagerTest::init()
{
    _manager = std::make_unique<TavPositionManager>(tavApp(), tavApp()->toolbox());
    _manager->setToolbox(tavApp()->toolbox());
}

void TavPositionManagerTest::cleanup()
{
    _manager.reset();
}

// Calling by name works whatever the slot's C++ access, but the name and the argument type must
// match the slot's signature; otherwise invokeMethod returns false. On the same thread the call is
// direct, so the report has been handled on return. A failed QVERIFY leaves only this helper: the
// failure is recorded and the calling test runs on.
void TavPositionManagerTest::_deliver(const QGeoPositionInfo& info)
{
    QVERIFY(QMetaObject::invokeMethod(_manager.get(), "_positionUpdated", Q_ARG(QGeoPositionInfo, info)));
}

void TavPositionManagerTest::accuracyDecidesTheGroundPosition_data()
{
    QTest::addColumn<double>("accuracy");
    QTest::addColumn<bool>("usable");

    // The two rows close in on the limit: 100 m still gives a ground position and half a metre
    // more does not.
    QTest::newRow("100.0 m") << 100.0 << true;
    QTest::newRow("100.5 m") << 100.5 << false;
}

void TavPositionManagerTest::accuracyDecidesTheGroundPosition()
{
    QFETCH(double, accuracy);
    QFETCH(bool, usable);

    QSignalSpy accuracySpy(_manager.get(), &TavPositionManager::gcsPositionHorizontalAccuracyChanged);
    QSignalSpy positionSpy(_manager.get(), &TavPositionManager::gcsPositionChanged);
    _deliver(report(zurich, accuracy));

    // The accuracy is published in both rows, even when it is too poor for the position. At 100.5
    // m the position stays invalid as it began, so it has no change to signal.
    QCOMPARE(accuracySpy.count(), 1);
    QCOMPARE(_manager->gcsPositionHorizontalAccuracy(), accuracy);
    QCOMPARE(_manager->gcsPosition().isValid(), usable);
    QCOMPARE(positionSpy.count(), usable ? 1 : 0);
}

void TavPositionManagerTest::reportWithoutFixKeepsTheAccuracy()
{
    _deliver(report(zurich, 5));
    QVERIFY(_manager->gcsPosition().isValid());
    QSignalSpy accuracySpy(_manager.get(), &TavPositionManager::gcsPositionHorizontalAccuracyChanged);
    QSignalSpy positionSpy(_manager.get(), &TavPositionManager::gcsPositionChanged);
    QSignalSpy infoSpy(_manager.get(), &TavPositionManager::positionInfoUpdated);

    // The coordinate is valid to QGeoCoordinate, yet a latitude this close to zero counts as no
    // fix. Its accuracy of 3 m would pass the limit, so the coordinate alone causes the rejection.
    // The old position is dropped with one signal, the accuracy stays at 5, and the raw report is
    // still published.
    const QGeoPositionInfo noFix = report(QGeoCoordinate(0.0005, 8.5), 3);
    _deliver(noFix);

    QCOMPARE(accuracySpy.count(), 0);
    QCOMPARE(_manager->gcsPositionHorizontalAccuracy(), 5.0);
    QCOMPARE(positionSpy.count(), 1);
    QVERIFY(!_manager->gcsPosition().isValid());
    QCOMPARE(infoSpy.count(), 1);
    QCOMPARE(_manager->positionInfo(), noFix);
}

void TavPositionManagerTest::identicalReportsMoveThePositionOnce()
{
    QSignalSpy accuracySpy(_manager.get(), &TavPositionManager::gcsPositionHorizontalAccuracyChanged);
    QSignalSpy positionSpy(_manager.get(), &TavPositionManager::gcsPositionChanged);
    QSignalSpy infoSpy(_manager.get(), &TavPositionManager::positionInfoUpdated);

    const QGeoPositionInfo same = report(zurich, 5);
    _deliver(same);
    _deliver(same);

    QCOMPARE(positionSpy.count(), 1);
    QCOMPARE(positionSpy.first().first().value<QGeoCoordinate>(), zurich);
    // Only the position is compared with its earlier value; accuracy and report are announced for
    // every delivery.
    QCOMPARE(accuracySpy.count(), 2);
    QCOMPARE(infoSpy.count(), 2);
}

void TavPositionManagerTest::headingStaysUnknownWithoutAPluginSource()
{
    QSignalSpy headingSpy(_manager.get(), &TavPositionManager::gcsHeadingChanged);
    QGeoPositionInfo heading = report(zurich, 5);
    heading.setAttribute(QGeoPositionInfo::Direction, 90);
    _deliver(heading);
    QBuffer device;
    // The heading is delivered once before and once after this switch, so the direction of 90 has
    // to be ignored with either source.
    _manager->setNmeaDevice(&device);
    _deliver(heading);

    QVERIFY(std::isnan(_manager->gcsHeading()));
    // Only the reset of the source switch speaks of the heading.
    for (const QList<QVariant>& arguments : headingSpy) {
        QVERIFY(std::isnan(arguments.first().toDouble()));
    }
    // The device is a local and is destroyed before cleanup destroys the manager, so it is taken
    // back while both exist.
    _manager->setNmeaDevice(nullptr);
}

void TavPositionManagerTest::firstNmeaDeviceResetsTheCurrentSourceOnly()
{
    _manager->selectPositionSource(TavPositionManager::SimulatedSource);
    // The interval is that of the simulated source, which shows that the selection took effect.
    QCOMPARE(_manager->updateInterval(), SimulatedPosition::minimumUpdateIntervalMs);
    // Without a position to lose, the reset below could not be told from a manager that never had
    // one.
    _deliver(report(zurich, 5));

    SignalOrder order(_manager.get());
    QBuffer first;
    _manager->setNmeaDevice(&first);
    QCOMPARE(order.names, (QStringList{"position", "heading", "info", "accuracy"}));
    QVERIFY(!_manager->gcsPosition().isValid());
    // Infinity stands for an unknown accuracy, so a check against any finite limit fails.
    QVERIFY(std::isinf(_manager->gcsPositionHorizontalAccuracy()));
    QVERIFY(!_manager->positionInfo().isValid());
    QCOMPARE(_manager->nmeaDevice(), &first);

    // A fresh report fills the values again, so a reset by the second device would show in both
    // the signals and the position.
    _deliver(report(zurich, 5));
    order.names.clear();
    QBuffer second;
    _manager->setNmeaDevice(&second);
    QCOMPARE(order.names, QStringList());
    QCOMPARE(_manager->gcsPosition(), zurich);
    QCOMPARE(_manager->nmeaDevice(), &second);
    _manager->setNmeaDevice(nullptr);
}

void TavPositionManagerTest::destroyedNmeaDeviceIsNoLongerRead()
{
    auto device = std::make_unique<QBuffer>();
    _manager->setNmeaDevice(device.get());
    QCOMPARE(_manager->nmeaDevice(), device.get());
    device.reset();
    // The manager lets go of the pointer when the device is destroyed; keeping it would leave
    // nmeaDevice() pointing to freed memory.
    QCOMPARE(_manager->nmeaDevice(), nullptr);
    // With the current source gone, a new device switches without a reset.
    SignalOrder order(_manager.get());
    QBuffer next;
    _manager->setNmeaDevice(&next);
    QCOMPARE(order.names, QStringList());
    _manager->setNmeaDevice(nullptr);
}

void TavPositionManagerTest::lostNmeaSourceForgetsThePosition_data()
{
    QTest::addColumn<bool>("destroyDevice");

    QTest::newRow("no device any more") << false;
    QTest::newRow("device destroyed") << true;
}

void TavPositionManagerTest::lostNmeaSourceForgetsThePosition()
{
    QFETCH(bool, destroyDevice);

    auto device = std::make_unique<QBuffer>();
    _manager->setNmeaDevice(device.get());
    _deliver(report(zurich, 5));
    QCOMPARE(_manager->gcsPosition(), zurich);

    // The checks come straight after the device goes, with no event loop in between, so both ways
    // of losing it must complete the same reset at once.
    SignalOrder order(_manager.get());
    if (destroyDevice) {
        device.reset();
    } else {
        _manager->setNmeaDevice(nullptr);
    }
    QCOMPARE(order.names, (QStringList{"position", "heading", "info", "accuracy"}));
    QVERIFY(!_manager->gcsPosition().isValid());
    QVERIFY(std::isinf(_manager->gcsPositionHorizontalAccuracy()));
    QVERIFY(!_manager->positionInfo().isValid());
    QCOMPARE(_manager->nmeaDevice(), nullptr);
}

void TavPositionManagerTest::simulatedPointMovesToTheFirstValidHomeOnly()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _manager->selectPositionSource(TavPositionManager::SimulatedSource);
    QSignalSpy infoSpy(_manager.get(), &TavPositionManager::positionInfoUpdated);
    // Runs the event loop until the next update, so the coordinate returned was published after
    // the call. If none arrives in time, the result is an invalid coordinate.
    const auto simulatedPoint = [&infoSpy, this] {
        infoSpy.clear();
        return infoSpy.wait(TavTestWaits::arrivalMs) ? _manager->positionInfo().coordinate() : QGeoCoordinate();
    };
    // Each tick walks half a metre.
    constexpr double nearMetres = 20;

    auto peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system choose a free port, which the link is then given as its target.
    QVERIFY(peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    SharedLinkInterfacePtr link = CommTestHelpers::openUdpLink(QStringLiteral("home link"), {peer->localPort()});
    QVERIFY(link);
    Vehicle* const vehicle = createVehicle(link.get(), 7, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    QVERIFY(vehicle);
    QVERIFY(!vehicle->homePosition().isValid());
    const QGeoCoordinate start = simulatedPoint();
    QVERIFY(start.isValid());

    const QGeoCoordinate firstHome(-35.36, 149.16, 580);
    const QGeoCoordinate secondHome(52.0, 4.3, 10);
    uint8_t sequence = 0;
    // HOME_POSITION carries degrees times 1e7 and millimetres, so latitude 52.0 becomes 520000000
    // and an altitude of 580 m becomes 580000. Even 180 degrees fits into 32 bits. Each packet
    // gets the next sequence number, beginning with 1.
    const auto sendHome = [&](const QGeoCoordinate& home) {
        mavlink_home_position_t homePosition{};
        homePosition.latitude = static_cast<int32_t>(home.latitude() * 1e7);
        homePosition.longitude = static_cast<int32_t>(home.longitude() * 1e7);
        homePosition.altitude = static_cast<int32_t>(home.altitude() * 1000);
        deliver(link.get(), packetOf(MAVLINK_MSG_ID_HOME_POSITION, &homePosition, 7, 1, ++sequence));
    };
    sendHome(firstHome);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->homePosition().isValid(), TavTestWaits::arrivalMs);
    // At half a metre a tick, 20 m leaves room for 40 ticks, while the two homes are thousands of
    // kilometres apart and cannot be confused.
    QVERIFY(simulatedPoint().distanceTo(firstHome) < nearMetres);

    sendHome(secondHome);
    // The home is valid already, so only its distance shows that the second one has arrived. The
    // simulated point is read after that and must still be near the first.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->homePosition().distanceTo(secondHome) < 1, TavTestWaits::arrivalMs);
    QVERIFY(simulatedPoint().distanceTo(firstHome) < nearMetres);

    // The test gives up its own hold on the link before everything is closed.
    link.reset();
    QVERIFY(closeEverything());
}

TAV_REGISTER_APP_TEST(TavPositionManagerTest)

#include "TavPositionManagerTest.moc"
