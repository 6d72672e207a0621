/*
 * Adapts the shared ArduPilot plugin to submarines and feeds their extra telemetry into a fact
 * group of their own. factGroups() makes the group, initializeVehicle() hands it to the vehicle,
 * and from then on adjustIncomingMavlinkMessage() finds it by name on the vehicle and writes
 * readings into its facts before the base class sees the message. The other methods switch
 * features on or off, rename parameters and facts, choose images and indicators, and request the
 * data streams.
 */
#include "ArduSubFirmwarePlugin.h"

#include "APMSubmarineFactGroup.h"
#include "Fact.h"
#include "Tav.h"
#include "Vehicle.h"

#include <QUrl>

namespace {

// Has to agree with the newest release that makeRenames() fills in.
constexpr int subHighestRenamedMinorVersion = 6;
constexpr int joystickTXMode = 3;
constexpr int firstRenamedServo = 5;
constexpr int lastRenamedServo = 14;
constexpr uint32_t subCapabilities = FirmwarePlugin::CapabilitySetFlightMode |
                                     FirmwarePlugin::CapabilityPauseVehicle | FirmwarePlugin::CapabilityGuidedMode;
// factGroups() registers the group under this name and submarineGroupOf() looks it up by the same
// name, so both have to use this constant.
const QString submarineGroupName = QStringLiteral("apmSubInfo");

struct SubStreamRate {
    MAV_DATA_STREAM stream;
    uint16_t hertz;
};
constexpr SubStreamRate subStreamRates[] = {
    {MAV_DATA_STREAM_RAW_SENSORS, 2}, {MAV_DATA_STREAM_EXTENDED_STATUS, 2}, {MAV_DATA_STREAM_RC_CHANNELS, 2},
    {MAV_DATA_STREAM_POSITION, 3},    {MAV_DATA_STREAM_EXTRA1, 20},         {MAV_DATA_STREAM_EXTRA2, 10},
    {MAV_DATA_STREAM_EXTRA3, 3},
};

// NAMED_VALUE_FLOAT names the submarine reports, their facts and scales.
struct NamedValue {
    const char* name;
    const char* fact;
    double scale;
};
constexpr NamedValue namedValues[] = {
    {"CamTilt", "cameraTilt", Tav::percent},  {"TetherTrn", "tetherTurns", 1.0},
    {"Lights1", "lights1", Tav::percent},     {"Lights2", "lights2", Tav::percent},
    {"PilotGain", "pilotGain", Tav::percent}, {"InputHold", "inputHold", 1.0},
    {"RollPitch", "rollPitchToggle", 1.0},
};

// Wraps each address as a QUrl inside a QVariant and keeps the order given.
QVariantList urlsOf(std::initializer_list<const char*> files)
{
    QVariantList urls;
    for (const char* file : files) {
        urls.append(QVariant::fromValue(QUrl::fromUserInput(QLatin1String(file))));
    }
    return urls;
}

// Builds the table of new names to old names for releases 3.5 and 3.6. The servo names follow a
// pattern and are generated; the rest are listed one by one.
FirmwarePlugin::RemapParamNameMajorVersionMap makeRenames()
{
    FirmwarePlugin::FirmwarePlugin_ParamNameRemap release35;
    // Both ends are included, so servos 5 to 14 with four suffixes give 40 entries. The first is
    // SERVO5_FUNCTION, which leads to RC5_FUNCTION.
    for (int servo = firstRenamedServo; servo <= lastRenamedServo; ++servo) {
        for (const char* suffix : {"FUNCTION", "MIN", "MAX", "REVERSED"}) {
            release35.insert(QStringLiteral("SERVO%1_%2").arg(servo).arg(QLatin1String(suffix)),
                             QStringLiteral("RC%1_%2").arg(servo).arg(QLatin1String(suffix)));
        }
    }
    release35.insert(QStringLiteral("FENCE_ALT_MIN"), QStringLiteral("FENCE_DEPTH_MAX"));

    // The older names as the firmware spelt them.
    const FirmwarePlugin::FirmwarePlugin_ParamNameRemap release36 = {
        {QStringLiteral("BATT_ARM_VOLT"), QStringLiteral("ARMING_MIN_VOLT")},
        {QStringLiteral("BATT2_ARM_VOLT"), QStringLiteral("ARMING_MIN_VOLT2")},
        {QStringLiteral("BATT_AMP_PERVLT"), QStringLiteral("BATT_AMP_PERVOLT")},
        {QStringLiteral("BATT2_AMP_PERVLT"), QStringLiteral("BATT2_AMP_PERVOL")},
        {QStringLiteral("BATT_LOW_MAH"), QStringLiteral("FS_BATT_MAH")},
        {QStringLiteral("BATT_LOW_VOLT"), QStringLiteral("FS_BATT_VOLTAGE")},
        {QStringLiteral("BATT_FS_LOW_ACT"), QStringLiteral("FS_BATT_ENABLE")},
        {QStringLiteral("PSC_POSXY_P"), QStringLiteral("POS_XY_P")},
        {QStringLiteral("PSC_POSZ_P"), QStringLiteral("POS_Z_P")},
        {QStringLiteral("PSC_VELXY_P"), QStringLiteral("VEL_XY_P")},
        {QStringLiteral("PSC_VELXY_I"), QStringLiteral("VEL_XY_I")},
        {QStringLiteral("PSC_VELXY_IMAX"), QStringLiteral("VEL_XY_IMAX")},
        {QStringLiteral("PSC_VELZ_P"), QStringLiteral("VEL_Z_P")},
        {QStringLiteral("PSC_ACCZ_I"), QStringLiteral("ACCEL_Z_I")},
        {QStringLiteral("PSC_ACCZ_D"), QStringLiteral("ACCEL_Z_D")},
        {QStringLiteral("PSC_ACCZ_P"), QStringLiteral("ACCEL_Z_P")},
        {QStringLiteral("PSC_ACCZ_IMAX"), QStringLiteral("ACCEL_Z_IMAX")},
        {QStringLiteral("PSC_ACCZ_FILT"), QStringLiteral("ACCEL_Z_FILT")},
    };
    return {{APMFirmwarePlugin::renamedMajorVersion, {{5, release35}, {6, release36}}}};
}

// The vehicle's own submarine group; null on vehicles the plugin has not made one for.
FactGroup* submarineGroupOf(Vehicle* vehicle)
{
    // The name is tested first, so a vehicle without the group gives a plain null that callers can
    // check.
    if (!vehicle->factGroupNames().contains(submarineGroupName)) {
        return nullptr;
    }
    return vehicle->getFactGroup(submarineGroupName);
}

// Sets the group's fact for a name the submarine reports; other names change nothing.
void handleNamedValueFloat(FactGroup* submarineGroup, const mavlink_message_t& message)
{
    mavlink_named_value_float_t namedValue;
    mavlink_msg_named_value_float_decode(&message, &namedValue);
    // The name fills its field without a terminating NUL when it is 10 long.
    const int nameLength = static_cast<int>(qstrnlen(namedValue.name, sizeof(namedValue.name)));
    // The explicit length keeps the conversion inside the field: "Lights1" stops at its NUL after
    // 7 characters, and a 10-character name takes the whole field.
    const QString name = QString::fromUtf8(namedValue.name, nameLength);
    for (const NamedValue& known : namedValues) {
        // The comparison is exact and case-sensitive, so "lights1" would not match "Lights1".
        if (name == QLatin1String(known.name)) {
            // A scale of 1.0 leaves the reading as it came, while the entries with Tav::percent
            // turn a fraction into a percentage.
            submarineGroup->getFact(QLatin1String(known.fact))->setRawValue(namedValue.value * known.scale);
            return;
        }
    }
}

} // namespace

