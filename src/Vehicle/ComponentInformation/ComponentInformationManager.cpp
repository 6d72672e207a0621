/*
 * Walks a fixed table of states that fills the autopilot component's metadata holders and ends in
 * the caller's callback. The general holder has to be filled first: it tells which types are
 * supported and where their files are, and the later states depend on that. A state either hands a
 * holder to a new request machine or, when its type is not supported, moves on at once. The
 * holders are built up front and reach the vehicle through a set of functions.
 */
#include "ComponentInformationManager.h"

#include "CompInfoActuators.h"
#include "CompInfoEvents.h"
#include "CompInfoGeneral.h"
#include "CompInfoParam.h"
#include "ComponentInformationCache.h"
#include "ComponentInformationTranslation.h"
#include "FirmwarePlugin.h"
#include "RequestMetaDataTypeStateMachine.h"
#include "TavCachedFileDownload.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QDir>
#include <QStandardPaths>

TAV_LOGGING_CATEGORY(ComponentInformationManagerLog, "ComponentInformationManagerLog")

namespace {

constexpr uint8_t autopilotCompId = MAV_COMP_ID_AUTOPILOT1;

QString cacheLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

} // namespace

// The downloader has to exist before the translation object, which is given its pointer; the
// members are declared in that order. The four holders are made here, so the states can look them
// up without a null test.
ComponentInformationManager::ComponentInformationManager(Vehicle* vehicle)
    : StateMachine(vehicle)
    , _vehicle(vehicle)
    , _cachedFileDownload(
          new TavCachedFileDownload(cacheLocation() + QStringLiteral("/TavCompInfoFileDownloadCache"), this))
    , _fileCache(_sharedFileCache())
    , _translation(new ComponentInformationTranslation(this, _cachedFileDownload))
{
    const CompInfo::VehicleAccess access = _vehicleAccess();
    _addCompInfo(new CompInfoGeneral(COMP_METADATA_TYPE_GENERAL, autopilotCompId, vehicle, access, this));
    _addCompInfo(new CompInfoParam(COMP_METADATA_TYPE_PARAMETER, autopilotCompId, vehicle, access, this));
    _addCompInfo(new CompInfoEvents(COMP_METADATA_TYPE_EVENTS, autopilotCompId, vehicle, access, this));
    _addCompInfo(new CompInfoActuators(COMP_METADATA_TYPE_ACTUATORS, autopilotCompId, vehicle, access, this));
}

// One cache for every vehicle of the process, kept until the program ends.
ComponentInformationCache* ComponentInformationManager::_sharedFileCache()
{
    // The static local runs its initializer once, so the directory is scanned for the first
    // vehicle only. The cache has no parent, so no vehicle takes it along when it is deleted.
    static ComponentInformationCache* const cache = [] {
        auto* fileCache =
            new ComponentInformationCache(QDir(cacheLocation() + QStringLiteral("/TavCompInfoCache")), maxCachedFiles);
        fileCache->initializeDirectory();
        return fileCache;
    }();
    return cache;
}

// The holders reach the vehicle's plugin at the time of use, since the
// offline-editing vehicle may change its firmware.
CompInfo::VehicleAccess ComponentInformationManager::_vehicleAccess() const
{
    // A local copy lets the functions below capture the vehicle itself instead of the manager.
    Vehicle* const vehicle = _vehicle;
    CompInfo::VehicleAccess access;
    access.firmwareType = [vehicle] { return vehicle->firmwareType(); };
    access.loadParameterMetaData = [vehicle](const QString& metaDataFile) {
        return vehicle->firmwarePlugin()->_loadParameterMetaData(metaDataFile);
    };
    access.metaDataForFact = [vehicle](QObject* parameterMetaData, const QString& name,
                                       FactMetaData::ValueType_t type) {
        return vehicle->firmwarePlugin()->_getMetaDataForFact(parameterMetaData, name, type,
                                                              static_cast<MAV_TYPE>(vehicle->vehicleType()));
    };
    access.setEventsMetadata = [vehicle](uint8_t compId, const QString& metadataJsonFileName) {
        vehicle->setEventsMetadata(compId, metadataJsonFileName);
    };
    // The holders are the manager's children.
    access.loadActuatorsMetaData = [this](const QString& metadataJsonFileName) {
        // Tested at the time of the call because the loader is set after construction, if at all.
        // Without one the actuators file is ignored.
        if (_actuatorsLoader) {
            _actuatorsLoader(_vehicle, metadataJsonFileName);
        }
    };
    return access;
}

void ComponentInformationManager::_addCompInfo(CompInfo* compInfo)
{
    _compInfoMap[compInfo->compId()][compInfo->type()] = compInfo;
}

CompInfo* ComponentInformationManager::_compInfo(uint8_t compId, int type) const
{
    return _compInfoMap.value(compId).value(type);
}

// The callback is stored before the start, so it is in place however soon the last state is
// reached. A second call replaces a callback that has not run yet.
void ComponentInformationManager::requestAllComponentInfo(CompleteCallback callback, void* callbackData)
{
    _completeCallback = callback;
    _completeCallbackData = callbackData;
    start();
    emit progressUpdate(_progress());
}

