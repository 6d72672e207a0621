/*
 * Drives a simulated MAVLink vehicle from outside, over loopback UDP, TCP and a pseudo-terminal,
 * and checks the messages it sends back. A typical test configures the vehicle, starts a
 * transport, sends framed messages through a MavlinkPeer and lets the event loop run until the
 * expected replies stand in the peer's message list. The vehicle, socket and peer are built anew
 * for each test and data row, so configuration, recorded messages and sequence numbers never carry
 * over. That something is not sent is shown by order rather than by waiting: a later command is
 * sent, and whatever the vehicle had sent earlier must have arrived before its answer.
 */
#include "SimulatedVehicle.h"

#include "SimulatedArduPilotModes.h"
#include "SimulatedCommandScript.h"
#include "SimulatedCompassMotorRun.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

// The vehicle has to address its acknowledgements to these two ids, so they differ from the system
// 1 and component 1 that the vehicle answers under in nearly every test here.
constexpr uint8_t groundStationSystemId = 255;
constexpr uint8_t groundStationComponentId = 190;
// An upper bound, not a delay: the QTRY macros return as soon as their condition holds, so only a
// failing wait takes the whole time.
constexpr int replyWaitMs = TavTestWaits::arrivalMs;

// The ground station's side of the conversation: frames what it sends with
// a status of its own and collects what the vehicle sends.
class MavlinkPeer
{
public:
    // The callback decides where framed bytes go, which lets the same peer serve a datagram
    // socket, a TCP stream and a file descriptor. It is called from within send(), so whatever it
    // captures must still exist at each send.
    explicit MavlinkPeer(std::function<void(const QByteArray&)> write)
        : _write(std::move(write))
    {
    }

    // Feeds the parser byte by byte. Its state stays in the members between calls, so a message
    // split over two TCP or terminal reads is completed by the second call, and one chunk may just
    // as well hold several messages.
    void receive(const QByteArray& bytes)
    {
        mavlink_message_t message;
        for (const char byte : bytes) {
            // Only frames with a matching checksum give MAVLINK_FRAMING_OK. An unfinished or
            // damaged frame gives another result and leaves the list as it was.
            if (mavlink_frame_char_buffer(&_buffer, &_receiveStatus, static_cast<uint8_t>(byte), &message, nullptr) ==
                MAVLINK_FRAMING_OK) {
                messages.append(message);
            }
        }
    }

    // Payload must be the generated MAVLink struct that belongs to msgid, because the copy below
    // takes its length from the message table and not from the type. The struct's fields already
    // lie in wire order, so its bytes can be copied as they are.
    template<typename Payload>
    void send(uint32_t msgid, const Payload& payload)
    {
        // The table entry gives the shortest and longest payload and the seed for the checksum.
        // The id must belong to the dialect compiled in, as the entry is used straight away.
        const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(msgid);
        mavlink_message_t message{};
        std::memcpy(_MAV_PAYLOAD_NON_CONST(&message), &payload, entry->max_msg_len);
        // Set before finalizing, since the header and the checksum are both made from the id.
        message.msgid = msgid;
        // Writes the sequence number from _sendStatus and counts it up, then adds the checksum.
        // The zeroed status carries no MAVLink 1 flag, so frames go out as MAVLink 2, where
        // trailing zero bytes of the payload are cut off. Using a status of its own keeps this
        // peer's numbering apart from that of the vehicle and of other peers.
        mavlink_finalize_message_buffer(&message, groundStationSystemId, groundStationComponentId, &_sendStatus, entry->min_msg_len,
                                        entry->max_msg_len, entry->crc_extra);
        uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
        const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
        _write(QByteArray(reinterpret_cast<const char*>(buffer), length));
    }

    // Sends a command with all seven parameters zero; a test that needs a parameter fills the
    // struct itself and calls send(). The default target is the vehicle under the ids it has
    // unless setIds() changes them.
    void sendCommandLong(uint16_t command, uint8_t targetSystem = 1, uint8_t targetComponent = 1)
    {
        mavlink_command_long_t commandLong{};
        commandLong.command = command;
        commandLong.target_system = targetSystem;
        commandLong.target_component = targetComponent;
        send(MAVLINK_MSG_ID_COMMAND_LONG, commandLong);
    }

    // Returns copies in order of arrival, across all messages received since the list was last
    // cleared. The list is a temporary, so a pointer to its first() or last() holds only within
    // the same statement, which is why callers decode there and keep the decoded struct.
    QList<mavlink_message_t> of(uint32_t msgid) const
    {
        QList<mavlink_message_t> result;
        for (const mavlink_message_t& message : messages) {
            if (message.msgid == msgid) {
                result.append(message);
            }
        }
        return result;
    }

    // Every type in one list, in order of arrival. Tests read it directly to compare the order of
    // different types, and clear it to tell new messages from those sent before a change.
    QList<mavlink_message_t> messages;

private:
    std::function<void(const QByteArray&)> _write;
    // Sending and receiving each have a status: this one holds the next sequence number, the other
    // the parser's position within a frame.
    mavlink_status_t _sendStatus{};
    mavlink_status_t _receiveStatus{};
    // The frame being put together. It must live as long as the peer, as a frame can begin in one
    // receive() call and end in another.
    mavlink_message_t _buffer{};
};

mavlink_param_value_t paramValue(const mavlink_message_t& message)
{
    mavlink_param_value_t value;
    mavlink_msg_param_value_decode(&message, &value);
    return value;
}

// The name field has 16 bytes and no terminating zero when the name fills it, as A_SIXTEEN_CHARS_
// does. The bounded length stops the read at the end of the field.
QString paramName(const mavlink_param_value_t& value)
{
    return QString::fromLatin1(value.param_id, int(strnlen(value.param_id, sizeof(value.param_id))));
}

mavlink_available_modes_t availableModes(const mavlink_message_t& message)
{
    mavlink_available_modes_t modes;
    mavlink_msg_available_modes_decode(&message, &modes);
    return modes;
}

mavlink_command_ack_t commandAck(const mavlink_message_t& message)
{
    mavlink_command_ack_t ack;
    mavlink_msg_command_ack_decode(&message, &ack);
    return ack;
}

// A text that fills its field has no terminating zero either, hence the bounded length.
QString statusText(const mavlink_message_t& message)
{
    mavlink_statustext_t text;
    mavlink_msg_statustext_decode(&message, &text);
    return QString::fromUtf8(text.text, int(strnlen(text.text, sizeof(text.text))));
}

// The positions matter as much as the values: the tests expect COM_RC_LOSS_T at index 2 and
// A_SIXTEEN_CHARS_ at index 5, and the send loss test counts on exactly six entries. The values
// cover a fraction, a negative 8-bit number, the largest 16-bit number and one above the signed
// 32-bit range. A double holds each 32-bit integer exactly, so one value type serves all.
QList<SimulatedParameter> sampleParameters()
{
    return {{"BAT_CAPACITY", MAV_PARAM_TYPE_REAL32, 5000.0}, {"SYS_AUTOSTART", MAV_PARAM_TYPE_INT32, 4001.0},
            {"COM_RC_LOSS_T", MAV_PARAM_TYPE_REAL32, 0.5},   {"MAV_TYPE", MAV_PARAM_TYPE_INT8, -3.0},
            {"NAV_DLL_ACT", MAV_PARAM_TYPE_UINT16, 65535.0}, {"A_SIXTEEN_CHARS_", MAV_PARAM_TYPE_UINT32, 3000000000.0}};
}

} // namespace

// Lets the mode list be stored in a QVariant, which addColumn() and QFETCH need for a column of
// this type.
Q_DECLARE_METATYPE(QList<SimulatedMode>)

// The simulated vehicle against a raw MAVLink peer on loopback sockets.
class SimulatedVehicleTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds these slots by name. It calls init() and cleanup() around each test function
    // and again around each data row, and it runs a slot ending in _data beforehand to fill the
    // table for the function of the same name.
    void init();
    void cleanup();

    void heartbeatNamesAutopilotAndType_data();
    void heartbeatNamesAutopilotAndType();
    void mavlink1FramingWhenAsked();
    void newPeerIsGreetedWithAHeartbeat();
    void telemetryReportsTheState();
    void onlyKnownTelemetryStreams();
    void homeBatteryAndWindReportTheState();
    void rcChannelsReportTheState();
    void pathMovesThePositionPointByPoint();
    void commandsAreAcknowledged_data();
    void commandsAreAcknowledged();
    void unansweredCommandGetsNoAck();
    void commandForAnotherVehicleIsIgnored();
    void commandScriptSendsItsStepsInOrder();
    void workingVehicleAnswersCommandsInOrderAfterwards();
    void compassMotorRunAsArduCopterRunsIt_data();
    void compassMotorRunAsArduCopterRunsIt();
    void refusedMessageRequestsFailAndSendNothing();
    void arduPilotListsItsModesOneByOne_data();
    void arduPilotListsItsModesOneByOne();
    void lateModesFollowTheAcknowledgement();
    void uploadedWaypointKeepsWhatTheAutopilotStores_data();
    void uploadedWaypointKeepsWhatTheAutopilotStores();
    void parameterListSendsEveryParameter();
    void parameterReadByNameOrIndex_data();
    void parameterReadByNameOrIndex();
    void parameterSetChangesTheTable_data();
    void parameterSetChangesTheTable();
    void everyNthSentPacketIsLost();
    void everyNthReceivedPacketIsLost();
    void delayedPacketsKeepTheirOrder();
    void receivedMessagesAreRecorded();
    void tcpClientGetsMavlink();
    void pseudoTerminalCarriesMavlink();

