/*
 * Checks the MAVLink messages that a connected vehicle sends directly, by reading back what a
 * simulated vehicle received. The simulated vehicle records incoming messages; a case triggers one
 * or more sends, polls that record until the expected number is there, then decodes the payloads
 * and compares them field by field. The record is emptied before each case, so the counts are
 * those of the case alone. Because the connection is shared, whatever a case changes on the link
 * or the vehicle has to be put back before the next one starts.
 */
#include "Vehicle.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "FirmwarePlugin.h"
#include "LinkConfiguration.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavCameraManager.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QDateTime>
#include <QTest>
#include <QThread>

#include <limits>

using namespace VehicleTestHelpers;

namespace {

// MAVLink records are packed: their fields are compared by value.
template<typename T>
T copiedField(T value)
{
    // QCOMPARE takes its arguments by reference, and a reference must not be bound to a packed
    // field that may be misaligned. The returned copy is an ordinary aligned value. A cast such as
    // int(seq) does the same job, and a single char needs neither.
    return value;
}

// Takes the generated MAVLink decode function as an argument, so that one helper serves each
// message type. The result keeps the order of receivedMessages(), which the cases rely on when
// they use an index or last(). It is empty when nothing has arrived: wait for the count before
// calling first() or last().
template<typename Payload, typename Decode>
QList<Payload> decodedAll(SimulatedVehicle* simulated, uint32_t msgid, Decode decode)
{
    QList<Payload> decoded;
    for (const mavlink_message_t& message : simulated->receivedMessages(msgid)) {
        Payload payload;
        // The decode function fills the whole struct, including zeros for trailing bytes that
        // MAVLink 2 leaves off the wire, so the payload needs no initial value.
        decode(&message, &payload);
        decoded.append(payload);
    }
    return decoded;
}

} // namespace

// Messages that go out around the command queue. Each case only sends and
// leaves the vehicle as it found it, so the cases share one vehicle: its
// bring-up is most of a case's time. Nothing is read from the main window.
class VehicleDirectMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the first and last of these four slots once, and init() and cleanup() around
    // every test function and every row of its data. A data row therefore starts with an empty
    // record too, and may expect a count of exactly 1.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void dataStreamRequestsTakeTurns();
    void missionSequenceGoesOutAsGiven_data();
    void missionSequenceGoesOutAsGiven();
    void calibrationParameters_data();
    void calibrationParameters();
    void paramMapRC();
    void manualControlFromAnotherThread();
    void manualControlSkipsHighLatencyLinks();
    void logDataAcknowledgement();
    void systemTime();

private:
    bool _connect();
    bool _close();

    // Replaced as a whole when the vehicle is renewed. Pointers taken from it do not outlive that,
    // which is why each case fetches the vehicle and the simulated side again.
    ConnectedSimulatedVehicle _connection;
};

void VehicleDirectMessagesTest::initTestCase()
{
    // When this fails Qt Test runs none of the cases, so they need not check for a missing
    // connection themselves.
    QVERIFY(_connect());
}

void VehicleDirectMessagesTest::init()
{
    // A reconnect that failed in cleanup() would leave no vehicle; the case is then not run with a
    // null pointer.
    QVERIFY(_connection.vehicle());
    // Messages left from the case before would spoil the exact counts: a leftover MANUAL_CONTROL,
    // for example, would satisfy a wait for one message before the new one was even sent.
    _connection.simulated()->clearReceivedMessages();
}

void VehicleDirectMessagesTest::cleanup()
{
    // A failed case may have left the vehicle otherwise: the next gets a new one.
    if (QTest::currentTestFailed()) {
        // Close first, then connect: _connect() fills the empty connection that _close() leaves
        // behind.
        QVERIFY(_close());
        QVERIFY(_connect());
    }
}

void VehicleDirectMessagesTest::cleanupTestCase()
{
    QVERIFY(_close());
}

