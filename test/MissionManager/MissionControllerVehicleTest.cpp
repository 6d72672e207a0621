/*
 * Runs a plan's mission controller against a simulated vehicle and checks its transfers, what the
 * plan believes the vehicle holds, the fly view's item numbers and saved files. The tests start a
 * plan with the fixture's helpers, act through the controller or directly on its mission manager,
 * wait for the signals of both, then compare the plan's items with the simulated vehicle's list.
 * Acting on the manager directly stands for a transfer the controller did not ask for. Numbering
 * differs by firmware: an ArduPilot list begins with its home as item 0, while a PX4 list begins
 * with plan item 1.
 */
#include "MissionController.h"

#include "../FirmwarePlugin/LogCapture.h"
#include "CameraSection.h"
#include "ConnectedSimulatedVehicle.h"
#include "FirmwarePlugin.h"
#include "FixedWingLandingComplexItem.h"
#include "MissionControllerVehicleFixture.h"
#include "MissionItem.h"
#include "MissionManager.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "PlanStepTimeouts.h"
#include "SharedPlanVehicle.h"
#include "SimpleMissionItem.h"
#include "SimulatedMissionHandler.h"
#include "StructureScanComplexItem.h"
#include "SurveyComplexItem.h"
#include "TakeoffMissionItem.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

// Picks the controller call that transfersRefused makes in a row. The switch there has no default,
// so a new value needs a case of its own.
enum class Operation { Load, Send, Clear };

// What happens to a plan after it is built, before the controller is asked
// whether the vehicle holds its mission.
enum class Afterwards {
    Nothing,
    Sent,
    Read,
    // A waypoint is part of what the vehicle flies, so moving it makes the plan differ from the
    // uploaded mission. The planned home moved by the next value is not part of it.
    SentThenMoved,
    SentThenHomeMoved,
    SentThenWrittenByAnother,
    // The upload ends with its error flag set, after which the plan may not take its mission for
    // the vehicle's.
    SendFailed,
};

// What the vehicle reports with MISSION_CURRENT after this plan's transfer.
enum class Report {
    // Another writer's mission of another length.
    AnotherLength,
    // The item count equals the plan's, so only a mission id could tell the two missions apart.
    AnotherSameLength,
    // No waypoints at all, so the length alone tells it from the plan's six items on either
    // firmware.
    AnotherCleared,
    // As firmware from before the message's extensions: the item alone.
    ItemAloneAfterAnother,
    // This plan's upload, with the report sent just before its last item
    // (the old mission) and one after the acknowledgement.
    AroundOwnUpload,
    // The plan got its mission by a read instead of an upload, and a report of that same mission
    // must not undo the match.
    AfterOwnRead,
};

// One mission item reduced to plain values, so that lists taken before and after a transfer can be
// compared. The array counts from 0 while the parameters count from 1: params[3] is param4, and
// params[6] is param7.
struct FlownItemValues {
    int command;
    int frame;
    double params[7];
};

// The mission items the plan's editor items stand for as they go to the
// vehicle, without the planned home: what the vehicle flies.
QList<FlownItemValues> flownItems(MissionController* mission)
{
    // Handed over as the parent of the generated items. The values are copied out below, so the
    // result does not depend on those items once this object goes out of scope.
    QObject parent;
    const QList<MissionItem*> items = mission->missionItemsToSend(&parent);
    QList<FlownItemValues> values;
    // Starts at 1 because entry 0 is the planned home. A plan without other items gives an empty
    // list.
    for (int index = 1; index < items.count(); ++index) {
        const MissionItem* item = items[index];
        values.append({item->command(),
                       item->frame(),
                       {item->param1(), item->param2(), item->param3(), item->param4(), item->param5(),
                        item->param6(), item->param7()}});
    }
    return values;
}

// Positions travel as 1e-7 degree integers, parameters as floats; NaN
// stands for "unchanged" and comes back as NaN.
bool sameFlownItems(const QList<FlownItemValues>& actual, const QList<FlownItemValues>& expected)
{
    // The count is settled first because the loop indexes both lists with the same position; five
    // items against six would otherwise run past the shorter one.
    if (actual.count() != expected.count()) {
        qWarning() << "item counts differ" << actual.count() << expected.count();
        return false;
    }
    for (int i = 0; i < actual.count(); ++i) {
        bool same = actual[i].command == expected[i].command && actual[i].frame == expected[i].frame;
        for (int p = 0; p < 7; ++p) {
            const double a = actual[i].params[p];
            const double e = expected[i].params[p];
            // Two NaN count as equal, while one NaN against a number fails, since a comparison
            // with NaN is false. The tolerance is far wider than the 1e-7 degree step of
            // positions, and as a latitude it is about 1.1 m. For a float parameter it covers
            // rounding of fractions only up to about 256, where neighbouring floats are 3e-5
            // apart. Two infinities differ here, because their difference is NaN.
            same = same && ((qIsNaN(a) && qIsNaN(e)) || qAbs(a - e) < 1e-5);
        }
        if (!same) {
            qWarning() << "item" << i << "differs, commands" << actual[i].command << expected[i].command;
            return false;
        }
    }
    return true;
}

// The planned items as the firmware keeps them: ArduPilot stores no yaw of
// a plain waypoint and reads it back as 0.
QList<FlownItemValues> keptBy(MAV_AUTOPILOT firmware, QList<FlownItemValues> items)
{
    // Other firmware is expected to give back every value as planned, so the list passes through
    // unchanged.
    if (firmware != MAV_AUTOPILOT_ARDUPILOTMEGA) {
        return items;
    }
    // The list came by value, so these edits stay out of the caller's planned items. Index 3 holds
    // param4, the yaw; commands other than the plain waypoint keep theirs.
    for (FlownItemValues& item : items) {
        if (item.command == MAV_CMD_NAV_WAYPOINT) {
            item.params[3] = 0;
        }
    }
    return items;
}

} // namespace

// Test columns travel as QVariant, which has to know these enums for addColumn and QFETCH. The
// macro specialises a Qt template and so must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Afterwards)
Q_DECLARE_METATYPE(Report)

// The mission controller with a vehicle: its transfers through the mission
// manager against the simulated vehicle over loopback UDP, and the vehicle's
// current item in the fly view.
class MissionControllerVehicleTest : public MissionControllerVehicleFixture
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: x_data() fills the table, then x() runs once for each of
    // its rows. QFETCH looks a column up by name and checks its type, so a column and its fetch
    // must be changed together.
    void transfersRefused_data();
    void transfersRefused();
    void unrequestedMissionOnlyFillsAnEmptyPlan_data();
    void unrequestedMissionOnlyFillsAnEmptyPlan();
    void showPlanFromManagerVehicleAnswers_data();
    void showPlanFromManagerVehicleAnswers();
    // Has no data slot and runs once, because its sends build on each other: refused, accepted,
    // then one by another sender.
    void planCleanOnlyWhenTheVehicleAccepts();
    void vehicleHoldsTheMissionOfTheLastTransfer_data();
    void vehicleHoldsTheMissionOfTheLastTransfer();
    void missionReportedByTheVehicle_data();
    void missionReportedByTheVehicle();
    void flyViewShowsTheSentMission_data();
    void flyViewShowsTheSentMission();
    void currentMissionIndexByFirmware_data();
    void currentMissionIndexByFirmware();
    void resumeMissionIndexByFirmware_data();
    void resumeMissionIndexByFirmware();
    void missionRoundTripsUnderLoss_data();
    void missionRoundTripsUnderLoss();
    void cameraSectionAndLandingComeBack_data();
    void cameraSectionAndLandingComeBack();
    void jumpPastAnEmptyPatternLandsOnItsTarget_data();
    void jumpPastAnEmptyPatternLandsOnItsTarget();
    void vehicleMissionSavedOpensAgain_data();
    void vehicleMissionSavedOpensAgain();

};