private:
    // Starts the vehicle on UDP and makes the test's socket its peer.
    void _startUdp();
    // Asks for one entry of the mode list by its position, counted from 1.
    void _requestMode(int modeIndex);

    // Created in init() and deleted in cleanup(), so null between tests. The callback inside _peer
    // reaches through both pointers, so the peer must not send once they are gone.
    SimulatedVehicle* _vehicle = nullptr;
    QUdpSocket* _socket = nullptr;
    std::unique_ptr<MavlinkPeer> _peer;
};

void SimulatedVehicleTest::init()
{
    _vehicle = new SimulatedVehicle(this);
    _socket = new QUdpSocket(this);
    // Port 0 lets the system pick a free port, so test runs side by side do not fight over a fixed
    // one.
    QVERIFY(_socket->bind(QHostAddress(QHostAddress::LocalHost), 0));
    // The port is read at each send and not captured, because the vehicle has none yet: it gets
    // one only when _startUdp() runs.
    _peer = std::make_unique<MavlinkPeer>(
        [this](const QByteArray& bytes) { _socket->writeDatagram(bytes, QHostAddress::LocalHost, _vehicle->port()); });
    // Reads until nothing is pending. QUdpSocket does not announce further datagrams while one is
    // left unread, so taking a single datagram per signal could stall the test.
    connect(_socket, &QUdpSocket::readyRead, this, [this] {
        while (_socket->hasPendingDatagrams()) {
            // The array is sized to the datagram first, since reading a datagram into a shorter
            // buffer discards its remainder.
            QByteArray datagram(int(_socket->pendingDatagramSize()), '\0');
            _socket->readDatagram(datagram.data(), datagram.size());
            _peer->receive(datagram);
        }
    });
}

// The test object is the parent of the vehicle and the socket but outlives all its tests, so
// waiting for it would leave old vehicles running into later ones. The peer goes first, as its
// callback uses the two others.
void SimulatedVehicleTest::cleanup()
{
    _peer.reset();
    delete _socket;
    _socket = nullptr;
    delete _vehicle;
    _vehicle = nullptr;
}

// Registers the test's socket as a peer, so the vehicle sends to it before the test has said
// anything. What the first heartbeat is to show must be configured before this call, because that
// heartbeat may leave straight away.
void SimulatedVehicleTest::_startUdp()
{
    QVERIFY2(_vehicle->startUdp(), qPrintable(_vehicle->errorString()));
    QVERIFY(_vehicle->port() != 0);
    _vehicle->addUdpPeer(QHostAddress::LocalHost, _socket->localPort());
}

// The rows vary the system and component ids along with the autopilot, so an id fixed at 1
// somewhere in the vehicle would fail the second or third row.
void SimulatedVehicleTest::heartbeatNamesAutopilotAndType_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<int>("systemId");
    QTest::addColumn<int>("componentId");

    QTest::newRow("PX4 quadrotor") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_QUADROTOR) << 1 << 1;
    QTest::newRow("ArduPilot plane, system 42")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_FIXED_WING) << 42 << 1;
    QTest::newRow("ArduPilot rover, component 2")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_GROUND_ROVER) << 7 << 2;
}

// Sets the whole identity and state before starting, then looks at the very first heartbeat: even
// that one must carry them.
void SimulatedVehicleTest::heartbeatNamesAutopilotAndType()
{
    QFETCH(int, autopilot);
    QFETCH(int, vehicleType);
    QFETCH(int, systemId);
    QFETCH(int, componentId);

    _vehicle->setAutopilot(MAV_AUTOPILOT(autopilot));
    _vehicle->setVehicleType(MAV_TYPE(vehicleType));
    _vehicle->setIds(uint8_t(systemId), uint8_t(componentId));
    SimulatedVehicleState state;
    state.armed = true;
    // Four different bytes, so a swapped or shortened field would show in the comparison.
    state.customMode = 0x04030201;
    state.systemStatus = MAV_STATE_ACTIVE;
    _vehicle->setState(state);
    _startUdp();

    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_HEARTBEAT).isEmpty(), replyWaitMs);
    const mavlink_message_t message = _peer->of(MAVLINK_MSG_ID_HEARTBEAT).first();
    // The start byte tells the framing: without setMavlink1() the vehicle uses MAVLink 2.
    QCOMPARE(int(message.magic), int(MAVLINK_STX));
    QCOMPARE(int(message.sysid), systemId);
    QCOMPARE(int(message.compid), componentId);
    mavlink_heartbeat_t heartbeat;
    mavlink_msg_heartbeat_decode(&message, &heartbeat);
    QCOMPARE(int(heartbeat.autopilot), autopilot);
    QCOMPARE(int(heartbeat.type), vehicleType);
    // Compares the whole field, so no other bit may be set, the simulation bit included, as
    // hilEnabled is left false. With the flags at 1 and 128 the field is 129.
    QCOMPARE(int(heartbeat.base_mode), MAV_MODE_FLAG_CUSTOM_MODE_ENABLED | MAV_MODE_FLAG_SAFETY_ARMED);
    QCOMPARE(heartbeat.custom_mode, 0x04030201u);
    QCOMPARE(int(heartbeat.system_status), int(MAV_STATE_ACTIVE));
    QCOMPARE(int(heartbeat.mavlink_version), MAVLINK_VERSION);
}

// A peer first heard from gets a heartbeat at once rather than at the next
// beat: a ground station sees the vehicle as soon as it has spoken.
void SimulatedVehicleTest::newPeerIsGreetedWithAHeartbeat()
{
    // The next beat lies far beyond the test: a later heartbeat is a greeting.
    _vehicle->setHeartbeatInterval(600000);
    _startUdp();
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_HEARTBEAT).count(), 1, replyWaitMs);
    // A second socket on a port the vehicle was never told of. It becomes a peer only by being
    // heard from.
    QUdpSocket newcomerSocket;
    QVERIFY(newcomerSocket.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Like the fixture's peer but with a local socket, so the two message lists show separately
    // what reached each of them.
    MavlinkPeer newcomer([this, &newcomerSocket](const QByteArray& bytes) {
        newcomerSocket.writeDatagram(bytes, QHostAddress::LocalHost, _vehicle->port());
    });
    connect(&newcomerSocket, &QUdpSocket::readyRead, this, [&newcomerSocket, &newcomer] {
        while (newcomerSocket.hasPendingDatagrams()) {
            QByteArray datagram(int(newcomerSocket.pendingDatagramSize()), '\0');
            newcomerSocket.readDatagram(datagram.data(), datagram.size());
            newcomer.receive(datagram);
        }
    });

    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_GCS;
    heartbeat.autopilot = MAV_AUTOPILOT_INVALID;
    newcomer.send(MAVLINK_MSG_ID_HEARTBEAT, heartbeat);

    QTRY_COMPARE_WITH_TIMEOUT(newcomer.of(MAVLINK_MSG_ID_HEARTBEAT).count(), 1, replyWaitMs);
    // Every peer hears what the vehicle sends, the greeting too.
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_HEARTBEAT).count(), 2, replyWaitMs);
    // Peers already known are not greeted again: the answer to a command
    // sent after their heartbeats comes after any greeting they caused.
    newcomer.send(MAVLINK_MSG_ID_HEARTBEAT, heartbeat);
    // This peer was made known by addUdpPeer() and has not sent before. Its first own packet must
    // not cause a greeting either, and as every peer hears each greeting, one would show in the
    // newcomer's count.
    _peer->send(MAVLINK_MSG_ID_HEARTBEAT, heartbeat);
    newcomer.sendCommandLong(MAV_CMD_DO_SET_SERVO);
    QTRY_COMPARE_WITH_TIMEOUT(newcomer.of(MAVLINK_MSG_ID_COMMAND_ACK).count(), 1, replyWaitMs);
    // Still the one greeting from before. The acknowledgement is already here, so a second
    // greeting would be too.
    QCOMPARE(newcomer.of(MAVLINK_MSG_ID_HEARTBEAT).count(), 1);
}

// The peer's parser takes both framings, so decoding alone would not show the difference; only the
// start byte of the received frame does.
void SimulatedVehicleTest::mavlink1FramingWhenAsked()
{
    _vehicle->setMavlink1(true);
    _startUdp();

    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_HEARTBEAT).isEmpty(), replyWaitMs);
    QCOMPARE(int(_peer->of(MAVLINK_MSG_ID_HEARTBEAT).first().magic), int(MAVLINK_STX_MAVLINK1));
}

