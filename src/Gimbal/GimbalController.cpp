/*
 * Discovers gimbals from the vehicle's MAVLink traffic and turns user input into gimbal manager
 * commands. Heartbeats lead to information requests; information, status and attitude messages
 * each fill in a Gimbal, and _checkComplete asks again for what is lacking until all three have
 * come, then publishes the gimbal. Commands act on the active gimbal and pass through
 * _tryGetGimbalControl, except for acquiring and releasing control. Angles are in degrees, and
 * steps start from the last reported attitude. The pacing of status requests is static state
 * shared by all controllers.
 */
#include "GimbalController.h"

#include "Fact.h"
#include "Gimbal.h"
#include "GimbalControllerSettings.h"
#include "MAVLinkProtocol.h"
#include "ParameterManager.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QDateTime>
#include <QQmlEngine>

#include <cmath>
#include <limits>
#include <tuple>

TAV_LOGGING_CATEGORY(GimbalLog, "GimbalLog")

namespace {

constexpr float radiansToDegrees = 57.29578f;
constexpr float fullCircleDegrees = 360.0f;
constexpr float halfCircleDegrees = 180.0f;
// Splits device ids in two: 1 to 6 are addressed through their manager, higher ones are the
// component id of the device itself.
constexpr uint8_t highestManagedDeviceId = 6;
constexpr qint64 statusIntervalPacingMs = 1000;
// At the default rate first; the last requests ask for a slow stream, which
// a manager that refuses the default may still grant.
constexpr int statusIntervalDefaultRateRequests = 2;
constexpr float slowStatusIntervalUs = 5000000.0f;
// In a message interval command 0 asks for the default rate, not for the stream to stop.
constexpr float defaultRateInterval = 0.0f;
constexpr float clickAndPointFovFactor = 0.5f;
constexpr float clickAndDragSpeedFactor = 0.1f;
// Leave the secondary controller and, in the configure command, the
// primary controller's ids as they are.
constexpr float leaveUnchanged = -1.0f;
constexpr float releaseControl = -3.0f;
constexpr uint32_t bodyYawFlags = GIMBAL_MANAGER_FLAGS_ROLL_LOCK | GIMBAL_MANAGER_FLAGS_PITCH_LOCK |
                                  GIMBAL_MANAGER_FLAGS_YAW_IN_VEHICLE_FRAME;
constexpr uint32_t absoluteYawFlags = GIMBAL_MANAGER_FLAGS_ROLL_LOCK | GIMBAL_MANAGER_FLAGS_PITCH_LOCK |
                                      GIMBAL_MANAGER_FLAGS_YAW_LOCK | GIMBAL_MANAGER_FLAGS_YAW_IN_EARTH_FRAME;
constexpr uint32_t lockFlags = GIMBAL_MANAGER_FLAGS_ROLL_LOCK | GIMBAL_MANAGER_FLAGS_PITCH_LOCK;

// Bit 32 puts yaw in the vehicle frame whatever else is set; else bit 64 or
// the yaw lock puts it in the earth frame.
bool yawInEarthFrame(uint32_t flags)
{
    // The yaw lock flag alone gives the earth frame, while no flags at all, or only the retract
    // flag, give the vehicle frame.
    return (flags & GIMBAL_MANAGER_FLAGS_YAW_IN_VEHICLE_FRAME) == 0 &&
           (flags & (GIMBAL_MANAGER_FLAGS_YAW_IN_EARTH_FRAME | GIMBAL_MANAGER_FLAGS_YAW_LOCK)) != 0;
}

qint64 systemClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

float factFloat(Fact* fact)
{
    return fact->rawValue().toFloat();
}

uint8_t factId(Fact* fact)
{
    return static_cast<uint8_t>(fact->rawValue().toUInt());
}

} // namespace

GimbalController::Clock GimbalController::_clock = systemClock;
qint64 GimbalController::_lastStatusIntervalRequestMs = 0;

