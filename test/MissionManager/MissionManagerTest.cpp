/*
 * Runs the mission manager against a simulated vehicle and checks how it follows the current item,
 * sends a guided item and builds a resume mission. A case connects through _connect, usually
 * writes a plan with _write, triggers the manager and then compares its signals and item list with
 * what the simulated vehicle received or holds. The vehicle is shared between cases to save
 * connecting again, so a case that changes its current item asks for a new one, and a failed case
 * closes it. Replies arrive through the event loop, which is why spies are created before the
 * action and results are awaited.
 */
#include "MissionManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "FirmwarePlugin.h"
#include "MissionItem.h"
#include "PlanStepTimeouts.h"
#include "SharedPlanVehicle.h"
#include "SimulatedMissionHandler.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <limits>

namespace {

using PlanStepTimeouts::transferWaitMsecs;
// PX4's custom mode: main mode in byte 2, sub mode in byte 3.
constexpr uint32_t px4MissionMode = (4u << 16) | (4u << 24);
// Shares main mode 4 with the mission mode and differs only in the sub mode, 5 instead of 4, so
// the value is 0x05040000.
constexpr uint32_t px4ReturnMode = (4u << 16) | (5u << 24);

using SimulatedSetUp = std::function<void(SimulatedMissionHandler&)>;

// Holds just what varies between planned items. itemOf fills in the rest, and param3 is there
// because it tells a single image from an image series.
struct PlannedItem {
    int command;
    double param3;
};

// Position and height are derived from the number, so items can be told apart later: item 3 lies
// at latitude 47.003 and height 13. The item is created without a parent.
MissionItem* itemOf(int seq, const PlannedItem& planned)
{
    return new MissionItem(seq, planned.command, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, planned.param3, 0,
                           47.0 + seq * 0.001, 8.0, 10 + seq, true, false, nullptr);
}

QList<int> commandsOf(const QList<MissionItem*>& items)
{
    QList<int> commands;
    for (const MissionItem* item : items) {
        commands.append(item->command());
    }
    return commands;
}

} // namespace

// Lets the list travel in a QVariant, which table columns and QFETCH need. The macro specialises a
// Qt template and so must stand at global scope, outside the unnamed namespace, and before the
// first use.
Q_DECLARE_METATYPE(QList<PlannedItem>)

class MissionManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after every test function and also after every row of a table.
    void cleanup();
    void cleanupTestCase();

    void currentItemFromEachReport_data();
    void currentItemFromEachReport();
    void lastCurrentIndexWaitsForMissionMode();
    void guidedItem_data();
    void guidedItem();
    void resumeMission_data();
    void resumeMission();
    void resumeRefused_data();
    void resumeRefused();
    void resumeOfAnUnsendableItemSendsNothing();

private:
    using Reuse = SharedPlanVehicle::Reuse;
    // The cases that change the vehicle's current item ask for a new one.
    bool _connect(MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4, Reuse reuse = Reuse::IfIdle);
    void _sendHeartbeat(uint32_t customMode);
    // True only if the write finished in time and without an error.
    bool _write(const QList<PlannedItem>& planned);
    // Looked up anew on every call, because a new connection may bring another vehicle and a
    // stored pointer would then be stale.
    MissionManager* _manager() const { return _connection.vehicle()->missionManager(); }
    SimulatedMissionHandler* _simulated() const { return _connection.simulated()->missionHandler(); }

    // The cases share one vehicle while they leave it idle.
    SharedPlanVehicle _vehicle;
    // Refers into _vehicle, and members are initialised in the order they are declared, so this
    // line has to stay below it.
    ConnectedSimulatedVehicle& _connection = _vehicle.connection();
};

void MissionManagerTest::initTestCase()
{
    // Runs once, before the first case, because the cases need the application started to connect
    // a vehicle.
    QVERIFY(tavApp()->_initNormalBoot());
}

void MissionManagerTest::cleanup()
{
    // A failed case may have left the vehicle in any state.
    if (QTest::currentTestFailed()) {
        // Closing makes the next case connect afresh instead of inheriting a half-finished
        // transfer or a simulated handler that is still set to refuse or stay silent.
        QVERIFY(_vehicle.close());
    }
}

void MissionManagerTest::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

bool MissionManagerTest::_connect(MAV_AUTOPILOT autopilot, Reuse reuse)
{
    if (!_vehicle.connect(autopilot, reuse)) {
        return false;
    }
    tavApp()->showAppMessage(QStringLiteral("marker"));
    return true;
}