// Checks the conversion from the state's units to those of each message, then that a stream
// repeats and can be stopped. The position lies in the southern hemisphere, which tests the sign,
// and the values differ from the defaults so that an unset field cannot pass.
void SimulatedVehicleTest::telemetryReportsTheState()
{
    SimulatedVehicleState state;
    state.latitude = -35.3632621;
    state.longitude = 149.1652374;
    state.altitudeMsl = 584.5f;
    state.relativeAltitude = 12.25f;
    state.roll = 0.1f;
    state.pitch = -0.2f;
    state.yaw = float(M_PI_2);
    state.groundSpeed = 4.5f;
    state.batteryVoltage = 11.1f;
    state.batteryRemaining = 63;
    state.satellitesVisible = 9;
    _vehicle->setState(state);
    _startUdp();
    // False would mean that the vehicle has no such stream, so each request is checked here rather
    // than left to run into the timeout below.
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_ATTITUDE, 50));
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 50));
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_SYS_STATUS, 50));
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_GPS_RAW_INT, 50));
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_VFR_HUD, 50));

    // A stream repeats: several of each arrive.
    QTRY_VERIFY_WITH_TIMEOUT(
        _peer->of(MAVLINK_MSG_ID_ATTITUDE).size() >= 3 && _peer->of(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).size() >= 3 &&
            _peer->of(MAVLINK_MSG_ID_SYS_STATUS).size() >= 3 && _peer->of(MAVLINK_MSG_ID_GPS_RAW_INT).size() >= 3 &&
            _peer->of(MAVLINK_MSG_ID_VFR_HUD).size() >= 3,
        replyWaitMs);

    mavlink_attitude_t attitude;
    mavlink_msg_attitude_decode(&_peer->of(MAVLINK_MSG_ID_ATTITUDE).first(), &attitude);
    // Angles travel as radians in a float and must arrive unchanged, so no rounding is allowed
    // for.
    QCOMPARE(attitude.roll, 0.1f);
    QCOMPARE(attitude.pitch, -0.2f);
    mavlink_global_position_int_t position;
    mavlink_msg_global_position_int_decode(&_peer->of(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).first(), &position);
    // Degrees times ten million: -35.3632621 becomes -353632621. The longitude, 1491652374, still
    // fits a signed 32-bit field.
    QCOMPARE(position.lat, -353632621);
    QCOMPARE(position.lon, 1491652374);
    // Metres become millimetres: 584.5 gives 584500, and the height above home, 12.25, gives
    // 12250.
    QCOMPARE(position.alt, 584500);
    QCOMPARE(position.relative_alt, 12250);
    // Hundredths of a degree, turned from the state's radians: a yaw of pi/2 is 90 degrees and so
    // 9000. The HUD message checked further down carries the same yaw as whole degrees, 90.
    QCOMPARE(int(position.hdg), 9000);
    mavlink_sys_status_t status;
    mavlink_msg_sys_status_decode(&_peer->of(MAVLINK_MSG_ID_SYS_STATUS).first(), &status);
    // Volts become millivolts, so 11.1 gives 11100.
    QCOMPARE(int(status.voltage_battery), 11100);
    QCOMPARE(int(status.battery_remaining), 63);
    mavlink_gps_raw_int_t gps;
    mavlink_msg_gps_raw_int_decode(&_peer->of(MAVLINK_MSG_ID_GPS_RAW_INT).first(), &gps);
    QCOMPARE(int(gps.fix_type), int(GPS_FIX_TYPE_3D_FIX));
    QCOMPARE(int(gps.satellites_visible), 9);
    // Centimetres per second from the same groundSpeed that the HUD message carries in m/s: 4.5
    // gives 450.
    QCOMPARE(int(gps.vel), 450);
    mavlink_vfr_hud_t hud;
    mavlink_msg_vfr_hud_decode(&_peer->of(MAVLINK_MSG_ID_VFR_HUD).first(), &hud);
    QCOMPARE(int(hud.heading), 90);
    QCOMPARE(hud.groundspeed, 4.5f);

    // A stream set to 0 Hz stops. What was sent before arrives before the
    // answer to a command sent afterwards.
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_ATTITUDE, 0));
    // The command only marks a point in the stream. Once its answer is here, attitudes sent before
    // the stop have arrived too, and clearing the list removes them.
    _peer->sendCommandLong(MAV_CMD_NAV_LAND);
    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).isEmpty(), replyWaitMs);
    _peer->messages.clear();
    // Ten messages at 50 Hz take about 200 ms. An attitude stream still running at the same rate
    // would have shown up several times by then.
    QTRY_VERIFY_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_VFR_HUD).size() >= 10, replyWaitMs);
    QVERIFY(_peer->of(MAVLINK_MSG_ID_ATTITUDE).isEmpty());
}

// Needs no transport, as only the return value counts. Parameter values are sent on request, and
// heartbeats have an interval of their own, set by setHeartbeatInterval(), so neither can be given
// a rate here.
void SimulatedVehicleTest::onlyKnownTelemetryStreams()
{
    QVERIFY(!_vehicle->setTelemetryRate(MAVLINK_MSG_ID_PARAM_VALUE, 10));
    QVERIFY(!_vehicle->setTelemetryRate(MAVLINK_MSG_ID_HEARTBEAT, 10));
}

// The home position is checked on fields of its own: the vehicle's latitude and longitude keep
// their defaults, so sending the current position in place of home would fail.
void SimulatedVehicleTest::homeBatteryAndWindReportTheState()
{
    SimulatedVehicleState state;
    state.homeLatitude = -35.3632621;
    state.homeLongitude = 149.1652374;
    state.homeAltitudeMsl = 584.0f;
    state.batteryVoltage = 12.6f;
    state.batteryRemaining = 80;
    state.windDirection = 270.0f;
    state.windSpeed = 4.5f;
    _vehicle->setState(state);
    _startUdp();
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_HOME_POSITION, 10));
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_BATTERY_STATUS, 10));
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_WIND, 10));

    QTRY_VERIFY_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_HOME_POSITION).size() >= 2 &&
                                 _peer->of(MAVLINK_MSG_ID_BATTERY_STATUS).size() >= 2 &&
                                 _peer->of(MAVLINK_MSG_ID_WIND).size() >= 2,
                             replyWaitMs);
    mavlink_home_position_t home;
    mavlink_msg_home_position_decode(&_peer->of(MAVLINK_MSG_ID_HOME_POSITION).first(), &home);
    QCOMPARE(home.latitude, -353632621);
    QCOMPARE(home.longitude, 1491652374);
    QCOMPARE(home.altitude, 584000);
    mavlink_battery_status_t battery;
    mavlink_msg_battery_status_decode(&_peer->of(MAVLINK_MSG_ID_BATTERY_STATUS).first(), &battery);
    // The whole battery voltage stands in the first cell, as 12600 mV. The next cell holds
    // UINT16_MAX, which marks a cell that is not there and keeps a receiver from adding it up.
    QCOMPARE(int(battery.voltages[0]), 12600);
    QCOMPARE(int(battery.voltages[1]), int(UINT16_MAX));
    QCOMPARE(int(battery.battery_remaining), 80);
    mavlink_wind_t wind;
    mavlink_msg_wind_decode(&_peer->of(MAVLINK_MSG_ID_WIND).first(), &wind);
    // Degrees and m/s go out as plain floats here, without the scaling that positions and voltages
    // get.
    QCOMPARE(wind.direction, 270.0f);
    QCOMPARE(wind.speed, 4.5f);
}

void SimulatedVehicleTest::rcChannelsReportTheState()
{
    SimulatedVehicleState state;
    state.rcChannelCount = 8;
    // Fills all 18 channels first; the two assignments after it must follow, or the fill would
    // overwrite them.
    state.rcChannels.fill(1500);
    state.rcChannels[4] = 1750;
    state.rcChannels[7] = UINT16_MAX;
    _vehicle->setState(state);
    _startUdp();
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_RC_CHANNELS, 10));

    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_RC_CHANNELS).isEmpty(), replyWaitMs);
    mavlink_rc_channels_t channels;
    mavlink_msg_rc_channels_decode(&_peer->of(MAVLINK_MSG_ID_RC_CHANNELS).first(), &channels);
    QCOMPARE(int(channels.chancount), 8);
    QCOMPARE(int(channels.chan1_raw), 1500);
    // The array counts from 0 and the message from 1, so rcChannels[4] arrives as channel 5 and
    // rcChannels[7] as channel 8.
    QCOMPARE(int(channels.chan5_raw), 1750);
    QCOMPARE(int(channels.chan8_raw), int(UINT16_MAX));
    // Channel 18 lies beyond the count of 8 and still arrives as 1500: the count is reported but
    // does not blank the channels after it.
    QCOMPARE(int(channels.chan18_raw), 1500);
}

void SimulatedVehicleTest::pathMovesThePositionPointByPoint()
{
    SimulatedVehicleState state;
    state.latitude = 30.0;
    state.longitude = 120.0;
    _vehicle->setState(state);
    _startUdp();
    QVERIFY(_vehicle->setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 50));
    // The first point changes only the latitude and the second only the longitude. Once the
    // longitude has reached 120.0001 the vehicle has passed both, so waiting for it alone is
    // enough.
    _vehicle->setPath({{30.0001, 120.0}, {30.0001, 120.0001}}, 20);

    // North first, then east; the vehicle stays at the last point.
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle->state().longitude, 120.0001, replyWaitMs);
    QCOMPARE(_vehicle->state().latitude, 30.0001);
    // The yaw follows the last leg, which runs due east, and keeps that value after the vehicle
    // has stopped.
    QCOMPARE(qRound(_vehicle->state().yaw * 180.0 / M_PI), 90);
    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).isEmpty(), replyWaitMs);
    // Positions sent on the way are dropped. The last of at least three new ones then has to show
    // the end point, which also proves that the stream goes on at rest.
    _peer->messages.clear();
    QTRY_VERIFY_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).size() >= 3, replyWaitMs);
    mavlink_global_position_int_t position;
    mavlink_msg_global_position_int_decode(&_peer->of(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).last(), &position);
    QCOMPARE(position.lat, 300001000);
    QCOMPARE(position.lon, 1200001000);
    QCOMPARE(int(position.hdg), 9000);
}

void SimulatedVehicleTest::commandsAreAcknowledged_data()
{
    // Says which of the two command messages carries the command. A configuredResult of -1 means
    // that no result is set, so the row checks the vehicle's default, acceptance.
    QTest::addColumn<bool>("commandInt");
    QTest::addColumn<int>("configuredResult");
    QTest::addColumn<int>("expectedResult");

    QTest::newRow("COMMAND_LONG, default") << false << -1 << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("COMMAND_INT, default") << true << -1 << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("COMMAND_LONG, denied") << false << int(MAV_RESULT_DENIED) << int(MAV_RESULT_DENIED);
    QTest::newRow("COMMAND_INT, temporarily rejected")
        << true << int(MAV_RESULT_TEMPORARILY_REJECTED) << int(MAV_RESULT_TEMPORARILY_REJECTED);
}

