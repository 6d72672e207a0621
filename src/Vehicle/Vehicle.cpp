/*
 * Builds a vehicle in one of two forms, live on a link or offline for plan editing, and ties its
 * managers, facts and firmware plugin together. Both constructors set the toolbox pointers first,
 * then run _commonInit(), then add what only their form needs; the live one ends by starting the
 * initial connect sequence. The offline form follows the settings for firmware and vehicle type
 * and picks its plugin again on each change. The rest answers questions about mode and type, sends
 * plans, and words transfer failures from how far a write got, so that the pilot hears what the
 * vehicle may now hold.
 */
#include "Vehicle.h"

#include "AppSettings.h"
#include "ComponentInformationManager.h"
#include "FTPManager.h"
#include "FirmwarePlugin.h"
#include "FirmwarePluginManager.h"
#include "GeoFenceManager.h"
#include "HealthAndArmingCheckReport.h"
#include "ImageProtocolManager.h"
#include "InitialConnectStateMachine.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "MissionManager.h"
#include "MultiVehicleManager.h"
#include "PlanMasterController.h"
#include "RallyPointManager.h"
#include "SettingsManager.h"
#include "StandardModes.h"
#include "TavApplication.h"
#include "TavCameraManager.h"
#include "TavCorePlugin.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "TerrainProtocolHandler.h"
#include "UAS.h"
#include "VideoSettings.h"

#include <QQmlEngine>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

TAV_LOGGING_CATEGORY(VehicleLog, "VehicleLog")

namespace {

const QString vehicleFactMetaDataFile = QStringLiteral(":/json/Vehicle/VehicleFact.json");
const QString initialHobbsValue = QStringLiteral("0000:00:00");
constexpr unsigned offlineMaxProtoVersion = 200;
constexpr quint64 offlineCapabilityBits = MAV_PROTOCOL_CAPABILITY_MISSION_FENCE | MAV_PROTOCOL_CAPABILITY_MISSION_RALLY;
// Given as the firmware type to the offline constructor, this means that the types come from the
// settings and follow them.
constexpr int noFirmwareOrVehicleType = -1;

AppSettings* appSettings(TavToolbox* toolbox)
{
    return toolbox->settingsManager()->appSettings();
}

} // namespace

Vehicle::Vehicle(LinkInterface* link, int vehicleId, int defaultComponentId, int firmwareType, int vehicleType,
                 FirmwarePluginManager* firmwarePluginManager, JoystickManager* joystickManager)
    : FactGroup(vehicleUpdateRateMsecs, vehicleFactMetaDataFile)
    , _id(vehicleId)
    , _defaultComponentId(defaultComponentId)
    , _firmwareType(firmwareType)
    , _vehicleType(vehicleType)
    , _firmwarePluginManager(firmwarePluginManager)
    , _joystickManager(joystickManager)
    , _toolbox(tavApp()->toolbox())
{
    // Needs _toolbox, which the initializer list has set by now.
    _loadDefaultSpeeds();

    // These pointers must be set before _commonInit(), which hands the link manager and the
    // MAVLink protocol on to the objects it makes.
    _linkManager = _toolbox->linkManager();
    _mavlinkProtocol = _toolbox->mavlinkProtocol();
    _terrainProtocolHandler = new TerrainProtocolHandler(this, &_terrainFactGroup, _mavlinkProtocol, this);
    _multiVehicleManager = _toolbox->multiVehicleManager();

    qCDebug(VehicleLog) << "Link started with Mavlink "
                        << (_mavlinkProtocol->currentVersion() >= MAVLinkProtocol::mavlink2Version ? "V2" : "V1");

    connect(_mavlinkProtocol, &MAVLinkProtocol::messageReceived, this, &Vehicle::_mavlinkMessageReceived);

    _uas = new UAS(this);

    _commonInit();

    // Only possible after _commonInit(), which makes the link manager object of this vehicle.
    _vehicleLinkManager->_addLink(link);
    // A timeout given by the multi-vehicle manager wins; without one the value already in
    // _commandTiming stays. It is settled before the command timers start.
    _commandTiming.ackTimeoutMsecs =
        _multiVehicleManager->vehicleAckTimeoutMsecs().value_or(_commandTiming.ackTimeoutMsecs);
    _startCommandTimers();

    // Uses the firmware plugin picked in _commonInit(). Making this vehicle the parent ties the
    // autopilot plugin's life to it.
    _autopilotPlugin = _firmwarePlugin->autopilotPlugin(this);
    _autopilotPlugin->setParent(this);

    _firmwarePlugin->initializeVehicle(this);
    // Runs over the facts registered in _commonInit(), so a fact added to this vehicle after this
    // point does not get the firmware's changes to its metadata.
    for (const QString& factName : factNames()) {
        _firmwarePlugin->adjustMetaData(_vehicleType, getFact(factName)->metaData());
    }

    _cameraManager = _firmwarePlugin->createCameraManager(this);
    emit cameraManagerChanged();

    _initStatusTexts();
    _initJoystick();
    _initCsvLog();
    _initNavigation();

    // Comes last, when the managers, the camera manager and the facts it may need are all in
    // place.
    _initialConnectStateMachine->start();
}

