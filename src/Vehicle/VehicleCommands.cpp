#include "Vehicle.h"

#include "LinkConfiguration.h"
#include "MAVLinkProtocol.h"
#include "MissionCommandTree.h"
#include "MissionCoordinate.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "VehicleLinkManager.h"

#include <limits>

namespace {

constexpr int px4AutopilotType = MAV_AUTOPILOT_PX4;

bool isRetryable(MAV_CMD command)
{
    switch (command) {
    case MAV_CMD_PREFLIGHT_STORAGE:
    case MAV_CMD_RUN_PREARM_CHECKS:
    case MAV_CMD_REQUEST_MESSAGE:
    case MAV_CMD_REQUEST_PROTOCOL_VERSION:
    case MAV_CMD_REQUEST_AUTOPILOT_CAPABILITIES:
        return true;
    default:
        return false;
    }
}

// A value that has no int32 form (NaN, out of range) goes out as the field's
// "no value".
int32_t commandIntCoordinate(double value, MAV_FRAME frame)
{
    return MissionCoordinate::encode(value, frame).value_or(std::numeric_limits<int32_t>::min());
}

mavlink_command_ack_t failedAck(MAV_CMD command)
{
    mavlink_command_ack_t ack{};
    ack.command = static_cast<uint16_t>(command);
    ack.result = MAV_RESULT_FAILED;
    return ack;
}

QString rawCommandName(int command)
{
    return tavApp()->toolbox()->missionCommandTree()->rawName(static_cast<MAV_CMD>(command));
}

void showRefusal(const QString& rawName, uint8_t result)
{
    switch (result) {
    case MAV_RESULT_TEMPORARILY_REJECTED:
        tavApp()->showAppMessage(Vehicle::tr("%1 command temporarily rejected").arg(rawName));
        break;
    case MAV_RESULT_DENIED:
        tavApp()->showAppMessage(Vehicle::tr("%1 command denied").arg(rawName));
        break;
    case MAV_RESULT_UNSUPPORTED:
        tavApp()->showAppMessage(Vehicle::tr("%1 command not supported").arg(rawName));
        break;
    case MAV_RESULT_FAILED:
        tavApp()->showAppMessage(Vehicle::tr("%1 command failed").arg(rawName));
        break;
    default:
        break;
    }
}

} // namespace

// The check timer of the command queue and the timer of the repeated
// sends; both run for the live vehicle's whole life.
void Vehicle::_startCommandTimers()
{
    _mavCommandResponseCheckTimer.setInterval(_commandTiming.checkIntervalMsecs);
    connect(&_mavCommandResponseCheckTimer, &QTimer::timeout, this, &Vehicle::_sendMavCommandResponseTimeoutCheck);
    _mavCommandResponseCheckTimer.start();

    _waitTimeoutTimer.setObjectName(QStringLiteral("messageWaitTimer"));
    _waitTimeoutTimer.setSingleShot(true);
    connect(&_waitTimeoutTimer, &QTimer::timeout, this, &Vehicle::_waitForMavlinkMessageTimeout);

    _messageIntervalRepeatTimer.setSingleShot(true);
    connect(&_messageIntervalRepeatTimer, &QTimer::timeout, this, &Vehicle::_repeatMessageIntervalCommand);

    _sendMultipleTimer.setInterval(_commandTiming.repeatedSendIntervalMsecs);
    connect(&_sendMultipleTimer, &QTimer::timeout, this, &Vehicle::_sendMessageMultipleNext);
    _sendMultipleTimer.start();
}

void Vehicle::setCommandTiming(const CommandTiming& timing)
{
    _commandTiming = timing;
    _mavCommandResponseCheckTimer.setInterval(timing.checkIntervalMsecs);
    _sendMultipleTimer.setInterval(timing.repeatedSendIntervalMsecs);
}

void Vehicle::sendMavCommand(int componentId, MAV_CMD command, bool showError, float param1, float param2,
                             float param3, float param4, float param5, float param6, float param7)
{
    _sendMavCommandWorker(false, showError, nullptr, componentId, command, MAV_FRAME_GLOBAL, param1, param2, param3,
                          param4, param5, param6, param7);
}