// Sends the same command in either form and expects the same answer, so both forms must look up
// the configured result alike.
void SimulatedVehicleTest::commandsAreAcknowledged()
{
    QFETCH(bool, commandInt);
    QFETCH(int, configuredResult);
    QFETCH(int, expectedResult);

    if (configuredResult >= 0) {
        _vehicle->setCommandResult(MAV_CMD_DO_REPOSITION, MAV_RESULT(configuredResult));
    }
    _startUdp();
    if (commandInt) {
        mavlink_command_int_t command{};
        command.command = MAV_CMD_DO_REPOSITION;
        command.target_system = 1;
        // Addressed to all components of system 1, while the COMMAND_LONG branch names component
        // 1. The vehicle has to feel addressed by both.
        command.target_component = MAV_COMP_ID_ALL;
        command.x = 473977420;
        _peer->send(MAVLINK_MSG_ID_COMMAND_INT, command);
    } else {
        _peer->sendCommandLong(MAV_CMD_DO_REPOSITION);
    }

    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).isEmpty(), replyWaitMs);
    const mavlink_command_ack_t ack = commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).first());
    QCOMPARE(int(ack.command), int(MAV_CMD_DO_REPOSITION));
    QCOMPARE(int(ack.result), expectedResult);
    // The answer goes back to the ids found in the command's header, here 255 and 190, so a
    // station can tell its own answers from those meant for another.
    QCOMPARE(int(ack.target_system), int(groundStationSystemId));
    QCOMPARE(int(ack.target_component), int(groundStationComponentId));
}

void SimulatedVehicleTest::unansweredCommandGetsNoAck()
{
    _vehicle->setCommandUnanswered(MAV_CMD_COMPONENT_ARM_DISARM, true);
    _startUdp();
    // Counts what the vehicle takes in, apart from what it answers. Without it, a command lost on
    // the way would look the same as one left unanswered on purpose.
    QSignalSpy received(_vehicle, &SimulatedVehicle::messageReceived);

    _peer->sendCommandLong(MAV_CMD_COMPONENT_ARM_DISARM);
    _peer->sendCommandLong(MAV_CMD_DO_SET_MODE);

    // The vehicle heard both; the only answer is to the second.
    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).isEmpty(), replyWaitMs);
    QCOMPARE(received.count(), 2);
    QCOMPARE(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 1);
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).first()).command), int(MAV_CMD_DO_SET_MODE));

    // Switching the silence off again restores the normal answer; the earlier command is not
    // answered late, as the count goes from 1 to 2 and the new answer comes last.
    _vehicle->setCommandUnanswered(MAV_CMD_COMPONENT_ARM_DISARM, false);
    _peer->sendCommandLong(MAV_CMD_COMPONENT_ARM_DISARM);
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 2, replyWaitMs);
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).last()).command), int(MAV_CMD_COMPONENT_ARM_DISARM));
}

void SimulatedVehicleTest::commandForAnotherVehicleIsIgnored()
{
    _startUdp();

    // One wrong system and one wrong component, each with the other id right, so that both have to
    // match. The third command fits and its answer shows that the two before it had been passed
    // over.
    _peer->sendCommandLong(MAV_CMD_DO_SET_MODE, 2, 1);
    _peer->sendCommandLong(MAV_CMD_DO_SET_MODE, 1, 5);
    _peer->sendCommandLong(MAV_CMD_NAV_LAND, 1, 1);

    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).isEmpty(), replyWaitMs);
    QCOMPARE(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 1);
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).first()).command), int(MAV_CMD_NAV_LAND));
}

// Walks through a scripted answer made of several messages, with a pause in the middle that only
// the ground station can end.
void SimulatedVehicleTest::commandScriptSendsItsStepsInOrder()
{
    mavlink_command_long_t sideRequest{};
    sideRequest.command = MAV_CMD_ACCELCAL_VEHICLE_POS;
    sideRequest.param1 = ACCELCAL_VEHICLE_POS_LEFT;
    // The steps run from top to bottom. What stands before awaitGroundStationAck() goes out on the
    // command, and the side request and the final result are kept back until the station
    // acknowledges.
    _vehicle->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION,
                               SimulatedCommandScript()
                                   .ack(MAV_RESULT_IN_PROGRESS, 40)
                                   .statusText(MAV_SEVERITY_INFO, QStringLiteral("Place vehicle level"))
                                   .awaitGroundStationAck()
                                   .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest)
                                   .ack(MAV_RESULT_FAILED));
    _startUdp();

    _peer->sendCommandLong(MAV_CMD_PREFLIGHT_CALIBRATION);
    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_STATUSTEXT).isEmpty(), replyWaitMs);
    // Nothing goes on until the ground station answers; an unrelated
    // command is still answered meanwhile, and marks the end of what came.
    _peer->sendCommandLong(MAV_CMD_NAV_LAND);
    // Two answers: the script's progress report and that of the landing command. A script that had
    // run on would have sent its side request before the second one.
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 2, replyWaitMs);
    QVERIFY(_peer->of(MAVLINK_MSG_ID_COMMAND_LONG).isEmpty());
    const mavlink_command_ack_t progress = commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).first());
    QCOMPARE(int(progress.command), int(MAV_CMD_PREFLIGHT_CALIBRATION));
    QCOMPARE(int(progress.result), int(MAV_RESULT_IN_PROGRESS));
    QCOMPARE(int(progress.progress), 40);
    QCOMPARE(int(progress.target_system), int(groundStationSystemId));
    mavlink_statustext_t text;
    mavlink_msg_statustext_decode(&_peer->of(MAVLINK_MSG_ID_STATUSTEXT).first(), &text);
    QCOMPARE(QString::fromUtf8(text.text, int(strnlen(text.text, sizeof(text.text)))),
             QStringLiteral("Place vehicle level"));
    QCOMPARE(int(text.severity), int(MAV_SEVERITY_INFO));

    // All fields zero, so it names no particular command or result. Any acknowledgement from the
    // station is enough to move the script on.
    mavlink_command_ack_t bareAck{};
    _peer->send(MAVLINK_MSG_ID_COMMAND_ACK, bareAck);
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 3, replyWaitMs);
    // The side request stands before the last acknowledgement in the script, so with the third
    // answer here it must have arrived as well.
    QCOMPARE(_peer->of(MAVLINK_MSG_ID_COMMAND_LONG).size(), 1);
    mavlink_command_long_t request;
    mavlink_msg_command_long_decode(&_peer->of(MAVLINK_MSG_ID_COMMAND_LONG).first(), &request);
    QCOMPARE(int(request.command), int(MAV_CMD_ACCELCAL_VEHICLE_POS));
    QCOMPARE(request.param1, float(ACCELCAL_VEHICLE_POS_LEFT));
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).last()).result), int(MAV_RESULT_FAILED));

    // Cleared, the command gets its single acknowledgement again.
    _vehicle->clearCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION);
    // The same command again, now without a script: one plain acceptance follows, and the count of
    // texts stays at 1, so no step of the old script runs.
    _peer->sendCommandLong(MAV_CMD_PREFLIGHT_CALIBRATION);
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 4, replyWaitMs);
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).last()).result), int(MAV_RESULT_ACCEPTED));
    QCOMPARE(_peer->of(MAVLINK_MSG_ID_STATUSTEXT).size(), 1);
}

// As ArduPilot in its calibration routine: nothing but heartbeats and its
// notice while it works, then the answer, then the answers of the commands
// that came meanwhile, in order.
void SimulatedVehicleTest::workingVehicleAnswersCommandsInOrderAfterwards()
{
    // The work lasts three notice intervals, which leaves time for a notice before the answer even
    // if timers run late.
    constexpr int workMs = 300;
    constexpr int noticeEveryMs = 100;
    _vehicle->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION,
                               SimulatedCommandScript().work(workMs, noticeEveryMs).ack(MAV_RESULT_FAILED));
    // This script stops at once and stays there until the test releases or clears it, so the
    // second half does not depend on timing.
    _vehicle->setCommandScript(MAV_CMD_DO_SET_SERVO, SimulatedCommandScript().hold().ack(MAV_RESULT_DENIED));
    _startUdp();

    _peer->sendCommandLong(MAV_CMD_PREFLIGHT_CALIBRATION);
    // Arrives while the vehicle is working. Its answer has to wait, although the command itself
    // has no script.
    _peer->sendCommandLong(MAV_CMD_NAV_LAND);
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 2, replyWaitMs);
    QVERIFY(!_peer->of(MAVLINK_MSG_ID_STATUSTEXT).isEmpty());
    mavlink_statustext_t text;
    mavlink_msg_statustext_decode(&_peer->of(MAVLINK_MSG_ID_STATUSTEXT).first(), &text);
    QCOMPARE(QString::fromUtf8(text.text, int(strnlen(text.text, sizeof(text.text)))),
             QStringLiteral("Initialising ArduPilot"));
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).first()).command),
             int(MAV_CMD_PREFLIGHT_CALIBRATION));
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).last()).command), int(MAV_CMD_NAV_LAND));

    // A hold lasts until released; what came meanwhile waits behind it.
    _peer->sendCommandLong(MAV_CMD_DO_SET_SERVO);
    _peer->sendCommandLong(MAV_CMD_NAV_LAND);
    _peer->sendCommandLong(MAV_CMD_NAV_TAKEOFF);
    // Commands are recorded when they arrive, even while answers are held back. The takeoff was
    // sent last, so once it is recorded the two before it are in as well, and the unchanged count
    // of 2 shows that all three wait.
    QTRY_VERIFY_WITH_TIMEOUT(_vehicle->receivedCommands(MAV_CMD_NAV_TAKEOFF).size() == 1, replyWaitMs);
    QCOMPARE(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 2);
    _vehicle->releaseCommandScript();
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 5, replyWaitMs);
    QList<int> answered;
    // Skips the two answers of the first part; the three after them must come in the order in
    // which the commands were sent.
    for (const mavlink_message_t& message : _peer->of(MAVLINK_MSG_ID_COMMAND_ACK).mid(2)) {
        answered.append(commandAck(message).command);
    }
    QCOMPARE(answered, (QList<int>{MAV_CMD_DO_SET_SERVO, MAV_CMD_NAV_LAND, MAV_CMD_NAV_TAKEOFF}));

    // Cleared, a routine that would hold for ever ends, and what waited
    // behind it is dropped: no answer of a test's commands reaches the next.
    _peer->sendCommandLong(MAV_CMD_DO_SET_SERVO);
    _peer->sendCommandLong(MAV_CMD_NAV_LAND);
    // The record keeps growing through the test: the landing command was sent once in each of the
    // three parts, so the third one has arrived when the count is 3.
    QTRY_VERIFY_WITH_TIMEOUT(_vehicle->receivedCommands(MAV_CMD_NAV_LAND).size() == 3, replyWaitMs);
    _vehicle->clearCommandScript(MAV_CMD_DO_SET_SERVO);
    _peer->sendCommandLong(MAV_CMD_NAV_TAKEOFF);
    // Five answers from before plus the takeoff's make 6. Had the servo or landing command been
    // answered after all, that answer would have come first and the takeoff would not be the last
    // at this count.
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 6, replyWaitMs);
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).last()).command), int(MAV_CMD_NAV_TAKEOFF));
}

