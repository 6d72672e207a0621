#pragma once

#include "SimulatedCommandScript.h"
#include "SimulatedMessageHandler.h"

#include <QHash>
#include <QSet>

class SimulatedMavlinkEndpoint;

// Answers COMMAND_LONG and COMMAND_INT addressed to the vehicle with a
// COMMAND_ACK: MAV_RESULT_ACCEPTED unless a test set another result for the
// command, or nothing for a command set to go unanswered. A command with a
// script runs the script instead; a new scripted command ends the one before.
class SimulatedCommandHandler : public SimulatedMessageHandler
{
public:
    explicit SimulatedCommandHandler(SimulatedMavlinkEndpoint& endpoint);

    void setResult(uint16_t command, MAV_RESULT result);
    void setUnanswered(uint16_t command, bool unanswered);
    // MAV_CMD_REQUEST_MESSAGE for these messages is answered
    // MAV_RESULT_UNSUPPORTED, as by an autopilot that has none to send.
    void setRefusedMessageRequests(const QSet<uint32_t>& msgids) { _refusedMessages = msgids; }
    void setScript(uint16_t command, const SimulatedCommandScript& script);
    void clearScript(uint16_t command);
    // The answer a command gets; MAV_RESULT_ENUM_END when it goes unanswered.
    MAV_RESULT resultFor(uint16_t command) const;
    // True for a MAV_CMD_REQUEST_MESSAGE to this vehicle that it accepts,
    // which the command then holds.
    bool isAcceptedMessageRequest(const mavlink_message_t& message, mavlink_command_long_t& command) const;

    void handleMessage(const mavlink_message_t& message) override;

private:
    void _answer(const mavlink_message_t& message, uint16_t command, float param1);
    bool _isRefusedMessageRequest(uint16_t command, float param1) const;
    void _sendAck(uint16_t command, MAV_RESULT result, uint8_t progress, uint8_t targetSystem,
                  uint8_t targetComponent);
    // Sends the running script's steps up to the next wait or its end.
    void _continueScript();

    SimulatedMavlinkEndpoint& _endpoint;
    QHash<uint16_t, MAV_RESULT> _results;
    QSet<uint16_t> _unanswered;
    QSet<uint32_t> _refusedMessages;
    QHash<uint16_t, SimulatedCommandScript> _scripts;

    // The script that runs, with the command and sender it answers.
    QList<SimulatedCommandScript::Step> _runningSteps;
    int _nextStep = 0;
    uint16_t _runningCommand = 0;
    uint8_t _runningTargetSystem = 0;
    uint8_t _runningTargetComponent = 0;
};
