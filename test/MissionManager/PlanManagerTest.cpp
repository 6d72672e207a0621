/*
 * Drives the plan transfer engine against a simulated vehicle and checks what reaches the vehicle,
 * what the manager keeps and which signals end a transaction. A case connects, fetches the manager
 * of one plan type, sets up faults on the simulated mission handler and then usually runs a write,
 * read or clear through _run. Waits that a silent vehicle leaves open are ended by
 * PlanStepTimeouts instead of being sat out. The vehicle may be shared between the cases of a
 * class, so a case clears the message record before it counts messages. Expected lists are copied
 * as plain values before the items are handed over.
 */
#include "PlanManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "GeoFenceManager.h"
#include "MAVLinkProtocol.h"
#include "MissionCommandTree.h"
#include "MissionCoordinate.h"
#include "MissionItem.h"
#include "MissionManager.h"
#include "PlanStepTimeouts.h"
#include "RallyPointManager.h"
#include "SharedPlanVehicle.h"
#include "SimulatedMissionHandler.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace {

using PlanStepTimeouts::transferWaitMsecs;
// How many copies of one message go out before the manager gives up: with maxRetryCount at 5 that
// is 7, the first send and six repeats.
constexpr int maxSends = PlanManager::maxRetryCount + 2;

using SimulatedSetUp = std::function<void(SimulatedMissionHandler&)>;
// Ends the step waits a transaction's vehicle leaves unanswered; false when
// one did not come.
using TimeOuts = std::function<bool(PlanManager*, const SimulatedVehicle&)>;

// Used for a vehicle that never answers msgid: the wait is expired from the first copy to the last
// one allowed. The id is captured by value because the function is stored in a test row and runs
// long after this call has returned.
TimeOuts expiredAfterEachCopyOf(uint32_t msgid)
{
    return [msgid](PlanManager* manager, const SimulatedVehicle& vehicle) {
        return PlanStepTimeouts::expireWaits(manager, vehicle, msgid, 1, maxSends);
    };
}

// Names both the transaction _run starts and the one a data row asks for, and so decides which
// completion signal is awaited.
enum class Transaction { Write, Read, Clear };

// MAVLink structs are packed, so a field may sit at an unaligned address, where a reference must
// not be bound to it. Taking the field by value gives the comparison macros an ordinary copy.
template<typename T>
T copiedValue(T value)
{
    return value;
}

// Latitude, longitude and altitude become parameters 5, 6 and 7. Without a parent the item has no
// owner until it is handed to a manager.
MissionItem* waypoint(int seq, double latitude, double longitude, double altitude, QObject* parent = nullptr)
{
    return new MissionItem(seq, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, 0, 0, latitude, longitude,
                           altitude, true, false, parent);
}

// Uses the mission frame, in which parameters 5 and 6 are plain numbers and not degrees to be
// scaled. For a jump, param1 is the sequence number to go to.
MissionItem* commandItem(int seq, int command, double param1, double param3 = 0)
{
    return new MissionItem(seq, command, MAV_FRAME_MISSION, param1, 0, param3, 0, 0, 0, 0, true, false, nullptr);
}

// A mission, fence or rally list of count items with distinct positions.
QList<MissionItem*> itemsFor(MAV_MISSION_TYPE type, int count)
{
    QList<MissionItem*> items;
    for (int seq = 0; seq < count; ++seq) {
        // Each item gets its own position, so a swapped or repeated item shows up. Item 2 lies at
        // 47.0002468, 7.9991358, a step far above the tolerance of sameItems.
        const double latitude = 47.0 + seq * 0.0001234;
        const double longitude = 8.0 - seq * 0.0004321;
        switch (type) {
        case MAV_MISSION_TYPE_FENCE:
            // Parameter 1 of a polygon vertex is the polygon's vertex count, so giving every item
            // the full count makes the list one polygon.
            items.append(new MissionItem(seq, MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, MAV_FRAME_GLOBAL, count, 0, 0,
                                         0, latitude, longitude, 0, false, false, nullptr));
            break;
        case MAV_MISSION_TYPE_RALLY:
            items.append(new MissionItem(seq, MAV_CMD_NAV_RALLY_POINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, 0, 0,
                                         latitude, longitude, 30 + seq, false, false, nullptr));
            break;
        default:
            // The altitude encodes the planned number: item 3 flies at 23 m. The case of a refused
            // parameter relies on this to tell which item an error names.
            items.append(waypoint(seq, latitude, longitude, 20 + seq));
            break;
        }
    }
    return items;
}

// Plain copies of what a transfer must preserve. They stay valid after the items have been handed
// to a manager, so expectations are taken before a write. The current and auto-continue flags are
// not part of them.
struct ItemValues {
    int seq;
    int command;
    int frame;
    double params[7];
};

ItemValues valuesOf(const MissionItem* item)
{
    return {item->sequenceNumber(),
            item->command(),
            item->frame(),
            {item->param1(), item->param2(), item->param3(), item->param4(), item->param5(), item->param6(),
             item->param7()}};
}

QList<ItemValues> valuesOf(const QList<MissionItem*>& items)
{
    QList<ItemValues> values;
    for (const MissionItem* item : items) {
        values.append(valuesOf(item));
    }
    return values;
}

// What reading back a written list gives: without home on PX4 every item
// is one lower, jump targets back in the planned numbering.
QList<ItemValues> readBackOf(const QList<MissionItem*>& items, bool homeDropped)
{
    QList<ItemValues> values = valuesOf(items);
    // Planned items 0 to 5 become 0 to 4 once home is gone. The parameters are left as they are,
    // so a jump to planned item 3 is still expected to read 3. The list must not be empty here.
    if (homeDropped) {
        values.removeFirst();
        for (ItemValues& itemValues : values) {
            --itemValues.seq;
        }
    }
    return values;
}

// Positions travel as 1e-7 degree integers, parameters as floats.
bool sameItems(const QList<ItemValues>& actual, const QList<ItemValues>& expected)
{
    // Has to come first: the loop runs to the length of actual and indexes expected with the same
    // number.
    if (actual.count() != expected.count()) {
        qWarning() << "item counts differ" << actual.count() << expected.count();
        return false;
    }
    for (int i = 0; i < actual.count(); ++i) {
        const ItemValues& a = actual[i];
        const ItemValues& e = expected[i];
        bool same = a.seq == e.seq && a.command == e.command && a.frame == e.frame;
        for (int p = 0; p < 7; ++p) {
            // The tolerance of 1e-5 absorbs float rounding and the 1e-7 degree steps, yet stays
            // below the 1.234e-4 degrees between neighbours from itemsFor. A NaN on either side
            // makes the comparison false, so the items then count as different.
            same = same && qAbs(a.params[p] - e.params[p]) < 1e-5;
        }
        if (!same) {
            qWarning() << "item" << i << "differs: seq" << a.seq << e.seq << "command" << a.command << e.command;
            return false;
        }
    }
    return true;
}

} // namespace

// Test data columns keep their values in QVariant, which needs these types declared as metatypes.
// The declarations must stand at global scope, hence outside the unnamed namespace.
Q_DECLARE_METATYPE(TimeOuts)
Q_DECLARE_METATYPE(Transaction)

// The vehicle the mission protocol cases talk to, and how they run a
// transaction. Its cases fall into independent test classes, which CTest runs
// side by side.
class PlanManagerFixture : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();

protected:
    // A vehicle of that autopilot, its mission protocol as a new one's; a
    // new one when the case needs what only a new vehicle has.
    bool _connect(MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4, bool newVehicle = false)
    {
        return _vehicle.connect(autopilot, newVehicle ? SharedPlanVehicle::Reuse::Never
                                                      : SharedPlanVehicle::Reuse::IfIdle);
    }
    // Ask for the manager after _connect, since connecting may bring a new vehicle and the manager
    // belongs to the vehicle.
    PlanManager* _manager(MAV_MISSION_TYPE type) const { return _vehicle.manager(type); }
    // False, with the manager's error, when the transaction failed.
    bool _run(PlanManager* manager, Transaction transaction, const QList<MissionItem*>& items = {},
              const TimeOuts& timeOuts = {});
    SimulatedMissionHandler* _simulated() const { return _connection.simulated()->missionHandler(); }

    // The cases share one vehicle while they leave it idle.
    SharedPlanVehicle _vehicle;
    // Refers into _vehicle and must stay declared after it: members are initialised in the order
    // of declaration, and this initialiser calls a method of _vehicle.
    ConnectedSimulatedVehicle& _connection = _vehicle.connection();
};

