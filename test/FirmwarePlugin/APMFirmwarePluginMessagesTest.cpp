/*
 * Feeds MAVLink messages to the ArduPilot plugin of a connected vehicle and checks the rewritten
 * bytes, the vehicle's flying state and the requests that reach the simulated vehicle. Many tests
 * build a message with the helpers below, pass it straight to the plugin and decode the result,
 * with no link involved. The tests share one connection: init() makes it when there is none, and
 * tests about start-up behaviour replace it after changing settings. Settings and the plugin's
 * clock outlive a single test, so cleanup() puts them back.
 */
#include "APMFirmwarePlugin.h"

#include "APMFirmwarePluginInstanceData.h"
#include "APMMavlinkStreamRateSettings.h"
#include "AppSettings.h"
#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "ParameterManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QByteArray>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using namespace VehicleTestHelpers;

namespace {

constexpr uint8_t vehicleId = ConnectedSimulatedVehicle::systemId;
constexpr uint8_t cameraComponent = MAV_COMP_ID_CAMERA;
constexpr uint8_t silentComponent = 100;

// Taking the argument by value copies the field out first. MAVLink structs are packed, so their
// members may be misaligned and should not be bound to a reference.
template<typename T>
T copiedField(T value)
{
    return value;
}

// Gives the float's memory as it lies on the host. The hex strings in the test rows are
// little-endian, so they match on a little-endian host: 1.5f gives 00 00 c0 3f.
QByteArray bytesOf(float value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Reads four bytes whatever the array's size, so callers must pass at least four. That is why the
// one- and two-byte values in the outgoing rows are padded with zeros.
float floatOf(const QByteArray& bytes)
{
    float value = 0;
    std::memcpy(&value, bytes.constData(), sizeof(value));
    return value;
}

// The packers read the whole fixed-size name field.
const char paramId[MAVLINK_MSG_PARAM_VALUE_FIELD_PARAM_ID_LEN] = "TEST_PARAM";

mavlink_message_t paramValueMessage(uint8_t componentId, float value, uint8_t paramType)
{
    mavlink_message_t message;
    // The last two numbers are the parameter count 10 and index 3. The incoming test expects both
    // to survive the plugin's re-packing, so change them together with it.
    mavlink_msg_param_value_pack(vehicleId, componentId, &message, paramId, value, paramType, 10, 3);
    return message;
}

mavlink_message_t paramSetMessage(uint8_t targetComponent, float value, uint8_t paramType)
{
    mavlink_message_t message;
    mavlink_msg_param_set_pack(255, MAV_COMP_ID_MISSIONPLANNER, &message, vehicleId, targetComponent, paramId, value,
                               paramType);
    return message;
}

mavlink_message_t heartbeatMessage(uint8_t systemId, uint8_t componentId, uint8_t autopilot, uint8_t systemStatus)
{
    mavlink_message_t message;
    mavlink_msg_heartbeat_pack(systemId, componentId, &message, MAV_TYPE_QUADROTOR, autopilot,
                               MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, 0, systemStatus);
    return message;
}

mavlink_message_t statusTextMessage(uint8_t severity, const char* text)
{
    // The packer copies the whole field, so it starts zeroed. qstrncpy keeps the last byte for a
    // terminator, which cuts longer texts by at least one character.
    char field[MAVLINK_MSG_STATUSTEXT_FIELD_TEXT_LEN] = {};
    qstrncpy(field, text, sizeof(field));
    mavlink_message_t message;
    // The two trailing zeros are the message id and chunk number; id 0 marks a text that is
    // complete in one message.
    mavlink_msg_statustext_pack(vehicleId, MAV_COMP_ID_AUTOPILOT1, &message, severity, field, 0, 0);
    return message;
}

// Anything that is not a PARAM_VALUE is read as a PARAM_SET, so pass only these two kinds.
float paramValueOf(const mavlink_message_t& message)
{
    return message.msgid == MAVLINK_MSG_ID_PARAM_VALUE ? mavlink_msg_param_value_get_param_value(&message)
                                                       : mavlink_msg_param_set_get_param_value(&message);
}

} // namespace

// What the ArduPilot plugins rewrite on the way in and out, the flying
// state and the stream watchdog, with a vehicle connected to the simulated
// vehicle speaking as ArduPilot.
class APMFirmwarePluginMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void incomingParamValueBecomesByteWise_data();
    void incomingParamValueBecomesByteWise();
    void outgoingParamSetBecomesNumeric_data();
    void outgoingParamSetBecomesNumeric();
    void otherComponentsKeepTheirValues();
    void paramSetReachesTheVehicleNumeric();
    void calibrationTextsAreLoweredToInfo_data();
    void calibrationTextsAreLoweredToInfo();
    void onlyCoaxialFrameTextsMarkCoaxialMotors();
    void rcRssiBecomesPercent_data();
    void rcRssiBecomesPercent();
    void flyingFollowsTheAutopilotHeartbeat_data();
    void flyingFollowsTheAutopilotHeartbeat();
    void streamsAreRequestedAtStart();
    void streamRateSettingsChooseTheRequests();
    void switchedOffStreamsAskOnlyForHome();
    void watchdogReRequestsSilentStreams();
    void idleVehicleWithoutHomeSettles();
    void sendingThreadsReadComponentTableWhileHeartbeatsGrowIt();

private:
    bool _reconnect();
    // The stream requests the vehicle got before a marker request made now.
    QList<mavlink_request_data_stream_t> _requestsUntilMarker();
    APMFirmwarePlugin* _plugin() const;
    Vehicle* _vehicle() const { return _connection.vehicle(); }

