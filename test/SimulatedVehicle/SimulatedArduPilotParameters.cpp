/*
 * Builds the parameter list of an ArduPilot vehicle whose setup is already done. Common entries
 * come first, then those that depend on the vehicle type, then the calibration of the four stick
 * channels.
 */
#include "SimulatedArduPilotParameters.h"

namespace SimulatedArduPilotParameters {

QList<SimulatedParameter> setUp(MAV_TYPE vehicleType)
{
    // The four sticks map to channels 1 to 4, the ones calibrated below. The non-zero
    // accelerometer offset stands for a finished calibration, the zero compass ids for no compass.
    QList<SimulatedParameter> parameters{{QStringLiteral("RCMAP_ROLL"), MAV_PARAM_TYPE_INT8, 1},
                                         {QStringLiteral("RCMAP_PITCH"), MAV_PARAM_TYPE_INT8, 2},
                                         {QStringLiteral("RCMAP_THROTTLE"), MAV_PARAM_TYPE_INT8, 3},
                                         {QStringLiteral("RCMAP_YAW"), MAV_PARAM_TYPE_INT8, 4},
                                         {QStringLiteral("INS_ACCOFFS_X"), MAV_PARAM_TYPE_REAL32, 0.02},
                                         {QStringLiteral("COMPASS_DEV_ID"), MAV_PARAM_TYPE_INT32, 0},
                                         {QStringLiteral("COMPASS_DEV_ID2"), MAV_PARAM_TYPE_INT32, 0},
                                         {QStringLiteral("COMPASS_DEV_ID3"), MAV_PARAM_TYPE_INT32, 0}};
    // ArduCopter's 1 is a quad, the rover's a rover.
    if (vehicleType != MAV_TYPE_FIXED_WING) {
        // Reached for every type other than fixed wing, not just copters and rovers.
        parameters.append({QStringLiteral("FRAME_CLASS"), MAV_PARAM_TYPE_INT8, 1});
    } else {
        // ArduPlane's airspeed limits and cruise, by their names since 4.5.
        parameters.append({QStringLiteral("AIRSPEED_MIN"), MAV_PARAM_TYPE_INT16, 10});
        parameters.append({QStringLiteral("AIRSPEED_MAX"), MAV_PARAM_TYPE_INT16, 30});
        parameters.append({QStringLiteral("AIRSPEED_CRUISE"), MAV_PARAM_TYPE_REAL32, 22});
    }
    // Channel 3 yields RC3_MIN 1012, RC3_MAX 1988 and RC3_TRIM 1500, the trim being the middle of
    // the range.
    for (int channel = 1; channel <= 4; ++channel) {
        parameters.append({QStringLiteral("RC%1_MIN").arg(channel), MAV_PARAM_TYPE_INT16, 1012});
        parameters.append({QStringLiteral("RC%1_MAX").arg(channel), MAV_PARAM_TYPE_INT16, 1988});
        parameters.append({QStringLiteral("RC%1_TRIM").arg(channel), MAV_PARAM_TYPE_INT16, 1500});
    }
    return parameters;
}

} // namespace SimulatedArduPilotParameters