// The throttle decides the outcome, success or failure. The other two columns choose who ends the
// run and whether the outcome text goes out before or after the closing answer.
void SimulatedVehicleTest::compassMotorRunAsArduCopterRunsIt_data()
{
    QTest::addColumn<bool>("throttleRises");
    QTest::addColumn<bool>("stationEndsIt");
    QTest::addColumn<bool>("outcomeFirst");

    QTest::newRow("throttle raised, ended by the station") << true << true << false;
    QTest::newRow("throttle never raised, ended by the station") << false << true << false;
    QTest::newRow("throttle raised, ended by the vehicle") << true << false << false;
    QTest::newRow("throttle never raised, ended by the station, the outcome first") << false << true << true;
}

// ArduCopter accepts the start at once and reports the run's status; during
// the run it answers commands at once and refuses a calibration start. Once
// the run is ended it leaves it, reading no command meanwhile, and sends its
// closing answer and the outcome, in the order the test chose, then the
// answers of the commands that waited.
void SimulatedVehicleTest::compassMotorRunAsArduCopterRunsIt()
{
    QFETCH(bool, throttleRises);
    QFETCH(bool, stationEndsIt);
    QFETCH(bool, outcomeFirst);
    constexpr int statusEveryMs = 20;
    constexpr uint16_t raisedThrottle = 600;
    const auto texts = [this] {
        QStringList received;
        for (const mavlink_message_t& message : _peer->of(MAVLINK_MSG_ID_STATUSTEXT)) {
            received.append(statusText(message));
        }
        return received;
    };
    // Pairs of command and result in order of arrival. Comparing whole lists also catches an extra
    // or repeated answer, which a look at the last one would not.
    const auto answers = [this] {
        QList<QPair<int, int>> received;
        for (const mavlink_message_t& message : _peer->of(MAVLINK_MSG_ID_COMMAND_ACK)) {
            received.append({commandAck(message).command, commandAck(message).result});
        }
        return received;
    };
    _vehicle->setAutopilot(MAV_AUTOPILOT_ARDUPILOTMEGA);
    SimulatedCompassMotorRun* run = _vehicle->compassMotorRun();
    run->setStatusInterval(statusEveryMs);
    _startUdp();

    mavlink_command_long_t start{};
    start.command = MAV_CMD_PREFLIGHT_CALIBRATION;
    // Parameter 6 set to 1 is what makes this calibration command start the compass motor run.
    start.param6 = 1;
    start.target_system = 1;
    start.target_component = 1;
    _peer->send(MAVLINK_MSG_ID_COMMAND_LONG, start);
    QTRY_VERIFY_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMPASSMOT_STATUS).size() >= 2, replyWaitMs);
    QCOMPARE(answers(), (QList<QPair<int, int>>{{MAV_CMD_PREFLIGHT_CALIBRATION, MAV_RESULT_ACCEPTED}}));
    QCOMPARE(texts(), QStringList{QStringLiteral("Starting calibration")});
    if (throttleRises) {
        // Waits until a status shows the raised throttle before lowering it, so that the run is
        // sure to have seen it. It is back at 0 when the run ends, yet the outcome is a success:
        // what counts is that the throttle was raised at some point.
        run->setThrottle(raisedThrottle);
        QTRY_VERIFY_WITH_TIMEOUT(mavlink_msg_compassmot_status_get_throttle(
                                     &_peer->of(MAVLINK_MSG_ID_COMPASSMOT_STATUS).last()) == raisedThrottle,
                                 replyWaitMs);
        run->setThrottle(0);
    }

    // The same command now asks for a different calibration. During a run it is refused with a
    // failure and a text, while the landing command after it is accepted at once, so the run does
    // not hold up commands.
    start.param6 = 0;
    start.param1 = 1;
    _peer->send(MAVLINK_MSG_ID_COMMAND_LONG, start);
    _peer->sendCommandLong(MAV_CMD_NAV_LAND);
    QTRY_COMPARE_WITH_TIMEOUT(answers().size(), 3, replyWaitMs);
    QCOMPARE(answers().mid(1), (QList<QPair<int, int>>{{MAV_CMD_PREFLIGHT_CALIBRATION, MAV_RESULT_FAILED},
                                                       {MAV_CMD_NAV_LAND, MAV_RESULT_ACCEPTED}}));
    QCOMPARE(texts().constLast(), QStringLiteral("Disarm to allow calibration"));

    // Must come before the run is ended. It keeps the vehicle in its leaving phase until released,
    // which gives the takeoff command a definite moment to arrive in and not a race against a
    // timer.
    run->holdLeaving();
    run->setOutcomeFirst(outcomeFirst);
    if (stationEndsIt) {
        // An acknowledgement with all fields zero ends the run from the station's side; the other
        // branch ends it from within the vehicle.
        _peer->send(MAVLINK_MSG_ID_COMMAND_ACK, mavlink_command_ack_t{});
        QTRY_VERIFY_WITH_TIMEOUT(!run->going(), replyWaitMs);
    } else {
        run->end();
    }
    _peer->sendCommandLong(MAV_CMD_NAV_TAKEOFF);
    // The takeoff is recorded but not answered: the count stays at the three answers from during
    // the run until releaseLeaving().
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle->receivedCommands(MAV_CMD_NAV_TAKEOFF).size(), 1, replyWaitMs);
    QCOMPARE(answers().size(), 3);
    run->releaseLeaving();

    QTRY_COMPARE_WITH_TIMEOUT(answers().size(), 5, replyWaitMs);
    QCOMPARE(answers().mid(3), (QList<QPair<int, int>>{{MAV_CMD_PREFLIGHT_CALIBRATION, MAV_RESULT_ACCEPTED},
                                                       {MAV_CMD_NAV_TAKEOFF, MAV_RESULT_ACCEPTED}}));
    const QString outcome = throttleRises ? QStringLiteral("Calibration successful") : QStringLiteral("Failed");
    QCOMPARE(texts().constLast(), outcome);
    // The outcome and the closing answer come before what waited.
    int outcomeAt = -1;
    // Each position starts at -1, for not found. The loop reads the peer's full list, because of()
    // sorts out a single type and loses how texts and answers lie relative to each other.
    int closingAnswerAt = -1;
    int takeoffAnswerAt = -1;
    for (int index = 0; index < _peer->messages.size(); ++index) {
        const mavlink_message_t& message = _peer->messages.at(index);
        if (message.msgid == MAVLINK_MSG_ID_STATUSTEXT && statusText(message) == outcome) {
            outcomeAt = index;
        } else if (message.msgid == MAVLINK_MSG_ID_COMMAND_ACK && commandAck(message).command == MAV_CMD_NAV_TAKEOFF) {
            takeoffAnswerAt = index;
        } else if (message.msgid == MAVLINK_MSG_ID_COMMAND_ACK &&
                   commandAck(message).command == MAV_CMD_PREFLIGHT_CALIBRATION &&
                   commandAck(message).result == MAV_RESULT_ACCEPTED) {
            // The answer to the start has the same command and result and matches as well. Later
            // matches overwrite earlier ones, so what remains is the closing answer; the refused
            // start is left out by its result.
            closingAnswerAt = index;
        }
    }
    QVERIFY(outcomeAt >= 0 && outcomeAt < takeoffAnswerAt && closingAnswerAt < takeoffAnswerAt);
    // Comparing two truth values checks both directions: the outcome must come first when the row
    // asks for it and must not when it does not.
    QCOMPARE(outcomeAt < closingAnswerAt, outcomeFirst);
}