// Puts the simulated vehicle into a mode and reports it at once, without waiting for a periodic
// heartbeat. The autopilot is fixed to PX4, so it suits only cases connected as PX4.
void MissionManagerTest::_sendHeartbeat(uint32_t customMode)
{
    SimulatedVehicleState state = _connection.simulated()->state();
    // The mode is stored in the simulated state as well, so later reports built from that state do
    // not contradict the heartbeat sent below.
    state.customMode = customMode;
    _connection.simulated()->setState(state);
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_QUADROTOR;
    heartbeat.autopilot = MAV_AUTOPILOT_PX4;
    // MAVLink uses this flag to say that custom_mode is in use; without it the mode number has no
    // meaning to the receiver.
    heartbeat.base_mode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;
    heartbeat.custom_mode = customMode;
    heartbeat.system_status = MAV_STATE_ACTIVE;
    heartbeat.mavlink_version = 3;
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_HEARTBEAT, heartbeat);
}

bool MissionManagerTest::_write(const QList<PlannedItem>& planned)
{
    QList<MissionItem*> items;
    for (int seq = 0; seq < planned.count(); ++seq) {
        // The position in the list becomes the sequence number, and through itemOf also the place
        // on the map.
        items.append(itemOf(seq, planned[seq]));
    }
    // Created before the write starts, so the completion signal cannot be missed.
    QSignalSpy doneSpy(_manager(), &PlanManager::sendComplete);
    _manager()->writeMissionItems(items);
    // The signal's first argument is true on error. A timeout makes wait return false, and the
    // short circuit then keeps first() from being called on an empty spy.
    return doneSpy.wait(transferWaitMsecs) && !doneSpy.first().first().toBool();
}

// Three different messages can carry the current item, and the manager must treat them alike.
void MissionManagerTest::currentItemFromEachReport_data()
{
    QTest::addColumn<int>("msgid");
    QTest::newRow("MISSION_CURRENT") << int(MAVLINK_MSG_ID_MISSION_CURRENT);
    QTest::newRow("HIGH_LATENCY") << int(MAVLINK_MSG_ID_HIGH_LATENCY);
    QTest::newRow("HIGH_LATENCY2") << int(MAVLINK_MSG_ID_HIGH_LATENCY2);
}

void MissionManagerTest::currentItemFromEachReport()
{
    QFETCH(int, msgid);
    // The case moves the vehicle's current item, so it needs a vehicle of its own. That also makes
    // -1 a sure starting value for the last index.
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, Reuse::Never));
    // Small enough for HIGH_LATENCY, whose wp_num is a single byte. The manager takes over the
    // number although this case has written no mission.
    constexpr uint16_t seq = 9;
    QSignalSpy currentSpy(_manager(), &PlanManager::currentIndexChanged);
    switch (msgid) {
    case MAVLINK_MSG_ID_MISSION_CURRENT:
        _simulated()->setCurrentItem(seq);
        break;
    case MAVLINK_MSG_ID_HIGH_LATENCY: {
        mavlink_high_latency_t highLatency{};
        highLatency.wp_num = seq;
        _connection.simulated()->sendMessage(MAVLINK_MSG_ID_HIGH_LATENCY, highLatency);
        break;
    }
    default: {
        mavlink_high_latency2_t highLatency2{};
        highLatency2.wp_num = seq;
        _connection.simulated()->sendMessage(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency2);
        break;
    }
    }
    // wait sees only signals that come after it starts. The count is tested first in case the
    // report was already handled while sending.
    QVERIFY(currentSpy.count() > 0 || currentSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(currentSpy.count(), 1);
    QCOMPARE(currentSpy.first().first().toInt(), int(seq));
    QCOMPARE(_manager()->currentIndex(), int(seq));
    // No heartbeat in the mission mode has followed, so the item is current but does not yet count
    // as flown.
    QCOMPARE(_manager()->lastCurrentIndex(), -1);
}

