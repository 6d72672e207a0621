#pragma once

#include "MAVLinkLib.h"

#include <cstdint>
#include <functional>

namespace events {

// The receiving side of the events protocol for one vehicle component:
// delivers its events in sequence order without duplicates, asks again for
// missed ones one at a time and reports those the vehicle no longer holds.
// It runs no timer itself: the owner runs one for it and calls timeout().
// Not thread-safe.
class EventReceiver
{
public:
    struct Callbacks {
        std::function<void(int lostCount)> lostEvents;
        std::function<void(const mavlink_request_event_t& request)> sendRequest;
        std::function<void(const mavlink_event_t& event)> gotEvent;
        // Milliseconds until timeout(); negative stops the timer. May be empty.
        std::function<void(int milliseconds)> timer;
    };

    static constexpr int requestTimeoutMs = 100;
    // Repeats of an unanswered request before the receiver stops asking; the
    // next message that shows the gap asks afresh.
    static constexpr int maxRequestRetries = 5;

    EventReceiver(uint8_t ownSystemId, uint8_t ownComponentId, uint8_t peerSystemId, uint8_t peerComponentId,
                  Callbacks callbacks);

    // Handles EVENT, CURRENT_EVENT_SEQUENCE and RESPONSE_EVENT_ERROR; ignores the rest.
    void processMessage(const mavlink_message_t& message);
    void requestEvent(uint16_t sequence);
    void timeout();

    uint16_t lastSequence() const { return _lastSequence; }

private:
    void _handleEvent(const mavlink_message_t& message);
    void _handleCurrentSequence(const mavlink_message_t& message);
    void _handleError(const mavlink_message_t& message);
    void _sendRequest(uint16_t sequence);
    void _setTimer(int milliseconds) const;

    const uint8_t _ownSystemId;
    const uint8_t _ownComponentId;
    const uint8_t _peerSystemId;
    const uint8_t _peerComponentId;
    const Callbacks _callbacks;

    uint16_t _lastSequence = 0;
    bool _hasLastSequence = false;
    uint32_t _lastTimestamp = 0;
    uint16_t _currentSequence = 0;
    bool _hasCurrentSequence = false;
    int _requestRetriesLeft = 0;
};

} // namespace events