Vehicle::Vehicle(int firmwareType, int vehicleType, FirmwarePluginManager* firmwarePluginManager, QObject* parent)
    : FactGroup(vehicleUpdateRateMsecs, vehicleFactMetaDataFile, parent)
    , _offlineEditingVehicle(true)
    , _firmwareType(firmwareType)
    , _vehicleType(vehicleType)
    , _firmwarePluginManager(firmwarePluginManager)
    , _toolbox(tavApp()->toolbox())
    , _mavlinkProtocolRequestComplete(true)
    , _maxProtoVersion(offlineMaxProtoVersion)
    , _capabilityBitsKnown(true)
    , _capabilityBits(offlineCapabilityBits)
{
    _loadDefaultSpeeds();
    _linkManager = _toolbox->linkManager();
    _mavlinkProtocol = _toolbox->mavlinkProtocol();
    _multiVehicleManager = _toolbox->multiVehicleManager();

    // Done before _commonInit(), so that the plugin picked there already matches the types from
    // the settings and not the placeholder of -1.
    if (_firmwareType == noFirmwareOrVehicleType) {
        trackFirmwareVehicleTypeChanges();
    }

    _commonInit();

    AppSettings* settings = appSettings(_toolbox);
    connect(settings->offlineEditingCruiseSpeed(), &Fact::rawValueChanged, this,
            &Vehicle::_offlineCruiseSpeedSettingChanged);
    connect(settings->offlineEditingHoverSpeed(), &Fact::rawValueChanged, this,
            &Vehicle::_offlineHoverSpeedSettingChanged);

    // Passes the type in use back through the slot. A vehicle made with a fixed firmware type has
    // not been through it yet and gets its terrain capability bit here; for one that tracks the
    // settings this repeats the same result.
    _offlineFirmwareTypeSettingChanged(_firmwareType);

    _firmwarePlugin->initializeVehicle(this);
}

void Vehicle::_loadDefaultSpeeds()
{
    AppSettings* settings = appSettings(_toolbox);
    _defaultCruiseSpeed = settings->offlineEditingCruiseSpeed()->rawValue().toDouble();
    _defaultHoverSpeed = settings->offlineEditingHoverSpeed()->rawValue().toDouble();
}

