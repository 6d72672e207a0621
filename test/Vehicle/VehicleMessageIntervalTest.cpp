#include "Vehicle.h"

#include "BringUpTestSetUp.h"
#include "CommandResults.h"
#include "ConnectedSimulatedVehicle.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QTest>

#include <algorithm>

using namespace VehicleTestHelpers;

namespace {

constexpr float tuningIntervalUs = 10000.0f;
constexpr float defaultInterval = 0.0f;
// An upper bound on a give-up: it only ends a test whose command hangs.
constexpr int giveUpWaitMs = TavTestWaits::arrivalMs;

// (message id, interval) of each MAV_CMD_SET_MESSAGE_INTERVAL, in order.
QList<QPair<float, float>> intervalCommandsOf(SimulatedVehicle* simulated)
{
    QList<QPair<float, float>> commands;
    for (const mavlink_command_long_t& command : simulated->receivedCommands(MAV_CMD_SET_MESSAGE_INTERVAL)) {
        commands.append({command.param1, command.param2});
    }
    return commands;
}

bool markerArrived(SimulatedVehicle* simulated, float param1)
{
    const QList<mavlink_command_long_t> servos = simulated->receivedCommands(MAV_CMD_DO_SET_SERVO);
    return std::any_of(servos.cbegin(), servos.cend(),
                       [param1](const mavlink_command_long_t& servo) { return servo.param1 == param1; });
}

} // namespace

class VehicleMessageIntervalTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ratesAreRaisedAndRestoredWhateverTheAnswer_data();
    void ratesAreRaisedAndRestoredWhateverTheAnswer();
    void refusedAsDuplicateTheRateWaitsItsTurn();
    void lateAcknowledgementAfterGiveUpSkipsNothing();

private:
    ConnectedSimulatedVehicle _connection;
};

void VehicleMessageIntervalTest::init()
{
    // The sequence's requests stay out of the way of the commands under test.
    QVERIFY(BringUpTestSetUp::connectAfterInitialConnect(_connection));
}

void VehicleMessageIntervalTest::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void VehicleMessageIntervalTest::ratesAreRaisedAndRestoredWhateverTheAnswer_data()
{
    QTest::addColumn<bool>("unanswered");
    QTest::addColumn<int>("result");

    QTest::newRow("accepted") << false << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("denied") << false << int(MAV_RESULT_DENIED);
}

void VehicleMessageIntervalTest::ratesAreRaisedAndRestoredWhateverTheAnswer()
{
    QFETCH(bool, unanswered);
    QFETCH(int, result);

    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->setCommandUnanswered(MAV_CMD_SET_MESSAGE_INTERVAL, unanswered);
    simulated->setCommandResult(MAV_CMD_SET_MESSAGE_INTERVAL, static_cast<MAV_RESULT>(result));

    vehicle->setPIDTuningTelemetryMode(Vehicle::ModeRateAndAttitude);
    QTRY_COMPARE_WITH_TIMEOUT(intervalCommandsOf(simulated).count(), 2, TavTestWaits::arrivalMs);

    vehicle->setPIDTuningTelemetryMode(Vehicle::ModeDisabled);
    QTRY_COMPARE_WITH_TIMEOUT(intervalCommandsOf(simulated).count(), 4, TavTestWaits::arrivalMs);

    // One command at a time, each after the previous one's outcome; the
    // restore goes back the way the rates were raised.
    const QList<QPair<float, float>> expected{
        {float(MAVLINK_MSG_ID_ATTITUDE_TARGET), tuningIntervalUs},
        {float(MAVLINK_MSG_ID_ATTITUDE_QUATERNION), tuningIntervalUs},
        {float(MAVLINK_MSG_ID_ATTITUDE_QUATERNION), defaultInterval},
        {float(MAVLINK_MSG_ID_ATTITUDE_TARGET), defaultInterval},
    };
    QCOMPARE(intervalCommandsOf(simulated), expected);

    // Idle again: a new request starts at once.
    vehicle->setPIDTuningTelemetryMode(Vehicle::ModeAltitudeAndAirspeed);
    QTRY_COMPARE_WITH_TIMEOUT(intervalCommandsOf(simulated).count(), 6, TavTestWaits::arrivalMs);
}

