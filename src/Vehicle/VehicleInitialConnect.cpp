/*
 * Takes a newly connected vehicle through its start-up sequence and stores what the vehicle
 * reports about itself. The state machine runs the steps, and the slots here call its advance()
 * when the parameters, mission, geofence or rally points have finished loading. Firmware version
 * and capability bits are kept for other code to query. The MAVLink version is settled only when
 * the capability bits and the protocol request are both in. Progress from the sequence and from
 * the parameter manager ends up in one value for the display.
 */
#include "Vehicle.h"

#include "FirmwarePlugin.h"
#include "GeoFenceManager.h"
#include "InitialConnectStateMachine.h"
#include "MAVLinkProtocol.h"
#include "MissionManager.h"
#include "RallyPointManager.h"
#include "StandardModes.h"

#include <tuple>

namespace {

QString supportText(quint64 capabilityBits, quint64 capability)
{
    return (capabilityBits & capability) != 0 ? QStringLiteral("supports") : QStringLiteral("does not support");
}

} // namespace

// Both constructors; only the live vehicle starts the sequence.
void Vehicle::_initialConnectInit()
{
    // Created here, while _parameterManager must already exist, because its signals are connected
    // further down.
    _standardModes = new StandardModes(this);
    connect(_standardModes, &StandardModes::modesUpdated, this, [this] {
        // The name of the current mode is announced together with the list, so that displays bound
        // to either one refresh when a new list arrives.
        emit flightModesChanged();
        emit flightModeChanged(flightMode());
    });

    _initialConnectStateMachine = new InitialConnectStateMachine(this);
    connect(_initialConnectStateMachine, &InitialConnectStateMachine::progressUpdate, this,
            &Vehicle::_gotProgressUpdate);

    connect(_parameterManager, &ParameterManager::parametersReadyChanged, this, &Vehicle::_parametersReady);
    connect(_parameterManager, &ParameterManager::loadProgressChanged, this, &Vehicle::_gotProgressUpdate);
}

bool Vehicle::isInitialConnectComplete() const
{
    return !_initialConnectStateMachine->active();
}

// The separate hvk version string is emptied before the new numbers go in, and its signal is sent
// only if there was something to clear.
void Vehicle::setFirmwareVersion(int majorVersion, int minorVersion, int patchVersion, int versionType)
{
    if (!_hvkFirmwareVersion.isEmpty()) {
        _hvkFirmwareVersion.clear();
        emit hvkFirmwareVersionChanged();
    }
    _firmwareMajorVersion = majorVersion;
    _firmwareMinorVersion = minorVersion;
    _firmwarePatchVersion = patchVersion;
    _firmwareVersionType = versionType;
    emit firmwareVersionChanged();
}

int Vehicle::versionCompare(int majorVersion, int minorVersion, int patchVersion) const
{
    const auto ours = std::make_tuple(_firmwareMajorVersion, _firmwareMinorVersion, _firmwarePatchVersion);
    const auto theirs = std::make_tuple(majorVersion, minorVersion, patchVersion);
    if (ours == theirs) {
        return 0;
    }
    return ours < theirs ? -1 : 1;
}

bool Vehicle::supportsRadio() const
{
    return _firmwarePlugin->supportsRadio();
}

// Both fields are stored before the signals go out, so that slots read the new values. The
// separate "known" flag is needed because a vehicle may report no capabilities at all, and 0 is
// then a real answer.
void Vehicle::_setCapabilities(quint64 capabilityBits)
{
    _capabilityBits = capabilityBits;
    _capabilityBitsKnown = true;
    emit capabilitiesKnownChanged(true);
    emit capabilityBitsChanged(_capabilityBits);

    qCDebug(VehicleLog) << QStringLiteral("Vehicle %1 Mavlink 2.0")
                               .arg(supportText(capabilityBits, MAV_PROTOCOL_CAPABILITY_MAVLINK2));
    qCDebug(VehicleLog) << QStringLiteral("Vehicle %1 MISSION_ITEM_INT")
                               .arg(supportText(capabilityBits, MAV_PROTOCOL_CAPABILITY_MISSION_INT));
    qCDebug(VehicleLog) << QStringLiteral("Vehicle %1 MISSION_COMMAND_INT")
                               .arg(supportText(capabilityBits, MAV_PROTOCOL_CAPABILITY_COMMAND_INT));
    qCDebug(VehicleLog) << QStringLiteral("Vehicle %1 GeoFence")
                               .arg(supportText(capabilityBits, MAV_PROTOCOL_CAPABILITY_MISSION_FENCE));
    qCDebug(VehicleLog) << QStringLiteral("Vehicle %1 RallyPoints")
                               .arg(supportText(capabilityBits, MAV_PROTOCOL_CAPABILITY_MISSION_RALLY));
    qCDebug(VehicleLog) << QStringLiteral("Vehicle %1 Terrain")
                               .arg(supportText(capabilityBits, MAV_PROTOCOL_CAPABILITY_TERRAIN));

    _setMaxProtoVersionFromBothSources();
}