bool GimbalController::GimbalPairId::operator<(const GimbalPairId& other) const
{
    // Orders by manager first, so {1, 3} comes before {2, 1}. _attitudePair depends on this order
    // when it takes the first match.
    return std::tie(managerCompid, deviceId) < std::tie(other.managerCompid, other.deviceId);
}

GimbalController::GimbalController(MAVLinkProtocol* mavlinkProtocol, Vehicle* vehicle,
                                   GimbalControllerSettings* settings)
    : _mavlinkProtocol(mavlinkProtocol)
    , _vehicle(vehicle)
    , _settings(settings)
{
}

GimbalController::~GimbalController()
{
    // The vehicle deletes its controller early in its own destruction; its
    // fact-group map must not hold the gimbals for the rest of it.
    for (const auto& entry : _potentialGimbals) {
        // Only complete gimbals were handed to _addFactGroup, so only those are taken out again.
        // The map still owns them here, as members are destroyed after this body.
        if (entry.second->complete) {
            _vehicle->_removeFactGroup(entry.second.get());
        }
    }
}

void GimbalController::setClock(Clock clock)
{
    // Setting the last request time back to 0 lets a clock that reads epoch time pass the pacing
    // test at once; a clock that starts at 0 must first go beyond 1000 ms.
    _clock = clock ? std::move(clock) : Clock(systemClock);
    _lastStatusIntervalRequestMs = 0;
}

void GimbalController::setActiveGimbal(Gimbal* gimbal)
{
    // A null is ignored, so once a gimbal is active the selection can be changed but not cleared.
    if (gimbal == nullptr) {
        qCDebug(GimbalLog) << "Set active gimbal: attempted to set a nullptr, returning";
        return;
    }
    if (gimbal == _activeGimbal) {
        return;
    }
    _activeGimbal = gimbal;
    emit activeGimbalChanged();
}

void GimbalController::_mavlinkMessageReceived(const mavlink_message_t& message)
{
    // The hand-shake waits, so as not to compete with the parameter download.
    if (!_vehicle->parameterManager()->parametersReady()) {
        return;
    }
    switch (message.msgid) {
    case MAVLINK_MSG_ID_HEARTBEAT:
        _handleHeartbeat(message);
        break;
    case MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION:
        _handleGimbalManagerInformation(message);
        break;
    case MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS:
        _handleGimbalManagerStatus(message);
        break;
    case MAVLINK_MSG_ID_GIMBAL_DEVICE_ATTITUDE_STATUS:
        _handleGimbalDeviceAttitudeStatus(message);
        break;
    default:
        break;
    }
}

void GimbalController::_handleHeartbeat(const mavlink_message_t& message)
{
    // Every component that sends a heartbeat becomes a candidate, whether or not it manages a
    // gimbal. Each heartbeat costs one request, so a component that never answers is left alone
    // after six.
    auto found = _potentialGimbalManagers.find(message.compid);
    if (found == _potentialGimbalManagers.end()) {
        qCDebug(GimbalLog) << "new potential gimbal manager component:" << int(message.compid);
        found = _potentialGimbalManagers.emplace(message.compid, GimbalManagerCandidate()).first;
    }
    GimbalManagerCandidate& candidate = found->second;
    if (!candidate.informationReceived && candidate.informationRequestsLeft > 0) {
        _requestGimbalManagerInformation(message.compid);
        --candidate.informationRequestsLeft;
    }
}