    // Shared by the tests and replaced by assignment. Pointers taken from it, such as the vehicle,
    // the link or the plugin's instance data, must not be kept across a reconnect.
    ConnectedSimulatedVehicle _connection;
};

void APMFirmwarePluginMessagesTest::init()
{
    // Most tests share one connection; those that need a fresh start make one.
    if (!_connection.vehicle()) {
        // Runs before each test row. A failure here makes Qt Test skip that row, so the tests can
        // use _vehicle() without checking it for null.
        QVERIFY(_reconnect());
    }
}

void APMFirmwarePluginMessagesTest::cleanup()
{
    // _plugin() dereferences the vehicle, and there is none after a failed connect or after a test
    // that dropped the connection.
    if (_connection.vehicle()) {
        // Tests install clocks that capture a local variable by reference. The clock must be
        // replaced here, also after a failed test, or the plugin would read a variable that no
        // longer exists.
        _plugin()->setMonotonicClock({});
    }
    SettingsManager* settings = tavApp()->toolbox()->settingsManager();
    // These settings belong to the application and outlive a reconnect. Position 3 and extra1 10
    // are also the rates that streamsAreRequestedAtStart() expects, so keep the two places in
    // step.
    settings->appSettings()->apmStartMavlinkStreams()->setRawValue(true);
    settings->apmMavlinkStreamRateSettings()->streamRatePosition()->setRawValue(3);
    settings->apmMavlinkStreamRateSettings()->streamRateExtra1()->setRawValue(10);
}

void APMFirmwarePluginMessagesTest::cleanupTestCase()
{
    // The connection is dropped first, so that nothing of it is still held when the rest is
    // closed.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

APMFirmwarePlugin* APMFirmwarePluginMessagesTest::_plugin() const
{
    // Needs a connected vehicle. The cast gives null if the vehicle's plugin is not an ArduPilot
    // one.
    return qobject_cast<APMFirmwarePlugin*>(_connection.vehicle()->firmwarePlugin());
}

void APMFirmwarePluginMessagesTest::incomingParamValueBecomesByteWise_data()
{
    // Each row gives a number as the autopilot sends it, stored as a float, and the bytes expected
    // at the start of the float field afterwards. Only as many bytes as the type is wide are
    // listed, so the rest of the field is not checked.
    QTest::addColumn<int>("paramType");
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("leadingBytes");
    // -3 as a 16-bit integer is 0xFFFD, which lies in memory as fd ff.
    QTest::newRow("INT16 -3") << int(MAV_PARAM_TYPE_INT16) << -3.0f << QByteArray::fromHex("fdff");
    QTest::newRow("UINT8 200") << int(MAV_PARAM_TYPE_UINT8) << 200.0f << QByteArray::fromHex("c8");
    QTest::newRow("INT8 -1") << int(MAV_PARAM_TYPE_INT8) << -1.0f << QByteArray::fromHex("ff");
    QTest::newRow("UINT16 1000") << int(MAV_PARAM_TYPE_UINT16) << 1000.0f << QByteArray::fromHex("e803");
    // 3000000000 is 0xB2D05E00, above the largest signed 32-bit value of 2147483647, so a
    // conversion by way of a signed integer would not keep it. A float holds this number exactly.
    QTest::newRow("UINT32 3e9 keeps its high bit") << int(MAV_PARAM_TYPE_UINT32) << 3000000000.0f
                                                   << QByteArray::fromHex("005ed0b2");
    QTest::newRow("INT32 -70000") << int(MAV_PARAM_TYPE_INT32) << -70000.0f << QByteArray::fromHex("90eefeff");
    QTest::newRow("INT16 2.7 truncates") << int(MAV_PARAM_TYPE_INT16) << 2.7f << QByteArray::fromHex("0200");
    // Converting NaN to an integer is undefined in C++, so the plugin has to settle on a value
    // itself; zero is expected.
    QTest::newRow("UINT8 NaN from the wire") << int(MAV_PARAM_TYPE_UINT8) << std::nanf("") << QByteArray::fromHex("00");
    QTest::newRow("REAL32 unchanged") << int(MAV_PARAM_TYPE_REAL32) << 1.5f << bytesOf(1.5f);
}

void APMFirmwarePluginMessagesTest::incomingParamValueBecomesByteWise()
{
    QFETCH(int, paramType);
    QFETCH(float, value);
    QFETCH(QByteArray, leadingBytes);
    mavlink_message_t message = paramValueMessage(MAV_COMP_ID_AUTOPILOT1, value, static_cast<uint8_t>(paramType));

    QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &message));

    mavlink_param_value_t decoded;
    mavlink_msg_param_value_decode(&message, &decoded);
    // Compares the raw bytes of the field, not the float. An integer's bits read as a float can be
    // a NaN, which would not compare as a number.
    QCOMPARE(bytesOf(decoded.param_value).left(leadingBytes.size()), leadingBytes);
    QCOMPARE(int(decoded.param_type), paramType);
    QCOMPARE(int(decoded.param_index), 3);
    QCOMPARE(int(decoded.param_count), 10);
    // A MAVLink parameter name that fills its field has no terminator, so the length is bounded by
    // the field size.
    QCOMPARE(QString::fromLatin1(decoded.param_id, int(qstrnlen(decoded.param_id, sizeof(decoded.param_id)))),
             QStringLiteral("TEST_PARAM"));
    // Re-packed in MAVLink 1 framing under the vehicle's own ids.
    QCOMPARE(int(message.magic), int(MAVLINK_STX_MAVLINK1));
    QCOMPARE(int(message.sysid), int(vehicleId));
    QCOMPARE(int(message.compid), int(MAV_COMP_ID_AUTOPILOT1));
}

