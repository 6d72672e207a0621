/*
 * Brings up simulated vehicles and checks what the initial connect sequence leaves behind:
 * identity, capabilities, protocol version, parameters, plans and progress. A typical case
 * describes the simulated vehicle in a lambda, connects, attaches its spies while the sequence is
 * still running, waits for the end and then reads the Vehicle and the requests the simulated side
 * received. The simulated vehicle has to be described before connect(), because the sequence
 * starts asking as soon as the vehicle exists. Some cases hold the sequence at one step or let a
 * request fail, to show that it neither skips ahead nor gets stuck.
 */
#include "InitialConnectStateMachine.h"

#include "BringUpTestSetUp.h"
#include "CommTestHelpers.h"
#include "Fact.h"
#include "FirmwarePlugin.h"
#include "ConnectedSimulatedVehicle.h"
#include "GeoFenceController.h"
#include "GeoFenceManager.h"
#include "LinkConfiguration.h"
#include "MissionController.h"
#include "MissionManager.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "PlanMasterController.h"
#include "PlanStepTimeouts.h"
#include "RallyPointController.h"
#include "RallyPointManager.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedParameterHandler.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QJsonObject>
#include <QMap>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace VehicleTestHelpers;

namespace {

// The sum of the weights of the sequence's states. Progress is the weight already done divided by
// this, so changing a state's weight means changing this and the boundaries in the progress test.
constexpr int progressWeightTotal = 18;
// The bits a PX4 or ArduPilot vehicle must end up with when its AUTOPILOT_VERSION never arrives. A
// generic autopilot gets 0 instead.
constexpr quint64 assumedPlanCapabilities = 0xC00C;
constexpr quint64 fullCapabilities = MAV_PROTOCOL_CAPABILITY_MISSION_INT | MAV_PROTOCOL_CAPABILITY_COMMAND_INT |
                                     MAV_PROTOCOL_CAPABILITY_MAVLINK2 | MAV_PROTOCOL_CAPABILITY_MISSION_FENCE |
                                     MAV_PROTOCOL_CAPABILITY_MISSION_RALLY | MAV_PROTOCOL_CAPABILITY_TERRAIN;
constexpr quint64 vehicleUid = 0x1122334455667788ULL;
// The sequence's step that loads the parameters.
constexpr int parameterStateIndex = 4;
// Long enough that silent parameters hold the sequence for the whole test.
constexpr int heldParameterTimeoutMsecs = 600000;

// The identity that the answering vehicles report. Each value differs from what a vehicle without
// an answer shows, so a match proves that the message was read.
mavlink_autopilot_version_t px4AutopilotVersion()
{
    mavlink_autopilot_version_t version{};
    version.capabilities = fullCapabilities;
    version.uid = vehicleUid;
    // 1.15.2, beta.
    version.flight_sw_version = (1u << 24) | (15u << 16) | (2u << 8) | FIRMWARE_VERSION_TYPE_BETA;
    // Eight different bytes, so that a wrong byte order shows both in the custom version and in
    // the git hash.
    const uint8_t customVersion[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::copy(std::begin(customVersion), std::end(customVersion), version.flight_custom_version);
    return version;
}

// The MAV_CMD_REQUEST_MESSAGE commands that asked for the message.
int requestsFor(SimulatedVehicle* simulated, uint32_t msgid)
{
    int count = 0;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        // The wanted message id travels in param1 as a float. Message ids have at most 24 bits,
        // which a float holds exactly, so the cast gives back the same id.
        if (command.command == MAV_CMD_REQUEST_MESSAGE && static_cast<uint32_t>(command.param1) == msgid) {
            ++count;
        }
    }
    return count;
}

// Gives the manager for one plan type as its common base, so that one test body serves all three.
// Any other type gets the mission manager, and the vehicle keeps ownership.
PlanManager* planManagerOf(Vehicle* vehicle, MAV_MISSION_TYPE type)
{
    switch (type) {
    case MAV_MISSION_TYPE_FENCE:
        return vehicle->geoFenceManager();
    case MAV_MISSION_TYPE_RALLY:
        return vehicle->rallyPointManager();
    default:
        return vehicle->missionManager();
    }
}

// Takes the first argument of each recorded emission, in the order they came.
QList<float> floatsOf(const QSignalSpy& spy)
{
    QList<float> values;
    for (const QList<QVariant>& arguments : spy) {
        values.append(arguments.first().toFloat());
    }
    return values;
}

// Puts the values on one line for the failure message of the progress test.
QString textOf(const QList<float>& values)
{
    QStringList texts;
    for (float value : values) {
        texts.append(QString::number(static_cast<double>(value)));
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace

// A vehicle brought up by each case. The cases fall into independent
// classes, which CTest runs side by side.
class InitialConnectFixture : public QObject
{
    Q_OBJECT

private slots:
    // Declared once here and inherited, so it runs after each case and each data row of both test
    // classes.
    void cleanup();

protected:
    // The vehicle of the running case. cleanup() replaces it with a fresh one, so neither a set-up
    // lambda nor changed time-outs reach the next case.
    ConnectedSimulatedVehicle _connection;
};

// The sequence against a vehicle that answers.
class InitialConnectStateMachineTest : public InitialConnectFixture
{
    Q_OBJECT

private slots:
    void answeredRequestsSettleIdentityAndCapabilities();
    void progressRisesThroughEveryStateToOne();
    void parametersReadySendsTheClockAndWatchesAutoDisarm();
    void planReadBeforeTheSequenceGetsThereIsNotItsOwn_data();
    void planReadBeforeTheSequenceGetsThereIsNotItsOwn();
    void failedPlanReadEndsItsStep_data();
    void failedPlanReadEndsItsStep();
};

// The sequence where requests fail or the link carries none.
class InitialConnectFallbacksTest : public InitialConnectFixture
{
    Q_OBJECT

private slots:
    void failedRequestsLeaveAssumedValues_data();
    void failedRequestsLeaveAssumedValues();
    void highLatencyLinkSkipsTheLinkBoundRequests();
};

void InitialConnectFixture::cleanup()
{
    // The old connection is dropped before the application closes what is left, such as the
    // vehicle that the high latency case opens without this member.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void InitialConnectStateMachineTest::answeredRequestsSettleIdentityAndCapabilities()
{
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        BringUpTestSetUp::prepare(simulated);
        simulated.setAutopilotVersion(px4AutopilotVersion());
        // Protocol versions are written as hundreds: 200 stands for MAVLink 2.0 and 100 for 1.0.
        simulated.setProtocolMaxVersion(200);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
    });
    // The end of the test expects exactly one request for each message, and a repeat caused by a
    // slow answer would break that count.
    _connection.holdAckTimeouts();
    QVERIFY(_connection.connect());
    Vehicle* vehicle = _connection.vehicle();
    // The spies below are attached after the connection is up, so this makes sure that the
    // sequence's end is still to come and can be counted.
    QVERIFY(!vehicle->isInitialConnectComplete());
    QSignalSpy completeSpy(vehicle, &Vehicle::initialConnectComplete);
    QSignalSpy gitHashSpy(vehicle, &Vehicle::gitHashChanged);
    QSignalSpy capabilitiesSpy(vehicle, &Vehicle::capabilitiesKnownChanged);

    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));