// The PROTOCOL_VERSION answer wins over the capability bits; a failed
// request leaves 100 behind, which is an answer too.
void Vehicle::_setMaxProtoVersionFromBothSources()
{
    // Whichever answer comes first stops here, so this has to be called again when the second one
    // arrives.
    if (!_mavlinkProtocolRequestComplete || !_capabilityBitsKnown) {
        return;
    }
    // Zero means that the request brought no version, which leaves the decision to the capability
    // bits.
    if (_mavlinkProtocolRequestMaxProtoVersion != 0) {
        qCDebug(VehicleLog) << "_setMaxProtoVersionFromBothSources using protocol version message";
        _setMaxProtoVersion(_mavlinkProtocolRequestMaxProtoVersion);
        return;
    }
    qCDebug(VehicleLog) << "_setMaxProtoVersionFromBothSources using capability bits";
    _setMaxProtoVersion((_capabilityBits & MAV_PROTOCOL_CAPABILITY_MAVLINK2) != 0
                            ? MAVLinkProtocol::mavlink2Version
                            : MAVLinkProtocol::mavlink1Version);
}

// A version once set is only ever lowered here.
void Vehicle::_setMaxProtoVersion(unsigned version)
{
    // Zero stands for "not set yet" and accepts any version. After 200, a later 100 is taken, and
    // another 200 after that is ignored. An equal version also returns, so requestProtocolVersion
    // is not sent twice in a row for the same value.
    if (_maxProtoVersion != 0 && version >= _maxProtoVersion) {
        return;
    }
    qCDebug(VehicleLog) << "_setMaxProtoVersion before:after" << _maxProtoVersion << version;
    _maxProtoVersion = version;
    emit requestProtocolVersion(_maxProtoVersion);
}

void Vehicle::_parametersReady(bool parametersReady)
{
    qCDebug(VehicleLog) << "_parametersReady" << parametersReady;
    // Sent twice, as a single clock message may be lost.
    _sendTavTimeToVehicle();
    _sendTavTimeToVehicle();

    if (parametersReady) {
        // The first "ready" is the only one handled. Without this, a later parameter reload would
        // advance the start-up sequence again.
        disconnect(_parameterManager, &ParameterManager::parametersReadyChanged, this, &Vehicle::_parametersReady);
        // The parameter can be looked up only now that the set is loaded. The signal is sent once
        // by hand because rawValueChanged reports later changes only.
        if (Fact* autoDisarmFact = _autoDisarmFact()) {
            connect(autoDisarmFact, &Fact::rawValueChanged, this, &Vehicle::autoDisarmChanged);
            emit autoDisarmChanged();
        }
        _initialConnectStateMachine->advance();
    }

    // Worked out whatever the flag says, and announced even if the result is the same as before.
    _haveMRSpeedLimits = _firmwarePlugin->multiRotorSpeedLimitsAvailable(this);
    _haveFWSpeedLimits = _firmwarePlugin->fixedWingAirSpeedLimitsAvailable(this);
    emit haveMRSpeedLimChanged();
    emit haveFWSpeedLimChanged();
}

// A firmware without the parameter, or a vehicle that did not send it, counts as not disarming by
// itself.
bool Vehicle::autoDisarm()
{
    const Fact* autoDisarmFact = _autoDisarmFact();
    return autoDisarmFact && autoDisarmFact->rawValue().toDouble() != 0.0;
}

// The firmware's auto-disarm parameter, when it has one and the vehicle sent it.
Fact* Vehicle::_autoDisarmFact()
{
    const QString name = _firmwarePlugin->autoDisarmParameter(this);
    if (name.isEmpty() || !_parameterManager->parameterExists(_defaultComponentId, name)) {
        return nullptr;
    }
    return _parameterManager->getParameter(_defaultComponentId, name);
}

// This slot and the two below look at no result: that the load has finished is enough to move on.
void Vehicle::_firstMissionLoadComplete()
{
    _initialConnectStateMachine->advance();
}

void Vehicle::_firstGeoFenceLoadComplete()
{
    _initialConnectStateMachine->advance();
}

void Vehicle::_firstRallyPointLoadComplete()
{
    // Comes before advance(), so that the next step already finds the plan request marked as
    // complete.
    forceInitialPlanRequestComplete();
    _initialConnectStateMachine->advance();
}

// May be called repeatedly: only the first call changes the flag and sends the signal.
void Vehicle::forceInitialPlanRequestComplete()
{
    if (_initialPlanRequestComplete) {
        return;
    }
    _initialPlanRequestComplete = true;
    emit initialPlanRequestCompleteChanged(true);
}

// While the sequence runs its progress is the only one shown; after it, the
// parameter manager's own progress (a later reload) is.
void Vehicle::_gotProgressUpdate(float progressValue)
{
    // sender() is set only while a signal is being delivered. A direct call would look like an
    // update from the parameter manager.
    const bool fromSequence = sender() == _initialConnectStateMachine;
    if (!fromSequence && _initialConnectStateMachine->active()) {
        return;
    }
    // The sequence's last update arrives when it is no longer active, and resets the display to 0.
    // So 0.4 during the sequence shows as 0.4, its closing 1.0 shows as 0, and 0.3 from a later
    // parameter reload shows as 0.3.
    _loadProgress = fromSequence && !_initialConnectStateMachine->active() ? 0.0f : progressValue;
    emit loadProgressChanged(_loadProgress);
}