void APMFirmwarePluginMessagesTest::outgoingParamSetBecomesNumeric_data()
{
    // The reverse direction: the ground station holds the integer's bytes inside the float, and
    // the vehicle must get the number itself. The type decides the reading: byte ff is -1 as INT8,
    // while c8 is 200 as UINT8.
    QTest::addColumn<int>("paramType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<float>("expected");
    QTest::newRow("INT8 FF") << int(MAV_PARAM_TYPE_INT8) << QByteArray::fromHex("ff000000") << -1.0f;
    QTest::newRow("UINT8 C8") << int(MAV_PARAM_TYPE_UINT8) << QByteArray::fromHex("c8000000") << 200.0f;
    QTest::newRow("UINT16 E8 03") << int(MAV_PARAM_TYPE_UINT16) << QByteArray::fromHex("e8030000") << 1000.0f;
    QTest::newRow("INT16 FD FF") << int(MAV_PARAM_TYPE_INT16) << QByteArray::fromHex("fdff0000") << -3.0f;
    QTest::newRow("UINT32 high bit") << int(MAV_PARAM_TYPE_UINT32) << QByteArray::fromHex("005ed0b2")
                                     << 3000000000.0f;
    // These bytes, read as a float, form a NaN. The row therefore also relies on the bits passing
    // unchanged through floatOf() and the packer.
    QTest::newRow("INT32 negative") << int(MAV_PARAM_TYPE_INT32) << QByteArray::fromHex("90eefeff") << -70000.0f;
    QTest::newRow("REAL32 unchanged") << int(MAV_PARAM_TYPE_REAL32) << bytesOf(2.25f) << 2.25f;
}

void APMFirmwarePluginMessagesTest::outgoingParamSetBecomesNumeric()
{
    QFETCH(int, paramType);
    QFETCH(QByteArray, bytes);
    QFETCH(float, expected);
    mavlink_message_t message =
        paramSetMessage(MAV_COMP_ID_AUTOPILOT1, floatOf(bytes), static_cast<uint8_t>(paramType));

    // Works on the message in place and sends nothing, so the simulated vehicle records no
    // PARAM_SET from this test.
    _plugin()->adjustOutgoingMavlinkMessageThreadSafe(_vehicle(), _connection.link(), &message);

    QCOMPARE(paramValueOf(message), expected);
    QCOMPARE(int(mavlink_msg_param_set_get_target_component(&message)), int(MAV_COMP_ID_AUTOPILOT1));
}

void APMFirmwarePluginMessagesTest::otherComponentsKeepTheirValues()
{
    // The bytes of the 16-bit value -3. As a float they are a tiny number of about 9e-41, so
    // either kind of conversion would show clearly.
    const float byteWise = floatOf(QByteArray::fromHex("fdff0000"));
    for (uint8_t component : {cameraComponent, silentComponent}) {
        mavlink_message_t incoming = paramValueMessage(component, -3.0f, MAV_PARAM_TYPE_INT16);
        mavlink_message_t outgoing = paramSetMessage(component, byteWise, MAV_PARAM_TYPE_INT16);

        QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &incoming));
        _plugin()->adjustOutgoingMavlinkMessageThreadSafe(_vehicle(), _connection.link(), &outgoing);

        QCOMPARE(paramValueOf(incoming), -3.0f);
        // Compared as bytes because QCOMPARE is fuzzy for floats, and here the bits themselves
        // must be untouched.
        QCOMPARE(bytesOf(paramValueOf(outgoing)), bytesOf(byteWise));
    }
}

