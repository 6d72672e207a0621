#pragma once

#include "SimulatedCommandScript.h"
#include "SimulatedCompassMotorRun.h"
#include "SimulatedMessageHandler.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>

class SimulatedMavlinkEndpoint;

// Answers COMMAND_LONG and COMMAND_INT addressed to the vehicle with a
// COMMAND_ACK: MAV_RESULT_ACCEPTED unless a test set another result for the
// command, or nothing for a command set to go unanswered. A command with a
// script runs the script instead; a new scripted command ends the one before.
// While a script's work or hold step runs, the vehicle is busy as ArduPilot
// in a calibration routine: commands wait, in order, until it is over. As
// ArduCopter, a compass-motor start without a script of its own begins the
// compass-motor run.
class SimulatedCommandHandler : public SimulatedMessageHandler
{
public:
    explicit SimulatedCommandHandler(SimulatedMavlinkEndpoint& endpoint);

    void setArduCopter(bool arduCopter) { _arduCopter = arduCopter; }
    SimulatedCompassMotorRun* compassMotorRun() { return &_compassMotorRun; }

    void setResult(uint16_t command, MAV_RESULT result);
    void setUnanswered(uint16_t command, bool unanswered);
    // The answer to MAV_CMD_REQUEST_MESSAGE for this message, in place of
    // the command's own.
    void setMessageRequestResult(uint32_t msgid, MAV_RESULT result);
    void setScript(uint16_t command, const SimulatedCommandScript& script);
    // Also ends the command's running script where it works or holds, and
    // drops the commands that waited behind it, so that neither the routine
    // nor their answers outlive the test that set it.
    void clearScript(uint16_t command);
    // Ends the hold step the running script waits in.
    void releaseHold();
    // The answer a command gets; MAV_RESULT_ENUM_END when it goes unanswered.
    MAV_RESULT resultFor(uint16_t command) const;
    // True for a MAV_CMD_REQUEST_MESSAGE to this vehicle that it accepts,
    // which the command then holds.
    bool isAcceptedMessageRequest(const mavlink_message_t& message, mavlink_command_long_t& command) const;

    void handleMessage(const mavlink_message_t& message) override;

private:
    void _answer(const mavlink_message_t& message, uint16_t command, uint32_t requestedMsgid);
    MAV_RESULT _resultFor(uint16_t command, uint32_t requestedMsgid) const;
    void _sendAck(uint16_t command, MAV_RESULT result, uint8_t progress, uint8_t targetSystem,
                  uint8_t targetComponent);
    void _handleCommand(const mavlink_message_t& message);
    // Whether the compass-motor run took the calibration command.
    bool _runTakes(const mavlink_message_t& message, const mavlink_command_long_t& command);
    // Sends the running script's steps up to the next wait or its end.
    void _continueScript();
    void _endWork();
    void _sendWorkNotice();
    // The running script works or holds, or the vehicle leaves a
    // compass-motor run: commands wait.
    bool _busy() const;
    void _answerWaitingCommands();

    SimulatedMavlinkEndpoint& _endpoint;
    bool _arduCopter = false;
    SimulatedCompassMotorRun _compassMotorRun;
    QHash<uint16_t, MAV_RESULT> _results;
    QSet<uint16_t> _unanswered;
    QHash<uint32_t, MAV_RESULT> _messageRequestResults;
    QHash<uint16_t, SimulatedCommandScript> _scripts;

    // The script that runs, with the command and sender it answers.
    QList<SimulatedCommandScript::Step> _runningSteps;
    int _nextStep = 0;
    uint16_t _runningCommand = 0;
    uint8_t _runningTargetSystem = 0;
    uint8_t _runningTargetComponent = 0;
    QTimer _workTimer;
    QTimer _workNoticeTimer;
    // Commands that arrived while the vehicle was busy, oldest first; beyond
    // the capacity they are lost, as in a full receive buffer.
    QList<mavlink_message_t> _waitingCommands;
    static constexpr int _waitingCommandCapacity = 64;
};
