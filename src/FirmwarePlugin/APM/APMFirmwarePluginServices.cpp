// Vehicle start-up (telemetry streams, the 3DR Solo video handshake) and the
// informational answers of the ArduPilot plugins: parameter metadata,
// mission commands, images, toolbar, flight time, latest version and
// follow-me reports.

#include "APMFirmwarePlugin.h"

#include "APMAutoPilotPlugin.h"
#include "APMFirmwarePluginInstanceData.h"
#include "APMMavlinkStreamRateSettings.h"
#include "APMParameterMetaData.h"
#include "AppSettings.h"
#include "ArduCopterFirmwarePlugin.h"
#include "ArduPlaneFirmwarePlugin.h"
#include "ArduRoverFirmwarePlugin.h"
#include "ArduSubFirmwarePlugin.h"
#include "Fact.h"
#include "MAVLinkProtocol.h"
#include "PlanViewSettings.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VideoSettings.h"

#include <QDir>
#include <QGeoCoordinate>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// MAV_CMD_SET_MESSAGE_INTERVAL counts in microseconds, so this is one message a second, well
// inside the ten seconds the stream watchdog allows.
constexpr float homePositionIntervalUsecs = 1000000.0f;
constexpr int secsPerHour = 3600;
constexpr int secsPerMinute = 60;
// Turns metres per second into centimetres per second and degrees into hundredths of a degree, the
// units of GLOBAL_POSITION_INT.
constexpr double centiPerUnit = 100.0;
// FOLLOW_TARGET estimation bits of a position fix.
constexpr uint8_t positionEstimationBits = 0x05;

// A report value cut toward zero; one that does not fit its field (such as
// the altitude of a home without one) is sent as 0.
template<typename T>
T towardZero(double value)
{
    // 345.6 gives 345 and -345.6 gives -345. For an int16_t field 40000 does not fit and gives 0,
    // not the field's limit.
    return Tav::checkedIntegral<T>(std::trunc(value)).value_or(0);
}

// Compared with the raw text of the video source setting in initializeVehicle. The two have to be
// equal to the letter, or the handshake does not start.
const QString soloVideoSource = QStringLiteral("3DR Solo (requires restart)");
const QString metaDataResourceDir = QStringLiteral(":/FirmwarePlugin/APM");
const QString parameterMetaDataFilePrefix = QStringLiteral("APMParameterFactMetaData.");

// Ties a MAVLink stream to the settings accessor that holds its rate, so that one loop in
// initializeStreamRates can handle them all.
struct StreamRateSetting {
    MAV_DATA_STREAM stream;
    Fact* (APMMavlinkStreamRateSettings::*setting)();
};

// A further stream needs just a row here. The rows are requested in this order.
const StreamRateSetting streamRates[] = {
    {MAV_DATA_STREAM_RAW_SENSORS, &APMMavlinkStreamRateSettings::streamRateRawSensors},
    {MAV_DATA_STREAM_EXTENDED_STATUS, &APMMavlinkStreamRateSettings::streamRateExtendedStatus},
    {MAV_DATA_STREAM_RC_CHANNELS, &APMMavlinkStreamRateSettings::streamRateRCChannels},
    {MAV_DATA_STREAM_POSITION, &APMMavlinkStreamRateSettings::streamRatePosition},
    {MAV_DATA_STREAM_EXTRA1, &APMMavlinkStreamRateSettings::streamRateExtra1},
    {MAV_DATA_STREAM_EXTRA2, &APMMavlinkStreamRateSettings::streamRateExtra2},
    {MAV_DATA_STREAM_EXTRA3, &APMMavlinkStreamRateSettings::streamRateExtra3},
};