    QCOMPARE(completeSpy.count(), 1);
    QVERIFY(vehicle->isInitialConnectComplete());
    QVERIFY(vehicle->initialPlanRequestComplete());
    QVERIFY(vehicle->capabilitiesKnown());
    // One change only: the bits go from unknown to the reported ones, with no assumed value
    // announced in between.
    QCOMPARE(capabilitiesSpy.count(), 1);
    // These are exactly the reported bits, terrain and MAVLINK2 included, which the assumed set
    // doesn't equal.
    QCOMPARE(vehicle->capabilityBits(), fullCapabilities);
    QCOMPARE(vehicle->maxProtoVersion(), 200u);
    QCOMPARE(vehicle->vehicleUID(), vehicleUid);
    QCOMPARE(vehicle->firmwareMajorVersion(), 1);
    QCOMPARE(vehicle->firmwareMinorVersion(), 15);
    QCOMPARE(vehicle->firmwarePatchVersion(), 2);
    QCOMPARE(vehicle->firmwareVersionType(), int(FIRMWARE_VERSION_TYPE_BETA));
    // PX4 packs its version into the low bytes, its git hash last byte first.
    QCOMPARE(vehicle->firmwareCustomMajorVersion(), 3);
    // Custom version bytes 0, 1 and 2 hold patch, minor and major, so 01 02 03 reads as 3.2.1.
    // This is separate from the 1.15.2 of flight_sw_version.
    QCOMPARE(vehicle->firmwareCustomMinorVersion(), 2);
    QCOMPARE(vehicle->firmwareCustomPatchVersion(), 1);
    QCOMPARE(vehicle->gitHash(), QStringLiteral("0807060504030201"));
    QCOMPARE(gitHashSpy.count(), 1);
    QCOMPARE(gitHashSpy.first().first().toString(), vehicle->gitHash());

