/*
 * Tests how a ground position becomes a motion report, first the conversion alone, then what
 * arrives at simulated vehicles over UDP. For the network tests a position is pushed into the
 * position manager, one report is triggered by hand, and the messages are read back from the
 * vehicles' peer sockets. The vehicles are created once, by whichever network test runs first, and
 * shared with the later ones, as is the application-wide follow setting. Unread reports can stay
 * queued between cases, so each network case uses latitudes of its own to recognise its messages.
 */
#include "FollowMe.h"

#include "AppSettings.h"
#include "CommTestHelpers.h"
#include "Fact.h"
#include "MAVLinkProtocol.h"
#include "FirmwarePlugin.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavPositionManager.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QGeoPositionInfo>
#include <QTest>
#include <QUdpSocket>

#include <cmath>
#include <memory>

using namespace VehicleTestHelpers;

namespace {

// PX4 puts the main mode in bits 16 to 23 of custom_mode and the sub mode in the top byte, so this
// is 0x08040000.
constexpr uint32_t px4FollowMeMode = (4u << 16) | (8u << 24);
constexpr uint32_t arduCopterFollowMode = 23;
constexpr uint32_t arduCopterLoiterMode = 5;
constexpr uint32_t arduPlaneAutoMode = 10;
constexpr int waitMs = TavTestWaits::arrivalMs;

// The raw values used here are 0 for never, 1 for always and 2 for vehicles in their follow flight
// mode.
Fact* followTarget()
{
    return tavApp()->toolbox()->settingsManager()->appSettings()->followTarget();
}

// Fills in every attribute the network tests compare later, so a change to these numbers must be
// repeated in followersGetTheValuesOfTheReport.
QGeoPositionInfo groundReport(double latitude)
{
    QGeoPositionInfo info(QGeoCoordinate(latitude, 8.5455938, 500), QDateTime::currentDateTimeUtc());
    info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 3);
    info.setAttribute(QGeoPositionInfo::VerticalAccuracy, 4);
    info.setAttribute(QGeoPositionInfo::Direction, 90);
    info.setAttribute(QGeoPositionInfo::GroundSpeed, 2);
    info.setAttribute(QGeoPositionInfo::VerticalSpeed, -0.5);
    return info;
}

// One vehicle on a link of its own, its peer socket seeing what the ground
// station sends it.
struct VehicleOnLink {
    std::unique_ptr<QUdpSocket> peer;
    SharedLinkInterfacePtr link;
    // Not owned: the pointer comes from the vehicle manager's lookup and is valid only as long as
    // the manager keeps the vehicle.
    Vehicle* vehicle = nullptr;
    uint8_t systemId = 0;
    // Incremented before each packet, so the first one sent carries 1.
    uint8_t sequence = 0;
};

} // namespace

// Ground-station reports to vehicles: the record, and which vehicles get
// which message in each setting.
class FollowMeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void motionReportFromAGroundReport_data();
    void motionReportFromAGroundReport();
    void reportsGoToTheVehiclesTheSettingNames_data();
    void reportsGoToTheVehiclesTheSettingNames();
    void followersGetTheValuesOfTheReport();

private:
    bool _addVehicle(uint8_t systemId, MAV_AUTOPILOT autopilot, MAV_TYPE type, uint32_t customMode);
    void _setGroundReport(const QGeoPositionInfo& info);
    void _sendReport();
    // The first of the latitudes that reached the vehicle's peer; reports of
    // earlier cases still on their way are passed over.
    int32_t _firstReportedLatitude(VehicleOnLink& vehicle, const QList<int32_t>& latitudes);

    void _addVehiclesOnce();
    // The next message of that id whose latitude is the given one; reports
    // of earlier cases still on their way are passed over.
    bool _nextReport(VehicleOnLink& vehicle, uint32_t msgid, int32_t latitude, mavlink_message_t& message);

    // Shared pointers because an entry holds a unique_ptr and cannot be copied. The order is that
    // of _addVehiclesOnce, and the tests index into it.
    QList<std::shared_ptr<VehicleOnLink>> _vehicles;
};

void FollowMeTest::initTestCase()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
}

void FollowMeTest::cleanupTestCase()
{
    // The setting outlives this class, so it ends at the same value whichever test ran last.
    followTarget()->setRawValue(2);
    // Gives up the link references and peer sockets held here before everything is closed.
    _vehicles.clear();
    QVERIFY(closeEverything());
}

