/*
 * Translates between the ground station and PX4 conventions: packed flight modes, capabilities and
 * mission commands per vehicle class, and the parameters and resource files behind the other
 * answers. One table, built at the end of construction, serves flightModes, flightMode and
 * setFlightMode, so listing, decoding and encoding use the same names and numbers. As vehicles
 * share the plugin, the state of a single vehicle lives in the instance data that
 * initializeVehicle attaches; adjustIncomingMavlinkMessage uses it to limit the version warning.
 * Parameters are checked for existence before they are read, so a missing one gives a defined
 * fallback.
 */
#include "PX4FirmwarePlugin.h"

#include "AirframeComponentController.h"
#include "PX4AutoPilotPlugin.h"
#include "PX4FirmwarePluginInstanceData.h"
#include "PX4ParameterMetaData.h"
#include "PX4SimpleFlightModesController.h"
#include "ParameterManager.h"
#include "PlanViewSettings.h"
#include "PowerComponentController.h"
#include "SensorsComponentController.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavToolbox.h"

#include <QQmlEngine>

#include <cmath>
#include <limits>
#include <tuple>

namespace {

// Parameter lookups by -1 go to the vehicle's default component.

// PX4 keeps the main mode in byte 2 of the custom mode and the sub mode in byte 3.
constexpr int mainModeShift = 16;
constexpr int subModeShift = 24;
// Also cuts the single bytes out of the firmware version word in adjustIncomingMavlinkMessage.
constexpr uint32_t modeByteMask = 0xFF;

// The oldest PX4 release we support.
constexpr int supportedMajor = 1;
constexpr int supportedMinor = 4;
constexpr int supportedPatch = 1;
// The version word holds major, minor and patch in its upper three bytes, so 0x01040100 reads as
// 1.4.1. The lowest byte is left out of the comparison.
constexpr int versionMajorShift = 24;
constexpr int versionMinorShift = 16;
constexpr int versionPatchShift = 8;

// The three sets build on each other: a flag added here reaches every vehicle class, one added to
// the VTOL set also reaches multirotors. Classes without a set of their own, such as fixed wing,
// get just this one.
constexpr uint32_t baseCapabilities = FirmwarePlugin::CapabilitySetFlightMode | FirmwarePlugin::CapabilityPauseVehicle
    | FirmwarePlugin::CapabilityGuidedMode;
constexpr uint32_t vtolCapabilities
    = baseCapabilities | FirmwarePlugin::CapabilityOrbitMode | FirmwarePlugin::CapabilityTakeoff;
constexpr uint32_t multiRotorCapabilities = vtolCapabilities | FirmwarePlugin::CapabilityRoiMode;

constexpr uint64_t microsecondsPerSecond = 1000000;
constexpr int highWordShift = 32;

// The commands every PX4 vehicle accepts in a mission.
const QList<MAV_CMD> px4CommonMissionCommands = {
    MAV_CMD_NAV_WAYPOINT,
    MAV_CMD_NAV_LOITER_UNLIM,
    MAV_CMD_NAV_LOITER_TIME,
    MAV_CMD_NAV_RETURN_TO_LAUNCH,
    MAV_CMD_DO_JUMP,
    MAV_CMD_DO_DIGICAM_CONTROL,
    MAV_CMD_DO_SET_CAM_TRIGG_DIST,
    MAV_CMD_DO_SET_SERVO,
    MAV_CMD_DO_SET_ACTUATOR,
    MAV_CMD_DO_CHANGE_SPEED,
    MAV_CMD_DO_SET_HOME,
    MAV_CMD_DO_LAND_START,
    MAV_CMD_DO_SET_ROI_LOCATION,
    MAV_CMD_DO_SET_ROI_WPNEXT_OFFSET,
    MAV_CMD_DO_SET_ROI_NONE,
    MAV_CMD_DO_MOUNT_CONFIGURE,
    MAV_CMD_DO_MOUNT_CONTROL,
    MAV_CMD_SET_CAMERA_MODE,
    MAV_CMD_IMAGE_START_CAPTURE,
    MAV_CMD_IMAGE_STOP_CAPTURE,
    MAV_CMD_VIDEO_START_CAPTURE,
    MAV_CMD_VIDEO_STOP_CAPTURE,
    MAV_CMD_NAV_DELAY,
    MAV_CMD_CONDITION_YAW,
    MAV_CMD_NAV_LOITER_TO_ALT,
    MAV_CMD_DO_GRIPPER,
};
const QList<MAV_CMD> vtolMissionCommands = {
    MAV_CMD_DO_VTOL_TRANSITION,
    MAV_CMD_NAV_VTOL_TAKEOFF,
    MAV_CMD_NAV_VTOL_LAND,
};
const QList<MAV_CMD> takeoffLandMissionCommands = {
    MAV_CMD_NAV_LAND,
    MAV_CMD_NAV_TAKEOFF,
};

} // namespace