    SimulatedVehicle* simulated = _connection.simulated();
    QCOMPARE(requestsFor(simulated, MAVLINK_MSG_ID_AUTOPILOT_VERSION), 1);
    QCOMPARE(requestsFor(simulated, MAVLINK_MSG_ID_PROTOCOL_VERSION), 1);
}

void InitialConnectStateMachineTest::parametersReadySendsTheClockAndWatchesAutoDisarm()
{
    const QString autoDisarmName = QStringLiteral("COM_DISARM_LAND");
    _connection.setSimulatedSetUp([autoDisarmName](SimulatedVehicle& simulated) {
        // The auto-disarm time starts above zero, which counts as switched on. The second
        // parameter is an ordinary one beside it.
        simulated.setParameters({{QStringLiteral("MPC_XY_VEL_MAX"), MAV_PARAM_TYPE_REAL32, 12.0},
                                 {autoDisarmName, MAV_PARAM_TYPE_REAL32, 2.0}});
        simulated.setAutopilotVersion(px4AutopilotVersion());
        simulated.setProtocolMaxVersion(200);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
    });
    QVERIFY(_connection.connect());
    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy autoDisarmSpy(vehicle, &Vehicle::autoDisarmChanged);
    QSignalSpy multiRotorLimitsSpy(vehicle, &Vehicle::haveMRSpeedLimChanged);
    QSignalSpy fixedWingLimitsSpy(vehicle, &Vehicle::haveFWSpeedLimChanged);

    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));

    // The messages cross the link on their own time and may reach the simulated vehicle after the
    // sequence has ended, hence the retry and not a plain compare.
    QTRY_COMPARE_WITH_TIMEOUT(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_SYSTEM_TIME).count(), 2,
                              TavTestWaits::arrivalMs);
    QCOMPARE(autoDisarmSpy.count(), 1);
    QVERIFY(vehicle->autoDisarm());
    QCOMPARE(multiRotorLimitsSpy.count(), 1);
    QCOMPARE(fixedWingLimitsSpy.count(), 1);
    // Whether limits exist is the firmware plugin's decision from the parameters, so the vehicle
    // is compared with the plugin and not with a fixed answer.
    QCOMPARE(vehicle->haveMRSpeedLimits(),
             vehicle->firmwarePlugin()->multiRotorSpeedLimitsAvailable(vehicle));

    // Changes the fact on the ground station's side. The vehicle follows at once, without a wait,
    // which shows that it watches the parameter and didn't just read it once: 2.0 means on, 0.0
    // means off.
    vehicle->parameterManager()->getParameter(MAV_COMP_ID_AUTOPILOT1, autoDisarmName)->setRawValue(0.0);
    QCOMPARE(autoDisarmSpy.count(), 2);
    QVERIFY(!vehicle->autoDisarm());
}

void InitialConnectStateMachineTest::planReadBeforeTheSequenceGetsThereIsNotItsOwn_data()
{
    QTest::addColumn<int>("planType");
    QTest::newRow("mission") << int(MAV_MISSION_TYPE_MISSION);
    QTest::newRow("geofence") << int(MAV_MISSION_TYPE_FENCE);
    QTest::newRow("rally points") << int(MAV_MISSION_TYPE_RALLY);
}