void Vehicle::sendMavCommandAsInt(int componentId, MAV_CMD command, MAV_FRAME frame, bool showError, float param1,
                                  float param2, float param3, float param4, double param5, double param6,
                                  float param7)
{
    _sendMavCommandWorker(true, showError, nullptr, componentId, command, frame, param1, param2, param3, param4,
                          param5, param6, param7);
}

void Vehicle::sendCommand(int componentId, int command, bool showError, double param1, double param2, double param3,
                          double param4, double param5, double param6, double param7)
{
    sendMavCommand(componentId, static_cast<MAV_CMD>(command), showError, static_cast<float>(param1),
                   static_cast<float>(param2), static_cast<float>(param3), static_cast<float>(param4),
                   static_cast<float>(param5), static_cast<float>(param6), static_cast<float>(param7));
}

void Vehicle::_sendMavCommandWorker(bool commandInt, bool showError, const MavCmdAckHandlerInfo_s* ackHandlerInfo,
                                    int targetCompId, MAV_CMD command, MAV_FRAME frame, float param1, float param2,
                                    float param3, float param4, double param5, double param6, float param7)
{
    const MavCmdAckHandlerInfo_s handlerInfo = ackHandlerInfo ? *ackHandlerInfo : MavCmdAckHandlerInfo_s{};
    const bool broadcast = targetCompId == MAV_COMP_ID_ALL;
    if (broadcast ||
        (command != MAV_CMD_DO_MOTOR_TEST && _findQueuedMavCommand(targetCompId, command) != -1)) {
        const QString reason = broadcast ? QStringLiteral("MAV_COMP_ID_ALL not supportded")
                                         : QStringLiteral("duplicate command");
        qCDebug(VehicleLog) << QStringLiteral("_sendMavCommandWorker failing %1").arg(reason)
                            << rawCommandName(command);
        _reportMavCommandFailure(handlerInfo, targetCompId, command,
                                 broadcast ? MavCmdFailureNone : MavCmdFailureDuplicate);
        if (showError) {
            const QString detail = broadcast ? tr("Internal error - MAV_COMP_ID_ALL not supported")
                                             : tr("Waiting on previous response to same command.");
            tavApp()->showAppMessage(tr("Unable to send command: %1.").arg(detail));
        }
        return;
    }

    const SharedLinkInterfacePtr link = _vehicleLinkManager->primaryLink().lock();
    if (!link) {
        // The caller still hears of it, so that nobody waits for an answer
        // that cannot come.
        qCDebug(VehicleLog) << "_sendMavCommandWorker: primary link gone!";
        _reportMavCommandFailure(handlerInfo, targetCompId, command, MavCmdFailureNoResponse);
        return;
    }

    MavCommandQueueEntry entry;
    entry.targetComponent = targetCompId;
    entry.asCommandInt = commandInt;
    entry.command = command;
    entry.frame = frame;
    entry.param1 = param1;
    entry.param2 = param2;
    entry.param3 = param3;
    entry.param4 = param4;
    entry.param5 = param5;
    entry.param6 = param6;
    entry.param7 = param7;
    entry.showError = showError;
    entry.ackHandlerInfo = handlerInfo;
    entry.tryLimit = isRetryable(command) ? retryableCommandTryLimit : 1;
    entry.ackTimeout = VehicleLinkManager::isHighLatency(link.get()) ? _commandTiming.highLatencyAckTimeoutMsecs
                                                                     : _commandTiming.ackTimeoutMsecs;
    entry.queuedAt = _commandClock();
    entry.waitStartedAt = entry.queuedAt;
    _mavCommandQueue.append(entry);
    _sendMavCommandFromList(_mavCommandQueue.count() - 1);
}

void Vehicle::showMavCommandRefusal(MAV_CMD command, uint8_t result)
{
    showRefusal(rawCommandName(command), result);
}

void Vehicle::_reportMavCommandFailure(const MavCmdAckHandlerInfo_s& ackHandlerInfo, int targetCompId,
                                       MAV_CMD command, MavCmdResultFailureCode_t failureCode)
{
    if (ackHandlerInfo.onResult) {
        if (!ackHandlerInfo.handlersLive()) {
            return;
        }
        ackHandlerInfo.onResult(ackHandlerInfo.resultContext, targetCompId, failedAck(command), failureCode);
    } else {
        emit mavCommandResult(_id, targetCompId, command, MAV_RESULT_FAILED, failureCode);
    }
}