PX4FirmwarePlugin::PX4FirmwarePlugin(const QString& latestVersionFileUrl)
    : _latestVersionFileUrl(latestVersionFileUrl)
    , _manualFlightMode(tr("Manual"))
    , _acroFlightMode(tr("Acro"))
    , _stabilizedFlightMode(tr("Stabilized"))
    , _rattitudeFlightMode(tr("Rattitude"))
    , _altCtlFlightMode(tr("Altitude"))
    , _posCtlFlightMode(tr("Position"))
    , _offboardFlightMode(tr("Offboard"))
    , _readyFlightMode(tr("Ready"))
    , _takeoffFlightMode(tr("Takeoff"))
    , _holdFlightMode(tr("Hold"))
    , _missionFlightMode(tr("Mission"))
    , _rtlFlightMode(tr("Return"))
    , _landingFlightMode(tr("Land"))
    , _preclandFlightMode(tr("Precision Land"))
    , _rtgsFlightMode(tr("Return to Groundstation"))
    , _followMeFlightMode(tr("Follow Me"))
    , _simpleFlightMode(tr("Simple"))
    , _orbitFlightMode(tr("Orbit"))
{
    // Makes the setup controllers creatable from QML; this has to happen before any QML that uses
    // them is loaded.
    qmlRegisterType<PX4SimpleFlightModesController>(_controllersModule, _controllersMajor, _controllersMinor,
                                                    "PX4SimpleFlightModesController");
    qmlRegisterType<AirframeComponentController>(_controllersModule, _controllersMajor, _controllersMinor,
                                                 "AirframeComponentController");
    qmlRegisterType<SensorsComponentController>(_controllersModule, _controllersMajor, _controllersMinor,
                                                "SensorsComponentController");
    qmlRegisterType<PowerComponentController>(_controllersModule, _controllersMajor, _controllersMinor,
                                              "PowerComponentController");
    // Must follow the initialiser list, because the table entries take the translated names set
    // there.
    _buildFlightModeTable();
}

// The order is also the order in which flightModes lists the names. The settable flag affects that
// list alone: Orbit is not offered there, yet a vehicle reporting main mode 3 and sub mode 1 is
// still shown as Orbit.
void PX4FirmwarePlugin::_buildFlightModeTable()
{
    // Main mode, sub mode, name, settable, fixed wing, multirotor. Lookups
    // take the first match, so the order of the entries matters.
    _flightModeTable = {
        {1, 0, _manualFlightMode, true, true, true},
        {7, 0, _stabilizedFlightMode, true, true, true},
        {5, 0, _acroFlightMode, true, true, true},
        {8, 0, _rattitudeFlightMode, true, true, true},
        {2, 0, _altCtlFlightMode, true, true, true},
        {6, 0, _offboardFlightMode, true, false, true},
        {9, 0, _simpleFlightMode, false, false, true},
        {3, 0, _posCtlFlightMode, true, true, true},
        {3, 1, _orbitFlightMode, false, false, false},
        {4, 3, _holdFlightMode, true, true, true},
        {4, 4, _missionFlightMode, true, true, true},
        {4, 5, _rtlFlightMode, true, true, true},
        {4, 8, _followMeFlightMode, true, false, true},
        {4, 6, _landingFlightMode, false, true, true},
        {4, 9, _preclandFlightMode, true, false, true},
        {4, 1, _readyFlightMode, false, true, true},
        {4, 7, _rtgsFlightMode, false, true, true},
        {4, 2, _takeoffFlightMode, false, true, true},
    };
}

// Makes a new object on each call, as an autopilot plugin belongs to one vehicle while this
// firmware plugin is shared.
AutoPilotPlugin* PX4FirmwarePlugin::autopilotPlugin(Vehicle* vehicle)
{
    return new PX4AutoPilotPlugin(vehicle, vehicle);
}

// Until this has run for a vehicle, adjustIncomingMavlinkMessage finds no instance data and skips
// the version check.
void PX4FirmwarePlugin::initializeVehicle(Vehicle* vehicle)
{
    vehicle->setPluginInstanceData(new PX4FirmwarePluginInstanceData(vehicle));
}

