/*
 * Delivers MAVLink messages to live vehicles and checks what they announce and which notification
 * values they keep. Each test starts with the fresh link that init() opened, creates its vehicle
 * on it and only then attaches its spies or speech recorder, so nothing from the vehicle's
 * creation is counted. Results are compared straight after a message is delivered, without
 * waiting. The tests share no vehicle, only the helper that sends heartbeats and the running
 * sequence number.
 */
#include "Vehicle.h"

#include "CommTestHelpers.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

// Spoken announcements and the pre-arm error of live vehicles on a real
// UDP link.
class VehicleNotificationsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void armingIsAnnouncedAndItsPlaceKept();
    void flightModeIsAnnounced();
    void secondVehicleAddsTheVehicleToTheAnnouncement();
    void prearmErrorIsSetAndCleared();
    void rcSignalStrengthIsFilteredAcrossGaps();
    void linkStatisticsOfThisVehicleAreKept();

private:
    void _heartbeat(uint8_t systemId, uint8_t baseMode, uint32_t customMode = 0);

    SharedLinkInterfacePtr _link;
    std::unique_ptr<QUdpSocket> _peer;
    uint8_t _sequence = 1;
};

void VehicleNotificationsTest::init()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free port, so the socket has to be bound before localPort()
    // can name the link's target.
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("notification link"), {_peer->localPort()});
    QVERIFY(_link);
}

void VehicleNotificationsTest::cleanup()
{
    // The test's own reference to the link goes first, so none is held here while everything is
    // closed. The socket the link sends to is destroyed last.
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
}

// The autopilot matches the one the tests create their vehicles with, so calls differ only in
// system id and modes. The 8-bit sequence number wraps from 255 to 0, as MAVLink's does.
void VehicleNotificationsTest::_heartbeat(uint8_t systemId, uint8_t baseMode, uint32_t customMode)
{
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_QUADROTOR;
    heartbeat.autopilot = MAV_AUTOPILOT_GENERIC;
    heartbeat.base_mode = baseMode;
    heartbeat.custom_mode = customMode;
    deliver(_link.get(), MAVLINK_MSG_ID_HEARTBEAT, heartbeat, systemId, MAV_COMP_ID_AUTOPILOT1, _sequence++);
}

void VehicleNotificationsTest::armingIsAnnouncedAndItsPlaceKept()
{
    Vehicle* vehicle = createVehicle(_link.get(), 1, MAV_AUTOPILOT_GENERIC);
    QVERIFY(vehicle);
    mavlink_global_position_int_t position{};
    // Degrees times 1e7: 473977420 is 47.397742 degrees. The vehicle needs a valid position before
    // it arms, or there would be no place to keep.
    position.lat = 473977420;
    position.lon = 85455940;
    deliver(_link.get(), MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position, 1, MAV_COMP_ID_AUTOPILOT1, _sequence++);
    QVERIFY(vehicle->coordinate().isValid());

    SpokenTexts spoken;
    QSignalSpy positionSpy(vehicle, &Vehicle::armedPositionChanged);
    // The pattern "armed$" used below matches "disarmed" as well, so both announcements pass the
    // filter in their spoken order. With a single vehicle the text starts with a blank, because no
    // vehicle is named in front of it.
    _heartbeat(1, MAV_MODE_FLAG_SAFETY_ARMED);
    _heartbeat(1, 0);
    // The base mode changes with the armed flag, so the flight mode may be announced too.
    QCOMPARE(spoken.texts().filter(QRegularExpression(QStringLiteral("armed$"))),
             (QStringList{QStringLiteral(" armed"), QStringLiteral(" disarmed")}));
    // Two heartbeats but one signal: arming sets the place and disarming leaves it as it was.
    QCOMPARE(positionSpy.count(), 1);
    QCOMPARE(vehicle->armedPosition(), vehicle->coordinate());
}

void VehicleNotificationsTest::flightModeIsAnnounced()
{
    Vehicle* vehicle = createVehicle(_link.get(), 1, MAV_AUTOPILOT_GENERIC);
    QVERIFY(vehicle);
    SpokenTexts spoken;
    QSignalSpy modeSpy(vehicle, &Vehicle::flightModeChanged);
    QSignalSpy guidedSpy(vehicle, &Vehicle::guidedModeChanged);
    // Base mode bits and custom mode arrive in one heartbeat and must give one mode change, not
    // one for each field.
    _heartbeat(1, MAV_MODE_FLAG_CUSTOM_MODE_ENABLED | MAV_MODE_FLAG_STABILIZE_ENABLED, 3);
    QCOMPARE(modeSpy.count(), 1);
    QCOMPARE(guidedSpy.count(), 1);
    // The mode name is taken from the vehicle, so this checks the wording and the lower case, not
    // which name belongs to mode 3.
    const QString expected = QStringLiteral(" %1 flight mode").arg(vehicle->flightMode()).toLower();
    QCOMPARE(spoken.texts(), QStringList{expected});
}