// Gives false when the connection or the initial requests fail, before the vehicle is touched, so
// callers must check the result.
bool VehicleDirectMessagesTest::_connect()
{
    // The vehicle's own requests are over before a test's messages go out.
    if (!BringUpTestSetUp::connectAfterInitialConnect(_connection)) {
        return false;
    }
    // The autopilot sends no CAMERA_INFORMATION: without this the camera
    // manager would go on asking for it, a COMMAND_LONG among those a case counts.
    TavCameraManager::Timing cameras = _connection.vehicle()->cameraManager()->timing();
    // About 1.07 billion ms, or some 12 days, which no test run reaches. Half the maximum leaves
    // room to add another interval without overflowing an int.
    cameras.infoRetryMs = std::numeric_limits<int>::max() / 2;
    // The timing was read as a whole and only one value changed, so the other intervals stay as
    // they were.
    _connection.vehicle()->cameraManager()->setTiming(cameras);
    return true;
}

bool VehicleDirectMessagesTest::_close()
{
    // The fixture lets go of its own connection before everything else is closed, and holds an
    // unconnected one that _connect() can use again.
    _connection = ConnectedSimulatedVehicle();
    return closeEverything();
}

void VehicleDirectMessagesTest::dataStreamRequestsTakeTurns()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();

    // Both requests are made before the event loop runs again, so they are pending together. Each
    // goes out five times, which makes the ten messages awaited below.
    vehicle->requestDataStream(MAV_DATA_STREAM_POSITION, 2);
    vehicle->requestDataStream(MAV_DATA_STREAM_EXTRA1, 10);

    // The macro runs the event loop while it polls, which lets the repeated sends and the arriving
    // datagrams be handled. Decoding earlier would see only part of them.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_REQUEST_DATA_STREAM).count(), 10,
                              TavTestWaits::arrivalMs);
    const auto requests = decodedAll<mavlink_request_data_stream_t>(simulated, MAVLINK_MSG_ID_REQUEST_DATA_STREAM,
                                                                    mavlink_msg_request_data_stream_decode);
    for (int i = 0; i < requests.count(); ++i) {
        // The streams alternate, beginning with the one asked for first: index 0 is POSITION at
        // rate 2, index 1 EXTRA1 at rate 10, index 2 POSITION again, up to index 9. Sending all
        // five of one stream first would fail at index 1.
        const bool position = i % 2 == 0;
        QCOMPARE(copiedField(requests[i].req_stream_id),
                 uint8_t(position ? MAV_DATA_STREAM_POSITION : MAV_DATA_STREAM_EXTRA1));
        QCOMPARE(copiedField(requests[i].req_message_rate), uint16_t(position ? 2 : 10));
        // In REQUEST_DATA_STREAM 1 starts the stream and 0 stops it.
        QCOMPARE(copiedField(requests[i].start_stop), uint8_t(1));
        QCOMPARE(copiedField(requests[i].target_system), ConnectedSimulatedVehicle::systemId);
        QCOMPARE(copiedField(requests[i].target_component), uint8_t(vehicle->defaultComponentId()));
    }

    // Both are done: a new request is the only one sent.
    vehicle->requestDataStream(MAV_DATA_STREAM_RAW_SENSORS, 1);
    // Ten from before and one new. Together with the check of the last stream id this also shows
    // that neither earlier request was repeated a sixth time, as that would have taken the
    // eleventh place.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_REQUEST_DATA_STREAM).count(), 11,
                              TavTestWaits::arrivalMs);
    QCOMPARE(decodedAll<mavlink_request_data_stream_t>(simulated, MAVLINK_MSG_ID_REQUEST_DATA_STREAM,
                                                       mavlink_msg_request_data_stream_decode)
                 .last()
                 .req_stream_id,
             uint8_t(MAV_DATA_STREAM_RAW_SENSORS));
}

void VehicleDirectMessagesTest::missionSequenceGoesOutAsGiven_data()
{
    QTest::addColumn<int>("seq");
    QTest::addColumn<int>("sentSeq");

    // Without home in the vehicle's mission its items are numbered one lower: item 3 goes out as 3
    // - 1 = 2. Item 0 has no lower number in the unsigned field and stays 0.
    QTest::newRow("first item stays 0") << 0 << 0;
    QTest::newRow("later item, home not in the mission") << 3 << 2;
}

