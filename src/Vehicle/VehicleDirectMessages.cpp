#include "Vehicle.h"

#include "FirmwarePlugin.h"
#include "LinkConfiguration.h"
#include "MAVLinkProtocol.h"
#include "Tav.h"
#include "TavMAVLink.h"
#include "VehicleLinkManager.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr int repeatedSendCount = 5;
constexpr int paramMapRCComponent = MAV_COMP_ID_AUTOPILOT1;
constexpr int16_t paramMapRCUseName = -1;
constexpr int16_t paramMapRCRemove = -2;
constexpr uint8_t paramMapRCTuningChannels = 3;
constexpr double manualControlScale = 1000.0;
constexpr qint64 microsecondsPerMillisecond = 1000;
constexpr int pidTuningIntervalUs = 10000;

int16_t manualControlAxis(float value)
{
    return static_cast<int16_t>(static_cast<double>(value) * manualControlScale);
}

// The parameter calibration MAV_CMD_PREFLIGHT_CALIBRATION asks for, by
// parameter number 1 to 7; 0 for parameters not set.
std::array<float, 7> calibrationParams(Vehicle::CalibrationType calibrationType, int vehicleType)
{
    std::array<float, 7> params{};
    switch (calibrationType) {
    case Vehicle::CalibrationRadio:
        params[3] = 1;
        break;
    case Vehicle::CalibrationGyro:
        params[0] = 1;
        break;
    case Vehicle::CalibrationMag:
        params[1] = 1;
        break;
    case Vehicle::CalibrationAccel:
        params[4] = 1;
        break;
    case Vehicle::CalibrationLevel:
        params[4] = 2;
        break;
    case Vehicle::CalibrationEsc:
        params[6] = 1;
        break;
    case Vehicle::CalibrationCopyTrims:
        params[3] = 2;
        break;
    case Vehicle::CalibrationAPMCompassMot:
        params[5] = 1;
        break;
    case Vehicle::CalibrationAPMPressureAirspeed:
        params[2] = 1;
        break;
    case Vehicle::CalibrationAPMPreFlight: {
        const auto vehicleClass = TavMAVLink::vehicleClass(vehicleType);
        if (vehicleClass == TavMAVLink::VehicleClassMultiRotor || vehicleClass == TavMAVLink::VehicleClassRoverBoat) {
            params[0] = 1;
        }
        params[2] = 1;
        params[4] = 4;
        break;
    }
    case Vehicle::CalibrationPX4Airspeed:
        params[5] = 1;
        break;
    case Vehicle::CalibrationPX4Pressure:
        params[2] = 1;
        break;
    case Vehicle::CalibrationAPMAccelSimple:
        params[4] = 4;
        break;
    }
    return params;
}

OwedCalibrationAnswers::Answer calibrationAnswer(uint8_t result)
{
    switch (result) {
    case MAV_RESULT_IN_PROGRESS:
        return OwedCalibrationAnswers::Answer::InProgress;
    case MAV_RESULT_ACCEPTED:
        return OwedCalibrationAnswers::Answer::Accepted;
    default:
        return OwedCalibrationAnswers::Answer::Refused;
    }
}

} // namespace

// Data streams are not acknowledged, so each request goes out several times.
// The stream watchdog asks again every few seconds while a message stays
// away: a request equal to the one still going out adds nothing, and a new
// rate takes the place of the old one, so the list never outgrows the
// streams and a changed rate goes out within one round.
void Vehicle::requestDataStream(MAV_DATA_STREAM stream, uint16_t rate)
{
    if (_vehicleLinkManager->primaryLink().expired()) {
        qCDebug(VehicleLog) << "requestDataStream: primary link gone!";
        return;
    }
    const auto streamId = static_cast<uint8_t>(stream);
    const auto queued = std::find_if(_repeatedSends.begin(), _repeatedSends.end(),
                                     [streamId](const RepeatedSendEntry& entry) { return entry.stream == streamId; });
    if (queued != _repeatedSends.end() && queued->rate == rate) {
        return;
    }
    // Packed anew for each send: every copy takes its own sequence number.
    RepeatedSendEntry entry;
    entry.stream = streamId;
    entry.rate = rate;
    entry.sendsLeft = repeatedSendCount;
    entry.changesRate = !_requestedStreamRates.contains(streamId) || _requestedStreamRates.value(streamId) != rate;
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    const auto targetSystem = static_cast<uint8_t>(_id);
    const auto targetComponent = static_cast<uint8_t>(_defaultComponentId);
    entry.pack = [=](uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_request_data_stream_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                  targetSystem, targetComponent, streamId, rate, 1);
    };
    _requestedStreamRates.insert(streamId, rate);
    if (queued != _repeatedSends.end()) {
        *queued = entry;
    } else {
        _repeatedSends.append(entry);
    }
}

