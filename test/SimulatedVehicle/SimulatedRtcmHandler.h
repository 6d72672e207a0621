#pragma once

#include "SimulatedMessageHandler.h"

#include <QByteArray>
#include <QByteArrayList>

// Rebuilds the RTCM3 corrections a ground station sends in GPS_RTCM_DATA as
// an autopilot does before it injects them into its receiver: a message
// without the fragment flag is a whole frame; fragments of one sequence id
// are joined in fragment-number order until the frame's own length (from its
// header) is complete. A fragment out of order or of another sequence drops
// the frame being rebuilt.
class SimulatedRtcmHandler : public SimulatedMessageHandler
{
public:
    void handleMessage(const mavlink_message_t& message) override;

    QByteArrayList frames() const { return _frames; }
    // Frames dropped because a fragment went missing or came out of order.
    int droppedFrames() const { return _dropped; }

private:
    void _dropPartial();
    void _completeIfWhole();

    QByteArrayList _frames;
    QByteArray _partial;
    int _sequenceId = -1;
    int _nextFragment = 0;
    int _dropped = 0;
};