void VehicleNotificationsTest::secondVehicleAddsTheVehicleToTheAnnouncement()
{
    // The first vehicle sends nothing more. It only has to exist for the second one's
    // announcements to name their vehicle.
    QVERIFY(createVehicle(_link.get(), 1, MAV_AUTOPILOT_GENERIC));
    QVERIFY(createVehicle(_link.get(), 2, MAV_AUTOPILOT_GENERIC));
    SpokenTexts spoken;
    _heartbeat(2, MAV_MODE_FLAG_SAFETY_ARMED);
    QCOMPARE(spoken.texts().filter(QRegularExpression(QStringLiteral("armed$"))),
             QStringList{QStringLiteral("vehicle 2  armed")});
}

void VehicleNotificationsTest::prearmErrorIsSetAndCleared()
{
    Vehicle* vehicle = createVehicle(_link.get(), 1, MAV_AUTOPILOT_GENERIC);
    QVERIFY(vehicle);
    QSignalSpy prearmSpy(vehicle, &Vehicle::prearmErrorChanged);
    vehicle->setPrearmError(QStringLiteral("PreArm: RC not calibrated"));
    QCOMPARE(vehicle->prearmError(), QStringLiteral("PreArm: RC not calibrated"));
    // Clearing counts as a change too: the second signal carries an empty text.
    vehicle->setPrearmError(QString());
    QCOMPARE(prearmSpy.count(), 2);
    QCOMPARE(prearmSpy.last().first().toString(), QString());
}

// Readings of 50 and 100 rise smoothly; 255 (no reading) shows as 255
// without touching the filter, which resumes from 55 with the next reading.
void VehicleNotificationsTest::rcSignalStrengthIsFilteredAcrossGaps()
{
    Vehicle* vehicle = createVehicle(_link.get(), 1, MAV_AUTOPILOT_GENERIC);
    QVERIFY(vehicle);
    QCOMPARE(vehicle->rcRSSI(), 255);
    // The values fit a filter that moves a tenth of the way to each reading: from 50 towards 100
    // gives 55, and from 55 towards 0 gives 49.5, shown as 50. Had 255 entered the filter, it
    // would have stood at 75 before the last reading and shown about 68.
    const struct {
        uint8_t rssi;
        int shown;
    } readings[] = {{50, 50}, {100, 55}, {255, 255}, {0, 50}};
    for (const auto& reading : readings) {
        mavlink_rc_channels_t channels{};
        channels.rssi = reading.rssi;
        deliver(_link.get(), MAVLINK_MSG_ID_RC_CHANNELS, channels, 1, MAV_COMP_ID_AUTOPILOT1, _sequence++);
        QCOMPARE(vehicle->rcRSSI(), reading.shown);
    }
}

void VehicleNotificationsTest::linkStatisticsOfThisVehicleAreKept()
{
    Vehicle* vehicle = createVehicle(_link.get(), 1, MAV_AUTOPILOT_GENERIC);
    QVERIFY(vehicle);
    MAVLinkProtocol* protocol = tavApp()->toolbox()->mavlinkProtocol();
    QSignalSpy statusSpy(vehicle, &Vehicle::mavlinkStatusChanged);
    // The first argument is the system id. Numbers for system 2 must leave vehicle 1 silent, while
    // the second call, with its own id, is taken over: 100 sent, 97 received, 3 lost, 3 percent.
    emit protocol->mavlinkMessageStatus(2, 10, 9, 1, 10.0f);
    QCOMPARE(statusSpy.count(), 0);
    emit protocol->mavlinkMessageStatus(1, 100, 97, 3, 3.0f);
    QCOMPARE(statusSpy.count(), 1);
    QCOMPARE(vehicle->mavlinkSentCount(), quint64(100));
    QCOMPARE(vehicle->mavlinkReceivedCount(), quint64(97));
    QCOMPARE(vehicle->mavlinkLossCount(), quint64(3));
    QCOMPARE(vehicle->mavlinkLossPercent(), 3.0f);
}

#include "VehicleNotificationsTest.moc"

TAV_REGISTER_APP_TEST(VehicleNotificationsTest)