// Write, read and clear of each plan type, the vehicles' quirks and numberings.
class PlanManagerTest : public PlanManagerFixture
{
    Q_OBJECT

private slots:
    void productionTimingIsPinned();
    void transfersRoundTrip_data();
    void transfersRoundTrip();
    void emptyWriteAndRead();
    void vehicleQuirksStillTransfer_data();
    void vehicleQuirksStillTransfer();
    void homeShiftAndJumpRenumbering_data();
    void homeShiftAndJumpRenumbering();
    void arduPilotHomeItemSetsHome();
    void coordinatesRoundTripExactly_data();
    void coordinatesRoundTripExactly();
    void readMapsIntFrames_data();
    void readMapsIntFrames();
};

// Transactions that fail, and messages that must not change one.
class PlanManagerFaultsTest : public PlanManagerFixture
{
    Q_OBJECT

private slots:
    void faultsFailWithTheirError_data();
    void faultsFailWithTheirError();
    void messageForAnotherGroundStationIgnored();
    void positionNotGivenGoesAsUnset_data();
    void positionNotGivenGoesAsUnset();
    void unsendableListIsRefusedWhole_data();
    void unsendableListIsRefusedWhole();
    void truncatedAcknowledgementEndsTheWrite();
    void acknowledgementWhileIdleChangesNothing();
    void busyManagerRefusesAndKeepsItsWrite_data();
    void busyManagerRefusesAndKeepsItsWrite();
};

// The longest list a vehicle takes; its items take long to make under the
// sanitizers, so it runs beside the other cases.
class PlanManagerListLimitTest : public PlanManagerFixture
{
    Q_OBJECT

private slots:
    void longestListGoesOut();
};

// Transfers over a link that loses packets.
class PlanManagerLossTest : public PlanManagerFixture
{
    Q_OBJECT

private slots:
    void transfersSurviveLoss();
};

// Inherited by the four test classes, so each closes its own vehicle after its last case, and a
// connection that does not close cleanly fails that class.
void PlanManagerFixture::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

// Starts the transaction, lets timeOuts end the waits the vehicle leaves open, then waits for the
// signal that completes it. The spies are new for each call, so errors of earlier transactions do
// not count. A false result can also mean that nothing came in time, so a case that expects a
// failure must check the error signal itself.
bool PlanManagerFixture::_run(PlanManager* manager, Transaction transaction, const QList<MissionItem*>& items,
                           const TimeOuts& timeOuts)
{
    // The spies must exist before the transaction starts, or a signal given during the call itself
    // would be missed.
    QSignalSpy errorSpy(manager, &PlanManager::error);
    QSignalSpy sendSpy(manager, &PlanManager::sendComplete);
    QSignalSpy readSpy(manager, &PlanManager::newMissionItemsAvailable);
    QSignalSpy readFailedSpy(manager, &PlanManager::readFailed);
    QSignalSpy removeSpy(manager, &PlanManager::removeAllComplete);
    QSignalSpy* doneSpy = nullptr;
    switch (transaction) {
    case Transaction::Write:
        doneSpy = &sendSpy;
        manager->writeMissionItems(items);
        break;
    case Transaction::Read:
        doneSpy = &readSpy;
        manager->loadFromVehicle();
        break;
    case Transaction::Clear:
        doneSpy = &removeSpy;
        manager->removeAll();
        break;
    }
    // Runs after the start and before the wait, because there are no step waits to expire until a
    // message has gone out. An empty function means that the vehicle answers by itself.
    if (timeOuts && !timeOuts(manager, *_connection.simulated())) {
        return false;
    }
    if (transaction == Transaction::Read) {
        // A read ends either way, once.
        return QTest::qWaitFor([&] { return readSpy.count() + readFailedSpy.count() > 0; }, transferWaitMsecs) &&
               readSpy.count() == 1 && readFailedSpy.isEmpty() && errorSpy.isEmpty();
    }
    // QSignalSpy::wait looks for a further signal, so one that has already arrived must be checked
    // for first; otherwise the wait would run out although the transaction is done.
    if (doneSpy->isEmpty() && !doneSpy->wait(transferWaitMsecs)) {
        return false;
    }
    // The flag that sendComplete and removeAllComplete carry is true on failure, hence the
    // negation.
    return !doneSpy->first().first().toBool() && errorSpy.isEmpty();
}

// States the timing in numbers. The other cases derive their expectations from maxRetryCount
// through maxSends and would simply follow a change, so this is where one shows.
void PlanManagerTest::productionTimingIsPinned()
{
    const PlanManager::Timing timing;
    QCOMPARE(timing.ackTimeoutMsecs, 1500);
    QCOMPARE(timing.itemTimeoutMsecs, 250);
    QCOMPARE(maxSends, 7);
}

void PlanManagerTest::transfersRoundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("mission") << int(MAV_MISSION_TYPE_MISSION);
    QTest::newRow("fence") << int(MAV_MISSION_TYPE_FENCE);
    QTest::newRow("rally") << int(MAV_MISSION_TYPE_RALLY);
}

void PlanManagerTest::transfersRoundTrip()
{
    QFETCH(int, type);
    const auto planType = static_cast<MAV_MISSION_TYPE>(type);
    QVERIFY(_connect());
    PlanManager* manager = _manager(planType);

    QList<MissionItem*> items = itemsFor(planType, 6);
    // Copied before the write takes the items. Of six mission items five are expected back, as
    // home is dropped on PX4; fence and rally lists keep all six.
    const QList<ItemValues> expected = readBackOf(items, planType == MAV_MISSION_TYPE_MISSION);
    QSignalSpy progressSpy(manager, &PlanManager::progressPct);
    QSignalSpy inProgressSpy(manager, &PlanManager::inProgressChanged);
    QVERIFY(_run(manager, Transaction::Write, items));
    // Two changes, into progress and out of it again. More would mean that the manager went idle
    // in the middle of the write.
    QCOMPARE(inProgressSpy.count(), 2);
    QCOMPARE(progressSpy.first().first().toDouble(), 0.0);
    QCOMPARE(progressSpy.last().first().toDouble(), 1.0);
    QCOMPARE(_simulated()->items(planType).count(), expected.count());
    // After a write the manager holds the list as the vehicle numbers it, without reading it back
    // first.
    QVERIFY(sameItems(valuesOf(manager->itemList()), expected));
    QVERIFY(manager->itemList().first()->isCurrentItem());

    QVERIFY(_run(manager, Transaction::Read));
    QVERIFY(sameItems(valuesOf(manager->itemList()), expected));
    for (const MissionItem* item : manager->itemList()) {
        // Items made by a read belong to the manager, so callers must not delete them.
        QCOMPARE(item->parent(), manager);
    }

    QVERIFY(_run(manager, Transaction::Clear));
    QVERIFY(manager->itemList().isEmpty());
    QVERIFY(_simulated()->items(planType).isEmpty());
}

void PlanManagerTest::emptyWriteAndRead()
{
    QVERIFY(_connect());
    PlanManager* manager = _manager(MAV_MISSION_TYPE_MISSION);

    // Only the planned home: PX4 gets an empty mission.
    QVERIFY(_run(manager, Transaction::Write, itemsFor(MAV_MISSION_TYPE_MISSION, 1)));
    const QList<mavlink_message_t> counts = _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT);
    QCOMPARE(counts.count(), 1);
    // A list with just the home is still announced, with a count of 0, so that the vehicle drops
    // the mission it had.
    QCOMPARE(mavlink_msg_mission_count_get_count(&counts.first()), uint16_t(0));
    QVERIFY(manager->itemList().isEmpty());

    // Clears the record of the write, so that the acknowledgement counted below belongs to the
    // read.
    _connection.simulated()->clearReceivedMessages();
    QVERIFY(_run(manager, Transaction::Read));
    QVERIFY(manager->itemList().isEmpty());
    // The acknowledgement is the ground station's last message and may still be on its way when
    // the read has completed, so its arrival is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_ACK).count(), 1,
                              TavTestWaits::arrivalMs);
    const QList<mavlink_message_t> acks = _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_ACK);
    QCOMPARE(mavlink_msg_mission_ack_get_type(&acks.first()), uint8_t(MAV_MISSION_ACCEPTED));
}

