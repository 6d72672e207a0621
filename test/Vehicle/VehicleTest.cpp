/*
 * Checks how a vehicle object responds to MAVLink traffic, to settings and to senders on several
 * threads. init() binds a loopback UDP socket as the far end, opens a link to it and has a
 * heartbeat on that link create the vehicle. A test then pushes in messages with _send() or
 * deliver() and at once reads facts, signal spies and counters, so the handling has to be done
 * when those calls return. Outgoing traffic is read back from the socket with
 * _nextCommandDatagram() or nextMessage(). cleanup() drops the pointers, closes everything and
 * gives up the socket last.
 */
#include "Vehicle.h"

#include "ADSBVehicleManager.h"
#include "AppSettings.h"
#include "CommTestHelpers.h"
#include "Fact.h"
#include "FactMetaData.h"
#include "FirmwarePluginManager.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "MissionManager.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TerrainProtocolHandler.h"
#include "VehicleLinkManager.h"
#include "VehicleTestHelpers.h"
#include "VideoSettings.h"
#include "WaypointRules.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <cmath>
#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

namespace {

// A vehicle the planner met, as the offline-editing settings take it.
struct MetVehicle {
    // A MAV_AUTOPILOT value, written to the firmware setting before the class.
    int firmwareClass;
    // A TavMAVLink vehicle class, not a MAV_TYPE; it picks the plugin together with firmwareClass.
    int vehicleClass;
    // The answer expected from the offline vehicle's waypointRules()->holdKept() once both
    // settings are written.
    bool holdKept;
};

} // namespace

// Qt Test stores data columns by meta type, so the list needs one. The macro specialises a Qt
// template and has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<MetVehicle>)

// A live vehicle made from a heartbeat on a real UDP link, fed with crafted
// messages through the protocol handler the way a link feeds it.
class VehicleTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test. The private slots are found through the meta
    // object, so a new test has to be declared in this section to run at all.
    void initTestCase();
    // Runs before every test function and again before every data row, so each row gets a new
    // socket, link and vehicle.
    void init();
    void cleanup();
    void newVehicleStartsWithItsInitialValues();
    // Qt Test pairs a test with its rows by the "_data" suffix: rename one of the two and the test
    // loses its rows.
    void factsCarryTheirMetadata_data();
    void factsCarryTheirMetadata();
    void factGroupsAreRegisteredUnderTheirNames();
    void subVehicleSwitchesDisabledVideoToUdp_data();
    void subVehicleSwitchesDisabledVideoToUdp();
    void offlineVehicleFollowsTheOfflineSettings();
    void offlinePluginFollowsFirmwareAndClass_data();
    void offlinePluginFollowsFirmwareAndClass();
    void offlineComponentIdIsRefusedOnALiveVehicle();
    void vehicleTypeStringNamesTheClass_data();
    void vehicleTypeStringNamesTheClass();
    void vehicleTypeNameNamesTheType_data();
    void vehicleTypeNameNamesTheType();
    void hvkFirmwareVersionIsRecognised_data();
    void hvkFirmwareVersionIsRecognised();
    void otherSystemsAreDroppedAndBroadcastsAreNoTelemetry();
    void radioStatusOfARadioOnTheVehiclesLinkIsTaken();
    void missionReportComparedOnlyFromTheTransferLink_data();
    void missionReportComparedOnlyFromTheTransferLink();
    void lostMessagesFollowTheTrackedComponent_data();
    void lostMessagesFollowTheTrackedComponent();
    void terrainMessagesStopAtTheTerrainHandler();
    void gpsMovesTheVehicleUntilGlobalPositionArrives();
    void altitudeMessageTakesOverTheAltitudes();
    void heartbeatSetsArmedAndSignalsOnlyNewModeNames();
    void serialControlCountIsChecked_data();
    void serialControlCountIsChecked();
    void loggingDataIsCheckedAndAckedDataAcknowledged();
    void smallHandlersWriteTheirFacts();
    void batteryGroupsAreMadeOnDemandAndGroupsSeeMessages();
    void messageIsReemittedAfterTheVehicleHandledIt();
    void sendingOnAClosedLinkFailsAndCountsNothing();
    void sentMessagesAreTrimmedAndCounted();
    void twoThreadsSendWholePackets();
    void sendingThreadWhilePrimaryLinkChanges();

private:
    // Borrowed pointer, set in init() and cleared in cleanup(); nothing in this class deletes it.
    Vehicle* _vehicle = nullptr;
    // This class's share of the link the vehicle was created on. Tests pass the raw pointer on, so
    // the share has to be held until they are done.
    SharedLinkInterfacePtr _link;
    // The remote end of _link on the loopback interface; what the vehicle sends on that link can
    // be read here.
    std::unique_ptr<QUdpSocket> _peer;
    // Sequence number of the next message from _send(). It wraps after 255 as MAVLink's does. All
    // senders share it: after a message from system 9 with number 1, the next from system 1
    // carries 2, which leaves a gap in system 1's own count. Tests that care about lost messages
    // therefore pass their own numbers to deliver().
    uint8_t _sequence = 1;

    // Takes any MAVLink payload struct that fits msgid. The defaults, system 1 and component 1,
    // are the ids of the vehicle from init(); pass others to play a different sender on the same
    // link.
    template<typename Payload>
    void _send(uint32_t msgid, const Payload& payload, uint8_t systemId = 1, uint8_t componentId = 1)
    {
        deliver(_link.get(), msgid, payload, systemId, componentId, _sequence++);
    }
    Vehicle* _makeVehicle(MAV_AUTOPILOT autopilot, MAV_TYPE type);
    // The next datagram on the peer that carries a COMMAND_LONG; the
    // ground station's heartbeat and the vehicle's initial-connect requests
    // may come first.
    QByteArray _nextCommandDatagram();
};

// QSignalSpy can only store arguments whose types are registered. Tests further down read some of
// them back with value<uint16_t>() and value<uint32_t>().
void VehicleTest::initTestCase()
{
    // The spies record the MAVLink field types of the vehicle's signals.
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<uint32_t>("uint32_t");
}

void VehicleTest::init()
{
    // A periodic heartbeat from the station would use up sequence numbers on the channel between a
    // test's own messages.
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system choose a free port, so parallel runs do not collide. The socket must
    // be bound before the link is opened, because the link needs the chosen port as its target.
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("vehicle link"), {_peer->localPort()});
    QVERIFY(_link);
    // The heartbeat that creates the vehicle has sequence 0, so the test's first message continues
    // with 1 and counts as no loss.
    _sequence = 1;
    _vehicle = _makeVehicle(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QVERIFY(_vehicle);
}

void VehicleTest::cleanup()
{
    // The order matters: the pointer goes first so that nobody uses it during the teardown, then
    // this class's share of the link, then everything is closed. The peer socket goes last so that
    // the link has its far end until it is closed.
    _vehicle = nullptr;
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
}

// Uses system id 1 on _link. Tests that need a vehicle of another type call createVehicle()
// themselves with another id, since id 1 is taken by then.
Vehicle* VehicleTest::_makeVehicle(MAV_AUTOPILOT autopilot, MAV_TYPE type)
{
    return createVehicle(_link.get(), 1, autopilot, type);
}

QByteArray VehicleTest::_nextCommandDatagram()
{
    // An empty datagram means nothing more came and ends the search. Datagrams skipped on the way
    // are consumed, so a test cannot look at them afterwards.
    for (QByteArray datagram = nextDatagram(*_peer); !datagram.isEmpty(); datagram = nextDatagram(*_peer)) {
        const QList<mavlink_message_t> messages = messagesIn(datagram);
        // The vehicle's own initial-connect requests are not the test's.
        if (messages.count() == 1 && messages.first().msgid == MAVLINK_MSG_ID_COMMAND_LONG &&
            mavlink_msg_command_long_get_command(&messages.first()) != MAV_CMD_REQUEST_MESSAGE) {
            return datagram;
        }
    }
    // Callers get an empty array when no command came. Their size and count checks then fail, so
    // they need no check of their own for it.
    return QByteArray();
}

