/*
 * Sends a command through the vehicle's queue and brings the result back to a sender that may be
 * gone by then. send() allocates a context object and passes it on as a raw pointer; _ackHandler()
 * takes it back, owns it from there and calls the stored handler.
 */
#include "ActuatorCommand.h"

#include <memory>
#include <utility>

namespace {

constexpr int functionOffset = 1000;

} // namespace

ActuatorCommand::ActuatorCommand(Vehicle* vehicle, QObject* sender, ResultHandler onResult)
    : QObject(vehicle)
    , _sender(sender)
    , _onResult(std::move(onResult))
{
}

void ActuatorCommand::send(Vehicle* vehicle, QObject* sender, MAV_CMD command, float param1, float param2,
                           int function, ResultHandler onResult)
{
    Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = _ackHandler;
    handlerInfo.resultContext = new ActuatorCommand(vehicle, sender, std::move(onResult));
    // The output function goes into param5 with the offset added: function 101 is sent as 1101.
    vehicle->_sendMavCommandWorker(false, false, &handlerInfo, MAV_COMP_ID_AUTOPILOT1, command, MAV_FRAME_GLOBAL,
                                   param1, param2, 0.0f, 0.0f, function + functionOffset, 0.0, 0.0f);
}

void ActuatorCommand::_ackHandler(void* resultContext, int /*componentId*/, const mavlink_command_ack_t& ack,
                                  Vehicle::MavCmdResultFailureCode_t failure)
{
    // The queue calls each handler once.
    std::unique_ptr<ActuatorCommand> command(static_cast<ActuatorCommand*>(resultContext));
    // The QPointer turns null when the sender is deleted; the result is then dropped, but the
    // context is still freed on return.
    if (command->_sender) {
        command->_onResult(ack.result, failure);
    }
}