void SimulatedVehicleTest::refusedMessageRequestsFailAndSendNothing()
{
    _vehicle->setAutopilotVersion(mavlink_autopilot_version_t{});
    // The mode exists and could be sent, so only the refusal set next can explain why none
    // arrives.
    _vehicle->setAvailableModes({{1, 0, 0, QStringLiteral("Manual")}});
    _vehicle->setMessageRequestResult(MAVLINK_MSG_ID_AVAILABLE_MODES, MAV_RESULT_FAILED);
    _startUdp();
    mavlink_command_long_t versionRequest{};
    versionRequest.command = MAV_CMD_REQUEST_MESSAGE;
    versionRequest.target_system = 1;
    versionRequest.target_component = 1;
    versionRequest.param1 = MAVLINK_MSG_ID_AUTOPILOT_VERSION;

    // The refused request goes first, so its answer is the first of the two and the granted
    // version request yields the second.
    _requestMode(1);
    _peer->send(MAVLINK_MSG_ID_COMMAND_LONG, versionRequest);

    // The message that is not refused comes after both answers: the refused
    // one would have come before it.
    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_AUTOPILOT_VERSION).isEmpty(), replyWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 2, replyWaitMs);
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).first()).result), int(MAV_RESULT_FAILED));
    QCOMPARE(int(commandAck(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).last()).result), int(MAV_RESULT_ACCEPTED));
    QVERIFY(_peer->of(MAVLINK_MSG_ID_AVAILABLE_MODES).isEmpty());
}

void SimulatedVehicleTest::_requestMode(int modeIndex)
{
    mavlink_command_long_t request{};
    request.command = MAV_CMD_REQUEST_MESSAGE;
    request.target_system = 1;
    request.target_component = 1;
    // Command parameters are floats. A MAVLink 2 message id has at most 24 bits, which a float
    // holds exactly, so the id survives the conversion.
    request.param1 = MAVLINK_MSG_ID_AVAILABLE_MODES;
    request.param2 = modeIndex;
    _peer->send(MAVLINK_MSG_ID_COMMAND_LONG, request);
}

void SimulatedVehicleTest::arduPilotListsItsModesOneByOne_data()
{
    QTest::addColumn<QList<SimulatedMode>>("modes");
    QTest::addColumn<int>("modeIndex");
    QTest::addColumn<int>("modeCount");
    QTest::addColumn<uint>("customMode");
    QTest::addColumn<QString>("name");

    const QList<SimulatedMode> copter = SimulatedArduPilotModes::copter();
    // Position and mode number are different things: the first entry has custom mode 27 and the
    // last of 25 has 28. Rows where the two differ catch a vehicle that reports one for the other.
    QTest::newRow("copter starts with AUTO RTL") << copter << 1 << 25 << 27u << "AUTO RTL";
    QTest::newRow("copter guided") << copter << 8 << 25 << 4u << "GUIDED";
    QTest::newRow("copter ends with TURTLE") << copter << 25 << 25 << 28u << "TURTLE";
    QTest::newRow("plane fly-by-wire") << SimulatedArduPilotModes::plane() << 6 << 18 << 5u << "FLY_BY_WIRE_A";
    QTest::newRow("rover guided, four letters") << SimulatedArduPilotModes::rover() << 12 << 14 << 15u << "GUID";
    QTest::newRow("rover hold") << SimulatedArduPilotModes::rover() << 4 << 14 << 4u << "HOLD";
    QTest::newRow("submarine manual") << SimulatedArduPilotModes::submarine() << 9 << 11 << 19u << "MANUAL";
}

void SimulatedVehicleTest::arduPilotListsItsModesOneByOne()
{
    QFETCH(QList<SimulatedMode>, modes);
    QFETCH(int, modeIndex);
    QFETCH(int, modeCount);
    QFETCH(uint, customMode);
    QFETCH(QString, name);
    _vehicle->setAvailableModes(modes);
    _startUdp();

    _requestMode(modeIndex);

    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_AVAILABLE_MODES).isEmpty(), replyWaitMs);
    // One request brings one entry, not the whole list. number_modes tells the station how many
    // more to ask for.
    QCOMPARE(_peer->of(MAVLINK_MSG_ID_AVAILABLE_MODES).size(), 1);
    const mavlink_available_modes_t mode = availableModes(_peer->of(MAVLINK_MSG_ID_AVAILABLE_MODES).first());
    QCOMPARE(int(mode.mode_index), modeIndex);
    QCOMPARE(int(mode.number_modes), modeCount);
    QCOMPARE(uint(mode.custom_mode), customMode);
    QCOMPARE(QString::fromLatin1(mode.mode_name, int(strnlen(mode.mode_name, sizeof(mode.mode_name)))), name);
    QCOMPARE(int(mode.standard_mode), int(MAV_STANDARD_MODE_NON_STANDARD));
    QCOMPARE(uint(mode.properties), 0u);
}

void SimulatedVehicleTest::lateModesFollowTheAcknowledgement()
{
    _vehicle->setAvailableModes(SimulatedArduPilotModes::rover());
    // Holds back only the mode messages. The request is still acknowledged, so a station has to
    // cope with an accepted request whose message comes later.
    _vehicle->holdAvailableModes();
    _startUdp();

    _requestMode(1);

    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).isEmpty(), replyWaitMs);
    // The acknowledgement is here and the entry is not, so the entry checked below can only be the
    // one let go by releaseAvailableModes().
    QVERIFY(_peer->of(MAVLINK_MSG_ID_AVAILABLE_MODES).isEmpty());
    _vehicle->releaseAvailableModes();
    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_AVAILABLE_MODES).size(), 1, replyWaitMs);
    QCOMPARE(QString::fromLatin1(availableModes(_peer->of(MAVLINK_MSG_ID_AVAILABLE_MODES).first()).mode_name),
             QStringLiteral("MANU"));
}

void SimulatedVehicleTest::uploadedWaypointKeepsWhatTheAutopilotStores_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("vehicleType");
    // Parameters 1 to 4: hold, acceptance radius, pass radius, yaw.
    QTest::addColumn<QList<float>>("sent");
    QTest::addColumn<QList<float>>("stored");

    // ArduPilot's waypoint record has no room for a yaw, and one 16-bit
    // field for a copter's or a rover's hold, or for ArduPlane's acceptance
    // and pass radius, a byte each; PX4 keeps all.
    const int arduPilot = int(MAV_AUTOPILOT_ARDUPILOTMEGA);
    QTest::newRow("ArduCopter") << arduPilot << int(MAV_TYPE_QUADROTOR) << QList<float>{5, 2, 1, 90}
                                << QList<float>{5, 2, 1, 0};
    // The hold wraps round at 16 bits: 70000 - 65536 = 4464. For the rover's day-long hold below
    // it is 86400 - 65536 = 20864. The yaw of 90 is read back as 0.
    QTest::newRow("ArduCopter, a hold past 16 bits") << arduPilot << int(MAV_TYPE_QUADROTOR)
                                                     << QList<float>{70000, 2, 1, 90} << QList<float>{4464, 2, 1, 0};
    QTest::newRow("ArduPlane") << arduPilot << int(MAV_TYPE_FIXED_WING) << QList<float>{5, 2, 1, 90}
                               << QList<float>{0, 2, 1, 0};
    // The radii are limited, not wrapped: 300 and 256 both become 255, where wrapping would have
    // given 44 and 0. The hold of 5 is not kept for a plane and reads back as 0.
    QTest::newRow("ArduPlane, radii past a byte") << arduPilot << int(MAV_TYPE_FIXED_WING)
                                                  << QList<float>{5, 300, 256, 90} << QList<float>{0, 255, 255, 0};
    QTest::newRow("ArduRover, a hold past 16 bits") << arduPilot << int(MAV_TYPE_GROUND_ROVER)
                                                    << QList<float>{86400, 2, 1, 90} << QList<float>{20864, 2, 1, 0};
    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_QUADROTOR) << QList<float>{70000, 2, 1, 90}
                         << QList<float>{70000, 2, 1, 90};
}

