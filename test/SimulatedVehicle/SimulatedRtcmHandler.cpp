/*
 * Collects whole correction frames from GPS_RTCM_DATA messages. The partial frame, its sequence id
 * and the next expected fragment number form one state that is reset together, both on completion
 * and on a drop.
 */
#include "SimulatedRtcmHandler.h"

namespace {

constexpr uint8_t fragmentedFlag = 0x01;
constexpr int rtcmHeaderAndChecksum = 6;

// The length is the low 10 bits of bytes 1 and 2: 0x01 and 0x2C give 300, so the frame has 306
// bytes. Returns -1 until the three header bytes are there.
int rtcmFrameLength(const QByteArray& bytes)
{
    if (bytes.size() < 3) {
        return -1;
    }
    return (((uint8_t(bytes[1]) & 0x03) << 8) | uint8_t(bytes[2])) + rtcmHeaderAndChecksum;
}

} // namespace

void SimulatedRtcmHandler::handleMessage(const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_GPS_RTCM_DATA) {
        return;
    }
    mavlink_gps_rtcm_data_t data;
    mavlink_msg_gps_rtcm_data_decode(&message, &data);
    if (data.len > sizeof(data.data)) {
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data.data), data.len);
    if ((data.flags & fragmentedFlag) == 0) {
        _dropPartial();
        _frames.append(bytes);
        return;
    }
    // Flags of 0x0D, for example, mean a fragment with number 2 of sequence 1.
    const int fragment = (data.flags >> 1) & 0x03;
    const int sequenceId = (data.flags >> 3) & 0x1F;
    if (fragment == 0) {
        _dropPartial();
        _sequenceId = sequenceId;
    } else if (sequenceId != _sequenceId || fragment != _nextFragment) {
        _dropPartial();
        return;
    }
    _partial.append(bytes);
    _nextFragment = fragment + 1;
    _completeIfWhole();
}

void SimulatedRtcmHandler::_completeIfWhole()
{
    const int length = rtcmFrameLength(_partial);
    if (length < 0 || _partial.size() < length) {
        return;
    }
    _frames.append(_partial.left(length));
    _partial.clear();
    _sequenceId = -1;
    _nextFragment = 0;
}

void SimulatedRtcmHandler::_dropPartial()
{
    // With nothing collected there is no frame to count as dropped.
    if (!_partial.isEmpty()) {
        ++_dropped;
    }
    _partial.clear();
    _sequenceId = -1;
    _nextFragment = 0;
}
