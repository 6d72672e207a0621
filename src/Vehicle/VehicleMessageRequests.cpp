#include "Vehicle.h"

#include <QTimer>

namespace {

constexpr int pendingRequestPollMsecs = 50;

} // namespace

// The vehicle has one message wait, so requests take turns: a request
// starts when the one before it has been answered. That way no caller is
// left without an answer by a later request taking over the wait.
void Vehicle::requestMavlinkMessage(RequestMessageResultHandler onResult, void* resultContext, int messageId,
                                    float param1, float param2, float param3, float param4, float param5)
{
    RequestMessageState state;
    state.vehicle = this;
    state.messageId = messageId;
    state.params[0] = param1;
    state.params[1] = param2;
    state.params[2] = param3;
    state.params[3] = param4;
    state.params[4] = param5;
    state.onResult = onResult;
    state.resultContext = resultContext;
    _messageRequests.push_back(state);
    if (!_messageRequestRunning) {
        _startMessageRequest();
    }
}

void Vehicle::_startMessageRequest()
{
    _messageRequestRunning = true;
    if (_messageRequests.empty()) {
        _messageRequestRunning = false;
        return;
    }
    RequestMessageState& state = _messageRequests.front();
    // A plain REQUEST_MESSAGE another part sent to the same component (the
    // camera manager asks the autopilot for camera information) would make
    // this one a refused duplicate: an acknowledgement names no message, so
    // only one can wait. It leaves within its own time-out; this one follows.
    if (_findQueuedMavCommand(state.componentId, MAV_CMD_REQUEST_MESSAGE) != -1) {
        QTimer::singleShot(pendingRequestPollMsecs, this, &Vehicle::_startMessageRequest);
        return;
    }
    _waitForMavlinkMessage(_requestMessageWaitHandler, &state, state.messageId, _commandTiming.messageWaitMsecs);
    MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = _requestMessageAckHandler;
    handlerInfo.resultContext = &state;
    _sendMavCommandWorker(false, false, &handlerInfo, state.componentId, MAV_CMD_REQUEST_MESSAGE, MAV_FRAME_GLOBAL,
                          static_cast<float>(state.messageId), state.params[0], state.params[1], state.params[2],
                          state.params[3], state.params[4], 0.0f);
}

// The answered request leaves before its caller hears of it, so that the
// caller may ask again from its callback.
void Vehicle::_finishMessageRequest(MAV_RESULT result, RequestMessageResultHandlerFailureCode_t failureCode,
                                    const mavlink_message_t& message)
{
    // The message may live in the state that is released here.
    const mavlink_message_t answer = message;
    const RequestMessageState finished = _messageRequests.front();
    _messageRequests.pop_front();
    _messageRequestRunning = false;
    finished.onResult(finished.resultContext, result, failureCode, answer);
    if (!_messageRequestRunning && !_messageRequests.empty()) {
        _startMessageRequest();
    }
}

void Vehicle::_requestMessageAckHandler(void* resultContext, int /*componentId*/, const mavlink_command_ack_t& ack,
                                        MavCmdResultFailureCode_t failureCode)
{
    auto* state = static_cast<RequestMessageState*>(resultContext);
    Vehicle* vehicle = state->vehicle;
    state->ackSeen = true;

    if (ack.result != MAV_RESULT_ACCEPTED) {
        RequestMessageResultHandlerFailureCode_t requestFailure = RequestMessageCommandFailed;
        if (failureCode == MavCmdFailureNoResponse) {
            requestFailure = RequestMessageCommandNoAck;
        } else if (failureCode == MavCmdFailureDuplicate) {
            requestFailure = RequestMessageCommandDuplicate;
        }
        vehicle->_waitForMavlinkMessageClear();
        vehicle->_finishMessageRequest(static_cast<MAV_RESULT>(ack.result), requestFailure, mavlink_message_t{});
        return;
    }

    if (state->messageSeen) {
        vehicle->_finishMessageRequest(MAV_RESULT_ACCEPTED, RequestMessageOk, state->message);
        return;
    }

    vehicle->_waitTimeoutTimer.start(vehicle->_waitTimeoutMsecs);
}

void Vehicle::_requestMessageWaitHandler(void* context, bool timedOut, const mavlink_message_t& message)
{
    auto* state = static_cast<RequestMessageState*>(context);
    state->messageSeen = true;
    if (state->ackSeen) {
        state->vehicle->_finishMessageRequest(timedOut ? MAV_RESULT_FAILED : MAV_RESULT_ACCEPTED,
                                              timedOut ? RequestMessageNotReceived : RequestMessageOk, message);
        return;
    }
    state->message = message;
}

void Vehicle::_waitForMavlinkMessage(WaitForMavlinkMessageHandler handler, void* context, int messageId,
                                     int timeoutMsecs)
{
    qCDebug(VehicleLog) << "_waitForMavlinkMessage msg:timeout" << messageId << timeoutMsecs;
    if (_waitHandler) {
        qCCritical(VehicleLog) << "_waitForMavlinkMessage: collision";
    }
    _waitHandler = handler;
    _waitContext = context;
    _waitMessageId = messageId;
    _waitTimeoutTimer.stop();
    _waitTimeoutMsecs = timeoutMsecs;
}

void Vehicle::_waitForMavlinkMessageClear()
{
    qCDebug(VehicleLog) << "_waitForMavlinkMessageClear";
    _waitHandler = nullptr;
    _waitContext = nullptr;
    _waitMessageId = 0;
    _waitTimeoutTimer.stop();
}

void Vehicle::_waitForMavlinkMessageMessageReceived(const mavlink_message_t& message)
{
    if (_waitMessageId == 0 || static_cast<int>(message.msgid) != _waitMessageId) {
        return;
    }
    qCDebug(VehicleLog) << "_waitForMavlinkMessageMessageReceived message received" << _waitMessageId;
    _endMessageWait(false, message);
}

// A timer of its own: a vehicle that goes quiet after accepting the request
// must not hold back the requests queued behind it.
void Vehicle::_waitForMavlinkMessageTimeout()
{
    if (_waitMessageId == 0) {
        return;
    }
    qCDebug(VehicleLog) << "_waitForMavlinkMessageMessageReceived message timed out" << _waitMessageId;
    _endMessageWait(true, mavlink_message_t{});
}

void Vehicle::_endMessageWait(bool timedOut, const mavlink_message_t& message)
{
    const WaitForMavlinkMessageHandler handler = _waitHandler;
    void* const context = _waitContext;
    _waitForMavlinkMessageClear();
    handler(context, timedOut, message);
}