// Each row pairs a fault with the one error it must produce. Rows with a vehicle that stops
// answering also give the function that expires the waits; in the others the vehicle's own answer
// ends the transaction. The planned list has four items, which PX4 receives as three, numbered 0
// to 2, and the numbers in the error texts are these sent ones.
void PlanManagerFaultsTest::faultsFailWithTheirError_data()
{
    QTest::addColumn<SimulatedSetUp>("setUp");
    QTest::addColumn<Transaction>("transaction");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("errorText");
    // The message the ground station repeats, and how often it goes out; 0 for no
    // count.
    QTest::addColumn<int>("repeatedMsgid");
    QTest::addColumn<int>("sends");
    QTest::addColumn<TimeOuts>("timeOuts");
    // How far the failed write got with the vehicle.
    QTest::addColumn<PlanManager::WriteReach>("writeReach");

    const QString waypointName = tavApp()->toolbox()->missionCommandTree()->friendlyName(MAV_CMD_NAV_WAYPOINT);
    // The 1000 is far above the 7 copies that go out, so the vehicle does not start to answer
    // before the manager gives up.
    const SimulatedSetUp silent = [](SimulatedMissionHandler& simulated) {
        simulated.setSilentMessages(1000);
    };

    // With no answer at all the manager cannot tell whether the vehicle took the count, so the
    // reach is CountSent and not NotBegun.
    QTest::newRow("silent vehicle, write") << silent << Transaction::Write << int(PlanManager::ErrMaxRetries)
                                           << "Mission write mission count failed, maximum retries exceeded."
                                           << int(MAVLINK_MSG_ID_MISSION_COUNT) << maxSends
        << expiredAfterEachCopyOf(MAVLINK_MSG_ID_MISSION_COUNT) << PlanManager::WriteReach::CountSent;
    QTest::newRow("silent vehicle, read") << silent << Transaction::Read << int(PlanManager::ErrMaxRetries)
                                          << "Mission request list failed, maximum retries exceeded."
                                          << int(MAVLINK_MSG_ID_MISSION_REQUEST_LIST) << maxSends
        << expiredAfterEachCopyOf(MAVLINK_MSG_ID_MISSION_REQUEST_LIST) << PlanManager::WriteReach::NotBegun;
    QTest::newRow("silent vehicle, remove all")
        << silent << Transaction::Clear << int(PlanManager::ErrMaxRetries)
        << "Mission remove all, maximum retries exceeded." << int(MAVLINK_MSG_ID_MISSION_CLEAR_ALL) << maxSends
        << expiredAfterEachCopyOf(MAVLINK_MSG_ID_MISSION_CLEAR_ALL) << PlanManager::WriteReach::NotBegun;
    // The list request is answered here, so the read gets as far as the first item. That is why
    // the repeated message is the item request and not the list request.
    QTest::newRow("items only as MISSION_ITEM") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setFault(SimulatedMissionHandler::Fault::ItemsAsMissionItem);
    }) << Transaction::Read << int(PlanManager::ErrMaxRetries)
                                                << "Mission read failed, maximum retries exceeded."
                                                << int(MAVLINK_MSG_ID_MISSION_REQUEST_INT) << maxSends
        << expiredAfterEachCopyOf(MAVLINK_MSG_ID_MISSION_REQUEST_INT) << PlanManager::WriteReach::NotBegun;
    // The answer to the list request names another plan type and is ignored, so the read does not
    // get past its first step and that request is the one repeated.
    QTest::newRow("answers of another plan type") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setFault(SimulatedMissionHandler::Fault::WrongMissionType);
    }) << Transaction::Read << int(PlanManager::ErrMaxRetries)
                                                  << "Mission request list failed, maximum retries exceeded."
                                                  << int(MAVLINK_MSG_ID_MISSION_REQUEST_LIST) << maxSends
        << expiredAfterEachCopyOf(MAVLINK_MSG_ID_MISSION_REQUEST_LIST) << PlanManager::WriteReach::NotBegun;
    // The vehicle refuses before it has asked for an item. What it held is untouched, so the write
    // counts as not begun.
    QTest::newRow("write refused at its count") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setRefusal(MAV_MISSION_NO_SPACE);
    }) << Transaction::Write << int(PlanManager::ErrVehicleAck)
                                                << "Mission item exceeds storage space." << 0 << 0 << TimeOuts()
                                                << PlanManager::WriteReach::NotBegun;
    // Three items go out, so 2 is the highest valid number. A request for 3 is the first beyond
    // the range and gives the "3:3" in the text.
    QTest::newRow("request beyond the count") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setFault(SimulatedMissionHandler::Fault::RequestBeyondCount);
    }) << Transaction::Write << int(PlanManager::ErrRequestRange)
                                              << "Vehicle requested item outside range, count:request 3:3. Send to "
                                                 "Vehicle failed."
                                              << 0 << 0 << TimeOuts() << PlanManager::WriteReach::CutShort;
    QTest::newRow("accepted before every item") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setFault(SimulatedMissionHandler::Fault::AcceptEarly);
    }) << Transaction::Write << int(PlanManager::ErrVehicleAck)
                                                << QStringLiteral("Vehicle accepted the write before requesting every "
                                                                  "item: Mission accepted. Item #0 "
                                                                  "Command: %1")
                                                       .arg(waypointName)
                                                << 0 << 0 << TimeOuts() << PlanManager::WriteReach::CutShort;
    // The vehicle asks for items 0 and 1 and then falls silent, so item 2 is missing and the write
    // is cut short.
    QTest::newRow("stops before the last item") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setRequestsStopAfter(2);
    }) << Transaction::Write << int(PlanManager::ErrProtocol)
                                                << "Vehicle did not request all items from ground station: "
                                                   "MISSION_REQUEST"
                                                << 0 << 0
                                                << TimeOuts([](PlanManager* manager, const SimulatedVehicle& vehicle) {
                                                       // Items 0 and 1 of the three sent go out; the last is never
                                                       // asked for.
                                                       return PlanStepTimeouts::expireOnceArrived(
                                                           manager, vehicle, MAV_MISSION_TYPE_MISSION, 2);
                                                   })
                                                << PlanManager::WriteReach::CutShort;
    // One request more than in the row above: all three items are delivered. What the vehicle did
    // with them is unknown, so the reach is Unanswered and not CutShort.
    QTest::newRow("final acknowledgement lost") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setRequestsStopAfter(3);
    }) << Transaction::Write << int(PlanManager::ErrProtocol)
                                                << "Mission write failed, vehicle failed to send final ack." << 0 << 0
                                                << TimeOuts([](PlanManager* manager, const SimulatedVehicle& vehicle) {
                                                       // Every item went out; the acknowledgement is lost.
                                                       return PlanStepTimeouts::expireOnceArrived(
                                                           manager, vehicle, MAV_MISSION_TYPE_MISSION, 3);
                                                   })
                                                << PlanManager::WriteReach::Unanswered;
    QTest::newRow("item refused") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setRefusal(MAV_MISSION_UNSUPPORTED, 1);
    }) << Transaction::Write << int(PlanManager::ErrVehicleAck)
                                  << QStringLiteral("Command is not supported. Item #1 Command: %1").arg(waypointName)
                                  << 0 << 0 << TimeOuts() << PlanManager::WriteReach::CutShort;
    // The text names sent item 2, which is planned item 3 because home was dropped. Its altitude
    // is 20 + 3, hence the value 23.
    QTest::newRow("item parameter refused")
        << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
               simulated.setRefusal(MAV_MISSION_INVALID_PARAM7, 2);
           })
        << Transaction::Write << int(PlanManager::ErrVehicleAck)
        << QStringLiteral("Param 7 invalid value. Item #2 Command: %1 Value: 23").arg(waypointName) << 0 << 0
        << TimeOuts() << PlanManager::WriteReach::CutShort;
    QTest::newRow("read refused") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setRefusal(MAV_MISSION_DENIED);
    }) << Transaction::Read << int(PlanManager::ErrVehicleAck)
                                  << "Not accepting any mission commands." << 0 << 0 << TimeOuts()
                                  << PlanManager::WriteReach::NotBegun;
    QTest::newRow("remove all refused") << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
        simulated.setRefusal(MAV_MISSION_ERROR);
    }) << Transaction::Clear << int(PlanManager::ErrVehicleAck)
                                        << "Vehicle remove all failed. Error: Unspecified error." << 0 << 0
                                        << TimeOuts() << PlanManager::WriteReach::NotBegun;
}

