#include "Vehicle.h"

#include "BringUpTestSetUp.h"
#include "CommandResults.h"
#include "ConnectedSimulatedVehicle.h"
#include "OwedCalibrationAnswers.h"
#include "Tav.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

using namespace VehicleTestHelpers;

namespace {

// An upper bound that only ends a hung test.
constexpr int hungWaitMs = TavTestWaits::arrivalMs;
// Longer than any test: a wait ends only where a case ends it.
constexpr int heldWaitMs = 600000;

// What the command queue told one caller.
struct WaitOutcome {
    int results = 0;
    int progresses = 0;
    int result = -1;
    int failureCode = -1;
};

void recordWaitResult(void* context, int /*componentId*/, const mavlink_command_ack_t& ack,
                      Vehicle::MavCmdResultFailureCode_t failureCode)
{
    auto* outcome = static_cast<WaitOutcome*>(context);
    ++outcome->results;
    outcome->result = ack.result;
    outcome->failureCode = failureCode;
}

void recordWaitProgress(void* context, int /*componentId*/, const mavlink_command_ack_t& /*ack*/)
{
    ++static_cast<WaitOutcome*>(context)->progresses;
}

Vehicle::MavCmdAckHandlerInfo_s waitHandlersFor(WaitOutcome& outcome)
{
    Vehicle::MavCmdAckHandlerInfo_s info;
    info.onResult = recordWaitResult;
    info.resultContext = &outcome;
    info.onProgress = recordWaitProgress;
    info.progressContext = &outcome;
    return info;
}

mavlink_command_ack_t commandAck(MAV_CMD command, int result)
{
    mavlink_command_ack_t ack{};
    ack.command = static_cast<uint16_t>(command);
    ack.result = static_cast<uint8_t>(result);
    return ack;
}

} // namespace

// A vehicle through its bring-up for each case.
class VehicleCommandWaitsFixture : public QObject
{
    Q_OBJECT

protected:
    ConnectedSimulatedVehicle _connection;

private slots:
    void init();
    void cleanup();
};

// A command the vehicle says it works on, on a command clock that moves
// only when told: each progress answer renews its wait, for so long only.
class VehicleCommandProgressTest : public VehicleCommandWaitsFixture
{
    Q_OBJECT

private slots:
    void progressRenewsTheWaitForSoLongOnly_data();
    void progressRenewsTheWaitForSoLongOnly();

private:
    // Outlives the vehicle, which reads it until it is gone.
    qint64 _now = 0;
};

// A calibration start asked while the command queue's own calibration
// command still waits for its answer. The vehicle answers in order, and an
// answer names only the command: each answer still ends its own request.
class VehicleQueuedCalibrationCommandTest : public VehicleCommandWaitsFixture
{
    Q_OBJECT

private slots:
    void startAndQueuedCommandEachEndOnTheirOwnAnswer_data();
    void startAndQueuedCommandEachEndOnTheirOwnAnswer();
};

void VehicleCommandWaitsFixture::init()
{
    QVERIFY(BringUpTestSetUp::connectAfterInitialConnect(_connection));
}

void VehicleCommandWaitsFixture::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void VehicleCommandProgressTest::progressRenewsTheWaitForSoLongOnly_data()
{
    QTest::addColumn<int>("command");
    // The vehicle's final answer comes past the bound, within the last wait
    // that progress renewed; otherwise it never comes.
    QTest::addColumn<bool>("answered");

    QTest::newRow("calibration command, never answered") << int(MAV_CMD_PREFLIGHT_CALIBRATION) << false;
    QTest::newRow("calibration command, answered in its last wait") << int(MAV_CMD_PREFLIGHT_CALIBRATION) << true;
    QTest::newRow("servo command, never answered") << int(MAV_CMD_DO_SET_SERVO) << false;
}