int Vehicle::_findQueuedMavCommand(int targetCompId, MAV_CMD command) const
{
    for (int i = 0; i < _mavCommandQueue.count(); ++i) {
        const MavCommandQueueEntry& entry = _mavCommandQueue[i];
        if (entry.targetComponent == targetCompId && entry.command == command) {
            return i;
        }
    }
    return -1;
}

void Vehicle::_sendMavCommandFromList(int index)
{
    const MavCommandQueueEntry entry = _mavCommandQueue[index];
    const QString rawName = rawCommandName(entry.command);

    if (++_mavCommandQueue[index].sendCount > entry.tryLimit) {
        qCDebug(VehicleLog) << "_sendMavCommandFromList giving up after max retries" << rawName;
        _mavCommandQueue.removeAt(index);
        _reportMavCommandFailure(entry.ackHandlerInfo, entry.targetComponent, entry.command, MavCmdFailureNoResponse);
        if (entry.showError) {
            tavApp()->showAppMessage(tr("Vehicle did not respond to command: %1").arg(rawName));
        }
        _calibrationCommandEnded(entry.targetComponent, entry.command);
        return;
    }

    qCDebug(VehicleLog) << "_sendMavCommandFromList command:tryCount" << rawName << entry.sendCount;

    // Without a link, or on a link that lost its channel (it is closing),
    // the offer counts as a try: the retries or the give-up answer the caller.
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    const auto targetSystem = static_cast<uint8_t>(_id);
    const auto targetComponent = static_cast<uint8_t>(entry.targetComponent);
    sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            if (entry.asCommandInt) {
                mavlink_msg_command_int_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                  targetSystem, targetComponent, entry.frame, entry.command, 0, 0,
                                                  entry.param1, entry.param2, entry.param3, entry.param4,
                                                  commandIntCoordinate(entry.param5, entry.frame),
                                                  commandIntCoordinate(entry.param6, entry.frame), entry.param7);
            } else {
                mavlink_msg_command_long_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                   targetSystem, targetComponent, entry.command, 0, entry.param1,
                                                   entry.param2, entry.param3, entry.param4,
                                                   static_cast<float>(entry.param5),
                                                   static_cast<float>(entry.param6), entry.param7);
            }
        },
        "_sendMavCommandFromList");
}

void Vehicle::_sendMavCommandResponseTimeoutCheck()
{
    // From the back, as a give-up removes its entry; a callback that runs
    // the event loop may change the queue further.
    const qint64 now = _commandClock();
    for (int i = _mavCommandQueue.count() - 1; i >= 0; --i) {
        if (i >= _mavCommandQueue.count()) {
            continue;
        }
        MavCommandQueueEntry& entry = _mavCommandQueue[i];
        // ArduPilot reads commands in order and takes up those that came
        // during a calibration's routine only once it ends: a command to that
        // component waits as long as the calibration may, unsent again (it
        // would be run twice), then has its normal answer time.
        if (entry.targetComponent == _defaultComponentId && _startAnswerOwed()) {
            entry.waitStartedAt = now;
            continue;
        }
        if (now - entry.waitStartedAt > entry.ackTimeout) {
            _sendMavCommandFromList(i);
        }
    }
}

