/*
 * Runs the requests made when a vehicle first connects, one at a time: versions, flight modes,
 * component information, parameters and the three plan lists. Each state function but the last
 * starts a request or skips it, and the sequence moves on only through advance(). Results go
 * straight into the Vehicle, and later steps rely on them: the fence and rally steps test
 * capabilities that the first step sets. Where a step reports progress, its signal is connected
 * when the step starts and disconnected when it ends or by the next step, so that it feeds one
 * weighted total.
 */
#include "InitialConnectStateMachine.h"

#include "ComponentInformationManager.h"
#include "FirmwarePlugin.h"
#include "GeoFenceManager.h"
#include "LinkConfiguration.h"
#include "MAVLinkProtocol.h"
#include "MissionManager.h"
#include "ParameterManager.h"
#include "RallyPointManager.h"
#include "StandardModes.h"
#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavLoggingCategory.h"
#include "TavOptions.h"
#include "TavToolbox.h"
#include "VehicleLinkManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

TAV_LOGGING_CATEGORY(InitialConnectStateMachineLog, "InitialConnectStateMachineLog")

namespace {

constexpr int px4FirmwareType = MAV_AUTOPILOT_PX4;
constexpr int ardupilotFirmwareType = MAV_AUTOPILOT_ARDUPILOTMEGA;
// Used when AUTOPILOT_VERSION cannot be had. The fence and rally bits are the ones supports()
// looks for before those lists are read.
constexpr quint64 assumedPlanCapabilities = MAV_PROTOCOL_CAPABILITY_MISSION_INT |
                                            MAV_PROTOCOL_CAPABILITY_COMMAND_INT |
                                            MAV_PROTOCOL_CAPABILITY_MISSION_FENCE |
                                            MAV_PROTOCOL_CAPABILITY_MISSION_RALLY;
constexpr int customVersionBytes = MAVLINK_MSG_AUTOPILOT_VERSION_FIELD_FLIGHT_CUSTOM_VERSION_LEN;

// Takes one byte out of a packed version: 0x010D0200 gives 1, 13, 2 and 0 for shifts of 24, 16, 8
// and 0.
int versionByte(uint32_t version, int shift)
{
    return static_cast<int>((version >> shift) & 0xFF);
}

// PX4 puts its git hash into the custom version, last byte first.
QString px4GitHash(const uint8_t* customVersion)
{
    QString hash;
    for (int i = customVersionBytes - 1; i >= 0; --i) {
        // Each byte gives two digits with a leading zero, so 0x0A becomes "0a" and the hash keeps
        // a fixed length.
        hash.append(QStringLiteral("%1").arg(customVersion[i], 2, 16, QLatin1Char('0')));
    }
    return hash;
}

// Here the bytes are read as text. The length is capped at the field size because a completely
// filled field has no terminating zero.
QString textGitHash(const uint8_t* customVersion)
{
    const char* text = reinterpret_cast<const char*>(customVersion);
    return QString::fromLatin1(text, static_cast<int>(strnlen(text, customVersionBytes)));
}

// The capability bit alone is not enough: the fence and rally lists are told apart by a mission
// type field that only MAVLink 2 messages carry.
bool supports(const Vehicle* vehicle, quint64 capability)
{
    return (vehicle->capabilityBits() & capability) != 0
           && vehicle->maxProtoVersion() >= MAVLinkProtocol::mavlink2Version;
}

} // namespace

// The position in this table is the state index, which also selects the weight below. The order
// matters: the version steps come before the plan steps that test their results, and each plan
// step disconnects the progress signal of the step before it.
const StateMachine::StateFn InitialConnectStateMachine::_rgStates[_stateCount] = {
    _stateRequestAutopilotVersion, _stateRequestProtocolVersion, _stateRequestStandardModes,
    _stateRequestCompInfo,         _stateRequestParameters,      _stateRequestMission,
    _stateRequestGeoFence,         _stateRequestRallyPoints,     _stateSignalInitialConnectComplete,
};