void InitialConnectStateMachineTest::planReadBeforeTheSequenceGetsThereIsNotItsOwn()
{
    QFETCH(int, planType);
    const auto type = static_cast<MAV_MISSION_TYPE>(planType);
    // Being constexpr, it can be used inside the lambda without being captured.
    constexpr int itemCount = 3;
    _connection.setSimulatedSetUp([type](SimulatedVehicle& simulated) {
        // MAVLink 2 carries the plan type. The sequence stays at the
        // parameters, which never come.
        simulated.setAutopilotVersion(px4AutopilotVersion());
        simulated.setProtocolMaxVersion(200);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
        simulated.parameterHandler()->setSilent(true);
        QList<mavlink_mission_item_int_t> items;
        for (int seq = 0; seq < itemCount; ++seq) {
            mavlink_mission_item_int_t item{};
            // The three items are numbered 0, 1 and 2 without a gap, and each carries the plan
            // type of the list it is stored in.
            item.seq = static_cast<uint16_t>(seq);
            item.command = MAV_CMD_NAV_WAYPOINT;
            item.frame = MAV_FRAME_GLOBAL_RELATIVE_ALT_INT;
            item.mission_type = static_cast<uint8_t>(type);
            items.append(item);
        }
        simulated.missionHandler()->setItems(type, items);
    });
    QVERIFY(_connection.connect());
    Vehicle* vehicle = _connection.vehicle();
    ParameterManager::Timing parameterTiming;
    // Both time-outs are raised to ten minutes. If either ran out, the sequence could leave the
    // parameter state during the test, and the check that it stays there would mean nothing.
    parameterTiming.initialListTimeoutMsecs = heldParameterTimeoutMsecs;
    parameterTiming.waitingParamTimeoutMsecs = heldParameterTimeoutMsecs;
    vehicle->parameterManager()->setTiming(parameterTiming);
    const InitialConnectStateMachine* sequence = vehicle->initialConnectStateMachine();
    // The read must not start earlier: only here is it certain that the sequence has passed the
    // steps before the parameters and is waiting.
    QTRY_COMPARE_WITH_TIMEOUT(sequence->stateIndex(), parameterStateIndex, TavTestWaits::arrivalMs);

    // The user's read ends while the sequence still waits for parameters.
    PlanManager* manager = planManagerOf(vehicle, type);
    QSignalSpy loadedSpy(manager, &PlanManager::newMissionItemsAvailable);
    manager->loadFromVehicle();
    QVERIFY(loadedSpy.wait(TavTestWaits::arrivalMs));

    // The read keeps what it read, and the sequence does not take it for its
    // own plan step: it neither moves on nor starts a read of its own.
    QCOMPARE(manager->itemList().count(), itemCount);
    QCOMPARE(sequence->stateIndex(), parameterStateIndex);
    // All three managers are checked, since a sequence that took the read for its own step would
    // go on by starting the read of another list.
    QVERIFY(!vehicle->missionManager()->inProgress());
    QVERIFY(!vehicle->geoFenceManager()->inProgress());
    QVERIFY(!vehicle->rallyPointManager()->inProgress());
}