// Pins the values a vehicle has before any telemetry: 255 for the RSSI, -1 for each firmware
// version number and NaN for the height above terrain. Code that tells "not known yet" from a real
// reading depends on them.
void VehicleTest::newVehicleStartsWithItsInitialValues()
{
    QCOMPARE(_vehicle->getFact(QStringLiteral("hobbs"))->rawValue().toString(), QStringLiteral("0000:00:00"));
    QCOMPARE(_vehicle->getFact(QStringLiteral("flightDistance"))->rawValue().toDouble(), 0.0);
    QCOMPARE(_vehicle->getFact(QStringLiteral("flightTime"))->rawValue().toDouble(), 0.0);
    // NaN is unequal to itself, so a plain comparison could not check this.
    QVERIFY(std::isnan(_vehicle->getFact(QStringLiteral("altitudeAboveTerr"))->rawValue().toDouble()));
    QCOMPARE(_vehicle->rcRSSI(), 255);
    QCOMPARE(_vehicle->firmwareMajorVersion(), -1);
    QCOMPARE(_vehicle->firmwareMinorVersion(), -1);
    QCOMPARE(_vehicle->firmwarePatchVersion(), -1);
    QCOMPARE(_vehicle->firmwareVersionType(), int(FIRMWARE_VERSION_TYPE_OFFICIAL));
    QCOMPARE(_vehicle->capabilityBits(), quint64(0));
    QVERIFY(!_vehicle->isOfflineEditingVehicle());
    QVERIFY(_vehicle->autopilotPlugin());
    // As a QObject child the autopilot plugin is deleted along with its vehicle.
    QCOMPARE(_vehicle->autopilotPlugin()->parent(), _vehicle);
    QVERIFY(_vehicle->cameraManager());
    QVERIFY(_vehicle->gimbalController());
    QVERIFY(_vehicle->terrainProtocolHandler());

    AppSettings* settings = tavApp()->toolbox()->settingsManager()->appSettings();
    // The live vehicle takes its default speeds from the offline editing settings, so the expected
    // values are read from there instead of being written out.
    QCOMPARE(_vehicle->defaultCruiseSpeed(), settings->offlineEditingCruiseSpeed()->rawValue().toDouble());
    QCOMPARE(_vehicle->defaultHoverSpeed(), settings->offlineEditingHoverSpeed()->rawValue().toDouble());

    // The link the heartbeat came on is the vehicle's primary link.
    QCOMPARE(_vehicle->vehicleLinkManager()->primaryLink().lock(), _link);

    // String lists compare in order, so this pins the order of the facts as well as their names. A
    // fact added to the vehicle has to be added here at the same place.
    const QStringList expectedFacts = {"roll",
                                       "pitch",
                                       "heading",
                                       "rollRate",
                                       "pitchRate",
                                       "yawRate",
                                       "groundSpeed",
                                       "airSpeed",
                                       "airSpeedSetpoint",
                                       "climbRate",
                                       "altitudeRelative",
                                       "altitudeAMSL",
                                       "altitudeAboveTerr",
                                       "altitudeTuning",
                                       "altitudeTuningSetpoint",
                                       "xTrackError",
                                       "rangeFinderDist",
                                       "flightDistance",
                                       "flightTime",
                                       "distanceToHome",
                                       "timeToHome",
                                       "missionItemIndex",
                                       "headingToNextWP",
                                       "distanceToNextWP",
                                       "headingToHome",
                                       "distanceToGCS",
                                       "throttlePct",
                                       "imuTemp",
                                       "hobbs"};
    QCOMPARE(_vehicle->factNames(), expectedFacts);
}

// A sample of the facts, with angles, rates, distances, times and a percentage. -1 in the last
// column stands for metadata that gives no number of decimal places.
void VehicleTest::factsCarryTheirMetadata_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortDescription");
    QTest::addColumn<QString>("units");
    QTest::addColumn<int>("decimalPlaces");

    QTest::newRow("roll") << "roll"
                          << "Roll"
                          << "deg" << 1;
    QTest::newRow("heading") << "heading"
                             << "Heading"
                             << "deg" << 0;
    QTest::newRow("yaw rate") << "yawRate"
                              << "Yaw Rate"
                              << "deg/s" << 1;
    QTest::newRow("climb rate") << "climbRate"
                                << "Climb Rate"
                                << "m/s" << 1;
    QTest::newRow("altitude above terrain") << "altitudeAboveTerr"
                                            << "Alt (Above Terrain)"
                                            << "m" << 1;
    QTest::newRow("time to home") << "timeToHome"
                                  << "Time to Home"
                                  << "s" << 1;
    QTest::newRow("next waypoint distance") << "distanceToNextWP"
                                            << "Next WP distance"
                                            << "m" << 0;
    // Without decimal places in the file an integer fact keeps "unset".
    QTest::newRow("throttle") << "throttlePct"
                              << "Throttle %"
                              << "%" << -1;
    QTest::newRow("imu temperature") << "imuTemp"
                                     << "Imu temperature"
                                     << "°C" << -1;
}

void VehicleTest::factsCarryTheirMetadata()
{
    QFETCH(QString, name);
    QFETCH(QString, shortDescription);
    QFETCH(QString, units);
    QFETCH(int, decimalPlaces);

    // The metadata is reached through the vehicle's fact, so a row checks that the fact was given
    // the right metadata and not just that the metadata exists.
    FactMetaData* metaData = _vehicle->getFact(name)->metaData();
    QCOMPARE(metaData->shortDescription(), shortDescription);
    QCOMPARE(metaData->rawUnits(), units);
    QCOMPARE(metaData->decimalPlaces(), decimalPlaces);
}

void VehicleTest::factGroupsAreRegisteredUnderTheirNames()
{
    QStringList expected = {"gps",           "gps2",
                            "wind",          "vibration",
                            "temperature",   "clock",
                            "setpoint",      "distanceSensor",
                            "localPosition", "localPositionSetpoint",
                            "escStatus",     "estimatorStatus",
                            "hygrometer",    "generator",
                            "efi",           "terrain"};
    // The vehicle returns the group names sorted, so the expected list, written in a more readable
    // order, is sorted before the comparison.
    expected.sort();
    QCOMPARE(_vehicle->factGroupNames(), expected);
    QCOMPARE(_vehicle->getFactGroup(QStringLiteral("distanceSensor")), _vehicle->distanceSensorFactGroup());
    // Looks the group up by its property name, as a string. If the name or the type were wrong,
    // value() would give null and the comparison would fail.
    QCOMPARE(_vehicle->property("distanceSensors").value<FactGroup*>(), _vehicle->distanceSensorFactGroup());
    QCOMPARE(_vehicle->property("terrain").value<FactGroup*>(), _vehicle->terrainFactGroup());
}

// Just one of the three rows expects a change. The other two show that a source already chosen is
// kept, and that another vehicle type does not touch the setting.
void VehicleTest::subVehicleSwitchesDisabledVideoToUdp_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QString>("videoSource");
    QTest::addColumn<QString>("expectedSource");
    QTest::addColumn<bool>("expectedLowLatency");

    const QString disabled = VideoSettings::disabledVideoSource();
    const QString rtsp = VideoSettings::rtspVideoSource();
    QTest::newRow("sub, video disabled") << int(MAV_TYPE_SUBMARINE) << disabled << VideoSettings::udp264VideoSource()
                                         << true;
    QTest::newRow("sub, RTSP chosen") << int(MAV_TYPE_SUBMARINE) << rtsp << rtsp << false;
    QTest::newRow("rover, video disabled") << int(MAV_TYPE_GROUND_ROVER) << disabled << disabled << false;
}

// Creating the vehicle is what may change the settings. Both are therefore written first, to known
// values, and read again after createVehicle().
void VehicleTest::subVehicleSwitchesDisabledVideoToUdp()
{
    QFETCH(int, vehicleType);
    QFETCH(QString, videoSource);
    QFETCH(QString, expectedSource);
    QFETCH(bool, expectedLowLatency);

    VideoSettings* video = tavApp()->toolbox()->settingsManager()->videoSettings();
    video->videoSource()->setRawValue(videoSource);
    video->lowLatencyMode()->setRawValue(false);
    // System id 2, because id 1 already belongs to the quadrotor from init(); a heartbeat from a
    // known id would not make a new vehicle.
    QVERIFY(createVehicle(_link.get(), 2, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE(vehicleType)));
    QCOMPARE(video->videoSource()->rawValue().toString(), expectedSource);
    QCOMPARE(video->lowLatencyMode()->rawValue().toBool(), expectedLowLatency);
    // The settings belong to the application and not to the vehicle, so they are put back to keep
    // this row's values out of the next one.
    video->videoSource()->setRawValue(VideoSettings::disabledVideoSource());
    video->lowLatencyMode()->setRawValue(false);
}