void VehicleDirectMessagesTest::missionSequenceGoesOutAsGiven()
{
    QFETCH(int, seq);
    QFETCH(int, sentSeq);
    SimulatedVehicle* simulated = _connection.simulated();
    // The numbers in the rows hold only for firmware that does not get the home position as a
    // mission item. If that ever changes for the simulated vehicle, the case stops here and not at
    // a puzzling sequence number.
    QVERIFY(!_connection.vehicle()->firmwarePlugin()->sendHomePositionToVehicle());

    _connection.vehicle()->setCurrentMissionSequence(seq);

    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).count(), 1,
                              TavTestWaits::arrivalMs);
    const auto sent = decodedAll<mavlink_mission_set_current_t>(simulated, MAVLINK_MSG_ID_MISSION_SET_CURRENT,
                                                                mavlink_msg_mission_set_current_decode);
    // The cast gives both sides the same type, as QCOMPARE requires, and copies the value out of
    // the packed record.
    QCOMPARE(int(sent.first().seq), sentSeq);
    // The number the vehicle is said to hold the item under is the one sent.
    QCOMPARE(_connection.vehicle()->missionSequenceOnVehicle(seq), sentSeq);
    QCOMPARE(copiedField(sent.first().target_system), ConnectedSimulatedVehicle::systemId);
    QCOMPARE(copiedField(sent.first().target_component), uint8_t(MAV_COMP_ID_AUTOPILOT1));
}

void VehicleDirectMessagesTest::calibrationParameters_data()
{
    QTest::addColumn<int>("calibration");
    QTest::addColumn<QList<float>>("params");

    // The seven numbers are param1 to param7 of the command, in order. The radio row thus expects
    // only param4 to be set, the level row only param5.
    QTest::newRow("radio") << int(Vehicle::CalibrationRadio) << QList<float>{0, 0, 0, 1, 0, 0, 0};
    QTest::newRow("level") << int(Vehicle::CalibrationLevel) << QList<float>{0, 0, 0, 0, 2, 0, 0};
    QTest::newRow("esc") << int(Vehicle::CalibrationEsc) << QList<float>{0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("pre-flight on a multirotor")
        << int(Vehicle::CalibrationAPMPreFlight) << QList<float>{1, 0, 1, 0, 4, 0, 0};
    // A type without parameters of its own still sends one command, with all seven at zero.
    QTest::newRow("unknown stops") << 99 << QList<float>{0, 0, 0, 0, 0, 0, 0};
}

void VehicleDirectMessagesTest::calibrationParameters()
{
    QFETCH(int, calibration);
    QFETCH(QList<float>, params);
    SimulatedVehicle* simulated = _connection.simulated();
    // The calibration goes around the queue: no acknowledgement is awaited.
    simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, true);

    _connection.vehicle()->startCalibration(static_cast<Vehicle::CalibrationType>(calibration), this);

    // Counts only this command, so that other COMMAND_LONG messages on the link do not disturb the
    // case.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).count(), 1,
                              TavTestWaits::arrivalMs);
    const QList<mavlink_command_long_t> sent = simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION);
    // Zero marks a first transmission in COMMAND_LONG; a repeat would carry a higher number.
    QCOMPARE(copiedField(sent.first().confirmation), uint8_t(0));
    // The outer parentheses are needed: without them the preprocessor would take the commas
    // between the braces as separators of macro arguments.
    QCOMPARE((QList<float>{sent.first().param1, sent.first().param2, sent.first().param3, sent.first().param4,
                           sent.first().param5, sent.first().param6, sent.first().param7}),
             params);
    // The answer stays owed: the next case's start would wait for it.
    _connection.vehicle()->expireCalibrationAnswers();
}