// Both constructors, in the order the managers rely on.
void Vehicle::_commonInit()
{
    // The plugin comes first because later steps here ask it for the autotune object and for its
    // own fact groups.
    _firmwarePlugin = _firmwarePluginManager->firmwarePluginForAutopilot(_firmwareType, _vehicleType);
    connect(_firmwarePlugin, &FirmwarePlugin::toolIndicatorsChanged, this, &Vehicle::toolIndicatorsChanged);
    connect(_firmwarePlugin, &FirmwarePlugin::modeIndicatorsChanged, this, &Vehicle::modeIndicatorsChanged);

    _altitudeAboveTerrFact.setRawValue(std::numeric_limits<double>::quiet_NaN());
    // Unknown until the vehicle has both a position and a home.
    _distanceToHomeFact.setRawValue(std::numeric_limits<double>::quiet_NaN());
    _headingToHomeFact.setRawValue(std::numeric_limits<double>::quiet_NaN());

    // Also offline: a start that could not go out is told so when it expires.
    _calibrationAnswerTimer.setSingleShot(true);
    connect(&_calibrationAnswerTimer, &QTimer::timeout, this, &Vehicle::_calibrationAnswersTimedOut);
    setCalibrationTiming(_calibrationTiming);

    // The mission manager's errors and its cut-write state are forwarded from the start.
    // _heldAfterCutWrite() and missionUploadCut() use this pointer without a null check, so it
    // must exist before either can be called.
    _missionManager = new MissionManager(this);
    connect(this, &Vehicle::mavlinkMessageReceived, _missionManager, &MissionManager::_currentItemMessageReceived);
    connect(_missionManager, &MissionManager::error, this, &Vehicle::_missionManagerError);
    connect(_missionManager, &PlanManager::writeCutChanged, this, &Vehicle::missionUploadCutChanged);
    _initTelemetry();

    _componentInformationManager = new ComponentInformationManager(this);
    _ftpManager = new FTPManager(this);
    _imageProtocolManager = new ImageProtocolManager(this);
    connect(_imageProtocolManager, &ImageProtocolManager::imageReady, this, &Vehicle::_imageProtocolImageReady);
    _vehicleLinkManager = new VehicleLinkManager(this, _linkManager);

    _parameterManager = new ParameterManager(this);
    _waypointRules = new WaypointRules(this);

    _objectAvoidance = new VehicleObjectAvoidance(this, this);
    _autotune = _firmwarePlugin->createAutotune(this);

    _geoFenceManager = new GeoFenceManager(this, this);
    connect(_geoFenceManager, &GeoFenceManager::error, this, &Vehicle::_geoFenceManagerError);
    _rallyPointManager = new RallyPointManager(this, this);
    connect(_rallyPointManager, &RallyPointManager::error, this, &Vehicle::_rallyPointManagerError);

    _remoteIDManager = new RemoteIDManager(this, _mavlinkProtocol, _toolbox->settingsManager()->remoteIDSettings(),
                                           _toolbox->positionManager());
    _initialConnectInit();

    _healthAndArmingCheckReport = new HealthAndArmingCheckReport(this);
    _initNotifications();

    // The list of flight modes is announced as changed when the advanced interface is switched on
    // or off, so that views ask for it again.
    connect(_toolbox->corePlugin(), &TavCorePlugin::showAdvancedUIChanged, this, &Vehicle::flightModesChanged);

    _registerFacts();
    _registerFactGroups();

    // Distance and time are running totals and start from zero, unlike the home and terrain facts
    // above, which start as NaN for not known. TrajectoryPoints adds each leg to the distance it
    // reads back, and a NaN there would never go away.
    _flightDistanceFact.setRawValue(0);
    _flightTimeFact.setRawValue(0);

    _adjustSubVideoSettings();

    _gimbalController =
        new GimbalController(_mavlinkProtocol, this, _toolbox->settingsManager()->gimbalControllerSettings());
    // The destructor deletes this object, so the QML engine must not take ownership and collect it
    // as well.
    QQmlEngine::setObjectOwnership(_gimbalController, QQmlEngine::CppOwnership);
    connect(this, &Vehicle::mavlinkMessageReceived, _gimbalController, &GimbalController::_mavlinkMessageReceived);
}

void Vehicle::_registerFacts()
{
    // Each fact is registered under the name it carries itself, and getFact() finds it by that
    // name. A fact left out of this list is also passed over by the metadata loop in the live
    // constructor.
    for (Fact* fact : {&_rollFact,
                       &_pitchFact,
                       &_headingFact,
                       &_rollRateFact,
                       &_pitchRateFact,
                       &_yawRateFact,
                       &_groundSpeedFact,
                       &_airSpeedFact,
                       &_airSpeedSetpointFact,
                       &_climbRateFact,
                       &_altitudeRelativeFact,
                       &_altitudeAMSLFact,
                       &_altitudeAboveTerrFact,
                       &_altitudeTuningFact,
                       &_altitudeTuningSetpointFact,
                       &_xTrackErrorFact,
                       &_rangeFinderDistFact,
                       &_flightDistanceFact,
                       &_flightTimeFact,
                       &_distanceToHomeFact,
                       &_timeToHomeFact,
                       &_missionItemIndexFact,
                       &_headingToNextWPFact,
                       &_distanceToNextWPFact,
                       &_headingToHomeFact,
                       &_distanceToGCSFact,
                       &_throttlePctFact,
                       &_imuTempFact}) {
        _addFact(fact, fact->name());
    }
    // Given its starting text before it is registered, so a lookup by name does not meet it empty.
    _hobbsFact.setRawValue(initialHobbsValue);
    _addFact(&_hobbsFact, _hobbsFact.name());
}