ArduSubFirmwarePlugin::ArduSubFirmwarePlugin()
{
    // The entries are not in numeric order: Manual, mode 19, stands first.
    _setModeTable({
        {19, "Manual", true},
        {0, "Stabilize", true},
        {1, "Acro", true},
        {2, "Depth Hold", true},
        {3, "Auto", true},
        {4, "Guided", true},
        {7, "Circle", true},
        {9, "Surface", false},
        {16, "Position Hold", true},
        {20, "Motor Detection", false},
    });
    // Replacement short descriptions by fact name, applied in adjustMetaData(). Facts not listed
    // keep their own description.
    _factDescriptions = {
        {QStringLiteral("altitudeRelative"), QStringLiteral("Depth")},
        {QStringLiteral("flightTime"), QStringLiteral("Dive Time")},
        {QStringLiteral("altitudeAMSL"), QString()},
        {QStringLiteral("hobbs"), QString()},
        {QStringLiteral("airSpeed"), QString()},
    };
}

void ArduSubFirmwarePlugin::initializeVehicle(Vehicle* vehicle)
{
    // The group made for this vehicle by factGroups() lives and dies with it.
    if (FactGroup* submarineGroup = submarineGroupOf(vehicle)) {
        // Moves ownership from the plugin to the vehicle, so the group is deleted with the vehicle
        // and not kept until the plugin goes.
        submarineGroup->setParent(vehicle);
    }
    APMFirmwarePlugin::initializeVehicle(vehicle);
}

bool ArduSubFirmwarePlugin::isCapable(const Vehicle* /*vehicle*/, uint32_t capabilities) const
{
    // True only when every requested bit is supported. Asking for flight mode and pause together
    // gives true, adding one bit outside the three gives false, and asking for 0 gives true.
    return (capabilities & subCapabilities) == capabilities;
}

int ArduSubFirmwarePlugin::defaultJoystickTXMode() const
{
    return joystickTXMode;
}

bool ArduSubFirmwarePlugin::supportsThrottleModeCenterZero() const
{
    return false;
}