bool PX4FirmwarePlugin::isCapable(const Vehicle* vehicle, uint32_t capabilities) const
{
    uint32_t available = baseCapabilities;
    switch (TavMAVLink::vehicleClass(vehicle->vehicleType())) {
    case TavMAVLink::VehicleClassMultiRotor:
        available = multiRotorCapabilities;
        break;
    case TavMAVLink::VehicleClassVTOL:
        available = vtolCapabilities;
        break;
    default:
        break;
    }
    // All requested flags must be present, not just one. Asking for takeoff and ROI together fails
    // on a VTOL, which has takeoff but no ROI mode; asking for no flag at all gives true.
    return (capabilities & available) == capabilities;
}

QStringList PX4FirmwarePlugin::flightModes(Vehicle* vehicle)
{
    const VehicleClass_t vehicleClass = TavMAVLink::vehicleClass(vehicle->vehicleType());
    const bool fixedWing = vehicleClass == TavMAVLink::VehicleClassFixedWing;
    const bool multiRotor = vehicleClass == TavMAVLink::VehicleClassMultiRotor;
    QStringList names;
    for (const PX4FlightModeEntry& entry : _flightModeTable) {
        if (!entry.settable) {
            continue;
        }
        // The table only has columns for fixed wing and multirotor. Other classes, VTOL and rover
        // among them, are offered every settable mode: Offboard is missing for a fixed wing but
        // listed for a VTOL.
        if ((fixedWing && entry.fixedWing) || (multiRotor && entry.multiRotor) || (!fixedWing && !multiRotor)) {
            names.append(entry.name);
        }
    }
    return names;
}

QString PX4FirmwarePlugin::flightMode(uint8_t baseMode, uint32_t customMode) const
{
    // Without this flag the custom mode carries no meaning, so it is not decoded.
    if (!(baseMode & MAV_MODE_FLAG_CUSTOM_MODE_ENABLED)) {
        return QStringLiteral("Unknown");
    }
    // For 0x04040000 both the main and the sub mode are 4, which the table names Mission.
    const uint8_t mainMode = static_cast<uint8_t>((customMode >> mainModeShift) & modeByteMask);
    const uint8_t subMode = static_cast<uint8_t>((customMode >> subModeShift) & modeByteMask);
    for (const PX4FlightModeEntry& entry : _flightModeTable) {
        // Both bytes have to match, since main mode 3 is Position with sub mode 0 but Orbit with
        // sub mode 1.
        if (entry.mainMode == mainMode && entry.subMode == subMode) {
            return entry.name;
        }
    }
    // A mode that the table lacks still gets a displayable name made of its raw numbers.
    // setFlightMode does not accept such a name.
    qCWarning(FirmwarePluginLog) << "Unknown flight mode" << customMode;
    return tr("Unknown %1:%2").arg(baseMode).arg(customMode);
}

// Packs a mode name into the base and custom mode. Both outputs are zeroed before the search, so
// they stay 0 when the name is unknown and false is returned. The base mode gets nothing but the
// custom mode flag; other bits, such as the armed state, are left to the caller.
bool PX4FirmwarePlugin::setFlightMode(const QString& flightMode, uint8_t* baseMode, uint32_t* customMode)
{
    *baseMode = 0;
    *customMode = 0;
    for (const PX4FlightModeEntry& entry : _flightModeTable) {
        // Names are compared in their translated form, ignoring case, so callers should pass a
        // name obtained from this plugin. Neither the settable flag nor the vehicle class is
        // checked. Return has main mode 4 and sub mode 5 and becomes 0x05040000.
        if (flightMode.compare(entry.name, Qt::CaseInsensitive) == 0) {
            *baseMode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;
            *customMode = (uint32_t(entry.mainMode) << mainModeShift) | (uint32_t(entry.subMode) << subModeShift);
            return true;
        }
    }
    qCWarning(FirmwarePluginLog) << "Unknown flight Mode" << flightMode;
    return false;
}

bool PX4FirmwarePlugin::isGuidedMode(const Vehicle* vehicle) const
{
    // PX4 has no single guided mode in the table, so any of these three counts as one.
    return _isInFlightMode(vehicle, _holdFlightMode) || _isInFlightMode(vehicle, _takeoffFlightMode) ||
           _isInFlightMode(vehicle, _landingFlightMode);
}

