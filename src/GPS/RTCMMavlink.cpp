/*
 * Cuts each incoming correction frame into GPS_RTCM_DATA payloads and sends them over the primary
 * link of each vehicle that has one. RTCMDataUpdate is the entry: it counts the bytes, gets the
 * parts from fragments() and passes them on one at a time, so they go out in order. The parts of a
 * frame share one sequence id, which moves on with every call. Bandwidth and oversize figures are
 * reported only when a frame arrives, since nothing here fires by itself.
 */
#include "RTCMMavlink.h"

#include "LinkInterface.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "QmlObjectListModel.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t rtcmComponentId = 190;
constexpr uint8_t fragmentedFlag = 0x01;
constexpr int fragmentNumberShift = 1;
constexpr int sequenceIdShift = 3;

} // namespace

RTCMMavlink::RTCMMavlink(TavToolbox* toolbox)
    : _toolbox(toolbox)
{
    // Must run before the first RTCMDataUpdate, because elapsed() is undefined on a timer that was
    // never started.
    _bandwidthTimer.start();
}

QList<mavlink_gps_rtcm_data_t> RTCMMavlink::fragments(const QByteArray& frame, uint8_t sequenceId)
{
    QList<mavlink_gps_rtcm_data_t> messages;
    if (frame.size() > maxFrameSize) {
        return messages;
    }
    mavlink_gps_rtcm_data_t message;
    std::memset(message.data, 0, sizeof(message.data));
    // The cast keeps the low five bits of the id, so ids 1 and 33 both give 8.
    const auto sequenceBits = static_cast<uint8_t>(sequenceId << sequenceIdShift);
    // An empty frame also ends up here and yields one message of length 0, so an empty list means
    // only that the frame was too long.
    if (frame.size() < fragmentSize) {
        message.len = static_cast<uint8_t>(frame.size());
        message.flags = sequenceBits;
        std::memcpy(message.data, frame.constData(), static_cast<size_t>(frame.size()));
        messages.append(message);
        return messages;
    }
    uint8_t fragmentNumber = 0;
    for (int start = 0; start < frame.size(); start += fragmentSize, ++fragmentNumber) {
        const int length = std::min(fragmentSize, frame.size() - start);
        // With 180-byte fragments, a 400-byte frame under sequence id 5 gives lengths 180, 180 and
        // 40 with flags 41, 43 and 45.
        message.flags = static_cast<uint8_t>(fragmentedFlag | (fragmentNumber << fragmentNumberShift) | sequenceBits);
        message.len = static_cast<uint8_t>(length);
        std::memcpy(message.data, frame.constData() + start, static_cast<size_t>(length));
        messages.append(message);
    }
    return messages;
}

void RTCMMavlink::RTCMDataUpdate(const QByteArray& message)
{
    _bandwidthByteCounter += message.size();
    if (_bandwidthTimer.elapsed() > _bandwidthIntervalMs) {
        _reportBandwidth();
    }
    const QList<mavlink_gps_rtcm_data_t> parts = fragments(message, _sequenceId);
    if (parts.isEmpty()) {
        // A vehicle would rebuild a corrupt frame from a fifth fragment that
        // reuses the first one's number.
        ++_oversizedFrames;
        ++_oversizedSinceReport;
    }
    for (const mavlink_gps_rtcm_data_t& part : parts) {
        _sendMessageToVehicles(part);
    }
    // Advances for an unsent frame too; the wrap from 255 to 0 carries the five bits sent from 31
    // to 0 without a jump.
    ++_sequenceId;
}

void RTCMMavlink::_reportBandwidth()
{
    // 2048 bytes in 2000 ms give 1.00 kB/s. The caller's interval check keeps the divisor above
    // zero.
    const float kilobytesPerSecond = static_cast<float>(_bandwidthByteCounter)
                                     / static_cast<float>(_bandwidthTimer.elapsed()) * 1000.0f / 1024.0f;
    std::printf("RTCM bandwidth: %.2f kB/s\n", static_cast<double>(kilobytesPerSecond));
    if (_oversizedSinceReport > 0) {
        qCWarning(RTKGPSLog) << "RTCM:" << _oversizedSinceReport << "frames longer than" << maxFrameSize
                             << "bytes not sent";
        _oversizedSinceReport = 0;
    }
    _bandwidthTimer.restart();
    _bandwidthByteCounter = 0;
}

void RTCMMavlink::_sendMessageToVehicles(const mavlink_gps_rtcm_data_t& message)
{
    QmlObjectListModel* vehicles = _toolbox->multiVehicleManager()->vehicles();
    const auto gcsSystemId = static_cast<uint8_t>(_toolbox->mavlinkProtocol()->gcsSystemId());
    // The count is read again after every vehicle: one may go meanwhile.
    for (int i = 0; i < vehicles->count(); ++i) {
        auto* vehicle = qobject_cast<Vehicle*>(vehicles->get(i));
        if (!vehicle) {
            continue;
        }
        // The shared pointer keeps the link alive until the send call returns.
        const SharedLinkInterfacePtr link = vehicle->vehicleLinkManager()->primaryLink().lock();
        if (!link) {
            continue;
        }
        // The encoder captures by reference, so it must not be run after this call has returned.
        vehicle->sendMessageOnLinkThreadSafe(link.get(), [&](uint8_t channel, mavlink_message_t& packed) {
            mavlink_msg_gps_rtcm_data_encode_chan(gcsSystemId, rtcmComponentId, channel, &packed, &message);
        });
    }
}