CompInfoParam* ComponentInformationManager::compInfoParam(uint8_t compId)
{
    // Testing the component alone is enough: component 1 got its parameter holder in the
    // constructor, and another component enters the map only through this line, with just that
    // holder.
    if (!_compInfoMap.contains(compId)) {
        _addCompInfo(new CompInfoParam(COMP_METADATA_TYPE_PARAMETER, compId, _vehicle, _vehicleAccess(), this));
    }
    return qobject_cast<CompInfoParam*>(_compInfo(compId, COMP_METADATA_TYPE_PARAMETER));
}

void ComponentInformationManager::advance()
{
    // The base class moves first, so that the progress sent is that of the new state.
    StateMachine::advance();
    emit progressUpdate(_progress());
}

float ComponentInformationManager::_progress() const
{
    // With six states, index 3 gives 3/6 = 0.5. The casts keep the division from being done in
    // integers, which would give 0 for each index below 6. A machine that is not active reports 1.
    return active() ? static_cast<float>(stateIndex()) / static_cast<float>(stateCount()) : 1.0f;
}

int ComponentInformationManager::stateCount() const
{
    // Has to equal the number of entries in the state table below; change both together.
    return 6;
}

const StateMachine::StateFn* ComponentInformationManager::stateTable() const
{
    static constexpr StateFn table[] = {
        _stateRequestCompInfoGeneral,  _stateApplyGeneralUris,         _stateRequestCompInfoParam,
        _stateRequestCompInfoEvents,   _stateRequestCompInfoActuators, _stateCallComplete,
    };
    return table;
}

bool ComponentInformationManager::_typeSupported(int type) const
{
    // The unchecked cast holds because the constructor stores a CompInfoGeneral under this key.
    const auto* general = static_cast<CompInfoGeneral*>(_compInfo(autopilotCompId, COMP_METADATA_TYPE_GENERAL));
    return general->supportedTypes().contains(type);
}

void ComponentInformationManager::_request(CompInfo* compInfo)
{
    if (_requestMachine) {
        // Still on the call stack of its last state.
        _requestMachine->deleteLater();
    }
    _requestMachine = new RequestMetaDataTypeStateMachine(this);
    _requestMachine->request(compInfo);
}

// A skipped type starts no request machine, so the sequence has to be moved on here; otherwise it
// would stay in this state.
void ComponentInformationManager::_requestIfSupported(int type, const char* skipMessage)
{
    if (_typeSupported(type)) {
        _request(_compInfo(autopilotCompId, type));
        return;
    }
    qCDebug(ComponentInformationManagerLog) << skipMessage;
    advance();
}

void ComponentInformationManager::_stateRequestCompInfoGeneral(StateMachine* machine)
{
    auto* manager = static_cast<ComponentInformationManager*>(machine);
    manager->_request(manager->_compInfo(autopilotCompId, COMP_METADATA_TYPE_GENERAL));
}

// Hands each holder of the autopilot component the addresses listed for its type. A type that is
// not listed gets default-constructed ones, which replace whatever the holder had. This has to
// come before the parameter, events and actuators requests.
void ComponentInformationManager::_stateApplyGeneralUris(StateMachine* machine)
{
    auto* manager = static_cast<ComponentInformationManager*>(machine);
    const auto* general =
        static_cast<CompInfoGeneral*>(manager->_compInfo(autopilotCompId, COMP_METADATA_TYPE_GENERAL));
    const QMap<int, CompInfo::MetaDataUris>& supportedTypes = general->supportedTypes();
    for (CompInfo* compInfo : manager->_compInfoMap.value(autopilotCompId)) {
        compInfo->setUris(supportedTypes.value(compInfo->type()));
    }
    manager->advance();
}

void ComponentInformationManager::_stateRequestCompInfoParam(StateMachine* machine)
{
    static_cast<ComponentInformationManager*>(machine)->_requestIfSupported(
        COMP_METADATA_TYPE_PARAMETER, "_stateRequestCompInfoParam skipping, not supported");
}

void ComponentInformationManager::_stateRequestCompInfoEvents(StateMachine* machine)
{
    static_cast<ComponentInformationManager*>(machine)->_requestIfSupported(
        COMP_METADATA_TYPE_EVENTS, "_stateRequestCompInfoEvents skipping, not supported");
}

void ComponentInformationManager::_stateRequestCompInfoActuators(StateMachine* machine)
{
    static_cast<ComponentInformationManager*>(machine)->_requestIfSupported(
        COMP_METADATA_TYPE_ACTUATORS, "_stateRequestCompInfoActuators skipping, not supported");
}

// Does not advance: the manager stays in its last state.
void ComponentInformationManager::_stateCallComplete(StateMachine* machine)
{
    auto* manager = static_cast<ComponentInformationManager*>(machine);
    // Copied and cleared before the call, so that a callback which asks for a new run does not
    // have its new registration wiped afterwards.
    const CompleteCallback callback = manager->_completeCallback;
    void* const callbackData = manager->_completeCallbackData;
    manager->_completeCallback = nullptr;
    manager->_completeCallbackData = nullptr;
    if (callback) {
        callback(callbackData);
    }
}