void Vehicle::_sendMessageMultipleNext()
{
    if (_repeatedSends.isEmpty()) {
        return;
    }
    if (_nextRepeatIndex >= _repeatedSends.count()) {
        _nextRepeatIndex = 0;
    }
    RepeatedSendEntry& entry = _repeatedSends[_nextRepeatIndex];
    sendMessageOnPrimaryLinkThreadSafe(entry.pack, "_sendMessageMultipleNext");
    if (--entry.sendsLeft > 0) {
        ++_nextRepeatIndex;
        return;
    }
    const bool changedRate = entry.changesRate;
    _repeatedSends.removeAt(_nextRepeatIndex);
    // ArduPilot keeps a requested rate in its stream-rate parameters
    // without saying so: read them once the last changed rate of a burst
    // is out. Repeats of the rates it already has change nothing there.
    const bool changesPending =
        std::any_of(_repeatedSends.cbegin(), _repeatedSends.cend(),
                    [](const RepeatedSendEntry& pending) { return pending.changesRate; });
    if (changedRate && !changesPending) {
        _parameterManager->refreshStreamRateParameters();
    }
}

void Vehicle::_sendTavTimeToVehicle()
{
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    const auto unixUsec = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch() * microsecondsPerMillisecond);
    sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_system_time_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                              unixUsec, 0);
        },
        "_sendTavTimeToVehicle");
}

// A firmware that keeps home out of its mission counts items from the first
// waypoint; waypoint 0 stays 0 rather than wrapping round to 65535.
int Vehicle::missionSequenceOnVehicle(int seq) const
{
    return seq > 0 && !_firmwarePlugin->sendHomePositionToVehicle() ? seq - 1 : seq;
}

void Vehicle::setCurrentMissionSequence(int seq)
{
    seq = missionSequenceOnVehicle(seq);
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_mission_set_current_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                      static_cast<uint8_t>(_id),
                                                      static_cast<uint8_t>(_defaultComponentId),
                                                      static_cast<uint16_t>(seq));
        },
        "setCurrentMissionSequence");
}

// A start asked while the vehicle owes an earlier calibration answer is
// held: the vehicle answers in order, so that answer would come first, and
// one rule for every asker keeps any of them from taking another's answer.
int Vehicle::startCalibration(CalibrationType calibrationType, QObject* asker)
{
    _lastCalibrationRequest =
        _lastCalibrationRequest == std::numeric_limits<int>::max() ? 1 : _lastCalibrationRequest + 1;
    const int request = _lastCalibrationRequest;
    _dropCalibrationStartsOfGoneAskers();
    if (calibrationAnswerOwed() || !_heldCalibrationStarts.isEmpty()) {
        _heldCalibrationStarts.append(HeldCalibrationStart{request, calibrationType, asker});
        return request;
    }
    _sendCalibrationStart(request, calibrationType);
    return request;
}

bool Vehicle::calibrationStartHeld(int request) const
{
    return std::any_of(_heldCalibrationStarts.cbegin(), _heldCalibrationStarts.cend(),
                       [request](const HeldCalibrationStart& held) { return held.request == request; });
}

void Vehicle::dropCalibrationStart(int request)
{
    _heldCalibrationStarts.erase(std::remove_if(_heldCalibrationStarts.begin(), _heldCalibrationStarts.end(),
                                                [request](const HeldCalibrationStart& held) {
                                                    return held.request == request;
                                                }),
                                 _heldCalibrationStarts.end());
}