// The offline vehicle belongs to the vehicle manager and is shared by the tests. It takes
// firmware, vehicle type and speeds from the settings while tracking is on, and each write here is
// expected to show in it at once.
void VehicleTest::offlineVehicleFollowsTheOfflineSettings()
{
    Vehicle* offline = multiVehicleManager()->offlineEditingVehicle();
    AppSettings* settings = tavApp()->toolbox()->settingsManager()->appSettings();
    QSignalSpy firmwareSpy(offline, &Vehicle::firmwareTypeChanged);
    QSignalSpy capabilitySpy(offline, &Vehicle::capabilityBitsChanged);
    QSignalSpy cruiseSpy(offline, &Vehicle::defaultCruiseSpeedChanged);

    settings->offlineEditingFirmwareClass()->setRawValue(MAV_AUTOPILOT_ARDUPILOTMEGA);
    QCOMPARE(offline->firmwareType(), int(MAV_AUTOPILOT_ARDUPILOTMEGA));
    QVERIFY(offline->capabilityBits() & MAV_PROTOCOL_CAPABILITY_TERRAIN);
    QVERIFY(offline->capabilityBits() & MAV_PROTOCOL_CAPABILITY_MISSION_FENCE);
    QVERIFY(offline->capabilityBits() & MAV_PROTOCOL_CAPABILITY_MISSION_RALLY);
    settings->offlineEditingFirmwareClass()->setRawValue(MAV_AUTOPILOT_PX4);
    // Only ArduPilot brings the terrain capability here, so going back to PX4 has to clear the bit
    // and not merely add others.
    QVERIFY(!(offline->capabilityBits() & MAV_PROTOCOL_CAPABILITY_TERRAIN));
    // Two firmware writes, two signals of each kind: a change must be announced once, not once per
    // setting it affects.
    QCOMPARE(firmwareSpy.count(), 2);
    QCOMPARE(capabilitySpy.count(), 2);

    settings->offlineEditingCruiseSpeed()->setRawValue(17.5);
    QCOMPARE(cruiseSpy.count(), 1);
    QCOMPARE(offline->defaultCruiseSpeed(), 17.5);

    settings->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_FIXED_WING);
    QCOMPARE(offline->vehicleType(), int(MAV_TYPE_FIXED_WING));
    // With tracking stopped, the vehicle stays a fixed wing although the setting moves on to
    // submarine.
    offline->stopTrackingFirmwareVehicleTypeChanges();
    settings->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_SUBMARINE);
    QCOMPARE(offline->vehicleType(), int(MAV_TYPE_FIXED_WING));
    // Tracking again reads the current setting straight away. The type becomes submarine without a
    // further write, so a change made in between is not lost.
    offline->trackFirmwareVehicleTypeChanges();
    QCOMPARE(offline->vehicleType(), int(MAV_TYPE_SUBMARINE));
    // Puts the shared setting back to quadrotor for the tests that follow.
    settings->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_QUADROTOR);

    offline->setOfflineEditingDefaultComponentId(5);
    QCOMPARE(offline->defaultComponentId(), 5);
}

void VehicleTest::offlinePluginFollowsFirmwareAndClass_data()
{
    QTest::addColumn<QList<MetVehicle>>("met");

    // Under ArduPilot the copter keeps holds and the plane does not, so holdKept tells the two
    // plugins apart although their firmware value is the same.
    const MetVehicle arduCopter{MAV_AUTOPILOT_ARDUPILOTMEGA, TavMAVLink::VehicleClassMultiRotor, true};
    const MetVehicle arduPlane{MAV_AUTOPILOT_ARDUPILOTMEGA, TavMAVLink::VehicleClassFixedWing, false};
    const MetVehicle px4Plane{MAV_AUTOPILOT_PX4, TavMAVLink::VehicleClassFixedWing, true};
    // Each row starts after a PX4 multirotor.
    QTest::newRow("ArduCopter, then ArduPlane") << QList<MetVehicle>{arduCopter, arduPlane};
    // The rows cover the ways the two writes can act. From the PX4 multirotor to ArduPlane both
    // settings change, with an ArduPilot multirotor in between. From ArduPlane to ArduCopter only
    // the class changes, as the firmware value is already right.
    QTest::newRow("ArduPlane, then ArduCopter") << QList<MetVehicle>{arduPlane, arduCopter};
    // From the PX4 plane to ArduPlane only the firmware changes, since the class is already fixed
    // wing. A vehicle that chose its plugin on class changes alone would keep the PX4 one here.
    QTest::newRow("PX4 plane, ArduPlane, then ArduCopter") << QList<MetVehicle>{px4Plane, arduPlane, arduCopter};
}

// The settings are written as the plan does when a vehicle comes: the
// firmware first, then the class. After each vehicle the offline vehicle
// plans with that vehicle's plugin and keeps the holds that vehicle keeps.
void VehicleTest::offlinePluginFollowsFirmwareAndClass()
{
    QFETCH(QList<MetVehicle>, met);

    Vehicle* offline = multiVehicleManager()->offlineEditingVehicle();
    AppSettings* settings = tavApp()->toolbox()->settingsManager()->appSettings();
    FirmwarePluginManager* plugins = tavApp()->toolbox()->firmwarePluginManager();
    const auto meet = [settings](int firmwareClass, int vehicleClass) {
        settings->offlineEditingFirmwareClass()->setRawValue(firmwareClass);
        settings->offlineEditingVehicleClass()->setRawValue(vehicleClass);
    };
    // The starting point the rows rely on; without it the first step would depend on what an
    // earlier test left in the settings.
    meet(MAV_AUTOPILOT_PX4, TavMAVLink::VehicleClassMultiRotor);

    for (const MetVehicle& vehicle : met) {
        meet(vehicle.firmwareClass, vehicle.vehicleClass);
        // This compares pointers: the plugin manager has to hand out the same plugin object each
        // time it is asked for the same firmware and class.
        QCOMPARE(offline->firmwarePlugin(),
                 plugins->firmwarePluginForAutopilot(vehicle.firmwareClass, vehicle.vehicleClass));
        // The rules have to follow the plugin. Rules kept from the previous vehicle would show
        // here, for instance a hold still kept after the step from ArduCopter to ArduPlane.
        QCOMPARE(offline->waypointRules()->holdKept(), vehicle.holdKept);
        QCOMPARE(offline->waypointRules()->fixedWing(),
                 vehicle.vehicleClass == TavMAVLink::VehicleClassFixedWing);
    }
    // Leaves the shared offline vehicle as a PX4 multirotor again.
    meet(MAV_AUTOPILOT_PX4, TavMAVLink::VehicleClassMultiRotor);
}

void VehicleTest::offlineComponentIdIsRefusedOnALiveVehicle()
{
    // Besides hiding the warning, this makes the test fail if the warning does not come. The text
    // must match exactly.
    QTest::ignoreMessage(QtWarningMsg,
                         "Call to Vehicle::setOfflineEditingDefaultComponentId on vehicle which is not offline");
    _vehicle->setOfflineEditingDefaultComponentId(5);
    // Component 1 is the sender of the heartbeat that made the vehicle, and the refused call must
    // leave it in place.
    QCOMPARE(_vehicle->defaultComponentId(), 1);
}

// The string names a broad class, so several MAV_TYPE values share one: a helicopter counts as a
// multirotor and a boat as a rover. A type outside these classes gives "Unknown" and not an empty
// string.
void VehicleTest::vehicleTypeStringNamesTheClass_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QString>("name");
    QTest::newRow("VTOL quadrotor") << int(MAV_TYPE_VTOL_TAILSITTER_QUADROTOR) << "VTOL";
    QTest::newRow("helicopter") << int(MAV_TYPE_HELICOPTER) << "Multi-Rotor";
    QTest::newRow("fixed wing") << int(MAV_TYPE_FIXED_WING) << "Fixed Wing";
    QTest::newRow("boat") << int(MAV_TYPE_SURFACE_BOAT) << "Rover";
    QTest::newRow("submarine") << int(MAV_TYPE_SUBMARINE) << "Sub";
    QTest::newRow("airship") << int(MAV_TYPE_AIRSHIP) << "Airship";
    QTest::newRow("antenna tracker") << int(MAV_TYPE_ANTENNA_TRACKER) << "Unknown";
}

void VehicleTest::vehicleTypeStringNamesTheClass()
{
    QFETCH(int, vehicleType);
    QFETCH(QString, name);
    // The type comes from the heartbeat that creates the vehicle, so each row makes its own, under
    // id 3 beside the quadrotor with id 1.
    Vehicle* vehicle = createVehicle(_link.get(), 3, MAV_AUTOPILOT_PX4, MAV_TYPE(vehicleType));
    QVERIFY(vehicle);
    QCOMPARE(vehicle->vehicleTypeString(), name);
}

