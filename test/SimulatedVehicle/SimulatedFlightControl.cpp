/*
 * Turns mode and arming requests into changes of the telemetry's state. COMMAND_LONG and
 * COMMAND_INT share _command(), which first asks the command handler for the result set for that
 * command; SET_MODE is applied directly. It sends no acknowledgement itself, and each change is
 * followed by a heartbeat.
 */
#include "SimulatedFlightControl.h"

#include "SimulatedCommandHandler.h"
#include "SimulatedMavlinkEndpoint.h"
#include "SimulatedTelemetry.h"

SimulatedFlightControl::SimulatedFlightControl(SimulatedMavlinkEndpoint& endpoint,
                                               const SimulatedCommandHandler& commands, SimulatedTelemetry& telemetry)
    : _endpoint(endpoint)
    , _commands(commands)
    , _telemetry(telemetry)
{
}

void SimulatedFlightControl::handleMessage(const mavlink_message_t& message)
{
    if (!_enabled) {
        return;
    }
    switch (message.msgid) {
    case MAVLINK_MSG_ID_COMMAND_LONG: {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        if (_endpoint.isForUs(command.target_system, command.target_component)) {
            _command(command.command, command.param1, command.param2);
        }
        break;
    }
    case MAVLINK_MSG_ID_COMMAND_INT: {
        mavlink_command_int_t command;
        mavlink_msg_command_int_decode(&message, &command);
        if (_endpoint.isForUs(command.target_system, command.target_component)) {
            _command(command.command, command.param1, command.param2);
        }
        break;
    }
    case MAVLINK_MSG_ID_SET_MODE: {
        mavlink_set_mode_t setMode;
        mavlink_msg_set_mode_decode(&message, &setMode);
        // SET_MODE carries no target component, so only the system id can be matched.
        if (_endpoint.isForUs(setMode.target_system, MAV_COMP_ID_ALL)) {
            // A copy is changed and written back whole, which keeps the other fields of the state.
            SimulatedVehicleState state = _telemetry.state();
            state.customMode = setMode.custom_mode;
            _telemetry.setState(state);
            _telemetry.sendHeartbeat();
        }
        break;
    }
    default:
        break;
    }
}

void SimulatedFlightControl::_command(uint16_t command, float param1, float param2)
{
    // A command set to be refused must leave the state as it was.
    if (_commands.resultFor(command) != MAV_RESULT_ACCEPTED) {
        return;
    }
    SimulatedVehicleState state = _telemetry.state();
    if (command == MAV_CMD_DO_SET_MODE) {
        state.customMode = static_cast<uint32_t>(param2);
    } else if (command == MAV_CMD_COMPONENT_ARM_DISARM) {
        // Only exactly 1 arms; 0 or another value disarms.
        state.armed = param1 == 1.0f;
    } else {
        // Other accepted commands leave here, before the heartbeat is sent.
        return;
    }
    _telemetry.setState(state);
    _telemetry.sendHeartbeat();
}