// The online column decides which guard the call meets: without a vehicle the offline one, with a
// vehicle the one for a transfer already running. The warning names the called function, so a row
// cannot pass on the warning of another call.
void MissionControllerVehicleTest::transfersRefused_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("warning");

    QTest::newRow("read offline") << Operation::Load << false
                                  << "MissionControllerLog::loadFromVehicle called while offline";
    QTest::newRow("send offline") << Operation::Send << false
                                  << "MissionControllerLog::sendToVehicle called while offline";
    QTest::newRow("clear offline") << Operation::Clear << false
                                   << "MissionControllerLog::removeAllFromVehicle called while offline";
    QTest::newRow("read while syncing") << Operation::Load << true
                                        << "MissionControllerLog::loadFromVehicle called while syncInProgress";
    QTest::newRow("send while syncing") << Operation::Send << true
                                        << "MissionControllerLog::sendToVehicle called while syncInProgress";
    QTest::newRow("clear while syncing")
        << Operation::Clear << true << "MissionControllerLog::removeAllFromVehicle called while syncInProgress";
}

// A refused call changes nothing: not the plan, not the vehicle's mission,
// and not what the running read does with its result.
void MissionControllerVehicleTest::transfersRefused()
{
    QFETCH(Operation, operation);
    QFETCH(bool, online);
    QFETCH(QString, warning);

    if (online) {
        QVERIFY(_connect(MAV_AUTOPILOT_PX4));
        _simulated()->setItems(MAV_MISSION_TYPE_MISSION,
                               vehicleMission(MAV_AUTOPILOT_PX4, 3, MAV_CMD_NAV_WAYPOINT));
    } else {
        // The fixture may still hold a vehicle from an earlier test, and the plan would then not
        // start offline.
        QVERIFY(_vehicle.close());
    }
    _startPlan(MAV_AUTOPILOT_PX4, false);
    // Makes sure the row meets the guard it is meant for, before any warning is counted.
    QCOMPARE(_plan->offline(), !online);
    _buildEditedPlan();
    QVERIFY(_mission->dirty());

    // Taken from the plan's own manager vehicle, because the offline rows need a spy as well, to
    // show that no read took place.
    QSignalSpy readSpy(_plan->managerVehicle()->missionManager(), &PlanManager::newMissionItemsAvailable);
    if (online) {
        // A read the controller did not ask for, first request unanswered.
        _connection.simulated()->clearReceivedMessages();
        // With its first message unanswered the read cannot finish by itself, which keeps the
        // controller in sync state until the waits are expired further down.
        _simulated()->setSilentMessages(1);
        _manager()->loadFromVehicle();
        QVERIFY(_mission->syncInProgress());
    }

    // Capturing begins after the setup, so the single warning expected below comes from the
    // refused call and not from the read started before it.
    LogCapture log;
    switch (operation) {
    case Operation::Load:
        _mission->loadFromVehicle();
        break;
    case Operation::Send:
        _mission->sendToVehicle();
        break;
    case Operation::Clear:
        _mission->removeAllFromVehicle();
        break;
    }
    QCOMPARE(log.lines(QtWarningMsg, warning, QStringLiteral("MissionControllerLog")).count(), 1);

    if (online) {
        // Lets the held-up read go on by expiring its wait for the one unanswered list request.
        // The refused call must not have disturbed it, so it still has to deliver the vehicle's
        // three items.
        QVERIFY(PlanStepTimeouts::expireWaits(_manager(), *_connection.simulated(),
                                              MAVLINK_MSG_ID_MISSION_REQUEST_LIST, 1));
        // The signal may already have come while the waits were expired. QSignalSpy::wait() looks
        // only for a further emission and would then time out, hence the count is asked first.
        QVERIFY(readSpy.count() || readSpy.wait(transferWaitMsecs));
        QCOMPARE(_manager()->itemList().count(), 3);
        // An upload opens with MISSION_COUNT and a clear is MISSION_CLEAR_ALL. The record was
        // emptied before the read, so finding neither shows that the refused call sent nothing.
        QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
        QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_CLEAR_ALL).isEmpty());
        QCOMPARE(_simulated()->items(MAV_MISSION_TYPE_MISSION).count(), 3);
    } else {
        QVERIFY(!_mission->syncInProgress());
        QVERIFY(readSpy.isEmpty());
    }
    // The settings item and the one waypoint of the edited plan. The running read has ended by
    // now, and its three items were not taken into a plan that already held something.
    QCOMPARE(_mission->visualItems()->count(), 2);
    QVERIFY(_mission->visualItems()->value<VisualMissionItem>(1)->coordinate().distanceTo(north(100)) < 0.01);
    QVERIFY(_mission->dirty());
}

// Whether the vehicle's list replaces the plan depends on three things: an edited plan keeps its
// items only in the plan view and only when the controller did not ask for the read.
void MissionControllerVehicleTest::unrequestedMissionOnlyFillsAnEmptyPlan_data()
{
    QTest::addColumn<bool>("flyView");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("edited plan kept") << false << true << false << false;
    QTest::newRow("empty plan takes it") << false << false << false << true;
    QTest::newRow("requested read replaces an edited plan") << false << true << true << true;
    QTest::newRow("fly view always takes it") << true << true << false << true;
}

// Compares a read started by the controller with one started on the manager behind its back. Every
// row ends with the vehicle's mission in the plan, since the row that keeps its edits asks for a
// read afterwards, so the closing checks are shared.
void MissionControllerVehicleTest::unrequestedMissionOnlyFillsAnEmptyPlan()
{
    QFETCH(bool, flyView);
    QFETCH(bool, edited);
    QFETCH(bool, requested);
    QFETCH(bool, replaced);

    QVERIFY(_connect(MAV_AUTOPILOT_PX4));
    _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(MAV_AUTOPILOT_PX4, 3, MAV_CMD_NAV_TAKEOFF));
    _startPlan(MAV_AUTOPILOT_PX4, flyView);
    if (edited) {
        _buildEditedPlan();
    }
    // Kept as the reference for the row in which the list must be turned away.
    const int editedCount = _mission->visualItems()->count();

    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    QSignalSpy readSpy(_manager(), &PlanManager::newMissionItemsAvailable);
    QSignalSpy countSpy(_mission, &MissionController::missionItemCountChanged);
    // Only the first branch passes through the controller and marks the read as asked for. The
    // second gives the same traffic on the link, but the controller merely sees a list arrive.
    if (requested) {
        _mission->loadFromVehicle();
    } else {
        _manager()->loadFromVehicle();
    }
    QVERIFY(readSpy.wait(transferWaitMsecs));

    if (!replaced) {
        // The manager has its items by now, so an empty spy here means that the controller turned
        // them away, not that the read is still running.
        QVERIFY(newItemsSpy.isEmpty());
        QCOMPARE(_mission->visualItems()->count(), editedCount);
        QVERIFY(_mission->dirty());
        // The refusal is not remembered: the next asked-for read is taken.
        _mission->loadFromVehicle();
        QVERIFY(newItemsSpy.wait(transferWaitMsecs));
    }
    // Exactly one in every row: the turned-away list emitted nothing, and the read after it
    // accounts for the single signal.
    QCOMPARE(newItemsSpy.count(), 1);
    QCOMPARE(countSpy.last().first().toInt(), 3);
    QCOMPARE(_mission->missionItemCount(), 3);
    // Three mission items and the settings item in front of them. The mission item count above
    // leaves the settings item out.
    QCOMPARE(_mission->visualItems()->count(), 4);
    QVERIFY(!_mission->dirty());
    TakeoffMissionItem* takeoff = _mission->takeoffMissionItem();
    QVERIFY(takeoff);
    // The takeoff has to come back as the plan's own takeoff item at position 1, not as a simple
    // item that happens to carry the command.
    QCOMPARE(_mission->visualItems()->value<TakeoffMissionItem>(1), takeoff);
    QVERIFY(!takeoff->wizardMode());
    // The vehicle's waypoints lie 20 m apart starting at 0 m, so the third is at 40 m. The small
    // tolerance covers the rounding of positions on the link.
    QVERIFY(_mission->visualItems()->value<VisualMissionItem>(3)->coordinate().distanceTo(north(40)) < 0.02);
}