// A waypoint uploaded with every parameter set is read back with what the
// autopilot stores of it.
void SimulatedVehicleTest::uploadedWaypointKeepsWhatTheAutopilotStores()
{
    QFETCH(int, autopilot);
    QFETCH(int, vehicleType);
    QFETCH(QList<float>, sent);
    QFETCH(QList<float>, stored);

    _vehicle->setAutopilot(MAV_AUTOPILOT(autopilot));
    _vehicle->setVehicleType(MAV_TYPE(vehicleType));
    _startUdp();
    // Item 0, ArduPilot's home, and the waypoint: hold, acceptance and
    // pass radius, yaw.
    mavlink_mission_item_int_t waypoint{};
    waypoint.target_system = 1;
    waypoint.target_component = 1;
    waypoint.command = MAV_CMD_NAV_WAYPOINT;
    waypoint.frame = MAV_FRAME_GLOBAL_RELATIVE_ALT_INT;
    waypoint.param1 = sent[0];
    waypoint.param2 = sent[1];
    waypoint.param3 = sent[2];
    waypoint.param4 = sent[3];
    waypoint.x = 315578800;
    waypoint.y = 1194631500;
    waypoint.z = 30;
    waypoint.autocontinue = 1;
    waypoint.mission_type = MAV_MISSION_TYPE_MISSION;
    // The upload is led by the vehicle: the station announces the number of items, the vehicle
    // asks for each by its sequence number and acknowledges after the last.
    mavlink_mission_count_t count{};
    count.target_system = 1;
    count.target_component = 1;
    count.count = 2;
    count.mission_type = MAV_MISSION_TYPE_MISSION;
    _peer->send(MAVLINK_MSG_ID_MISSION_COUNT, count);
    // Requests stay in the peer's list, so the wait has to look for the particular sequence
    // number; a check for any request at all would already hold for the second item.
    const auto requested = [this](int seq) {
        for (const mavlink_message_t& message : _peer->of(MAVLINK_MSG_ID_MISSION_REQUEST_INT)) {
            if (mavlink_msg_mission_request_int_get_seq(&message) == seq) {
                return true;
            }
        }
        return false;
    };
    for (uint16_t seq = 0; seq < count.count; ++seq) {
        QTRY_VERIFY_WITH_TIMEOUT(requested(seq), replyWaitMs);
        // The same struct serves both items with only the number changed. Item 1 is the one read
        // back.
        waypoint.seq = seq;
        _peer->send(MAVLINK_MSG_ID_MISSION_ITEM_INT, waypoint);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_MISSION_ACK).isEmpty(), replyWaitMs);
    QCOMPARE(int(mavlink_msg_mission_ack_get_type(&_peer->of(MAVLINK_MSG_ID_MISSION_ACK).first())),
             int(MAV_MISSION_ACCEPTED));

    // Asks for a single item straight from the vehicle's store. Everything compared afterwards has
    // therefore been through the conversion on storing, and not just echoed from the upload.
    mavlink_mission_request_int_t request{};
    request.target_system = 1;
    request.target_component = 1;
    request.seq = 1;
    request.mission_type = MAV_MISSION_TYPE_MISSION;
    _peer->send(MAVLINK_MSG_ID_MISSION_REQUEST_INT, request);
    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_MISSION_ITEM_INT).isEmpty(), replyWaitMs);
    mavlink_mission_item_int_t readBack;
    mavlink_msg_mission_item_int_decode(&_peer->of(MAVLINK_MSG_ID_MISSION_ITEM_INT).first(), &readBack);
    QCOMPARE(int(readBack.seq), 1);
    QCOMPARE(int(readBack.command), int(MAV_CMD_NAV_WAYPOINT));
    QCOMPARE((QList<float>{readBack.param1, readBack.param2, readBack.param3, readBack.param4}), stored);
    // Position and height are compared with what was sent: no autopilot in the table alters them,
    // in contrast to the four parameters.
    QCOMPARE(readBack.x, waypoint.x);
    QCOMPARE(readBack.y, waypoint.y);
    QCOMPARE(readBack.z, waypoint.z);
}

void SimulatedVehicleTest::parameterListSendsEveryParameter()
{
    QList<SimulatedParameter> parameters = sampleParameters();
    // With the six samples this makes 106 parameters, so the answer is a long run of packets in
    // which a dropped or doubled one would show.
    for (int i = 0; i < 100; ++i) {
        parameters.append({QStringLiteral("EXTRA_%1").arg(i), MAV_PARAM_TYPE_REAL32, double(i)});
    }
    _vehicle->setParameters(parameters);
    _vehicle->setHeartbeatInterval(0);
    _startUdp();
    mavlink_param_request_list_t request{};
    request.target_system = 1;
    request.target_component = 1;
    _peer->send(MAVLINK_MSG_ID_PARAM_REQUEST_LIST, request);

    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_PARAM_VALUE).size(), parameters.size(), replyWaitMs);
    const QList<mavlink_message_t> values = _peer->of(MAVLINK_MSG_ID_PARAM_VALUE);
    for (int i = 0; i < values.size(); ++i) {
        const mavlink_param_value_t value = paramValue(values.at(i));
        // Checks the order of arrival too: the packet at place i must carry index i, and each one
        // repeats the total so that a station can notice gaps.
        QCOMPARE(int(value.param_index), i);
        QCOMPARE(int(value.param_count), parameters.size());
        QCOMPARE(paramName(value), parameters.at(i).name);
        QCOMPARE(int(value.param_type), int(parameters.at(i).type));
    }
}

void SimulatedVehicleTest::parameterReadByNameOrIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expectedIndex");

    // An index of -1 means that the name counts. From 0 upwards the index decides and the name is
    // ignored, so in the last row index 0 brings BAT_CAPACITY although another name is given.
    QTest::newRow("by name") << "COM_RC_LOSS_T" << -1 << 2;
    QTest::newRow("by name of 16 characters") << "A_SIXTEEN_CHARS_" << -1 << 5;
    QTest::newRow("by index") << "" << 1 << 1;
    QTest::newRow("index wins over name") << "COM_RC_LOSS_T" << 0 << 0;
}

void SimulatedVehicleTest::parameterReadByNameOrIndex()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(int, expectedIndex);

    _vehicle->setParameters(sampleParameters());
    _startUdp();
    // Sent before the real request: an answer to it would arrive first and be counted.
    mavlink_param_request_read_t unknown{};
    unknown.target_system = 1;
    unknown.target_component = 1;
    unknown.param_index = -1;
    // Copies the 13 letters without their terminating zero; the zeroed struct supplies the rest of
    // the field.
    std::memcpy(unknown.param_id, "NO_SUCH_PARAM", 13);
    _peer->send(MAVLINK_MSG_ID_PARAM_REQUEST_READ, unknown);
    mavlink_param_request_read_t request{};
    request.target_system = 1;
    request.target_component = 1;
    request.param_index = int16_t(index);
    const QByteArray id = name.toLatin1();
    // A name of 16 characters fills the field to its last byte. Longer names do not fit, so a new
    // row must keep within that length.
    std::memcpy(request.param_id, id.constData(), size_t(id.size()));
    _peer->send(MAVLINK_MSG_ID_PARAM_REQUEST_READ, request);

    // The unknown name went unanswered; the one answer is the second request's.
    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_PARAM_VALUE).isEmpty(), replyWaitMs);
    QCOMPARE(_peer->of(MAVLINK_MSG_ID_PARAM_VALUE).size(), 1);
    const mavlink_param_value_t value = paramValue(_peer->of(MAVLINK_MSG_ID_PARAM_VALUE).first());
    QCOMPARE(int(value.param_index), expectedIndex);
    QCOMPARE(paramName(value), sampleParameters().at(expectedIndex).name);
}

void SimulatedVehicleTest::parameterSetChangesTheTable_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    // The four raw bytes to be placed in the message's float field. PX4 puts an integer's own
    // bytes there, ArduPilot converts the number to a float, so the same 13000 is written
    // differently in the two rows.
    QTest::addColumn<QByteArray>("sentField");
    QTest::addColumn<double>("newValue");

    // Keeps the bytes of the value as they are, without conversion. The array has four bytes, so
    // only types of up to four bytes may be passed.
    auto field = [](auto value) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &value, sizeof(value));
        return bytes;
    };
    QTest::newRow("PX4 INT32, byte-wise")
        << int(MAV_AUTOPILOT_PX4) << "SYS_AUTOSTART" << int(MAV_PARAM_TYPE_INT32) << field(int32_t(13000)) << 13000.0;
    // The low byte 0xFE is 254, which as a signed 8-bit number is 254 - 256 = -2. Reading the
    // field as a wider integer would give 254.
    QTest::newRow("PX4 INT8, byte-wise") << int(MAV_AUTOPILOT_PX4) << "MAV_TYPE" << int(MAV_PARAM_TYPE_INT8)
                                         << field(int32_t(0x000000FE)) << -2.0;
    // Above 2147483648 a signed reading would turn negative: 4000000000 - 4294967296 = -294967296.
    // The row makes sure that the type is taken as unsigned.
    QTest::newRow("PX4 UINT32 above 2^31, byte-wise")
        << int(MAV_AUTOPILOT_PX4) << "A_SIXTEEN_CHARS_" << int(MAV_PARAM_TYPE_UINT32) << field(uint32_t(4000000000u))
        << 4000000000.0;
    QTest::newRow("PX4 REAL32") << int(MAV_AUTOPILOT_PX4) << "COM_RC_LOSS_T" << int(MAV_PARAM_TYPE_REAL32)
                                << field(1.5f) << 1.5;
    QTest::newRow("ArduPilot INT32, as float") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << "SYS_AUTOSTART"
                                               << int(MAV_PARAM_TYPE_INT32) << field(13000.0f) << 13000.0;
    QTest::newRow("ArduPilot INT8, as float")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << "MAV_TYPE" << int(MAV_PARAM_TYPE_INT8) << field(-2.0f) << -2.0;
}

void SimulatedVehicleTest::parameterSetChangesTheTable()
{
    QFETCH(int, autopilot);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QByteArray, sentField);
    QFETCH(double, newValue);

    _vehicle->setAutopilot(MAV_AUTOPILOT(autopilot));
    _vehicle->setParameters(sampleParameters());
    _startUdp();
    mavlink_param_set_t set{};
    set.target_system = 1;
    set.target_component = 1;
    const QByteArray id = name.toLatin1();
    std::memcpy(set.param_id, id.constData(), size_t(id.size()));
    // Copied as bytes on purpose: assigning to the float would convert the number and destroy the
    // form that PX4 expects.
    std::memcpy(&set.param_value, sentField.constData(), sizeof(set.param_value));
    set.param_type = uint8_t(type);
    _peer->send(MAVLINK_MSG_ID_PARAM_SET, set);

    QTRY_VERIFY_WITH_TIMEOUT(!_peer->of(MAVLINK_MSG_ID_PARAM_VALUE).isEmpty(), replyWaitMs);
    // The fallback of -1 for an unknown name equals no newValue in the table, so it cannot pass
    // for a stored value.
    QCOMPARE(_vehicle->parameterValue(name).value_or(-1.0), newValue);
    // The answer carries the new value in the autopilot's own form.
    const mavlink_param_value_t value = paramValue(_peer->of(MAVLINK_MSG_ID_PARAM_VALUE).first());
    QCOMPARE(paramName(value), name);
    QCOMPARE(int(value.param_type), type);
    QByteArray answeredField(4, '\0');
    std::memcpy(answeredField.data(), &value.param_value, 4);
    const bool integer = type != MAV_PARAM_TYPE_REAL32;
    if (autopilot == MAV_AUTOPILOT_PX4 && integer) {
        // Byte-wise: the integer's bytes, with only the type's width significant.
        const int width = type == MAV_PARAM_TYPE_INT8 ? 1 : 4;
        // For an 8-bit type only the first byte is compared, as the three after it carry no part
        // of the value.
        QCOMPARE(answeredField.left(width), sentField.left(width));
    } else {
        QCOMPARE(double(value.param_value), newValue);
    }
}