// The vehicle says it works on the command well within each wait, up to the
// bound and once past it. Before the bound each progress renews the wait,
// so an honest answer after the bound still ends the command; the progress
// past the bound renews nothing, and the command is given up at the end of
// the last wait renewed, as a command that got no answer. A command beside
// it, which the vehicle never said it works on, is given up at its own
// deadline: only then has the queue looked at its waits at that moment.
void VehicleCommandProgressTest::progressRenewsTheWaitForSoLongOnly()
{
    QFETCH(int, command);
    QFETCH(bool, answered);
    const auto commandId = static_cast<MAV_CMD>(command);
    const MAV_CMD besideId = MAV_CMD_NAV_TAKEOFF;
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->setCommandUnanswered(uint16_t(commandId), true);
    simulated->setCommandUnanswered(uint16_t(besideId), true);
    // Going on from the real clock, what the vehicle queued before keeps
    // its wait.
    _now = Tav::monotonicMsecs();
    vehicle->setCommandClock([this] { return _now; });
    const int ackTimeout = vehicle->commandTiming().ackTimeoutMsecs;
    const int step = ackTimeout / 2;
    WaitOutcome outcome;
    const Vehicle::MavCmdAckHandlerInfo_s handlers = waitHandlersFor(outcome);
    WaitOutcome beside;
    const Vehicle::MavCmdAckHandlerInfo_s besideHandlers = waitHandlersFor(beside);
    QSignalSpy heldStartsSent(vehicle, &Vehicle::heldCalibrationStartSent);

    vehicle->_sendMavCommandWorker(false, false, &handlers, MAV_COMP_ID_AUTOPILOT1, commandId, MAV_FRAME_GLOBAL, 0,
                                   0, 0, 0, 0, 0, 0);
    vehicle->_sendMavCommandWorker(false, false, &besideHandlers, MAV_COMP_ID_AUTOPILOT1, besideId,
                                   MAV_FRAME_GLOBAL, 0, 0, 0, 0, 0, 0, 0);
    // A start asked meanwhile waits for the calibration command's end.
    if (commandId == MAV_CMD_PREFLIGHT_CALIBRATION) {
        QVERIFY(vehicle->calibrationStartHeld(vehicle->startCalibration(Vehicle::CalibrationGyro, this)));
    }
    const qint64 bound = _now + OwedCalibrationAnswers::longestOwedMsecs;
    int progresses = 0;
    while (_now + step < bound) {
        _now += step;
        _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                                commandAck(commandId, MAV_RESULT_IN_PROGRESS));
        ++progresses;
    }
    const qint64 lastRenewed = _now;
    _now = bound + 1;
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                            commandAck(commandId, MAV_RESULT_IN_PROGRESS));
    ++progresses;
    // The deliveries ran no event loop: the queue has not yet looked at
    // its waits since it sent the commands.
    QCOMPARE(beside.results, 0);

    if (answered) {
        _now = lastRenewed + ackTimeout;
        QTRY_COMPARE_WITH_TIMEOUT(beside.results, 1, hungWaitMs);
        QCOMPARE(beside.failureCode, int(Vehicle::MavCmdFailureNoResponse));
        QCOMPARE(outcome.results, 0);
        _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_COMMAND_ACK,
                                commandAck(commandId, MAV_RESULT_ACCEPTED));
        QCOMPARE(outcome.results, 1);
        QCOMPARE(outcome.result, int(MAV_RESULT_ACCEPTED));
        QCOMPARE(outcome.failureCode, int(Vehicle::MavCmdFailureNone));
    } else {
        _now = lastRenewed + ackTimeout + 1;
        QTRY_COMPARE_WITH_TIMEOUT(outcome.results, 1, hungWaitMs);
        QCOMPARE(outcome.result, int(MAV_RESULT_FAILED));
        QCOMPARE(outcome.failureCode, int(Vehicle::MavCmdFailureNoResponse));
        QCOMPARE(beside.results, 1);
    }
    QCOMPARE(outcome.progresses, progresses);
    QVERIFY(!vehicle->isMavCommandPending(MAV_COMP_ID_AUTOPILOT1, commandId));
    // Nothing the calibration command held back waits any longer.
    const int heldStarts = commandId == MAV_CMD_PREFLIGHT_CALIBRATION ? 1 : 0;
    QTRY_COMPARE_WITH_TIMEOUT(heldStartsSent.size(), heldStarts, hungWaitMs);
    vehicle->expireCalibrationAnswers();
    QVERIFY(!vehicle->calibrationAnswerOwed());
    // Everything sent has arrived by now on loopback; a command the vehicle
    // works on is never sent twice (the held start is a command of its own).
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(uint16_t(besideId)).size(), 1, hungWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(uint16_t(commandId)).size(), 1 + heldStarts, hungWaitMs);
}