// Only the idle row can be answered at once. Offline there is no vehicle to show a mission from,
// and while syncing the manager's list is not final.
void MissionControllerVehicleTest::showPlanFromManagerVehicleAnswers_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("syncing");
    QTest::addColumn<bool>("waitForSignal");

    QTest::newRow("offline") << false << false << true;
    QTest::newRow("while syncing") << true << true << true;
    QTest::newRow("idle") << true << false << false;
}

// False when the vehicle's mission was shown at once; true when it comes
// with the manager's signal, or not at all.
void MissionControllerVehicleTest::showPlanFromManagerVehicleAnswers()
{
    QFETCH(bool, online);
    QFETCH(bool, syncing);
    QFETCH(bool, waitForSignal);

    // The read before the plan starts fills the manager's list with two items, which is what the
    // idle row must show without another transfer.
    if (online) {
        QVERIFY(_connect(MAV_AUTOPILOT_PX4));
        _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(MAV_AUTOPILOT_PX4, 2, MAV_CMD_NAV_WAYPOINT));
        QSignalSpy readSpy(_manager(), &PlanManager::newMissionItemsAvailable);
        _manager()->loadFromVehicle();
        QVERIFY(readSpy.wait(transferWaitMsecs));
    } else {
        QVERIFY(_vehicle.close());
    }
    _startPlan(MAV_AUTOPILOT_PX4, false);
    // Started next to a vehicle, the plan shows the vehicle's mission; this
    // test edits a plan of its own.
    _mission->removeAll();
    _buildEditedPlan();
    if (syncing) {
        // Holds a second read at its first request, so that the question is asked while the
        // manager is still syncing.
        _connection.simulated()->clearReceivedMessages();
        _simulated()->setSilentMessages(1);
        _manager()->loadFromVehicle();
    }

    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    QCOMPARE(_mission->showPlanFromManagerVehicle(), waitForSignal);
    // No signal and two items, the settings item and the plan's own waypoint, mean that nothing
    // was replaced. One signal and three items mean that the vehicle's two waypoints were taken at
    // once.
    QCOMPARE(newItemsSpy.count(), waitForSignal ? 0 : 1);
    QCOMPARE(_mission->visualItems()->count(), waitForSignal ? 2 : 3);
    if (syncing) {
        // The read under way now brings what was asked for, into a plan holding items.
        QVERIFY(PlanStepTimeouts::expireWaits(_manager(), *_connection.simulated(),
                                              MAVLINK_MSG_ID_MISSION_REQUEST_LIST, 1));
        QVERIFY(newItemsSpy.count() || newItemsSpy.wait(transferWaitMsecs));
        QCOMPARE(_mission->visualItems()->count(), 3);
    }
}

// A send the vehicle refuses leaves the plan as unsaved as it was; the
// accepted one makes it clean, and only then.
void MissionControllerVehicleTest::planCleanOnlyWhenTheVehicleAccepts()
{
    // The flag carried by sendComplete is true for an error, so a refused send is expected to give
    // true and an accepted one false.
    QVERIFY(_connect(MAV_AUTOPILOT_PX4));
    _startPlan(MAV_AUTOPILOT_PX4, false);
    _buildEditedPlan();
    QVERIFY(_mission->dirty());
    QSignalSpy sendSpy(_manager(), &PlanManager::sendComplete);

    // Denies the coming upload. The refusal stays set on the simulated vehicle until it is set
    // back to MAV_MISSION_ACCEPTED.
    _simulated()->setRefusal(MAV_MISSION_DENIED);
    _mission->sendToVehicle();
    // Checked before the event loop runs, when the upload has only begun. Starting a send must not
    // count as having saved.
    QVERIFY(_mission->dirty());
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QVERIFY(sendSpy.last().first().toBool());
    QVERIFY(_mission->dirty());

    _simulated()->setRefusal(MAV_MISSION_ACCEPTED);
    QSignalSpy dirtySpy(_mission, &PlanElementController::dirtyChanged);
    _mission->sendToVehicle();
    QVERIFY(_mission->dirty());
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QVERIFY(!sendSpy.last().first().toBool());
    QVERIFY(!_mission->dirty());
    QVERIFY(!dirtySpy.isEmpty());
    // The plan was dirty all along, so the only change allowed is the one to clean. A change to
    // true would mean that the flag had flickered during the upload.
    QVERIFY(!dirtySpy.contains({true}));
    // The settings item is not uploaded to PX4 as a home, which leaves the single waypoint.
    QCOMPARE(_simulated()->items(MAV_MISSION_TYPE_MISSION).count(), 1);

    // Another sender's success says nothing about this plan.
    _mission->insertSimpleMissionItem(north(200), 2);
    QVERIFY(_mission->dirty());
    // An empty write straight through the manager ends with the same successful signal as the
    // controller's own send. The controller must tell them apart, or the waypoint just inserted
    // would be marked as saved.
    _manager()->writeMissionItems({});
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QVERIFY(!sendSpy.last().first().toBool());
    QVERIFY(_mission->dirty());
}

// Each outcome is run for both firmwares with the same expectation, since the match rests on the
// flown items and on who made the last transfer, not on how the firmware numbers its items.
void MissionControllerVehicleTest::vehicleHoldsTheMissionOfTheLastTransfer_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<Afterwards>("afterwards");
    QTest::addColumn<bool>("held");

    for (const MAV_AUTOPILOT autopilot : {MAV_AUTOPILOT_PX4, MAV_AUTOPILOT_ARDUPILOTMEGA}) {
        const char* const name = autopilot == MAV_AUTOPILOT_PX4 ? "PX4" : "ArduPilot";
        const auto row = [autopilot, name](const char* what, Afterwards afterwards, bool held) {
            QTest::addRow("%s, %s", name, what) << int(autopilot) << afterwards << held;
        };
        row("never sent", Afterwards::Nothing, false);
        row("sent", Afterwards::Sent, true);
        row("read", Afterwards::Read, true);
        row("a waypoint moved after the upload", Afterwards::SentThenMoved, false);
        // The vehicle keeps a home of its own.
        row("the planned home moved after the upload", Afterwards::SentThenHomeMoved, true);
        row("the same mission written by another", Afterwards::SentThenWrittenByAnother, false);
        row("the upload refused part way", Afterwards::SendFailed, false);
    }
}