bool FollowMeTest::_addVehicle(uint8_t systemId, MAV_AUTOPILOT autopilot, MAV_TYPE type, uint32_t customMode)
{
    auto entry = std::make_shared<VehicleOnLink>();
    entry->systemId = systemId;
    entry->peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free port. The bind has to come first, because the link below
    // is opened towards the port it yields.
    if (!entry->peer->bind(QHostAddress(QHostAddress::LocalHost), 0)) {
        return false;
    }
    entry->link = CommTestHelpers::openUdpLink(QStringLiteral("follow %1").arg(systemId), {entry->peer->localPort()});
    if (!entry->link) {
        return false;
    }
    mavlink_heartbeat_t heartbeat{};
    heartbeat.autopilot = autopilot;
    heartbeat.type = type;
    // This flag marks custom_mode as meaningful; the flight mode of the vehicle depends on it.
    heartbeat.base_mode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;
    heartbeat.custom_mode = customMode;
    heartbeat.system_status = MAV_STATE_STANDBY;
    heartbeat.mavlink_version = 3;
    deliver(entry->link.get(), packetOf(MAVLINK_MSG_ID_HEARTBEAT, &heartbeat, systemId, 1, ++entry->sequence));
    // The lookup follows directly, so the heartbeat must have been handled and the vehicle created
    // by the time deliver returns.
    entry->vehicle = multiVehicleManager()->getVehicleById(systemId);
    if (!entry->vehicle) {
        return false;
    }
    // ArduPilot follows at its home altitude, so it wants a home.
    mavlink_home_position_t home{};
    home.latitude = 473977420;
    home.longitude = 85455940;
    // Millimetres, so 488 m. It differs from the 500 m of groundReport, which lets a test tell
    // which altitude was sent.
    home.altitude = 488000;
    deliver(entry->link.get(), packetOf(MAVLINK_MSG_ID_HOME_POSITION, &home, systemId, 1, ++entry->sequence));
    _vehicles.append(entry);
    return entry->vehicle->homePosition().isValid();
}

void FollowMeTest::_setGroundReport(const QGeoPositionInfo& info)
{
    // The method is looked up by name at run time: renaming it still compiles, but invokeMethod
    // then returns false and the check fails.
    QVERIFY(QMetaObject::invokeMethod(tavApp()->toolbox()->positionManager(), "_positionUpdated",
                                      Q_ARG(QGeoPositionInfo, info)));
}

void FollowMeTest::_sendReport()
{
    // Sends from the position set last, so _setGroundReport has to be called before this.
    QVERIFY(QMetaObject::invokeMethod(tavApp()->toolbox()->followMe(), "_sendGCSMotionReport"));
}

int32_t FollowMeTest::_firstReportedLatitude(VehicleOnLink& entry, const QList<int32_t>& latitudes)
{
    // ArduCopter gets a GLOBAL_POSITION_INT, the other firmwares a
    // FOLLOW_TARGET.
    const bool copter = entry.vehicle->firmwareType() == MAV_AUTOPILOT_ARDUPILOTMEGA &&
                        entry.vehicle->vehicleType() == MAV_TYPE_QUADROTOR;
    mavlink_message_t message{};
    // The wait applies to each message, not to the whole loop, which ends once none of the wanted
    // id arrives in time.
    while (nextMessage(*entry.peer, copter ? MAVLINK_MSG_ID_GLOBAL_POSITION_INT : MAVLINK_MSG_ID_FOLLOW_TARGET,
                       message, waitMs)) {
        const int32_t latitude = copter ? mavlink_msg_global_position_int_get_lat(&message)
                                        : mavlink_msg_follow_target_get_lat(&message);
        if (latitudes.contains(latitude)) {
            return latitude;
        }
    }
    // Zero means nothing matched. It cannot be mistaken for a hit, since the latitudes looked for
    // are all near 47 degrees.
    return 0;
}