// One weight for each state, in the order of _rgStates. They add up to the total below:
// 1+1+1+5+5+2+1+1+1 = 18. A new state needs an entry in both tables and a new total, or the
// progress would no longer end at 1.
const int InitialConnectStateMachine::_rgProgressWeights[_stateCount] = {1, 1, 1, 5, 5, 2, 1, 1, 1};
const int InitialConnectStateMachine::_progressWeightTotal = 18;

InitialConnectStateMachine::InitialConnectStateMachine(Vehicle* vehicle)
    : StateMachine(nullptr)
    , _vehicle(vehicle)
{
}

int InitialConnectStateMachine::stateCount() const
{
    return _stateCount;
}

const StateMachine::StateFn* InitialConnectStateMachine::stateTable() const
{
    return _rgStates;
}

// Tells whether this sequence has still to read the given list, the running step included. In the
// parameter step, index 4, the mission read at index 5 lies ahead and the answer is true; in the
// fence step, index 6, it is false for the mission.
bool InitialConnectStateMachine::readsListAhead(MAV_MISSION_TYPE planType) const
{
    if (!active()) {
        return false;
    }
    // Types other than fence and rally are treated as the mission.
    StateFn readState = _stateRequestMission;
    if (planType == MAV_MISSION_TYPE_FENCE) {
        readState = _stateRequestGeoFence;
    } else if (planType == MAV_MISSION_TYPE_RALLY) {
        readState = _stateRequestRallyPoints;
    }
    // The running state's read may still be under way.
    for (int index = std::max(stateIndex(), 0); index < _stateCount; ++index) {
        if (_rgStates[index] == readState) {
            return true;
        }
    }
    return false;
}

void InitialConnectStateMachine::advance()
{
    StateMachine::advance();
    // The new step has to start from 0 again, because gotProgressUpdate() only lets the value
    // rise.
    _stateProgress = 0.0f;
    emit progressUpdate(_progress(_stateProgress));
}

// A step's progress may fall back (the parameter manager clears its own
// when its load ends); the sequence's progress never goes backwards.
void InitialConnectStateMachine::gotProgressUpdate(float progressValue)
{
    _stateProgress = std::max(_stateProgress, progressValue);
    emit progressUpdate(_progress(_stateProgress));
}

void InitialConnectStateMachine::standardModesRequestCompleted()
{
    // The connection serves one request. If it stayed, a later request for the modes would advance
    // the sequence again.
    disconnect(_vehicle->_standardModes, &StandardModes::requestCompleted, this,
               &InitialConnectStateMachine::standardModesRequestCompleted);
    advance();
}

// Adds the weights of the finished steps to the finished share of the current one. Halfway through
// the parameters, index 4, that is (1+1+1+5 + 5 × 0.5) / 18, or about 0.58.
float InitialConnectStateMachine::_progress(float subProgress) const
{
    const int index = stateIndex();
    int done = 0;
    for (int i = 0; i < index && i < _stateCount; ++i) {
        done += _rgProgressWeights[i];
    }
    // Past the last state there is no table entry to read; the finished weights then already make
    // up the full 18.
    const int currentWeight = index < _stateCount ? _rgProgressWeights[index] : 1;
    return (static_cast<float>(done) + static_cast<float>(currentWeight) * subProgress) /
           static_cast<float>(_progressWeightTotal);
}

// These links cannot carry, or would only replay, the request traffic.
bool InitialConnectStateMachine::_linkTypeSkipsRequests(const LinkInterface& link)
{
    return VehicleLinkManager::isHighLatency(&link) || link.isPX4Flow() || link.isLogReplay();
}