void GimbalController::_handleGimbalManagerInformation(const mavlink_message_t& message)
{
    mavlink_gimbal_manager_information_t information;
    mavlink_msg_gimbal_manager_information_decode(&message, &information);
    // Device id 0 stands for "not known" in the facts, so it must not become part of a pair.
    if (information.gimbal_device_id == 0) {
        qCWarning(GimbalLog) << "_handleGimbalManagerInformation for invalid gimbal device:"
                             << int(information.gimbal_device_id) << ", from component id:" << int(message.compid);
        return;
    }
    const GimbalPairId pair{message.compid, information.gimbal_device_id};
    Gimbal& gimbal = _gimbalOf(pair);
    gimbal.managerCompid()->setRawValue(message.compid);
    gimbal.deviceId()->setRawValue(information.gimbal_device_id);
    if (!gimbal.informationReceived) {
        qCDebug(GimbalLog) << "gimbal manager with compId:" << int(message.compid)
                           << " is responsible for gimbal device:" << int(information.gimbal_device_id);
    }
    gimbal.informationReceived = true;
    // The index operator creates the candidate if information arrives before any heartbeat; the
    // next heartbeat then finds it answered and sends no request.
    _potentialGimbalManagers[message.compid].informationReceived = true;
    _checkComplete(gimbal, pair);
}

void GimbalController::_handleGimbalManagerStatus(const mavlink_message_t& message)
{
    mavlink_gimbal_manager_status_t status;
    mavlink_msg_gimbal_manager_status_decode(&message, &status);
    if (status.gimbal_device_id == 0) {
        qCDebug(GimbalLog) << "gimbal manager with compId:" << int(message.compid)
                           << " reported status of gimbal device id:" << int(status.gimbal_device_id)
                           << " which is not a valid gimbal device id";
        return;
    }
    const GimbalPairId pair{message.compid, status.gimbal_device_id};
    Gimbal& gimbal = _gimbalOf(pair);

    // A new Gimbal holds 0, so the first status fills in the id even when information has not
    // arrived. A different known id is kept and only logged.
    const uint8_t knownDeviceId = factId(gimbal.deviceId());
    if (knownDeviceId != 0 && knownDeviceId != status.gimbal_device_id) {
        qCWarning(GimbalLog) << "conflicting GIMBAL_MANAGER_STATUS.gimbal_device_id:"
                             << int(status.gimbal_device_id);
    } else {
        gimbal.deviceId()->setRawValue(status.gimbal_device_id);
    }
    const uint8_t knownManager = factId(gimbal.managerCompid());
    if (knownManager != 0 && knownManager != message.compid) {
        qCWarning(GimbalLog) << "conflicting GIMBAL_MANAGER_STATUS compid:" << int(message.compid);
    } else {
        gimbal.managerCompid()->setRawValue(message.compid);
    }
    gimbal.statusReceived = true;

    // Both ids must match. Our system id with some other component id counts as control by others,
    // and a zero in either primary id means that nobody has control.
    const bool haveControl = status.primary_control_sysid == _mavlinkProtocol->gcsSystemId() &&
                             status.primary_control_compid == MAVLinkProtocol::gcsComponentId;
    const bool othersHaveControl =
        !haveControl && status.primary_control_sysid != 0 && status.primary_control_compid != 0;
    gimbal.setGimbalHaveControl(haveControl);
    gimbal.setGimbalOthersHaveControl(othersHaveControl);
    _checkComplete(gimbal, pair);
}

bool GimbalController::_attitudePair(const mavlink_message_t& message, uint8_t deviceId, GimbalPairId& pair) const
{
    // Ids above 6 are refused in this field, as such a device reports with 0 here and is
    // recognised by its component id.
    if (deviceId > highestManagedDeviceId) {
        qCDebug(GimbalLog) << "_handleGimbalDeviceAttitudeStatus for invalid device id:" << int(deviceId);
        return false;
    }
    if (deviceId != 0) {
        pair = {message.compid, deviceId};
        return true;
    }
    // The device is a MAVLink component of its own and speaks for itself.
    for (const auto& [knownPair, gimbal] : _potentialGimbals) {
        // If manager 1 has announced device 154, an attitude message from component 154 with
        // device id 0 gives the pair {1, 154}. Before that announcement nothing matches and the
        // message is dropped.
        if (factId(gimbal->deviceId()) == message.compid) {
            pair = {knownPair.managerCompid, message.compid};
            return true;
        }
    }
    qCDebug(GimbalLog) << "_handleGimbalDeviceAttitudeStatus for unknown device id:" << int(message.compid);
    return false;
}

