#pragma once

#include "MAVLinkLib.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

class TavToolbox;

// Sends each RTCM3 correction frame of the base station to every vehicle as
// GPS_RTCM_DATA, in fragments when it does not fit one message.
class RTCMMavlink : public QObject
{
    Q_OBJECT

public:
    // Four fragments is all the two-bit fragment number can name.
    static constexpr int maxFragments = 4;
    static constexpr int fragmentSize = MAVLINK_MSG_GPS_RTCM_DATA_FIELD_DATA_LEN;
    static constexpr int maxFrameSize = maxFragments * fragmentSize;

    explicit RTCMMavlink(TavToolbox* toolbox);

    // The messages that carry one frame; none for a frame too long to number.
    static QList<mavlink_gps_rtcm_data_t> fragments(const QByteArray& frame, uint8_t sequenceId);

    // Frames not sent because they were too long to fragment.
    int oversizedFrames() const { return _oversizedFrames; }

public slots:
    void RTCMDataUpdate(const QByteArray& message);

private:
    static constexpr qint64 _bandwidthIntervalMs = 1000;

    void _reportBandwidth();
    void _sendMessageToVehicles(const mavlink_gps_rtcm_data_t& message);

    TavToolbox* _toolbox;
    QElapsedTimer _bandwidthTimer;
    int _bandwidthByteCounter = 0;
    uint8_t _sequenceId = 0;
    int _oversizedFrames = 0;
    int _oversizedSinceReport = 0;
};
