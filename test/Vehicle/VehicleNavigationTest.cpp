#include "Vehicle.h"

#include "CommTestHelpers.h"
#include "ElevationTestTiles.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TerrainAtCoordinateBatchManager.h"
#include "TerrainAtCoordinateQuery.h"
#include "VehicleTestHelpers.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <cmath>
#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

namespace {

constexpr uint8_t systemId = 1;

// Terrain heights come from elevation tiles stored in the tile database, one
// height over the whole tile of the coordinate. Tiles stay in memory for the
// run, so every test asks in tiles of its own.
void storeTerrain(const QGeoCoordinate& coordinate, int height)
{
    ElevationTestTiles::store(ElevationTestTiles::tileX(coordinate), ElevationTestTiles::tileY(coordinate),
                              [height](int, int) { return height; });
}

} // namespace

// Home, terrain and navigation values of a live vehicle on a real UDP
// link, with terrain heights from the tile database.
class VehicleNavigationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void onlyTheNewestHomeRequestIsSent();
    void homeTerrainHeightMustBeInRange_data();
    void homeTerrainHeightMustBeInRange();
    void homeWithoutTerrainDataIsReported();
    void distanceAndHeadingToHome();
    void altitudeAboveTerrainFollowsTheTerrain();
    void fenceBreachesAreSpokenAtMostEveryThreeSeconds();

private:
    void _sendPosition(double latitude, double longitude, double altitudeAmsl);
    bool _nextSetHome(mavlink_command_long_t& command);
    QString _dialogText() const;

    SharedLinkInterfacePtr _link;
    std::unique_ptr<QUdpSocket> _peer;
    Vehicle* _vehicle = nullptr;
    uint8_t _sequence = 1;
};

void VehicleNavigationTest::initTestCase()
{
    // The failed home request is reported in the main window.
    QVERIFY(tavApp()->_initNormalBoot());
    TerrainAtCoordinateBatchManager::instance()->batchTimeoutMs = 50;
}

void VehicleNavigationTest::init()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _peer = std::make_unique<QUdpSocket>();
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("navigation link"), {_peer->localPort()});
    QVERIFY(_link);
    _vehicle = createVehicle(_link.get(), systemId);
    QVERIFY(_vehicle);
}

void VehicleNavigationTest::cleanup()
{
    _vehicle = nullptr;
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
}

void VehicleNavigationTest::_sendPosition(double latitude, double longitude, double altitudeAmsl)
{
    mavlink_global_position_int_t position{};
    position.lat = static_cast<int32_t>(std::lround(latitude * 1e7));
    position.lon = static_cast<int32_t>(std::lround(longitude * 1e7));
    position.alt = static_cast<int32_t>(std::lround(altitudeAmsl * 1000));
    deliver(_link.get(), MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position, systemId, MAV_COMP_ID_AUTOPILOT1, _sequence++);
}

// The next MAV_CMD_DO_SET_HOME, skipping the initial-connect sequence's commands.
bool VehicleNavigationTest::_nextSetHome(mavlink_command_long_t& command)
{
    constexpr int maxCommands = 50;
    mavlink_message_t message{};
    for (int i = 0; i < maxCommands; ++i) {
        if (!nextMessage(*_peer, MAVLINK_MSG_ID_COMMAND_LONG, message)) {
            return false;
        }
        mavlink_msg_command_long_decode(&message, &command);
        if (command.command == MAV_CMD_DO_SET_HOME) {
            return true;
        }
    }
    return false;
}

QString VehicleNavigationTest::_dialogText() const
{
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"))->property("text").toString();
}

void VehicleNavigationTest::onlyTheNewestHomeRequestIsSent()
{
    storeTerrain(QGeoCoordinate(47.105, 8.505), 400);
    storeTerrain(QGeoCoordinate(47.205, 8.605), 500);
    _vehicle->doSetHome(QGeoCoordinate(47.105, 8.505));
    _vehicle->doSetHome(QGeoCoordinate(47.205, 8.605));

    mavlink_command_long_t command{};
    QVERIFY(_nextSetHome(command));
    QCOMPARE(command.target_component, uint8_t(MAV_COMP_ID_AUTOPILOT1));
    QCOMPARE(command.param1, 0.0f);
    QVERIFY(std::isnan(command.param4));
    QCOMPARE(command.param5, 47.205f);
    QCOMPARE(command.param6, 8.605f);
    QCOMPARE(command.param7, 500.0f);
}

// An out-of-range height sends nothing: the next command seen is the one
// of the valid request that follows.
void VehicleNavigationTest::homeTerrainHeightMustBeInRange_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("sent");
    QTest::newRow("highest") << 10.005 << 10000 << true;
    QTest::newRow("above highest") << 11.005 << 10001 << false;
    QTest::newRow("lowest") << 12.005 << -500 << true;
    QTest::newRow("below lowest") << 13.005 << -501 << false;
}

void VehicleNavigationTest::homeTerrainHeightMustBeInRange()
{
    QFETCH(double, latitude);
    QFETCH(int, height);
    QFETCH(bool, sent);
    const QGeoCoordinate home(latitude, 1.005);
    const QGeoCoordinate validHome(latitude + 10.0, 2.005);
    storeTerrain(home, height);
    storeTerrain(validHome, 42);
    _vehicle->doSetHome(home);
    // Questions are answered in the order they were asked: once a later
    // one has its answer, the vehicle's first has too.
    TerrainAtCoordinateQuery later(false);
    QSignalSpy laterAnswered(&later, &TerrainAtCoordinateQuery::terrainDataReceived);
    later.requestData({home});
    QVERIFY(laterAnswered.wait(TavTestWaits::arrivalMs));
    _vehicle->doSetHome(validHome);

    mavlink_command_long_t command{};
    QVERIFY(_nextSetHome(command));
    QCOMPARE(command.param5, float(sent ? home.latitude() : validHome.latitude()));
    QCOMPARE(command.param7, float(sent ? height : 42));
}