void PlanManagerFaultsTest::faultsFailWithTheirError()
{
    QFETCH(SimulatedSetUp, setUp);
    QFETCH(Transaction, transaction);
    QFETCH(int, errorCode);
    QFETCH(QString, errorText);
    QFETCH(int, repeatedMsgid);
    QFETCH(int, sends);
    QFETCH(TimeOuts, timeOuts);
    QFETCH(PlanManager::WriteReach, writeReach);
    QVERIFY(_connect());
    PlanManager* manager = _manager(MAV_MISSION_TYPE_MISSION);

    // Something to read and to keep: a failed write leaves the list alone.
    QVERIFY(_run(manager, Transaction::Write, itemsFor(MAV_MISSION_TYPE_MISSION, 5)));
    // Five planned items without home leave four here, so the list kept from before cannot be
    // mistaken for the three items of the failing write.
    const QList<ItemValues> before = valuesOf(manager->itemList());
    _connection.simulated()->clearReceivedMessages();
    // Set after the first write, so the fault meets only the transaction under test.
    setUp(*_simulated());

    QSignalSpy errorSpy(manager, &PlanManager::error);
    QSignalSpy readFailedSpy(manager, &PlanManager::readFailed);
    const QList<MissionItem*> items =
        transaction == Transaction::Write ? itemsFor(MAV_MISSION_TYPE_MISSION, 4) : QList<MissionItem*>();
    // A plain time-out in _run would give false as well; the exact error count, code and text
    // below show that the intended failure happened.
    QVERIFY(!_run(manager, transaction, items, timeOuts));
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.first().at(0).toInt(), errorCode);
    QCOMPARE(errorSpy.first().at(1).toString(), errorText);
    QCOMPARE(errorSpy.first().value(2).value<PlanManager::WriteReach>(), writeReach);
    QVERIFY(!manager->inProgress());
    if (sends > 0) {
        // The record was cleared just before the transaction, so this counts its copies alone: 7
        // for a silent vehicle.
        QCOMPARE(_connection.simulated()->receivedMessages(uint32_t(repeatedMsgid)).count(), sends);
    }
    // A failed write or read leaves the list of the last transfer that went
    // through, and a read says it failed, with the error's text.
    if (transaction != Transaction::Clear) {
        QVERIFY(sameItems(valuesOf(manager->itemList()), before));
    }
    QCOMPARE(readFailedSpy.count(), transaction == Transaction::Read ? 1 : 0);
    if (transaction == Transaction::Read) {
        QCOMPARE(readFailedSpy.first().first().toString(), errorText);
    }
}

void PlanManagerTest::vehicleQuirksStillTransfer_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<SimulatedSetUp>("setUp");

    QTest::newRow("requests out of order")
        << int(MAV_AUTOPILOT_PX4) << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
               simulated.setFault(SimulatedMissionHandler::Fault::RequestsOutOfOrder);
           });
    QTest::newRow("requests repeated") << int(MAV_AUTOPILOT_PX4)
                                       << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
                                              simulated.setFault(SimulatedMissionHandler::Fault::RequestsRepeated);
                                          });
    QTest::newRow("old MISSION_REQUEST") << int(MAV_AUTOPILOT_PX4)
                                         << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
                                                simulated.setLegacyRequests(true);
                                            });
    // Every duplicate item gets ArduPilot's result 13, which must not end the
    // write.
    QTest::newRow("ArduPilot result 13 on repeated items")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
               simulated.setFault(SimulatedMissionHandler::Fault::RequestsRepeated);
           });
    // A copy of an item already read re-arms the item time-out and is dropped.
    QTest::newRow("items sent twice") << int(MAV_AUTOPILOT_PX4)
                                      << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
                                             simulated.setFault(SimulatedMissionHandler::Fault::ItemsDuplicated);
                                         });
    // An item still to be read is taken when it comes; one beyond the list is dropped.
    QTest::newRow("items sent unasked") << int(MAV_AUTOPILOT_PX4)
                                        << SimulatedSetUp([](SimulatedMissionHandler& simulated) {
                                               simulated.setFault(SimulatedMissionHandler::Fault::ItemsUnrequested);
                                           });
}

// Runs a write and then a read under the same quirk and expects no error from either. A fence list
// is used because it has no home item, so what was written must come back unchanged from both
// autopilots.
void PlanManagerTest::vehicleQuirksStillTransfer()
{
    QFETCH(int, autopilot);
    QFETCH(SimulatedSetUp, setUp);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot)));
    // Must follow _connect, which hands out a mission handler in its initial state; a quirk set
    // earlier would not be there.
    setUp(*_simulated());
    PlanManager* manager = _manager(MAV_MISSION_TYPE_FENCE);

    QList<MissionItem*> items = itemsFor(MAV_MISSION_TYPE_FENCE, 8);
    const QList<ItemValues> expected = valuesOf(items);
    QVERIFY(_run(manager, Transaction::Write, items));
    QVERIFY(_run(manager, Transaction::Read));
    QVERIFY(sameItems(valuesOf(manager->itemList()), expected));
}

void PlanManagerTest::homeShiftAndJumpRenumbering_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("firstSentSeq");
    QTest::addColumn<int>("sentJumpTarget");

    // The first sent number is 0 in both rows. With home dropped the planned item 3 goes out as 2,
    // so the jump has to point at 2; ArduPilot keeps the planned numbers.
    QTest::newRow("PX4 drops home, jump targets move down") << int(MAV_AUTOPILOT_PX4) << 0 << 2;
    QTest::newRow("ArduPilot keeps home as item 0") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << 0 << 3;
}

void PlanManagerTest::homeShiftAndJumpRenumbering()
{
    QFETCH(int, autopilot);
    QFETCH(int, firstSentSeq);
    QFETCH(int, sentJumpTarget);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot)));
    PlanManager* manager = _manager(MAV_MISSION_TYPE_MISSION);
    const bool homeKept = autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA;

    // Home, three waypoints, a jump back to the planned item 3, a waypoint.
    QList<MissionItem*> items = itemsFor(MAV_MISSION_TYPE_MISSION, 4);
    items.append(commandItem(4, MAV_CMD_DO_JUMP, 3));
    items.append(waypoint(5, 47.5, 8.5, 40));
    // The expected jump target is the planned 3 for both autopilots, because reading undoes the
    // renumbering that the write applied.
    const QList<ItemValues> expected = readBackOf(items, !homeKept);
    QVERIFY(_run(manager, Transaction::Write, items));

    const QList<mavlink_mission_item_int_t> sent = _simulated()->items(MAV_MISSION_TYPE_MISSION);
    QCOMPARE(sent.count(), homeKept ? 6 : 5);
    QCOMPARE(int(copiedValue(sent.first().seq)), firstSentSeq);
    // The current flag belongs on the first item actually sent, which on PX4 is the first waypoint
    // and not home.
    QCOMPARE(int(copiedValue(sent.first().current)), 1);
    // The jump is planned item 4. Dropping home moves it to index 3.
    const mavlink_mission_item_int_t& jump = sent[homeKept ? 4 : 3];
    QCOMPARE(int(copiedValue(jump.command)), int(MAV_CMD_DO_JUMP));
    QCOMPARE(int(copiedValue(jump.param1)), sentJumpTarget);

    QVERIFY(_run(manager, Transaction::Read));
    QVERIFY(sameItems(valuesOf(manager->itemList()), expected));
}