void InitialConnectStateMachine::_stateRequestAutopilotVersion(StateMachine* machine)
{
    auto* self = static_cast<InitialConnectStateMachine*>(machine);
    // The locked pointer keeps the link alive while this function uses it, and is null when there
    // is no primary link. A skipped request must still advance, or the sequence would stop here.
    const SharedLinkInterfacePtr link = self->_vehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        qCDebug(InitialConnectStateMachineLog)
            << "Skipping REQUEST_MESSAGE:AUTOPILOT_VERSION request due to no primary link";
        self->advance();
        return;
    }
    if (_linkTypeSkipsRequests(*link)) {
        qCDebug(InitialConnectStateMachineLog) << "Skipping REQUEST_MESSAGE:AUTOPILOT_VERSION request due to link type";
        self->advance();
        return;
    }
    qCDebug(InitialConnectStateMachineLog) << "Sending REQUEST_MESSAGE:AUTOPILOT_VERSION";
    // The step stays open until the handler is called. The handler is static, so it gets the
    // machine back through the context pointer, which must still be valid by then.
    self->_vehicle->requestMavlinkMessage(_autopilotVersionRequestMessageHandler, self,
                                         MAVLINK_MSG_ID_AUTOPILOT_VERSION);
}

void InitialConnectStateMachine::_autopilotVersionRequestMessageHandler(
    void* resultContext, MAV_RESULT result, Vehicle::RequestMessageResultHandlerFailureCode_t failureCode,
    const mavlink_message_t& message)
{
    auto* self = static_cast<InitialConnectStateMachine*>(resultContext);
    // The message is decoded only on success. The failure codes differ just in what they log and
    // then share the fallback below the switch.
    switch (failureCode) {
    case Vehicle::RequestMessageOk: {
        qCDebug(InitialConnectStateMachineLog) << "AUTOPILOT_VERSION received";
        mavlink_autopilot_version_t autopilotVersion;
        mavlink_msg_autopilot_version_decode(&message, &autopilotVersion);
        self->_setAutopilotVersion(autopilotVersion);
        self->advance();
        return;
    }
    case Vehicle::RequestMessageCommandFailed:
        qCDebug(InitialConnectStateMachineLog)
            << QStringLiteral("REQUEST_MESSAGE:AUTOPILOT_VERSION command error(%1)").arg(result);
        break;
    case Vehicle::RequestMessageCommandNoAck:
        qCDebug(InitialConnectStateMachineLog) << "REQUEST_MESSAGE:AUTOPILOT_VERSION command never acked";
        break;
    case Vehicle::RequestMessageNotReceived:
        qCDebug(InitialConnectStateMachineLog)
            << "REQUEST_MESSAGE:AUTOPILOT_VERSION command acked but message never received";
        break;
    case Vehicle::RequestMessageCommandDuplicate:
        qCDebug(InitialConnectStateMachineLog) << "REQUEST_MESSAGE:AUTOPILOT_VERSION Internal Error: Duplicate command";
        break;
    }
    qCDebug(InitialConnectStateMachineLog) << "REQUEST_MESSAGE:AUTOPILOT_VERSION failed. Setting no capabilities";
    // A failure does not end the sequence: the later steps go on with capabilities derived from
    // the firmware type.
    self->_setAssumedCapabilities();
    self->advance();
}