void APMFirmwarePluginMessagesTest::paramSetReachesTheVehicleNumeric()
{
    // Goes through the vehicle's real send path instead of calling the plugin, which shows that
    // the rewriting takes place there. The bytes 2c 01 are 0x012C, so 300 must arrive.
    QVERIFY(_vehicle()->sendMessageOnLinkThreadSafe(_connection.link(), [](uint8_t, mavlink_message_t& message) {
        message =
            paramSetMessage(MAV_COMP_ID_AUTOPILOT1, floatOf(QByteArray::fromHex("2c010000")), MAV_PARAM_TYPE_INT16);
    }));

    // Exactly one recorded PARAM_SET is expected. The connection is shared, so a test that runs
    // earlier and really sends one would break this count.
    QTRY_COMPARE_WITH_TIMEOUT(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).count(), 1,
                              TavTestWaits::arrivalMs);
    QCOMPARE(paramValueOf(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).first()), 300.0f);
}

void APMFirmwarePluginMessagesTest::calibrationTextsAreLoweredToInfo_data()
{
    // The test sends each text as CRITICAL, so a row expecting INFO checks that the severity was
    // lowered, and a row expecting CRITICAL checks that it was left alone. The last row shows that
    // matching depends on upper and lower case.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("severity");
    QTest::newRow("calibration instruction") << "Place vehicle level and press any key." << int(MAV_SEVERITY_INFO);
    QTest::newRow("calibration result") << "Accel Calibration successful" << int(MAV_SEVERITY_INFO);
    QTest::newRow("pre-arm failure keeps its severity") << "PreArm: Throttle below Failsafe"
                                                        << int(MAV_SEVERITY_CRITICAL);
    QTest::newRow("other case is not a prompt") << "place vehicle level" << int(MAV_SEVERITY_CRITICAL);
}

void APMFirmwarePluginMessagesTest::calibrationTextsAreLoweredToInfo()
{
    QFETCH(QString, text);
    QFETCH(int, severity);
    mavlink_message_t message = statusTextMessage(MAV_SEVERITY_CRITICAL, text.toLatin1().constData());

    QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &message));

    QCOMPARE(int(mavlink_msg_statustext_get_severity(&message)), severity);
    // The getter copies the fixed-size field without adding a terminator; the extra zeroed byte
    // supplies one.
    char decodedText[MAVLINK_MSG_STATUSTEXT_FIELD_TEXT_LEN + 1] = {};
    mavlink_msg_statustext_get_text(&message, decodedText);
    QCOMPARE(QString::fromLatin1(decodedText), text);
}

void APMFirmwarePluginMessagesTest::onlyCoaxialFrameTextsMarkCoaxialMotors()
{
    // The mark is sticky for the plugin object, so the texts that must not
    // set it come first.
    for (const char* text : {"Frame: QUAD/X", "Frame: Y6B", "Frame:  Y6", "Frame Y6", "Motor Frame: COAX"}) {
        mavlink_message_t message = statusTextMessage(MAV_SEVERITY_INFO, text);
        QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &message));
        // Passing the text as the message makes a failure name the string that set the mark.
        QVERIFY2(!_plugin()->coaxialMotors(_vehicle()), text);
    }

    mavlink_message_t message = statusTextMessage(MAV_SEVERITY_INFO, "Frame: Y6");
    QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &message));

    QVERIFY(_plugin()->coaxialMotors(_vehicle()));
    QCOMPARE(int(mavlink_msg_statustext_get_severity(&message)), int(MAV_SEVERITY_INFO));
}

void APMFirmwarePluginMessagesTest::rcRssiBecomesPercent_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<int>("rssi");
    QTest::addColumn<int>("expected");
    // The two messages use different scales. For RC_CHANNELS full strength is 254, so 127 gives
    // 50, and 255 means unknown and must not become a percentage.
    QTest::newRow("RC_CHANNELS 127") << false << 127 << 50;
    QTest::newRow("RC_CHANNELS 254") << false << 254 << 100;
    QTest::newRow("RC_CHANNELS unknown stays") << false << 255 << 255;
    QTest::newRow("RC_CHANNELS 0 stays") << false << 0 << 0;
    // In RC_CHANNELS_RAW full strength is 255, so 127 * 100 / 255 is 49.8 and is cut to 49.
    QTest::newRow("RC_CHANNELS_RAW 127") << true << 127 << 49;
    QTest::newRow("RC_CHANNELS_RAW 255 is full") << true << 255 << 100;
    QTest::newRow("RC_CHANNELS_RAW 0 stays") << true << 0 << 0;
}

