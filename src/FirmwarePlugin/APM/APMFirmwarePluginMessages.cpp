// Where ArduPilot departs from the MAVLink conventions the rest of the
// system assumes: parameter values travel as floats, RC RSSI uses a 0-255
// scale, calibration prompts come with a high severity. Also the flying
// state from the heartbeat and the telemetry-stream watchdog.

#include "APMFirmwarePlugin.h"

#include "APMFirmwarePluginInstanceData.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QMutexLocker>
#include <QReadLocker>
#include <QRegularExpression>
#include <QWriteLocker>

#include <array>
#include <cmath>
#include <cstring>

namespace {

// Marks "no channel": the start value in _reencodeChannel and what reencodeOnSharedChannel tests
// for.
constexpr uint8_t noChannel = 255;
constexpr qint64 streamSilenceLimitSecs = 10;
constexpr qint64 msecsPerSec = 1000;
constexpr int rcRssiUnknown = 255;
// The scale ends at 254 because 255 is taken by the unknown value, which must not be read as full
// strength.
constexpr double rcRssiChannelsScale = 254.0;
constexpr double rcRssiRawScale = 255.0;
constexpr int bitsPerByte = 8;

using ParamBytes = std::array<uint8_t, sizeof(float)>;

// Float to integer as a C conversion truncates, without the undefined
// behaviour of values that do not fit: those (and NaN) come from the wire.
int64_t truncatedToInteger(float value)
{
    constexpr double lowest = -9223372036854775808.0; // -2^63
    if (!std::isfinite(value)) {
        // Infinities become 0 as well, not the limits of the range.
        return 0;
    }
    const double truncated = std::trunc(static_cast<double>(value));
    if (truncated <= lowest) {
        return std::numeric_limits<int64_t>::min();
    }
    // The bound is compared as 2^63, which a double holds exactly; the largest int64_t, 2^63 - 1,
    // has no exact double. Values of 2^63 or more are clamped here, so the cast below stays in
    // range.
    if (truncated >= -lowest) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(truncated);
}

// Takes the low byteCount bytes and leaves the others zero; byteCount must not exceed the four
// bytes of the array. The value 300 (0x012C) in two bytes gives 2C 01 00 00.
ParamBytes paramLittleEndianBytes(uint64_t value, size_t byteCount)
{
    ParamBytes bytes{};
    for (size_t i = 0; i < byteCount; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (bitsPerByte * i));
    }
    return bytes;
}

// The reverse of paramLittleEndianBytes: 2C 01 with a byteCount of 2 gives 0x2C + 0x0100 = 300.
// Bytes past byteCount are ignored and no sign is extended; the caller casts to the signed type.
uint32_t littleEndianValue(const ParamBytes& bytes, size_t byteCount)
{
    uint32_t value = 0;
    for (size_t i = 0; i < byteCount; ++i) {
        value |= static_cast<uint32_t>(bytes[i]) << (bitsPerByte * i);
    }
    return value;
}

// Copies the bit pattern, not the number; memcpy avoids the undefined behaviour of reading a float
// through a pointer of another type.
ParamBytes paramBytesOf(float value)
{
    ParamBytes bytes;
    std::memcpy(bytes.data(), &value, sizeof(value));
    return bytes;
}

// The float is just a container for the four bytes. For integer types it is not a usable number
// and may even be a NaN pattern.
float floatOf(const ParamBytes& bytes)
{
    float value;
    std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
}

void reportUnsupportedType(uint8_t paramType)
{
    qCCritical(APMFirmwarePluginLog) << "Invalid/Unsupported data type used in parameter:" << paramType;
}

// ArduPilot's numeric float -> the byte-wise form of the parameter protocol.
float byteWiseFromNumeric(float value, uint8_t paramType)
{
    // The way through a signed integer keeps negative values defined: -1 becomes all ones, and its
    // low bytes are the two's complement form in each width. A value too large for its type loses
    // the high bytes: 300 as UINT8 leaves 0x2C, which is 44.
    const auto integer = static_cast<uint64_t>(truncatedToInteger(value));
    // Signed and unsigned types of one width share a case, since their bytes are the same; the
    // sign matters only when the bytes are read back.
    switch (paramType) {
    case MAV_PARAM_TYPE_UINT8:
    case MAV_PARAM_TYPE_INT8:
        return floatOf(paramLittleEndianBytes(integer, sizeof(uint8_t)));
    case MAV_PARAM_TYPE_UINT16:
    case MAV_PARAM_TYPE_INT16:
        return floatOf(paramLittleEndianBytes(integer, sizeof(uint16_t)));
    case MAV_PARAM_TYPE_UINT32:
    case MAV_PARAM_TYPE_INT32:
        return floatOf(paramLittleEndianBytes(integer, sizeof(uint32_t)));
    case MAV_PARAM_TYPE_REAL32:
        return value;
    default:
        reportUnsupportedType(paramType);
        return value;
    }
}

