/*
 * Gives the shared ArduPilot plugin its fixed-wing answers: mode table, pause mode, parameter
 * renames, offline parameter file and disarm parameter. The constructor passes the mode table to
 * the base class, and the remaining methods return constants without looking at a vehicle.
 */
#include "ArduPlaneFirmwarePlugin.h"

namespace {

// Minor versions are whole numbers, so this is release 3.10, which comes after 3.9. It has to
// agree with the newest minor in the rename table.
constexpr int planeHighestRenamedMinorVersion = 10;

} // namespace

ArduPlaneFirmwarePlugin::ArduPlaneFirmwarePlugin()
{
    // The numbers are the plane's own and cannot be shared with the copter: 5 is "FBW A" here but
    // "Loiter" there.
    _setModeTable({
        {0, "Manual", true},
        {1, "Circle", true},
        {2, "Stabilize", true},
        {3, "Training", true},
        {4, "Acro", true},
        {5, "FBW A", true},
        {6, "FBW B", true},
        {7, "Cruise", true},
        {8, "Autotune", true},
        {10, "Auto", true},
        {11, "RTL", true},
        {12, "Loiter", true},
        {13, "Takeoff", true},
        {14, "Avoid ADSB", false},
        {15, "Guided", true},
        {16, "Initializing", false},
        {17, "QuadPlane Stabilize", true},
        {18, "QuadPlane Hover", true},
        {19, "QuadPlane Loiter", true},
        {20, "QuadPlane Land", true},
        {21, "QuadPlane RTL", true},
        {22, "QuadPlane AutoTune", true},
        {23, "QuadPlane Acro", true},
        {24, "Thermal", true},
    });
}

QString ArduPlaneFirmwarePlugin::pauseFlightMode() const
{
    return QStringLiteral("Loiter");
}

// Under 3, then 10, BATT_ARM_VOLT leads to ARMING_VOLT_MIN, the name used before 3.10.
const FirmwarePlugin::RemapParamNameMajorVersionMap& ArduPlaneFirmwarePlugin::paramNameRemapMajorVersionMap() const
{
    // Under each release: the name from that release on -> the name before it.
    static const RemapParamNameMajorVersionMap renames = {
        {3,
         {{10,
           {{QStringLiteral("BATT_ARM_VOLT"), QStringLiteral("ARMING_VOLT_MIN")},
            {QStringLiteral("BATT2_ARM_VOLT"), QStringLiteral("ARMING_VOLT2_MIN")}}}}},
    };
    return renames;
}

int ArduPlaneFirmwarePlugin::remapParamNameHighestMinorVersion(int majorVersion) const
{
    // Gives 10 for renamedMajorVersion and -1 for any other major version.
    return majorVersion == renamedMajorVersion ? planeHighestRenamedMinorVersion : -1;
}

QString ArduPlaneFirmwarePlugin::offlineEditingParamFile(Vehicle* /*vehicle*/)
{
    return QStringLiteral(":/FirmwarePlugin/APM/Plane.OfflineEditing.params");
}

QString ArduPlaneFirmwarePlugin::autoDisarmParameter(Vehicle* /*vehicle*/)
{
    return QStringLiteral("LAND_DISARMDELAY");
}

// ArduPlane stores a waypoint's acceptance radius and pass-by distance
// where a copter keeps its hold.
bool ArduPlaneFirmwarePlugin::waypointHoldKept() const
{
    return false;
}