void APMFirmwarePluginMessagesTest::rcRssiBecomesPercent()
{
    QFETCH(bool, raw);
    QFETCH(int, rssi);
    QFETCH(int, expected);
    // A recognisable value in another field, to show that re-packing the message for the new RSSI
    // keeps the channels.
    constexpr uint16_t channel3 = 1500;
    mavlink_message_t message;
    if (raw) {
        mavlink_msg_rc_channels_raw_pack(vehicleId, MAV_COMP_ID_AUTOPILOT1, &message, 1000, 0, 1100, 1200, channel3, 0,
                                         0, 0, 0, 0, static_cast<uint8_t>(rssi));
    } else {
        mavlink_rc_channels_t channels{};
        channels.chancount = 8;
        channels.chan3_raw = channel3;
        channels.rssi = static_cast<uint8_t>(rssi);
        mavlink_msg_rc_channels_encode(vehicleId, MAV_COMP_ID_AUTOPILOT1, &message, &channels);
    }

    QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &message));

    if (raw) {
        QCOMPARE(int(mavlink_msg_rc_channels_raw_get_rssi(&message)), expected);
        QCOMPARE(mavlink_msg_rc_channels_raw_get_chan3_raw(&message), channel3);
    } else {
        QCOMPARE(int(mavlink_msg_rc_channels_get_rssi(&message)), expected);
        QCOMPARE(mavlink_msg_rc_channels_get_chan3_raw(&message), channel3);
    }
    // Re-packed with the ground station's ids.
    QCOMPARE(int(message.compid), int(MAV_COMP_ID_MISSIONPLANNER));
}

void APMFirmwarePluginMessagesTest::flyingFollowsTheAutopilotHeartbeat_data()
{
    // ACTIVE means flying and STANDBY means not flying. CRITICAL and EMERGENCY keep the earlier
    // state, as they can occur both in the air and on the ground. Being disarmed overrides ACTIVE,
    // and component 1 is the autopilot.
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("flyingBefore");
    QTest::addColumn<int>("componentId");
    QTest::addColumn<int>("systemStatus");
    QTest::addColumn<bool>("flying");
    QTest::newRow("armed and active") << true << false << 1 << int(MAV_STATE_ACTIVE) << true;
    QTest::newRow("critical while flying keeps flying") << true << true << 1 << int(MAV_STATE_CRITICAL) << true;
    QTest::newRow("emergency while flying keeps flying") << true << true << 1 << int(MAV_STATE_EMERGENCY) << true;
    QTest::newRow("critical on the ground") << true << false << 1 << int(MAV_STATE_CRITICAL) << false;
    QTest::newRow("standby lands") << true << true << 1 << int(MAV_STATE_STANDBY) << false;
    QTest::newRow("disarmed is never flying") << false << false << 1 << int(MAV_STATE_ACTIVE) << false;
    QTest::newRow("other components change nothing") << true << true << int(MAV_COMP_ID_GIMBAL)
                                                     << int(MAV_STATE_STANDBY) << true;
}

void APMFirmwarePluginMessagesTest::flyingFollowsTheAutopilotHeartbeat()
{
    QFETCH(bool, armed);
    QFETCH(bool, flyingBefore);
    QFETCH(int, componentId);
    QFETCH(int, systemStatus);
    QFETCH(bool, flying);
    // Changes a copy of the current state, so the simulated vehicle's other values stay as they
    // were.
    SimulatedVehicleState state = _connection.simulated()->state();
    state.armed = armed;
    state.systemStatus = flyingBefore ? MAV_STATE_ACTIVE : MAV_STATE_STANDBY;
    _connection.simulated()->setState(state);
    // The starting state arrives through the simulated vehicle's own messages. Both values must
    // have settled before the crafted heartbeat, or a late message could decide the result.
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle()->armed(), armed, TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle()->flying(), flyingBefore, TavTestWaits::arrivalMs);

    // The crafted heartbeat does not carry the armed flag. The "armed and active" row still
    // expects flying, so the armed state has to come from the vehicle, not from this message.
    mavlink_message_t heartbeat = heartbeatMessage(vehicleId, static_cast<uint8_t>(componentId),
                                                   MAV_AUTOPILOT_ARDUPILOTMEGA, static_cast<uint8_t>(systemStatus));
    QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &heartbeat));

    // Checked straight after the call, without running the event loop, so that the simulated
    // vehicle's next heartbeat cannot change the state first.
    QCOMPARE(_vehicle()->flying(), flying);
}

void APMFirmwarePluginMessagesTest::streamsAreRequestedAtStart()
{
    // The requests are made when a vehicle connects, so the shared connection will not do.
    QVERIFY(_reconnect());
    SimulatedVehicle* simulated = _connection.simulated();
    QTRY_VERIFY_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_REQUEST_DATA_STREAM).count() >= 7,
                             TavTestWaits::arrivalMs);

    QList<QPair<int, int>> requests;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_REQUEST_DATA_STREAM)) {
        mavlink_request_data_stream_t request;
        mavlink_msg_request_data_stream_decode(&message, &request);
        QCOMPARE(int(request.target_system), int(vehicleId));
        QCOMPARE(int(request.start_stop), 1);
        const QPair<int, int> streamAndRate(request.req_stream_id, request.req_message_rate);
        // Each request is sent several times. Keeping the first of each pair leaves one entry per
        // stream, in the order first sent.
        if (!requests.contains(streamAndRate)) {
            requests.append(streamAndRate);
        }
    }
    // Pairs of stream id and rate, with their order compared too. {6, 3} is position and {10, 10}
    // is extra1, the two rates that cleanup() restores.
    const QList<QPair<int, int>> expected = {{1, 2}, {2, 2}, {3, 2}, {6, 3}, {10, 10}, {11, 10}, {12, 3}};
    QCOMPARE(requests, expected);

    bool homeIntervalAsked = false;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        if (command.command == MAV_CMD_SET_MESSAGE_INTERVAL && command.param1 == MAVLINK_MSG_ID_HOME_POSITION) {
            // The interval is in microseconds, so 1000000 asks for the home position once a
            // second.
            homeIntervalAsked = copiedField(command.param2) == 1000000.0f &&
                                command.target_component == MAV_COMP_ID_AUTOPILOT1;
        }
    }
    QVERIFY(homeIntervalAsked);
}

