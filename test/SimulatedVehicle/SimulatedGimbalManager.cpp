/*
 * Incoming commands drive this code: handleMessage logs each one addressed to this component and,
 * if the component's result for it is accepted, changes a timer, changes who is in control,
 * records a pitch/yaw request or sends information. The _devices map, keyed by device id, is the
 * shared state from which status and attitude messages are built. The two timers and the
 * information request go through _sendAll, which sends one message per map entry. Tests can alter
 * the map between sends, and the next message then carries the new values.
 */
#include "SimulatedGimbalManager.h"

#include "SimulatedCommandHandler.h"
#include "SimulatedComponent.h"
#include "SimulatedMavlinkEndpoint.h"

#include <QTimer>
#include <QtMath>

#include <cmath>

namespace {

// PX4's gimbal manager streams at 5 Hz unless asked otherwise.
constexpr int defaultIntervalMs = 200;
constexpr float intervalDisabled = -1.0f;
constexpr float intervalDefault = 0.0f;
constexpr float usPerMs = 1000.0f;
// The configure command's way to release control; its other negative
// values leave control as it is.
constexpr float releaseControl = -3.0f;

// Must pass before a parameter is cast to uint8_t, since converting an out-of-range float is
// undefined. 255 passes, while -1, 1.5, 256 and NaN fail.
bool isId(float param)
{
    return param >= 0.0f && param <= static_cast<float>(UINT8_MAX) && std::trunc(param) == param;
}

} // namespace

// The component becomes the QObject parent and so deletes this object. Both timers are created
// stopped, so nothing streams until _setInterval starts one.
SimulatedGimbalManager::SimulatedGimbalManager(SimulatedComponent& component, const QList<uint8_t>& deviceIds)
    : QObject(&component)
    , _component(component)
    , _statusTimer(new QTimer(this))
    , _attitudeTimer(new QTimer(this))
{
    _component.addHandler(this);
    for (uint8_t deviceId : deviceIds) {
        _devices.insert(deviceId, Device());
    }
    connect(_statusTimer, &QTimer::timeout, this, [this] { _sendAll(MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS); });
    connect(_attitudeTimer, &QTimer::timeout, this,
            [this] { _sendAll(MAVLINK_MSG_ID_GIMBAL_DEVICE_ATTITUDE_STATUS); });
}

// Replaces the whole entry, including the station in control, and sends nothing by itself. An id
// not yet in the map is added and joins later streams.
void SimulatedGimbalManager::setDevice(uint8_t deviceId, const Device& device)
{
    _devices.insert(deviceId, device);
}

void SimulatedGimbalManager::sendInformation(uint8_t deviceId)
{
    mavlink_gimbal_manager_information_t information{};
    information.gimbal_device_id = deviceId;
    information.cap_flags = GIMBAL_MANAGER_CAP_FLAGS_HAS_PITCH_AXIS | GIMBAL_MANAGER_CAP_FLAGS_HAS_YAW_AXIS;
    information.pitch_min = qDegreesToRadians(-90.0f);
    information.pitch_max = qDegreesToRadians(30.0f);
    information.yaw_min = qDegreesToRadians(-180.0f);
    information.yaw_max = qDegreesToRadians(180.0f);
    _component.endpoint().send(MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION, information);
}

void SimulatedGimbalManager::sendStatus(uint8_t deviceId)
{
    // An id missing from the map yields a default Device, so the status goes out with zero flags
    // and nobody in control.
    const Device device = _devices.value(deviceId);
    mavlink_gimbal_manager_status_t status{};
    status.gimbal_device_id = deviceId;
    status.flags = device.flags;
    status.primary_control_sysid = device.primaryControlSysid;
    status.primary_control_compid = device.primaryControlCompid;
    _component.endpoint().send(MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS, status);
}