void GimbalController::_handleGimbalDeviceAttitudeStatus(const mavlink_message_t& message)
{
    mavlink_gimbal_device_attitude_status_t attitude;
    mavlink_msg_gimbal_device_attitude_status_decode(&message, &attitude);
    GimbalPairId pair;
    if (!_attitudePair(message, attitude.gimbal_device_id, pair)) {
        return;
    }
    // For device ids 1 to 6 the attitude may be the first message of the pair, so this can create
    // the gimbal; its id facts then stay 0 until information or status arrives.
    Gimbal& gimbal = _gimbalOf(pair);
    gimbal.setRetracted((attitude.flags & GIMBAL_DEVICE_FLAGS_RETRACT) != 0);
    gimbal.setYawLock((attitude.flags & GIMBAL_DEVICE_FLAGS_YAW_LOCK) != 0);
    gimbal.neutral = (attitude.flags & GIMBAL_DEVICE_FLAGS_NEUTRAL) != 0;

    float roll = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    // The angles come out in radians, while the facts and the heading are in degrees.
    mavlink_quaternion_to_euler(attitude.q, &roll, &pitch, &yaw);
    gimbal.absoluteRoll()->setRawValue(roll * radiansToDegrees);
    gimbal.absolutePitch()->setRawValue(pitch * radiansToDegrees);

    const float heading = _vehicle->getFact(QStringLiteral("heading"))->rawValue().toFloat();
    const float yawDegrees = yaw * radiansToDegrees;
    float bodyYaw = yawDegrees;
    float absoluteYaw = yawDegrees;
    // Yaw arrives in one frame and the other is derived from the heading. With heading 350, an
    // earth yaw of 10 gives 10 - 350 = -340, wrapped to a body yaw of 20; a body yaw of 20 gives
    // 370, wrapped to 10. With yaw within ±180 and heading from 0 to 360, each result can leave
    // the range on one side only, so a single correction is enough.
    if (yawInEarthFrame(attitude.flags)) {
        bodyYaw = absoluteYaw - heading;
        if (bodyYaw < -halfCircleDegrees) {
            bodyYaw += fullCircleDegrees;
        }
    } else {
        absoluteYaw = bodyYaw + heading;
        if (absoluteYaw > halfCircleDegrees) {
            absoluteYaw -= fullCircleDegrees;
        }
    }
    gimbal.bodyYaw()->setRawValue(bodyYaw);
    gimbal.absoluteYaw()->setRawValue(absoluteYaw);
    // Set after the facts are written, so a gimbal that completes here is published with its
    // angles in place.
    gimbal.attitudeReceived = true;
    _checkComplete(gimbal, pair);
}

Gimbal& GimbalController::_gimbalOf(const GimbalPairId& pair)
{
    // Looking up a new pair inserts a null pointer, which is filled below. Entries are not erased
    // while the controller lives, so the raw pointers in _activeGimbal and _gimbals stay valid.
    std::unique_ptr<Gimbal>& gimbal = _potentialGimbals[pair];
    if (!gimbal) {
        gimbal = std::make_unique<Gimbal>();
        // Without a parent QML would take a gimbal it is handed as its own.
        QQmlEngine::setObjectOwnership(gimbal.get(), QQmlEngine::CppOwnership);
    }
    return *gimbal;
}