// The last flown item follows the current one only on a heartbeat in the
// mission mode: a jump to a landing in a return mode is not progress.
void MissionManagerTest::lastCurrentIndexWaitsForMissionMode()
{
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, Reuse::Never));
    Vehicle* vehicle = _connection.vehicle();
    MissionManager* manager = _manager();
    QSignalSpy currentSpy(manager, &PlanManager::currentIndexChanged);
    QSignalSpy lastSpy(manager, &PlanManager::lastCurrentIndexChanged);
    // Only the heartbeats sent here may confirm an item: the vehicle's own
    // would do so at a moment of its choosing.
    _connection.simulated()->setHeartbeatInterval(0);

    _sendHeartbeat(px4MissionMode);
    // The mode has to be known to the vehicle object before the first item is reported, otherwise
    // the later checks could not tell which mode a report fell into.
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->flightMode(), vehicle->firmwarePlugin()->missionFlightMode(),
                              TavTestWaits::arrivalMs);
    _simulated()->setCurrentItem(5);
    QTRY_COMPARE_WITH_TIMEOUT(manager->currentIndex(), 5, TavTestWaits::arrivalMs);
    // The mission mode alone is not enough. The heartbeat that set it came before item 5, so only
    // the next one may confirm the item.
    QCOMPARE(manager->lastCurrentIndex(), -1);
    _sendHeartbeat(px4MissionMode);
    QTRY_COMPARE_WITH_TIMEOUT(manager->lastCurrentIndex(), 5, TavTestWaits::arrivalMs);
    QCOMPARE(lastSpy.count(), 1);

    // The same number again changes nothing; the next one is reported once.
    _simulated()->setCurrentItem(5);
    // Item 5 is repeated through two different messages and then 6 follows. Waiting for 6 ensures
    // that the repeats have been handled, and a count of 2 stands for 5 and 6 alone.
    _simulated()->sendHighLatency2();
    _simulated()->setCurrentItem(6);
    QTRY_COMPARE_WITH_TIMEOUT(manager->currentIndex(), 6, TavTestWaits::arrivalMs);
    QCOMPARE(currentSpy.count(), 2);

    _sendHeartbeat(px4ReturnMode);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->flightMode() != vehicle->firmwarePlugin()->missionFlightMode(),
                             TavTestWaits::arrivalMs);
    // Item 7 is first reported while the vehicle is returning. The heartbeats below then come in a
    // fixed order, return mode first and mission mode second, and the last index must end at 7.
    _simulated()->setCurrentItem(7);
    QTRY_COMPARE_WITH_TIMEOUT(manager->currentIndex(), 7, TavTestWaits::arrivalMs);
    _sendHeartbeat(px4ReturnMode);
    _sendHeartbeat(px4MissionMode);
    QTRY_COMPARE_WITH_TIMEOUT(manager->lastCurrentIndex(), 7, TavTestWaits::arrivalMs);
    QCOMPARE(lastSpy.last().first().toInt(), 7);
    // The spy is a list of argument lists, so this counts the signals whose only argument is 7.
    // The heartbeats must not announce it twice.
    QCOMPARE(lastSpy.count(QList<QVariant>{7}), 1);
}

// Each row prepares the simulated handler through a function and names the error it should cause.
// A code of -1 means that none is expected.
void MissionManagerTest::guidedItem_data()
{
    QTest::addColumn<SimulatedSetUp>("setUp");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("accepted") << SimulatedSetUp([](SimulatedMissionHandler&) {}) << -1 << QString();
    QTest::newRow("refused") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setRefusal(MAV_MISSION_DENIED);
    }) << int(PlanManager::ErrVehicleAck)
                             << "Vehicle did not accept guided item. Error: Not "
                                "accepting any mission commands.";
    // The handler leaves one message unanswered, which is the guided item itself, so the manager
    // has to give up by timeout.
    QTest::newRow("unanswered") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setSilentMessages(1);
    }) << int(PlanManager::ErrAckTimeout)
                                << "Vehicle did not respond to mission item communication: Guided Mode "
                                   "Item";
}

