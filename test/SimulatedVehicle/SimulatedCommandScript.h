#pragma once

#include "MAVLinkLib.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the simulated vehicle does when it receives one command, in place of
// its single COMMAND_ACK: acknowledgements (result and progress), status
// texts and other messages sent in order, where asked waiting for the
// ground station's next COMMAND_ACK before going on, as ArduPilot does
// between the sides of an accelerometer calibration. Work and hold steps
// stand for a routine the vehicle runs before it answers, as ArduPilot's
// calibrations do: the vehicle then sends nothing but its heartbeats (and
// what the step names), and answers commands that arrive meanwhile in order
// once the routine is over.
class SimulatedCommandScript
{
public:
    struct Step {
        enum class Kind { Ack, Message, AwaitGroundStationAck, Work, Hold };
        Kind kind;
        MAV_RESULT result = MAV_RESULT_ACCEPTED;
        uint8_t progress = 0;
        uint32_t msgid = 0;
        QByteArray payload;
        // Work: how long it lasts, and the period of its notice (0: none).
        int workMsecs = 0;
        int noticeEveryMsecs = 0;
    };

    SimulatedCommandScript& ack(MAV_RESULT result, uint8_t progress = 0);
    SimulatedCommandScript& statusText(MAV_SEVERITY severity, const QString& text);
    template<typename Payload>
    SimulatedCommandScript& message(uint32_t msgid, const Payload& payload)
    {
        _steps.append({Step::Kind::Message, MAV_RESULT_ACCEPTED, 0, msgid,
                       QByteArray(reinterpret_cast<const char*>(&payload), int(sizeof(Payload)))});
        return *this;
    }
    // The steps after this one wait for the ground station's COMMAND_ACK.
    SimulatedCommandScript& awaitGroundStationAck();
    // The vehicle works for msecs before the next step; with noticeEveryMsecs
    // it sends "Initialising ArduPilot" at that period meanwhile, as
    // ArduPilot does while a routine holds its main loop.
    SimulatedCommandScript& work(int msecs, int noticeEveryMsecs = 0);
    // The vehicle works until the test releases it
    // (SimulatedVehicle::releaseCommandScript), or for ever: a start whose
    // answer never comes, however long the ground station waits.
    SimulatedCommandScript& hold();

    const QList<Step>& steps() const { return _steps; }

private:
    QList<Step> _steps;
};