// The ArduPilot stream watchdog's own command is still waiting when the
// configurator starts: its command is refused as a duplicate, and it sends
// that same rate again later instead of running through the list unsent.
void VehicleMessageIntervalTest::refusedAsDuplicateTheRateWaitsItsTurn()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->setCommandUnanswered(MAV_CMD_SET_MESSAGE_INTERVAL, true);
    _connection.shortenAckTimeouts();
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_SET_MESSAGE_INTERVAL, false,
                            float(MAVLINK_MSG_ID_HOME_POSITION), 1000000.0f);
    QTRY_COMPARE_WITH_TIMEOUT(intervalCommandsOf(simulated).count(), 1, TavTestWaits::arrivalMs);

    vehicle->setPIDTuningTelemetryMode(Vehicle::ModeRateAndAttitude);
    // The watchdog's command times out; then the vehicle answers again.
    simulated->setCommandUnanswered(MAV_CMD_SET_MESSAGE_INTERVAL, false);
    const QList<QPair<float, float>> expected{
        {float(MAVLINK_MSG_ID_HOME_POSITION), 1000000.0f},
        {float(MAVLINK_MSG_ID_ATTITUDE_TARGET), tuningIntervalUs},
        {float(MAVLINK_MSG_ID_ATTITUDE_QUATERNION), tuningIntervalUs},
    };
    QTRY_COMPARE_WITH_TIMEOUT(intervalCommandsOf(simulated), expected, giveUpWaitMs);
}

// The vehicle answers too late: the command is given up, and its
// acknowledgement arrives while the configurator waits to send it again.
// That acknowledgement must not count for the next rate.
void VehicleMessageIntervalTest::lateAcknowledgementAfterGiveUpSkipsNothing()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    Vehicle::CommandTiming timing;
    timing.ackTimeoutMsecs = ConnectedSimulatedVehicle::quietAckTimeoutMsecs;
    timing.checkIntervalMsecs = ConnectedSimulatedVehicle::checkIntervalMsecs;
    timing.messageIntervalRepeatMsecs = 60000;
    vehicle->setCommandTiming(timing);
    simulated->setCommandUnanswered(MAV_CMD_SET_MESSAGE_INTERVAL, true);

    simulated->setCommandUnanswered(MAV_CMD_DO_SET_SERVO, true);

    vehicle->setPIDTuningTelemetryMode(Vehicle::ModeRateAndAttitude);
    QTRY_COMPARE_WITH_TIMEOUT(intervalCommandsOf(simulated).count(), 1, TavTestWaits::arrivalMs);
    // A probe with the same time-out, queued later: once it is given up, so
    // is the configurator's command.
    CommandResults resultSpy(vehicle, {MAV_CMD_DO_SET_SERVO});
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_DO_SET_SERVO, false);
    QTRY_COMPARE_WITH_TIMEOUT(resultSpy.count(), 1, TavTestWaits::arrivalMs);
    QCOMPARE(resultSpy.first().at(4).toInt(), int(Vehicle::MavCmdFailureNoResponse));

    mavlink_command_ack_t lateAck{};
    lateAck.command = MAV_CMD_SET_MESSAGE_INTERVAL;
    lateAck.result = MAV_RESULT_ACCEPTED;
    lateAck.target_system = 255;
    lateAck.target_component = 190;
    _connection.deliverFrom(uint8_t(vehicle->defaultComponentId()), MAVLINK_MSG_ID_COMMAND_ACK, lateAck);

    // Whatever the acknowledgement made the vehicle send went out before this
    // marker, on the same link.
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_DO_SET_SERVO, false, 7.0f);
    QTRY_VERIFY_WITH_TIMEOUT(markerArrived(simulated, 7.0f), TavTestWaits::arrivalMs);
    QCOMPARE(intervalCommandsOf(simulated),
             (QList<QPair<float, float>>{{float(MAVLINK_MSG_ID_ATTITUDE_TARGET), tuningIntervalUs}}));
}

#include "VehicleMessageIntervalTest.moc"

TAV_REGISTER_APP_TEST(VehicleMessageIntervalTest)
