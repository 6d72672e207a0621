/*
 * Supplies the default behaviour of an autopilot plugin and the few procedures that derived
 * plugins share. Most virtual methods give a neutral answer (false, empty, NaN, null) or tell the
 * user that guided mode is not supported, and a derived plugin overrides what its vehicles can do.
 * The protected helpers send an arm or mode request and then process events until the vehicle
 * reports the new state. They rely on setFlightMode and flightMode being inverse: one turns a mode
 * name into numbers, the other turns reported numbers back into the same name. The only state kept
 * is two lists of indicator URLs, filled on first use.
 */
#include "FirmwarePlugin.h"

#include "Autotune.h"
#include "CameraMetaData.h"
#include "GenericAutoPilotPlugin.h"
#include "LinkInterface.h"
#include "MAVLinkLib.h"
#include "MAVLinkProtocol.h"
#include "RadioComponentController.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavCameraControl.h"
#include "TavCameraManager.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGeoCoordinate>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>
#include <QUrl>

#include <limits>

TAV_LOGGING_CATEGORY(FirmwarePluginLog, "FirmwarePluginLog")

namespace {

// The mode flags that name a base mode, in the order their names are joined.
struct ModeFlagName {
    // One bit of the heartbeat's base mode, which is also 8 bits wide.
    uint8_t flag;
    const char* name;
};
// Flags that name no mode, such as armed, are left out, so arming does not change the name. The
// order matters to callers that compare names: "Manual Stabilize" and "Stabilize Manual" are
// different texts.
constexpr ModeFlagName modeFlagNames[] = {
    {MAV_MODE_FLAG_MANUAL_INPUT_ENABLED, "Manual"}, {MAV_MODE_FLAG_STABILIZE_ENABLED, "Stabilize"},
    {MAV_MODE_FLAG_GUIDED_ENABLED, "Guided"},       {MAV_MODE_FLAG_AUTO_ENABLED, "Auto"},
    {MAV_MODE_FLAG_TEST_ENABLED, "Test"},
};
// Given to toInt explicitly: "010" reads as ten, where base 0 would take it as octal eight.
constexpr int decimalBase = 10;
// With the 100 ms step this waits about 1.5 s for arming, plus the time spent handling events.
constexpr int armChecks = 15;
constexpr int flightModeTries = 3;
// 13 steps of 100 ms make each try last about 1.3 s, long enough for a heartbeat at the usual rate
// of one a second to arrive. Three tries take about 3.9 s in all.
constexpr int flightModeChecksPerTry = 13;
constexpr unsigned long waitStepMs = 100;

// The order here is the order of the returned list.
const char* const toolIndicatorFiles[] = {
    "qrc:/toolbar/MessageIndicator.qml",       "qrc:/toolbar/GPSIndicator.qml",
    "qrc:/toolbar/TelemetryRSSIIndicator.qml", "qrc:/toolbar/RCRSSIIndicator.qml",
    "qrc:/toolbar/BatteryIndicator.qml",       "qrc:/toolbar/RemoteIDIndicator.qml",
    "qrc:/toolbar/GimbalIndicator.qml",
};
const char* const modeIndicatorFiles[] = {
    "qrc:/toolbar/MultiVehicleSelector.qml",
    "qrc:/toolbar/LinkIndicator.qml",
};

// Taking the array by reference lets the compiler deduce its length, so a file can be added to an
// array without a count to update.
template <size_t N>
void fillUrlsOnce(QVariantList& urls, const char* const (&files)[N])
{
    // A filled list is left alone; otherwise every query would append the same URLs again.
    if (!urls.isEmpty()) {
        return;
    }
    for (const char* file : files) {
        urls.append(QVariant::fromValue(QUrl::fromUserInput(QLatin1String(file))));
    }
}

// Lets MAVLink traffic update the vehicle while a caller blocks on it.
void sleepAndProcessEvents()
{
    // Blocks the calling thread, so nothing arrives during the sleep itself; whatever came in
    // meanwhile is handled right after it. The callers' next check therefore sees the newest
    // state.
    QThread::msleep(waitStepMs);
    // User input stays queued until later, so a click cannot start a second command in the middle
    // of the wait. Timers, sockets and queued calls do run, and callers must expect any state to
    // have changed.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// Runs for each derived plugin too. The module name and version written here equal
// _controllersModule, _controllersMajor and _controllersMinor in the header and have to change
// with them, so that all setup controllers stay in one module.
FirmwarePlugin::FirmwarePlugin()
{
    qmlRegisterType<RadioComponentController>("Tavrion.Controllers", 1, 0, "RadioComponentController");
}

void FirmwarePlugin::showGuidedModeNotSupported()
{
    tavApp()->showAppMessage(tr("Guided mode not supported by Vehicle."));
}

// Each call creates another object, so the caller should ask once and keep the result.
AutoPilotPlugin* FirmwarePlugin::autopilotPlugin(Vehicle* vehicle)
{
    return new GenericAutoPilotPlugin(vehicle, vehicle);
}

void FirmwarePlugin::initializeVehicle(Vehicle* /*vehicle*/) {}

// An override has to compare the masked bits with the whole request. Asked for flight mode and
// takeoff, 1 | 16 = 17, a plugin that has only 1 must answer false, while a mere non-zero test of
// 17 & 1 would say true.
bool FirmwarePlugin::isCapable(const Vehicle* /*vehicle*/, uint32_t /*capabilities*/) const
{
    return false;
}

QStringList FirmwarePlugin::flightModes(Vehicle* /*vehicle*/)
{
    return QStringList();
}

// Works from the heartbeat's two mode numbers. Base mode 80 (64 + 16) gives "Manual Stabilize",
// and so does 208, which adds the armed bit; 81 has the custom bit, so with custom mode 5 it gives
// "Custom:0x5". Armed alone, 128, gives an empty name.
QString FirmwarePlugin::flightMode(uint8_t baseMode, uint32_t customMode) const
{
    if (baseMode == 0) {
        return QStringLiteral("PreFlight");
    }
    // Tested before the named flags, since those may be set as well while the custom number is
    // what defines the mode.
    if (baseMode & MAV_MODE_FLAG_CUSTOM_MODE_ENABLED) {
        return QStringLiteral("Custom:0x%1").arg(customMode, 0, Tav::hexBase);
    }
    QStringList names;
    for (const ModeFlagName& flagName : modeFlagNames) {
        if (baseMode & flagName.flag) {
            names.append(QLatin1String(flagName.name));
        }
    }
    return names.join(QLatin1Char(' '));
}

// Returning false makes _setFlightModeAndValidate give up before anything is sent. A plugin that
// offers modes has to override this together with flightMode.
bool FirmwarePlugin::setFlightMode(const QString& /*flightMode*/, uint8_t* /*baseMode*/, uint32_t* /*customMode*/)
{
    qCWarning(FirmwarePluginLog) << "FirmwarePlugin::setFlightMode called on base class, not supported";
    return false;
}

bool FirmwarePlugin::doSetModeCommandSupported() const
{
    return false;
}

// An empty name means that there is no such mode, here and in the other mode getters. An override
// has to return exactly what its flightMode produces, because _isInFlightMode compares the texts.
QString FirmwarePlugin::pauseFlightMode() const
{
    return QString();
}

QString FirmwarePlugin::missionFlightMode() const
{
    return QString();
}

QString FirmwarePlugin::rtlFlightMode() const
{
    return QString();
}

QString FirmwarePlugin::smartRTLFlightMode() const
{
    return QString();
}

bool FirmwarePlugin::supportsSmartRTL() const
{
    return false;
}

QString FirmwarePlugin::landFlightMode() const
{
    return QString();
}

QString FirmwarePlugin::takeControlFlightMode() const
{
    return QString();
}

bool FirmwarePlugin::isGuidedMode(const Vehicle* /*vehicle*/) const
{
    return false;
}

QString FirmwarePlugin::gotoFlightMode() const
{
    return QString();
}

QString FirmwarePlugin::followFlightMode() const
{
    return QString();
}

// Like the other guided actions here, this sends nothing to the vehicle and only informs the user.
void FirmwarePlugin::setGuidedMode(Vehicle* /*vehicle*/, bool /*guidedMode*/)
{
    showGuidedModeNotSupported();
}

void FirmwarePlugin::pauseVehicle(Vehicle* /*vehicle*/)
{
    showGuidedModeNotSupported();
}

void FirmwarePlugin::guidedModeRTL(Vehicle* /*vehicle*/, bool /*smartRTL*/)
{
    showGuidedModeNotSupported();
}

void FirmwarePlugin::guidedModeLand(Vehicle* /*vehicle*/)
{
    showGuidedModeNotSupported();
}

void FirmwarePlugin::guidedModeTakeoff(Vehicle* /*vehicle*/, double /*takeoffAltRel*/)
{
    showGuidedModeNotSupported();
}

double FirmwarePlugin::minimumTakeoffAltitude(Vehicle* /*vehicle*/)
{
    return _defaultMinimumTakeoffAltitude;
}

// NaN stands for "not known". It compares unequal to everything, itself included, so callers have
// to test with isnan. An override belongs together with multiRotorSpeedLimitsAvailable, as the
// airspeed limits do with fixedWingAirSpeedLimitsAvailable.
double FirmwarePlugin::maximumHorizontalSpeedMultirotor(Vehicle* /*vehicle*/)
{
    return std::numeric_limits<double>::quiet_NaN();
}

double FirmwarePlugin::maximumEquivalentAirspeed(Vehicle* /*vehicle*/)
{
    return std::numeric_limits<double>::quiet_NaN();
}

double FirmwarePlugin::minimumEquivalentAirspeed(Vehicle* /*vehicle*/)
{
    return std::numeric_limits<double>::quiet_NaN();
}

bool FirmwarePlugin::hasGripper(const Vehicle* /*vehicle*/) const
{
    return false;
}

bool FirmwarePlugin::multiRotorSpeedLimitsAvailable(Vehicle* /*vehicle*/)
{
    return false;
}

bool FirmwarePlugin::fixedWingAirSpeedLimitsAvailable(Vehicle* /*vehicle*/)
{
    return false;
}

void FirmwarePlugin::startMission(Vehicle* /*vehicle*/)
{
    showGuidedModeNotSupported();
}

void FirmwarePlugin::guidedModeGotoLocation(Vehicle* /*vehicle*/, const QGeoCoordinate& /*gotoCoord*/)
{
    showGuidedModeNotSupported();
}

void FirmwarePlugin::guidedModeChangeAltitude(Vehicle* /*vehicle*/, double /*altitudeChange*/, bool /*pauseVehicle*/)
{
    showGuidedModeNotSupported();
}

void FirmwarePlugin::guidedModeChangeGroundSpeedMetersSecond(Vehicle* /*vehicle*/, double /*groundspeed*/)
{
    showGuidedModeNotSupported();
}

void FirmwarePlugin::guidedModeChangeEquivalentAirspeedMetersSecond(Vehicle* /*vehicle*/, double /*airspeed*/)
{
    showGuidedModeNotSupported();
}

int FirmwarePlugin::defaultJoystickTXMode() const
{
    return RadioComponentController::defaultTransmitterMode;
}

bool FirmwarePlugin::supportsThrottleModeCenterZero() const
{
    return true;
}

bool FirmwarePlugin::supportsNegativeThrust(Vehicle* /*vehicle*/)
{
    return false;
}

bool FirmwarePlugin::supportsRadio() const
{
    return true;
}

bool FirmwarePlugin::supportsJSButton() const
{
    return false;
}

bool FirmwarePlugin::supportsMotorInterference() const
{
    return true;
}

bool FirmwarePlugin::adjustIncomingMavlinkMessage(Vehicle* /*vehicle*/, mavlink_message_t* /*message*/)
{
    return true;
}

void FirmwarePlugin::adjustOutgoingMavlinkMessageThreadSafe(Vehicle* /*vehicle*/, LinkInterface* /*link*/,
                                                            mavlink_message_t* /*message*/)
{
}

bool FirmwarePlugin::sendHomePositionToVehicle() const
{
    return false;
}

bool FirmwarePlugin::waypointHeadingKept() const
{
    return true;
}

bool FirmwarePlugin::waypointHoldKept() const
{
    return true;
}

// No finite hold exceeds infinity, so a comparison with this limit accepts them all. It fits the
// neighbouring defaults, which say that the vehicle stores a waypoint just as it was sent.
double FirmwarePlugin::waypointHoldMaximum() const
{
    return std::numeric_limits<double>::infinity();
}

bool FirmwarePlugin::waypointHoldWholeSeconds() const
{
    return false;
}

QStringList FirmwarePlugin::airspeedLimitParameters(const Vehicle* /*vehicle*/) const
{
    return {};
}

// Both outputs are written in any case; -1 marks the version as unknown.
void FirmwarePlugin::getParameterMetaDataVersionInfo(const QString& /*metaDataFile*/, int& majorVersion,
                                                     int& minorVersion) const
{
    majorVersion = -1;
    minorVersion = -1;
}

QString FirmwarePlugin::_internalParameterMetaDataFile(const Vehicle* /*vehicle*/) const
{
    return QString();
}

// Pairs with _getMetaDataForFact: no object is loaded here, so that method ignores the one it is
// handed and returns null. A plugin with its own metadata has to override both.
QObject* FirmwarePlugin::_loadParameterMetaData(const QString& /*metaDataFile*/)
{
    return nullptr;
}

FactMetaData* FirmwarePlugin::_getMetaDataForFact(QObject* /*parameterMetaData*/, const QString& /*name*/,
                                                  FactMetaData::ValueType_t /*type*/, MAV_TYPE /*vehicleType*/)
{
    return nullptr;
}

QList<MAV_CMD> FirmwarePlugin::supportedMissionCommands(VehicleClass_t /*vehicleClass*/) const
{
    return QList<MAV_CMD>();
}

QString FirmwarePlugin::missionCommandOverrides(VehicleClass_t vehicleClass) const
{
    switch (vehicleClass) {
    case TavMAVLink::VehicleClassGeneric:
        return QStringLiteral(":/json/MavCmdInfoCommon.json");
    case TavMAVLink::VehicleClassFixedWing:
        return QStringLiteral(":/json/MavCmdInfoFixedWing.json");
    case TavMAVLink::VehicleClassMultiRotor:
        return QStringLiteral(":/json/MavCmdInfoMultiRotor.json");
    case TavMAVLink::VehicleClassRoverBoat:
        return QStringLiteral(":/json/MavCmdInfoRover.json");
    case TavMAVLink::VehicleClassSub:
        return QStringLiteral(":/json/MavCmdInfoSub.json");
    case TavMAVLink::VehicleClassVTOL:
        return QStringLiteral(":/json/MavCmdInfoVTOL.json");
    // A value that is no single vehicle class ends here, with a warning and an empty path.
    default:
        qCWarning(FirmwarePluginLog) << "FirmwarePlugin::missionCommandOverrides called with bad VehicleClass_t:"
                                     << vehicleClass;
        return QString();
    }
}

const FirmwarePlugin::RemapParamNameMajorVersionMap& FirmwarePlugin::paramNameRemapMajorVersionMap() const
{
    // Static because the method returns a reference, which would dangle if it named an ordinary
    // local. The map stays empty, which agrees with the highest minor version of 0 below.
    static const RemapParamNameMajorVersionMap noRenames;
    return noRenames;
}

int FirmwarePlugin::remapParamNameHighestMinorVersion(int /*majorVersion*/) const
{
    return 0;
}

bool FirmwarePlugin::coaxialMotors(Vehicle* /*vehicle*/)
{
    return false;
}

bool FirmwarePlugin::xConfigMotors(Vehicle* /*vehicle*/)
{
    return false;
}

QString FirmwarePlugin::offlineEditingParamFile(Vehicle* /*vehicle*/)
{
    return QString();
}

QString FirmwarePlugin::brandImageIndoor(const Vehicle* /*vehicle*/) const
{
    return QString();
}

QString FirmwarePlugin::brandImageOutdoor(const Vehicle* /*vehicle*/) const
{
    return QString();
}

QString FirmwarePlugin::vehicleImageOpaque(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/vehicleArrowOpaque.svg");
}

QString FirmwarePlugin::vehicleImageOutline(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/vehicleArrowOutline.svg");
}

QString FirmwarePlugin::vehicleImageCompass(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/compassInstrumentArrow.svg");
}

const QVariantList& FirmwarePlugin::toolIndicators(const Vehicle* /*vehicle*/)
{
    // The list belongs to the plugin and the vehicle is ignored, so all vehicles of this plugin
    // share one list.
    fillUrlsOnce(_toolIndicatorUrls, toolIndicatorFiles);
    return _toolIndicatorUrls;
}

const QVariantList& FirmwarePlugin::modeIndicators(const Vehicle* /*vehicle*/)
{
    fillUrlsOnce(_modeIndicatorUrls, modeIndicatorFiles);
    return _modeIndicatorUrls;
}

const QVariantList& FirmwarePlugin::cameraList(const Vehicle* /*vehicle*/)
{
    // The application outlives every plugin and every camera entry.
    return CameraMetaData::knownCameraList(QCoreApplication::instance());
}

TavCameraManager* FirmwarePlugin::createCameraManager(Vehicle* vehicle)
{
    return new TavCameraManager(vehicle);
}

TavCameraControl* FirmwarePlugin::createCameraControl(const mavlink_camera_information_t* info, Vehicle* vehicle,
                                                      int componentId, QObject* parent)
{
    return new TavCameraControl(info, vehicle, componentId, parent);
}

const QMap<QString, FactGroup*>* FirmwarePlugin::factGroups()
{
    return nullptr;
}

// Writes zeros instead of leaving the outputs alone, so the caller never reads uninitialised
// values.
void FirmwarePlugin::batteryConsumptionData(Vehicle* /*vehicle*/, int& mAhBattery, double& hoverAmps,
                                            double& cruiseAmps) const
{
    mAhBattery = 0;
    hoverAmps = 0;
    cruiseAmps = 0;
}

QString FirmwarePlugin::autoDisarmParameter(Vehicle* /*vehicle*/)
{
    return QString();
}

bool FirmwarePlugin::hasGimbal(Vehicle* /*vehicle*/, bool& rollSupported, bool& pitchSupported, bool& yawSupported)
{
    // The axes are cleared although the result is false, so a caller that looks only at them gets
    // a consistent answer.
    rollSupported = false;
    pitchSupported = false;
    yawSupported = false;
    return false;
}

// Widens without moving bits: 0x0004 becomes 0x00000004. A family that keeps its mode in the upper
// half of the custom mode has to override this and shift the value up, to 0x00040000 in this
// example.
uint32_t FirmwarePlugin::highLatencyCustomModeTo32Bits(uint16_t highLatencyCustomMode)
{
    return highLatencyCustomMode;
}

void FirmwarePlugin::adjustMetaData(int /*vehicleType*/, FactMetaData* /*metaData*/) {}

void FirmwarePlugin::sendGCSMotionReport(Vehicle* vehicle, const FollowMe::GCSMotionReport& motionReport,
                                         uint8_t estimationCapabilities)
{
    // The braces zero the whole message, so fields not assigned below, such as acceleration and
    // attitude, go out as 0. The receiver learns from est_capabilities which fields are meant.
    mavlink_follow_target_t followTarget{};
    // Both operands have to be milliseconds of the same epoch; their difference is the time since
    // Tav::bootTimeMsecs.
    followTarget.timestamp = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch() - Tav::bootTimeMsecs);
    followTarget.est_capabilities = estimationCapabilities;
    // Copied without conversion: FOLLOW_TARGET carries degrees times 1e7 as integers, so the
    // report must already hold them that way, 47.5 degrees as 475000000.
    followTarget.lat = motionReport.latInt;
    followTarget.lon = motionReport.lonInt;
    followTarget.alt = static_cast<float>(motionReport.altMetersAMSL);
    followTarget.vel[0] = static_cast<float>(motionReport.velocityX);
    followTarget.vel[1] = static_cast<float>(motionReport.velocityY);
    followTarget.position_cov[0] = static_cast<float>(motionReport.positionStdDev[0]);
    followTarget.position_cov[2] = static_cast<float>(motionReport.positionStdDev[2]);

    const auto gcsSystemId = static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId());
    // The message is encoded inside the callback because MAVLink counts sequence numbers per
    // channel, and the channel is known only once the link is chosen. The callback captures locals
    // by reference, so it must not be run after this method returns.
    vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_follow_target_encode_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                  &followTarget);
        },
        "sendGCSMotionReport");
}

