/*
 * Turns one component's event messages into in-order callbacks by comparing each sequence number
 * with the successor of the last one accounted for. processMessage() passes each message to one of
 * three handlers, which share _lastSequence. A gap seen by a handler leads to requestEvent(),
 * which sends a request and arms the timer; when the owner's timer runs out, timeout() repeats the
 * request. Receiving the expected event stops the timer and, if more are known to be missing,
 * starts the next request.
 */
#include "EventReceiver.h"

#include "DebugPrint.h"

#include <utility>

namespace events {

namespace {

// A vehicle whose boot time ran back by more than this has rebooted.
constexpr uint32_t rebootTimeJumpMs = 10000;
// Close to the 32-bit wrap a small time stamp is no reboot.
constexpr uint32_t rebootCheckLimitMs = 4294907295u;
constexpr uint16_t halfSequenceRange = 32767;

// (a - b) mod 2^16 between 1 and 32767.
bool isAhead(uint16_t a, uint16_t b)
{
    // The cast back to 16 bits handles the wrap: a = 2 and b = 65534 give 4, so 2 is ahead.
    // Swapped they give 65532, which is not ahead, and equal numbers give 0.
    const auto distance = static_cast<uint16_t>(a - b);
    return distance >= 1 && distance <= halfSequenceRange;
}

} // namespace

EventReceiver::EventReceiver(uint8_t ownSystemId, uint8_t ownComponentId, uint8_t peerSystemId,
                             uint8_t peerComponentId, Callbacks callbacks)
    : _ownSystemId(ownSystemId)
    , _ownComponentId(ownComponentId)
    , _peerSystemId(peerSystemId)
    , _peerComponentId(peerComponentId)
    , _callbacks(std::move(callbacks))
{
}

void EventReceiver::processMessage(const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_EVENT:
        _handleEvent(message);
        break;
    case MAVLINK_MSG_ID_CURRENT_EVENT_SEQUENCE:
        _handleCurrentSequence(message);
        break;
    case MAVLINK_MSG_ID_RESPONSE_EVENT_ERROR:
        _handleError(message);
        break;
    default:
        break;
    }
}

// Starts a round with all retries available. timeout() calls _sendRequest() directly, because
// coming through here would refill the count and the repeats would never end.
void EventReceiver::requestEvent(uint16_t sequence)
{
    _requestRetriesLeft = maxRequestRetries;
    _sendRequest(sequence);
}

void EventReceiver::_sendRequest(uint16_t sequence)
{
    mavlink_request_event_t request{};
    request.first_sequence = sequence;
    request.last_sequence = sequence;
    request.target_system = _peerSystemId;
    request.target_component = _peerComponentId;
    tav_events_parser_debug_printf("requesting seq %i\n", sequence);
    _callbacks.sendRequest(request);
    _setTimer(requestTimeoutMs);
}

void EventReceiver::timeout()
{
    const auto next = static_cast<uint16_t>(_lastSequence + 1);
    if (_requestRetriesLeft <= 0) {
        tav_events_parser_debug_printf("no answer for seq=%i after %i retries, giving up\n", next,
                                       maxRequestRetries);
        return;
    }
    --_requestRetriesLeft;
    tav_events_parser_debug_printf("timeout, re-requesting seq=%i\n", next);
    _sendRequest(next);
}