// Brings the plan to the state before the question, which depends on the row: Read and Nothing
// return early, and the others share one upload and then change the plan, the vehicle or neither.
void MissionControllerVehicleTest::vehicleHoldsTheMissionOfTheLastTransfer()
{
    QFETCH(int, autopilot);
    QFETCH(Afterwards, afterwards);
    QFETCH(bool, held);
    const auto firmware = static_cast<MAV_AUTOPILOT>(autopilot);

    QVERIFY(_connect(firmware));
    if (afterwards == Afterwards::Read) {
        // A read needs no plan built first: the fixture shows the vehicle's three waypoints, and
        // that alone must make the match.
        QVERIFY(_showVehicleMission(firmware, 3, false));
        QCOMPARE(_mission->vehicleHoldsMission(), held);
        return;
    }
    _startPlan(firmware, false);
    _buildFullMission();
    // A plan built next to a vehicle proves nothing about the vehicle's mission until a transfer
    // has ended.
    QVERIFY(!_mission->vehicleHoldsMission());
    if (afterwards == Afterwards::Nothing) {
        return;
    }
    QSignalSpy sendSpy(_manager(), &PlanManager::sendComplete);
    if (afterwards == Afterwards::SendFailed) {
        // Lets the upload begin and be refused on the way, unlike the refusal without a second
        // argument in planCleanOnlyWhenTheVehicleAccepts.
        _simulated()->setRefusal(MAV_MISSION_ERROR, 3);
    }
    _mission->sendToVehicle();
    // The upload is still running here, and a match claimed now would hold even if the vehicle
    // refused the rest.
    QVERIFY(!_mission->vehicleHoldsMission());
    const bool sent = sendSpy.wait(transferWaitMsecs);
    // Set back before the result is verified. A failing QVERIFY leaves the function, and the
    // refusal would otherwise stay on a simulated vehicle that a later test may use again.
    _simulated()->setRefusal(MAV_MISSION_ACCEPTED);
    QVERIFY(sent);
    QCOMPARE(sendSpy.last().first().toBool(), afterwards == Afterwards::SendFailed);
    // Nothing and Read have returned above. Sent and SendFailed fall to the default, as the upload
    // alone is their whole case.
    switch (afterwards) {
    case Afterwards::SentThenMoved:
        QVERIFY(_mission->vehicleHoldsMission());
        _mission->visualItems()->value<VisualMissionItem>(2)->setCoordinate(north(110));
        break;
    case Afterwards::SentThenHomeMoved:
        _mission->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(north(-30));
        break;
    case Afterwards::SentThenWrittenByAnother: {
        QVERIFY(_mission->vehicleHoldsMission());
        // Owns the generated items until the end of this case, beyond the wait for the write. The
        // content equals the plan's, so only the fact that the controller did not send it can end
        // the match.
        QObject missionItemOwner;
        QVERIFY(_manager()->writeMissionItems(_mission->missionItemsToSend(&missionItemOwner)));
        QVERIFY(sendSpy.wait(transferWaitMsecs));
        QVERIFY(!sendSpy.last().first().toBool());
        break;
    }
    default:
        break;
    }
    QCOMPARE(_mission->vehicleHoldsMission(), held);
}

// A report can end the match only by what it contains: another item count on either firmware, or
// another id on PX4. Where it has neither, the match is expected to stay, even though the
// vehicle's mission has in fact been replaced.
void MissionControllerVehicleTest::missionReportedByTheVehicle_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<Report>("report");
    QTest::addColumn<bool>("held");

    for (const MAV_AUTOPILOT autopilot : {MAV_AUTOPILOT_PX4, MAV_AUTOPILOT_ARDUPILOTMEGA}) {
        const bool px4 = autopilot == MAV_AUTOPILOT_PX4;
        const char* const name = px4 ? "PX4" : "ArduPilot";
        const auto row = [autopilot, name](const char* what, Report report, bool held) {
            QTest::addRow("%s, %s", name, what) << int(autopilot) << report << held;
        };
        row("another writer's mission of another length", Report::AnotherLength, false);
        // Only PX4 tells its missions apart by an id.
        row("another writer's mission of the same length", Report::AnotherSameLength, !px4);
        row("another writer cleared the mission", Report::AnotherCleared, false);
        row("another writer's mission, the count not reported", Report::ItemAloneAfterAnother, true);
        row("reports around this plan's upload", Report::AroundOwnUpload, true);
        row("a report after this plan's read", Report::AfterOwnRead, true);
    }
}

// The vehicle's MISSION_CURRENT tells a mission another station or a
// companion computer wrote: the plan no longer takes its own for the
// vehicle's, so a jump is refused, until it reads or uploads again. The
// vehicle's reports of what this plan sent or read keep it.
void MissionControllerVehicleTest::missionReportedByTheVehicle()
{
    QFETCH(int, autopilot);
    QFETCH(Report, report);
    QFETCH(bool, held);
    const auto firmware = static_cast<MAV_AUTOPILOT>(autopilot);

    // The vehicle's current item is reported: a new vehicle.
    QVERIFY(_connect(firmware, Reuse::Never));
    if (report == Report::AfterOwnRead) {
        // Gives the plan the vehicle's three waypoints, so the later report has to agree with what
        // was read and not with an upload.
        QVERIFY(_showVehicleMission(firmware, 3, false));
    } else {
        // Of another length than the plan's, so that a late report of it
        // would tell another mission.
        _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(firmware, 2, MAV_CMD_NAV_WAYPOINT));
        // Must be set before the send, since the reports are given during that upload. The first
        // still describes the two-item mission set above, and taking it for news would wrongly end
        // the match.
        _simulated()->setReportsAroundUploadEnd(report == Report::AroundOwnUpload);
        _startPlan(firmware, false);
        _buildFullMission();
        QSignalSpy sendSpy(_manager(), &PlanManager::sendComplete);
        _mission->sendToVehicle();
        QVERIFY(sendSpy.wait(transferWaitMsecs));
        QVERIFY(!sendSpy.last().first().toBool());
    }
    // Every row starts from a match; without this a false result below could come from a failed
    // setup instead of the report.
    QVERIFY(_mission->vehicleHoldsMission());

    // The full mission's six items.
    constexpr int planItems = 6;
    // The cases change the simulated vehicle's list directly, without a transfer the plan could
    // notice. Only the report sent afterwards can tell it.
    switch (report) {
    case Report::AnotherLength:
        _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(firmware, 2, MAV_CMD_NAV_WAYPOINT));
        break;
    case Report::AnotherSameLength:
        // Six items like the plan's, so the count agrees. PX4 must notice by the id, while for
        // ArduPilot the plan goes on believing that its mission is there.
        _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(firmware, planItems, MAV_CMD_NAV_WAYPOINT));
        break;
    case Report::AnotherCleared:
        _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(firmware, 0, MAV_CMD_NAV_WAYPOINT));
        break;
    case Report::ItemAloneAfterAnother:
        // Set before the items are replaced, so that no report with a count can give the change
        // away.
        _simulated()->setMissionCurrentSeqOnly(true);
        _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(firmware, 2, MAV_CMD_NAV_WAYPOINT));
        break;
    case Report::AroundOwnUpload:
    case Report::AfterOwnRead:
        break;
    }
    // Makes the vehicle report its current item once more. The upload row has had its reports
    // already and is judged on those alone.
    if (report != Report::AroundOwnUpload) {
        _simulated()->setCurrentItem(0);
    }
    // Waits until the sent messages have been handled. Where the match is expected to stay there
    // is no change to wait for, and an early check would pass without the report having arrived.
    QVERIFY(_connection.drainSentMessages(TavTestWaits::arrivalMs));
    QCOMPARE(_mission->vehicleHoldsMission(), held);
    // The rest shows how a lost match comes back, which has no meaning for rows that kept it.
    if (held) {
        return;
    }

    // The list of the last transfer, shown again, is not the vehicle's; a
    // read is.
    _mission->showPlanFromManagerVehicle();
    QVERIFY(!_mission->vehicleHoldsMission());
    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    // Applies to the cleared mission as well: a read that brings no items is still a finished read
    // and makes the match again.
    QVERIFY(_mission->loadFromVehicle());
    QVERIFY(newItemsSpy.wait(transferWaitMsecs));
    QVERIFY(_mission->vehicleHoldsMission());
}

void MissionControllerVehicleTest::flyViewShowsTheSentMission_data()
{
    QTest::addColumn<int>("autopilot");

    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4);
    QTest::newRow("ArduPilot") << int(MAV_AUTOPILOT_ARDUPILOTMEGA);
}