void InitialConnectStateMachineTest::progressRisesThroughEveryStateToOne()
{
    // With every request answered, no state is skipped within another.
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        BringUpTestSetUp::prepare(simulated);
        simulated.setAutopilotVersion(px4AutopilotVersion());
        simulated.setProtocolMaxVersion(200);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
    });
    QVERIFY(_connection.connect());
    Vehicle* vehicle = _connection.vehicle();
    // Attached right after connect(), before the event loop has carried the sequence through its
    // states.
    QSignalSpy progressSpy(vehicle->initialConnectStateMachine(), &InitialConnectStateMachine::progressUpdate);
    QSignalSpy loadProgressSpy(vehicle, &Vehicle::loadProgressChanged);

    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));

    const QList<float> progress = floatsOf(progressSpy);
    // Guards the calls of first() and last() below, which need at least one value.
    QVERIFY(!progress.isEmpty());
    // Equal neighbours are allowed, a step back is not. On failure the whole list is printed.
    QVERIFY2(std::is_sorted(progress.cbegin(), progress.cend()), qPrintable(textOf(progress)));
    QVERIFY(progress.first() >= 0.0f);
    QCOMPARE(progress.last(), 1.0f);
    // The step into each later state shows the weights of the states before
    // it; the parameter state starts at 8/18.
    for (int weightsDone : {1, 2, 3, 8, 13, 15, 16, 17}) {
        const float boundary = static_cast<float>(weightsDone) / progressWeightTotal;
        QVERIFY2(std::any_of(progress.cbegin(), progress.cend(),
                             [boundary](float value) { return qFuzzyCompare(value, boundary); }),
                 qPrintable(QStringLiteral("no progress %1/18").arg(weightsDone)));
    }

    // The parameter download moves the progress within its state's weight.
    const float parametersStart = 8.0f / progressWeightTotal;
    const float parametersEnd = 13.0f / progressWeightTotal;
    // Strictly between 8/18 (about 0.444) and 13/18 (about 0.722), so the two boundaries
    // themselves don't satisfy it.
    QVERIFY(std::any_of(progress.cbegin(), progress.cend(), [&](float value) {
        return value > parametersStart && value < parametersEnd;
    }));

    // The vehicle showed the sequence's progress, and nothing once it ended.
    QVERIFY(!loadProgressSpy.isEmpty());
    QCOMPARE(loadProgressSpy.last().first().toFloat(), 0.0f);
    QCOMPARE(vehicle->loadProgress(), 0.0f);
}

// The first two columns set up the vehicle, the other three are what must come out of it. Each row
// has AUTOPILOT_VERSION missing and differs in who is asked and what is still answered.
void InitialConnectFallbacksTest::failedRequestsLeaveAssumedValues_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<bool>("requestsUnanswered");
    QTest::addColumn<quint64>("capabilities");
    QTest::addColumn<unsigned>("maxProtoVersion");
    QTest::addColumn<bool>("protocolRequested");

    // AUTOPILOT_VERSION runs before PROTOCOL_VERSION: the assumed bits never
    // carry MAVLINK2.
    QTest::newRow("PX4, AUTOPILOT_VERSION acknowledged but never sent")
        << int(MAV_AUTOPILOT_PX4) << false << assumedPlanCapabilities << 200u << true;
    // Without any answer the protocol version stays at 100, while the assumed capabilities are the
    // same as in the row above.
    QTest::newRow("PX4, no request acknowledged")
        << int(MAV_AUTOPILOT_PX4) << true << assumedPlanCapabilities << 100u << true;
    QTest::newRow("generic autopilot gets no plan capabilities")
        << int(MAV_AUTOPILOT_GENERIC) << false << quint64(0) << 200u << true;
    // Its protocol version comes from its MAVLink 2 traffic alone.
    QTest::newRow("ArduPilot is never asked for PROTOCOL_VERSION")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << false << assumedPlanCapabilities << 200u << false;
}

void InitialConnectFallbacksTest::failedRequestsLeaveAssumedValues()
{
    QFETCH(int, autopilot);
    QFETCH(bool, requestsUnanswered);
    QFETCH(quint64, capabilities);
    QFETCH(unsigned, maxProtoVersion);
    QFETCH(bool, protocolRequested);

    _connection.setSimulatedSetUp([requestsUnanswered](SimulatedVehicle& simulated) {
        // Identity is never sent; the protocol version is, when asked.
        BringUpTestSetUp::prepare(simulated);
        simulated.setProtocolMaxVersion(200);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
        // Set for the command as a whole, so in the unanswered row requests for any message get no
        // acknowledgement.
        simulated.setCommandUnanswered(MAV_CMD_REQUEST_MESSAGE, requestsUnanswered);
    });
    QVERIFY(_connection.connect(static_cast<MAV_AUTOPILOT>(autopilot)));
    Vehicle* vehicle = _connection.vehicle();
    if (requestsUnanswered) {
        // Every request of the sequence goes unanswered: no answer is on its
        // way to race the time-outs, which give up soon.
        _connection.shortenAckTimeouts();
    }

    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));

    // Assumed bits count as known too, even when they are 0, so nothing keeps waiting for the
    // message that never came.
    QVERIFY(vehicle->capabilitiesKnown());
    QCOMPARE(vehicle->capabilityBits(), capabilities);
    QCOMPARE(vehicle->maxProtoVersion(), maxProtoVersion);
    QCOMPARE(vehicle->vehicleUID(), quint64(0));
    QVERIFY(vehicle->gitHash().isEmpty());
    // Skipped plan downloads still complete the plan request.
    QVERIFY(vehicle->initialPlanRequestComplete());
    // Only whether it was asked is compared, not how often, since an unanswered request may be
    // repeated.
    QCOMPARE(requestsFor(_connection.simulated(), MAVLINK_MSG_ID_PROTOCOL_VERSION) > 0, protocolRequested);
}