QString FirmwarePlugin::getHobbsMeter(Vehicle* /*vehicle*/)
{
    return QStringLiteral("Not Supported");
}

Autotune* FirmwarePlugin::createAutotune(Vehicle* vehicle)
{
    return new Autotune(vehicle);
}

QString FirmwarePlugin::_getLatestVersionFileUrl(Vehicle* /*vehicle*/)
{
    return QString();
}

QString FirmwarePlugin::_versionRegex()
{
    return QString();
}

int FirmwarePlugin::versionCompare(const Vehicle* vehicle, const QString& compare) const
{
    return versionCompare(vehicle->firmwareMajorVersion(), vehicle->firmwareMinorVersion(),
                          vehicle->firmwarePatchVersion(), compare);
}

// Compares numbers, not text: 1.10.0 against "1.9.3" gives 1, since 10 is greater than 9. "1.9"
// has only two parts and gives -1, and "1.9.0-rc1" counts as 1.9.0, because "0-rc1" is no number.
int FirmwarePlugin::versionCompare(int major, int minor, int patch, const QString& compare)
{
    // Empty parts are kept so that they still count: "1.2." splits into three parts and is read as
    // 1.2.0.
    const QStringList parts = compare.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Has to come before the parts are read, as the code below indexes exactly three.
    if (parts.size() != _versionPartCount) {
        qCWarning(FirmwarePluginLog) << "Error parsing version number: wrong format";
        return -1;
    }
    // A part that is no number counts as 0, as toInt gives on failure.
    const int theirs[_versionPartCount] = {parts[0].toInt(nullptr, decimalBase), parts[1].toInt(nullptr, decimalBase),
                                          parts[2].toInt(nullptr, decimalBase)};
    const int ours[_versionPartCount] = {major, minor, patch};
    // Goes from major to patch, and the first difference decides: 2.0.0 is newer than "1.9.9"
    // whatever follows the major number.
    for (int i = 0; i < _versionPartCount; ++i) {
        if (ours[i] != theirs[i]) {
            return ours[i] > theirs[i] ? 1 : -1;
        }
    }
    return 0;
}