void Vehicle::_registerFactGroups()
{
    // The string is the name under which the group is looked up, so changing one breaks the code
    // and the QML that use it.
    _addFactGroup(&_gpsFactGroup, QStringLiteral("gps"));
    _addFactGroup(&_gps2FactGroup, QStringLiteral("gps2"));
    _addFactGroup(&_windFactGroup, QStringLiteral("wind"));
    _addFactGroup(&_vibrationFactGroup, QStringLiteral("vibration"));
    _addFactGroup(&_temperatureFactGroup, QStringLiteral("temperature"));
    _addFactGroup(&_clockFactGroup, QStringLiteral("clock"));
    _addFactGroup(&_setpointFactGroup, QStringLiteral("setpoint"));
    _addFactGroup(&_distanceSensorFactGroup, QStringLiteral("distanceSensor"));
    _addFactGroup(&_localPositionFactGroup, QStringLiteral("localPosition"));
    _addFactGroup(&_localPositionSetpointFactGroup, QStringLiteral("localPositionSetpoint"));
    _addFactGroup(&_escStatusFactGroup, QStringLiteral("escStatus"));
    _addFactGroup(&_estimatorStatusFactGroup, QStringLiteral("estimatorStatus"));
    _addFactGroup(&_hygrometerFactGroup, QStringLiteral("hygrometer"));
    _addFactGroup(&_generatorFactGroup, QStringLiteral("generator"));
    _addFactGroup(&_efiFactGroup, QStringLiteral("efi"));
    _addFactGroup(&_terrainFactGroup, QStringLiteral("terrain"));

    // Registered in the plugin map's (name) order.
    if (const QMap<QString, FactGroup*>* pluginFactGroups = _firmwarePlugin->factGroups()) {
        for (auto it = pluginFactGroups->cbegin(); it != pluginFactGroups->cend(); ++it) {
            _addFactGroup(it.value(), it.key());
        }
    }
}

// A submarine sends its video over UDP unless the user chose a source.
void Vehicle::_adjustSubVideoSettings()
{
    if (TavMAVLink::vehicleClass(_vehicleType) != TavMAVLink::VehicleClassSub) {
        return;
    }
    VideoSettings* videoSettings = _toolbox->settingsManager()->videoSettings();
    // Any other value is taken as the user's choice and left alone. These are application
    // settings, not the vehicle's own, so what is written below outlives this vehicle.
    if (videoSettings->videoSource()->rawValue().toString() != VideoSettings::disabledVideoSource()) {
        return;
    }
    videoSettings->videoSource()->setRawValue(VideoSettings::udp264VideoSource());
    videoSettings->lowLatencyMode()->setRawValue(true);
}

Vehicle::~Vehicle()
{
    qCDebug(VehicleLog) << "~Vehicle" << this;

    // Deleted by hand and in this order, while the members of this class still exist. Left to
    // QObject, children would go only after the facts and other members are destroyed, and their
    // destructors could reach into them. Each pointer is cleared so that code run by a later
    // deletion sees null and not a dangling address.
    delete _initialConnectStateMachine;
    _initialConnectStateMachine = nullptr;

    delete _missionManager;
    _missionManager = nullptr;

    delete _autopilotPlugin;
    _autopilotPlugin = nullptr;

    delete _uas;
    _uas = nullptr;

    delete _gimbalController;
    _gimbalController = nullptr;

    // The multi-vehicle manager takes the camera manager in deletion phase
    // 1; a vehicle deleted any other way must not leak it.
    delete _cameraManager;
    _cameraManager = nullptr;
}