void APMFirmwarePluginMessagesTest::streamRateSettingsChooseTheRequests()
{
    SettingsManager* settings = tavApp()->toolbox()->settingsManager();
    // The two values differ in effect: -1 leaves the stream out, so id 10 is missing from the
    // expected set, while 0 still sends a request, with rate 0. Both must be set before the
    // reconnect, because the requests are chosen at start.
    settings->apmMavlinkStreamRateSettings()->streamRateExtra1()->setRawValue(-1);
    settings->apmMavlinkStreamRateSettings()->streamRatePosition()->setRawValue(0);
    QVERIFY(_reconnect());

    const QList<mavlink_request_data_stream_t> requests = _requestsUntilMarker();

    QSet<int> streams;
    for (const mavlink_request_data_stream_t& request : requests) {
        streams.insert(request.req_stream_id);
        if (request.req_stream_id == MAV_DATA_STREAM_POSITION) {
            QCOMPARE(int(request.req_message_rate), 0);
        }
    }
    QCOMPARE(streams, (QSet<int>{1, 2, 3, 6, 11, 12}));
}

void APMFirmwarePluginMessagesTest::switchedOffStreamsAskOnlyForHome()
{
    // Must be set before the reconnect, since the setting is applied when the vehicle connects.
    tavApp()->toolbox()->settingsManager()->appSettings()->apmStartMavlinkStreams()->setRawValue(false);
    QVERIFY(_reconnect());

    QVERIFY(_requestsUntilMarker().isEmpty());
    bool homeIntervalAsked = false;
    for (const mavlink_message_t& message : _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        homeIntervalAsked |= mavlink_msg_command_long_get_command(&message) == MAV_CMD_SET_MESSAGE_INTERVAL;
    }
    QVERIFY(homeIntervalAsked);
}

bool APMFirmwarePluginMessagesTest::_reconnect()
{
    // Assigning an empty connection lets go of the old vehicle before everything is closed. Only
    // then is the new one connected, and a failed close returns false without trying.
    _connection = ConnectedSimulatedVehicle();
    if (!closeEverything() || !_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR)) {
        return false;
    }
    // A camera of the same system that speaks plain MAVLink.
    _connection.deliverFrom(cameraComponent, MAVLINK_MSG_ID_HEARTBEAT,
                            mavlink_heartbeat_t{0, MAV_TYPE_CAMERA, MAV_AUTOPILOT_INVALID, 0, 0, 3});
    return true;
}

QList<mavlink_request_data_stream_t> APMFirmwarePluginMessagesTest::_requestsUntilMarker()
{
    // Repeated requests go out in turn, so once this one arrived, every
    // request made before it has gone out as well.
    constexpr uint16_t markerRate = 77;
    _vehicle()->requestDataStream(MAV_DATA_STREAM_ALL, markerRate);
    const auto requests = [this] {
        QList<mavlink_request_data_stream_t> decoded;
        for (const mavlink_message_t& message :
             _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_REQUEST_DATA_STREAM)) {
            mavlink_request_data_stream_t request;
            mavlink_msg_request_data_stream_decode(&message, &request);
            decoded.append(request);
        }
        return decoded;
    };
    const auto isMarker = [](const mavlink_request_data_stream_t& request) {
        return request.req_stream_id == MAV_DATA_STREAM_ALL && request.req_message_rate == markerRate;
    };
    const auto markerArrived = [&] {
        const QList<mavlink_request_data_stream_t> received = requests();
        return std::any_of(received.cbegin(), received.cend(), isMarker);
    };
    if (!QTest::qWaitFor(markerArrived, TavTestWaits::arrivalMs)) {
        return {};
    }
    QList<mavlink_request_data_stream_t> beforeMarker = requests();
    // The marker is repeated too, so all its copies are removed. Copies of the real requests stay
    // in the list, and callers must expect duplicates.
    beforeMarker.erase(std::remove_if(beforeMarker.begin(), beforeMarker.end(), isMarker), beforeMarker.end());
    return beforeMarker;
}

