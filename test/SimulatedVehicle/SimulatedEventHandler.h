#pragma once

#include "SimulatedMessageHandler.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdint>
#include <deque>
#include <vector>

class SimulatedMavlinkEndpoint;

// The sending side of the events protocol as PX4 runs it: events are
// numbered with a 16-bit sequence and the recent ones kept, so that a
// ground station can ask again (REQUEST_EVENT) for what it missed; events
// no longer kept are answered with RESPONSE_EVENT_ERROR naming the oldest
// still held. Tests choose events to drop or hold back on the way out.
class SimulatedEventHandler : public SimulatedMessageHandler
{
public:
    explicit SimulatedEventHandler(SimulatedMavlinkEndpoint& endpoint);

    // Numbers, keeps and sends one event with its packed arguments.
    void sendEvent(uint32_t id, uint8_t logLevels, const QByteArray& arguments = {});
    // The next count events are numbered and kept but never sent unasked.
    void dropNextEvents(int count) { _eventsToDrop = count; }
    // The next count events are numbered and kept, and sent only by
    // releaseHeldEvents(), late and out of order.
    void holdBackNextEvents(int count) { _eventsToHold = count; }
    void releaseHeldEvents();
    // How many recent events are kept for requests.
    void setHistorySize(int size);
    // CURRENT_EVENT_SEQUENCE with the newest sequence, flagged as reset
    // once after a reboot.
    void announceCurrentSequence();
    // Numbering and time start again from 0; the history is gone.
    void simulateReboot();
    uint16_t nextSequence() const { return _nextSequence; }

    void handleMessage(const mavlink_message_t& message) override;

private:
    void _answerRequest(const mavlink_request_event_t& request, uint8_t requesterSystemId,
                        uint8_t requesterComponentId);

    SimulatedMavlinkEndpoint& _endpoint;
    QElapsedTimer _sinceBoot;
    uint16_t _nextSequence = 0;
    int _eventsToDrop = 0;
    int _eventsToHold = 0;
    std::vector<mavlink_event_t> _heldEvents;
    size_t _historySize = 64;
    bool _resetPending = false;
    std::deque<mavlink_event_t> _history;
};
