/*
 * Gives the shared ArduPilot plugin its rover answers: mode table, pause and follow modes,
 * parameter renames and the offline parameter file. The constructor passes the mode table to the
 * base class, and the mode-name methods return strings spelt as in that table. A request to change
 * altitude ends in a message to the user, and motion reports go on to a base-class helper.
 */
#include "ArduRoverFirmwarePlugin.h"

#include "TavApplication.h"

namespace {

// Has to agree with the newest minor listed under major 3 in the rename table.
constexpr int roverHighestRenamedMinorVersion = 5;

} // namespace

ArduRoverFirmwarePlugin::ArduRoverFirmwarePlugin()
{
    _setModeTable({
        {0, "Manual", true},
        {1, "Acro", true},
        {3, "Steering", true},
        {4, "Hold", true},
        {5, "Loiter", true},
        {6, "Follow", true},
        {7, "Simple", true},
        {10, "Auto", true},
        {11, "RTL", true},
        {12, "Smart RTL", true},
        {15, "Guided", true},
        {16, "Initializing", false},
    });
}

QString ArduRoverFirmwarePlugin::pauseFlightMode() const
{
    // Pausing uses mode 4, although the rover's table has a "Loiter" as well.
    return QStringLiteral("Hold");
}

bool ArduRoverFirmwarePlugin::supportsSmartRTL() const
{
    return true;
}

QString ArduRoverFirmwarePlugin::followFlightMode() const
{
    return QStringLiteral("Follow");
}

void ArduRoverFirmwarePlugin::guidedModeChangeAltitude(Vehicle* /*vehicle*/, double /*altitudeChange*/,
                                                       bool /*pauseVehicle*/)
{
    // Both the altitude and the pause request are ignored, so the vehicle is sent nothing and
    // keeps its current mode.
    tavApp()->showAppMessage(QStringLiteral("Change altitude not supported."));
}

bool ArduRoverFirmwarePlugin::supportsNegativeThrust(Vehicle* /*vehicle*/)
{
    return true;
}

// Under 3, then 5, BATT2_ARM_VOLT leads to ARMING_VOLT2_MIN, the name used before 3.5.
const FirmwarePlugin::RemapParamNameMajorVersionMap& ArduRoverFirmwarePlugin::paramNameRemapMajorVersionMap() const
{
    // Under each release: the name from that release on -> the name before it.
    static const RemapParamNameMajorVersionMap renames = {
        {3,
         {{5,
           {{QStringLiteral("BATT_ARM_VOLT"), QStringLiteral("ARMING_VOLT_MIN")},
            {QStringLiteral("BATT2_ARM_VOLT"), QStringLiteral("ARMING_VOLT2_MIN")}}}}},
    };
    return renames;
}

int ArduRoverFirmwarePlugin::remapParamNameHighestMinorVersion(int majorVersion) const
{
    // Gives 5 for renamedMajorVersion and -1 for any other major version.
    return majorVersion == renamedMajorVersion ? roverHighestRenamedMinorVersion : -1;
}

QString ArduRoverFirmwarePlugin::offlineEditingParamFile(Vehicle* /*vehicle*/)
{
    return QStringLiteral(":/FirmwarePlugin/APM/Rover.OfflineEditing.params");
}

void ArduRoverFirmwarePlugin::sendGCSMotionReport(Vehicle* vehicle, const FollowMe::GCSMotionReport& motionReport,
                                                  uint8_t estimationCapabilities)
{
    _sendGCSMotionReport(vehicle, motionReport, estimationCapabilities);
}