bool FirmwarePlugin::_armVehicleAndValidate(Vehicle* vehicle)
{
    if (vehicle->armed()) {
        return true;
    }
    // Sent once, before the loop, and not repeated. The first parameter, 1, asks to arm; the
    // second, 0, asks for it without force, so the autopilot can still refuse.
    vehicle->_sendMavCommandWorker(false, false, nullptr, vehicle->defaultComponentId(), MAV_CMD_COMPONENT_ARM_DISARM,
                                   MAV_FRAME_GLOBAL, 1.0f, 0.0f, 0.0f, 0.0f, 0.0, 0.0, 0.0f);
    // The events processed below may remove the vehicle.
    const QPointer<Vehicle> guardedVehicle = vehicle;
    // Running out of checks means only that arming was not seen in time; the vehicle may still arm
    // after false is returned.
    for (int check = 0; check < armChecks; ++check) {
        // Checked in each round before the pointer is used, because the previous round's events
        // may have deleted the vehicle.
        if (!guardedVehicle) {
            return false;
        }
        if (guardedVehicle->armed()) {
            return true;
        }
        sleepAndProcessEvents();
    }
    return false;
}

// The plugin asks for its modes by their numbers and recognises them by
// the heartbeat's numbers: a vehicle that lists its own modes may spell
// them otherwise ("GUIDED", "GUID"), and its names serve the user only.
bool FirmwarePlugin::_setFlightModeAndValidate(Vehicle* vehicle, const QString& flightMode)
{
    // A vehicle already in the mode is sent nothing.
    if (_isInFlightMode(vehicle, flightMode)) {
        return true;
    }
    uint8_t baseMode = 0;
    uint32_t customMode = 0;
    if (!setFlightMode(flightMode, &baseMode, &customMode)) {
        return false;
    }
    // Asks by number, before anything is sent, so an unknown mode fails at once instead of after
    // all the tries.
    if (!vehicle->flightModeOffered(customMode)) {
        qCWarning(FirmwarePluginLog) << "Vehicle does not offer flight mode" << flightMode << customMode;
        return false;
    }
    // The events processed below may remove the vehicle.
    const QPointer<Vehicle> guardedVehicle = vehicle;
    // The guard in the condition covers a vehicle that vanished in the last wait of the previous
    // try, just before it would be used again.
    for (int attempt = 0; attempt < flightModeTries && guardedVehicle; ++attempt) {
        // Sent anew in each try, since a message can be lost on the link; asking again for the
        // same mode does no harm.
        guardedVehicle->setFlightModeNumbers(baseMode, customMode);
        for (int check = 0; check < flightModeChecksPerTry; ++check) {
            if (!guardedVehicle) {
                return false;
            }
            if (_isInFlightMode(guardedVehicle, flightMode)) {
                return true;
            }
            sleepAndProcessEvents();
        }
    }
    return false;
}

// Translates the reported numbers through the virtual flightMode and compares the names, case
// included. Different numbers that a plugin gives the same name therefore count as the same mode.
bool FirmwarePlugin::_isInFlightMode(const Vehicle* vehicle, const QString& flightMode) const
{
    // The parameter hides the method of the same name, hence the explicit this.
    return this->flightMode(vehicle->baseMode(), vehicle->customMode()) == flightMode;
}