void MissionManagerTest::guidedItem()
{
    QFETCH(SimulatedSetUp, setUp);
    QFETCH(int, errorCode);
    QFETCH(QString, errorText);
    QVERIFY(_connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    // Done after connecting, so that the refusal or silence meets the guided item and not the
    // messages exchanged while the connection is set up.
    setUp(*_simulated());
    MissionManager* manager = _manager();
    QSignalSpy inProgressSpy(manager, &PlanManager::inProgressChanged);
    QSignalSpy errorSpy(manager, &PlanManager::error);
    QSignalSpy sendSpy(manager, &PlanManager::sendComplete);

    manager->writeArduPilotGuidedMissionItem(QGeoCoordinate(47.25, 8.5, 30));
    // The manager must already be busy when the call returns, before any reply can have been
    // handled.
    QVERIFY(manager->inProgress());
    // Only the unanswered row depends on a timeout. The other two end with the vehicle's answer.
    if (errorCode == int(PlanManager::ErrAckTimeout)) {
        QVERIFY(PlanStepTimeouts::expireWaits(manager, *_connection.simulated(), MAVLINK_MSG_ID_MISSION_ITEM, 1));
    }
    // Two changes are expected, one to busy and one back to idle, in the failing rows as well.
    QTRY_COMPARE_WITH_TIMEOUT(inProgressSpy.count(), 2, transferWaitMsecs);
    QVERIFY(!manager->inProgress());
    // sendComplete belongs to writing a whole mission. A guided item must not emit it, whether it
    // is accepted or not.
    QVERIFY(sendSpy.isEmpty());

    const QList<mavlink_message_t> sent = _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_ITEM);
    // Exactly one message also in the unanswered row: the manager reports the timeout without
    // sending the item again.
    QCOMPARE(sent.count(), 1);
    mavlink_mission_item_t item;
    mavlink_msg_mission_item_decode(&sent.first(), &item);
    // The value 2 in the current field marks the item as a guided target and not as part of a
    // stored mission.
    QCOMPARE(int(item.current), 2);
    QCOMPARE(int(item.command), int(MAV_CMD_NAV_WAYPOINT));
    QCOMPARE(int(item.frame), int(MAV_FRAME_GLOBAL_RELATIVE_ALT));
    // The message carries x and z as float. 47.25 and 30 have exact binary forms, so they can be
    // compared without a tolerance; a value like 47.1 could not.
    QCOMPARE(double(item.x), 47.25);
    QCOMPARE(double(item.z), 30.0);
    if (errorCode < 0) {
        QVERIFY(errorSpy.isEmpty());
        return;
    }
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.first().at(0).toInt(), errorCode);
    QCOMPARE(errorSpy.first().at(1).toString(), errorText);
}

// resumeIndex counts in the vehicle's numbering, which differs from the planned list when home is
// dropped. currentIndex is the one item of the new mission that must be marked as current.
void MissionManagerTest::resumeMission_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<QList<PlannedItem>>("mission");
    QTest::addColumn<int>("resumeIndex");
    QTest::addColumn<QList<int>>("resumeCommands");
    QTest::addColumn<int>("currentIndex");

    // home and waypoint hold the same values. The two names only show which role an entry plays in
    // a list.
    const PlannedItem home{MAV_CMD_NAV_WAYPOINT, 0};
    const PlannedItem takeoff{MAV_CMD_NAV_TAKEOFF, 0};
    const PlannedItem waypoint{MAV_CMD_NAV_WAYPOINT, 0};
    const PlannedItem triggerDistance{MAV_CMD_DO_SET_CAM_TRIGG_DIST, 0};
    const PlannedItem roi{MAV_CMD_DO_SET_ROI, 0};
    // Param3 is the number of images: 0 here for a series without a set end, 1 for the single
    // image below.
    const PlannedItem imageSeries{MAV_CMD_IMAGE_START_CAPTURE, 0};
    const PlannedItem singleImage{MAV_CMD_IMAGE_START_CAPTURE, 1};

    // Resuming at item 4 keeps home, takeoff and the trigger distance but drops the waypoint
    // already passed, item 2. Items 4 and 5 follow, and the takeoff at index 1 becomes current.
    QTest::newRow("home as item 0") << int(MAV_AUTOPILOT_ARDUPILOTMEGA)
                                    << QList<PlannedItem>{home, takeoff, waypoint, triggerDistance, waypoint, waypoint}
                                    << 4
                                    << QList<int>{MAV_CMD_NAV_WAYPOINT, MAV_CMD_NAV_TAKEOFF,
                                                  MAV_CMD_DO_SET_CAM_TRIGG_DIST, MAV_CMD_NAV_WAYPOINT,
                                                  MAV_CMD_NAV_WAYPOINT}
                                    << 1;
    // PX4 drops the planned home on the way: the vehicle's item 3 is the trigger
    // distance.
    QTest::newRow("camera command backs up to a waypoint")
        << int(MAV_AUTOPILOT_PX4) << QList<PlannedItem>{home, takeoff, waypoint, waypoint, triggerDistance, waypoint}
        << 3
        << QList<int>{MAV_CMD_NAV_TAKEOFF, MAV_CMD_NAV_WAYPOINT, MAV_CMD_DO_SET_CAM_TRIGG_DIST, MAV_CMD_NAV_WAYPOINT}
        << 0;
    // Without home, the vehicle's item 7 is the second of three waypoints. Of the commands before
    // it, one region of interest and the trigger distance survive, while the image series, the
    // single image and the first waypoint are dropped.
    QTest::newRow("only the last region of interest and trigger")
        << int(MAV_AUTOPILOT_PX4) << QList<PlannedItem>{home,        takeoff,         roi,      imageSeries, roi,
                                                        singleImage, triggerDistance, waypoint, waypoint,    waypoint}
        << 7
        << QList<int>{MAV_CMD_NAV_TAKEOFF, MAV_CMD_DO_SET_ROI, MAV_CMD_DO_SET_CAM_TRIGG_DIST, MAV_CMD_NAV_WAYPOINT,
                      MAV_CMD_NAV_WAYPOINT}
        << 0;
}