void SimulatedVehicleTest::everyNthSentPacketIsLost()
{
    _vehicle->setParameters(sampleParameters());
    // An interval of 0 sends no heartbeats. One among the values would count as a sent packet and
    // shift which of them are lost.
    _vehicle->setHeartbeatInterval(0);
    _vehicle->setSendLoss(SimulatedPacketLoss::everyNth(3));
    _startUdp();
    mavlink_param_request_list_t request{};
    request.target_system = 1;
    request.target_component = 1;
    _peer->send(MAVLINK_MSG_ID_PARAM_REQUEST_LIST, request);

    // Of the six values, the third and the sixth are lost.
    QTRY_VERIFY_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_PARAM_VALUE).size() >= 4, replyWaitMs);
    QList<int> indices;
    for (const mavlink_message_t& message : _peer->of(MAVLINK_MSG_ID_PARAM_VALUE)) {
        indices.append(paramValue(message).param_index);
    }
    QCOMPARE(indices, (QList<int>{0, 1, 3, 4}));
}

// Five different commands, so the answers show which got through: the second and fourth are
// dropped, the first, third and fifth answered.
void SimulatedVehicleTest::everyNthReceivedPacketIsLost()
{
    _vehicle->setReceiveLoss(SimulatedPacketLoss::everyNth(2));
    _startUdp();

    _peer->sendCommandLong(MAV_CMD_NAV_TAKEOFF);
    _peer->sendCommandLong(MAV_CMD_NAV_LAND);
    _peer->sendCommandLong(MAV_CMD_NAV_RETURN_TO_LAUNCH);
    _peer->sendCommandLong(MAV_CMD_DO_SET_MODE);
    _peer->sendCommandLong(MAV_CMD_COMPONENT_ARM_DISARM);

    QTRY_COMPARE_WITH_TIMEOUT(_peer->of(MAVLINK_MSG_ID_COMMAND_ACK).size(), 3, replyWaitMs);
    QList<int> acked;
    for (const mavlink_message_t& message : _peer->of(MAVLINK_MSG_ID_COMMAND_ACK)) {
        acked.append(commandAck(message).command);
    }
    QCOMPARE(acked, (QList<int>{MAV_CMD_NAV_TAKEOFF, MAV_CMD_NAV_RETURN_TO_LAUNCH, MAV_CMD_COMPONENT_ARM_DISARM}));
    // Loss takes effect before recording, so a dropped command is neither answered nor listed: 5
    // sent, 3 recorded.
    QCOMPARE(_vehicle->receivedMessages().size(), 3);
}

void SimulatedVehicleTest::delayedPacketsKeepTheirOrder()
{
    _vehicle->setParameters(sampleParameters());
    _vehicle->setHeartbeatInterval(0);
    // Delays each outgoing packet. Seven are under way almost together here, an answer and six
    // values, and they must leave in the order in which they were made.
    _vehicle->setSendDelay(30);
    _startUdp();
    mavlink_param_request_list_t request{};
    request.target_system = 1;
    request.target_component = 1;
    _peer->sendCommandLong(MAV_CMD_NAV_LAND);
    _peer->send(MAVLINK_MSG_ID_PARAM_REQUEST_LIST, request);

    QTRY_VERIFY_WITH_TIMEOUT(_peer->messages.size() == sampleParameters().size() + 1, replyWaitMs);
    // With heartbeats off, the command's answer is the first packet of all and has sequence number
    // 0. From there number and place go up together: place i has number i and carries parameter i
    // - 1.
    QCOMPARE(int(_peer->messages.first().seq), 0);
    QCOMPARE(_peer->messages.first().msgid, MAVLINK_MSG_ID_COMMAND_ACK);
    for (int i = 1; i < _peer->messages.size(); ++i) {
        QCOMPARE(int(paramValue(_peer->messages.at(i)).param_index), i - 1);
        QCOMPARE(int(_peer->messages.at(i).seq), i);
    }
}

void SimulatedVehicleTest::receivedMessagesAreRecorded()
{
    _startUdp();
    // The signal and the stored list are two ways to the same messages, and both are checked. The
    // signal's argument is kept by the spy as a QVariant, from which the message is taken back
    // below.
    QSignalSpy received(_vehicle, &SimulatedVehicle::messageReceived);

    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_GCS;
    heartbeat.autopilot = MAV_AUTOPILOT_INVALID;
    _peer->send(MAVLINK_MSG_ID_HEARTBEAT, heartbeat);
    _peer->sendCommandLong(MAV_CMD_NAV_LAND);

    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, replyWaitMs);
    const mavlink_message_t first = received.at(0).at(0).value<mavlink_message_t>();
    QCOMPARE(first.msgid, MAVLINK_MSG_ID_HEARTBEAT);
    QCOMPARE(int(first.sysid), int(groundStationSystemId));
    // Without an argument the list holds every type, here the heartbeat and the command; with an
    // id it is filtered.
    QCOMPARE(_vehicle->receivedMessages().size(), 2);
    QCOMPARE(_vehicle->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG).size(), 1);
    QCOMPARE(
        int(mavlink_msg_command_long_get_command(&_vehicle->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG).first())),
        int(MAV_CMD_NAV_LAND));
    _vehicle->clearReceivedMessages();
    QVERIFY(_vehicle->receivedMessages().isEmpty());
}

// Uses a client and peer of its own, as the fixture's are tied to UDP. TCP does not keep message
// borders, so here the peer's parser has to find them in whatever readAll() returns.
void SimulatedVehicleTest::tcpClientGetsMavlink()
{
    QVERIFY2(_vehicle->startTcpServer(), qPrintable(_vehicle->errorString()));
    QTcpSocket client;
    MavlinkPeer peer([&client](const QByteArray& bytes) { client.write(bytes); });
    connect(&client, &QTcpSocket::readyRead, this, [&client, &peer] { peer.receive(client.readAll()); });
    client.connectToHost(QHostAddress::LocalHost, _vehicle->port());
    QVERIFY(client.waitForConnected(replyWaitMs));

    // The first heartbeat went out before anyone listened; the next one arrives.
    _vehicle->setHeartbeatInterval(20);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.of(MAVLINK_MSG_ID_HEARTBEAT).isEmpty(), replyWaitMs);
    peer.sendCommandLong(MAV_CMD_NAV_TAKEOFF);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.of(MAVLINK_MSG_ID_COMMAND_ACK).isEmpty(), replyWaitMs);
    QCOMPARE(int(commandAck(peer.of(MAVLINK_MSG_ID_COMMAND_ACK).first()).command), int(MAV_CMD_NAV_TAKEOFF));
}

void SimulatedVehicleTest::pseudoTerminalCarriesMavlink()
{
    QVERIFY2(_vehicle->startPty(), qPrintable(_vehicle->errorString()));
    // The port name is a QString, while open() needs a path in the file system's own encoding.
    const QByteArray path = QFile::encodeName(_vehicle->ptyPortName());
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    // O_NONBLOCK makes read() return when nothing is left, without which the loop further down
    // would block the event loop.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY2(fd >= 0, path.constData());
    // Closes the descriptor on every way out, including the early return of a failing check. It is
    // declared before the notifier and so runs after the notifier is gone.
    const auto closeTerminal = qScopeGuard([fd] { ::close(fd); });
    // Raw mode is needed for binary data: by default a terminal echoes input, translates line
    // ends, acts on control characters and holds input back until a line is complete, each of
    // which would damage MAVLink frames.
    termios settings;
    QCOMPARE(::tcgetattr(fd, &settings), 0);
    ::cfmakeraw(&settings);
    QCOMPARE(::tcsetattr(fd, TCSANOW, &settings), 0);
    // Set by any write that fails or takes only part of the bytes, since nothing sends the rest.
    // It is looked at once at the end, so that the callback itself can stay without checks.
    bool writeFailed = false;
    MavlinkPeer peer([fd, &writeFailed](const QByteArray& bytes) {
        writeFailed |= ::write(fd, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size());
    });
    // Brings the plain descriptor into the Qt event loop, which the QTRY waits keep running.
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, this, [fd, &peer] {
        char buffer[1024];
        ssize_t count;
        // Reads until nothing is left: with a non-blocking descriptor an empty terminal gives -1,
        // which ends the loop just as an end of file does.
        while ((count = ::read(fd, buffer, sizeof(buffer))) > 0) {
            peer.receive(QByteArray(buffer, int(count)));
        }
    });

    // Shortened only now that the terminal is raw and being read, so a heartbeat soon arrives
    // undamaged whatever became of earlier ones.
    _vehicle->setHeartbeatInterval(20);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.of(MAVLINK_MSG_ID_HEARTBEAT).isEmpty(), replyWaitMs);
    peer.sendCommandLong(MAV_CMD_NAV_LAND);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.of(MAVLINK_MSG_ID_COMMAND_ACK).isEmpty(), replyWaitMs);
    QVERIFY(!writeFailed);
}

// The class is declared in a source file and not in a header, so the moc output for its Q_OBJECT
// has to be included at the end, after the class is complete.
TAV_REGISTER_TEST(SimulatedVehicleTest)
#include "SimulatedVehicleTest.moc"