// Unlike vehicleTypeString(), this gives the name of the single type. A type without a name yields
// an empty string and no "Unknown", as the last row shows.
void VehicleTest::vehicleTypeNameNamesTheType_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QString>("name");
    QTest::newRow("generic") << int(MAV_TYPE_GENERIC) << "Generic micro air vehicle";
    QTest::newRow("quadrotor") << int(MAV_TYPE_QUADROTOR) << "Quadrotor";
    QTest::newRow("tricopter") << int(MAV_TYPE_TRICOPTER) << "Tricopter";
    QTest::newRow("long name") << int(MAV_TYPE_VTOL_TAILSITTER_DUOROTOR)
                               << "Two-rotor VTOL using control surfaces in vertical operation in addition. Tailsitter";
    QTest::newRow("beyond the table") << int(MAV_TYPE_CAMERA) << "";
}

void VehicleTest::vehicleTypeNameNamesTheType()
{
    QFETCH(int, vehicleType);
    QFETCH(QString, name);
    Vehicle* vehicle = createVehicle(_link.get(), 3, MAV_AUTOPILOT_PX4, MAV_TYPE(vehicleType));
    QVERIFY(vehicle);
    QCOMPARE(vehicle->vehicleTypeName(), name);
}

// A version counts only if the whole text fits, with two or three numbers, and if it comes from
// PX4, from component 1 and as the first chunk. Each refused row breaks one of these conditions,
// so a failing row points to the check that went wrong.
void VehicleTest::hvkFirmwareVersionIsRecognised_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("px4");
    QTest::addColumn<int>("sender");
    QTest::addColumn<int>("chunkSequence");
    QTest::addColumn<QString>("version");

    QTest::newRow("three numbers") << "HVK firmware: HVKV1.2.3" << true << 1 << 0 << "HVKV1.2.3";
    QTest::newRow("two numbers") << "HVK firmware: HVKV10.20" << true << 1 << 0 << "HVKV10.20";
    QTest::newRow("second chunk") << "HVK firmware: HVKV1.2.3" << true << 1 << 1 << "";
    QTest::newRow("other component") << "HVK firmware: HVKV1.2.3" << true << 2 << 0 << "";
    QTest::newRow("ArduPilot") << "HVK firmware: HVKV1.2.3" << false << 1 << 0 << "";
    QTest::newRow("single number") << "HVK firmware: HVKV1" << true << 1 << 0 << "";
    QTest::newRow("trailing text") << "HVK firmware: HVKV1.2.3 beta" << true << 1 << 0 << "";
    // In common regular expressions "$" also matches just before a final newline. This row fails
    // if the pattern ends that way instead of at the true end of the text.
    QTest::newRow("trailing newline") << "HVK firmware: HVKV1.2.3\n" << true << 1 << 0 << "";
    QTest::newRow("leading text") << "x HVK firmware: HVKV1.2.3" << true << 1 << 0 << "";
}

// Calls the static function directly, so no vehicle state or message order can influence the
// result. An empty string means "not a version".
void VehicleTest::hvkFirmwareVersionIsRecognised()
{
    QFETCH(QString, text);
    QFETCH(bool, px4);
    QFETCH(int, sender);
    QFETCH(int, chunkSequence);
    QFETCH(QString, version);
    QCOMPARE(Vehicle::_hvkFirmwareVersionFromStatusText(text, px4, sender, 1, 0, uint8_t(chunkSequence)), version);
    if (!version.isEmpty()) {
        // A text just accepted is refused once the fifth argument is 7 instead of 0, even with
        // chunk sequence 0. That value alone is enough to rule it out.
        QCOMPARE(Vehicle::_hvkFirmwareVersionFromStatusText(text, px4, sender, 1, 7, 0), QString());
    }
}

// Sends one position under three system ids: 9 is dropped before it is counted, 0 is counted and
// passed on without moving the vehicle, and 1 moves it. As the content stays the same, only the
// sender can explain the difference.
void VehicleTest::otherSystemsAreDroppedAndBroadcastsAreNoTelemetry()
{
    QSignalSpy receivedSpy(_vehicle, &Vehicle::mavlinkMessageReceived);
    const quint32 received = _vehicle->messagesReceived();
    mavlink_global_position_int_t position{};
    // Latitude and longitude are in units of 1e-7 degrees, so 100000000 is 10 degrees and
    // 200000000 is 20.
    position.lat = 100000000;
    position.lon = 200000000;

    _send(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position, 9);
    QCOMPARE(_vehicle->messagesReceived(), received);
    QCOMPARE(receivedSpy.count(), 0);

    // The broadcast address is no sender: passed on, but not this vehicle's position.
    _send(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position, 0);
    QCOMPARE(_vehicle->messagesReceived(), received + 1);
    QCOMPARE(receivedSpy.count(), 1);
    // The vehicle has had no position so far, so a coordinate that is still invalid proves the
    // broadcast was not used.
    QVERIFY(!_vehicle->coordinate().isValid());

    // A broadcast heartbeat is no sign of life on a link the vehicle does not use.
    const SharedLinkInterfacePtr otherLink = openUdpLink(QStringLiteral("other"));
    QVERIFY(otherLink);
    deliver(otherLink.get(), heartbeat(0, 1, 0));
    QVERIFY(!_vehicle->vehicleLinkManager()->containsLink(otherLink.get()));

    _send(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position, 1);
    QCOMPARE(_vehicle->coordinate(), QGeoCoordinate(10, 20, 0));
}

// A radio reports under its own ids, here system 51 and component 68, and not under the vehicle's.
// What makes its report the vehicle's business is the link it arrives on.
void VehicleTest::radioStatusOfARadioOnTheVehiclesLinkIsTaken()
{
    const quint32 received = _vehicle->messagesReceived();
    mavlink_radio_status_t radio{};
    radio.rssi = 200;
    _send(MAVLINK_MSG_ID_RADIO_STATUS, radio, 51, 68);
    QCOMPARE(_vehicle->messagesReceived(), received + 1);

    // On a link the vehicle does not use it is another system's message, even
    // under the vehicle's system id, and adds no link.
    const SharedLinkInterfacePtr otherLink = openUdpLink(QStringLiteral("other"));
    QVERIFY(otherLink);
    deliver(otherLink.get(), MAVLINK_MSG_ID_RADIO_STATUS, radio, 51, 68);
    deliver(otherLink.get(), MAVLINK_MSG_ID_RADIO_STATUS, radio, 1, 68);
    // Still one more than at the start: neither message from the other link was counted.
    QCOMPARE(_vehicle->messagesReceived(), received + 1);
    QVERIFY(!_vehicle->vehicleLinkManager()->containsLink(otherLink.get()));

    // The vehicle's own heartbeat on that link makes it a link of the vehicle.
    deliver(otherLink.get(), heartbeat(1, 1, 0));
    QVERIFY(_vehicle->vehicleLinkManager()->containsLink(otherLink.get()));
}

void VehicleTest::missionReportComparedOnlyFromTheTransferLink_data()
{
    QTest::addColumn<bool>("otherLink");
    QTest::addColumn<int>("systemId");
    // Whether the mission manager's list is still taken for the vehicle's.
    QTest::addColumn<bool>("listHeld");
    QTest::newRow("on the link the transfers use") << false << 1 << false;
    // Another link may bring a report from before this station's own
    // transfer ended after that transfer's answers.
    QTest::newRow("on another link of the vehicle") << true << 1 << true;
    QTest::newRow("from the broadcast address") << false << 0 << true;
}

// A vehicle reporting another mission than the manager's last list makes
// that list no longer the vehicle's, told only by a report that keeps its
// order with the transfers' answers.
void VehicleTest::missionReportComparedOnlyFromTheTransferLink()
{
    // The three rows send the same report and differ only in the link and the sender.
    QFETCH(bool, otherLink);
    QFETCH(int, systemId);
    QFETCH(bool, listHeld);
    MissionManager* missions = _vehicle->missionManager();
    // The manager loads the mission when the vehicle connects. Until that ends there is no
    // finished list to compare a report with, so the test waits while events are processed.
    QTRY_VERIFY_WITH_TIMEOUT(!missions->inProgress(), TavTestWaits::arrivalMs);
    QVERIFY(missions->vehicleHoldsList());

    mavlink_mission_current_t report{};
    // Five items is not what the manager holds after the initial load, so a report that is
    // compared has to end its claim to the vehicle's list.
    report.total = 5;
    report.mission_state = MISSION_STATE_NOT_STARTED;
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("other"));
    QVERIFY(link);
    if (otherLink) {
        // The heartbeat makes the second link one of the vehicle's. Without it the report might be
        // dropped as foreign traffic, and the row would pass for the wrong reason.
        deliver(link.get(), heartbeat(1, 1, 0));
        QVERIFY(_vehicle->vehicleLinkManager()->containsLink(link.get()));
        deliver(link.get(), MAVLINK_MSG_ID_MISSION_CURRENT, report, static_cast<uint8_t>(systemId), 1, 1);
    } else {
        _send(MAVLINK_MSG_ID_MISSION_CURRENT, report, static_cast<uint8_t>(systemId));
    }
    QCOMPARE(missions->vehicleHoldsList(), listHeld);
}