void Vehicle::trackFirmwareVehicleTypeChanges()
{
    AppSettings* settings = appSettings(_toolbox);
    // A plan cleared while it was already empty asks again.
    connect(settings->offlineEditingFirmwareClass(), &Fact::rawValueChanged, this,
            &Vehicle::_offlineFirmwareTypeSettingChanged, Qt::UniqueConnection);
    connect(settings->offlineEditingVehicleClass(), &Fact::rawValueChanged, this,
            &Vehicle::_offlineVehicleTypeSettingChanged, Qt::UniqueConnection);
    // The signals only report later changes, so the current values are applied by hand. Between
    // these two calls the plugin is picked for the new firmware with the old vehicle type; the
    // second call puts that right, so the plugin matches both settings at the end.
    _offlineFirmwareTypeSettingChanged(settings->offlineEditingFirmwareClass()->rawValue());
    _offlineVehicleTypeSettingChanged(settings->offlineEditingVehicleClass()->rawValue());
}

void Vehicle::stopTrackingFirmwareVehicleTypeChanges()
{
    AppSettings* settings = appSettings(_toolbox);
    // Only the following ends: the firmware type, vehicle type and plugin last picked stay in use.
    disconnect(settings->offlineEditingFirmwareClass(), &Fact::rawValueChanged, this,
               &Vehicle::_offlineFirmwareTypeSettingChanged);
    disconnect(settings->offlineEditingVehicleClass(), &Fact::rawValueChanged, this,
               &Vehicle::_offlineVehicleTypeSettingChanged);
}

void Vehicle::_offlineFirmwareTypeSettingChanged(const QVariant& value)
{
    // Type, plugin and capability bits are all updated before the first signal, so a slot that
    // reads them back finds them in agreement.
    _firmwareType = value.toInt();
    _pickOfflineFirmwarePlugin();
    _updateTerrainCapability();
    emit firmwareTypeChanged();
    emit capabilityBitsChanged(_capabilityBits);
}

// Only ArduPilot answers terrain requests of the offline-editing vehicle's plans.
void Vehicle::_updateTerrainCapability()
{
    if (_firmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA) {
        _capabilityBits |= MAV_PROTOCOL_CAPABILITY_TERRAIN;
    } else {
        // Widened before it is inverted: the inverse of an unsigned 32-bit value would have zeros
        // in the upper half and clear every capability above bit 31.
        _capabilityBits &= ~static_cast<quint64>(MAV_PROTOCOL_CAPABILITY_TERRAIN);
    }
}

void Vehicle::_offlineVehicleTypeSettingChanged(const QVariant& value)
{
    // The capability bits are left as they are, since the terrain bit depends on the firmware type
    // alone.
    _vehicleType = value.toInt();
    _pickOfflineFirmwarePlugin();
    emit vehicleTypeChanged();
}

// One firmware's plugins differ by class (an ArduPlane keeps no hold, an
// ArduCopter does): the plugin follows both settings, in whichever order
// they change.
void Vehicle::_pickOfflineFirmwarePlugin()
{
    _firmwarePlugin = _firmwarePluginManager->firmwarePluginForAutopilot(_firmwareType, _vehicleType);
}

void Vehicle::_offlineCruiseSpeedSettingChanged(const QVariant& value)
{
    // Replaces the value read once by _loadDefaultSpeeds(). Only the offline constructor connects
    // this slot, so a live vehicle does not follow later changes of the setting through it.
    _defaultCruiseSpeed = value.toDouble();
    emit defaultCruiseSpeedChanged(_defaultCruiseSpeed);
}

void Vehicle::_offlineHoverSpeedSettingChanged(const QVariant& value)
{
    _defaultHoverSpeed = value.toDouble();
    emit defaultHoverSpeedChanged(_defaultHoverSpeed);
}

void Vehicle::setOfflineEditingDefaultComponentId(int defaultComponentId)
{
    // A live vehicle gets its component id in the constructor and sends its commands there;
    // changing it later would redirect them.
    if (!_offlineEditingVehicle) {
        qCWarning(VehicleLog) << "Call to Vehicle::setOfflineEditingDefaultComponentId on vehicle which is not offline";
        return;
    }
    _defaultComponentId = defaultComponentId;
}

