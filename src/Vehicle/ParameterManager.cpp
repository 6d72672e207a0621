/*
 * Builds the manager and holds what the rest of its code leans on: the lookup of facts by
 * component and name, the creation of facts, the load progress and the conversions between MAVLink
 * and fact types. Lookups first resolve component id -1 and remap the name, while _addFact stores
 * a fact under exactly the id and name it is given. The three single-shot timers connected here
 * drive the repeats and the giving up of a download, and the expire methods run the same slots
 * without the wait.
 */
#include "ParameterManager.h"

#include "ComponentInformationManager.h"
#include "CompInfoParam.h"
#include "MAVLinkProtocol.h"
#include "ParameterCache.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QFileInfo>
#include <QSettings>

#include <cstring>

TAV_LOGGING_CATEGORY(ParameterManagerVerbose1Log, "ParameterManagerVerbose1Log")
TAV_LOGGING_CATEGORY(ParameterManagerVerbose2Log, "ParameterManagerVerbose2Log")
TAV_LOGGING_CATEGORY(ParameterManagerDebugCacheFailureLog, "ParameterManagerDebugCacheFailureLog")

ParameterManager::ParameterManager(Vehicle* vehicle)
    : QObject(vehicle)
    , _vehicle(vehicle)
{
    // The link is held weakly and may not exist yet. A null link leaves _replayLink false, and
    // refreshAllParameters looks again.
    const SharedLinkInterfacePtr primaryLink = _vehicle->vehicleLinkManager()->primaryLink().lock();
    _replayLink = primaryLink && primaryLink->isLogReplay();
    // Only the starting choice: the download code clears it once the vehicle turns out to have no
    // package or one that cannot be used.
    _tryPackageDownload = _vehicle->firmwareType() == MAV_AUTOPILOT_ARDUPILOTMEGA;

    // An offline vehicle returns before the protocol and the cache are set, so both pointers stay
    // null and no timer is connected.
    if (_vehicle->isOfflineEditingVehicle()) {
        _loadOfflineEditingParams();
        return;
    }

    _mavlinkProtocol = tavApp()->toolbox()->mavlinkProtocol();
    _parameterCache = new ParameterCache(parameterCacheDir(), this);
    connect(_parameterCache, &ParameterCache::loadProgressAnimated, this, &ParameterManager::_setLoadProgress);

    // Single shot, as are the two timers below: a slot that wants to go on waiting has to start
    // its timer again.
    _initialListTimer.setSingleShot(true);
    _initialListTimer.setInterval(_timing.initialListTimeoutMsecs);
    connect(&_initialListTimer, &QTimer::timeout, this, &ParameterManager::_initialRequestTimeout);

    _waitingParamTimeoutTimer.setSingleShot(true);
    _waitingParamTimeoutTimer.setInterval(_timing.waitingParamTimeoutMsecs);
    connect(&_waitingParamTimeoutTimer, &QTimer::timeout, this, &ParameterManager::_waitingParamTimeout);

    _readSilenceTimer.setSingleShot(true);
    _readSilenceTimer.setInterval(_timing.readSilenceTimeoutMsecs);
    connect(&_readSilenceTimer, &QTimer::timeout, this, &ParameterManager::_readSilenceTimeout);
}

// The facts and the cache are children of this object, so QObject deletes them.
ParameterManager::~ParameterManager() = default;

QDir ParameterManager::parameterCacheDir()
{
    // absolutePath() drops the file name: settings in /home/me/cfg/app.ini give
    // /home/me/cfg/ParamCache.
    const QString settingsFolder = QFileInfo(QSettings().fileName()).absolutePath();
    return QDir(settingsFolder + QStringLiteral("/ParamCache"));
}

void ParameterManager::setTiming(const Timing& timing)
{
    _timing = timing;
    // On a timer that is already running, setInterval also begins the wait anew with the new
    // length.
    _initialListTimer.setInterval(_timing.initialListTimeoutMsecs);
    _waitingParamTimeoutTimer.setInterval(_timing.waitingParamTimeoutMsecs);
    _readSilenceTimer.setInterval(_timing.readSilenceTimeoutMsecs);
}

bool ParameterManager::initialListTimeoutPending() const
{
    return _initialListTimer.isActive();
}