void Vehicle::_handleCommandAck(const mavlink_message_t& message)
{
    mavlink_command_ack_t ack;
    mavlink_msg_command_ack_decode(&message, &ack);
    const auto command = static_cast<MAV_CMD>(ack.command);
    const QString rawName = rawCommandName(command);

    qCDebug(VehicleLog) << QStringLiteral("_handleCommandAck command(%1) result(%2)")
                               .arg(rawName, TavMAVLink::mavResultToString(ack.result));

    const bool accepted = ack.result == MAV_RESULT_ACCEPTED;
    if (command == MAV_CMD_DO_SET_ROI_LOCATION && accepted) {
        _isROIEnabled = true;
        emit isROIEnabledChanged();
    } else if (command == MAV_CMD_DO_SET_ROI_NONE && accepted) {
        _isROIEnabled = false;
        emit isROIEnabledChanged();
    } else if (command == MAV_CMD_FLASH_BOOTLOADER && accepted) {
        tavApp()->showAppMessage(tr("Bootloader flash succeeded"));
    }

    if (_takeCalibrationAnswer(message, ack)) {
        return;
    }
    const int index = _findQueuedMavCommand(message.compid, command);
    if (index == -1) {
        qCDebug(VehicleLog) << "_handleCommandAck Ack not in list" << rawName;
    } else if (ack.result == MAV_RESULT_IN_PROGRESS) {
        const MavCmdAckHandlerInfo_s handlerInfo = _mavCommandQueue[index].ackHandlerInfo;
        if (_firmwareType == px4AutopilotType && command == MAV_CMD_DO_AUTOTUNE_ENABLE) {
            _mavCommandQueue.removeAt(index);
        } else {
            // The vehicle is working on it: wait for the final answer rather
            // than start the command again. Believed for as long as an owed
            // calibration start is, longer than any honest run, and no
            // longer: a vehicle that keeps saying it works would hold the
            // command, and behind the calibration command every start, for
            // ever. The wait last restarted then ends at its deadline.
            MavCommandQueueEntry& entry = _mavCommandQueue[index];
            entry.tryLimit = 1;
            const qint64 now = _commandClock();
            if (now - entry.queuedAt < OwedCalibrationAnswers::longestOwedMsecs) {
                entry.waitStartedAt = now;
            }
        }
        if (handlerInfo.onProgress && handlerInfo.handlersLive()) {
            handlerInfo.onProgress(handlerInfo.progressContext, message.compid, ack);
        }
    } else {
        const MavCommandQueueEntry entry = _mavCommandQueue.takeAt(index);
        const MavCmdAckHandlerInfo_s& handlers = entry.ackHandlerInfo;
        if (handlers.onResult && handlers.handlersLive()) {
            handlers.onResult(handlers.resultContext, message.compid, ack, MavCmdFailureNone);
        } else {
            // A handler tells a refusal in its own context; once its asker
            // has gone, the user who asked is still told here.
            if (entry.showError) {
                showRefusal(rawName, ack.result);
            }
            // The answer to a command of a gone asker is nobody else's.
            if (!handlers.onResult) {
                emit mavCommandResult(_id, message.compid, command, ack.result, MavCmdFailureNone);
            }
        }
        _calibrationCommandEnded(entry.targetComponent, command);
    }
}

void Vehicle::_stepMessageIntervalConfigurator()
{
    switch (_messageIntervalConfigurator.state()) {
    case MessageIntervalConfigurator::State::RestoringDefaults:
        _messageIntervalConfigurator._restoreNextDefault();
        break;
    case MessageIntervalConfigurator::State::Configuring:
        _messageIntervalConfigurator._nextDesiredRate();
        break;
    case MessageIntervalConfigurator::State::Idle:
        break;
    }
}

void Vehicle::_sendMessageIntervalCommand(int messageId, int interval)
{
    MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = _messageIntervalCommandResult;
    handlerInfo.resultContext = this;
    _sendMavCommandWorker(false, true, &handlerInfo, _defaultComponentId, MAV_CMD_SET_MESSAGE_INTERVAL,
                          MAV_FRAME_GLOBAL, static_cast<float>(messageId), static_cast<float>(interval), 0.0f, 0.0f,
                          0.0, 0.0, 0.0f);
}

// Only the acknowledgement of the configurator's own command steps it: one
// of another sender's command (the ArduPilot stream watchdog's, say) or one
// arriving late for a command already given up would skip a rate. A command
// that got none (refused as a duplicate, no link, no answer) is sent again
// after a pause, and given up only after its repeats.
void Vehicle::_messageIntervalCommandResult(void* resultContext, int /*componentId*/,
                                            const mavlink_command_ack_t& ack, MavCmdResultFailureCode_t failureCode)
{
    auto* vehicle = static_cast<Vehicle*>(resultContext);
    if (failureCode == MavCmdFailureNone) {
        showRefusal(rawCommandName(MAV_CMD_SET_MESSAGE_INTERVAL), ack.result);
        vehicle->_stepMessageIntervalConfigurator();
        return;
    }
    vehicle->_messageIntervalRepeatTimer.start(vehicle->_commandTiming.messageIntervalRepeatMsecs);
}

void Vehicle::_repeatMessageIntervalCommand()
{
    if (!_messageIntervalConfigurator.repeatUnacknowledged()) {
        _stepMessageIntervalConfigurator();
    }
}