// A satellite link carries no identity, protocol or plan requests; the
// modes, component information and parameters are still asked for.
void InitialConnectFallbacksTest::highLatencyLinkSkipsTheLinkBoundRequests()
{
    auto simulated = std::make_unique<SimulatedVehicle>();
    simulated->setIds(ConnectedSimulatedVehicle::systemId, MAV_COMP_ID_AUTOPILOT1);
    BringUpTestSetUp::prepare(*simulated);
    // The vehicle could answer both requests, so the missing capabilities at the end come from not
    // asking and not from a vehicle that stays silent.
    simulated->setAutopilotVersion(px4AutopilotVersion());
    simulated->setProtocolMaxVersion(200);
    QVERIFY(simulated->startUdp());
    quint16 localPort = 0;
    {
        // Binding to port 0 lets the system pick a free port. The inner scope closes the probe
        // again, so that the link can bind the same port.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        localPort = probe.localPort();
    }
    const SharedLinkInterfacePtr link =
        CommTestHelpers::openUdpLink(QStringLiteral("satellite"), {simulated->port()}, localPort);
    QVERIFY(link);
    // Marked before the first heartbeat can make the vehicle: the simulated
    // vehicle learns of the ground station only now.
    link->linkConfiguration()->setHighLatency(true);
    // Attached before the simulated vehicle learns the address, since the first heartbeat after
    // that can already add the vehicle.
    QSignalSpy addedSpy(multiVehicleManager(), &MultiVehicleManager::vehicleAdded);
    simulated->addUdpPeer(QHostAddress(QHostAddress::LocalHost), localPort);
    QVERIFY(addedSpy.wait(TavTestWaits::arrivalMs));
    Vehicle* vehicle = addedSpy.first().first().value<Vehicle*>();

    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));

    // Unlike after a failed request, no assumed bits are set here: the capabilities stay unknown
    // when the question was never asked.
    QVERIFY(!vehicle->capabilitiesKnown());
    // Plans that aren't requested still count as done, so whoever waits for the initial plan
    // request isn't left waiting.
    QVERIFY(vehicle->initialPlanRequestComplete());
    QCOMPARE(requestsFor(simulated.get(), MAVLINK_MSG_ID_AUTOPILOT_VERSION), 0);
    QCOMPARE(requestsFor(simulated.get(), MAVLINK_MSG_ID_PROTOCOL_VERSION), 0);
    // Shows that requests do get through this link, so the two zeros above mean that those
    // messages were skipped.
    QVERIFY(requestsFor(simulated.get(), MAVLINK_MSG_ID_AVAILABLE_MODES) > 0);
}

#include "InitialConnectStateMachineTest.moc"

// One row for each list, so that each of the three plan steps is the failing one once while the
// other two can be read.
void InitialConnectStateMachineTest::failedPlanReadEndsItsStep_data()
{
    QTest::addColumn<int>("planType");
    QTest::newRow("mission") << int(MAV_MISSION_TYPE_MISSION);
    QTest::newRow("geofence") << int(MAV_MISSION_TYPE_FENCE);
    QTest::newRow("rally points") << int(MAV_MISSION_TYPE_RALLY);
}