void GimbalController::_checkComplete(Gimbal& gimbal, const GimbalPairId& pair)
{
    // Runs after each accepted gimbal message; this exit ends the requests and keeps a gimbal from
    // being published twice.
    if (gimbal.complete) {
        return;
    }
    // These three requests per gimbal are counted apart from the six that heartbeats may trigger
    // for its manager.
    if (!gimbal.informationReceived && gimbal.informationRequestsLeft > 0) {
        _requestGimbalManagerInformation(pair.managerCompid);
        --gimbal.informationRequestsLeft;
    }
    const qint64 now = _clock();
    // Of the six requests, those made with 6, 5, 4 and 3 left ask for the default rate, and those
    // with 2 and 1 left ask for one message every 5 seconds. The time stamp is shared, so one
    // gimbal's request also holds back those of the others for a second.
    if (!gimbal.statusReceived && gimbal.statusIntervalRequestsLeft > 0 &&
        now - _lastStatusIntervalRequestMs > statusIntervalPacingMs) {
        _lastStatusIntervalRequestMs = now;
        const float interval = gimbal.statusIntervalRequestsLeft > statusIntervalDefaultRateRequests
                                   ? defaultRateInterval
                                   : slowStatusIntervalUs;
        _vehicle->sendMavCommand(pair.managerCompid, MAV_CMD_SET_MESSAGE_INTERVAL, false,
                                 MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS, interval);
        --gimbal.statusIntervalRequestsLeft;
    }
    if (!gimbal.attitudeReceived && gimbal.attitudeIntervalRequestsLeft > 0) {
        // Attitude is not requested until the information is in, and a gimbal without information
        // cannot be complete, so nothing below is skipped by leaving here.
        if (!gimbal.informationReceived) {
            return;
        }
        if (pair.deviceId != 0) {
            // A device id above the managed range is a component of its own.
            const uint8_t target = pair.deviceId > highestManagedDeviceId ? pair.deviceId : pair.managerCompid;
            _vehicle->sendMavCommand(target, MAV_CMD_SET_MESSAGE_INTERVAL, false,
                                     MAVLINK_MSG_ID_GIMBAL_DEVICE_ATTITUDE_STATUS, defaultRateInterval);
            --gimbal.attitudeIntervalRequestsLeft;
        }
    }
    if (!gimbal.informationReceived || !gimbal.statusReceived || !gimbal.attitudeReceived) {
        return;
    }
    // Set before any signal goes out, so the gimbal already reads as complete in the handlers. The
    // first gimbal to complete becomes active, and activeGimbalChanged fires before it is in
    // _gimbals or in the vehicle's fact groups.
    gimbal.complete = true;
    if (_activeGimbal == nullptr) {
        setActiveGimbal(&gimbal);
    }
    _gimbals.append(&gimbal);
    // Manager 1 with device 2 is registered as "gimbal12". The destructor undoes this
    // registration.
    _vehicle->_addFactGroup(&gimbal, QStringLiteral("gimbal%1%2").arg(pair.managerCompid).arg(pair.deviceId));
}

void GimbalController::_requestGimbalManagerInformation(uint8_t componentId)
{
    // The reply comes back later through _handleGimbalManagerInformation; nothing waits for it
    // here.
    _vehicle->sendMavCommand(componentId, MAV_CMD_REQUEST_MESSAGE, false, MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION);
}

bool GimbalController::_haveActiveGimbal(const char* operation) const
{
    if (_activeGimbal == nullptr) {
        qCDebug(GimbalLog) << operation << ": active gimbal is nullptr, returning";
        return false;
    }
    return true;
}

// Returns true when a command may be sent now: control is held, or nobody holds it and it has just
// been requested. The flags change only with the next manager status, so further commands before
// then request control again.
bool GimbalController::_tryGetGimbalControl()
{
    if (!_haveActiveGimbal("_tryGetGimbalControl")) {
        return false;
    }
    if (_activeGimbal->gimbalOthersHaveControl()) {
        qCDebug(GimbalLog) << "Others in control, showing popup for user to confirm control..";
        emit showAcquireGimbalControlPopup();
        return false;
    }
    if (_activeGimbal->gimbalHaveControl()) {
        return true;
    }
    // The command follows at once; the manager's status tells later whether
    // control was granted.
    qCDebug(GimbalLog) << "Nobody in control, acquiring control ourselves..";
    acquireGimbalControl();
    return true;
}

