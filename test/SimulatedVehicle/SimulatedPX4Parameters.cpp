#include "SimulatedPX4Parameters.h"

namespace {

SimulatedParameter integer(const char* name, double value)
{
    return SimulatedParameter{QLatin1String(name), MAV_PARAM_TYPE_INT32, value};
}

SimulatedParameter real(const char* name, double value)
{
    return SimulatedParameter{QLatin1String(name), MAV_PARAM_TYPE_REAL32, value};
}

// Sensor ids as PX4 builds them: bus type, bus, address and device type.
QList<SimulatedParameter> setUp(int airframe)
{
    return {
        integer("SYS_AUTOSTART", airframe), integer("SYS_AUTOCONFIG", 0),     integer("CAL_GYRO0_ID", 2293768),
        integer("CAL_ACC0_ID", 1310988),    integer("CAL_MAG0_ID", 197388),   integer("SYS_HAS_MAG", 1),
        integer("COM_RC_IN_MODE", 0),       integer("RC_MAP_ROLL", 1),        integer("RC_MAP_PITCH", 2),
        integer("RC_MAP_THROTTLE", 3),      integer("RC_MAP_YAW", 4),         integer("RC_MAP_FLTMODE", 5),
        integer("BAT1_SOURCE", 0),          real("BAT1_V_CHARGED", 4.05),     real("BAT1_V_EMPTY", 3.6),
        integer("BAT1_N_CELLS", 4),
    };
}

} // namespace

namespace SimulatedPX4Parameters {

QList<SimulatedParameter> setUpQuadrotor()
{
    // The generic quadrotor in X.
    return setUp(4001);
}

QList<SimulatedParameter> setUpFixedWing()
{
    // The standard plane of a current release, its airspeed sensor
    // calibrated: since 1.14 the sensor is counted by SYS_HAS_NUM_ASPD.
    QList<SimulatedParameter> parameters = setUp(2100);
    parameters << integer("SYS_HAS_NUM_ASPD", 1) << real("SENS_DPRES_OFF", 0.8);
    parameters << real("FW_AIRSPD_MIN", 10) << real("FW_AIRSPD_MAX", 20) << real("FW_AIRSPD_TRIM", 15);
    // As a plane ships: its mission must hold a landing.
    parameters << integer("MIS_TKO_LAND_REQ", 2);
    return parameters;
}

} // namespace SimulatedPX4Parameters