// Copies the identity, versions and git hash into the vehicle and signals the changes. The
// capabilities come last.
void InitialConnectStateMachine::_setAutopilotVersion(const mavlink_autopilot_version_t& autopilotVersion)
{
    Vehicle* vehicle = _vehicle;
    vehicle->_vehicleUID = autopilotVersion.uid;
    vehicle->_vendorId = autopilotVersion.vendor_id;
    vehicle->_productId = autopilotVersion.product_id;
    emit vehicle->vehicleUIDChanged();

    const uint32_t swVersion = autopilotVersion.flight_sw_version;
    // Zero is taken as "no version given", and the vehicle keeps the version it had.
    if (swVersion != 0) {
        vehicle->setFirmwareVersion(versionByte(swVersion, 24), versionByte(swVersion, 16), versionByte(swVersion, 8),
                                    static_cast<FIRMWARE_VERSION_TYPE>(versionByte(swVersion, 0)));
    }

    const uint8_t* customVersion = autopilotVersion.flight_custom_version;
    // For PX4 the first three bytes are also read as patch, minor and major version, in that
    // order. Other firmware gets only the hash, read as text.
    if (vehicle->firmwareType() == px4FirmwareType) {
        vehicle->_firmwareCustomMajorVersion = customVersion[2];
        vehicle->_firmwareCustomMinorVersion = customVersion[1];
        vehicle->_firmwareCustomPatchVersion = customVersion[0];
        emit vehicle->firmwareCustomVersionChanged();
        vehicle->_gitHash = px4GitHash(customVersion);
    } else {
        vehicle->_gitHash = textGitHash(customVersion);
    }

    // The flag is set before the call, so the check is started here at most once for a vehicle,
    // even if the version is received again. It comes after the version was stored above.
    if (vehicle->_toolbox->corePlugin()->options()->checkFirmwareVersion() && !vehicle->_checkLatestStableFWDone) {
        vehicle->_checkLatestStableFWDone = true;
        vehicle->firmwarePlugin()->checkIfIsLatestStable(vehicle);
    }
    emit vehicle->gitHashChanged(vehicle->_gitHash);

    // The fence and rally steps read these bits through supports().
    vehicle->_setCapabilities(autopilotVersion.capabilities);
}

// Without AUTOPILOT_VERSION the firmware type is all that is known.
void InitialConnectStateMachine::_setAssumedCapabilities()
{
    quint64 capabilities = 0;
    if (_vehicle->_mavlinkProtocolRequestMaxProtoVersion >= MAVLinkProtocol::mavlink2Version) {
        capabilities |= MAV_PROTOCOL_CAPABILITY_MAVLINK2;
    }
    const int firmwareType = _vehicle->firmwareType();
    // Other firmware gets none of the plan bits, so its fence and rally reads are skipped. The
    // mission step does not ask for a capability and still runs.
    if (firmwareType == px4FirmwareType || firmwareType == ardupilotFirmwareType) {
        capabilities |= assumedPlanCapabilities;
    }
    _vehicle->_setCapabilities(capabilities);
}

// Asks for the highest MAVLink version the vehicle speaks. The paths that skip the request leave
// the vehicle's protocol fields as they are.
void InitialConnectStateMachine::_stateRequestProtocolVersion(StateMachine* machine)
{
    auto* self = static_cast<InitialConnectStateMachine*>(machine);
    const SharedLinkInterfacePtr link = self->_vehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        qCDebug(InitialConnectStateMachineLog)
            << "Skipping REQUEST_MESSAGE:PROTOCOL_VERSION request due to no primary link";
        self->advance();
        return;
    }
    if (_linkTypeSkipsRequests(*link)) {
        qCDebug(InitialConnectStateMachineLog) << "Skipping REQUEST_MESSAGE:PROTOCOL_VERSION request due to link type";
        self->advance();
        return;
    }
    if (self->_vehicle->firmwareType() == ardupilotFirmwareType) {
        qCDebug(InitialConnectStateMachineLog)
            << "Skipping REQUEST_MESSAGE:PROTOCOL_VERSION request due to Ardupilot firmware";
        self->advance();
        return;
    }
    qCDebug(InitialConnectStateMachineLog) << "Sending REQUEST_MESSAGE:PROTOCOL_VERSION";
    self->_vehicle->requestMavlinkMessage(_protocolVersionRequestMessageHandler, self,
                                         MAVLINK_MSG_ID_PROTOCOL_VERSION);
}

