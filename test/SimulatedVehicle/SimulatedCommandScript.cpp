/*
 * Builds a list of steps and sends nothing itself: each call appends one step and returns the same
 * object, so calls chain and their order is the order in steps(). Status texts become ordinary
 * message steps through message(), which copies the payload bytes, so the local struct may go.
 */
#include "SimulatedCommandScript.h"

#include <cstring>

SimulatedCommandScript& SimulatedCommandScript::ack(MAV_RESULT result, uint8_t progress)
{
    _steps.append({Step::Kind::Ack, result, progress, MAVLINK_MSG_ID_COMMAND_ACK, {}});
    return *this;
}

SimulatedCommandScript& SimulatedCommandScript::statusText(MAV_SEVERITY severity, const QString& text)
{
    mavlink_statustext_t statusText{};
    statusText.severity = static_cast<uint8_t>(severity);
    // The cut counts UTF-8 bytes, not characters; a shorter text stays NUL-padded because the
    // struct starts zeroed.
    const QByteArray bytes = text.toUtf8().left(int(sizeof(statusText.text)));
    std::memcpy(statusText.text, bytes.constData(), size_t(bytes.size()));
    return message(MAVLINK_MSG_ID_STATUSTEXT, statusText);
}

SimulatedCommandScript& SimulatedCommandScript::awaitGroundStationAck()
{
    _steps.append({Step::Kind::AwaitGroundStationAck, MAV_RESULT_ACCEPTED, 0, 0, {}});
    return *this;
}

SimulatedCommandScript& SimulatedCommandScript::work(int msecs, int noticeEveryMsecs)
{
    Step step{Step::Kind::Work, MAV_RESULT_ACCEPTED, 0, 0, {}};
    step.workMsecs = msecs;
    step.noticeEveryMsecs = noticeEveryMsecs;
    _steps.append(step);
    return *this;
}

SimulatedCommandScript& SimulatedCommandScript::hold()
{
    _steps.append({Step::Kind::Hold, MAV_RESULT_ACCEPTED, 0, 0, {}});
    return *this;
}