void ParameterManager::expireInitialListTimeout()
{
    if (!_initialListTimer.isActive()) {
        return;
    }
    // Stopped before the slot runs, not after: the slot may start the timer for the next attempt,
    // and a later stop would cancel that wait.
    _initialListTimer.stop();
    _initialRequestTimeout();
}

bool ParameterManager::waitingParamTimeoutPending() const
{
    return _waitingParamTimeoutTimer.isActive();
}

void ParameterManager::expireWaitingParamTimeout()
{
    if (!_waitingParamTimeoutTimer.isActive()) {
        return;
    }
    // The same order as for the initial list: a wait the slot starts anew must survive.
    _waitingParamTimeoutTimer.stop();
    _waitingParamTimeout();
}

bool ParameterManager::pendingWrites() const
{
    // A component keeps its entry after its last write is confirmed, so the inner maps are tested,
    // not the outer one.
    for (const WriteWaitMap& writes : _waitingWriteParamNameMap) {
        if (!writes.isEmpty()) {
            return true;
        }
    }
    return false;
}

int ParameterManager::_actualComponentId(int componentId) const
{
    if (componentId != -1) {
        return componentId;
    }
    const int defaultComponentId = _vehicle->defaultComponentId();
    if (defaultComponentId == -1) {
        qCWarning(ParameterManagerLog).noquote() << _logPrefix() << "Default component id not set";
    }
    // May still be -1 when the vehicle has no default component set; callers get it after the
    // warning.
    return defaultComponentId;
}

QString ParameterManager::_logPrefix(int componentId) const
{
    if (componentId == -1) {
        return QStringLiteral("V:%1").arg(_vehicle->id());
    }
    // Vehicle 1 and component 1 give "V:1 C:1"; without a component it is just "V:1".
    return QStringLiteral("V:%1 C:%2").arg(_vehicle->id()).arg(componentId);
}

bool ParameterManager::parameterExists(int componentId, const QString& name) const
{
    const auto component = _factsByComponent.constFind(_actualComponentId(componentId));
    if (component == _factsByComponent.constEnd()) {
        return false;
    }
    return component->contains(_remapParamNameToVersion(name));
}

Fact* ParameterManager::getParameter(int componentId, const QString& name)
{
    const int actualComponentId = _actualComponentId(componentId);
    const QString mappedName = _remapParamNameToVersion(name);
    // constFind adds nothing. An operator[] here would create an empty entry for an unknown
    // component, and _defaultComponentHasFacts would take that for a component with facts.
    const auto component = _factsByComponent.constFind(actualComponentId);
    if (component != _factsByComponent.constEnd()) {
        Fact* fact = component->value(mappedName, nullptr);
        if (fact) {
            return fact;
        }
    }
    tavApp()->reportMissingParameter(actualComponentId, mappedName);
    // Every miss gives the same object, so two missing parameters share one fact and nothing may
    // be stored in it for one of them.
    return &_missingFact;
}

QStringList ParameterManager::parameterNames(int componentId) const
{
    // An unknown component gives an empty list; the names come sorted, as the map keeps its keys
    // in order.
    return _factsByComponent.value(_actualComponentId(componentId)).keys();
}

bool ParameterManager::_defaultComponentHasFacts() const
{
    // Tests for the entry, not for its size. This holds as long as an entry is made together with
    // its first fact, as _addFact does.
    return _factsByComponent.contains(_vehicle->defaultComponentId());
}

// Creates a fact without looking for an existing one: a second call for a name would replace the
// pointer in the map while the first fact lived on as a child. Callers therefore look the name up
// first.
Fact* ParameterManager::_addFact(int componentId, const QString& name, FactMetaData::ValueType_t type,
                                 bool connectWrites)
{
    auto* fact = new Fact(componentId, name, type, this);
    CompInfoParam* compInfoParam =
        _vehicle->componentInformationManager()->compInfoParam(static_cast<uint8_t>(componentId));
    // Set before the fact is stored and announced, so that a slot on factAdded finds the metadata
    // in place.
    fact->setMetaData(compInfoParam->factMetaDataForName(name, type));
    _factsByComponent[componentId][name] = fact;
    // Without this the fact is still stored, but its changes are not passed on to the vehicle and
    // nobody is told of it.
    if (connectWrites) {
        connect(fact, &Fact::_containerRawValueChanged, this, &ParameterManager::_factRawValueUpdated);
        emit factAdded(componentId, fact);
    }
    return fact;
}