void InitialConnectStateMachine::_protocolVersionRequestMessageHandler(
    void* resultContext, MAV_RESULT result, Vehicle::RequestMessageResultHandlerFailureCode_t failureCode,
    const mavlink_message_t& message)
{
    auto* self = static_cast<InitialConnectStateMachine*>(resultContext);
    Vehicle* vehicle = self->_vehicle;
    // MAVLink 1 is the fallback: every failure code keeps this value, and only a received message
    // replaces it.
    unsigned maxVersion = MAVLinkProtocol::mavlink1Version;
    switch (failureCode) {
    case Vehicle::RequestMessageOk: {
        mavlink_protocol_version_t protoVersion;
        mavlink_msg_protocol_version_decode(&message, &protoVersion);
        qCDebug(InitialConnectStateMachineLog) << "PROTOCOL_VERSION received mav_version:" << protoVersion.max_version;
        maxVersion = protoVersion.max_version;
        break;
    }
    case Vehicle::RequestMessageCommandFailed:
        qCDebug(InitialConnectStateMachineLog)
            << QStringLiteral("REQUEST_MESSAGE PROTOCOL_VERSION command error(%1)").arg(result);
        break;
    case Vehicle::RequestMessageCommandNoAck:
        qCDebug(InitialConnectStateMachineLog) << "REQUEST_MESSAGE PROTOCOL_VERSION command never acked";
        break;
    case Vehicle::RequestMessageNotReceived:
        qCDebug(InitialConnectStateMachineLog)
            << "REQUEST_MESSAGE PROTOCOL_VERSION command acked but message never received";
        break;
    case Vehicle::RequestMessageCommandDuplicate:
        qCDebug(InitialConnectStateMachineLog) << "REQUEST_MESSAGE PROTOCOL_VERSION Internal Error: Duplicate command";
        break;
    }
    if (failureCode != Vehicle::RequestMessageOk) {
        qCDebug(InitialConnectStateMachineLog)
            << "Setting _maxProtoVersion to 100 due to timeout on receiving PROTOCOL_VERSION message.";
    }
    // Both fields are written before the call that works out the version from both sources, and
    // all of this before advance(), since supports() tests maxProtoVersion() in later steps.
    vehicle->_mavlinkProtocolRequestMaxProtoVersion = maxVersion;
    vehicle->_mavlinkProtocolRequestComplete = true;
    vehicle->_setMaxProtoVersionFromBothSources();
    self->advance();
}

void InitialConnectStateMachine::_stateRequestStandardModes(StateMachine* machine)
{
    auto* self = static_cast<InitialConnectStateMachine*>(machine);
    // Connected before the request, so that a completion signalled from within request() is not
    // lost.
    connect(self->_vehicle->_standardModes, &StandardModes::requestCompleted, self,
            &InitialConnectStateMachine::standardModesRequestCompleted);
    self->_vehicle->_standardModes->request();
}

void InitialConnectStateMachine::_stateRequestCompInfo(StateMachine* machine)
{
    auto* self = static_cast<InitialConnectStateMachine*>(machine);
    ComponentInformationManager* compInfo = self->_vehicle->componentInformationManager();
    // Followed during this step only; the completion function below disconnects it.
    connect(compInfo, &ComponentInformationManager::progressUpdate, self,
            &InitialConnectStateMachine::gotProgressUpdate);
    compInfo->requestAllComponentInfo(_stateRequestCompInfoComplete, self);
}

void InitialConnectStateMachine::_stateRequestCompInfoComplete(void* requestAllCompleteFnData)
{
    auto* self = static_cast<InitialConnectStateMachine*>(requestAllCompleteFnData);
    // Disconnected before advancing, so that a late report cannot count towards the next step.
    disconnect(self->_vehicle->componentInformationManager(), &ComponentInformationManager::progressUpdate, self,
               &InitialConnectStateMachine::gotProgressUpdate);
    self->advance();
}

// Starts a parameter load for all components and follows its progress. This function does not call
// advance(), not even on a missing link, and the progress connection stays until
// _stateRequestMission() removes it.
void InitialConnectStateMachine::_stateRequestParameters(StateMachine* machine)
{
    auto* self = static_cast<InitialConnectStateMachine*>(machine);
    ParameterManager* parameterManager = self->_vehicle->parameterManager();
    connect(parameterManager, &ParameterManager::loadProgressChanged, self,
            &InitialConnectStateMachine::gotProgressUpdate);
    parameterManager->refreshAllParameters(MAV_COMP_ID_ALL);
}