// The byte-wise form -> the numeric float ArduPilot expects.
float numericFromByteWise(float value, uint8_t paramType)
{
    // The type decides how many bytes count and whether they carry a sign. For INT8 a first byte
    // of 0xFE is 254, becomes -2 through the int8_t cast and leaves as -2.0.
    const ParamBytes bytes = paramBytesOf(value);
    switch (paramType) {
    case MAV_PARAM_TYPE_UINT8:
        return static_cast<float>(bytes[0]);
    case MAV_PARAM_TYPE_INT8:
        return static_cast<float>(static_cast<int8_t>(bytes[0]));
    case MAV_PARAM_TYPE_UINT16:
        return static_cast<float>(static_cast<uint16_t>(littleEndianValue(bytes, sizeof(uint16_t))));
    case MAV_PARAM_TYPE_INT16:
        return static_cast<float>(static_cast<int16_t>(littleEndianValue(bytes, sizeof(uint16_t))));
    case MAV_PARAM_TYPE_UINT32:
        // A float holds integers exactly up to 2^24, so larger 32-bit values may be rounded:
        // 16777217 leaves as 16777216.
        return static_cast<float>(littleEndianValue(bytes, sizeof(uint32_t)));
    case MAV_PARAM_TYPE_INT32:
        return static_cast<float>(static_cast<int32_t>(littleEndianValue(bytes, sizeof(uint32_t))));
    case MAV_PARAM_TYPE_REAL32:
        return value;
    default:
        reportUnsupportedType(paramType);
        return value;
    }
}

// Re-packs an incoming message on the shared re-encode channel in MAVLink 1
// framing. Without a free channel the message stays as received.
template<typename Encode>
void reencodeOnSharedChannel(Encode encode)
{
    const uint8_t channel = APMFirmwarePlugin::_reencodeChannel();
    if (channel == noChannel) {
        qCWarning(APMFirmwarePluginLog) << "No MAVLink channel free to re-encode an ArduPilot message";
        return;
    }
    // The channel's status, with its flags and sequence number, is shared, so setting the flag and
    // encoding have to happen under one lock. The mutex is not recursive: encode must not call
    // this function again.
    QMutexLocker locker(&APMFirmwarePlugin::_reencodeMutex());
    MAVLinkChannels::setFlags(mavlink_get_channel_status(channel), MAVLINK_STATUS_FLAG_OUT_MAVLINK1);
    encode(channel);
}

// Matches the English wording with its exact case; a prompt worded differently keeps the severity
// it came with.
bool isCalibrationPrompt(const QString& text)
{
    return text.contains(QLatin1String("Place vehicle")) || text.contains(QLatin1String("Calibration successful"));
}

// Looks at the first word after "Frame: ". "Frame: Y6 X" gives "Y6" and is coaxial, "Frame: QUAD"
// is not. An empty word matches the pattern but none of the names. The expressions are static so
// that they are not built anew for each status text.
bool isCoaxialFrameText(const QString& text)
{
    static const QRegularExpression frameStart(QStringLiteral("^Frame: "));
    static const QRegularExpression frameWord(QStringLiteral("^Frame: (\\S*)"));
    if (!frameStart.match(text).hasMatch()) {
        return false;
    }
    const QRegularExpressionMatch match = frameWord.match(text);
    const QString word = match.captured(1);
    return match.hasMatch() && (word == QLatin1String("Y6") || word == QLatin1String("OCTA_QUAD") ||
                                word == QLatin1String("COAX"));
}

} // namespace

// One channel serves the whole process: it is allocated on the first need and then kept. If the
// allocation fails, the value stays noChannel and the next message tries again.
uint8_t APMFirmwarePlugin::_reencodeChannel()
{
    static QMutex allocationMutex;
    static uint8_t channel = noChannel;
    QMutexLocker locker(&allocationMutex);
    if (channel == noChannel) {
        channel = tavApp()->toolbox()->linkManager()->allocateMavlinkChannel();
    }
    return channel;
}

// A static object, not a member, because the channel it guards is shared by all plugin objects
// too.
QMutex& APMFirmwarePlugin::_reencodeMutex()
{
    static QMutex mutex;
    return mutex;
}

