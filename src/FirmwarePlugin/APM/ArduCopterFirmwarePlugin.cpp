/*
 * Supplies the copter's answers to the shared ArduPilot plugin: the mode table, the modes used for
 * pausing, landing, taking control and following, the parameter renames and the motor layout. The
 * constructor hands the table to the base class, and the mode-name methods return strings spelt
 * exactly as in that table. Landing and motion reports are passed on to base-class helpers.
 */
#include "ArduCopterFirmwarePlugin.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Vehicle.h"

namespace {

// Matches the newest minor release listed under major 3 in the rename table below, so the two have
// to be changed together.
constexpr int copterHighestRenamedMinorVersion = 7;

} // namespace

ArduCopterFirmwarePlugin::ArduCopterFirmwarePlugin()
{
    // Each entry carries its own mode number. The numbers have gaps, such as 8, 10 and 12, so an
    // entry's position in the list is not its mode number.
    _setModeTable({
        {0, "Stabilize", true},
        {1, "Acro", true},
        {2, "Altitude Hold", true},
        {3, "Auto", true},
        {4, "Guided", true},
        {5, "Loiter", true},
        {6, "RTL", true},
        {7, "Circle", true},
        {9, "Land", true},
        {11, "Drift", true},
        {13, "Sport", true},
        {14, "Flip", true},
        {15, "Autotune", true},
        {16, "Position Hold", true},
        {17, "Brake", true},
        {18, "Throw", true},
        {19, "Avoid ADSB", true},
        {20, "Guided No GPS", true},
        {21, "Smart RTL", true},
        {22, "Flow Hold", true},
        {23, "Follow", true},
        {24, "ZigZag", true},
        {25, "SystemID", true},
        {26, "AutoRotate", true},
        {27, "AutoRTL", true},
        {28, "Turtle", true},
    });
}

QString ArduCopterFirmwarePlugin::pauseFlightMode() const
{
    // Pausing uses mode 17, while taking control uses Loiter, mode 5.
    return QStringLiteral("Brake");
}

bool ArduCopterFirmwarePlugin::supportsSmartRTL() const
{
    return true;
}

QString ArduCopterFirmwarePlugin::landFlightMode() const
{
    return QStringLiteral("Land");
}

QString ArduCopterFirmwarePlugin::takeControlFlightMode() const
{
    return QStringLiteral("Loiter");
}

QString ArduCopterFirmwarePlugin::followFlightMode() const
{
    return QStringLiteral("Follow");
}

void ArduCopterFirmwarePlugin::guidedModeLand(Vehicle* vehicle)
{
    // The name comes from the virtual landFlightMode(), so a subclass that overrides it changes
    // this command as well.
    _setFlightModeAndValidate(vehicle, landFlightMode());
}

// The table nests major version, minor version, then new name to old name. For example, 3, then 6,
// then BATT_LOW_VOLT leads to FS_BATT_VOLTAGE, the name used before 3.6. It is built on the first
// call and kept for the rest of the run, so the returned reference stays valid.
const FirmwarePlugin::RemapParamNameMajorVersionMap& ArduCopterFirmwarePlugin::paramNameRemapMajorVersionMap() const
{
    // Under each release: the name from that release on -> the name before it.
    static const RemapParamNameMajorVersionMap renames = {
        {3,
         {{6,
           {{QStringLiteral("BATT_AMP_PERVLT"), QStringLiteral("BATT_AMP_PERVOL")},
            {QStringLiteral("BATT2_AMP_PERVLT"), QStringLiteral("BATT2_AMP_PERVOL")},
            {QStringLiteral("BATT_LOW_MAH"), QStringLiteral("FS_BATT_MAH")},
            {QStringLiteral("BATT_LOW_VOLT"), QStringLiteral("FS_BATT_VOLTAGE")},
            {QStringLiteral("BATT_FS_LOW_ACT"), QStringLiteral("FS_BATT_ENABLE")},
            {QStringLiteral("PSC_ACCZ_P"), QStringLiteral("ACCEL_Z_P")},
            {QStringLiteral("PSC_ACCZ_I"), QStringLiteral("ACCEL_Z_I")}}},
          {7,
           {{QStringLiteral("BATT_ARM_VOLT"), QStringLiteral("ARMING_VOLT_MIN")},
            {QStringLiteral("BATT2_ARM_VOLT"), QStringLiteral("ARMING_VOLT2_MIN")},
            {QStringLiteral("RC7_OPTION"), QStringLiteral("CH7_OPT")},
            {QStringLiteral("RC8_OPTION"), QStringLiteral("CH8_OPT")},
            {QStringLiteral("RC9_OPTION"), QStringLiteral("CH9_OPT")},
            {QStringLiteral("RC10_OPTION"), QStringLiteral("CH10_OPT")},
            {QStringLiteral("RC11_OPTION"), QStringLiteral("CH11_OPT")},
            {QStringLiteral("RC12_OPTION"), QStringLiteral("CH12_OPT")},
            {QStringLiteral("TUNE_MAX"), QStringLiteral("TUNE_LOW")}}}}},
        {4, {{0, {{QStringLiteral("TUNE_MIN"), QStringLiteral("TUNE_HIGH")}}}}},
    };
    return renames;
}

int ArduCopterFirmwarePlugin::remapParamNameHighestMinorVersion(int majorVersion) const
{
    // For renamedMajorVersion the answer is 7; any other major version gives -1, which is below
    // every real minor number.
    return majorVersion == renamedMajorVersion ? copterHighestRenamedMinorVersion : -1;
}

bool ArduCopterFirmwarePlugin::coaxialMotors(Vehicle* /*vehicle*/)
{
    return _coaxialFrameSeen();
}

bool ArduCopterFirmwarePlugin::xConfigMotors(Vehicle* vehicle)
{
    // FRAME is read afresh on each call, so a changed parameter takes effect at once: 0 gives
    // false, 1 or any other number gives true.
    return vehicle->parameterManager()
               ->getParameter(ParameterManager::defaultComponentId, QStringLiteral("FRAME"))
               ->rawValue()
               .toInt() != 0;
}

QString ArduCopterFirmwarePlugin::offlineEditingParamFile(Vehicle* /*vehicle*/)
{
    // The leading ":/" makes this a Qt resource path, not a file on disk.
    return QStringLiteral(":/FirmwarePlugin/APM/Copter.OfflineEditing.params");
}

QString ArduCopterFirmwarePlugin::autoDisarmParameter(Vehicle* /*vehicle*/)
{
    // This is the parameter's name; the caller has to look up the delay itself.
    return QStringLiteral("DISARM_DELAY");
}

void ArduCopterFirmwarePlugin::sendGCSMotionReport(Vehicle* vehicle, const FollowMe::GCSMotionReport& motionReport,
                                                   uint8_t estimationCapabilities)
{
    _sendGCSMotionReport(vehicle, motionReport, estimationCapabilities);
}