bool ArduSubFirmwarePlugin::supportsRadio() const
{
    return false;
}

bool ArduSubFirmwarePlugin::supportsJSButton() const
{
    return true;
}

bool ArduSubFirmwarePlugin::supportsMotorInterference() const
{
    return false;
}

// Copies range and named values into the vehicle's group, then passes the message on unchanged and
// returns the base class's verdict. The facts are therefore updated whatever that verdict is.
bool ArduSubFirmwarePlugin::adjustIncomingMavlinkMessage(Vehicle* vehicle, mavlink_message_t* message)
{
    // Testing the id first spares all other messages the lookup of the group by name.
    if (message->msgid == MAVLINK_MSG_ID_RANGEFINDER || message->msgid == MAVLINK_MSG_ID_NAMED_VALUE_FLOAT) {
        // A vehicle without the group skips the update, but its message still reaches the base
        // class.
        if (FactGroup* submarineGroup = submarineGroupOf(vehicle)) {
            if (message->msgid == MAVLINK_MSG_ID_RANGEFINDER) {
                submarineGroup->getFact(QStringLiteral("rangefinderDistance"))
                    ->setRawValue(mavlink_msg_rangefinder_get_distance(message));
            } else {
                handleNamedValueFloat(submarineGroup, *message);
            }
        }
    }
    return APMFirmwarePlugin::adjustIncomingMavlinkMessage(vehicle, message);
}

const FirmwarePlugin::RemapParamNameMajorVersionMap& ArduSubFirmwarePlugin::paramNameRemapMajorVersionMap() const
{
    // makeRenames() runs once, on the first call; later calls return the same table.
    static const RemapParamNameMajorVersionMap renames = makeRenames();
    return renames;
}

int ArduSubFirmwarePlugin::remapParamNameHighestMinorVersion(int majorVersion) const
{
    // Gives 6 for renamedMajorVersion and -1 for any other major version.
    return majorVersion == renamedMajorVersion ? subHighestRenamedMinorVersion : -1;
}

QString ArduSubFirmwarePlugin::brandImageIndoor(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/APM/BrandImageSub");
}

QString ArduSubFirmwarePlugin::brandImageOutdoor(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/APM/BrandImageSub");
}

QString ArduSubFirmwarePlugin::vehicleImageOpaque(const Vehicle* /*vehicle*/) const
{
    return QStringLiteral("/qmlimages/subVehicleArrowOpaque.png");
}

QString ArduSubFirmwarePlugin::vehicleImageOutline(const Vehicle* /*vehicle*/) const
{
    // The outline uses the same picture as the opaque image.
    return QStringLiteral("/qmlimages/subVehicleArrowOpaque.png");
}

const QVariantList& ArduSubFirmwarePlugin::toolIndicators(const Vehicle* /*vehicle*/)
{
    // The list is built on the first call and kept in the plugin, so the returned reference is
    // good as long as the plugin lives.
    if (_subToolIndicatorUrls.isEmpty()) {
        _subToolIndicatorUrls = urlsOf({"qrc:/toolbar/MessageIndicator.qml", "qrc:/toolbar/BatteryIndicator.qml",
                                        "qrc:/toolbar/JoystickIndicator.qml"});
    }
    return _subToolIndicatorUrls;
}

const QVariantList& ArduSubFirmwarePlugin::modeIndicators(const Vehicle* /*vehicle*/)
{
    // Filled once, in the same way as the tool indicators.
    if (_subModeIndicatorUrls.isEmpty()) {
        _subModeIndicatorUrls = urlsOf({"qrc:/toolbar/ModeIndicator.qml", "qrc:/toolbar/ArmedIndicator.qml",
                                        "qrc:/toolbar/MultiVehicleSelector.qml"});
    }
    return _subModeIndicatorUrls;
}

const QMap<QString, FactGroup*>* ArduSubFirmwarePlugin::factGroups()
{
    // Until initializeVehicle hands it to its vehicle, the plugin keeps it.
    _factGroups.insert(submarineGroupName, new APMSubmarineFactGroup(this));
    return &_factGroups;
}

void ArduSubFirmwarePlugin::adjustMetaData(int /*vehicleType*/, FactMetaData* metaData)
{
    if (!metaData) {
        return;
    }
    // The match is on the fact's name alone, whatever the vehicle type. For example, "flightTime"
    // is shown as "Dive Time".
    const auto it = _factDescriptions.constFind(metaData->name());
    if (it != _factDescriptions.cend()) {
        metaData->setShortDescription(it.value());
    }
}

void ArduSubFirmwarePlugin::initializeStreamRates(Vehicle* vehicle)
{
    // Sends one request for each of the seven streams, from 2 Hz for the raw sensors up to 20 Hz
    // for EXTRA1.
    for (const SubStreamRate& rate : subStreamRates) {
        vehicle->requestDataStream(rate.stream, rate.hertz);
    }
}