void SimulatedGimbalManager::sendAttitude(uint8_t deviceId)
{
    const Device device = _devices.value(deviceId);
    mavlink_gimbal_device_attitude_status_t attitude{};
    attitude.gimbal_device_id = deviceId;
    attitude.flags = device.flags;
    mavlink_euler_to_quaternion(qDegreesToRadians(device.rollDegrees), qDegreesToRadians(device.pitchDegrees),
                                qDegreesToRadians(device.yawDegrees), attitude.q);
    _component.endpoint().send(MAVLINK_MSG_ID_GIMBAL_DEVICE_ATTITUDE_STATUS, attitude);
}

void SimulatedGimbalManager::handleMessage(const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_COMMAND_LONG) {
        return;
    }
    mavlink_command_long_t command;
    mavlink_msg_command_long_decode(&message, &command);
    if (!_component.endpoint().isForUs(command.target_system, command.target_component)) {
        return;
    }
    // Logged before the result is checked, so refused commands are kept too.
    _commands.append(command);
    if (_component.commands().resultFor(command.command) == MAV_RESULT_ACCEPTED) {
        switch (command.command) {
        case MAV_CMD_REQUEST_MESSAGE:
            if (command.param1 == MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION && !_informationWithheld) {
                _sendAll(MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION);
            }
            break;
        case MAV_CMD_SET_MESSAGE_INTERVAL:
            _setInterval(command.param1, command.param2);
            break;
        case MAV_CMD_DO_GIMBAL_MANAGER_CONFIGURE:
            _configure(command);
            break;
        case MAV_CMD_DO_GIMBAL_MANAGER_PITCHYAW:
            // Only recorded: the device's attitude stays as setDevice left it.
            _pitchYaw.append({command.param1, command.param2, static_cast<uint32_t>(command.param5), command.param7});
            break;
        default:
            break;
        }
    }
    // Emitted last, so directly connected slots already see the updated lists and device state.
    emit commandReceived();
}

void SimulatedGimbalManager::_setInterval(float msgidParam, float intervalUs)
{
    QTimer* timer = nullptr;
    if (msgidParam == MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS) {
        timer = _statusTimer;
    } else if (msgidParam == MAVLINK_MSG_ID_GIMBAL_DEVICE_ATTITUDE_STATUS) {
        timer = _attitudeTimer;
    } else {
        return;
    }
    if (intervalUs == intervalDisabled) {
        timer->stop();
        return;
    }
    // Microseconds become whole milliseconds: 100000 gives 100. An interval of 400 rounds to 0 and
    // is raised to 1, because a zero QTimer fires on every pass of the event loop. Starting a
    // running timer restarts it with the new interval.
    timer->start(intervalUs == intervalDefault ? defaultIntervalMs : qMax(1, qRound(intervalUs / usPerMs)));
}

void SimulatedGimbalManager::_configure(const mavlink_command_long_t& command)
{
    // Device id 0 addresses every device of the manager.
    for (auto it = _devices.begin(); it != _devices.end(); ++it) {
        if (command.param7 != 0.0f && command.param7 != it.key()) {
            continue;
        }
        if (command.param1 == releaseControl) {
            it->primaryControlSysid = 0;
            it->primaryControlCompid = 0;
        } else if (isId(command.param1) && isId(command.param2)) {
            // Both ids must be valid, otherwise the current holder stays: -1 in param1 fails isId
            // and changes nothing.
            it->primaryControlSysid = static_cast<uint8_t>(command.param1);
            it->primaryControlCompid = static_cast<uint8_t>(command.param2);
        }
        // Each addressed device reports at once, even when control did not change, without waiting
        // for the status timer.
        sendStatus(it.key());
    }
}

void SimulatedGimbalManager::_sendAll(uint32_t msgid)
{
    for (auto it = _devices.cbegin(); it != _devices.cend(); ++it) {
        switch (msgid) {
        case MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION:
            sendInformation(it.key());
            break;
        case MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS:
            sendStatus(it.key());
            break;
        default:
            sendAttitude(it.key());
            break;
        }
    }
}