void EventReceiver::_handleEvent(const mavlink_message_t& message)
{
    if (message.compid != _peerComponentId) {
        tav_events_parser_debug_printf("got unexpeced component id (%i != %i)\n", _peerComponentId, message.compid);
        return;
    }
    mavlink_event_t event;
    mavlink_msg_event_decode(&message, &event);

    if (_lastTimestamp == 0) {
        _lastTimestamp = event.event_time_boot_ms;
    }
    // With the last stamp at 60000, an event at 40000 gives 50000 and counts as a reboot; one at
    // 55000 does not.
    if (static_cast<uint32_t>(event.event_time_boot_ms + rebootTimeJumpMs) < _lastTimestamp &&
        _lastTimestamp < rebootCheckLimitMs) {
        tav_events_parser_debug_printf("sequence reset based on timestamp\n");
        _hasLastSequence = false;
        _hasCurrentSequence = false;
    }
    if (!_hasLastSequence) {
        // Stepping back by one makes this very event the expected one, so nothing before it is
        // requested. Sequence 0 gives 65535, whose successor is 0 again.
        _lastSequence = static_cast<uint16_t>(event.sequence - 1);
        _hasLastSequence = true;
    }
    tav_events_parser_debug_printf("Incoming event: last seq=%i, msg seq=%i, id=%08x\n", _lastSequence,
                                   event.sequence, event.id);

    const auto expected = static_cast<uint16_t>(_lastSequence + 1);
    if (event.sequence == expected) {
        // The sequence advances before the destination checks, since events for others use numbers
        // of the same stream; returning earlier would make them look missing.
        _lastSequence = event.sequence;
        _lastTimestamp = event.event_time_boot_ms;
        // Must come before the gap check, because requestEvent() arms the timer again and a later
        // stop would cancel it.
        _setTimer(-1);
        if (_hasCurrentSequence && isAhead(_currentSequence, _lastSequence)) {
            requestEvent(static_cast<uint16_t>(_lastSequence + 1));
        }
        if (event.destination_system != 0 && event.destination_system != _ownSystemId) {
            tav_events_parser_debug_printf("Ignoring event not for us (sys id: %i != %i)\n", event.destination_system,
                                           _ownSystemId);
            return;
        }
        if (event.destination_component != 0 && event.destination_component != _ownComponentId) {
            tav_events_parser_debug_printf("Ignoring event not for us (comp id: %i != %i)\n",
                                           event.destination_component, _ownComponentId);
            return;
        }
        _callbacks.gotEvent(event);
    } else if (isAhead(event.sequence, expected)) {
        // Delivered again in order once the gap is filled.
        requestEvent(expected);
    } else {
        tav_events_parser_debug_printf("Dropping duplicate event\n");
    }
}

void EventReceiver::_handleCurrentSequence(const mavlink_message_t& message)
{
    mavlink_current_event_sequence_t current;
    mavlink_msg_current_event_sequence_decode(&message, &current);
    if (current.flags & MAV_EVENT_CURRENT_SEQUENCE_FLAGS_RESET) {
        tav_events_parser_debug_printf("current sequence: reset flag set\n");
        // The announced number is taken even when it lies behind the last one, so nothing up to it
        // is requested.
        _lastSequence = current.sequence;
        _hasLastSequence = true;
    } else if (!_hasLastSequence) {
        _lastSequence = current.sequence;
        _hasLastSequence = true;
    }
    if (isAhead(current.sequence, _lastSequence)) {
        requestEvent(static_cast<uint16_t>(_lastSequence + 1));
    }
    _currentSequence = current.sequence;
    _hasCurrentSequence = true;
}

void EventReceiver::_handleError(const mavlink_message_t& message)
{
    mavlink_response_event_error_t error;
    mavlink_msg_response_event_error_decode(&message, &error);
    // Only an answer about the next expected number counts; a late one for an event already
    // received is dropped.
    if (error.target_system != _ownSystemId || error.target_component != _ownComponentId ||
        error.sequence != static_cast<uint16_t>(_lastSequence + 1)) {
        return;
    }
    // An oldest sequence at or behind the one asked for loses nothing; taking
    // it would hand out again the events already delivered.
    if (!isAhead(error.sequence_oldest_available, error.sequence)) {
        tav_events_parser_debug_printf("seq=%i unavailable, oldest available %i lost nothing\n", error.sequence,
                                       error.sequence_oldest_available);
        _setTimer(-1);
        return;
    }
    // With last 10 and oldest 15, 15 - 10 - 1 = 4 events are lost, 11 to 14; _lastSequence becomes
    // 14 and 15 is requested.
    const auto lost = static_cast<uint16_t>(error.sequence_oldest_available - _lastSequence - 1);
    _callbacks.lostEvents(lost);
    _lastSequence = static_cast<uint16_t>(error.sequence_oldest_available - 1);
    requestEvent(error.sequence_oldest_available);
}

void EventReceiver::_setTimer(int milliseconds) const
{
    if (_callbacks.timer) {
        _callbacks.timer(milliseconds);
    }
}

} // namespace events