// After an upload the fly view shows what the vehicle now holds, jump
// targets in the plan's numbering as a read would give them.
void MissionControllerVehicleTest::flyViewShowsTheSentMission()
{
    // In the fly view an upload makes the controller load the manager's items again, so
    // newItemsFromVehicle is what tells that the view was rebuilt. The plan is built in the same
    // controller first, to have something to send.
    QFETCH(int, autopilot);
    const auto firmware = static_cast<MAV_AUTOPILOT>(autopilot);

    QVERIFY(_connect(firmware));
    _startPlan(firmware, true);
    _buildFullMission();
    // Taken before the send, because the rebuild replaces the editor items these values come from.
    const QList<FlownItemValues> planned = flownItems(_mission);
    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    _mission->sendToVehicle();
    QVERIFY(newItemsSpy.wait(transferWaitMsecs));
    // Compared with the plan's own values without keptBy, for ArduPilot too, so waypoint yaw must
    // still be there after the rebuild.
    QVERIFY(sameFlownItems(flownItems(_mission), planned));
    QVERIFY(_mission->takeoffMissionItem());
}

// The vehicle's number 2 is plan item 3 on PX4, whose list leaves out the planned home, and plan
// item 2 on ArduPilot, whose list has the home at 0. The plan view follows no vehicle and answers
// -1.
void MissionControllerVehicleTest::currentMissionIndexByFirmware_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<bool>("flyView");
    QTest::addColumn<int>("vehicleSeq");
    QTest::addColumn<int>("expected");

    QTest::newRow("PX4 fly view") << int(MAV_AUTOPILOT_PX4) << true << 2 << 3;
    QTest::newRow("ArduPilot fly view") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << true << 2 << 2;
    QTest::newRow("PX4 plan view") << int(MAV_AUTOPILOT_PX4) << false << 2 << -1;
    QTest::newRow("ArduPilot plan view") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << false << 2 << -1;
}

// Sets one current item on the vehicle and checks the three places where it shows: the
// controller's index, the marks on the items and the change signal.
void MissionControllerVehicleTest::currentMissionIndexByFirmware()
{
    QFETCH(int, autopilot);
    QFETCH(bool, flyView);
    QFETCH(int, vehicleSeq);
    QFETCH(int, expected);

    const auto firmware = static_cast<MAV_AUTOPILOT>(autopilot);
    QVERIFY(_connect(firmware, Reuse::Never));
    QVERIFY(_showVehicleMission(firmware, 4, flyView));
    QmlObjectListModel* items = _mission->visualItems();
    // The plan view marks its own current item, which the vehicle's does not move.
    QList<bool> planViewMarks;
    // Recorded before the vehicle's item changes, so the plan view can be held to exactly these
    // marks afterwards.
    for (int index = 0; index < items->count(); ++index) {
        planViewMarks.append(items->value<VisualMissionItem>(index)->isCurrentItem());
    }

    QSignalSpy currentSpy(_mission, &MissionController::currentMissionIndexChanged);
    _simulated()->setCurrentItem(static_cast<uint16_t>(vehicleSeq));
    // Waiting on the manager's raw number proves that the report has arrived, which gives the plan
    // view's unchanged -1 a meaning. The controller's index must be right as soon as the manager's
    // is.
    QTRY_COMPARE_WITH_TIMEOUT(_manager()->currentIndex(), vehicleSeq, TavTestWaits::arrivalMs);
    QCOMPARE(_mission->currentMissionIndex(), expected);

    for (int index = 0; index < items->count(); ++index) {
        auto* item = items->value<VisualMissionItem>(index);
        // In the fly view just the item with the expected number may be marked: item 3 for PX4,
        // with items 0, 1, 2 and 4 unmarked.
        QCOMPARE(item->isCurrentItem(), flyView ? item->sequenceNumber() == expected : planViewMarks[index]);
    }
    if (flyView) {
        // One report gives one signal, so the view is not sent through an index in between.
        QCOMPARE(currentSpy.count(), 1);
        QCOMPARE(currentSpy.first().first().toInt(), expected);
    } else {
        QVERIFY(currentSpy.isEmpty());
    }
}

// Expected is the item before the one the vehicle was heading for, since that leg was not
// finished. Heading for plan item 3 gives 2; heading for item 1 leaves nothing flown and gives 0,
// as does the last item. PX4 reaches item 3 with number 2 and ArduPilot with number 3.
void MissionControllerVehicleTest::resumeMissionIndexByFirmware_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<bool>("flyView");
    QTest::addColumn<int>("lastVehicleSeq");
    QTest::addColumn<int>("expected");

    // Five waypoints: plan items 1 to 5; PX4 numbers them from 0, ArduPilot from 1.
    QTest::newRow("PX4 heading for item 3") << int(MAV_AUTOPILOT_PX4) << true << 2 << 2;
    QTest::newRow("PX4 heading for item 1") << int(MAV_AUTOPILOT_PX4) << true << 0 << 0;
    QTest::newRow("PX4 heading for the last item") << int(MAV_AUTOPILOT_PX4) << true << 4 << 0;
    QTest::newRow("ArduPilot heading for item 3") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << true << 3 << 2;
    QTest::newRow("ArduPilot heading for item 1") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << true << 1 << 0;
    QTest::newRow("ArduPilot heading for the last item") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << true << 5 << 0;
    QTest::newRow("PX4 plan view") << int(MAV_AUTOPILOT_PX4) << false << 2 << 0;
}

// The resume index follows the last item flown in the mission mode; a
// resume from it uploads the mission from that item on.
void MissionControllerVehicleTest::resumeMissionIndexByFirmware()
{
    QFETCH(int, autopilot);
    QFETCH(bool, flyView);
    QFETCH(int, lastVehicleSeq);
    QFETCH(int, expected);

    const auto firmware = static_cast<MAV_AUTOPILOT>(autopilot);
    constexpr int waypoints = 5;
    QVERIFY(_connect(firmware, Reuse::Never));
    QVERIFY(_showVehicleMission(firmware, waypoints, flyView));
    // 0 stands for no resume point, which is the state before anything was flown.
    QCOMPARE(_mission->resumeMissionIndex(), 0);

    QSignalSpy resumeIndexSpy(_mission, &MissionController::resumeMissionIndexChanged);
    Vehicle* vehicle = _connection.vehicle();
    // The mode has to be in place before the current item is set, because only items flown in the
    // mission mode count for the resume index.
    _sendHeartbeatMode(firmware == MAV_AUTOPILOT_PX4 ? px4AutoMissionMode : arduCopterAutoMode, false);
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->flightMode(), vehicle->firmwarePlugin()->missionFlightMode(),
                              TavTestWaits::arrivalMs);
    // Flown in the mission mode: the heartbeat after the new current item
    // confirms it.
    _simulated()->setCurrentItem(static_cast<uint16_t>(lastVehicleSeq));
    _connection.simulated()->sendHeartbeat();
    QTRY_COMPARE_WITH_TIMEOUT(_manager()->lastCurrentIndex(), lastVehicleSeq, TavTestWaits::arrivalMs);
    // Asked for even where the index stays 0. It shows that the controller worked the index out
    // again, so that 0 is an answer and not merely the starting value.
    QVERIFY(!resumeIndexSpy.isEmpty());
    QCOMPARE(_mission->resumeMissionIndex(), expected);

    // With no resume point there is no item to upload from, so these rows end with the index.
    if (expected == 0) {
        return;
    }
    QSignalSpy readySpy(_mission, &MissionController::resumeMissionReady);
    _mission->resumeMission(expected);
    QVERIFY(readySpy.wait(transferWaitMsecs));
    const QList<mavlink_mission_item_int_t> resumed = _simulated()->items(MAV_MISSION_TYPE_MISSION);
    const int firstWaypoint = firmware == MAV_AUTOPILOT_ARDUPILOTMEGA ? 1 : 0;
    // Resuming at item 2 of 5 keeps items 2 to 5, so 5 - 2 + 1 = 4. ArduPilot's list has its home
    // in front, which is taken off the count.
    QCOMPARE(resumed.count() - firstWaypoint, waypoints - expected + 1);
    // Waypoint n lies at 20 * (n - 1) m, so item 2 is at 20 m. The degrees are scaled and cut to
    // an integer, and the comparison is exact.
    QCOMPARE(resumed[firstWaypoint].x, static_cast<int32_t>(north(20 * (expected - 1)).latitude() * missionDegreesToE7));
}