void ParameterManager::_setLoadProgress(double progress)
{
    if (progress == _loadProgress) {
        return;
    }
    _loadProgress = progress;
    emit loadProgressChanged(static_cast<float>(progress));
}

void ParameterManager::_copyParamId(char* paramId, const QString& name)
{
    // Exactly 16 bytes: shorter names are zero-padded, a 16-byte name has no terminator.
    const QByteArray bytes = name.toUtf8().left(MAVLINK_MSG_PARAM_SET_FIELD_PARAM_ID_LEN);
    // The whole field is written each time, so paramId needs room for all 16 bytes. The cut above
    // counts UTF-8 bytes: a 20-letter ASCII name keeps its first 16.
    std::memset(paramId, 0, MAVLINK_MSG_PARAM_SET_FIELD_PARAM_ID_LEN);
    std::memcpy(paramId, bytes.constData(), static_cast<size_t>(bytes.size()));
}

FactMetaData::ValueType_t ParameterManager::mavTypeToFactType(MAV_PARAM_TYPE mavType)
{
    using ValueType = FactMetaData::ValueType_t;
    switch (mavType) {
    case MAV_PARAM_TYPE_UINT8:
        return ValueType::Uint8;
    case MAV_PARAM_TYPE_INT8:
        return ValueType::Int8;
    case MAV_PARAM_TYPE_UINT16:
        return ValueType::Uint16;
    case MAV_PARAM_TYPE_INT16:
        return ValueType::Int16;
    case MAV_PARAM_TYPE_UINT32:
        return ValueType::Uint32;
    case MAV_PARAM_TYPE_INT32:
        return ValueType::Int32;
    case MAV_PARAM_TYPE_UINT64:
        return ValueType::Uint64;
    case MAV_PARAM_TYPE_INT64:
        return ValueType::Int64;
    case MAV_PARAM_TYPE_REAL32:
        return ValueType::Float;
    case MAV_PARAM_TYPE_REAL64:
        return ValueType::Double;
    default:
        // Callers always get a usable type: an unknown one is logged and treated as a 32-bit
        // integer.
        qCWarning(ParameterManagerLog) << "Unsupported mav param type" << static_cast<int>(mavType);
        return ValueType::Int32;
    }
}

// The way back from mavTypeToFactType. Cached values depend on the pair: _tryCacheHashLoad
// converts to the MAVLink type and _handleParamValue converts back, so a type missing from either
// switch would come out as Int32.
MAV_PARAM_TYPE ParameterManager::factTypeToMavType(FactMetaData::ValueType_t factType)
{
    using ValueType = FactMetaData::ValueType_t;
    switch (factType) {
    case ValueType::Uint8:
        return MAV_PARAM_TYPE_UINT8;
    case ValueType::Int8:
        return MAV_PARAM_TYPE_INT8;
    case ValueType::Uint16:
        return MAV_PARAM_TYPE_UINT16;
    case ValueType::Int16:
        return MAV_PARAM_TYPE_INT16;
    case ValueType::Uint32:
        return MAV_PARAM_TYPE_UINT32;
    case ValueType::Int32:
        return MAV_PARAM_TYPE_INT32;
    case ValueType::Uint64:
        return MAV_PARAM_TYPE_UINT64;
    case ValueType::Int64:
        return MAV_PARAM_TYPE_INT64;
    case ValueType::Float:
        return MAV_PARAM_TYPE_REAL32;
    case ValueType::Double:
        return MAV_PARAM_TYPE_REAL64;
    default:
        qCWarning(ParameterManagerLog) << "Unsupported fact type" << static_cast<int>(factType);
        return MAV_PARAM_TYPE_INT32;
    }
}

bool ParameterManager::paramSetCarries(FactMetaData::ValueType_t factType)
{
    using ValueType = FactMetaData::ValueType_t;
    switch (factType) {
    case ValueType::Uint8:
    case ValueType::Int8:
    case ValueType::Uint16:
    case ValueType::Int16:
    case ValueType::Uint32:
    case ValueType::Int32:
    case ValueType::Float:
        return true;
    default:
        // The value field of PARAM_SET is four bytes wide, so 64-bit integers and doubles end
        // here, as do types that are not numbers.
        return false;
    }
}