// The vehicle never answers the sequence's request for one list: the read
// gives up as failed, nothing of the list is taken for the vehicle's and the
// sequence goes on to its end.
void InitialConnectStateMachineTest::failedPlanReadEndsItsStep()
{
    QFETCH(int, planType);
    const auto type = static_cast<MAV_MISSION_TYPE>(planType);
    _connection.setSimulatedSetUp([type](SimulatedVehicle& simulated) {
        BringUpTestSetUp::prepare(simulated);
        simulated.setAutopilotVersion(px4AutopilotVersion());
        simulated.setProtocolMaxVersion(200);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
        // Only this list stops. The value -1 means before the first item, at the request for the
        // list itself, and the call that expires the read below must name the same point.
        simulated.missionHandler()->setDownloadStopsAt(type, -1);
    });
    QVERIFY(_connection.connect());
    Vehicle* vehicle = _connection.vehicle();
    PlanManager* manager = planManagerOf(vehicle, type);
    // Set long before the sequence reaches its plan, after the parameters.
    manager->setTiming(PlanStepTimeouts::held());
    // Both are attached before the read begins, so between them they record how it ended: one
    // failure and no new items.
    QSignalSpy newItemsSpy(manager, &PlanManager::newMissionItemsAvailable);
    QSignalSpy failedSpy(manager, &PlanManager::readFailed);

    // This has to come before the wait for the end: the sequence stands at this plan step until
    // its read has failed.
    QVERIFY(PlanStepTimeouts::expireStoppedRead(manager, *_connection.simulated(), type, -1));
    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));
    QVERIFY(vehicle->initialPlanRequestComplete());
    QCOMPARE(failedSpy.count(), 1);
    QVERIFY(newItemsSpy.isEmpty());
    QVERIFY(manager->itemList().isEmpty());

    // The pilot's own plan, then told to show the vehicle's, as the answer
    // to the prompt of a newly active vehicle does: the list never read
    // stays as the pilot had it, and is not taken for the vehicle's.
    PlanMasterController plan;
    plan.start();
    // The controller has picked up the connected vehicle, which the call to show the vehicle's
    // plan depends on.
    QCOMPARE(plan.managerVehicle(), vehicle);
    MissionController* mission = plan.missionController();
    const QGeoCoordinate corner(47.39, 8.54);
    mission->insertSimpleMissionItem(corner.atDistanceAndAzimuth(100, 0), -1);
    mission->insertSimpleMissionItem(corner.atDistanceAndAzimuth(200, 90), -1);
    // Two opposite corners, 300 m north-west and 300 m south-east of the point, span the fence
    // polygon.
    plan.geoFenceController()->addInclusionPolygon(corner.atDistanceAndAzimuth(300, 315),
                                                   corner.atDistanceAndAzimuth(300, 135));
    plan.rallyPointController()->addPoint(corner.atDistanceAndAzimuth(150, 180));
    // Taken before the vehicle's plan is shown, as the state that the unread list must still have
    // afterwards.
    const QJsonObject own = plan.saveToJson().object();
    // Only the part of the failed list is compared, as the other two were read and may rightly be
    // replaced by the vehicle's.
    const QMap<int, QString> parts = {{MAV_MISSION_TYPE_MISSION, QStringLiteral("mission")},
                                      {MAV_MISSION_TYPE_FENCE, QStringLiteral("geoFence")},
                                      {MAV_MISSION_TYPE_RALLY, QStringLiteral("rallyPoints")}};

    plan.showPlanFromManagerVehicle();
    // Showing the plan uses what the managers already hold, so no new read is under way that could
    // change the result later.
    QVERIFY(!plan.syncInProgress());
    QCOMPARE(plan.saveToJson().object()[parts[type]], own[parts[type]]);
    if (type == MAV_MISSION_TYPE_MISSION) {
        // The two waypoints inserted above and one further entry that the list holds besides them.
        QCOMPARE(mission->visualItems()->count(), 3);
        QVERIFY(!mission->vehicleHoldsMission());
    }
}

// Each class is registered on its own, which lets them run side by side. The shared fixture has no
// cases and isn't registered.
TAV_REGISTER_APP_TEST(InitialConnectStateMachineTest)
TAV_REGISTER_APP_TEST(InitialConnectFallbacksTest)