void MissionControllerVehicleTest::missionRoundTripsUnderLoss_data()
{
    QTest::addColumn<int>("autopilot");

    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4);
    QTest::newRow("ArduPilot") << int(MAV_AUTOPILOT_ARDUPILOTMEGA);
}

// Sent, read back equal and cleared through the controller over a link
// that loses 5 % of the packets each way. A transfer that loss breaks is
// repeated, as the user would.
void MissionControllerVehicleTest::missionRoundTripsUnderLoss()
{
    // Runs three loops of up to four attempts each: send, read, clear. Every loop stops at its
    // first success, and the QVERIFY after it fails the test if no attempt got through.
    QFETCH(int, autopilot);
    const auto firmware = static_cast<MAV_AUTOPILOT>(autopilot);
    constexpr int attempts = 4;

    QVERIFY(_connect(firmware));
    // Set up after the connection, so that the losses fall on the mission transfers and not on
    // connecting.
    PlanStepTimeouts::loseMissionPackets(*_connection.simulated(), 0.05, 7, 11);
    const auto recovered = [this] { return PlanStepTimeouts::recoverLosses(_manager(), *_connection.simulated()); };
    _startPlan(firmware, false);
    _buildFullMission();
    // The reference for the read further down, which replaces the plan's items.
    const QList<FlownItemValues> planned = flownItems(_mission);
    QCOMPARE(planned.count(), 6);

    QSignalSpy sendSpy(_manager(), &PlanManager::sendComplete);
    QSignalSpy syncSpy(_mission, &PlanElementController::syncInProgressChanged);
    QSignalSpy progressSpy(_mission, &MissionController::progressPctChanged);
    bool sent = false;
    for (int attempt = 0; attempt < attempts && !sent; ++attempt) {
        _mission->sendToVehicle();
        QVERIFY(recovered());
        // Each attempt adds one sendComplete, so attempt 0 needs a count of 1 and attempt 1 a
        // count of 2. The count comes first because recovering the losses may already have brought
        // the signal.
        QVERIFY(sendSpy.count() > attempt || sendSpy.wait(transferWaitMsecs));
        sent = !sendSpy.last().first().toBool();
        // A broken attempt must leave the plan dirty, otherwise the user would have no sign that
        // it still has to be sent.
        QCOMPARE(_mission->dirty(), !sent);
    }
    QVERIFY(sent);
    // However many attempts were needed, the sync state has to begin with true and end with false.
    QCOMPARE(syncSpy.first().first().toBool(), true);
    QCOMPARE(syncSpy.last().first().toBool(), false);
    // More than a start and an end value, so progress was reported while the items were
    // travelling.
    QVERIFY(progressSpy.count() > 2);
    QCOMPARE(_mission->progressPct(), 1.0);

    QSignalSpy errorSpy(_manager(), &PlanManager::error);
    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    QSignalSpy readFailedSpy(_manager(), &PlanManager::readFailed);
    bool read = false;
    for (int attempt = 0; attempt < attempts && !read; ++attempt) {
        // Emptied for each attempt, because success is read from this spy being empty and an
        // earlier failure would otherwise count against a later good read. The two spies that end
        // the wait keep counting across attempts.
        errorSpy.clear();
        _mission->loadFromVehicle();
        QVERIFY(recovered());
        // A read that loss broke keeps the plan's mission.
        QVERIFY(QTest::qWaitFor([&] { return newItemsSpy.count() + readFailedSpy.count() > attempt; },
                                transferWaitMsecs));
        // A signal alone does not tell which way the read ended, so success is a finished attempt
        // without any error.
        read = errorSpy.isEmpty();
    }
    QVERIFY(read);
    // ArduPilot gives waypoint yaw back as 0, so the plan is first changed in the same way. PX4
    // has to return the values as they were sent.
    QVERIFY(sameFlownItems(flownItems(_mission), keptBy(firmware, planned)));
    QVERIFY(_mission->takeoffMissionItem());

    QSignalSpy removeSpy(_manager(), &PlanManager::removeAllComplete);
    bool cleared = false;
    for (int attempt = 0; attempt < attempts && !cleared; ++attempt) {
        _mission->removeAllFromVehicle();
        QVERIFY(recovered());
        QVERIFY(removeSpy.count() > attempt || removeSpy.wait(transferWaitMsecs));
        cleared = !removeSpy.last().first().toBool();
    }
    QVERIFY(cleared);
    // ArduPilot keeps its home as item 0 even after a clear, while a PX4 list is empty.
    QCOMPARE(_simulated()->items(MAV_MISSION_TYPE_MISSION).count(), firmware == MAV_AUTOPILOT_ARDUPILOTMEGA ? 1 : 0);
    // The settings item remains, as it belongs to the plan and not to the vehicle's mission.
    QCOMPARE(_mission->visualItems()->count(), 1);
    QVERIFY(!_mission->takeoffMissionItem());
    // Without a single lost packet the loops above would pass without having tested any recovery.
    QVERIFY(_connection.simulated()->packetsLost() > 0);
}

// The expected commands are listed in the order they are flown: the waypoint, the three camera
// commands that belong to it, then the landing from its start marker to the touchdown. PX4 gives
// ten items and ArduPilot eight.
void MissionControllerVehicleTest::cameraSectionAndLandingComeBack_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QList<int>>("vehicleCommands");

    const QList<int> section{MAV_CMD_SET_CAMERA_MODE, MAV_CMD_DO_MOUNT_CONTROL, MAV_CMD_DO_SET_CAM_TRIGG_DIST};
    // ArduPilot's landing stops no camera; its item 0 is its home.
    QTest::newRow("PX4 vehicle") << int(MAV_AUTOPILOT_PX4) << false
                                 << QList<int>{MAV_CMD_NAV_WAYPOINT} + section +
                                        QList<int>{MAV_CMD_DO_LAND_START, MAV_CMD_DO_SET_CAM_TRIGG_DIST,
                                                   MAV_CMD_IMAGE_STOP_CAPTURE, MAV_CMD_VIDEO_STOP_CAPTURE,
                                                   MAV_CMD_NAV_LOITER_TO_ALT, MAV_CMD_NAV_LAND};
    QTest::newRow("ArduPilot vehicle") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << false
                                       << QList<int>{MAV_CMD_NAV_WAYPOINT, MAV_CMD_NAV_WAYPOINT} + section +
                                              QList<int>{MAV_CMD_DO_LAND_START, MAV_CMD_NAV_LOITER_TO_ALT,
                                                         MAV_CMD_NAV_LAND};
    QTest::newRow("hand-written waypoints file") << int(MAV_AUTOPILOT_PX4) << true << QList<int>{};
}

// The flat items of a camera section and a landing pattern, sent to the
// vehicle or written by hand into a text file, come back as the section's
// settings on their waypoint and as one landing pattern.
void MissionControllerVehicleTest::cameraSectionAndLandingComeBack()
{
    // Two ways lead to the same check: the file row loads text without any vehicle, and the
    // vehicle rows go through a send and a read. Both have to gather flat commands back into the
    // editor's larger items.
    QFETCH(int, autopilot);
    QFETCH(bool, fromFile);
    QFETCH(QList<int>, vehicleCommands);
    const auto firmware = static_cast<MAV_AUTOPILOT>(autopilot);

    if (fromFile) {
        // Closes a vehicle left by an earlier test, so that what the plan shows can only come from
        // the file.
        QVERIFY(_vehicle.close());
        _startPlan(firmware, false);
        _plan->loadFromFile(QLatin1String(cameraAndLandingFile));
        _verifyCameraAndLanding(true);
        QVERIFY(_mission->plannedHomePosition().distanceTo(plannedHome) < 0.01);
        return;
    }

    QVERIFY(_connect(firmware));
    _startPlan(firmware, false);
    _buildCameraAndLanding();
    // Taken before the read, as the editor items are replaced by it.
    const QList<FlownItemValues> planned = flownItems(_mission);
    QSignalSpy sendSpy(_manager(), &PlanManager::sendComplete);
    _mission->sendToVehicle();
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QVERIFY(!sendSpy.last().first().toBool());
    QList<int> sent;
    for (const mavlink_mission_item_int_t& item : _simulated()->items(MAV_MISSION_TYPE_MISSION)) {
        sent.append(item.command);
    }
    // Compares the whole list in order, so a missing, extra or misplaced command fails here,
    // before the read could hide it.
    QCOMPARE(sent, vehicleCommands);

    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    _mission->loadFromVehicle();
    QVERIFY(newItemsSpy.wait(transferWaitMsecs));
    // True only for PX4, whose landing is the one with camera stop commands in the expected list.
    _verifyCameraAndLanding(firmware == MAV_AUTOPILOT_PX4);
    // Equal editor items are not enough: turned into mission items again, they have to give the
    // same commands, frames and parameters.
    QVERIFY(sameFlownItems(flownItems(_mission), keptBy(firmware, planned)));
}