void PlanManagerTest::arduPilotHomeItemSetsHome()
{
    // One whose home no earlier read has set.
    QVERIFY(_connect(MAV_AUTOPILOT_ARDUPILOTMEGA, true));
    PlanManager* manager = _manager(MAV_MISSION_TYPE_MISSION);
    // Home is stored on the vehicle and not on the manager, so the vehicle's signal and position
    // are what show that it was taken.
    Vehicle* vehicle = _connection.vehicle();

    // The list request goes unanswered, so no item is awaited when home comes.
    _connection.simulated()->clearReceivedMessages();
    _simulated()->setSilentMessages(1);
    QSignalSpy homeSpy(vehicle, &Vehicle::homePositionChanged);
    QSignalSpy doneSpy(manager, &PlanManager::newMissionItemsAvailable);
    // Taken before the request goes out, so that the poll below can tell when the request has
    // arrived.
    const int received = _simulated()->messagesReceived();
    manager->loadFromVehicle();
    // Home may be pushed only after the vehicle has swallowed the list request; the one silent
    // message is then used up and the retry will be answered.
    QTRY_VERIFY_WITH_TIMEOUT(_simulated()->messagesReceived() > received, TavTestWaits::arrivalMs);
    _simulated()->pushHomeItem();
    // The signal may come before the wait begins, and wait would then look for a second one.
    QVERIFY(homeSpy.count() > 0 || homeSpy.wait(TavTestWaits::arrivalMs));
    const SimulatedVehicleState state = _connection.simulated()->state();
    // The position travels in steps of 1e-7 degrees, so a tolerance of 1e-6 allows for rounding
    // but not for another place.
    QVERIFY(qAbs(vehicle->homePosition().latitude() - state.latitude) < 1e-6);
    QVERIFY(qAbs(vehicle->homePosition().longitude() - state.longitude) < 1e-6);

    // The read goes on with its retry and reads ArduPilot's home item.
    QVERIFY(PlanStepTimeouts::expireWaits(manager, *_connection.simulated(), MAVLINK_MSG_ID_MISSION_REQUEST_LIST, 1));
    QVERIFY(doneSpy.count() || doneSpy.wait(transferWaitMsecs));
    QCOMPARE(manager->itemList().count(), 1);
}

void PlanManagerFaultsTest::messageForAnotherGroundStationIgnored()
{
    QVERIFY(_connect());
    PlanManager* manager = _manager(MAV_MISSION_TYPE_RALLY);
    QVERIFY(_run(manager, Transaction::Write, itemsFor(MAV_MISSION_TYPE_RALLY, 2)));

    // Another ground station's count arrives while ours go unanswered; taken
    // for ours, it would make us request items the vehicle does not have.
    _connection.simulated()->clearReceivedMessages();
    // The request and its first retry go unanswered, which leaves time for the foreign count; the
    // second retry then gets the vehicle's own count of 2.
    _simulated()->setSilentMessages(2);
    QSignalSpy doneSpy(manager, &PlanManager::newMissionItemsAvailable);
    QSignalSpy errorSpy(manager, &PlanManager::error);
    QSignalSpy receivedSpy(_connection.vehicle(), &Vehicle::mavlinkMessageReceived);
    const int received = _simulated()->messagesReceived();
    manager->loadFromVehicle();
    QTRY_VERIFY_WITH_TIMEOUT(_simulated()->messagesReceived() > received, TavTestWaits::arrivalMs);
    mavlink_mission_count_t foreign{};
    // The address is the one thing that marks this count as foreign. The plan type is the one
    // being read, so it cannot be the reason for ignoring the message.
    foreign.target_system = 200;
    foreign.target_component = MAV_COMP_ID_MISSIONPLANNER;
    foreign.count = 9;
    foreign.mission_type = MAV_MISSION_TYPE_RALLY;
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_MISSION_COUNT, foreign);
    // Waits until the ground station has received the count, otherwise the read could finish first
    // and prove nothing. Other messages arrive as well, hence the search by id.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(receivedSpy.cbegin(), receivedSpy.cend(), [](const QList<QVariant>& arguments) {
        return arguments.first().value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_MISSION_COUNT;
    }), TavTestWaits::arrivalMs);

    // Ends the waits after both unanswered copies, so that the third request goes out.
    QVERIFY(PlanStepTimeouts::expireWaits(manager, *_connection.simulated(), MAVLINK_MSG_ID_MISSION_REQUEST_LIST, 1, 2));
    QVERIFY(doneSpy.count() || doneSpy.wait(transferWaitMsecs));
    QVERIFY(errorSpy.isEmpty());
    QCOMPARE(manager->itemList().count(), 2);
    for (const mavlink_message_t& request :
         _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_REQUEST_INT)) {
        // The vehicle has items 0 and 1. Had the foreign count of 9 been used, requests for 2 and
        // above would show up here.
        QVERIFY(mavlink_msg_mission_request_int_get_seq(&request) < 2);
    }
}

// Written, read back equal and cleared over a link that loses 5 % of the
// packets each way. A write whose final acknowledgement is lost fails, as
// the protocol has no way to recover it; the user sends again, as here.
void PlanManagerLossTest::transfersSurviveLoss()
{
    QVERIFY(_connect());
    // Loss starts once the connection stands, so connecting is not affected by it.
    PlanStepTimeouts::loseMissionPackets(*_connection.simulated(), 0.05, 24, 42);
    // One in twenty packets lost each way: a transfer needs a second attempt
    // at most, and its retries stay within the lossless message count again
    // plus a few; more means the retries themselves regressed.
    constexpr int attempts = 2;
    constexpr int retrySlack = 8;
    // Runs one transaction, a second time if the first fails, and reports failure at once when an
    // attempt took too many messages. That limit applies to successful attempts too, so a transfer
    // that gets through by excessive repeating is not accepted.
    const auto transfer = [&](PlanManager* manager, Transaction transaction, int losslessMessages,
                              const std::function<QList<MissionItem*>()>& items) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const int before = _simulated()->messagesReceived();
            // The items are made anew for each attempt, because the ones of a failed write have
            // already been handed to the manager.
            const bool done =
                _run(manager, transaction, items ? items() : QList<MissionItem*>(), PlanStepTimeouts::recoverLosses);
            const int messages = _simulated()->messagesReceived() - before;
            // A mission write sends a count and 100 items, so 101 messages reach the vehicle
            // without loss and 2 * 101 + 8 = 210 are allowed. For a clear the limit is 2 * 1 + 8 =
            // 10, where the slack matters more.
            if (messages > 2 * losslessMessages + retrySlack) {
                qWarning() << "attempt" << attempt << "took" << messages << "messages for" << losslessMessages;
                return false;
            }
            if (done) {
                return true;
            }
        }
        return false;
    };

    for (const auto& [type, count] : {std::pair{MAV_MISSION_TYPE_MISSION, 101}, std::pair{MAV_MISSION_TYPE_FENCE, 12},
                                      std::pair{MAV_MISSION_TYPE_RALLY, 5}}) {
        PlanManager* manager = _manager(type);
        QList<MissionItem*> planned = itemsFor(type, count);
        const QList<ItemValues> expected = readBackOf(planned, type == MAV_MISSION_TYPE_MISSION);
        // These items serve only to work out the expected values. The transfers make their own, so
        // these are freed here.
        qDeleteAll(planned);
        // The number that goes over the link: 100 for the 101 mission items, as home is dropped,
        // and the full 12 and 5 for fence and rally.
        const int sent = expected.count();
        // Write: the count and each item's request; read: the list request,
        // each item's request and the final acknowledgement; clear: one.
        QVERIFY(transfer(manager, Transaction::Write, sent + 1, [type = type, count = count] {
            return itemsFor(type, count);
        }));
        // The nullptr becomes an empty function, for which transfer passes an empty item list.
        QVERIFY(transfer(manager, Transaction::Read, sent + 2, nullptr));
        QVERIFY(sameItems(valuesOf(manager->itemList()), expected));
        QVERIFY(transfer(manager, Transaction::Clear, 1, nullptr));
        QVERIFY(_simulated()->items(type).isEmpty());
    }
    // Without this the case would also pass on a link that lost nothing, and would say nothing
    // about recovery.
    QVERIFY(_connection.simulated()->packetsLost() > 0);
}