QString Vehicle::vehicleTypeString() const
{
    // Goes by vehicle class, so the many MAV_TYPE values of one class share a name. A class
    // without a case here reads as Unknown.
    switch (TavMAVLink::vehicleClass(_vehicleType)) {
    case TavMAVLink::VehicleClassFixedWing:
        return tr("Fixed Wing");
    case TavMAVLink::VehicleClassMultiRotor:
        return tr("Multi-Rotor");
    case TavMAVLink::VehicleClassAirship:
        return tr("Airship");
    case TavMAVLink::VehicleClassRoverBoat:
        return tr("Rover");
    case TavMAVLink::VehicleClassSub:
        return tr("Sub");
    case TavMAVLink::VehicleClassVTOL:
        return tr("VTOL");
    default:
        return tr("Unknown");
    }
}

QString Vehicle::flightMode() const
{
    // Modes reported by the vehicle itself win over those the plugin knows. flightModes() makes
    // the same choice, which keeps the current mode and the list offered to the user from the same
    // source.
    if (_standardModes->hasModes()) {
        return _standardModes->flightMode(_customMode);
    }
    return _firmwarePlugin->flightMode(_baseMode, _customMode);
}

QStringList Vehicle::flightModes()
{
    if (_standardModes->hasModes()) {
        return _standardModes->flightModes();
    }
    return _firmwarePlugin->flightModes(this);
}

void Vehicle::setArmed(bool armed)
{
    // Only asks the vehicle: parameter 1 is 1 to arm and 0 to disarm. No armed state is changed
    // here, as the vehicle may refuse.
    sendMavCommand(_defaultComponentId, MAV_CMD_COMPONENT_ARM_DISARM, true, armed ? 1.0f : 0.0f);
}

void Vehicle::setActuators(Actuators* actuators)
{
    // Setting the same object again emits nothing, so bindings are not evaluated for no reason.
    if (actuators == _actuators) {
        return;
    }
    _actuators = actuators;
    emit actuatorsChanged();
}

void Vehicle::closeVehicle()
{
    _vehicleLinkManager->closeVehicle();
}

void Vehicle::sendPlan(const QString& planFile)
{
    // Parented to this vehicle, so a send that never ends goes with the vehicle.
    auto* controller = new PlanMasterController(this);
    // Bound to this vehicle before the file is loaded, and told to delete itself when the send
    // completes. That is why only the failed load below has to dispose of it.
    controller->startStaticActiveVehicle(this, true /* deleteWhenSendCompleted */);
    // A file that does not open sends nothing: the new plan would be empty
    // and wipe the vehicle's.
    if (!controller->loadFromFile(planFile)) {
        // No send will complete on this path, so the controller's own deletion would not come.
        controller->deleteLater();
        return;
    }
    controller->sendToVehicle();
}

QString Vehicle::_vehicleIdSpeech() const
{
    // With a single vehicle the number would only lengthen each announcement. The text ends in a
    // space because it goes in front of a sentence: with two vehicles connected, id 3 gives
    // "Vehicle 3 ".
    if (_multiVehicleManager->vehicles()->count() > 1) {
        return tr("Vehicle %1 ").arg(_id);
    }
    return QString();
}