bool PX4FirmwarePlugin::_parameterExists(const Vehicle* vehicle, const QString& name)
{
    return vehicle->parameterManager()->parameterExists(ParameterManager::defaultComponentId, name);
}

double PX4FirmwarePlugin::_parameterValue(const Vehicle* vehicle, const QString& name)
{
    if (!_parameterExists(vehicle, name)) {
        // NaN marks a missing parameter. Every ordered comparison with NaN is false, so callers
        // must test for it before using the value as a limit.
        return std::numeric_limits<double>::quiet_NaN();
    }
    return vehicle->parameterManager()->getParameter(ParameterManager::defaultComponentId, name)->rawValue().toDouble();
}

double PX4FirmwarePlugin::maximumHorizontalSpeedMultirotor(Vehicle* vehicle)
{
    return _parameterValue(vehicle, QStringLiteral("MPC_XY_VEL_MAX"));
}

double PX4FirmwarePlugin::maximumEquivalentAirspeed(Vehicle* vehicle)
{
    return _parameterValue(vehicle, QStringLiteral("FW_AIRSPD_MAX"));
}

double PX4FirmwarePlugin::minimumEquivalentAirspeed(Vehicle* vehicle)
{
    return _parameterValue(vehicle, QStringLiteral("FW_AIRSPD_MIN"));
}

bool PX4FirmwarePlugin::hasGripper(const Vehicle* vehicle) const
{
    const QString gripperEnabled = QStringLiteral("PD_GRIPPER_EN");
    // The existence test has to come first: firmware without this parameter counts as having no
    // gripper, and the value is then not looked up.
    return _parameterExists(vehicle, gripperEnabled)
        && vehicle->parameterManager()
                   ->getParameter(ParameterManager::defaultComponentId, gripperEnabled)
                   ->rawValue()
                   .toInt() != 0;
}

bool PX4FirmwarePlugin::multiRotorSpeedLimitsAvailable(Vehicle* vehicle)
{
    // Tests the same parameter that maximumHorizontalSpeedMultirotor reads, so true here means
    // that the speed comes from the vehicle and is not the NaN fallback.
    return _parameterExists(vehicle, QStringLiteral("MPC_XY_VEL_MAX"));
}

bool PX4FirmwarePlugin::fixedWingAirSpeedLimitsAvailable(Vehicle* vehicle)
{
    // True only when both airspeed parameters exist, so the minimum and the maximum can then both
    // be read.
    return !airspeedLimitParameters(vehicle).isEmpty();
}

QStringList PX4FirmwarePlugin::airspeedLimitParameters(const Vehicle* vehicle) const
{
    const QStringList names{QStringLiteral("FW_AIRSPD_MIN"), QStringLiteral("FW_AIRSPD_MAX")};
    // Both names or none: a vehicle with just one of the two parameters yields an empty list,
    // which fixedWingAirSpeedLimitsAvailable takes as no limits.
    return _parameterExists(vehicle, names.first()) && _parameterExists(vehicle, names.last()) ? names
                                                                                              : QStringList();
}

bool PX4FirmwarePlugin::supportsNegativeThrust(Vehicle* vehicle)
{
    // Compares exact vehicle types and not vehicle classes, so MAV_TYPE_SURFACE_BOAT gets false
    // although it is close to a rover.
    return vehicle->vehicleType() == MAV_TYPE_GROUND_ROVER || vehicle->vehicleType() == MAV_TYPE_SUBMARINE;
}