void PlanManagerTest::coordinatesRoundTripExactly_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("wireX");
    QTest::addColumn<int>("wireY");

    // Each degree value times 1e7 lands a hair below its integer: truncation
    // would lose one step.
    const int relative = MAV_FRAME_GLOBAL_RELATIVE_ALT;
    QTest::newRow("north-east") << relative << 25.6129853 << 143.8841771 << 256129853 << 1438841771;
    QTest::newRow("south-west") << relative << -84.4938031 << -143.9535082 << -844938031 << -1439535082;
    QTest::newRow("south, far west") << relative << -51.0121085 << -157.3326756 << -510121085 << -1573326756;
    // 180 degrees become 1800000000, which still fits a signed 32-bit integer with its limit of
    // 2147483647. The value must keep its sign and not be wrapped to the other side.
    QTest::newRow("exactly 180") << int(MAV_FRAME_GLOBAL) << 4.9284718 << 180.0 << 49284718 << 1800000000;
    QTest::newRow("exactly -180") << int(MAV_FRAME_GLOBAL) << -4.7212174 << -180.0 << -47212174 << -1800000000;
    // In the mission frame the two fields are plain numbers: 12.0 goes out as 12. Scaled like
    // degrees it would be 120000000.
    QTest::newRow("mission frame, unscaled") << int(MAV_FRAME_MISSION) << 12.0 << -3.0 << 12 << -3;
    QTest::newRow("mission frame, no value goes as 0")
        << int(MAV_FRAME_MISSION) << std::numeric_limits<double>::quiet_NaN()
        << std::numeric_limits<double>::quiet_NaN() << 0 << 0;
}

void PlanManagerTest::coordinatesRoundTripExactly()
{
    QFETCH(int, frame);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, wireX);
    QFETCH(int, wireY);
    QVERIFY(_connect());
    // A rally list has no home item, so a list of one item reaches the vehicle. As a mission on
    // PX4 that single item would be dropped as home.
    PlanManager* manager = _manager(MAV_MISSION_TYPE_RALLY);

    // The frame alone decides the coding; a rally list reads rally points only.
    QVERIFY(_run(manager, Transaction::Write,
                 {new MissionItem(0, MAV_CMD_NAV_RALLY_POINT, frame, 0, 0, 0, 0, x, y, 25, true, false, nullptr)}));
    const QList<mavlink_mission_item_int_t> stored = _simulated()->items(MAV_MISSION_TYPE_RALLY);
    QCOMPARE(stored.count(), 1);
    // The integers on the wire are compared without tolerance, so a value off by a single 1e-7
    // step fails.
    QCOMPARE(stored.first().x, wireX);
    QCOMPARE(stored.first().y, wireY);

    QVERIFY(_run(manager, Transaction::Read));
    QCOMPARE(manager->itemList().count(), 1);
    // Bit for bit what was planned, or 0 for "no value".
    QCOMPARE(manager->itemList().first()->param5(), std::isnan(x) ? 0.0 : x);
    QCOMPARE(manager->itemList().first()->param6(), std::isnan(y) ? 0.0 : y);
}

void PlanManagerTest::readMapsIntFrames_data()
{
    QTest::addColumn<int>("vehicleFrame");
    QTest::addColumn<int>("readFrame");
    QTest::newRow("global int") << int(MAV_FRAME_GLOBAL_INT) << int(MAV_FRAME_GLOBAL);
    QTest::newRow("relative int") << int(MAV_FRAME_GLOBAL_RELATIVE_ALT_INT) << int(MAV_FRAME_GLOBAL_RELATIVE_ALT);
    // This frame is expected back unchanged, unlike the two rows above, so the mapping must not be
    // applied to every frame with an integer form.
    QTest::newRow("terrain int stays")
        << int(MAV_FRAME_GLOBAL_TERRAIN_ALT_INT) << int(MAV_FRAME_GLOBAL_TERRAIN_ALT_INT);
    QTest::newRow("global stays") << int(MAV_FRAME_GLOBAL) << int(MAV_FRAME_GLOBAL);
}

void PlanManagerTest::readMapsIntFrames()
{
    QFETCH(int, vehicleFrame);
    QFETCH(int, readFrame);
    QVERIFY(_connect());
    PlanManager* manager = _manager(MAV_MISSION_TYPE_RALLY);

    // The vehicle answers in the form it keeps, whatever form it was sent.
    mavlink_mission_item_int_t item{};
    item.command = MAV_CMD_NAV_RALLY_POINT;
    item.frame = static_cast<uint8_t>(vehicleFrame);
    item.x = 256129853;
    item.y = -1439535082;
    item.z = 40;
    item.mission_type = MAV_MISSION_TYPE_RALLY;
    // Puts the item straight into the vehicle's store. Sent through a write, the frame would
    // already be the manager's choice and the read mapping could not be tested alone.
    _simulated()->setItems(MAV_MISSION_TYPE_RALLY, {item});

    QVERIFY(_run(manager, Transaction::Read));
    QCOMPARE(manager->itemList().count(), 1);
    const MissionItem* read = manager->itemList().first();
    QCOMPARE(read->frame(), readFrame);
    // The position is scaled by 1e-7 for all the frames tested, the plain global one included:
    // 256129853 reads as 25.6129853.
    QCOMPARE(read->param5(), 25.6129853);
    QCOMPARE(read->param6(), -143.9535082);
}

// Whether an item may leave its position out is the plan's to decide
// (PlanUploadCheck); what the engine is given goes out as MAVLink's unset
// values.
void PlanManagerFaultsTest::positionNotGivenGoesAsUnset_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("command");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Latitude and longitude are missing together while the altitude is given; the next row is the
    // reverse, so the integer and the float form of "unset" are tested apart.
    QTest::newRow("take-off without a position")
        << int(MAV_MISSION_TYPE_MISSION) << int(MAV_CMD_NAV_TAKEOFF) << nan << nan << 20.0;
    QTest::newRow("breach return without altitude")
        << int(MAV_MISSION_TYPE_FENCE) << int(MAV_CMD_NAV_FENCE_RETURN_POINT) << 47.0 << 8.0 << nan;
}

void PlanManagerFaultsTest::positionNotGivenGoesAsUnset()
{
    QFETCH(int, type);
    QFETCH(int, command);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    const auto planType = static_cast<MAV_MISSION_TYPE>(type);
    QVERIFY(_connect());
    PlanManager* manager = _manager(planType);
    // Three ordinary items come first, so the odd one is last in the list and can be found with
    // last() whether or not home is dropped.
    QList<MissionItem*> items = itemsFor(planType, 3);
    items.append(
        new MissionItem(3, command, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, 0, 0, x, y, z, true, false, nullptr));

    QVERIFY(_run(manager, Transaction::Write, items));
    const mavlink_mission_item_int_t stored = _simulated()->items(planType).last();
    QCOMPARE(int(stored.command), command);
    // In a global frame a missing latitude goes out as the largest int32, as 0 would be a real
    // place on the equator. A given 47.0 becomes 470000000.
    QCOMPARE(stored.x, std::isnan(x) ? std::numeric_limits<int32_t>::max() : 470000000);
    // The altitude travels as a float, which can carry NaN itself. A given altitude is converted
    // to float first, so that both sides have the same precision.
    QVERIFY(std::isnan(z) ? std::isnan(stored.z) : stored.z == float(z));
}