// Sent directly, as the calibration's acknowledgement is the setup screens'
// business, not the command queue's.
// The start goes out once, beside the command queue: a vehicle that took it
// would begin again on a second one. A COMMAND_ACK names no request, and the
// vehicle answers in order, so the vehicle, not the asker, keeps the answer
// owed: only then does a page closed and opened again, or another asker, not
// take it for its own start's.
void Vehicle::_sendCalibrationStart(int request, CalibrationType calibrationType)
{
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    const std::array<float, 7> params = calibrationParams(calibrationType, _vehicleType);
    const bool sent = sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_command_long_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                               static_cast<uint8_t>(_id), static_cast<uint8_t>(_defaultComponentId),
                                               MAV_CMD_PREFLIGHT_CALIBRATION, 0, params[0], params[1], params[2],
                                               params[3], params[4], params[5], params[6]);
        },
        "startCalibration");
    // Unsent, no answer can come: its deadline is now, and the timer tells
    // the asker once the request is in its hands.
    const int answerMsecs = sent ? _calibrationAnswerMsecs(calibrationType) : 0;
    _owedCalibrationAnswers.owe(request, answerMsecs, calibrationType == CalibrationAPMCompassMot,
                                Tav::monotonicMsecs());
    _armCalibrationAnswerTimer();
}

void Vehicle::_releaseHeldCalibrationStarts()
{
    if (!_heldCalibrationStarts.isEmpty()) {
        QMetaObject::invokeMethod(this, &Vehicle::_sendHeldCalibrationStarts, Qt::QueuedConnection);
    }
}

void Vehicle::_sendHeldCalibrationStarts()
{
    _dropCalibrationStartsOfGoneAskers();
    if (_heldCalibrationStarts.isEmpty() || calibrationAnswerOwed()) {
        return;
    }
    const HeldCalibrationStart held = _heldCalibrationStarts.takeFirst();
    _sendCalibrationStart(held.request, held.calibrationType);
    emit heldCalibrationStartSent(held.request);
}

void Vehicle::_dropCalibrationStartsOfGoneAskers()
{
    _heldCalibrationStarts.erase(std::remove_if(_heldCalibrationStarts.begin(), _heldCalibrationStarts.end(),
                                                [](const HeldCalibrationStart& held) { return !held.asker; }),
                                 _heldCalibrationStarts.end());
}

bool Vehicle::sendCalibrationNext(int request)
{
    const bool sent = _sendCalibrationNextAck();
    if (sent) {
        _compassMotorRun.endByStation(request, Tav::monotonicMsecs());
        _armCalibrationAnswerTimer();
    }
    return sent;
}

// ArduPilot waits for this answer on the sides of a six-side calibration and
// ends a compass-motor run on any COMMAND_ACK, so one that reaches it again
// after it left the run changes nothing; the result it has always been sent
// is 1.
bool Vehicle::_sendCalibrationNextAck()
{
    constexpr uint8_t nextResult = 1;
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    return sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_command_ack_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message, 0,
                                              nextResult, 0, 0, 0, 0);
        },
        "sendCalibrationNext");
}

void Vehicle::_sendCompassMotorRunEnd()
{
    qCWarning(VehicleLog) << "The compass-motor run of vehicle" << _id << "is not seen to end: sending its end";
    _sendCalibrationNextAck();
}

void Vehicle::setCalibrationTiming(const CalibrationTiming& timing)
{
    _calibrationTiming = timing;
    _compassMotorRun.setMsecs(timing.promptAnswerMsecs, timing.closingAnswerMsecs, timing.runLeaveMsecs);
}

int Vehicle::_calibrationAnswerMsecs(CalibrationType calibrationType) const
{
    if (_firmwareType != MAV_AUTOPILOT_ARDUPILOTMEGA) {
        return _calibrationTiming.promptAnswerMsecs;
    }
    switch (calibrationType) {
    case CalibrationGyro:
    case CalibrationLevel:
    case CalibrationAccel:
    case CalibrationAPMPreFlight:
        return _calibrationTiming.gyroFirstAnswerMsecs;
    case CalibrationAPMAccelSimple:
        return _calibrationTiming.simpleAccelAnswerMsecs;
    default:
        return _calibrationTiming.promptAnswerMsecs;
    }
}