void MissionManagerTest::resumeMission()
{
    QFETCH(int, autopilot);
    QFETCH(QList<PlannedItem>, mission);
    QFETCH(int, resumeIndex);
    QFETCH(QList<int>, resumeCommands);
    QFETCH(int, currentIndex);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot)));
    MissionManager* manager = _manager();
    QVERIFY(_write(mission));

    // Both spies are created after the first write, so the single sendComplete expected below
    // belongs to the upload of the resume mission.
    QSignalSpy readySpy(manager, &PlanManager::resumeMissionReady);
    QSignalSpy sendSpy(manager, &PlanManager::sendComplete);
    manager->generateResumeMission(resumeIndex);
    QVERIFY(readySpy.wait(transferWaitMsecs));
    QCOMPARE(sendSpy.count(), 1);
    QCOMPARE(commandsOf(manager->itemList()), resumeCommands);
    for (int i = 0; i < manager->itemList().count(); ++i) {
        // Items taken from the middle of the old mission have to be numbered again from 0 without
        // gaps, or their numbers would not match their places.
        QCOMPARE(manager->itemList()[i]->sequenceNumber(), i);
        QCOMPARE(manager->itemList()[i]->isCurrentItem(), i == currentIndex);
    }
    const QList<mavlink_mission_item_int_t> onVehicle = _simulated()->items(MAV_MISSION_TYPE_MISSION);
    // The counts agree for PX4 too. Its home was dropped by the first write, and the resume upload
    // must not drop another item.
    QCOMPARE(onVehicle.count(), resumeCommands.count());
    // The resumed waypoints keep their places.
    const MissionItem* last = manager->itemList().last();
    // The vehicle holds latitude as an integer in units of 1e-7 degrees. In the first row the last
    // waypoint was planned as item 5 at 47.005, which is 470050000.
    QCOMPARE(int32_t(onVehicle.last().x), int32_t(last->param5() * 1e7));
}

// failSignalled tells whether the refusal also emits resumeMissionUploadFail, and busy whether
// another transfer is started first. Every row must show its message and send no mission.
void MissionManagerTest::resumeRefused_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<QList<PlannedItem>>("mission");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("failSignalled");
    QTest::addColumn<bool>("busy");

    const PlannedItem waypoint{MAV_CMD_NAV_WAYPOINT, 0};
    QTest::newRow("jump in the mission") << int(MAV_AUTOPILOT_ARDUPILOTMEGA)
                                         << QList<PlannedItem>{waypoint, waypoint, {MAV_CMD_DO_JUMP, 0}, waypoint}
                                         << "Unable to generate resume mission due to MAV_CMD_DO_JUMP command."
                                         << false << false;
    // ArduPilot keeps home as item 0, so the vehicle holds one item but nothing after it that
    // could be resumed.
    QTest::newRow("only home") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << QList<PlannedItem>{waypoint}
                               << "Unable to generate resume mission: the mission has no item to resume "
                                  "at."
                               << true << false;
    // The same one-item plan on PX4 loses its home on the way and leaves the vehicle with no items
    // at all.
    QTest::newRow("empty mission") << int(MAV_AUTOPILOT_PX4) << QList<PlannedItem>{waypoint}
                                   << "Unable to generate resume mission: the mission has no item to resume "
                                      "at."
                                   << true << false;
    QTest::newRow("another transfer running")
        << int(MAV_AUTOPILOT_PX4) << QList<PlannedItem>{waypoint, waypoint, waypoint}
        << "Unable to generate resume mission: another mission transfer is running." << false << true;
}