void InitialConnectStateMachine::_stateRequestMission(StateMachine* machine)
{
    auto* self = static_cast<InitialConnectStateMachine*>(machine);
    Vehicle* vehicle = self->_vehicle;
    // Comes before the link tests, so that each way out of this step has dropped the parameter
    // progress.
    disconnect(vehicle->parameterManager(), &ParameterManager::loadProgressChanged, self,
               &InitialConnectStateMachine::gotProgressUpdate);

    const SharedLinkInterfacePtr link = vehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        qCDebug(InitialConnectStateMachineLog)
            << "_stateRequestMission: Skipping first mission load request due to no primary link";
        // No read is started here, so _firstMissionLoadComplete() would never be reached through
        // _loadPlan(); the step moves on directly.
        self->advance();
        return;
    }
    MissionManager* missionManager = vehicle->missionManager();
    if (_linkTypeSkipsRequests(*link)) {
        qCDebug(InitialConnectStateMachineLog)
            << "_stateRequestMission: Skipping first mission load request due to link type";
        self->advance();
        return;
    }
    qCDebug(InitialConnectStateMachineLog) << "_stateRequestMission";
    connect(missionManager, &PlanManager::progressPct, self, &InitialConnectStateMachine::gotProgressUpdate);
    self->_loadPlan(missionManager, &Vehicle::_firstMissionLoadComplete);
}

// Reads one plan list and calls the given Vehicle method when the read ends, with items or with an
// error. While the manager is busy with another transfer, it only sets up a wait and calls itself
// again later.
void InitialConnectStateMachine::_loadPlan(PlanManager* manager, void (Vehicle::*loaded)())
{
    if (manager->inProgress()) {
        // Queued, so that the running transfer has sent all its signals.
        _planIdleWait = connect(
            manager, &PlanManager::inProgressChanged, this,
            [this, manager, loaded](bool inProgress) {
                // The slot runs from the event queue, so its argument may be out of date: another
                // transfer can have begun since. The manager's present state is therefore tested
                // as well.
                if (inProgress || manager->inProgress()) {
                    return;
                }
                // Dropped before the retry, which may store a new wait in the same member.
                disconnect(_planIdleWait);
                _loadPlan(manager, loaded);
            },
            Qt::QueuedConnection);
        return;
    }
    // Connected only now: a read that ends before the sequence gets here is
    // not the sequence's, and connected first: a load may end before
    // loadFromVehicle returns.
    _planReadEnd = {
        connect(manager, &PlanManager::newMissionItemsAvailable, this, [this, loaded] { _endPlanRead(loaded); }),
        connect(manager, &PlanManager::readFailed, this,
                [this, manager, loaded](const QString& errorMsg) {
                    // The plan keeps its list: nothing of it is the vehicle's.
                    tavApp()->showAppMessage(Vehicle::planTransferFailure(manager->planType(), errorMsg));
                    _endPlanRead(loaded);
                }),
    };
    manager->loadFromVehicle();
}

void InitialConnectStateMachine::_endPlanRead(void (Vehicle::*loaded)())
{
    // Both connections go, whichever signal came, so a later read of the same list cannot end this
    // step again. The member is emptied before the Vehicle method runs, because that may lead to
    // the next step, whose _loadPlan() fills it anew.
    for (const QMetaObject::Connection& connection : std::exchange(_planReadEnd, {})) {
        disconnect(connection);
    }
    (_vehicle->*loaded)();
}