void VehicleNavigationTest::homeWithoutTerrainDataIsReported()
{
    tavApp()->showAppMessage(QStringLiteral("before"));
    _vehicle->doSetHome(QGeoCoordinate(47.0, 8.0));
    QTRY_COMPARE_WITH_TIMEOUT(_dialogText(),
                              QStringLiteral("Set Home failed, terrain data not available for selected coordinate"),
                              TavTestWaits::arrivalMs);
}

void VehicleNavigationTest::distanceAndHeadingToHome()
{
    // The positions are asked for their height above terrain, which must
    // not fail the next test's question in a shared batch.
    storeTerrain(QGeoCoordinate(47.0005, 8.005), 400);
    // Neither known before the vehicle has both a position and a home:
    // no distance of 0 to a home that does not exist.
    const auto unknown = [this] {
        return std::isnan(_vehicle->getFact(QStringLiteral("distanceToHome"))->rawValue().toDouble()) &&
               std::isnan(_vehicle->getFact(QStringLiteral("headingToHome"))->rawValue().toDouble());
    };
    QVERIFY(unknown());
    mavlink_home_position_t home{};
    home.latitude = 470000000;
    home.longitude = 80050000;
    deliver(_link.get(), MAVLINK_MSG_ID_HOME_POSITION, home, systemId, MAV_COMP_ID_AUTOPILOT1, _sequence++);
    QTRY_VERIFY_WITH_TIMEOUT(_vehicle->homePosition().isValid(), TavTestWaits::arrivalMs);
    QVERIFY(unknown());

    // About 0.6 m north of home: a distance, but no heading.
    _sendPosition(47.000005, 8.005, 500.0);
    const double nearDistance = _vehicle->getFact(QStringLiteral("distanceToHome"))->rawValue().toDouble();
    QVERIFY2(nearDistance > 0.0 && nearDistance < 1.0, qPrintable(QString::number(nearDistance)));
    QVERIFY(std::isnan(_vehicle->getFact(QStringLiteral("headingToHome"))->rawValue().toDouble()));

    // About 111 m north of home: home lies south.
    _sendPosition(47.001, 8.005, 500.0);
    QVERIFY(qAbs(_vehicle->getFact(QStringLiteral("distanceToHome"))->rawValue().toDouble() - 111.2) < 1.0);
    QVERIFY(qAbs(_vehicle->getFact(QStringLiteral("headingToHome"))->rawValue().toDouble() - 180.0) < 0.1);
}

void VehicleNavigationTest::altitudeAboveTerrainFollowsTheTerrain()
{
    storeTerrain(QGeoCoordinate(48.005, 8.005), 420);
    storeTerrain(QGeoCoordinate(48.055, 8.005), 300);
    storeTerrain(QGeoCoordinate(48.105, 8.005), 100);
    // Time stands still here, however long a busy machine takes between
    // the two positions.
    _vehicle->setAltitudeAboveTerrainClock([] { return qint64(0); });
    _sendPosition(48.005, 8.005, 500.0);
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle->getFact(QStringLiteral("altitudeAboveTerr"))->rawValue().toDouble(), 80.0,
                              TavTestWaits::arrivalMs);
    // Too soon after the last question: the position over 300 m terrain is
    // not asked about. A home request asked after it is answered after any
    // such question would have been.
    _sendPosition(48.055, 8.005, 500.0);
    _vehicle->doSetHome(QGeoCoordinate(48.105, 8.005));
    mavlink_command_long_t command{};
    QVERIFY(_nextSetHome(command));
    QCOMPARE(command.param7, 100.0f);
    QCOMPARE(_vehicle->getFact(QStringLiteral("altitudeAboveTerr"))->rawValue().toDouble(), 80.0);
}

void VehicleNavigationTest::fenceBreachesAreSpokenAtMostEveryThreeSeconds()
{
    SpokenTexts spoken;
    const auto sendFenceStatus = [this](uint8_t breachStatus, uint8_t breachType) {
        mavlink_fence_status_t fenceStatus{};
        fenceStatus.breach_status = breachStatus;
        fenceStatus.breach_type = breachType;
        deliver(_link.get(), MAVLINK_MSG_ID_FENCE_STATUS, fenceStatus, systemId, MAV_COMP_ID_AUTOPILOT1,
                _sequence++);
    };
    // A type without a name speaks an empty name.
    sendFenceStatus(1, 7);
    QCOMPARE(spoken.texts(), QStringList{QStringLiteral(" fence breached")});
    sendFenceStatus(1, FENCE_BREACH_BOUNDARY);
    // A report without breach restarts the quiet time.
    sendFenceStatus(0, FENCE_BREACH_NONE);
    sendFenceStatus(1, FENCE_BREACH_BOUNDARY);
    QCOMPARE(spoken.texts().size(), 1);
}

#include "VehicleNavigationTest.moc"

TAV_REGISTER_APP_TEST(VehicleNavigationTest)