void APMFirmwarePluginMessagesTest::watchdogReRequestsSilentStreams()
{
    qint64 now = 1000;
    // The clock reads the local variable by reference, so assigning to now moves the plugin's time
    // without waiting. cleanup() removes it.
    _plugin()->setMonotonicClock([&now] { return now; });
    _plugin()->initializeStreamRates(_vehicle());
    auto* instanceData = qobject_cast<APMFirmwarePluginInstanceData*>(_vehicle()->pluginInstanceData());
    QVERIFY(instanceData);
    // Starting the streams stamps the current time as if a home position had just been seen, so
    // the silence is counted from 1000.
    QCOMPARE(instanceData->homePositionSeenAtMs, qint64(1000));
    mavlink_message_t battery;
    mavlink_battery_status_t batteryStatus{};
    mavlink_msg_battery_status_encode(vehicleId, MAV_COMP_ID_AUTOPILOT1, &battery, &batteryStatus);
    mavlink_message_t attitude;
    mavlink_msg_attitude_pack(vehicleId, MAV_COMP_ID_AUTOPILOT1, &attitude, 0, 0, 0, 0, 0, 0, 0);

    now = 6000;
    QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &battery));
    QCOMPARE(instanceData->batteryStatusSeenAtMs, qint64(6000));

    // Ten whole seconds of silence are tolerated.
    now = 11999;
    QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &attitude));
    QCOMPARE(instanceData->homePositionSeenAtMs, qint64(1000));

    // Requests recorded up to here must not count towards the seven expected below.
    _connection.simulated()->clearReceivedMessages();
    now = 12000;
    QVERIFY(_plugin()->adjustIncomingMavlinkMessage(_vehicle(), &attitude));

    QCOMPARE(instanceData->homePositionSeenAtMs, qint64(12000));
    // The battery was last heard at 6000, well within the limit, but asking again restarts both
    // waits, so its stamp moves as well.
    QCOMPARE(instanceData->batteryStatusSeenAtMs, qint64(12000));
    QTRY_VERIFY_WITH_TIMEOUT(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_REQUEST_DATA_STREAM).count() >= 7,
                             TavTestWaits::arrivalMs);
}