void VehicleQueuedCalibrationCommandTest::startAndQueuedCommandEachEndOnTheirOwnAnswer_data()
{
    // The vehicle's answers to the queue's command, the last of them final,
    // then its answer to the start.
    QTest::addColumn<QList<int>>("queuedAnswers");
    QTest::addColumn<int>("startAnswer");

    QTest::newRow("queued command denied, start accepted") << QList<int>{MAV_RESULT_DENIED} << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("queued command accepted, start failed") << QList<int>{MAV_RESULT_ACCEPTED} << int(MAV_RESULT_FAILED);
    QTest::newRow("queued command in progress then accepted, start failed")
        << QList<int>{MAV_RESULT_IN_PROGRESS, MAV_RESULT_ACCEPTED} << int(MAV_RESULT_FAILED);
}

// The queue's command (a calibration page's stop, all parameters zero) went
// out first and is answered first: its answers end it, and tell the start
// nothing. Whether the start goes out at once or once the queue's command
// has its answer, the next answer is the start's.
void VehicleQueuedCalibrationCommandTest::startAndQueuedCommandEachEndOnTheirOwnAnswer()
{
    QFETCH(QList<int>, queuedAnswers);
    QFETCH(int, startAnswer);
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, true);
    Vehicle::CommandTiming timing = vehicle->commandTiming();
    timing.ackTimeoutMsecs = heldWaitMs;
    vehicle->setCommandTiming(timing);
    vehicle->setCalibrationTiming({heldWaitMs, heldWaitMs, heldWaitMs});
    CommandResults queuedResults(vehicle, {MAV_CMD_PREFLIGHT_CALIBRATION});
    QSignalSpy startAnswers(vehicle, &Vehicle::calibrationAnswered);
    const int component = vehicle->defaultComponentId();

    vehicle->sendMavCommand(component, MAV_CMD_PREFLIGHT_CALIBRATION, false);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, hungWaitMs);
    const int request = vehicle->startCalibration(Vehicle::CalibrationGyro, this);
    const auto answersOfStart = [&startAnswers, request] {
        QList<QList<QVariant>> answers;
        for (const QList<QVariant>& answer : startAnswers) {
            if (answer.at(0).toInt() == request) {
                answers.append(answer);
            }
        }
        return answers;
    };

    for (int answer : queuedAnswers) {
        simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, commandAck(MAV_CMD_PREFLIGHT_CALIBRATION, answer));
    }
    QTRY_COMPARE_WITH_TIMEOUT(queuedResults.count(), 1, hungWaitMs);
    QCOMPARE(queuedResults.first(), (QList<QVariant>{ConnectedSimulatedVehicle::systemId, component,
                                                     int(MAV_CMD_PREFLIGHT_CALIBRATION), queuedAnswers.last(),
                                                     int(Vehicle::MavCmdFailureNone)}));
    QVERIFY(answersOfStart().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2, hungWaitMs);
    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, commandAck(MAV_CMD_PREFLIGHT_CALIBRATION, startAnswer));
    QTRY_COMPARE_WITH_TIMEOUT(answersOfStart().size(), 1, hungWaitMs);
    QCOMPARE(answersOfStart().first(),
             (QList<QVariant>{request, startAnswer, int(Vehicle::MavCmdFailureNone)}));
    QCOMPARE(queuedResults.count(), 1);
    QVERIFY(!vehicle->calibrationAnswerOwed());
}

#include "VehicleCommandWaitsTest.moc"

TAV_REGISTER_APP_TEST(VehicleCommandProgressTest)
TAV_REGISTER_APP_TEST(VehicleQueuedCalibrationCommandTest)