// Heartbeats come first as they fill the table that _isArduPilotComponent reads. A component's
// parameters, RC values and texts therefore pass unchanged until its heartbeat has named ArduPilot
// as its autopilot. Every path returns true.
bool APMFirmwarePlugin::adjustIncomingMavlinkMessage(Vehicle* vehicle, mavlink_message_t* message)
{
    APMFirmwarePluginInstanceData* instanceData = _instanceData(vehicle);
    if (message->msgid == MAVLINK_MSG_ID_HEARTBEAT) {
        _handleIncomingHeartbeat(vehicle, *message);
    } else if (message->msgid == MAVLINK_MSG_ID_BATTERY_STATUS && instanceData) {
        // This time and that of the home position feed _checkStreamWatchdog; a message from any
        // component of the vehicle counts.
        instanceData->batteryStatusSeenAtMs = _clock();
    } else if (message->msgid == MAVLINK_MSG_ID_HOME_POSITION && instanceData) {
        instanceData->homePositionSeenAtMs = _clock();
    } else if (_isArduPilotComponent(vehicle->id(), message->compid)) {
        switch (message->msgid) {
        case MAVLINK_MSG_ID_PARAM_VALUE:
            _handleIncomingParamValue(vehicle, message);
            break;
        case MAVLINK_MSG_ID_RC_CHANNELS_RAW:
            _adjustRCChannelsRaw(vehicle, message);
            break;
        case MAVLINK_MSG_ID_RC_CHANNELS:
            _adjustRCChannels(vehicle, message);
            break;
        case MAVLINK_MSG_ID_STATUSTEXT:
            // Returns at once, so a status text from an ArduPilot component does not run the
            // watchdog below.
            return _adjustIncomingStatusText(message);
        default:
            break;
        }
    }
    if (instanceData) {
        // There is no timer: the check runs on incoming messages, so it notices missing streams on
        // a live link, not a link that is silent altogether.
        _checkStreamWatchdog(vehicle, *instanceData);
    }
    return true;
}

void APMFirmwarePlugin::_handleIncomingHeartbeat(Vehicle* vehicle, const mavlink_message_t& message)
{
    mavlink_heartbeat_t heartbeat;
    mavlink_msg_heartbeat_decode(&message, &heartbeat);
    // Heartbeats of other components, such as a camera or gimbal, must not change the flying
    // state.
    if (message.compid == MAV_COMP_ID_AUTOPILOT1) {
        // A disarmed vehicle is not flying, whatever its status. CRITICAL or EMERGENCY keeps an
        // earlier flying state but does not start one, so an armed vehicle in trouble on the
        // ground stays on the ground.
        bool flying = false;
        if (vehicle->armed()) {
            // A vehicle in trouble in the air is still flying.
            flying = heartbeat.system_status == MAV_STATE_ACTIVE ||
                     (vehicle->flying() && (heartbeat.system_status == MAV_STATE_CRITICAL ||
                                            heartbeat.system_status == MAV_STATE_EMERGENCY));
        }
        vehicle->setFlying(flying);
    }
    // The table is also read on the way out, by _handleOutgoingParamSetThreadSafe, which may run
    // on another thread.
    QWriteLocker locker(&_componentTableLock);
    QMap<int, bool>& components = _arduPilotComponents[message.sysid];
    components[message.compid] = heartbeat.autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA;
    // Has to follow the line above: it overrides what the bridge's own heartbeat has just stored,
    // so the bridge does not count as an ArduPilot component.
    components[MAV_COMP_ID_UDP_BRIDGE] = false;
}

// Uses constFind instead of operator[], which would insert a missing system while only the read
// lock is held. Unknown systems and components count as not ArduPilot.
bool APMFirmwarePlugin::_isArduPilotComponent(int systemId, int componentId) const
{
    QReadLocker locker(&_componentTableLock);
    const auto system = _arduPilotComponents.constFind(systemId);
    return system != _arduPilotComponents.cend() && system->value(componentId, false);
}

void APMFirmwarePlugin::_handleIncomingParamValue(Vehicle* /*vehicle*/, mavlink_message_t* message)
{
    mavlink_param_value_t paramValue;
    mavlink_msg_param_value_decode(message, &paramValue);
    // An INT16 of -1 arrives as the number -1.0 and leaves as the bytes FF FF 00 00, the form the
    // rest of the system reads.
    paramValue.param_value = byteWiseFromNumeric(paramValue.param_value, paramValue.param_type);
    // The ids are copied first because the encoder writes into the message it was decoded from;
    // this keeps the original sender.
    const uint8_t systemId = message->sysid;
    const uint8_t componentId = message->compid;
    reencodeOnSharedChannel([&](uint8_t channel) {
        mavlink_msg_param_value_encode_chan(systemId, componentId, channel, message, &paramValue);
    });
}