// Only inspects the message: it is left unchanged and every path returns true. The work is limited
// to AUTOPILOT_VERSION messages that do not come from the UDP bridge component.
bool PX4FirmwarePlugin::adjustIncomingMavlinkMessage(Vehicle* vehicle, mavlink_message_t* message)
{
    if (message->compid == MAV_COMP_ID_UDP_BRIDGE || message->msgid != MAVLINK_MSG_ID_AUTOPILOT_VERSION) {
        return true;
    }
    auto instanceData = qobject_cast<PX4FirmwarePluginInstanceData*>(vehicle->pluginInstanceData());
    // Firmware that is new enough leaves the flag unset, so its version is simply checked again
    // with the next such message.
    if (!instanceData || instanceData->versionWarningShown) {
        return true;
    }
    mavlink_autopilot_version_t version;
    mavlink_msg_autopilot_version_decode(message, &version);
    const uint32_t swVersion = version.flight_sw_version;
    // 0x01030900 gives 1.3.9, which is below 1.4.1 and brings up the warning. 2.0.0 passes
    // although its minor number is lower, because the major number decides first. A version word
    // of 0 is treated as too old.
    const int major = static_cast<int>((swVersion >> versionMajorShift) & modeByteMask);
    const int minor = static_cast<int>((swVersion >> versionMinorShift) & modeByteMask);
    const int patch = static_cast<int>((swVersion >> versionPatchShift) & modeByteMask);
    // Lexicographic order; every major above the supported one is new enough.
    const bool tooOld = swVersion == 0
        || std::make_tuple(major, minor, patch) < std::make_tuple(supportedMajor, supportedMinor, supportedPatch);
    if (tooOld) {
        // The flag is kept per vehicle: repeated version messages from one vehicle stay quiet,
        // while a second vehicle with old firmware still gets its own warning.
        instanceData->versionWarningShown = true;
        tavApp()->showAppMessage(tr("Tavrion supports PX4 Pro firmware Version %1.%2.%3 and above. You are using a "
                                    "version prior to that which will lead to unpredictable results. Please upgrade "
                                    "your firmware.")
                                     .arg(supportedMajor)
                                     .arg(supportedMinor)
                                     .arg(supportedPatch));
    }
    return true;
}

void PX4FirmwarePlugin::getParameterMetaDataVersionInfo(
    const QString& metaDataFile, int& majorVersion, int& minorVersion) const
{
    PX4ParameterMetaData::getParameterMetaDataVersionInfo(metaDataFile, majorVersion, minorVersion);
}

QString PX4FirmwarePlugin::_internalParameterMetaDataFile(const Vehicle* /*vehicle*/) const
{
    // One file from the Qt resources serves all vehicles; FirmwarePluginManager hands this path to
    // CompInfoParam through its callback.
    return QStringLiteral(":/FirmwarePlugin/PX4/PX4ParameterFactMetaData.xml");
}

QObject* PX4FirmwarePlugin::_loadParameterMetaData(const QString& metaDataFile)
{
    auto metaData = new PX4ParameterMetaData(); // the caller owns it
    // An empty path still returns a metadata object, just with no file loaded into it, so callers
    // do not get null.
    if (!metaDataFile.isEmpty()) {
        metaData->loadParameterFactMetaDataFile(metaDataFile);
    }
    return metaData;
}

FactMetaData* PX4FirmwarePlugin::_getMetaDataForFact(
    QObject* parameterMetaData, const QString& name, FactMetaData::ValueType_t type, MAV_TYPE vehicleType)
{
    // The object has to be one made by _loadParameterMetaData. Null or an object of another type
    // fails the cast, and the caller gets null back.
    auto px4MetaData = qobject_cast<PX4ParameterMetaData*>(parameterMetaData);
    if (!px4MetaData) {
        qCWarning(FirmwarePluginLog)
            << "Internal error: pointer passed to PX4FirmwarePlugin::getMetaDataForFact not PX4ParameterMetaData";
        return nullptr;
    }
    return px4MetaData->getMetaDataForFact(name, vehicleType, type);
}

QList<MAV_CMD> PX4FirmwarePlugin::supportedMissionCommands(VehicleClass_t vehicleClass) const
{
    // The additions below go into a copy, so the shared list stays the same for the next call.
    QList<MAV_CMD> commands = px4CommonMissionCommands;
    switch (vehicleClass) {
    // The generic class gets the same full set as a VTOL, so a plan that is not tied to a certain
    // class can use the commands of all of them.
    case TavMAVLink::VehicleClassGeneric:
    case TavMAVLink::VehicleClassVTOL:
        commands += vtolMissionCommands;
        commands += takeoffLandMissionCommands;
        break;
    case TavMAVLink::VehicleClassFixedWing:
    case TavMAVLink::VehicleClassMultiRotor:
        commands += takeoffLandMissionCommands;
        break;
    // Rovers and submarines end up here and keep the common commands, without takeoff or landing.
    default:
        break;
    }
    // The setting is read on every call, so a change takes effect the next time the commands are
    // requested.
    if (tavApp()->toolbox()->settingsManager()->planViewSettings()->useConditionGate()->rawValue().toBool()) {
        commands.append(MAV_CMD_CONDITION_GATE);
    }
    return commands;
}