void PlanManagerFaultsTest::unsendableListIsRefusedWhole_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("frame");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QString>("error");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int global = MAV_FRAME_GLOBAL;
    const int relative = MAV_FRAME_GLOBAL_RELATIVE_ALT;
    const int fence = MAV_MISSION_TYPE_FENCE;
    const int rally = MAV_MISSION_TYPE_RALLY;
    const int mission = MAV_MISSION_TYPE_MISSION;
    const int vertex = MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION;
    const QString noPosition = QStringLiteral("no latitude and longitude are given. Nothing was sent.");
    // Item 3 of each list; PX4 leaves the mission's first item, home, behind.
    QTest::newRow("fence vertex without a position")
        << fence << vertex << global << nan << nan << "Item 3 of the geofence: " + noPosition;
    // Infinity is a value and not a missing one, so the text names the latitude instead of saying
    // that no position is given.
    QTest::newRow("fence vertex at infinity")
        << fence << vertex << global << inf << 8.0
        << "Item 3 of the geofence: latitude inf is not a valid latitude. Nothing was sent.";
    QTest::newRow("rally point without a position")
        << rally << int(MAV_CMD_NAV_RALLY_POINT) << relative << nan << nan
        << "Item 3 of the rally points: " + noPosition;
    QTest::newRow("waypoint without a position")
        << mission << int(MAV_CMD_NAV_WAYPOINT) << relative << nan << nan << "Item 2 of the mission: " + noPosition;
    // The latitude is fine, so the error must single out the longitude. 1e300 times any scale is
    // beyond what an integer holds and must be caught before it is converted.
    QTest::newRow("waypoint beyond every integer")
        << mission << int(MAV_CMD_NAV_WAYPOINT) << relative << 47.0 << 1e300
        << "Item 2 of the mission: longitude 1e+300 is not a valid longitude. Nothing was sent.";
    // The frame is local, so the text speaks of parameter 5 and its value and not of a latitude.
    QTest::newRow("local position beyond int32")
        << mission << int(MAV_CMD_NAV_WAYPOINT) << int(MAV_FRAME_LOCAL_NED) << 1000.0 << 0.0
        << "Item 2 of the mission: parameter 5 (1000) cannot be sent. Nothing was sent.";
}

// The engine itself refuses what no integer carries, in any build: nothing
// of the list goes out and the vehicle keeps what it had.
void PlanManagerFaultsTest::unsendableListIsRefusedWhole()
{
    QFETCH(int, type);
    QFETCH(int, command);
    QFETCH(int, frame);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QString, error);
    const auto planType = static_cast<MAV_MISSION_TYPE>(type);
    QVERIFY(_connect());
    PlanManager* manager = _manager(planType);
    // Gives the vehicle a list to lose, so that the comparison at the end has something to
    // compare.
    QVERIFY(_run(manager, Transaction::Write, itemsFor(planType, 2)));
    const QList<mavlink_mission_item_int_t> held = _simulated()->items(planType);
    // Removes the count message of the first write, or the check that no count went out would find
    // it.
    _connection.simulated()->clearReceivedMessages();
    QList<MissionItem*> items = itemsFor(planType, 3);
    items.append(new MissionItem(3, command, frame, 3, 0, 0, 0, x, y, 20, true, false, nullptr));
    QSignalSpy errorSpy(manager, &PlanManager::error);
    QSignalSpy sendSpy(manager, &PlanManager::sendComplete);

    manager->writeMissionItems(items);

    // No count is checked before this wait, so the case also requires that the completion comes
    // through the event loop, after writeMissionItems has returned. A signal given inside the call
    // would leave the wait to run out.
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QCOMPARE(sendSpy.count(), 1);
    // The flag is true for a failed write, so a refused list ends with the same completion signal
    // as any other write.
    QCOMPARE(sendSpy.first().first().toBool(), true);
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.first().at(0).toInt(), int(PlanManager::ErrInternal));
    QCOMPARE(errorSpy.first().at(1).toString(), error);
    QVERIFY(!manager->inProgress());
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
    const QList<mavlink_mission_item_int_t> after = _simulated()->items(planType);
    QCOMPARE(after.count(), held.count());
    // Both lists have the same length at this point, so one index serves both.
    for (int i = 0; i < held.count(); ++i) {
        QCOMPARE(after[i].x, held[i].x);
        QCOMPARE(after[i].y, held[i].y);
    }
}

// The longest list the count describes goes out whole; a longer one never
// reaches the engine (PlanUploadCheck).
void PlanManagerListLimitTest::longestListGoesOut()
{
    // The limit is taken from the code under test, while the last check states 65535 in figures,
    // so a changed limit is noticed.
    const int count = MissionCoordinate::maxItemCount;
    QVERIFY(_connect());
    PlanManager* manager = _manager(MAV_MISSION_TYPE_RALLY);
    // The count is all this looks at: the vehicle stays silent and the write
    // ends on its retries.
    _simulated()->setSilentMessages(1000);
    _connection.simulated()->clearReceivedMessages();

    QList<MissionItem*> items;
    // Reserved in one go, as the list grows to 65535 entries.
    items.reserve(count);
    for (int seq = 0; seq < count; ++seq) {
        items.append(new MissionItem(seq, MAV_CMD_NAV_RALLY_POINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, 0, 0, 47.0,
                                     8.0, 30, true, false, nullptr));
    }
    QSignalSpy errorSpy(manager, &PlanManager::error);
    QSignalSpy doneSpy(manager, &PlanManager::sendComplete);
    manager->writeMissionItems(items);
    // The write is left to fail after its 7 count messages; requesting all the items would add
    // nothing to what is checked here.
    QVERIFY(PlanStepTimeouts::expireWaits(manager, *_connection.simulated(), MAVLINK_MSG_ID_MISSION_COUNT, 1,
                                          maxSends));
    QVERIFY(doneSpy.count() || doneSpy.wait(transferWaitMsecs));
    QCOMPARE(doneSpy.first().first().toBool(), true);
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.first().at(0).toInt(), int(PlanManager::ErrMaxRetries));
    const QList<mavlink_message_t> counts = _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT);
    QVERIFY(!counts.isEmpty());
    // 65535 is the largest number the 16-bit count field holds. One item more would wrap to 0 and
    // announce an empty list.
    QCOMPARE(mavlink_msg_mission_count_get_count(&counts.first()), uint16_t(65535));
}

void PlanManagerFaultsTest::truncatedAcknowledgementEndsTheWrite()
{
    // ArduPilot gives its plans no id, which PX4 sends at the payload's end.
    QVERIFY(_connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    PlanManager* manager = _manager(MAV_MISSION_TYPE_MISSION);
    // Declared before caseContext, so it is destroyed after it: the connection is gone before the
    // list that its lambda refers to.
    QList<mavlink_message_t> acks;
    // Ends the connection with the case: the vehicle outlives it.
    QObject caseContext;
    connect(_connection.vehicle(), &Vehicle::mavlinkMessageReceived, &caseContext,
            [&acks](const mavlink_message_t& message) {
                if (message.msgid == MAVLINK_MSG_ID_MISSION_ACK) {
                    acks.append(message);
                }
            });

    QVERIFY(_run(manager, Transaction::Write, itemsFor(MAV_MISSION_TYPE_MISSION, 3)));

    // MAVLink 2 cuts the zero result and plan type off the end of the payload.
    QCOMPARE(acks.count(), 1);
    // A zero result is "accepted" and a zero plan type is "mission", so both are trailing zero
    // bytes that MAVLink 2 leaves out. The write can only succeed if the missing bytes are read as
    // zeros.
    QVERIFY2(acks.first().len < MAVLINK_MSG_ID_MISSION_ACK_LEN, qPrintable(QString::number(acks.first().len)));
    // All three items are stored, because ArduPilot keeps home as item 0.
    QCOMPARE(_simulated()->items(MAV_MISSION_TYPE_MISSION).count(), 3);
}

void PlanManagerFaultsTest::acknowledgementWhileIdleChangesNothing()
{
    QVERIFY(_connect());
    PlanManager* manager = _manager(MAV_MISSION_TYPE_MISSION);
    QVERIFY(_run(manager, Transaction::Write, itemsFor(MAV_MISSION_TYPE_MISSION, 3)));
    // The spies are created after the write, so its own signals are not in them and empty means
    // that the stray message caused none.
    QSignalSpy errorSpy(manager, &PlanManager::error);
    QSignalSpy sendSpy(manager, &PlanManager::sendComplete);
    QSignalSpy removeSpy(manager, &PlanManager::removeAllComplete);
    QSignalSpy inProgressSpy(manager, &PlanManager::inProgressChanged);
    QSignalSpy receivedSpy(_connection.vehicle(), &Vehicle::mavlinkMessageReceived);

    mavlink_mission_ack_t ack{};
    // The message is addressed correctly and names the right plan type, so being idle is the only
    // reason left for the manager to disregard it.
    ack.target_system = static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId());
    ack.target_component = MAVLinkProtocol::gcsComponentId;
    ack.type = MAV_MISSION_ERROR;
    ack.mission_type = MAV_MISSION_TYPE_MISSION;
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_MISSION_ACK, ack);
    // Waits until the message has been received, since the checks below would hold trivially
    // before that.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(receivedSpy.cbegin(), receivedSpy.cend(), [](const QList<QVariant>& arguments) {
        return arguments.first().value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_MISSION_ACK;
    }), TavTestWaits::arrivalMs);

    QVERIFY(errorSpy.isEmpty());
    QVERIFY(sendSpy.isEmpty());
    QVERIFY(removeSpy.isEmpty());
    QVERIFY(inProgressSpy.isEmpty());
    // Three planned items less the dropped home.
    QCOMPARE(manager->itemList().count(), 2);
    // The next transfer runs as if nothing had come.
    QVERIFY(_run(manager, Transaction::Read));
    QCOMPARE(manager->itemList().count(), 2);
}