void VehicleDirectMessagesTest::paramMapRC()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();

    // The checks below show where the numbers end up: 0.15 is the initial value, 1 the RC channel
    // index and 0.01 the minimum. The name is longer than the message can carry on purpose.
    vehicle->sendParamMapRC(QStringLiteral("MC_ROLLRATE_P_LONGER"), 0.5, 0.15, 1, 0.01, 0.5);
    vehicle->clearAllParamMapRC();

    // One message sets the mapping and three clear it.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_MAP_RC).count(), 4,
                              TavTestWaits::arrivalMs);
    const auto sent = decodedAll<mavlink_param_map_rc_t>(simulated, MAVLINK_MSG_ID_PARAM_MAP_RC,
                                                         mavlink_msg_param_map_rc_decode);
    // The field holds 16 characters and has no terminating null when it is full, so the length is
    // given explicitly. The name has 20 characters: the first 16 are sent and "NGER" is cut off.
    QCOMPARE(QByteArray(sent[0].param_id, 16), QByteArray("MC_ROLLRATE_P_LO"));
    // An index of -1 tells the receiver to find the parameter by its name. The clearing messages
    // use -2, which removes the mapping of a channel.
    QCOMPARE(copiedField(sent[0].param_index), int16_t(-1));
    QCOMPARE(copiedField(sent[0].parameter_rc_channel_index), uint8_t(1));
    // The arguments are doubles but the message carries floats, so the comparison is made with
    // float literals.
    QCOMPARE(copiedField(sent[0].param_value0), 0.15f);
    QCOMPARE(copiedField(sent[0].scale), 0.5f);
    QCOMPARE(copiedField(sent[0].param_value_min), 0.01f);
    QCOMPARE(copiedField(sent[0].param_value_max), 0.5f);
    QCOMPARE(copiedField(sent[0].target_component), uint8_t(MAV_COMP_ID_AUTOPILOT1));
    // Message 0 is the mapping, so messages 1, 2 and 3 clear the channels 0, 1 and 2. They name no
    // parameter.
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(copiedField(sent[i].param_index), int16_t(-2));
        QCOMPARE(int(sent[i].parameter_rc_channel_index), i - 1);
        QCOMPARE(sent[i].param_id[0], '\0');
        QCOMPARE(copiedField(sent[i].scale), 0.0f);
    }
}

void VehicleDirectMessagesTest::manualControlFromAnotherThread()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();

    // The call has to come from a thread other than the one the test and its event loop run in.
    // The lambda captures only the pointer, and the vehicle outlives the thread because of the
    // wait below.
    QThread* joystickThread = QThread::create(
        [vehicle] { vehicle->sendJoystickDataThreadSafe(0.25f, -1.0f, -0.3333f, 0.5f, 0x0005); });
    joystickThread->start();
    // This wait blocks the test's own event loop. The call must therefore return without help from
    // that loop; one that waited for the vehicle's thread would run into the timeout.
    QVERIFY(joystickThread->wait(TavTestWaits::arrivalMs));
    delete joystickThread;

    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_MANUAL_CONTROL).count(), 1,
                              TavTestWaits::arrivalMs);
    const mavlink_message_t message = simulated->receivedMessages(MAVLINK_MSG_ID_MANUAL_CONTROL).first();
    mavlink_manual_control_t control;
    mavlink_msg_manual_control_decode(&message, &control);
    QCOMPARE(message.sysid, uint8_t(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId()));
    QCOMPARE(message.compid, uint8_t(MAV_COMP_ID_MISSIONPLANNER));
    QCOMPARE(copiedField(control.target), ConnectedSimulatedVehicle::systemId);
    // Stick values are scaled by 1000 and reordered: the second argument, -1.0, becomes x = -1000,
    // the first, 0.25, becomes y = 250, the fourth, 0.5, becomes z = 500, and the third, -0.3333,
    // becomes r = -333 without its fraction.
    QCOMPARE(copiedField(control.x), int16_t(-1000));
    QCOMPARE(copiedField(control.y), int16_t(250));
    QCOMPARE(copiedField(control.z), int16_t(500));
    QCOMPARE(copiedField(control.r), int16_t(-333));
    QCOMPARE(copiedField(control.buttons), uint16_t(0x0005));
    QCOMPARE(copiedField(control.buttons2), uint16_t(0));
    // No bit is set, so the receiver is told to ignore the extension axes.
    QCOMPARE(copiedField(control.enabled_extensions), uint8_t(0));
}