void GimbalController::_sendPitchYaw(float pitch, float yaw, uint32_t flags, bool showError)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Angles only: the two NaN values leave the pitch and yaw rates unset. The flags travel as a
    // float, which holds such small whole numbers exactly. The active gimbal is used unchecked, so
    // callers must have tested it first.
    _vehicle->sendMavCommand(factId(_activeGimbal->managerCompid()), MAV_CMD_DO_GIMBAL_MANAGER_PITCHYAW, showError,
                             pitch, yaw, nan, nan, static_cast<float>(flags), 0.0f,
                             factFloat(_activeGimbal->deviceId()));
}

void GimbalController::sendPitchBodyYaw(float pitch, float yaw, bool showError)
{
    if (!_tryGetGimbalControl()) {
        return;
    }
    _sendPitchYaw(pitch, yaw, bodyYawFlags, showError);
}

void GimbalController::sendPitchAbsoluteYaw(float pitch, float yaw, bool showError)
{
    if (!_tryGetGimbalControl()) {
        return;
    }
    // Brings yaw back by at most one turn: 190 becomes -170 and -190 becomes 170. That covers the
    // sums of yaw and heading, or yaw and step, passed in by the methods below.
    if (yaw > halfCircleDegrees) {
        yaw -= fullCircleDegrees;
    }
    if (yaw < -halfCircleDegrees) {
        yaw += fullCircleDegrees;
    }
    _sendPitchYaw(pitch, yaw, absoluteYawFlags, showError);
}

void GimbalController::_sendPitchYawWithFlags(uint32_t flags)
{
    // Resends the current angles so that only the flags change. Yaw must be read in the frame the
    // flags select, or the gimbal would swing by the vehicle's heading.
    const float yaw = yawInEarthFrame(flags) ? factFloat(_activeGimbal->absoluteYaw())
                                             : factFloat(_activeGimbal->bodyYaw());
    _sendPitchYaw(factFloat(_activeGimbal->absolutePitch()), yaw, flags, true);
}

void GimbalController::toggleGimbalRetracted(bool set)
{
    if (!_tryGetGimbalControl()) {
        return;
    }
    // Flags of 0 end the retraction and send the yaw as a body angle.
    _sendPitchYawWithFlags(set ? GIMBAL_MANAGER_FLAGS_RETRACT : 0);
}

void GimbalController::toggleGimbalYawLock(bool set)
{
    if (!_tryGetGimbalControl()) {
        return;
    }
    // Turning the lock on sends the earth-frame yaw, turning it off the body yaw; roll and pitch
    // stay locked either way.
    _sendPitchYawWithFlags(set ? lockFlags | GIMBAL_MANAGER_FLAGS_YAW_LOCK : lockFlags);
}

void GimbalController::gimbalYawLock(bool yawLock)
{
    toggleGimbalYawLock(yawLock);
}

void GimbalController::centerGimbal()
{
    // Control is checked again further on; testing here makes the log name this operation.
    if (!_haveActiveGimbal("centerGimbal")) {
        return;
    }
    sendPitchBodyYaw(0.0f, 0.0f, true);
}

void GimbalController::gimbalPitchStep(int direction)
{
    if (!_haveActiveGimbal("gimbalPitchStep")) {
        return;
    }
    // One unit of direction is one degree. The step starts from the reported pitch, not the last
    // commanded one, so two steps between attitude messages send the same target.
    const float pitch = factFloat(_activeGimbal->absolutePitch()) + static_cast<float>(direction);
    if (_activeGimbal->yawLock()) {
        sendPitchAbsoluteYaw(pitch, factFloat(_activeGimbal->absoluteYaw()), false);
    } else {
        sendPitchBodyYaw(pitch, factFloat(_activeGimbal->bodyYaw()), false);
    }
}