QString Vehicle::_hvkFirmwareVersionFromStatusText(const QString& text, bool px4, int senderComponentId,
                                                   int defaultComponentId, uint16_t statusTextId, uint8_t chunkSequence)
{
    // Takes only a text that came whole from the autopilot: in STATUSTEXT an id of 0 means that it
    // was not split into chunks. Any other text yields an empty string, which means no version
    // found.
    if (!px4 || senderComponentId != defaultComponentId || statusTextId != 0 || chunkSequence != 0) {
        return QString();
    }
    // Anchored at both ends, so the version must be the whole rest of the text. "HVK firmware:
    // HVKV1.2.3" gives "HVKV1.2.3" and a version of two numbers passes too, but "HVKV1" alone or
    // anything after the version does not match.
    static const QRegularExpression versionExpression(
        QStringLiteral("\\AHVK firmware: (HVKV[0-9]+\\.[0-9]+(?:\\.[0-9]+)?)\\z"));
    const QRegularExpressionMatch match = versionExpression.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString Vehicle::planTransferFailure(MAV_MISSION_TYPE planType, const QString& errorMsg)
{
    // Any type other than fence and rally is worded as a mission.
    switch (planType) {
    case MAV_MISSION_TYPE_FENCE:
        return tr("GeoFence transfer failed. Error: %1").arg(errorMsg);
    case MAV_MISSION_TYPE_RALLY:
        return tr("Rally Point transfer failed. Error: %1").arg(errorMsg);
    default:
        return tr("Mission transfer failed. Error: %1").arg(errorMsg);
    }
}

// A read's failure is told by whoever started the read, with what the plan
// kept of it.
void Vehicle::_missionManagerError(int /*errorCode*/, const QString& errorMsg, PlanManager::WriteReach writeReach)
{
    // The manager must still report itself as reading while it emits a read's error; that is how a
    // failed read is told from a failed write here.
    if (!_missionManager->reading()) {
        _showPlanTransferFailure(planTransferFailure(MAV_MISSION_TYPE_MISSION, errorMsg), MAV_MISSION_TYPE_MISSION,
                                 writeReach);
    }
}

void Vehicle::_geoFenceManagerError(int errorCode, const QString& errorMsg)
{
    // Unlike the mission and rally handlers, this one adds nothing about what the vehicle holds,
    // because a fence cut part way does not come into use.
    if (_geoFenceManager->reading()) {
        return;
    }
    // A read that only left out shapes a plan cannot hold went through.
    tavApp()->showAppMessage(errorCode == PlanManager::ErrReadLeftOut
                                 ? errorMsg
                                 : planTransferFailure(MAV_MISSION_TYPE_FENCE, errorMsg));
}

void Vehicle::_rallyPointManagerError(int /*errorCode*/, const QString& errorMsg,
                                      PlanManager::WriteReach writeReach)
{
    if (!_rallyPointManager->reading()) {
        _showPlanTransferFailure(planTransferFailure(MAV_MISSION_TYPE_RALLY, errorMsg), MAV_MISSION_TYPE_RALLY,
                                 writeReach);
    }
}

void Vehicle::_showPlanTransferFailure(const QString& failure, MAV_MISSION_TYPE planType,
                                       PlanManager::WriteReach writeReach)
{
    // A write that never began changed nothing on the vehicle, so the failure is shown alone. An
    // empty answer from _heldAfterCutWrite() means the same for the user: nothing more to tell.
    const QString held =
        writeReach == PlanManager::WriteReach::NotBegun ? QString() : _heldAfterCutWrite(planType, writeReach);
    tavApp()->showAppMessage(held.isEmpty() ? failure : failure + QLatin1Char(' ') + held);
}

QString Vehicle::_heldAfterCutWrite(MAV_MISSION_TYPE planType, PlanManager::WriteReach writeReach) const
{
    // ArduPilot cuts its mission and rally points to the new count as soon
    // as it takes the count, before it asks for the first item, then stores
    // each item as it arrives, in place of the old one.
    const bool countTakenOnly = writeReach == PlanManager::WriteReach::CountSent;
    switch (planType) {
    case MAV_MISSION_TYPE_MISSION:
        // The map shows the new mission: the pilot must hear which one the
        // vehicle flies. PX4 switches to a mission only once it came whole,
        // and answers after: without the answer either may be the one it
        // flies. A count it took changes nothing yet.
        if (_firmwareType == MAV_AUTOPILOT_PX4) {
            switch (writeReach) {
            case PlanManager::WriteReach::Unanswered:
                return tr("The vehicle holds either its earlier mission or the whole new one. Upload the "
                          "mission again before flying.");
            case PlanManager::WriteReach::CutShort:
                return tr("The vehicle keeps its earlier mission. Upload the mission again before flying.");
            case PlanManager::WriteReach::NotBegun:
            case PlanManager::WriteReach::CountSent:
                return QString();
            }
        }
        // Only a write cut short has an extent worth asking for. When the vehicle took no item the
        // answer is empty, and the general text about the earlier mission below is used.
        if (writeReach == PlanManager::WriteReach::CutShort) {
            const QString held = _missionHeldAfterCutWrite(_missionManager->writeExtent());
            if (!held.isEmpty()) {
                return held;
            }
        }
        // A cut write that brought no item left only the count.
        return countTakenOnly || writeReach == PlanManager::WriteReach::CutShort
                   ? tr("The vehicle may now hold only part of its earlier mission. Upload the mission again before "
                        "flying.")
                   : tr("The vehicle may now hold only part of the new mission. Upload the mission again before "
                        "flying.");
    case MAV_MISSION_TYPE_RALLY:
        // RTL may fly to what is left of the old points or to a mix of new
        // and old ones; PX4 keeps its old points until the new ones came
        // whole.
        if (_firmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA) {
            return countTakenOnly ? tr("The vehicle may now hold only some of its earlier rally points. Upload them "
                                       "again before flying.")
                                  : tr("The vehicle may now hold only some of the new rally points. Upload them "
                                       "again before flying.");
        }
        return QString();
    default:
        // A geofence goes into use only once it came whole.
        return QString();
    }
}

// ArduPilot cuts its mission to a shorter count as it takes it and keeps the
// items beyond a longer one, then stores each item in place as it arrives.
// A write cut part way thus leaves the new items up to the last one the
// vehicle took, then those of the earlier mission up to the shorter
// length of the two: a mission nobody planned. Numbered as the vehicle and
// the plan number mission items, home 0. Empty when the vehicle took no
// item, only the count.
QString Vehicle::_missionHeldAfterCutWrite(const PlanManager::WriteExtent& extent)
{
    // An index counted from 0, while count and earlierCount are lengths; hence the minus one
    // further down.
    const int lastNew = extent.lastTaken;
    if (lastNew < 0) {
        return QString();
    }
    const QString again = tr("Upload the mission again before flying.");
    // A negative count means that the earlier mission's length is not known, so the text names
    // where the old items begin but not where they end.
    if (extent.earlierCount < 0) {
        return tr("The vehicle may now hold the new mission's first items, up to item %1, followed by items of its "
                  "earlier mission from item %2 on.")
                   .arg(lastNew)
                   .arg(lastNew + 1) +
               QLatin1Char(' ') + again;
    }
    // The last old item that can still be there. With 10 earlier items, a new count of 8 and items
    // taken up to 3, it is 7, so items 4 to 7 are old. With a new count of 12 it is 9, as the
    // earlier mission ends there.
    const int lastEarlier = std::min(extent.count, extent.earlierCount) - 1;
    // The new items already cover all that was left of the earlier mission. With 4 earlier items
    // and items taken up to 3, the last old index is 3 as well, and nothing old remains.
    if (lastEarlier <= lastNew) {
        return tr("The vehicle may now hold only part of the new mission: its items up to item %1.").arg(lastNew) +
               QLatin1Char(' ') + again;
    }
    // Names a single item when only one is left: with both counts at 5 and items taken up to 3,
    // that is item 4.
    const QString earlierItems = lastEarlier == lastNew + 1
                                     ? tr("item %1").arg(lastEarlier)
                                     : tr("items %1–%2").arg(lastNew + 1).arg(lastEarlier);
    // A longer new mission was not cut to length first, so the whole tail of the earlier one
    // follows the new items. With a shorter or equal count the old tail ends where the new mission
    // would have ended.
    if (extent.count > extent.earlierCount) {
        return tr("The vehicle may now hold the new mission's first items, up to item %1, followed by its earlier "
                  "mission's %2: a mission nobody planned.")
                   .arg(lastNew)
                   .arg(earlierItems) +
               QLatin1Char(' ') + again;
    }
    return tr("The vehicle may now hold only part of the new mission: its items up to item %1, followed by its "
              "earlier mission's %2.")
               .arg(lastNew)
               .arg(earlierItems) +
           QLatin1Char(' ') + again;
}

bool Vehicle::missionUploadCut() const
{
    // Read straight from the mission manager, whose writeCutChanged signal is forwarded as
    // missionUploadCutChanged; there is no copy here that could fall behind.
    return _missionManager->writeCut();
}