void InitialConnectStateMachine::_stateRequestGeoFence(StateMachine* machine)
{
    auto* self = static_cast<InitialConnectStateMachine*>(machine);
    Vehicle* vehicle = self->_vehicle;
    // Removes the connection made by the mission step. If that step was skipped there is none, and
    // the call does nothing.
    disconnect(vehicle->missionManager(), &PlanManager::progressPct, self,
               &InitialConnectStateMachine::gotProgressUpdate);

    const SharedLinkInterfacePtr link = vehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        qCDebug(InitialConnectStateMachineLog)
            << "_stateRequestGeoFence: Skipping first geofence load request due to no primary link";
        self->advance();
        return;
    }
    GeoFenceManager* geoFenceManager = vehicle->geoFenceManager();
    if (_linkTypeSkipsRequests(*link)) {
        qCDebug(InitialConnectStateMachineLog)
            << "_stateRequestGeoFence: Skipping first geofence load request due to link type";
        self->advance();
        return;
    }
    if (!supports(vehicle, MAV_PROTOCOL_CAPABILITY_MISSION_FENCE)) {
        qCDebug(InitialConnectStateMachineLog) << "_stateRequestGeoFence: skipped due to no support";
        // An unsupported list goes through the same Vehicle method that ends a read, so both cases
        // continue in one way; advance() is not called here.
        vehicle->_firstGeoFenceLoadComplete();
        return;
    }
    qCDebug(InitialConnectStateMachineLog) << "_stateRequestGeoFence";
    connect(geoFenceManager, &PlanManager::progressPct, self, &InitialConnectStateMachine::gotProgressUpdate);
    self->_loadPlan(geoFenceManager, &Vehicle::_firstGeoFenceLoadComplete);
}

void InitialConnectStateMachine::_stateRequestRallyPoints(StateMachine* machine)
{
    auto* self = static_cast<InitialConnectStateMachine*>(machine);
    Vehicle* vehicle = self->_vehicle;
    disconnect(vehicle->geoFenceManager(), &PlanManager::progressPct, self,
               &InitialConnectStateMachine::gotProgressUpdate);

    const SharedLinkInterfacePtr link = vehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        qCDebug(InitialConnectStateMachineLog)
            << "_stateRequestRallyPoints: Skipping first rally point load request due to no primary link";
        self->advance();
        return;
    }
    if (_linkTypeSkipsRequests(*link)) {
        qCDebug(InitialConnectStateMachineLog)
            << "_stateRequestRallyPoints: Skipping first rally point load request due to link type";
        // Unlike in the fence step, a link that skips requests also goes through the Vehicle
        // method here. Only a missing link advances directly.
        vehicle->_firstRallyPointLoadComplete();
        return;
    }
    if (!supports(vehicle, MAV_PROTOCOL_CAPABILITY_MISSION_RALLY)) {
        qCDebug(InitialConnectStateMachineLog) << "_stateRequestRallyPoints: skipping due to no support";
        vehicle->_firstRallyPointLoadComplete();
        return;
    }
    RallyPointManager* rallyPointManager = vehicle->rallyPointManager();
    connect(rallyPointManager, &PlanManager::progressPct, self, &InitialConnectStateMachine::gotProgressUpdate);
    // The progress connection made just above lasts until the final state removes it.
    self->_loadPlan(rallyPointManager, &Vehicle::_firstRallyPointLoadComplete);
}

// Sends no request: it removes the last progress connection and reports the end of the sequence.
void InitialConnectStateMachine::_stateSignalInitialConnectComplete(StateMachine* machine)
{
    auto* self = static_cast<InitialConnectStateMachine*>(machine);
    Vehicle* vehicle = self->_vehicle;
    disconnect(vehicle->rallyPointManager(), &PlanManager::progressPct, self,
               &InitialConnectStateMachine::gotProgressUpdate);
    // Moving on first sends the closing progress update before initialConnectComplete(), so
    // listeners to that signal do not find the sequence still in this step.
    self->advance();
    qCDebug(InitialConnectStateMachineLog) << "Signalling initialConnectComplete";
    emit vehicle->initialConnectComplete();
}