void MissionControllerVehicleTest::jumpPastAnEmptyPatternLandsOnItsTarget_data()
{
    QTest::addColumn<QString>("pattern");

    QTest::newRow("survey") << QString::fromLatin1(SurveyComplexItem::name);
    QTest::newRow("structure scan") << QString::fromLatin1(StructureScanComplexItem::name);
}

// A pattern refused for its size sends nothing, so it takes no number: the
// jump set to the waypoint after it reaches that waypoint on the vehicle,
// not itself.
void MissionControllerVehicleTest::jumpPastAnEmptyPatternLandsOnItsTarget()
{
    // Uses ArduPilot alone, where the home takes number 0 and plan and vehicle numbers are the
    // same, so that any shift in the jump comes from the pattern.
    QFETCH(QString, pattern);
    QVERIFY(_connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    _startPlan(MAV_AUTOPILOT_ARDUPILOTMEGA, false);
    _mission->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(plannedHome);
    _mission->insertSimpleMissionItem(north(100), -1);
    VisualMissionItem* refused = _mission->insertComplexMissionItem(pattern, north(200), -1);
    if (auto* survey = qobject_cast<SurveyComplexItem*>(refused)) {
        survey->hoverAndCapture()->setRawValue(true);
        survey->cameraCalc()->adjustedFootprintSide()->setRawValue(10);
        survey->cameraCalc()->adjustedFootprintFrontal()->setRawValue(0.05);
        survey->surveyAreaPolygon()->appendVertices({north(200), north(1200), north(1200).atDistanceAndAzimuth(200, 90),
                                                     north(200).atDistanceAndAzimuth(200, 90)});
    } else {
        auto* scan = qobject_cast<StructureScanComplexItem*>(refused);
        scan->structurePolygon()->appendVertices({north(200), north(250), north(250).atDistanceAndAzimuth(50, 90)});
        // The triangle is small, so it is the 20000 layers that make the scan too large.
        scan->layers()->setRawValue(20000);
    }
    const QGeoCoordinate target = north(300);
    auto* waypointB = _mission->insertSimpleMissionItem(target, -1);
    // Created like any waypoint and turned into a jump by its command; param1 is then the target's
    // number and param2 the number of repeats.
    auto* jump = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(400), -1));
    jump->setCommand(MAV_CMD_DO_JUMP);
    jump->missionItem().setParam1(waypointB->sequenceNumber());
    jump->missionItem().setParam2(1);

    QSignalSpy sendSpy(_manager(), &PlanManager::sendComplete);
    _mission->sendToVehicle();
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QVERIFY(!sendSpy.last().first().toBool());

    const QList<mavlink_mission_item_int_t> sent = _simulated()->items(MAV_MISSION_TYPE_MISSION);
    // With the home as 0 and the first waypoint as 1, the empty pattern takes none, the target is
    // 2 and the jump 3, which makes four items. Had the pattern used up a number, the target would
    // be called 3, and 3 on the vehicle is the jump itself.
    QCOMPARE(sent.count(), jump->sequenceNumber() + 1);
    const mavlink_mission_item_int_t& sentJump = sent.last();
    QCOMPARE(int(sentJump.command), int(MAV_CMD_DO_JUMP));
    const int targetSeq = int(sentJump.param1);
    // Checked before it is used as an index, so a wrong target fails the test instead of reading
    // outside the list.
    QVERIFY(targetSeq >= 0 && targetSeq < sent.count());
    QCOMPARE(int(sent[targetSeq].command), int(MAV_CMD_NAV_WAYPOINT));
    // Latitude as a 1e-7 degree integer may differ by one unit depending on rounding, which is
    // about 1 cm.
    QVERIFY(qAbs(sent[targetSeq].x - target.latitude() * missionDegreesToE7) <= 1);

    // Read back, the jump names the waypoint's number in the plan again.
    _startPlan(MAV_AUTOPILOT_ARDUPILOTMEGA, false);
    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    _mission->loadFromVehicle();
    QVERIFY(newItemsSpy.wait(transferWaitMsecs));
    QmlObjectListModel* items = _mission->visualItems();
    // The list ends with the target and then the jump, so both are found from the end, whatever
    // stands before them.
    auto* readJump = items->value<SimpleMissionItem>(items->count() - 1);
    QCOMPARE(readJump->command(), int(MAV_CMD_DO_JUMP));
    auto* readTarget = items->value<SimpleMissionItem>(items->count() - 2);
    QCOMPARE(int(readJump->missionItem().param1()), readTarget->sequenceNumber());
    QVERIFY(readTarget->coordinate().distanceTo(target) < 0.05);
}