void GimbalController::gimbalYawStep(int direction)
{
    if (!_haveActiveGimbal("gimbalYawStep")) {
        return;
    }
    const float pitch = factFloat(_activeGimbal->absolutePitch());
    // A locked yaw is stepped in the earth frame, where a step from 180 to 181 is wrapped to -179;
    // otherwise the body angle is stepped and sent as it is.
    if (_activeGimbal->yawLock()) {
        sendPitchAbsoluteYaw(pitch, factFloat(_activeGimbal->absoluteYaw()) + static_cast<float>(direction), false);
    } else {
        sendPitchBodyYaw(pitch, factFloat(_activeGimbal->bodyYaw()) + static_cast<float>(direction), false);
    }
}

void GimbalController::gimbalOnScreenControl(float panpct, float tiltpct, bool clickAndPoint, bool clickAndDrag,
                                             bool /*rateControl*/, bool /*retract*/, bool /*neutral*/,
                                             bool /*yawlock*/)
{
    if (!_haveActiveGimbal("gimbalOnScreenControl")) {
        return;
    }
    const float baseYaw = factFloat(_activeGimbal->bodyYaw());
    const float basePitch = factFloat(_activeGimbal->absolutePitch());
    float pan = 0.0f;
    float tilt = 0.0f;
    // Pointing wins if both modes are set, and with neither nothing is sent. At a horizontal field
    // of view of 60 degrees, a panpct of 0.5 moves the target by 0.5 * 60 * 0.5 = 15 degrees.
    if (clickAndPoint) {
        pan = baseYaw + panpct * factFloat(_settings->CameraHFov()) * clickAndPointFovFactor;
        tilt = basePitch + tiltpct * factFloat(_settings->CameraVFov()) * clickAndPointFovFactor;
    } else if (clickAndDrag) {
        // The target moves by a tenth of the top speed per call, in place of a rate command.
        const float step = factFloat(_settings->CameraSlideSpeed()) * clickAndDragSpeedFactor;
        // With a slide speed of 30 the step is 3 degrees, so a panpct of 0.5 shifts the target by
        // 1.5 degrees per call.
        pan = baseYaw + panpct * step;
        tilt = basePitch + tiltpct * step;
    } else {
        return;
    }
    if (_activeGimbal->yawLock()) {
        // The target was worked out as a body angle, so the heading is added for the earth frame.
        // A pan of 30 with heading 350 gives 380, which sendPitchAbsoluteYaw wraps to 20.
        const float heading = _vehicle->getFact(QStringLiteral("heading"))->rawValue().toFloat();
        sendPitchAbsoluteYaw(tilt, pan + heading, false);
    } else {
        sendPitchBodyYaw(tilt, pan, false);
    }
}

void GimbalController::_sendConfigure(float sysid, float compid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Goes to the manager, with the device id last to tell which of its gimbals is meant. Callers
    // must have checked for an active gimbal.
    _vehicle->sendMavCommand(factId(_activeGimbal->managerCompid()), MAV_CMD_DO_GIMBAL_MANAGER_CONFIGURE, true, sysid,
                             compid, leaveUnchanged, leaveUnchanged, nan, nan, factFloat(_activeGimbal->deviceId()));
}

void GimbalController::acquireGimbalControl()
{
    if (!_haveActiveGimbal("acquireGimbalControl")) {
        return;
    }
    // Sent even if another station has control, which _tryGetGimbalControl avoids by raising the
    // popup instead. The control flags stay as they are until the manager reports a new status.
    _sendConfigure(static_cast<float>(_mavlinkProtocol->gcsSystemId()),
                   static_cast<float>(MAVLinkProtocol::gcsComponentId));
}

void GimbalController::releaseGimbalControl()
{
    if (!_haveActiveGimbal("releaseGimbalControl")) {
        return;
    }
    // The release value takes the place of both ids; gimbalHaveControl turns false only when a
    // later status says so.
    _sendConfigure(releaseControl, releaseControl);
}