bool FollowMeTest::_nextReport(VehicleOnLink& entry, uint32_t msgid, int32_t latitude, mavlink_message_t& message)
{
    while (nextMessage(*entry.peer, msgid, message, waitMs)) {
        // Any id other than FOLLOW_TARGET is decoded as GLOBAL_POSITION_INT, so callers may pass
        // only these two. On success the matching message is left in the caller's variable.
        const int32_t sent = msgid == MAVLINK_MSG_ID_FOLLOW_TARGET ? mavlink_msg_follow_target_get_lat(&message)
                                                                    : mavlink_msg_global_position_int_get_lat(&message);
        if (sent == latitude) {
            return true;
        }
    }
    return false;
}

void FollowMeTest::_addVehiclesOnce()
{
    if (!_vehicles.isEmpty()) {
        return;
    }
    // This order must match the columns of the receives lists: index 0 is system 11, index 3 is
    // system 14.
    QVERIFY(_addVehicle(11, MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR, px4FollowMeMode));
    QVERIFY(_addVehicle(12, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR, arduCopterFollowMode));
    QVERIFY(_addVehicle(13, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR, arduCopterLoiterMode));
    QVERIFY(_addVehicle(14, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING, arduPlaneAutoMode));
    // Confirms that the custom modes were understood as follow modes; otherwise the cases for
    // setting 2 would fail for an unrelated reason.
    QCOMPARE(_vehicles[0]->vehicle->flightMode(), _vehicles[0]->vehicle->firmwarePlugin()->followFlightMode());
    QCOMPARE(_vehicles[1]->vehicle->flightMode(), QStringLiteral("Follow"));
}

void FollowMeTest::motionReportFromAGroundReport_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<bool>("hasDirection");
    QTest::addColumn<bool>("hasGroundSpeed");
    QTest::addColumn<int>("latInt");
    QTest::addColumn<int>("capabilities");
    QTest::addColumn<double>("velocityY");

    // Across the rows bit 0 is always set, 0x10 comes with a direction, and 0x02 appears when
    // there is a ground speed as well.
    QTest::newRow("direction and speed") << 47.3977419 << true << true << 473977419 << 0x13 << 2.0;
    // Degrees times 1e7 are cut towards zero, not rounded: -1.5 becomes -1 here, and 0.9 becomes 0
    // in the next row.
    QTest::newRow("direction only") << -0.00000015 << true << false << -1 << 0x11 << 0.0;
    QTest::newRow("neither") << 0.00000009 << false << false << 0 << 0x01 << 0.0;
}

void FollowMeTest::motionReportFromAGroundReport()
{
    QFETCH(double, latitude);
    QFETCH(bool, hasDirection);
    QFETCH(bool, hasGroundSpeed);
    QFETCH(int, latInt);
    QFETCH(int, capabilities);
    QFETCH(double, velocityY);

    // No altitude is given, so the coordinate is two-dimensional and the report's altitude is
    // expected to be NaN.
    QGeoPositionInfo info(QGeoCoordinate(latitude, -122.0000001), QDateTime::currentDateTimeUtc());
    if (hasDirection) {
        info.setAttribute(QGeoPositionInfo::Direction, 90);
    }
    if (hasGroundSpeed) {
        info.setAttribute(QGeoPositionInfo::GroundSpeed, 2);
    }
    info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 3);

    uint8_t estimationCapabilities = 0;
    const FollowMe::GCSMotionReport report = FollowMe::motionReport(info, estimationCapabilities);
    QCOMPARE(int(estimationCapabilities), capabilities);
    QCOMPARE(report.latInt, latInt);
    QCOMPARE(report.lonInt, -1220000001);
    QVERIFY(std::isnan(report.altMetersAMSL));
    // Heading 90 puts the whole speed into the east component. The cosine of 90 degrees in
    // floating point is only nearly zero, hence the tolerance.
    QVERIFY(std::abs(report.velocityX) < 1e-12);
    QCOMPARE(report.velocityY, velocityY);
    QCOMPARE(report.velocityZ, 0.0);
    QCOMPARE(report.heading, hasDirection ? 90.0 : 0.0);
    QCOMPARE(report.positionStdDev[0], 3.0);
    QCOMPARE(report.positionStdDev[1], 3.0);
    // No vertical accuracy was set, and a missing one is reported as 0, unlike the missing
    // altitude.
    QCOMPARE(report.positionStdDev[2], 0.0);
}