// At most one of readError and saveRefusal is set in a row. With neither, the mission must be
// read, saved and opened again. A saveRefusal is the exact text expected after the file's path,
// including the plan's number of the item. Command, frame and the two parameters go into the
// vehicle's item at index 1.
void MissionControllerVehicleTest::vehicleMissionSavedOpensAgain_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("waypoints");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("frame");
    QTest::addColumn<double>("param1");
    QTest::addColumn<double>("param4");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("readError");
    QTest::addColumn<QString>("saveRefusal");
    QTest::addColumn<double>("homeAltitude");

    // NaN and infinity are kept apart on purpose: a waypoint's NaN parameter is expected to be
    // saved, while an infinite one is refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int px4 = MAV_AUTOPILOT_PX4;
    const int arduPilot = MAV_AUTOPILOT_ARDUPILOTMEGA;
    // The vehicle's item 1 is the plan's item 2 after PX4's planned home and
    // item 1 after ArduPilot's home.
    const QString refused = QStringLiteral("Mission item %1 would not open again from the file: %2");
    QTest::newRow("PX4: frame out of range")
        << px4 << 3 << int(MAV_CMD_NAV_WAYPOINT) << 200 << 0.0 << 0.0 << "plan" << QString()
        << refused.arg(2).arg(QLatin1String("frame has the invalid value 200")) << 30.0;
    QTest::newRow("ArduPilot: frame out of range in a waypoints file")
        << arduPilot << 3 << int(MAV_CMD_NAV_WAYPOINT) << 200 << 0.0 << 0.0 << "waypoints" << QString()
        << refused.arg(1).arg(QLatin1String("frame has the invalid value 200")) << 30.0;
    QTest::newRow("ArduPilot: jump without a target")
        << arduPilot << 3 << int(MAV_CMD_DO_JUMP) << int(MAV_FRAME_MISSION) << nan << 0.0 << "plan" << QString()
        << refused.arg(1).arg(QLatin1String("jump target has the invalid value nan")) << 30.0;
    // PX4 counts jump targets without the planned home.
    QTest::newRow("PX4: jump beyond the last item number")
        << px4 << 3 << int(MAV_CMD_DO_JUMP) << int(MAV_FRAME_MISSION) << 70000.0 << 0.0 << "plan" << QString()
        << refused.arg(2).arg(QLatin1String("jump target has the invalid value 70001")) << 30.0;
    QTest::newRow("PX4: infinite parameter in a waypoints file")
        << px4 << 3 << int(MAV_CMD_NAV_WAYPOINT) << int(MAV_FRAME_GLOBAL_RELATIVE_ALT) << 0.0 << inf << "waypoints"
        << QString() << refused.arg(2).arg(QLatin1String("param4 has the invalid value inf")) << 30.0;
    QTest::newRow("PX4: parameter not given in a waypoints file")
        << px4 << 3 << int(MAV_CMD_NAV_WAYPOINT) << int(MAV_FRAME_GLOBAL_RELATIVE_ALT) << 0.0 << nan << "waypoints"
        << QString() << QString() << 30.0;
    QTest::newRow("ArduPilot: jump to the last waypoint")
        << arduPilot << 3 << int(MAV_CMD_DO_JUMP) << int(MAV_FRAME_MISSION) << 3.0 << 0.0 << "plan" << QString()
        << QString() << 30.0;
    // A plan file names a jump's target by a number that only its simple
    // items carry; a waypoint file keeps the number.
    QTest::newRow("PX4: jump to an item not in the mission")
        << px4 << 3 << int(MAV_CMD_DO_JUMP) << int(MAV_FRAME_MISSION) << 70.0 << 0.0 << "plan" << QString()
        << refused.arg(2).arg(QLatin1String("it jumps to 71, which is not a simple item of the mission")) << 30.0;
    QTest::newRow("ArduPilot: jump to the home")
        << arduPilot << 3 << int(MAV_CMD_DO_JUMP) << int(MAV_FRAME_MISSION) << 0.0 << 0.0 << "plan" << QString()
        << refused.arg(1).arg(QLatin1String("it jumps to 0, which is not a simple item of the mission")) << 30.0;
    QTest::newRow("ArduPilot: jump to an item not in the mission in a waypoints file")
        << arduPilot << 3 << int(MAV_CMD_DO_JUMP) << int(MAV_FRAME_MISSION) << 70.0 << 0.0 << "waypoints"
        << QString() << QString() << 30.0;
    // A plan file holds the planned home as a position, where a missing
    // altitude is null; a waypoint file holds it as an item.
    QTest::newRow("ArduPilot: home without an altitude")
        << arduPilot << 3 << int(MAV_CMD_NAV_WAYPOINT) << int(MAV_FRAME_GLOBAL_RELATIVE_ALT) << 0.0 << 0.0 << "plan"
        << QString() << QString() << inf;
    QTest::newRow("ArduPilot: home without an altitude in a waypoints file")
        << arduPilot << 3 << int(MAV_CMD_NAV_WAYPOINT) << int(MAV_FRAME_GLOBAL_RELATIVE_ALT) << 0.0 << 0.0
        << "waypoints" << QString() << refused.arg(0).arg(QLatin1String("param7 has the invalid value inf")) << inf;
    // A plan holds 65535 items with its planned home, which PX4 does not list.
    QTest::newRow("PX4: more items than a plan holds")
        << px4 << 65535 << int(MAV_CMD_NAV_WAYPOINT) << int(MAV_FRAME_GLOBAL_RELATIVE_ALT) << 0.0 << 0.0 << "plan"
        << QStringLiteral("Mission load: the vehicle's 65535 items and the planned home are more than the 65535 "
                          "items a plan holds")
        << QString() << 30.0;
}

// The vehicle's mission read into the plan as the vehicle holds it, then
// saved and opened again. A mission with an item that no file holds is not
// saved, with a message naming the item, and the older file stays: every
// file written opens again.
void MissionControllerVehicleTest::vehicleMissionSavedOpensAgain()
{
    QFETCH(int, autopilot);
    QFETCH(int, waypoints);
    QFETCH(int, command);
    QFETCH(int, frame);
    QFETCH(double, param1);
    QFETCH(double, param4);
    QFETCH(QString, suffix);
    QFETCH(QString, readError);
    QFETCH(QString, saveRefusal);
    QFETCH(double, homeAltitude);
    const auto firmware = static_cast<MAV_AUTOPILOT>(autopilot);
    QVERIFY(_connect(firmware));
    QList<mavlink_mission_item_int_t> items = vehicleMission(firmware, waypoints, MAV_CMD_NAV_WAYPOINT);
    // Refers into the list, so the list must not grow or be copied before the last edit. ArduPilot
    // has its first waypoint at index 1, behind the home, and PX4 its second, which is why the
    // messages name item 1 or item 2.
    mavlink_mission_item_int_t& changed = items[1];
    changed.command = static_cast<uint16_t>(command);
    changed.frame = static_cast<uint8_t>(frame);
    // Narrowed as on the link, where parameters are floats. The numbers used here survive it
    // exactly: 70000 is a whole number below 2^24, and NaN and infinity stay what they are.
    changed.param1 = static_cast<float>(param1);
    changed.param4 = static_cast<float>(param4);
    // ArduPilot's home; PX4's rows leave their first waypoint as it is.
    items[0].z = static_cast<float>(homeAltitude);
    _simulated()->setItems(MAV_MISSION_TYPE_MISSION, items);
    _startPlan(firmware, false);

    QSignalSpy errorSpy(_manager(), &MissionManager::error);
    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    _mission->loadFromVehicle();
    // A read refused at its count ends with its error alone.
    QSignalSpy& readEnd = readError.isEmpty() ? newItemsSpy : errorSpy;
    // Waits for the signal that fits the row, since a read refused at its count never brings
    // newItemsFromVehicle. The signal may also have come already.
    QVERIFY(readEnd.count() > 0 || readEnd.wait(transferWaitMsecs));
    // The end of the sync state is awaited separately, so that the checks and the save do not
    // start while the transfer is still finishing.
    QTRY_VERIFY_WITH_TIMEOUT(!_mission->syncInProgress(), transferWaitMsecs);
    // The settings item and the waypoints, or the plan's own mission, empty,
    // when the read was refused at its count.
    const int visualItems = readError.isEmpty() ? waypoints + 1 : 1;
    QCOMPARE(_mission->visualItems()->count(), visualItems);
    QCOMPARE(errorSpy.count(), readError.isEmpty() ? 0 : 1);
    if (!readError.isEmpty()) {
        QCOMPARE(errorSpy.first().at(1).toString(), readError);
    }

    // The older file is written to the very path the save will use. Its unchanged bytes then show
    // that a refused save did not open, empty or replace it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("vehicle.") + suffix);
    const QByteArray olderBytes("an older file");
    QFile older(path);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write(olderBytes);
    older.close();
    // Recorded, not read off the dialog: the vehicle's own late notices may take it.
    const TavTestApplication::ShownMessages shown;
    // The recorder above has to exist before this call, because a refusal message shown during the
    // save would otherwise be missed.
    _plan->saveToFile(path);
    if (!saveRefusal.isEmpty()) {
        const QString message = QStringLiteral("Plan save error %1 : %2").arg(path, saveRefusal);
        // Looks for the message among all those shown, as others may come before or after it.
        QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(message), TavTestWaits::arrivalMs);
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), olderBytes);
        return;
    }
    // A second plan, so that nothing left in the first can stand in for what the file lacks. After
    // a read refused at its count the saved plan is empty, and it opens with the settings item
    // alone.
    auto reopened = PlanItemTestPlan::started(firmware, MAV_TYPE_QUADROTOR);
    QVERIFY(reopened->loadFromFile(path));
    QCOMPARE(reopened->missionController()->visualItems()->count(), visualItems);
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the .moc file has to
// be included here, after the class, for its slots to be found.
TAV_REGISTER_APP_TEST(MissionControllerVehicleTest)

#include "MissionControllerVehicleTest.moc"