bool Vehicle::calibrationAnswerOwed() const
{
    return _startAnswerOwed() || isMavCommandPending(_defaultComponentId, MAV_CMD_PREFLIGHT_CALIBRATION);
}

bool Vehicle::_startAnswerOwed() const
{
    return _owedCalibrationAnswers.owesAny() || _compassMotorRun.owesClosingAnswer();
}

// ArduCopter accepts a compass-motor start at once and reports the run's
// status while it goes on: each report shows that the run still goes, one
// before the start's acceptance shows that the acceptance was lost, one
// well after the station ended the run shows that the end was, and one of a
// run the station gave up while the vehicle was silent shows that the
// vehicle still runs it. Only the vehicle knows whose run it reports: a
// report of another window's run, or of a run no start of this station
// began, takes no start.
void Vehicle::_handleCompassMotStatus(const mavlink_message_t& message)
{
    if (message.sysid != _id || message.compid != _defaultComponentId) {
        return;
    }
    const qint64 now = Tav::monotonicMsecs();
    std::optional<OwedCalibrationAnswers::Taken> startTaken;
    if (!_compassMotorRun.follows()) {
        startTaken = _owedCalibrationAnswers.takeRunStart();
        if (startTaken) {
            _compassMotorRun.begin(startTaken->request, startTaken->latestDeadline, now);
        }
    }
    if (_compassMotorRun.reported(now)) {
        _sendCompassMotorRunEnd();
    }
    _armCalibrationAnswerTimer();
    _updateInCompassMotorRun();
    if (startTaken) {
        emit calibrationAnswered(startTaken->request, MAV_RESULT_ACCEPTED, MavCmdFailureNone);
        _releaseHeldCalibrationStarts();
    }
}

// The text ArduCopter sends as it leaves a run, beside its closing answer.
void Vehicle::_takeCompassMotorRunOutcome(int componentId, const QString& text)
{
    if (componentId != _defaultComponentId) {
        return;
    }
    CompassMotorRunOutcome outcome;
    if (text == QLatin1String("Calibration successful")) {
        outcome = CompassMotorCalibrated;
    } else if (text == QLatin1String("Failed")) {
        outcome = CompassMotorNotCalibrated;
    } else {
        return;
    }
    const std::optional<CompassMotorRun::Ended> ended = _compassMotorRun.takeOutcome(outcome);
    if (ended) {
        _armCalibrationAnswerTimer();
        _compassMotorRunOver(*ended);
    }
}

void Vehicle::_compassMotorRunOver(const CompassMotorRun::Ended& ended)
{
    _updateInCompassMotorRun();
    if (ended.request != 0) {
        emit compassMotorRunEnded(ended.request,
                                  ended.afterLinkReturned ? CompassMotorRunEndedAfterLinkReturned : ended.outcome);
    }
    _releaseHeldCalibrationStarts();
}

void Vehicle::_updateInCompassMotorRun()
{
    const bool inRun = _compassMotorRun.follows();
    if (inRun == _inCompassMotorRun) {
        return;
    }
    _inCompassMotorRun = inRun;
    emit inCompassMotorRunChanged(inRun);
}

void Vehicle::expireCalibrationAnswers()
{
    _calibrationAnswerTimer.stop();
    const QList<int> starts = _owedCalibrationAnswers.takeAll();
    const std::optional<int> runGivenUp = _compassMotorRun.takeAll();
    _updateInCompassMotorRun();
    _endCalibrationAnswers(starts, runGivenUp);
}

QString Vehicle::calibrationAnswerText(int result, int failureCode)
{
    switch (failureCode) {
    case MavCmdFailureNoResponse:
        return tr("The vehicle did not answer");
    case MavCmdFailureDuplicate:
        return tr("The same command still waits for the vehicle's answer");
    default:
        return tr("The vehicle answered %1").arg(TavMAVLink::mavResultToString(result));
    }
}