void VehicleDirectMessagesTest::manualControlSkipsHighLatencyLinks()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();

    // The flag is changed on the configuration of the live link and taken back before the second
    // send. That also leaves the shared link as the next case expects it.
    _connection.link()->linkConfiguration()->setHighLatency(true);
    vehicle->sendJoystickDataThreadSafe(0, 0, 0, 1, 0);
    _connection.link()->linkConfiguration()->setHighLatency(false);
    // A different fourth value tells the two sends apart: 1 would arrive as z = 1000, 0.5 arrives
    // as z = 500.
    vehicle->sendJoystickDataThreadSafe(0, 0, 0, 0.5f, 0);

    // Sends keep their order on one link: the first to arrive is the second.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_MANUAL_CONTROL).count(), 1,
                              TavTestWaits::arrivalMs);
    mavlink_message_t message = simulated->receivedMessages(MAVLINK_MSG_ID_MANUAL_CONTROL).first();
    QCOMPARE(mavlink_msg_manual_control_get_z(&message), int16_t(500));
}

void VehicleDirectMessagesTest::logDataAcknowledgement()
{
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // The braces zero the fields that are not set here, among them the data bytes.
    mavlink_logging_data_acked_t data{};
    // 517 does not fit into one byte: cut to 8 bits it would come back as 5, so the check covers
    // the full 16-bit number.
    data.sequence = 517;
    data.length = 4;
    // The message is addressed to the ground station's own system id, as a vehicle would do.
    data.target_system = static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId());

    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_LOGGING_DATA_ACKED, data);

    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_LOGGING_ACK).count(), 1,
                              TavTestWaits::arrivalMs);
    const auto sent =
        decodedAll<mavlink_logging_ack_t>(simulated, MAVLINK_MSG_ID_LOGGING_ACK, mavlink_msg_logging_ack_decode);
    QCOMPARE(copiedField(sent.first().sequence), uint16_t(517));
    QCOMPARE(copiedField(sent.first().target_component), uint8_t(vehicle->defaultComponentId()));
}

void VehicleDirectMessagesTest::systemTime()
{
    SimulatedVehicle* simulated = _connection.simulated();
    // Taken before the call, so that it is a lower limit for the time sent.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    // Calls the slot by its name through the meta-object system. The result is false when no such
    // slot exists, so a renamed slot fails here and not by a timeout.
    QVERIFY(QMetaObject::invokeMethod(_connection.vehicle(), "_sendTavTimeToVehicle"));

    // The two clock messages of the vehicle's own parameter-ready handling
    // may still be on their way: the one asked for is the last.
    QTRY_VERIFY_WITH_TIMEOUT(!simulated->receivedMessages(MAVLINK_MSG_ID_SYSTEM_TIME).isEmpty() &&
                             decodedAll<mavlink_system_time_t>(simulated, MAVLINK_MSG_ID_SYSTEM_TIME,
                                                               mavlink_msg_system_time_decode)
                                     .last()
                                     .time_unix_usec >= uint64_t(before) * 1000, TavTestWaits::arrivalMs);
    const auto sent =
        decodedAll<mavlink_system_time_t>(simulated, MAVLINK_MSG_ID_SYSTEM_TIME, mavlink_msg_system_time_decode);
    const uint64_t unixUsec = sent.last().time_unix_usec;
    // Both limits are in milliseconds and are multiplied by 1000 to match the microseconds of the
    // message.
    QVERIFY(unixUsec >= uint64_t(before) * 1000);
    QVERIFY(unixUsec <= uint64_t(QDateTime::currentMSecsSinceEpoch()) * 1000);
    // The time has millisecond resolution: 1234 ms is sent as 1234000 us, which leaves no
    // remainder.
    QCOMPARE(unixUsec % 1000, uint64_t(0));
    QCOMPARE(copiedField(sent.last().time_boot_ms), uint32_t(0));
}

#include "VehicleDirectMessagesTest.moc"

TAV_REGISTER_APP_TEST(VehicleDirectMessagesTest)