// A vehicle without a GPS fix sends no HOME_POSITION, so the watchdog asks
// for the streams again every few seconds for as long as it stays idle. The
// vehicle's clocks are moved by hand: the plugin's, and the repeated sends
// one at a time.
void APMFirmwarePluginMessagesTest::idleVehicleWithoutHomeSettles()
{
    constexpr int streamCount = 7;
    constexpr int copiesPerRequest = 5;
    constexpr qint64 repeatIntervalMs = 500;
    constexpr int idleMs = 60000;
    const QStringList streamRateNames = {QStringLiteral("MAV1_RAW_SENS"), QStringLiteral("MAV1_EXT_STAT"),
                                         QStringLiteral("MAV1_RC_CHAN"),  QStringLiteral("MAV1_POSITION"),
                                         QStringLiteral("MAV1_EXTRA1"),   QStringLiteral("MAV1_EXTRA2"),
                                         QStringLiteral("MAV1_EXTRA3")};
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
    // The set-up has to be given to the fresh connection before connect(). The parameters start at
    // 0, so a different value later shows that they were read again.
    _connection.setSimulatedSetUp([&streamRateNames](SimulatedVehicle& simulated) {
        QList<SimulatedParameter> parameters;
        for (const QString& name : streamRateNames) {
            parameters.append({name, MAV_PARAM_TYPE_INT16, 0});
        }
        simulated.setParameters(parameters);
        // Keeps battery messages coming, so the missing home position is the one silence that sets
        // off the watchdog.
        simulated.setTelemetryRate(MAVLINK_MSG_ID_BATTERY_STATUS, 1);
    });
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR));
    Vehicle::CommandTiming timing;
    // The largest int is almost 25 days in milliseconds, so the timer does not fire during the
    // test and repeats go out only through sendNextRepeat().
    timing.repeatedSendIntervalMsecs = std::numeric_limits<int>::max();
    _vehicle()->setCommandTiming(timing);
    ParameterManager* parameters = _vehicle()->parameterManager();
    // A read of the simulated vehicle is answered; none is sent again.
    ParameterManager::Timing parameterTiming;
    // A repeated read after a timeout would spoil the exact count of reads checked at the end.
    parameterTiming.waitingParamTimeoutMsecs = std::numeric_limits<int>::max();
    parameters->setTiming(parameterTiming);
    qint64 now = 0;
    // Installed before the streams are started, so that their time stamps come from the hand-moved
    // clock and not from the real one.
    _plugin()->setMonotonicClock([&now] { return now; });
    _plugin()->initializeStreamRates(_vehicle());
    QTRY_VERIFY_WITH_TIMEOUT(parameters->parametersReady(), TavTestWaits::arrivalMs);
    SimulatedVehicle* simulated = _connection.simulated();
    // The method is called by its name as text, so the compiler does not notice a rename.
    // invokeMethod then returns false and the check fails.
    const auto sendNextRepeat = [this] { QVERIFY(QMetaObject::invokeMethod(_vehicle(), "_sendMessageMultipleNext")); };
    const auto readsOf = [simulated](const QString& name) {
        int reads = 0;
        for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_READ)) {
            mavlink_param_request_read_t read;
            mavlink_msg_param_request_read_decode(&message, &read);
            const int length = int(qstrnlen(read.param_id, sizeof(read.param_id)));
            reads += QString::fromLatin1(read.param_id, length) == name ? 1 : 0;
        }
        return reads;
    };

    mavlink_attitude_t attitude{};
    // 60000 / 500 gives 120 steps. Each moves the clock half a second, delivers a message that
    // lets the plugin check for silence, and sends one repeat.
    for (qint64 elapsed = 0; elapsed < idleMs; elapsed += repeatIntervalMs) {
        now += repeatIntervalMs;
        _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_ATTITUDE, attitude);
        sendNextRepeat();
    }

    // The list holds no more than one request per stream: every copy of a
    // changed rate is out within one round of copies of all streams.
    constexpr uint16_t changedRate = 5;
    _vehicle()->requestDataStream(MAV_DATA_STREAM_POSITION, changedRate);
    // 7 streams times 5 copies is 35 sends. If the watchdog's repeated requests had piled up in
    // the list, the five copies of the new rate would not all get out within them.
    for (int send = 0; send < streamCount * copiesPerRequest; ++send) {
        sendNextRepeat();
    }
    const auto changedRateCopies = [simulated] {
        int copies = 0;
        for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_REQUEST_DATA_STREAM)) {
            copies += mavlink_msg_request_data_stream_get_req_stream_id(&message) == MAV_DATA_STREAM_POSITION &&
                              mavlink_msg_request_data_stream_get_req_message_rate(&message) == changedRate
                          ? 1
                          : 0;
        }
        return copies;
    };
    QTRY_COMPARE_WITH_TIMEOUT(changedRateCopies(), copiesPerRequest, TavTestWaits::arrivalMs);

    // Then the parameters are read a second time, and only a second time:
    // the repeats of the idle minute read nothing.
    Fact* position = parameters->getParameter(ParameterManager::defaultComponentId, QStringLiteral("MAV1_POSITION"));
    // The value was 0 at the start, so 5 can only come from a read made after the rate changed.
    // Waiting for it first means that the second read has been answered before the reads are
    // counted.
    QTRY_COMPARE_WITH_TIMEOUT(position->rawValue().toInt(), int(changedRate), TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(readsOf(QStringLiteral("MAV1_POSITION")), 2, TavTestWaits::arrivalMs);
    for (const QString& name : streamRateNames) {
        QCOMPARE(readsOf(name), 2);
    }

    // now is a local variable, so the clock is removed before the function ends. Dropping the
    // connection also discards the special parameters and timings, and the next init() connects
    // afresh.
    _plugin()->setMonotonicClock({});
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void APMFirmwarePluginMessagesTest::sendingThreadsReadComponentTableWhileHeartbeatsGrowIt()
{
    constexpr int senderCount = 4;
    constexpr int sendsPerSender = 3000;
    constexpr int heartbeats = 3000;
    constexpr int otherSystems = 200;
    const float byteWise = floatOf(QByteArray::fromHex("fdff0000"));
    // Fetched once on the main thread, so the sending threads share plain pointers and do not
    // touch the connection object.
    APMFirmwarePlugin* plugin = _plugin();
    Vehicle* vehicle = _vehicle();
    LinkInterface* link = _connection.link();
    std::atomic<int> wrongValues{0};
    std::atomic<bool> start{false};

    std::vector<std::thread> senders;
    for (int sender = 0; sender < senderCount; ++sender) {
        senders.emplace_back([&] {
            // Holds the threads back until all of them exist, so that their reads overlap with the
            // heartbeats handled below.
            while (!start) {
                std::this_thread::yield();
            }
            for (int i = 0; i < sendsPerSender; ++i) {
                mavlink_message_t message = paramSetMessage(MAV_COMP_ID_AUTOPILOT1, byteWise, MAV_PARAM_TYPE_INT16);
                plugin->adjustOutgoingMavlinkMessageThreadSafe(vehicle, link, &message);
                // Counted here and checked on the main thread, because a failing check macro would
                // return only from this lambda. -3 is exact as a float, so the plain comparison is
                // sound.
                if (paramValueOf(message) != -3.0f) {
                    ++wrongValues;
                }
            }
        });
    }
    // No check that can return early may stand between here and the joins: destroying a thread
    // that was not joined ends the program, and the threads use this function's locals.
    start = true;
    // Heartbeats of systems and components never seen grow the table.
    for (int i = 0; i < heartbeats; ++i) {
        mavlink_message_t heartbeat =
            heartbeatMessage(static_cast<uint8_t>(1 + i % otherSystems), static_cast<uint8_t>(2 + i / otherSystems),
                             MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_STATE_STANDBY);
        plugin->adjustIncomingMavlinkMessage(vehicle, &heartbeat);
    }
    for (std::thread& sender : senders) {
        sender.join();
    }

    QCOMPARE(wrongValues.load(), 0);
}

// The class with Q_OBJECT is defined in a .cpp file, so the code generated by moc has to be
// included after it.
TAV_REGISTER_APP_TEST(APMFirmwarePluginMessagesTest)
#include "APMFirmwarePluginMessagesTest.moc"
