/*
 * Numbers events, stores them in a bounded history and sends them, unless a test asked for them to
 * be dropped or held. handleMessage() answers requests from that same history, so an event that
 * never went out can still be fetched while it is kept. The next sequence number ties the parts
 * together: new events take it, and announcements report the one before it.
 */
#include "SimulatedEventHandler.h"
#include "SimulatedMavlinkEndpoint.h"

#include <algorithm>
#include <cstring>

namespace {

// A vehicle's boot time is never 0 once it runs.
constexpr uint32_t firstBootMs = 1;

} // namespace

SimulatedEventHandler::SimulatedEventHandler(SimulatedMavlinkEndpoint& endpoint)
    : _endpoint(endpoint)
{
    _sinceBoot.start();
}

void SimulatedEventHandler::sendEvent(uint32_t id, uint8_t logLevels, const QByteArray& arguments)
{
    mavlink_event_t event{};
    event.id = id;
    event.event_time_boot_ms = static_cast<uint32_t>(_sinceBoot.elapsed()) + firstBootMs;
    // The 16-bit counter wraps, so 65535 is followed by 0.
    event.sequence = _nextSequence++;
    event.log_levels = logLevels;
    // Longer arguments are cut to the field; after shorter ones the rest stays zero from the
    // initialiser.
    std::memcpy(event.arguments, arguments.constData(),
                std::min(static_cast<size_t>(arguments.size()), sizeof(event.arguments)));
    // Stored before the drop and hold checks, so that a request can recover an event that was not
    // sent.
    _history.push_back(event);
    // With a history size of 0 the event just added is removed again at once.
    while (_history.size() > _historySize) {
        _history.pop_front();
    }
    // Dropping comes before holding: with one of each set, the first event is dropped, the second
    // held and the third sent.
    if (_eventsToDrop > 0) {
        --_eventsToDrop;
        return;
    }
    if (_eventsToHold > 0) {
        --_eventsToHold;
        _heldEvents.push_back(event);
        return;
    }
    _endpoint.send(MAVLINK_MSG_ID_EVENT, event);
}

void SimulatedEventHandler::releaseHeldEvents()
{
    for (const mavlink_event_t& event : _heldEvents) {
        _endpoint.send(MAVLINK_MSG_ID_EVENT, event);
    }
    _heldEvents.clear();
}

void SimulatedEventHandler::setHistorySize(int size)
{
    // A negative size counts as 0; cast directly to size_t it would become a huge limit.
    _historySize = static_cast<size_t>(std::max(size, 0));
    while (_history.size() > _historySize) {
        _history.pop_front();
    }
}

void SimulatedEventHandler::announceCurrentSequence()
{
    mavlink_current_event_sequence_t current{};
    // Before the first event, 0 - 1 wraps to 65535 through the cast.
    current.sequence = static_cast<uint16_t>(_nextSequence - 1);
    current.flags = _resetPending ? MAV_EVENT_CURRENT_SEQUENCE_FLAGS_RESET : 0;
    // Cleared here so that only the first announcement after a reboot carries the flag.
    _resetPending = false;
    _endpoint.send(MAVLINK_MSG_ID_CURRENT_EVENT_SEQUENCE, current);
}

void SimulatedEventHandler::simulateReboot()
{
    _nextSequence = 0;
    _history.clear();
    _resetPending = true;
    _sinceBoot.restart();
}

void SimulatedEventHandler::handleMessage(const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_REQUEST_EVENT) {
        return;
    }
    mavlink_request_event_t request;
    mavlink_msg_request_event_decode(&message, &request);
    if (!_endpoint.isForUs(request.target_system, request.target_component)) {
        return;
    }
    _answerRequest(request, message.sysid, message.compid);
}

void SimulatedEventHandler::_answerRequest(const mavlink_request_event_t& request, uint8_t requesterSystemId,
                                           uint8_t requesterComponentId)
{
    // The range may wrap; its length is taken modulo 2^16 like the sequence.
    const auto count = static_cast<uint16_t>(request.last_sequence - request.first_sequence);
    // The offset is wider than the count because a 16-bit one would wrap at a count of 65535 and
    // never end the loop.
    for (uint32_t offset = 0; offset <= count; ++offset) {
        const auto sequence = static_cast<uint16_t>(request.first_sequence + offset);
        const auto held = std::find_if(_history.begin(), _history.end(),
                                       [sequence](const mavlink_event_t& event) { return event.sequence == sequence; });
        if (held != _history.end()) {
            _endpoint.send(MAVLINK_MSG_ID_EVENT, *held);
            continue;
        }
        mavlink_response_event_error_t error{};
        error.sequence = sequence;
        // With nothing kept, the number the next event will get is named instead.
        error.sequence_oldest_available = _history.empty() ? _nextSequence : _history.front().sequence;
        error.target_system = requesterSystemId;
        error.target_component = requesterComponentId;
        error.reason = MAV_EVENT_ERROR_REASON_UNAVAILABLE;
        _endpoint.send(MAVLINK_MSG_ID_RESPONSE_EVENT_ERROR, error);
        // The first sequence missing from the history ends the answer, so a request gets at most
        // one error.
        return;
    }
}
