#pragma once

#include "MAVLinkLib.h"

#include <QTimer>

#include <functional>

class SimulatedMavlinkEndpoint;

// ArduCopter's compass-motor interference calibration, as its SITL runs it.
// The start (MAV_CMD_PREFLIGHT_CALIBRATION, param6 1) is accepted at once
// ("Starting calibration"); the motors then follow the throttle and the
// vehicle reports COMPASSMOT_STATUS while it reads the radio and commands,
// answering each command at once and refusing every calibration start
// ("Disarm to allow calibration"). A COMMAND_ACK of the station, or the
// vehicle itself (a disarm, an unhealthy compass), ends the run. The vehicle
// then leaves the run, which takes it tenths of a second and during which
// it reads no command, and sends its closing answer, a second ACCEPTED,
// followed by "Calibration successful" when the throttle rose during the
// run, else "Failed". ArduCopter sends that text from inside the run's
// routine and the closing answer once it returns: a link that delays the
// answer has the text come first.
class SimulatedCompassMotorRun
{
public:
    // Called once the vehicle has left a run: the commands that waited
    // meanwhile are read.
    using LeftHandler = std::function<void()>;

    static constexpr int defaultStatusIntervalMsecs = 500;
    static constexpr int defaultLeaveMsecs = 100;

    SimulatedCompassMotorRun(SimulatedMavlinkEndpoint& endpoint, LeftHandler left);

    // The run goes on: commands are answered at once.
    bool going() const { return _going; }
    // The run was ended and the vehicle is still leaving it: commands wait.
    bool leaving() const { return _leaving; }

    void start(uint8_t targetSystem, uint8_t targetComponent);
    // A calibration start that reached the vehicle during the run.
    void refuseStart(uint8_t targetSystem, uint8_t targetComponent);
    // The station's COMMAND_ACK or the vehicle itself ends the run.
    void end();
    // The throttle the user holds, in thousandths; what the run computes
    // depends on whether it rose above zero.
    void setThrottle(uint16_t permille);
    void setStatusInterval(int msecs);
    // The outcome text goes out before the closing answer.
    void setOutcomeFirst(bool outcomeFirst);
    // Until released, the vehicle takes as long as the test to leave an
    // ended run, so that a command can reach it in between.
    void holdLeaving();
    void releaseLeaving();
    // The next count answers of the run (a start's acceptance or refusal,
    // the closing answer) are lost on their way to the station; what else
    // the link carries meanwhile, such as the answers to the station's own
    // requests, is not.
    void loseAnswers(int count);
    // Ends a run at once and silently, and forgets the settings, so that
    // nothing of the run outlives the test that began it.
    void reset();

private:
    void _sendStatus();
    void _leave();
    void _sendAck(MAV_RESULT result, uint8_t targetSystem, uint8_t targetComponent);
    void _sendText(MAV_SEVERITY severity, const char* text);

    SimulatedMavlinkEndpoint& _endpoint;
    LeftHandler _left;
    QTimer _statusTimer;
    QTimer _leaveTimer;
    bool _going = false;
    bool _leaving = false;
    bool _leavingHeld = false;
    bool _outcomeFirst = false;
    int _answersToLose = 0;
    uint16_t _throttle = 0;
    uint16_t _highestThrottle = 0;
    uint8_t _targetSystem = 0;
    uint8_t _targetComponent = 0;
};