void VehicleTest::lostMessagesFollowTheTrackedComponent_data()
{
    QTest::addColumn<int>("firstSequence");
    QTest::addColumn<int>("secondSequence");
    QTest::addColumn<int>("lost");
    // Sequence numbers are one byte wide. Between 250 and 2 the numbers 251 to 255, 0 and 1 are
    // missing, which makes 7.
    QTest::newRow("250 then 2") << 250 << 2 << 7;
    // Only 255 is missing. A plain subtraction without the wrap would give a wrong count here.
    QTest::newRow("254 then 0") << 254 << 0 << 1;
    QTest::newRow("in order") << 10 << 11 << 0;
}

// Sets up a known last sequence, then measures the loss from there to the second one. Another
// component's message is put in between to show that it does not disturb the count.
void VehicleTest::lostMessagesFollowTheTrackedComponent()
{
    QFETCH(int, firstSequence);
    QFETCH(int, secondSequence);
    QFETCH(int, lost);

    // The heartbeat that made the vehicle had sequence 0 from component 1.
    const quint32 lostBefore = _vehicle->messagesLost();
    QSignalSpy lostSpy(_vehicle, &Vehicle::messagesLostChanged);
    mavlink_attitude_t attitude{};
    // Sequence 1 follows the heartbeat's 0 without a gap. The next line then jumps to
    // firstSequence, which causes a loss of its own.
    deliver(_link.get(), MAVLINK_MSG_ID_ATTITUDE, attitude, 1, 1, 1);
    deliver(_link.get(), MAVLINK_MSG_ID_ATTITUDE, attitude, 1, 1, uint8_t(firstSequence));
    const quint32 afterFirst = _vehicle->messagesLost();
    // Drops the signal of the first jump, so that the spy holds only what the step under test
    // causes.
    lostSpy.clear();

    // Another component's sequence never counts.
    deliver(_link.get(), MAVLINK_MSG_ID_ATTITUDE, attitude, 1, 100, 77);
    deliver(_link.get(), MAVLINK_MSG_ID_ATTITUDE, attitude, 1, 1, uint8_t(secondSequence));
    QCOMPARE(_vehicle->messagesLost() - afterFirst, quint32(lost));
    // A gap gives one signal however many messages it covers: losing 7 signals once, losing none
    // not at all.
    QCOMPARE(lostSpy.count(), lost ? 1 : 0);
    // The first jump is counted too. From 1 to 250 the numbers 2 to 249 are missing, 248 in all,
    // which is 250 - 2.
    QVERIFY(afterFirst - lostBefore == quint32(firstSequence - 2));
}

// The vehicle counts terrain requests and reports as received but does not re-emit them. Their
// effect shows in the handler's state and in the terrain facts instead.
void VehicleTest::terrainMessagesStopAtTheTerrainHandler()
{
    QSignalSpy receivedSpy(_vehicle, &Vehicle::mavlinkMessageReceived);
    const quint32 received = _vehicle->messagesReceived();

    mavlink_terrain_request_t request{};
    request.lat = 473977420;
    request.lon = 85455940;
    request.mask = 0xFF;
    request.grid_spacing = 100;
    _send(MAVLINK_MSG_ID_TERRAIN_REQUEST, request);
    TerrainProtocolHandler* handler = _vehicle->terrainProtocolHandler();
    // The handler keeps the request as its current one, so its fields can be compared with what
    // was sent.
    QVERIFY(handler->terrainRequestActive());
    QCOMPARE(handler->currentTerrainRequest().lat, request.lat);
    QCOMPARE(handler->currentTerrainRequest().grid_spacing, request.grid_spacing);

    mavlink_terrain_report_t report{};
    report.pending = 12;
    report.loaded = 30;
    _send(MAVLINK_MSG_ID_TERRAIN_REPORT, report);
    QCOMPARE(_vehicle->terrainFactGroup()->getFact(QStringLiteral("blocksPending"))->rawValue().toDouble(), 12.0);
    QCOMPARE(_vehicle->terrainFactGroup()->getFact(QStringLiteral("blocksLoaded"))->rawValue().toDouble(), 30.0);

    // Both messages are in the count although the spy saw neither.
    QCOMPARE(_vehicle->messagesReceived(), received + 2);
    QCOMPARE(receivedSpy.count(), 0);
}

void VehicleTest::gpsMovesTheVehicleUntilGlobalPositionArrives()
{
    QSignalSpy coordinateSpy(_vehicle, &Vehicle::coordinateChanged);
    mavlink_gps_raw_int_t gps{};
    gps.lat = 100000000;
    gps.lon = 200000000;
    // GPS altitude is in millimetres: 50000 becomes 50 m in both the coordinate and the
    // altitudeAMSL fact.
    gps.alt = 50000;
    gps.fix_type = GPS_FIX_TYPE_2D_FIX;
    _send(MAVLINK_MSG_ID_GPS_RAW_INT, gps);
    // A 2D fix is too little to move the vehicle, although its latitude and longitude are filled
    // in.
    QCOMPARE(coordinateSpy.count(), 0);

    gps.fix_type = GPS_FIX_TYPE_3D_FIX;
    _send(MAVLINK_MSG_ID_GPS_RAW_INT, gps);
    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(_vehicle->coordinate(), QGeoCoordinate(10, 20, 50));
    QCOMPARE(_vehicle->getFact(QStringLiteral("altitudeAMSL"))->rawValue().toDouble(), 50.0);
    // The same fix again must not signal, or listeners would be called for each message of a
    // vehicle that stands still.
    _send(MAVLINK_MSG_ID_GPS_RAW_INT, gps);
    QCOMPARE(coordinateSpy.count(), 1);

    // A global position without a fix leaves the position alone.
    mavlink_global_position_int_t position{};
    position.alt = 60000;
    position.relative_alt = 5000;
    _send(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position);
    QCOMPARE(coordinateSpy.count(), 1);
    // The altitudes of a message without coordinates are still taken: 5000 mm gives 5 m. Only the
    // position, with latitude and longitude both zero, is ignored.
    QCOMPARE(_vehicle->getFact(QStringLiteral("altitudeRelative"))->rawValue().toDouble(), 5.0);
    gps.lat = 110000000;
    _send(MAVLINK_MSG_ID_GPS_RAW_INT, gps);
    // GPS can still move the vehicle, to 11 degrees. So the empty global position did not yet
    // switch GPS off.
    QCOMPARE(coordinateSpy.count(), 2);

    position.lat = 300000000;
    position.lon = 400000000;
    _send(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position);
    QCOMPARE(_vehicle->coordinate(), QGeoCoordinate(30, 40, 60));
    // This fix differs from the last one, so if GPS were still heard the coordinate and the signal
    // count would both change.
    gps.lat = 120000000;
    _send(MAVLINK_MSG_ID_GPS_RAW_INT, gps);
    QCOMPARE(_vehicle->coordinate(), QGeoCoordinate(30, 40, 60));
    QCOMPARE(coordinateSpy.count(), 3);
}

void VehicleTest::altitudeMessageTakesOverTheAltitudes()
{
    mavlink_altitude_t altitude{};
    altitude.altitude_amsl = 123.5f;
    altitude.altitude_relative = 23.5f;
    _send(MAVLINK_MSG_ID_ALTITUDE, altitude);

    mavlink_global_position_int_t position{};
    position.lat = 300000000;
    position.lon = 400000000;
    position.alt = 60000;
    position.relative_alt = 5000;
    _send(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position);
    QCOMPARE(_vehicle->coordinate(), QGeoCoordinate(30, 40, 60));
    QCOMPARE(_vehicle->getFact(QStringLiteral("altitudeAMSL"))->rawValue().toDouble(), 123.5);
    QCOMPARE(_vehicle->getFact(QStringLiteral("altitudeRelative"))->rawValue().toDouble(), 23.5);
}