// The base list that supportedMissionCommands copies and extends. Plain and VTOL take-off and
// landing are left out because they depend on the vehicle class.
const QList<MAV_CMD> apmCommonMissionCommands = {
    MAV_CMD_NAV_WAYPOINT,
    MAV_CMD_NAV_LOITER_UNLIM,
    MAV_CMD_NAV_LOITER_TURNS,
    MAV_CMD_NAV_LOITER_TIME,
    MAV_CMD_NAV_RETURN_TO_LAUNCH,
    MAV_CMD_NAV_CONTINUE_AND_CHANGE_ALT,
    MAV_CMD_NAV_LOITER_TO_ALT,
    MAV_CMD_NAV_SPLINE_WAYPOINT,
    MAV_CMD_NAV_GUIDED_ENABLE,
    MAV_CMD_NAV_DELAY,
    MAV_CMD_CONDITION_DELAY,
    MAV_CMD_CONDITION_DISTANCE,
    MAV_CMD_CONDITION_YAW,
    MAV_CMD_DO_SET_MODE,
    MAV_CMD_DO_JUMP,
    MAV_CMD_DO_CHANGE_SPEED,
    MAV_CMD_DO_SET_HOME,
    MAV_CMD_DO_SET_RELAY,
    MAV_CMD_DO_REPEAT_RELAY,
    MAV_CMD_DO_SET_SERVO,
    MAV_CMD_DO_REPEAT_SERVO,
    MAV_CMD_DO_LAND_START,
    MAV_CMD_DO_SET_ROI_LOCATION,
    MAV_CMD_DO_SET_ROI_NONE,
    MAV_CMD_DO_DIGICAM_CONFIGURE,
    MAV_CMD_DO_DIGICAM_CONTROL,
    MAV_CMD_DO_MOUNT_CONTROL,
    MAV_CMD_DO_GIMBAL_MANAGER_PITCHYAW,
    MAV_CMD_DO_SET_CAM_TRIGG_DIST,
    MAV_CMD_DO_FENCE_ENABLE,
    MAV_CMD_DO_PARACHUTE,
    MAV_CMD_DO_INVERTED_FLIGHT,
    MAV_CMD_DO_GRIPPER,
    MAV_CMD_DO_GUIDED_LIMITS,
    MAV_CMD_DO_AUTOTUNE_ENABLE,
};

SettingsManager* settingsManager()
{
    return tavApp()->toolbox()->settingsManager();
}

// The word of the metadata file names for the vehicle's MAV_TYPE; empty
// for kinds ArduPilot has no parameter metadata of.
QString metaDataKind(int mavType)
{
    // VTOL vehicles share the plane's files, in line with the factory, which gives them the plane
    // plugin.
    switch (TavMAVLink::vehicleClass(mavType)) {
    case TavMAVLink::VehicleClassFixedWing:
    case TavMAVLink::VehicleClassVTOL:
        return QStringLiteral("Plane");
    case TavMAVLink::VehicleClassMultiRotor:
        return QStringLiteral("Copter");
    case TavMAVLink::VehicleClassRoverBoat:
        return QStringLiteral("Rover");
    case TavMAVLink::VehicleClassSub:
        return QStringLiteral("Sub");
    default:
        return QString();
    }
}

using Version = std::tuple<int, int, int>;

// Files carry a major and a minor number; the patch part is filled with 0 so that the version
// compares directly with the firmware's three numbers.
struct MetaDataFile {
    Version version;
    QString path;
};

// The kind's metadata files among the resources, oldest first.
QList<MetaDataFile> metaDataFilesOf(const QString& kind)
{
    // For the kind "Copter" this matches names such as APMParameterFactMetaData.Copter.4.0.xml.
    // The dot after the kind keeps out kinds that merely begin with the same word.
    const QString pattern = parameterMetaDataFilePrefix + kind + QStringLiteral(".*.xml");
    QList<MetaDataFile> files;
    for (const QString& fileName : QDir(metaDataResourceDir).entryList({pattern}, QDir::Files)) {
        const QString path = metaDataResourceDir + QLatin1Char('/') + fileName;
        // The negative start value marks a version that could not be read; a file whose major
        // number is still negative after the call is left out.
        int major = -1;
        int minor = -1;
        APMParameterMetaData::getParameterMetaDataVersionInfo(path, major, minor);
        if (major >= 0) {
            files.append({Version(major, minor, 0), path});
        }
    }
    // Sorted by number because names would mislead: 3.10 comes after 3.9 here but before it as
    // text. _internalParameterMetaDataFile relies on this order.
    std::sort(files.begin(), files.end(),
              [](const MetaDataFile& a, const MetaDataFile& b) { return a.version < b.version; });
    return files;
}

} // namespace

