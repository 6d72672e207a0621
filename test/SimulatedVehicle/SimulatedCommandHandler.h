#pragma once

#include "SimulatedMessageHandler.h"

#include <QHash>
#include <QSet>

class SimulatedMavlinkEndpoint;

// Answers COMMAND_LONG and COMMAND_INT addressed to the vehicle with a
// COMMAND_ACK: MAV_RESULT_ACCEPTED unless a test set another result for the
// command, or nothing for a command set to go unanswered.
class SimulatedCommandHandler : public SimulatedMessageHandler
{
public:
    explicit SimulatedCommandHandler(SimulatedMavlinkEndpoint& endpoint);

    void setResult(uint16_t command, MAV_RESULT result);
    void setUnanswered(uint16_t command, bool unanswered);
    // The answer a command gets; MAV_RESULT_ENUM_END when it goes unanswered.
    MAV_RESULT resultFor(uint16_t command) const;
    // True for a MAV_CMD_REQUEST_MESSAGE to this vehicle that it accepts,
    // which the command then holds.
    bool isAcceptedMessageRequest(const mavlink_message_t& message, mavlink_command_long_t& command) const;

    void handleMessage(const mavlink_message_t& message) override;

private:
    void _answer(const mavlink_message_t& message, uint16_t command);

    SimulatedMavlinkEndpoint& _endpoint;
    QHash<uint16_t, MAV_RESULT> _results;
    QSet<uint16_t> _unanswered;
};