void VehicleTest::heartbeatSetsArmedAndSignalsOnlyNewModeNames()
{
    // The generic firmware names modes by the base plugin's rules.
    static constexpr uint8_t genericSystemId = 4;
    // A second vehicle is needed, since the one from init() is PX4 and takes its mode names from
    // another plugin.
    Vehicle* vehicle = createVehicle(_link.get(), genericSystemId, MAV_AUTOPILOT_GENERIC, MAV_TYPE_QUADROTOR);
    QVERIFY(vehicle);
    QSignalSpy armedSpy(vehicle, &Vehicle::armedChanged);
    QSignalSpy modeSpy(vehicle, &Vehicle::flightModeChanged);
    // Component 1 made this vehicle; any other componentId plays a different part of the same
    // system.
    const auto sendHeartbeat = [this](uint8_t baseMode, uint32_t customMode, uint8_t componentId) {
        mavlink_heartbeat_t heartbeat{};
        heartbeat.type = MAV_TYPE_QUADROTOR;
        heartbeat.autopilot = MAV_AUTOPILOT_GENERIC;
        heartbeat.base_mode = baseMode;
        heartbeat.custom_mode = customMode;
        _send(MAVLINK_MSG_ID_HEARTBEAT, heartbeat, genericSystemId, componentId);
    };

    // The vehicle starts disarmed, so this one heartbeat changes armed state and mode, with one
    // signal for each. With the custom flag set, the name is built from the custom mode in
    // hexadecimal.
    sendHeartbeat(MAV_MODE_FLAG_SAFETY_ARMED | MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, 0x10, 1);
    QVERIFY(vehicle->armed());
    QCOMPARE(armedSpy.count(), 1);
    QCOMPARE(modeSpy.count(), 1);
    QCOMPARE(vehicle->flightMode(), QStringLiteral("Custom:0x10"));

    // The same pair again, and another component's heartbeat, change nothing.
    sendHeartbeat(MAV_MODE_FLAG_SAFETY_ARMED | MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, 0x10, 1);
    sendHeartbeat(0, 0, 100);
    // Component 100 reported base mode 0, which means disarmed. Had it been heard, the vehicle
    // would no longer be armed.
    QVERIFY(vehicle->armed());
    QCOMPARE(modeSpy.count(), 1);

    // A new pair whose name is the same signals nothing: without the custom
    // flag the custom mode does not name the mode.
    sendHeartbeat(MAV_MODE_FLAG_SAFETY_ARMED | MAV_MODE_FLAG_STABILIZE_ENABLED, 1, 1);
    QCOMPARE(modeSpy.count(), 2);
    QCOMPARE(modeSpy.last().first().toString(), QStringLiteral("Stabilize"));
    // The custom mode goes from 1 to 2 but the name stays "Stabilize", so the signal count must
    // stay at 2.
    sendHeartbeat(MAV_MODE_FLAG_SAFETY_ARMED | MAV_MODE_FLAG_STABILIZE_ENABLED, 2, 1);
    QCOMPARE(modeSpy.count(), 2);

    // Only the armed flag is gone from the base mode, which must give the second armed signal.
    sendHeartbeat(MAV_MODE_FLAG_STABILIZE_ENABLED, 2, 1);
    QVERIFY(!vehicle->armed());
    QCOMPARE(armedSpy.count(), 2);
}

// The data field of SERIAL_CONTROL holds 70 bytes, so 70 is the last count that can be true. 71
// would have the handler read past the field.
void VehicleTest::serialControlCountIsChecked_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("passed");
    QTest::newRow("70 bytes") << 70 << true;
    QTest::newRow("71 bytes") << 71 << false;
}

// A bad count suppresses only the serial signal. The message itself is still re-emitted through
// mavlinkMessageReceived.
void VehicleTest::serialControlCountIsChecked()
{
    QFETCH(int, count);
    QFETCH(bool, passed);
    QSignalSpy serialSpy(_vehicle, &Vehicle::mavlinkSerialControl);
    QSignalSpy receivedSpy(_vehicle, &Vehicle::mavlinkMessageReceived);
    mavlink_serial_control_t serial{};
    serial.device = SERIAL_CONTROL_DEV_SHELL;
    serial.baudrate = 57600;
    serial.count = uint8_t(count);
    // Different neighbouring bytes make a shifted or shortened copy visible, which a field of
    // equal bytes would hide.
    for (int i = 0; i < 70; ++i) {
        serial.data[i] = uint8_t('a' + i % 26);
    }
    if (!passed) {
        QTest::ignoreMessage(QtWarningMsg, "Invalid count for SERIAL_CONTROL, discarding. 71");
    }
    _send(MAVLINK_MSG_ID_SERIAL_CONTROL, serial);
    QCOMPARE(serialSpy.count(), passed ? 1 : 0);
    // Holds in both rows, so a discarded payload does not stop the general signal.
    QCOMPARE(receivedSpy.count(), 1);
    if (passed) {
        QCOMPARE(serialSpy.first().at(3).value<uint32_t>(), 57600u);
        QCOMPARE(serialSpy.first().at(4).toByteArray(), QByteArray(reinterpret_cast<const char*>(serial.data), 70));
    }
}

// The two log messages share one signal, and its seventh argument tells whether an acknowledgement
// is wanted. LOGGING_DATA is never answered here, while LOGGING_DATA_ACKED is answered with
// LOGGING_ACK.
void VehicleTest::loggingDataIsCheckedAndAckedDataAcknowledged()
{
    QSignalSpy logSpy(_vehicle, &Vehicle::mavlinkLogData);
    mavlink_logging_data_t data{};
    data.target_system = 255;
    data.sequence = 7;
    // Only the first three bytes of the field count. The signal must carry "abc" and not the whole
    // field with its zeros.
    data.length = 3;
    data.data[0] = 'a';
    data.data[1] = 'b';
    data.data[2] = 'c';
    _send(MAVLINK_MSG_ID_LOGGING_DATA, data);
    QCOMPARE(logSpy.count(), 1);
    QCOMPARE(logSpy.first().at(3).value<uint16_t>(), uint16_t(7));
    QCOMPARE(logSpy.first().at(5).toByteArray(), QByteArray("abc"));
    QCOMPARE(logSpy.first().at(6).toBool(), false);

    // The data field has 249 bytes, so 250 is the first length that cannot be true. The payload is
    // then dropped and no signal follows.
    data.length = 250;
    QTest::ignoreMessage(QtWarningMsg, "Invalid length for LOGGING_DATA, discarding. 250");
    _send(MAVLINK_MSG_ID_LOGGING_DATA, data);
    QCOMPARE(logSpy.count(), 1);

    // Acknowledged data is acknowledged on the primary link, even when its length is bad.
    mavlink_logging_data_acked_t acked{};
    acked.sequence = 42;
    acked.length = 250;
    QTest::ignoreMessage(QtWarningMsg, "Invalid length for LOGGING_DATA_ACKED, discarding. 250");
    _send(MAVLINK_MSG_ID_LOGGING_DATA_ACKED, acked);
    QCOMPARE(logSpy.count(), 1);
    mavlink_message_t ack;
    // Other messages may already be waiting on the socket, so the acknowledgement is looked for by
    // its id.
    QVERIFY(nextMessage(*_peer, MAVLINK_MSG_ID_LOGGING_ACK, ack));
    QCOMPARE(mavlink_msg_logging_ack_get_sequence(&ack), uint16_t(42));
    QCOMPARE(mavlink_msg_logging_ack_get_target_system(&ack), uint8_t(1));
    // The answer has to carry the ground station's component id as its sender.
    QCOMPARE(ack.compid, uint8_t(MAVLinkProtocol::gcsComponentId));
}