namespace {

// Two fences or rally lists, the second refused while the first goes.
GeoFenceManager::Fence fenceOf(const QGeoCoordinate& corner)
{
    // A triangle with corners at the given point and 300 m north and east of it. The return point
    // is 50 m out to the north-east, well inside, as the long side is about 212 m away from the
    // corner.
    GeoFenceManager::Fence fence;
    fence.polygons.emplace_back(true);
    fence.polygons.back().appendVertices(QList<QGeoCoordinate>{corner, corner.atDistanceAndAzimuth(300, 0),
                                                               corner.atDistanceAndAzimuth(300, 90)});
    fence.breachReturn = corner.atDistanceAndAzimuth(50, 45);
    fence.breachReturn.setAltitude(40);
    return fence;
}

QList<QGeoCoordinate> rallyPointsOf(const QGeoCoordinate& corner)
{
    // The points lie 100 m north and south of the corner, about 0.0009 degrees, which keeps them
    // clearly nearer to their own corner than to the other list's.
    return {corner.atDistanceAndAzimuth(100, 0), corner.atDistanceAndAzimuth(100, 180)};
}

// Starts a write of the list the corner names through the manager's own send.
bool startWrite(PlanManager* manager, MAV_MISSION_TYPE type, const QGeoCoordinate& corner)
{
    // The casts are not checked at run time, so type must be the one the manager was fetched with.
    // The result tells whether the write was started, not whether it succeeded.
    switch (type) {
    case MAV_MISSION_TYPE_FENCE:
        return static_cast<GeoFenceManager*>(manager)->sendToVehicle(fenceOf(corner));
    case MAV_MISSION_TYPE_RALLY:
        return static_cast<RallyPointManager*>(manager)->sendToVehicle(rallyPointsOf(corner));
    default:
        // Two items, because PX4 drops the first one as home and one must remain to be compared.
        return manager->writeMissionItems({waypoint(0, corner.latitude(), corner.longitude(), 0),
                                           waypoint(1, corner.latitude(), corner.longitude(), 20)});
    }
}

bool startClear(PlanManager* manager, MAV_MISSION_TYPE type)
{
    // Casts to the subclass, as startWrite does, so that the removeAll called is the one the fence
    // or rally manager itself offers.
    switch (type) {
    case MAV_MISSION_TYPE_FENCE:
        return static_cast<GeoFenceManager*>(manager)->removeAll();
    case MAV_MISSION_TYPE_RALLY:
        return static_cast<RallyPointManager*>(manager)->removeAll();
    default:
        return manager->removeAll();
    }
}

} // namespace

void PlanManagerFaultsTest::busyManagerRefusesAndKeepsItsWrite_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Transaction>("refused");

    const std::pair<const char*, int> types[] = {
        {"mission", MAV_MISSION_TYPE_MISSION}, {"fence", MAV_MISSION_TYPE_FENCE}, {"rally", MAV_MISSION_TYPE_RALLY}};
    const std::pair<const char*, Transaction> transactions[] = {
        {"write", Transaction::Write}, {"read", Transaction::Read}, {"clear", Transaction::Clear}};
    // Three plan types by three transactions give nine rows, named for example "fence read during
    // a write".
    for (const auto& [typeName, type] : types) {
        for (const auto& [name, transaction] : transactions) {
            QTest::addRow("%s %s during a write", typeName, name) << type << transaction;
        }
    }
}

// A transaction asked for while another runs does not start, says so to its
// caller, signals nothing, and leaves the running write and what the manager
// will keep of it as they were.
void PlanManagerFaultsTest::busyManagerRefusesAndKeepsItsWrite()
{
    QFETCH(int, type);
    QFETCH(Transaction, refused);
    const auto planType = static_cast<MAV_MISSION_TYPE>(type);
    QVERIFY(_connect());
    PlanManager* manager = _manager(planType);
    const QGeoCoordinate sent(47.0, 8.0);
    // A hundredth of a degree away in both directions, so a list from here can be told from the
    // one at sent.
    const QGeoCoordinate other(47.01, 8.01);
    QSignalSpy errorSpy(manager, &PlanManager::error);
    QSignalSpy sendSpy(manager, &PlanManager::sendComplete);
    QSignalSpy readSpy(manager, &PlanManager::newMissionItemsAvailable);
    QSignalSpy removeSpy(manager, &PlanManager::removeAllComplete);
    QVERIFY(startWrite(manager, planType, sent));
    // The write has to be running before the second request is made. The vehicle's answers need
    // the event loop, which does not run between the two calls.
    QVERIFY(manager->inProgress());

    // Begins as true, so the check below passes only if the refused call itself returned false.
    bool started = true;
    switch (refused) {
    case Transaction::Write:
        started = startWrite(manager, planType, other);
        break;
    case Transaction::Read:
        started = manager->loadFromVehicle();
        break;
    case Transaction::Clear:
        started = startClear(manager, planType);
        break;
    }

    QVERIFY(!started);
    // The refusal came first, so the completion awaited here is that of the original write, and
    // its flag must be false for success.
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QCOMPARE(sendSpy.first().first().toBool(), false);
    QVERIFY(!manager->inProgress());
    QCOMPARE(sendSpy.count(), 1);
    QVERIFY(errorSpy.isEmpty());
    QVERIFY(readSpy.isEmpty());
    QVERIFY(removeSpy.isEmpty());
    const QList<mavlink_mission_item_int_t> held = _simulated()->items(planType);
    QVERIFY(!held.isEmpty());
    // The lists lie a kilometre apart.
    QVERIFY(std::abs(held.first().x * 1e-7 - sent.latitude()) < 0.005);
    // Fence and rally managers also keep the plan in their own form. Those copies must still
    // describe the sent list, because a refused write could have replaced them even though nothing
    // went out.
    switch (planType) {
    case MAV_MISSION_TYPE_FENCE: {
        auto* fenceManager = static_cast<GeoFenceManager*>(manager);
        const GeoFenceManager::Fence expected = fenceOf(sent);
        QCOMPARE(fenceManager->polygons().size(), size_t(1));
        QCOMPARE(fenceManager->polygons().front().coordinateList(), expected.polygons.front().coordinateList());
        QCOMPARE(fenceManager->breachReturnPoint(), expected.breachReturn);
        break;
    }
    case MAV_MISSION_TYPE_RALLY:
        QCOMPARE(static_cast<RallyPointManager*>(manager)->points(), rallyPointsOf(sent));
        break;
    default:
        // A mission has no second form, so the manager's item count is compared with what the
        // vehicle holds: one waypoint.
        QCOMPARE(manager->itemList().count(), held.count());
        break;
    }
}

TAV_REGISTER_APP_TEST(PlanManagerTest)
TAV_REGISTER_APP_TEST(PlanManagerFaultsTest)
TAV_REGISTER_APP_TEST(PlanManagerListLimitTest)
TAV_REGISTER_APP_TEST(PlanManagerLossTest)

#include "PlanManagerTest.moc"
