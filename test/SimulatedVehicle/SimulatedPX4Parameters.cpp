#include "SimulatedPX4Parameters.h"

namespace SimulatedPX4Parameters {

QList<SimulatedParameter> setUpQuadrotor()
{
    const auto integer = [](const char* name, double value) {
        return SimulatedParameter{QLatin1String(name), MAV_PARAM_TYPE_INT32, value};
    };
    const auto real = [](const char* name, double value) {
        return SimulatedParameter{QLatin1String(name), MAV_PARAM_TYPE_REAL32, value};
    };
    // Sensor ids as PX4 builds them: bus type, bus, address and device type.
    return {
        integer("SYS_AUTOSTART", 4001),    integer("SYS_AUTOCONFIG", 0),     integer("CAL_GYRO0_ID", 2293768),
        integer("CAL_ACC0_ID", 1310988),   integer("CAL_MAG0_ID", 197388),   integer("SYS_HAS_MAG", 1),
        integer("COM_RC_IN_MODE", 0),      integer("RC_MAP_ROLL", 1),        integer("RC_MAP_PITCH", 2),
        integer("RC_MAP_THROTTLE", 3),     integer("RC_MAP_YAW", 4),         integer("RC_MAP_FLTMODE", 5),
        integer("BAT1_SOURCE", 0),         real("BAT1_V_CHARGED", 4.05),     real("BAT1_V_EMPTY", 3.6),
        integer("BAT1_N_CELLS", 4),
    };
}

} // namespace SimulatedPX4Parameters