// Covers handlers that each write a fact or send a signal: units, invalid numbers and the
// conditions under which air traffic is accepted.
void VehicleTest::smallHandlersWriteTheirFacts()
{
    mavlink_raw_imu_t imu{};
    // RAW_IMU gives the temperature in hundredths of a degree, so 2534 is 25.34 and reads as 25
    // when taken as a whole number.
    imu.temperature = 2534;
    QSignalSpy imuSpy(_vehicle, &Vehicle::mavlinkRawImu);
    _send(MAVLINK_MSG_ID_RAW_IMU, imu);
    QCOMPARE(imuSpy.count(), 1);
    QCOMPARE(_vehicle->getFact(QStringLiteral("imuTemp"))->rawValue().toInt(), 25);

    mavlink_rangefinder_t rangefinder{};
    rangefinder.distance = 4.5f;
    _send(MAVLINK_MSG_ID_RANGEFINDER, rangefinder);
    QCOMPARE(_vehicle->getFact(QStringLiteral("rangeFinderDist"))->rawValue().toFloat(), 4.5f);
    // A distance that is not a number is written as 0, so NaN does not reach the fact and whoever
    // computes with it.
    rangefinder.distance = std::nanf("");
    _send(MAVLINK_MSG_ID_RANGEFINDER, rangefinder);
    QCOMPARE(_vehicle->getFact(QStringLiteral("rangeFinderDist"))->rawValue().toFloat(), 0.0f);

    QSignalSpy scaledSpy(_vehicle, &Vehicle::mavlinkScaledImu3);
    mavlink_scaled_imu3_t scaled{};
    // The payload is all zeros: the signal has to come for the message itself, whatever it
    // contains.
    _send(MAVLINK_MSG_ID_SCALED_IMU3, scaled);
    QCOMPARE(scaledSpy.count(), 1);

    // ADS-B traffic goes to the traffic manager only with valid coordinates
    // and a recent contact.
    QmlObjectListModel* const traffic = tavApp()->toolbox()->adsbVehicleManager()->adsbVehicles();
    mavlink_adsb_vehicle_t adsb{};
    adsb.ICAO_address = 0xABCDEF;
    adsb.lat = 100000000;
    adsb.lon = 200000000;
    adsb.altitude = 1500;
    adsb.heading = 27150;
    // Nine characters fill the field completely and leave no terminating zero, so the reader has
    // to stop at the field's length.
    std::memcpy(adsb.callsign, "TEST12345", 9);
    adsb.flags = ADSB_FLAGS_VALID_COORDS | ADSB_FLAGS_VALID_ALTITUDE | ADSB_FLAGS_VALID_HEADING;
    // The last contact may be at most 15 seconds ago. With 16, the first message is refused
    // although everything else in it is right.
    adsb.tslc = 16;
    _send(MAVLINK_MSG_ID_ADSB_VEHICLE, adsb);
    // From here on the age is at its limit and is accepted. This message is refused only because
    // the flag for valid coordinates is missing.
    adsb.tslc = 15;
    adsb.flags = ADSB_FLAGS_VALID_ALTITUDE | ADSB_FLAGS_VALID_HEADING;
    _send(MAVLINK_MSG_ID_ADSB_VEHICLE, adsb);
    adsb.flags |= ADSB_FLAGS_VALID_COORDS;
    // 91 degrees of latitude does not exist, so the message is refused although its flag says the
    // coordinates are valid.
    adsb.lat = 910000000;
    _send(MAVLINK_MSG_ID_ADSB_VEHICLE, adsb);
    QCOMPARE(traffic->count(), 0);
    adsb.lat = 100000000;
    // The first message with nothing wrong in it, and the first to add an aircraft.
    _send(MAVLINK_MSG_ID_ADSB_VEHICLE, adsb);
    QCOMPARE(traffic->count(), 1);
    auto* const aircraft = traffic->value<ADSBVehicle>(0);
    QCOMPARE(aircraft->icaoAddress(), 0xABCDEF);
    QCOMPARE(aircraft->callsign(), QStringLiteral("TEST12345"));
    QCOMPARE(aircraft->coordinate(), QGeoCoordinate(10, 20));
    // Altitude comes in millimetres and heading in hundredths of a degree: 1500 gives 1.5 m, and
    // 27150 on the next line gives 271.5 degrees.
    QCOMPARE(aircraft->altitude(), 1.5);
    QCOMPARE(aircraft->heading(), 271.5);
    QCOMPARE(aircraft->alert(), false);

    // A call sign of unprintable bytes and a heading beyond a full circle
    // are left out; the position still counts.
    std::memcpy(adsb.callsign, "BAD\x01\x7f", 6);
    adsb.heading = 36001;
    adsb.lat = 110000000;
    _send(MAVLINK_MSG_ID_ADSB_VEHICLE, adsb);
    // The address is the same, so the aircraft already listed is updated, and the pointer taken
    // earlier shows the new latitude of 11 degrees.
    QCOMPARE(aircraft->coordinate(), QGeoCoordinate(11, 20));
    QCOMPARE(aircraft->callsign(), QStringLiteral("TEST12345"));
    QCOMPARE(aircraft->heading(), 271.5);
}

void VehicleTest::batteryGroupsAreMadeOnDemandAndGroupsSeeMessages()
{
    mavlink_battery_status_t battery{};
    battery.id = 2;
    // Cell voltages are in millivolts, so one cell of 4000 gives a pack voltage of 4.0 V.
    battery.voltages[0] = 4000;
    // MAVLink marks unused cells with UINT16_MAX. Left at zero or added in, they would not
    // describe a pack with one cell.
    for (int i = 1; i < 10; ++i) {
        battery.voltages[i] = UINT16_MAX;
    }
    _send(MAVLINK_MSG_ID_BATTERY_STATUS, battery);
    QCOMPARE(_vehicle->batteries()->count(), 1);
    // The group's name carries the id from the message, so battery 2 can exist without 0 or 1.
    FactGroup* group = _vehicle->getFactGroup(QStringLiteral("battery2"));
    QVERIFY(group);
    // Made before the groups see the message, so the new group took it.
    QCOMPARE(group->getFact(QStringLiteral("voltage"))->rawValue().toDouble(), 4.0);

    mavlink_high_latency2_t highLatency{};
    _send(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency);
    // HIGH_LATENCY2 has no battery id, and the vehicle makes its group under id 0 next to
    // battery2.
    QCOMPARE(_vehicle->batteries()->count(), 2);
    QVERIFY(_vehicle->getFactGroup(QStringLiteral("battery0")));

    mavlink_gps_raw_int_t gps{};
    gps.lat = 100000000;
    gps.fix_type = GPS_FIX_TYPE_3D_FIX;
    _send(MAVLINK_MSG_ID_GPS_RAW_INT, gps);
    // Shows that a fixed group is handed the message as well: 100000000 in units of 1e-7 degrees
    // is 10.0.
    QCOMPARE(_vehicle->gpsFactGroup()->getFact(QStringLiteral("lat"))->rawValue().toDouble(), 10.0);
}

// Listeners of mavlinkMessageReceived may read the vehicle and expect it to include the message
// they were called for.
void VehicleTest::messageIsReemittedAfterTheVehicleHandledIt()
{
    QGeoCoordinate seenCoordinate;
    // The slot runs directly inside _send() and stores the coordinate as it is at that moment. If
    // the signal came before the handling, it would still be the invalid one.
    connect(_vehicle, &Vehicle::mavlinkMessageReceived, this,
            [this, &seenCoordinate](const mavlink_message_t&) { seenCoordinate = _vehicle->coordinate(); });
    mavlink_global_position_int_t position{};
    position.lat = 300000000;
    position.lon = 400000000;
    _send(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position);
    QCOMPARE(seenCoordinate, QGeoCoordinate(30, 40, 0));
}

void VehicleTest::sendingOnAClosedLinkFailsAndCountsNothing()
{
    const SharedLinkInterfacePtr link = _link;
    const quint32 sent = _vehicle->messagesSent();
    // Closes the link while the vehicle still exists, so the send below reaches a link object that
    // is no longer connected.
    link->disconnect();
    bool packed = false;
    // The packing function runs only when the message will be sent. packed records whether it was
    // called at all.
    QVERIFY(!_vehicle->sendMessageOnLinkThreadSafe(link.get(), [&](uint8_t channel, mavlink_message_t& message) {
        packed = true;
        mavlink_msg_heartbeat_pack_chan(255, 190, channel, &message, MAV_TYPE_GCS, MAV_AUTOPILOT_INVALID, 0, 0, 0);
    }));
    // Nothing packed either: the channel's sequence is not touched.
    QVERIFY(!packed);
    QCOMPARE(_vehicle->messagesSent(), sent);
}