void FollowMeTest::reportsGoToTheVehiclesTheSettingNames_data()
{
    QTest::addColumn<int>("mode");
    // Per vehicle: PX4 following, ArduCopter following, ArduCopter
    // loitering, ArduPlane (no follow mode at all).
    QTest::addColumn<QList<bool>>("receives");

    QTest::newRow("never") << 0 << QList<bool>{false, false, false, false};
    QTest::newRow("always") << 1 << QList<bool>{true, true, true, true};
    QTest::newRow("in follow flight mode") << 2 << QList<bool>{true, true, false, false};
}

void FollowMeTest::reportsGoToTheVehiclesTheSettingNames()
{
    QFETCH(int, mode);
    QFETCH(QList<bool>, receives);

    _addVehiclesOnce();
    // A failed QVERIFY in the helper returns only from the helper, so the caller has to stop by
    // itself before indexing into _vehicles.
    if (QTest::currentTestFailed()) {
        return;
    }
    // What the setting under test sends carries the first latitude; a
    // vehicle left out meets the second one, sent with everyone included,
    // first.
    const int row = mode;
    const int32_t tested = 473977419 + row;
    const int32_t everyone = 475000000 + row;
    followTarget()->setRawValue(mode);
    // The extra half unit keeps the value clear of a whole number, so a tiny floating-point error
    // cannot make the truncation land one lower: 473977419.5 gives 473977419.
    _setGroundReport(groundReport((tested + 0.5) / 1e7));
    _sendReport();
    followTarget()->setRawValue(1);
    _setGroundReport(groundReport((everyone + 0.5) / 1e7));
    _sendReport();

    for (int i = 0; i < _vehicles.size(); ++i) {
        // For "never", every vehicle should show 475000000 first. Exclusion is thus proved by a
        // message that arrives, without waiting for a timeout.
        QCOMPARE(_firstReportedLatitude(*_vehicles[i], {tested, everyone}), receives[i] ? tested : everyone);
    }
}

void FollowMeTest::followersGetTheValuesOfTheReport()
{
    _addVehiclesOnce();
    if (QTest::currentTestFailed()) {
        return;
    }
    // Outside both latitude series of the setting test, so its leftovers are skipped.
    constexpr int32_t latitude = 473900005;
    followTarget()->setRawValue(2);
    _setGroundReport(groundReport((latitude + 0.5) / 1e7));
    _sendReport();

    mavlink_message_t message{};
    QVERIFY(_nextReport(*_vehicles[0], MAVLINK_MSG_ID_FOLLOW_TARGET, latitude, message));
    mavlink_follow_target_t target{};
    mavlink_msg_follow_target_decode(&message, &target);
    QCOMPARE(target.lon, 85455938);
    // FOLLOW_TARGET carries the altitude of the ground report itself, in metres.
    QCOMPARE(target.alt, 500.0f);
    QCOMPARE(int(target.est_capabilities), 0x13);
    QVERIFY(std::abs(target.vel[0]) < 1e-6f);
    QCOMPARE(target.vel[1], 2.0f);
    QCOMPARE(target.position_cov[0], 3.0f);
    // Index 2 holds the vertical accuracy of 4, while index 0 holds the horizontal 3.
    QCOMPARE(target.position_cov[2], 4.0f);
    QCOMPARE(int(message.sysid), tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId());

    QVERIFY(_nextReport(*_vehicles[1], MAVLINK_MSG_ID_GLOBAL_POSITION_INT, latitude, message));
    mavlink_global_position_int_t position{};
    mavlink_msg_global_position_int_decode(&message, &position);
    QCOMPARE(position.lon, 85455938);
    // ArduPilot follows at its home altitude.
    QCOMPARE(position.alt, 488000);
    // Zero above home and 488000 mm above sea level are the same height, the home altitude given
    // in _addVehicle; the report's 500 m is not used.
    QCOMPARE(position.relative_alt, 0);
    QCOMPARE(int(position.vx), 0);
    // This message has speeds in cm/s and heading in hundredths of a degree: 2 m/s gives 200, -0.5
    // gives -50 and 90 degrees gives 9000.
    QCOMPARE(int(position.vy), 200);
    QCOMPARE(int(position.vz), -50);
    QCOMPARE(int(position.hdg), 9000);
}

TAV_REGISTER_APP_TEST(FollowMeTest)

#include "FollowMeTest.moc"