bool APMFirmwarePlugin::_adjustIncomingStatusText(mavlink_message_t* message)
{
    // One byte longer than the field and zeroed, because a text that fills the whole field arrives
    // without a terminating zero.
    char textBuffer[MAVLINK_MSG_STATUSTEXT_FIELD_TEXT_LEN + 1] = {};
    mavlink_msg_statustext_get_text(message, textBuffer);
    const QString text = QString::fromUtf8(textBuffer);

    if (isCalibrationPrompt(text)) {
        mavlink_statustext_t statusText;
        mavlink_msg_statustext_decode(message, &statusText);
        statusText.severity = MAV_SEVERITY_INFO;
        const uint8_t systemId = message->sysid;
        const uint8_t componentId = message->compid;
        reencodeOnSharedChannel([&](uint8_t channel) {
            mavlink_msg_statustext_encode_chan(systemId, componentId, channel, message, &statusText);
        });
    } else if (isCoaxialFrameText(text)) {
        // Set by the first matching text; other frame texts do not clear it here.
        _coaxialFrame = true;
    }
    return true;
}

// Encodes on the primary link's channel rather than the shared one; without a primary link the
// message stays as received.
void APMFirmwarePlugin::_adjustRCChannels(Vehicle* vehicle, mavlink_message_t* message)
{
    const SharedLinkInterfacePtr link = vehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        return;
    }
    mavlink_rc_channels_t channels;
    mavlink_msg_rc_channels_decode(message, &channels);
    // 0 and 255 pass unchanged, so "unknown" survives. In between, 127 of 254 becomes 50 percent,
    // and the cast cuts fractions: 1 and 2 become 0.
    if (channels.rssi > 0 && channels.rssi < rcRssiUnknown) {
        channels.rssi = static_cast<uint8_t>(channels.rssi / rcRssiChannelsScale * Tav::percent);
    }
    mavlink_msg_rc_channels_encode_chan(static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId()),
                                        MAVLinkProtocol::gcsComponentId, link->mavlinkChannel(), message, &channels);
}

void APMFirmwarePlugin::_adjustRCChannelsRaw(Vehicle* vehicle, mavlink_message_t* message)
{
    const SharedLinkInterfacePtr link = vehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        return;
    }
    mavlink_rc_channels_raw_t channels;
    mavlink_msg_rc_channels_raw_decode(message, &channels);
    // The raw message is scaled over the full 255: 255 becomes 100 percent and 128 becomes 50.
    if (channels.rssi != 0) {
        channels.rssi = static_cast<uint8_t>(channels.rssi / rcRssiRawScale * Tav::percent);
    }
    mavlink_msg_rc_channels_raw_encode_chan(
        static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId()), MAVLinkProtocol::gcsComponentId,
        link->mavlinkChannel(), message, &channels);
}

void APMFirmwarePlugin::_checkStreamWatchdog(Vehicle* vehicle, const APMFirmwarePluginInstanceData& instanceData)
{
    const qint64 now = _clock();
    // Whole seconds, cut down: 10999 ms count as 10 and do not exceed the limit, 11000 ms count as
    // 11 and do.
    const auto silentSecs = [now](qint64 seenAtMs) { return (now - seenAtMs) / msecsPerSec; };
    if (silentSecs(instanceData.batteryStatusSeenAtMs) > streamSilenceLimitSecs ||
        silentSecs(instanceData.homePositionSeenAtMs) > streamSilenceLimitSecs) {
        // This call also sets both times to now, which keeps the request from being repeated on
        // each following message while the streams start up.
        initializeStreamRates(vehicle);
    }
}

// The counterpart of the parameter handling in adjustIncomingMavlinkMessage: values go out in the
// numeric form ArduPilot expects.
void APMFirmwarePlugin::adjustOutgoingMavlinkMessageThreadSafe(Vehicle* vehicle, LinkInterface* link,
                                                               mavlink_message_t* message)
{
    if (message->msgid == MAVLINK_MSG_ID_PARAM_SET) {
        _handleOutgoingParamSetThreadSafe(vehicle, link, message);
    }
}

void APMFirmwarePlugin::_handleOutgoingParamSetThreadSafe(Vehicle* /*vehicle*/, LinkInterface* link,
                                                          mavlink_message_t* message)
{
    mavlink_param_set_t paramSet;
    mavlink_msg_param_set_decode(message, &paramSet);
    // The target decides here, not the sender. A target not known as an ArduPilot component gets
    // the value in its byte-wise form.
    if (!_isArduPilotComponent(paramSet.target_system, paramSet.target_component)) {
        return;
    }
    paramSet.param_value = numericFromByteWise(paramSet.param_value, paramSet.param_type);
    // Encoding advances the sequence number of the link's channel, so two threads must not do it
    // through this plugin at the same time.
    QMutexLocker locker(&_outgoingAdjustMutex);
    mavlink_msg_param_set_encode_chan(message->sysid, message->compid, link->mavlinkChannel(), message, &paramSet);
}