void VehicleTest::sentMessagesAreTrimmedAndCounted()
{
    QSignalSpy sentSpy(_vehicle, &Vehicle::messagesSentChanged);
    const quint32 sent = _vehicle->messagesSent();
    const uint8_t channel = _link->mavlinkChannel();
    // MAVLink 1 sends payloads at full length. The channel has to use version 2 for trailing zeros
    // to be cut off.
    MAVLinkChannels::clearFlags(mavlink_get_channel_status(channel), MAVLINK_STATUS_FLAG_OUT_MAVLINK1);

    // COMMAND_LONG with its last parameters zero travels without them.
    QVERIFY(_vehicle->sendMessageOnLinkThreadSafe(_link.get(), [](uint8_t channel, mavlink_message_t& message) {
        // On the wire MAVLink puts larger fields first, so the 33-byte payload ends with the
        // target ids and then the confirmation. The target component is 1, hence only the zero
        // confirmation byte is cut and 32 bytes travel.
        mavlink_msg_command_long_pack_chan(255, 190, channel, &message, 1, 1, MAV_CMD_COMPONENT_ARM_DISARM, 0, 1, 0, 0,
                                           0, 0, 0, 0);
    }));
    QCOMPARE(_vehicle->messagesSent(), sent + 1);
    QCOMPARE(sentSpy.count(), 1);
    const QByteArray datagram = _nextCommandDatagram();
    // Less than the full length is enough as proof; the contents are then checked to show that
    // cutting did not damage the message.
    QVERIFY(datagram.size() < MAVLINK_NUM_NON_PAYLOAD_BYTES + MAVLINK_MSG_ID_COMMAND_LONG_LEN);
    const QList<mavlink_message_t> messages = messagesIn(datagram);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(mavlink_msg_command_long_get_command(&messages.first()), uint16_t(MAV_CMD_COMPONENT_ARM_DISARM));
    QCOMPARE(mavlink_msg_command_long_get_param1(&messages.first()), 1.0f);

    // A payload of zeros keeps one byte.
    QVERIFY(_vehicle->sendMessageOnLinkThreadSafe(_link.get(), [](uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_command_long_pack_chan(255, 190, channel, &message, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }));
    // With 12 bytes of header and checksum the datagram is 13 bytes long. MAVLink 2 keeps the
    // first payload byte even if it is zero.
    QCOMPARE(_nextCommandDatagram().size(), MAVLINK_NUM_NON_PAYLOAD_BYTES + 1);
}

// Two threads send on one link at the same time. Packing takes the next sequence number of the
// channel, so packing and sending have to form one step, or the numbers could reach the wire out
// of order.
void VehicleTest::twoThreadsSendWholePackets()
{
    constexpr int perThread = 50;
    // Each thread sends its second half only once the other has begun, so
    // that their sending overlaps however the machine schedules them.
    QSemaphore begun[2];
    std::atomic<bool> overlapped[2] = {{false}, {false}};
    // own is 0 or 1 and selects this thread's semaphore and flag; 1 - own is the partner's. The
    // command tells the threads apart on the receiving side, and param1 carries the message's
    // number.
    const auto sendMany = [&](int own, uint16_t command) {
        for (int i = 0; i < perThread; ++i) {
            if (i == perThread / 2) {
                // The wait has a limit, so a partner that never starts leaves the flag false and
                // fails the test instead of hanging it.
                overlapped[own] = begun[1 - own].tryAcquire(1, TavTestWaits::arrivalMs);
            }
            _vehicle->sendMessageOnLinkThreadSafe(_link.get(), [&](uint8_t channel, mavlink_message_t& message) {
                mavlink_msg_command_long_pack_chan(255, 190, channel, &message, 1, 1, command, 0, float(i), 0, 0, 0,
                                                   0, 0, 0);
            });
            // Released after the first message and not before it, so the partner's second half
            // really follows something sent by this thread.
            if (i == 0) {
                begun[own].release();
            }
        }
    };
    std::unique_ptr<QThread> first(QThread::create(sendMany, 0, uint16_t(MAV_CMD_NAV_WAYPOINT)));
    std::unique_ptr<QThread> second(QThread::create(sendMany, 1, uint16_t(MAV_CMD_NAV_LAND)));
    first->start();
    second->start();
    // Both threads have to finish before the local semaphores and flags are read, since the
    // threads use them by reference.
    QVERIFY(first->wait(TavTestWaits::arrivalMs));
    QVERIFY(second->wait(TavTestWaits::arrivalMs));
    QVERIFY(overlapped[0] && overlapped[1]);

    QMap<uint16_t, QList<float>> received;
    QList<uint8_t> sequence;
    // 50 messages from each thread make 100 datagrams, read in the order they arrived. Each has to
    // hold exactly one message.
    for (int i = 0; i < 2 * perThread; ++i) {
        const QList<mavlink_message_t> messages = messagesIn(_nextCommandDatagram());
        QCOMPARE(messages.count(), 1);
        received[mavlink_msg_command_long_get_command(&messages.first())].append(
            mavlink_msg_command_long_get_param1(&messages.first()));
        sequence.append(messages.first().seq);
    }
    // The channel's sequence numbers reach the wire in order, without gaps:
    // the vehicle would count anything else as lost packets.
    for (int i = 1; i < sequence.count(); ++i) {
        // The cast brings the sum back to one byte, so 255 is followed by 0 and not by 256.
        QCOMPARE(sequence[i], uint8_t(sequence[i - 1] + 1));
    }
    // Each thread's messages arrive whole and in the order it sent them.
    for (const uint16_t command : {uint16_t(MAV_CMD_NAV_WAYPOINT), uint16_t(MAV_CMD_NAV_LAND)}) {
        QCOMPARE(received[command].count(), perThread);
        for (int i = 0; i < perThread; ++i) {
            // Small whole numbers are exact in a float, so comparing for equality is sound. A
            // lost, doubled or swapped message would shift the values.
            QCOMPARE(received[command][i], float(i));
        }
    }
}

// A sending thread takes the primary link while the GUI thread switches it
// between two links: each message goes out whole on one of them. Run under
// ThreadSanitizer this shows the primary link is shared safely.
void VehicleTest::sendingThreadWhilePrimaryLinkChanges()
{
    // Only gives the second link a target of its own; nothing is read from it here. It is declared
    // first and so outlives the link's local pointer.
    QUdpSocket secondPeer;
    QVERIFY(secondPeer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const SharedLinkInterfacePtr second = openUdpLink(QStringLiteral("second link"), {secondPeer.localPort()});
    QVERIFY(second);
    VehicleLinkManager* links = _vehicle->vehicleLinkManager();
    // Added by hand, without a heartbeat, because the vehicle has to know the link before it can
    // be chosen as primary by name.
    links->_addLink(second.get());

    constexpr int messages = 200;
    const quint32 sentBefore = _vehicle->messagesSent();
    // Halfway, the sender waits for a switch begun after its last message:
    // at least one lands between two of its messages, however the machine
    // schedules the threads.
    QSemaphore switched;
    std::atomic<bool> switchedMidway{false};
    std::unique_ptr<QThread> sender(QThread::create([this, &switched, &switchedMidway] {
        for (int i = 0; i < messages; ++i) {
            if (i == messages / 2) {
                // Takes whatever has piled up: after 37 switches it removes 37. Without this the
                // old releases would satisfy the wait below at once, and no switch would be sure
                // to fall after message 99.
                switched.tryAcquire(switched.available());
                // The switch under way may have begun before: the next has not.
                switchedMidway = switched.tryAcquire(2, TavTestWaits::arrivalMs);
            }
            // Takes no link as an argument: the primary link is looked up inside the call, on this
            // thread, while the other thread may be changing it.
            _vehicle->sendMessageOnPrimaryLinkThreadSafe(
                [i](uint8_t channel, mavlink_message_t& message) {
                    mavlink_msg_command_long_pack_chan(255, 190, channel, &message, 1, 1, MAV_CMD_NAV_WAYPOINT, 0,
                                                       float(i), 0, 0, 0, 0, 0, 0);
                },
                "sendingThreadWhilePrimaryLinkChanges");
        }
    }));
    sender->start();
    // Switches until the sender is done, so the switching cannot end before the sending does. The
    // names alternate, so each call after the first asks for a different link than the one before.
    for (int i = 0; !sender->isFinished(); ++i) {
        links->setPrimaryLinkName(i % 2 ? QStringLiteral("second link") : QStringLiteral("vehicle link"));
        // Counted after the switch has returned, so a release stands for a finished switch and not
        // for one merely begun.
        switched.release();
    }
    QVERIFY(sender->wait(TavTestWaits::arrivalMs));
    QVERIFY(switchedMidway);
    // All 200 messages count as sent, whichever link each one took. A send that failed because of
    // a switch would leave the number short.
    QCOMPARE(_vehicle->messagesSent(), sentBefore + messages);
    // Undoes the manual _addLink(), so that the vehicle no longer refers to this link when the
    // local pointer goes.
    links->_removeLink(second.get());
}

#include "VehicleTest.moc"

TAV_REGISTER_APP_TEST(VehicleTest)