// Creates a new object on each call, unlike the factory's shared plugins, because it is tied to
// this one vehicle.
AutoPilotPlugin* APMFirmwarePlugin::autopilotPlugin(Vehicle* vehicle)
{
    return new APMAutoPilotPlugin(vehicle, vehicle);
}

// Stream set-up comes with the creation of the vehicle's instance data. The offline-editing
// vehicle leaves before that, which is one reason why other methods test the instance data for
// null.
void APMFirmwarePlugin::initializeVehicle(Vehicle* vehicle)
{
    // The offline-editing vehicle has nobody to talk to.
    if (vehicle->isOfflineEditingVehicle()) {
        return;
    }
    initializeStreamRates(vehicle);
    if (settingsManager()->videoSettings()->videoSource()->rawValue().toString() == soloVideoSource) {
        _startSoloVideoHandshake();
    }
}

void APMFirmwarePlugin::_startSoloVideoHandshake()
{
    // Opening the connection is the whole handshake: the Solo controller
    // then starts its video stream.
    auto* socket = new QTcpSocket(this);
    // Connected before the attempt starts, so an early error is not lost. connectToHost does not
    // wait; a failure is reported later through _artooSocketError. The plugin as parent keeps the
    // socket open after this method returns.
    connect(socket, &QAbstractSocket::errorOccurred, this, &APMFirmwarePlugin::_artooSocketError);
    socket->connectToHost(_soloControllerHost, _soloControllerPort, QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
}

// The number shown is Qt's socket error code; a refused connection, for example, shows as 0.
void APMFirmwarePlugin::_artooSocketError(QAbstractSocket::SocketError socketError)
{
    tavApp()->showAppMessage(tr("Error during Solo video link setup: %1").arg(static_cast<int>(socketError)));
}

// Runs at vehicle start and again whenever _checkStreamWatchdog finds battery or home messages
// missing, so every step has to bear repetition.
void APMFirmwarePlugin::initializeStreamRates(Vehicle* vehicle)
{
    APMFirmwarePluginInstanceData* instanceData = _instanceData(vehicle);
    // A repeated call must keep the existing object: it also holds the answer to
    // MAV_CMD_DO_REPOSITION, and a pending command may still point to it as its result context.
    if (!instanceData) {
        instanceData = new APMFirmwarePluginInstanceData(vehicle);
        vehicle->setPluginInstanceData(instanceData);
    }

    // With this setting off, no stream rates are requested, but the home position request and the
    // watchdog times below still apply.
    if (settingsManager()->appSettings()->apmStartMavlinkStreams()->rawValue().toBool()) {
        APMMavlinkStreamRateSettings* rates = settingsManager()->apmMavlinkStreamRateSettings();
        for (const StreamRateSetting& streamRate : streamRates) {
            const int rate = (rates->*streamRate.setting)()->rawValue().toInt();
            // -1 leaves the stream's rate to the vehicle.
            if (rate >= 0) {
                // A rate of 0 passes the test above and is requested like any other; only negative
                // settings are skipped.
                vehicle->requestDataStream(streamRate.stream, static_cast<uint16_t>(rate));
            }
        }
    }
    // The home position is not in the stream table, so it is requested by message interval.
    // Without it the watchdog would soon count the stream as silent.
    vehicle->sendMavCommand(MAV_COMP_ID_AUTOPILOT1, MAV_CMD_SET_MESSAGE_INTERVAL, false,
                            MAVLINK_MSG_ID_HOME_POSITION, homePositionIntervalUsecs);

    // Starts the watchdog's waiting time anew. With the old times left in place, the next message
    // would trigger the whole request again.
    instanceData->batteryStatusSeenAtMs = _clock();
    instanceData->homePositionSeenAtMs = instanceData->batteryStatusSeenAtMs;
}

// Returns an empty path when the vehicle kind has no metadata or no usable file was found.
QString APMFirmwarePlugin::_internalParameterMetaDataFile(const Vehicle* vehicle) const
{
    const QString kind = metaDataKind(vehicle->vehicleType());
    if (kind.isEmpty()) {
        return QString();
    }
    const QList<MetaDataFile> files = metaDataFilesOf(kind);
    if (files.isEmpty()) {
        return QString();
    }
    // The newest file not newer than the firmware; older firmware, or one
    // whose version is not known yet, gets the oldest.
    const Version firmware(vehicle->firmwareMajorVersion(), vehicle->firmwareMinorVersion(),
                           vehicle->firmwarePatchVersion());
    // With files for 3.7, 4.0 and 4.1, firmware 4.0.5 first takes 3.7, then 4.0, and leaves out
    // 4.1. Firmware 3.5 matches none and keeps 3.7. The last match is the newest because the list
    // is sorted upwards.
    QString chosen = files.first().path;
    for (const MetaDataFile& file : files) {
        if (file.version <= firmware) {
            chosen = file.path;
        }
    }
    return chosen;
}

// Uses the same reader as metaDataFilesOf, so a file reports the version by which it was chosen.
void APMFirmwarePlugin::getParameterMetaDataVersionInfo(const QString& metaDataFile, int& majorVersion,
                                                        int& minorVersion) const
{
    APMParameterMetaData::getParameterMetaDataVersionInfo(metaDataFile, majorVersion, minorVersion);
}

QObject* APMFirmwarePlugin::_loadParameterMetaData(const QString& metaDataFile)
{
    // Created without a parent, so whoever receives it is responsible for its lifetime. It comes
    // back later as the first argument of _getMetaDataForFact.
    auto* metaData = new APMParameterMetaData;
    metaData->loadParameterFactMetaDataFile(metaDataFile);
    return metaData;
}

FactMetaData* APMFirmwarePlugin::_getMetaDataForFact(QObject* parameterMetaData, const QString& name,
                                                     FactMetaData::ValueType_t type, MAV_TYPE vehicleType)
{
    // The cast gives null both for a null pointer and for an object of another class, so either
    // ends in the warning and a null result.
    auto* apmMetaData = qobject_cast<APMParameterMetaData*>(parameterMetaData);
    if (!apmMetaData) {
        qCWarning(APMFirmwarePluginLog)
            << "Internal error: pointer passed to APMFirmwarePlugin::addMetaDataToFact not APMParameterMetaData";
        return nullptr;
    }
    // The type and the vehicle type change places between the two signatures.
    return apmMetaData->getMetaDataForFact(name, vehicleType, type);
}

QList<MAV_CMD> APMFirmwarePlugin::supportedMissionCommands(VehicleClass_t vehicleClass) const
{
    // A copy, so the additions below do not touch the shared list. Rovers and submarines add no
    // class-specific commands to it.
    QList<MAV_CMD> commands = apmCommonMissionCommands;
    switch (vehicleClass) {
    // The generic class gets the VTOL commands as well, so it offers every command that one of the
    // classes below adds.
    case TavMAVLink::VehicleClassGeneric:
    case TavMAVLink::VehicleClassVTOL:
        commands << MAV_CMD_NAV_VTOL_TAKEOFF << MAV_CMD_NAV_VTOL_LAND << MAV_CMD_DO_VTOL_TRANSITION;
        commands << MAV_CMD_NAV_LAND << MAV_CMD_NAV_TAKEOFF;
        break;
    case TavMAVLink::VehicleClassFixedWing:
    case TavMAVLink::VehicleClassMultiRotor:
        commands << MAV_CMD_NAV_LAND << MAV_CMD_NAV_TAKEOFF;
        break;
    default:
        break;
    }
    // Read on each call, so a changed setting shows the next time the list is asked for.
    if (settingsManager()->planViewSettings()->useConditionGate()->rawValue().toBool()) {
        commands << MAV_CMD_CONDITION_GATE;
    }
    return commands;
}

// Each known class has its own file, the generic one the common file. An unknown class is logged
// and gets an empty path.
QString APMFirmwarePlugin::missionCommandOverrides(VehicleClass_t vehicleClass) const
{
    switch (vehicleClass) {
    case TavMAVLink::VehicleClassGeneric:
        return QStringLiteral(":/json/APM-MavCmdInfoCommon.json");
    case TavMAVLink::VehicleClassFixedWing:
        return QStringLiteral(":/json/APM-MavCmdInfoFixedWing.json");
    case TavMAVLink::VehicleClassMultiRotor:
        return QStringLiteral(":/json/APM-MavCmdInfoMultiRotor.json");
    case TavMAVLink::VehicleClassRoverBoat:
        return QStringLiteral(":/json/APM-MavCmdInfoRover.json");
    case TavMAVLink::VehicleClassSub:
        return QStringLiteral(":/json/APM-MavCmdInfoSub.json");
    case TavMAVLink::VehicleClassVTOL:
        return QStringLiteral(":/json/APM-MavCmdInfoVTOL.json");
    default:
        qCWarning(APMFirmwarePluginLog) << "APMFirmwarePlugin::missionCommandOverrides called with bad VehicleClass_t:"
                                        << vehicleClass;
        return QString();
    }
}

// The indoor and outdoor variants return the same image.
QString APMFirmwarePlugin::brandImageIndoor(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/APM/BrandImage");
}

QString APMFirmwarePlugin::brandImageOutdoor(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/APM/BrandImage");
}

// The list is built once and returned by reference afterwards. The vehicle of the first call
// shapes it; later vehicles of the same plugin get the same list.
const QVariantList& APMFirmwarePlugin::toolIndicators(const Vehicle* vehicle)
{
    if (_apmToolIndicatorUrls.isEmpty()) {
        // Assigning to the member makes a copy, so the extra indicator is not added to the base
        // class's list.
        _apmToolIndicatorUrls = FirmwarePlugin::toolIndicators(vehicle);
        _apmToolIndicatorUrls.append(
            QVariant::fromValue(QUrl::fromUserInput(QStringLiteral("qrc:/toolbar/APMSupportForwardingIndicator.qml"))));
    }
    return _apmToolIndicatorUrls;
}

// Reads the vehicle's total flight time in seconds; a missing parameter counts as 0 and gives
// "0000:00:00".
QString APMFirmwarePlugin::getHobbsMeter(Vehicle* vehicle)
{
    uint seconds = 0;
    if (Fact* flightTime = _parameterOf(vehicle, QStringLiteral("STAT_FLTTIME"))) {
        seconds = flightTime->rawValue().toUInt();
        qCDebug(VehicleLog).noquote() << "Hobbs Meter raw Ardupilot(s):" << QStringLiteral("(%1)").arg(seconds);
    }
    // 45296 s are 12 h, 34 min and 56 s and give "0012:34:56". Four digits are the least width:
    // more than 9999 hours make the text longer instead of being cut.
    const QString hobbs = QString::asprintf("%04u:%02u:%02u", seconds / secsPerHour,
                                            (seconds % secsPerHour) / secsPerMinute, seconds % secsPerMinute);
    qCDebug(VehicleLog) << "Hobbs Meter string:" << hobbs;
    return hobbs;
}

QString APMFirmwarePlugin::_getLatestVersionFileUrl(Vehicle* vehicle)
{
    static const QString urlPattern =
        QStringLiteral("https://firmware.ardupilot.org/%1/stable/Pixhawk1/git-version.txt");
    // The plugin's class decides, not the vehicle class, so a VTOL vehicle, which has the plane
    // plugin, looks up the Plane version.
    FirmwarePlugin* plugin = vehicle->firmwarePlugin();
    if (qobject_cast<ArduPlaneFirmwarePlugin*>(plugin)) {
        return urlPattern.arg(QStringLiteral("Plane"));
    }
    if (qobject_cast<ArduRoverFirmwarePlugin*>(plugin)) {
        return urlPattern.arg(QStringLiteral("Rover"));
    }
    if (qobject_cast<ArduSubFirmwarePlugin*>(plugin)) {
        return urlPattern.arg(QStringLiteral("Sub"));
    }
    if (qobject_cast<ArduCopterFirmwarePlugin*>(plugin)) {
        return urlPattern.arg(QStringLiteral("Copter"));
    }
    qCWarning(APMFirmwarePluginLog) << "APMFirmwarePlugin::_getLatestVersionFileUrl Unknown vehicle firmware type"
                                    << vehicle->vehicleType();
    return QString();
}

// Captures the version at the end of the text: "ArduCopter V4.3.2" gives "4.3.2". A suffix such as
// "-beta1" prevents a match, since nothing may follow the digits, dots and commas.
QString APMFirmwarePlugin::_versionRegex()
{
    return QStringLiteral(" V([0-9,\\.]*)$");
}

void APMFirmwarePlugin::_sendGCSMotionReport(Vehicle* vehicle, const FollowMe::GCSMotionReport& motionReport,
                                             uint8_t estimationCapabilities)
{
    // Reports arrive repeatedly, so each failure is shown once. The flags are static: they hold
    // for all vehicles until the program ends and are not reset when following works again.
    static bool homeMessageShown = false;
    static bool capabilityMessageShown = false;
    const QGeoCoordinate home = vehicle->homePosition();
    // Home is required because its altitude goes into the report below.
    if (!home.isValid()) {
        if (!homeMessageShown) {
            homeMessageShown = true;
            tavApp()->showAppMessage(tr("Follow failed: Home position not set."));
        }
        return;
    }
    // Either of the two bits is enough: capabilities of 4 pass, capabilities of 2 do not.
    if (!(estimationCapabilities & positionEstimationBits)) {
        if (!capabilityMessageShown) {
            capabilityMessageShown = true;
            qCWarning(APMFirmwarePluginLog) << "APMFirmwarePlugin::_sendGCSMotionReport estimateCapabilities"
                                            << estimationCapabilities;
            tavApp()->showAppMessage(
                tr("Follow failed: Ground station cannot provide required position information."));
        }
        return;
    }
    mavlink_global_position_int_t position{};
    // The field has 32 bits, so the milliseconds wrap around to 0 after about 49.7 days.
    position.time_boot_ms = static_cast<uint32_t>(tavApp()->msecsSinceBoot());
    position.lat = motionReport.latInt;
    position.lon = motionReport.lonInt;
    // ArduPilot follows at the altitude of home, not of the ground station.
    position.alt = towardZero<int32_t>(home.altitude() * Tav::millimetresPerMetre);
    // Fits the altitude above: a target at home's altitude is 0 above home.
    position.relative_alt = 0;
    // 3.456 m/s becomes 345 cm/s. Beyond about 327 m/s the value no longer fits the field and is
    // sent as 0.
    position.vx = towardZero<int16_t>(motionReport.velocityX * centiPerUnit);
    position.vy = towardZero<int16_t>(motionReport.velocityY * centiPerUnit);
    position.vz = towardZero<int16_t>(motionReport.velocityZ * centiPerUnit);
    // 270.5 degrees become 27050. The field is unsigned, so a heading of -90 does not fit and is
    // sent as 0.
    position.hdg = towardZero<uint16_t>(motionReport.heading * centiPerUnit);
    const auto gcsSystemId = static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId());
    // Sent under the ground station's own ids, so the vehicle sees the station as the one whose
    // position it gets. The lambda refers to locals, so it has to run before this method returns.
    vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_global_position_int_encode_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel,
                                                        &message, &position);
        },
        "sendGCSMotionReport");
}