void MissionManagerTest::resumeRefused()
{
    QFETCH(int, autopilot);
    QFETCH(QList<PlannedItem>, mission);
    QFETCH(QString, message);
    QFETCH(bool, failSignalled);
    QFETCH(bool, busy);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot)));
    MissionManager* manager = _manager();
    QVERIFY(_write(mission));
    // The write above has sent a MISSION_COUNT of its own. It is cleared so that the last check
    // sees only what the refused resume may have sent.
    _connection.simulated()->clearReceivedMessages();

    QSignalSpy readySpy(manager, &PlanManager::resumeMissionReady);
    QSignalSpy failSpy(manager, &PlanManager::resumeMissionUploadFail);
    // Recorded, not read off the dialog: on a busy machine the vehicle's own
    // late notices (its setup, its parameters) may take the dialog after it.
    const TavTestApplication::ShownMessages shown;
    if (busy) {
        // Starts a download that is still running at the next call, because no events are handled
        // in between.
        QVERIFY(manager->loadFromVehicle());
    }
    manager->generateResumeMission(1);
    // Read straight after the call: a refusal starts no transfer of its own and must not stop the
    // download that is already running.
    QCOMPARE(manager->inProgress(), busy);
    QTRY_VERIFY_WITH_TIMEOUT(!manager->inProgress(), TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(message), TavTestWaits::arrivalMs);
    QCOMPARE(failSpy.count(), failSignalled ? 1 : 0);
    QVERIFY(readySpy.isEmpty());
    // An upload starts with MISSION_COUNT, so its absence shows that nothing was written to the
    // vehicle.
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
}

// A vehicle may report a waypoint without a position; the resume mission
// built from it is checked as a plan is, and goes nowhere.
void MissionManagerTest::resumeOfAnUnsendableItemSendsNothing()
{
    QVERIFY(_connect(MAV_AUTOPILOT_PX4));
    MissionManager* manager = _manager();
    const PlannedItem waypoint{MAV_CMD_NAV_WAYPOINT, 0};
    QVERIFY(_write({waypoint, {MAV_CMD_NAV_TAKEOFF, 0}, waypoint, waypoint, waypoint}));
    QList<mavlink_mission_item_int_t> held = _simulated()->items(MAV_MISSION_TYPE_MISSION);
    // Five items were planned and four are held, since PX4 drops the first as home. Index 2 is
    // therefore the second waypoint after the takeoff.
    QCOMPARE(held.count(), 4);
    // MAVLink uses the largest int32 value in x and y to say that no position is given.
    held[2].x = std::numeric_limits<int32_t>::max();
    held[2].y = std::numeric_limits<int32_t>::max();
    _simulated()->setItems(MAV_MISSION_TYPE_MISSION, held);
    QSignalSpy readSpy(manager, &PlanManager::newMissionItemsAvailable);
    // The list was changed on the vehicle's side only, so the manager has to read it back before
    // it can build from the altered item.
    manager->loadFromVehicle();
    QVERIFY(readSpy.wait(transferWaitMsecs));
    QCOMPARE(manager->itemList().count(), 4);
    _connection.simulated()->clearReceivedMessages();

    QSignalSpy readySpy(manager, &PlanManager::resumeMissionReady);
    QSignalSpy failSpy(manager, &PlanManager::resumeMissionUploadFail);
    const TavTestApplication::ShownMessages shown;
    // Resuming at item 1, the first waypoint, leaves nothing out, so the item without a position
    // is still number 2 in the new mission, as the message below says.
    manager->generateResumeMission(1);

    // wait catches only later signals, so this requires the failure to be reported after
    // generateResumeMission has returned, not from within it.
    QVERIFY(failSpy.wait(transferWaitMsecs));
    QCOMPARE(failSpy.count(), 1);
    QVERIFY(readySpy.isEmpty());
    QVERIFY(!manager->inProgress());
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(QStringLiteral("Mission transfer failed. Error: Item 2 of the "
                                                                   "mission: no latitude and longitude are given. "
                                                                   "Nothing was sent.")),
                             TavTestWaits::arrivalMs);
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
    // The mission on the vehicle must survive the failed attempt with its four items in place.
    QCOMPARE(_simulated()->items(MAV_MISSION_TYPE_MISSION).count(), 4);
}

TAV_REGISTER_APP_TEST(MissionManagerTest)

#include "MissionManagerTest.moc"