// The command queue matches an answer by command alone: a calibration
// answer is the queue's only when no start is owed and no compass-motor run
// is to close.
bool Vehicle::_takeCalibrationAnswer(const mavlink_message_t& message, const mavlink_command_ack_t& ack)
{
    if (ack.command != MAV_CMD_PREFLIGHT_CALIBRATION || message.compid != _defaultComponentId) {
        return false;
    }
    const qint64 now = Tav::monotonicMsecs();
    if (ack.result == MAV_RESULT_ACCEPTED && _compassMotorRun.awaitsClosingAnswer()) {
        const std::optional<CompassMotorRun::Ended> ended = _compassMotorRun.takeClosingAnswer(now);
        _armCalibrationAnswerTimer();
        if (ended) {
            _compassMotorRunOver(*ended);
        }
        return true;
    }
    const std::optional<OwedCalibrationAnswers::Taken> taken =
        _owedCalibrationAnswers.takeAnswer(calibrationAnswer(ack.result), now);
    if (!taken) {
        return false;
    }
    if (taken->beginsRun) {
        _compassMotorRun.begin(taken->request, taken->latestDeadline, now);
    }
    _armCalibrationAnswerTimer();
    _updateInCompassMotorRun();
    emit calibrationAnswered(taken->request, ack.result, MavCmdFailureNone);
    if (ack.result != MAV_RESULT_IN_PROGRESS) {
        _releaseHeldCalibrationStarts();
    }
    return true;
}

void Vehicle::_calibrationCommandEnded(int targetCompId, MAV_CMD command)
{
    if (command != MAV_CMD_PREFLIGHT_CALIBRATION || targetCompId != _defaultComponentId) {
        return;
    }
    _releaseHeldCalibrationStarts();
}

void Vehicle::_calibrationAnswersTimedOut()
{
    const qint64 now = Tav::monotonicMsecs();
    const QList<int> starts = _owedCalibrationAnswers.takeExpired(now);
    const CompassMotorRun::Expired run = _compassMotorRun.takeExpired(now);
    if (run.endRun) {
        _sendCompassMotorRunEnd();
    }
    _armCalibrationAnswerTimer();
    _updateInCompassMotorRun();
    _endCalibrationAnswers(starts, run.givenUp);
}

void Vehicle::_endCalibrationAnswers(const QList<int>& starts, std::optional<int> runGivenUp)
{
    for (int request : starts) {
        qCWarning(VehicleLog) << "No answer to calibration start" << request << "of vehicle" << _id;
        emit calibrationAnswered(request, MAV_RESULT_FAILED, MavCmdFailureNoResponse);
    }
    if (runGivenUp) {
        qCWarning(VehicleLog) << "No end of the compass-motor run of start" << *runGivenUp << "of vehicle" << _id;
        if (*runGivenUp != 0) {
            emit compassMotorRunEnded(*runGivenUp, CompassMotorRunUnanswered);
        }
    }
    if (!starts.isEmpty() || runGivenUp) {
        _releaseHeldCalibrationStarts();
    }
}

// A timer may fire a little early: the deadlines not yet passed re-arm it.
void Vehicle::_armCalibrationAnswerTimer()
{
    std::optional<qint64> deadline = _owedCalibrationAnswers.nextDeadline();
    if (const std::optional<qint64> runDeadline = _compassMotorRun.deadline()) {
        deadline = std::min(deadline.value_or(*runDeadline), *runDeadline);
    }
    if (!deadline) {
        _calibrationAnswerTimer.stop();
        return;
    }
    const qint64 remaining = std::clamp<qint64>(*deadline - Tav::monotonicMsecs(), 0, std::numeric_limits<int>::max());
    _calibrationAnswerTimer.start(static_cast<int>(remaining));
}

void Vehicle::sendParamMapRC(const QString& paramName, double scale, double centerValue, int tuningID,
                             double minValue, double maxValue)
{
    char paramId[MAVLINK_MSG_PARAM_MAP_RC_FIELD_PARAM_ID_LEN] = {};
    const QByteArray name = paramName.toLatin1().left(MAVLINK_MSG_PARAM_MAP_RC_FIELD_PARAM_ID_LEN);
    std::memcpy(paramId, name.constData(), static_cast<size_t>(name.size()));
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_param_map_rc_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                               static_cast<uint8_t>(_id), paramMapRCComponent, paramId,
                                               paramMapRCUseName, static_cast<uint8_t>(tuningID),
                                               static_cast<float>(centerValue), static_cast<float>(scale),
                                               static_cast<float>(minValue), static_cast<float>(maxValue));
        },
        "sendParamMapRC");
}

