#include "Vehicle.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "TavTestApplication.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

using namespace VehicleTestHelpers;

namespace {

constexpr float tuningIntervalUs = 10000.0f;
constexpr float defaultInterval = 0.0f;

// (message id, interval) of each MAV_CMD_SET_MESSAGE_INTERVAL, in order.
QList<QPair<float, float>> intervalCommandsOf(SimulatedVehicle* simulated)
{
    QList<QPair<float, float>> commands;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        if (command.command == MAV_CMD_SET_MESSAGE_INTERVAL) {
            commands.append({command.param1, command.param2});
        }
    }
    return commands;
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
    // The configurator must not wait for an acknowledgement that never comes.
    QTest::newRow("never acknowledged") << true << int(MAV_RESULT_ACCEPTED);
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
    QTRY_COMPARE(intervalCommandsOf(simulated).count(), 2);

    vehicle->setPIDTuningTelemetryMode(Vehicle::ModeDisabled);
    QTRY_COMPARE(intervalCommandsOf(simulated).count(), 4);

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
    QTRY_COMPARE(intervalCommandsOf(simulated).count(), 6);
}

#include "VehicleMessageIntervalTest.moc"

TAV_REGISTER_APP_TEST(VehicleMessageIntervalTest)