QString PX4FirmwarePlugin::missionCommandOverrides(VehicleClass_t vehicleClass) const
{
    switch (vehicleClass) {
    case TavMAVLink::VehicleClassGeneric:
        return QStringLiteral(":/json/PX4-MavCmdInfoCommon.json");
    case TavMAVLink::VehicleClassFixedWing:
        return QStringLiteral(":/json/PX4-MavCmdInfoFixedWing.json");
    case TavMAVLink::VehicleClassMultiRotor:
        return QStringLiteral(":/json/PX4-MavCmdInfoMultiRotor.json");
    case TavMAVLink::VehicleClassRoverBoat:
        return QStringLiteral(":/json/PX4-MavCmdInfoRover.json");
    case TavMAVLink::VehicleClassSub:
        return QStringLiteral(":/json/PX4-MavCmdInfoSub.json");
    case TavMAVLink::VehicleClassVTOL:
        return QStringLiteral(":/json/PX4-MavCmdInfoVTOL.json");
    // An unlisted class is logged and gets a null string, so callers must be ready for a result
    // without a file name.
    default:
        qCWarning(FirmwarePluginLog) << "PX4FirmwarePlugin::missionCommandOverrides called with bad VehicleClass_t:"
                                     << vehicleClass;
        return QString();
    }
}

QString PX4FirmwarePlugin::offlineEditingParamFile(Vehicle* /*vehicle*/)
{
    return QStringLiteral(":/FirmwarePlugin/PX4/PX4.OfflineEditing.params");
}

QString PX4FirmwarePlugin::brandImageIndoor(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/PX4/BrandImage");
}

QString PX4FirmwarePlugin::brandImageOutdoor(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/PX4/BrandImage");
}

QString PX4FirmwarePlugin::autoDisarmParameter(Vehicle* /*vehicle*/)
{
    return QStringLiteral("COM_DISARM_LAND");
}

// Moves the low byte to the main mode position and the high byte to the sub mode position, so that
// flightMode can decode the result: 0x0404 becomes 0x04040000, which is Mission. The cast comes
// before the shift because a 16-bit value would be promoted to a signed int, which large sub modes
// could overflow.
uint32_t PX4FirmwarePlugin::highLatencyCustomModeTo32Bits(uint16_t highLatencyCustomMode)
{
    // The high-latency messages carry main and sub mode in the low half.
    return uint32_t(highLatencyCustomMode) << mainModeShift;
}

// Formats the total flight time as hours, minutes and seconds. PX4 spreads the microsecond count
// over two 32-bit parameters; if either one is missing, the result is 0000:00:00.
QString PX4FirmwarePlugin::getHobbsMeter(Vehicle* vehicle)
{
    const QString highName = QStringLiteral("LND_FLIGHT_T_HI");
    const QString lowName = QStringLiteral("LND_FLIGHT_T_LO");
    uint64_t seconds = 0;
    if (_parameterExists(vehicle, highName) && _parameterExists(vehicle, lowName)) {
        ParameterManager* parameters = vehicle->parameterManager();
        const QVariant high = parameters->getParameter(ParameterManager::defaultComponentId, highName)->rawValue();
        const QVariant low = parameters->getParameter(ParameterManager::defaultComponentId, lowName)->rawValue();
        // The high word is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. With high 1 and low 0 the sum is 4294967296 microseconds, or 4294 whole
        // seconds, shown as 0001:11:34.
        const uint64_t microseconds = (uint64_t(high.toUInt()) << highWordShift) + uint64_t(low.toUInt());
        seconds = microseconds / microsecondsPerSecond;
        qCDebug(VehicleLog) << "Hobbs Meter raw PX4:"
                            << "(" << high << low << ")";
    }
    // Four digits are the minimum width for the hours, so longer times are not cut off. The casts
    // make the arguments match %llu on platforms where uint64_t is a different type.
    const QString hobbs =
        QString::asprintf("%04llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / Tav::secondsPerHour),
                          static_cast<unsigned long long>((seconds % Tav::secondsPerHour) / Tav::secondsPerMinute),
                          static_cast<unsigned long long>(seconds % Tav::secondsPerMinute));
    qCDebug(VehicleLog) << "Hobbs Meter string:" << hobbs;
    return hobbs;
}

QString PX4FirmwarePlugin::_getLatestVersionFileUrl(Vehicle* /*vehicle*/)
{
    return _latestVersionFileUrl;
}

QString PX4FirmwarePlugin::_versionRegex()
{
    // The parentheses form the capture group that _versionFileDownloadFinished reads. "v1.14.3
    // Stable" yields "1.14.3", while "v1.15.0 Beta" does not match. The group also accepts
    // incomplete numbers such as "1.14", which the part count there then rejects.
    return QStringLiteral("v([0-9,\\.]*) Stable");
}