void Vehicle::clearAllParamMapRC()
{
    const char paramId[MAVLINK_MSG_PARAM_MAP_RC_FIELD_PARAM_ID_LEN] = {};
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    for (uint8_t channelIndex = 0; channelIndex < paramMapRCTuningChannels; ++channelIndex) {
        sendMessageOnPrimaryLinkThreadSafe(
            [&](uint8_t channel, mavlink_message_t& message) {
                mavlink_msg_param_map_rc_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                   static_cast<uint8_t>(_id), paramMapRCComponent, paramId,
                                                   paramMapRCRemove, channelIndex, 0, 0, 0, 0);
            },
            "clearAllParamMapRC");
    }
}

// The joystick thread calls this: it touches only the primary link's weak
// pointer, the ids and the thread-safe send.
void Vehicle::sendJoystickDataThreadSafe(float roll, float pitch, float yaw, float thrust, uint16_t buttons)
{
    const SharedLinkInterfacePtr link = _vehicleLinkManager->primaryLink().lock();
    if (!link) {
        qCDebug(VehicleLog) << "sendJoystickDataThreadSafe: primary link gone!";
        return;
    }
    if (VehicleLinkManager::isHighLatency(link.get())) {
        return;
    }
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    sendMessageOnLinkThreadSafe(link.get(), [&](uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_manual_control_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                             static_cast<uint8_t>(_id), manualControlAxis(pitch),
                                             manualControlAxis(roll), manualControlAxis(thrust),
                                             manualControlAxis(yaw), buttons, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    });
}

void Vehicle::virtualTabletJoystickValue(double roll, double pitch, double yaw, double thrust)
{
    if (_joystickEnabled) {
        return;
    }
    sendJoystickDataThreadSafe(static_cast<float>(roll), static_cast<float>(pitch), static_cast<float>(yaw),
                               static_cast<float>(thrust), 0);
}

void Vehicle::setPIDTuningTelemetryMode(PIDTuningTelemetryMode mode)
{
    const bool liveUpdates = mode != ModeDisabled;
    setLiveUpdates(liveUpdates);
    _setpointFactGroup.setLiveUpdates(liveUpdates);
    _localPositionFactGroup.setLiveUpdates(liveUpdates);
    _localPositionSetpointFactGroup.setLiveUpdates(liveUpdates);

    switch (mode) {
    case ModeDisabled:
        _messageIntervalConfigurator.requestRestore();
        break;
    case ModeRateAndAttitude:
        _messageIntervalConfigurator.requestRates({{MAVLINK_MSG_ID_ATTITUDE_QUATERNION, pidTuningIntervalUs},
                                                   {MAVLINK_MSG_ID_ATTITUDE_TARGET, pidTuningIntervalUs}});
        break;
    case ModeVelocityAndPosition:
        _messageIntervalConfigurator.requestRates({{MAVLINK_MSG_ID_LOCAL_POSITION_NED, pidTuningIntervalUs},
                                                   {MAVLINK_MSG_ID_POSITION_TARGET_LOCAL_NED, pidTuningIntervalUs}});
        break;
    case ModeAltitudeAndAirspeed:
        _messageIntervalConfigurator.requestRates({{MAVLINK_MSG_ID_NAV_CONTROLLER_OUTPUT, pidTuningIntervalUs},
                                                   {MAVLINK_MSG_ID_VFR_HUD, pidTuningIntervalUs}});
        break;
    default:
        return;
    }
    if (_messageIntervalConfigurator.state() == MessageIntervalConfigurator::State::Idle) {
        _messageIntervalConfigurator.start();
    }
    if (mode == ModeAltitudeAndAirspeed && !std::isnan(_altitudeTuningOffset)) {
        // The plots start around 0 from here on.
        _altitudeTuningOffset += _altitudeTuningFact.rawValue().toFloat();
        _altitudeTuningSetpointFact.setRawValue(0.0);
        _altitudeTuningFact.setRawValue(0.0);
    }
}
