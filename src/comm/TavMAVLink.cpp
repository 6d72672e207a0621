/*
 * Translates raw MAVLink numbers into coarser classes or display strings, by switches and one
 * lookup table. The functions are static and depend on their arguments and constant tables alone,
 * so no instance or call order is needed. A number that is not recognised does not fail: it ends
 * as the generic class or as a text that says unknown.
 */
#include "TavMAVLink.h"

#include "MAVLinkLib.h"

#include <QtDebug>

namespace {

// The name points at a string literal, so nothing is owned or freed. It is read as Latin-1, which
// rules out other characters in the table.
struct SensorName {
    uint32_t bit;
    const char* name;
};

} // namespace

TavMAVLink::TavMAVLink(QObject* parent)
    : QObject(parent)
{
}

// The two known autopilots come back unchanged, and every other value collapses to generic: 12
// (PX4) stays 12, while 8 (invalid) becomes 0.
int TavMAVLink::firmwareClass(int firmwareType)
{
    if (firmwareType == MAV_AUTOPILOT_PX4 || firmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA) {
        return firmwareType;
    }
    return MAV_AUTOPILOT_GENERIC;
}

// Folds related types into one class whose value is itself a MAV_TYPE: a hexarotor, 13, gives 2.
// Each class value maps to itself, so passing a result in again changes nothing.
VehicleClass_t TavMAVLink::vehicleClass(int mavType)
{
    switch (mavType) {
    case MAV_TYPE_FIXED_WING:
        return VehicleClassFixedWing;
    case MAV_TYPE_QUADROTOR:
    case MAV_TYPE_COAXIAL:
    case MAV_TYPE_HELICOPTER:
    case MAV_TYPE_HEXAROTOR:
    case MAV_TYPE_OCTOROTOR:
    case MAV_TYPE_TRICOPTER:
        return VehicleClassMultiRotor;
    case MAV_TYPE_AIRSHIP:
        return VehicleClassAirship;
    case MAV_TYPE_GROUND_ROVER:
    case MAV_TYPE_SURFACE_BOAT:
        return VehicleClassRoverBoat;
    case MAV_TYPE_SUBMARINE:
        return VehicleClassSub;
    case MAV_TYPE_VTOL_TAILSITTER_DUOROTOR:
    case MAV_TYPE_VTOL_TAILSITTER_QUADROTOR:
    case MAV_TYPE_VTOL_TILTROTOR:
    case MAV_TYPE_VTOL_FIXEDROTOR:
    case MAV_TYPE_VTOL_TAILSITTER:
    case MAV_TYPE_VTOL_TILTWING:
    case MAV_TYPE_VTOL_RESERVED5:
        return VehicleClassVTOL;
    // A type without a case above lands here silently. With an int parameter the compiler cannot
    // point out a missing enumerator.
    default:
        return VehicleClassGeneric;
    }
}

// vehicleClass() can also return the airship class, so its result is not always found in this
// list. The caller gets an implicitly shared copy, and changing that leaves the static list alone.
QList<VehicleClass_t> TavMAVLink::allVehicleClasses()
{
    // Function-local statics are initialised once, thread-safely.
    static const QList<VehicleClass_t> classes = {
        VehicleClassFixedWing, VehicleClassRoverBoat, VehicleClassSub,
        VehicleClassMultiRotor, VehicleClassVTOL, VehicleClassGeneric,
    };
    return classes;
}

QString TavMAVLink::mavResultToString(int result)
{
    switch (result) {
    case MAV_RESULT_ACCEPTED:
        return QStringLiteral("MAV_RESULT_ACCEPTED");
    case MAV_RESULT_TEMPORARILY_REJECTED:
        return QStringLiteral("MAV_RESULT_TEMPORARILY_REJECTED");
    case MAV_RESULT_DENIED:
        return QStringLiteral("MAV_RESULT_DENIED");
    case MAV_RESULT_UNSUPPORTED:
        return QStringLiteral("MAV_RESULT_UNSUPPORTED");
    case MAV_RESULT_FAILED:
        return QStringLiteral("MAV_RESULT_FAILED");
    case MAV_RESULT_IN_PROGRESS:
        return QStringLiteral("MAV_RESULT_IN_PROGRESS");
    default:
        // Keeps the number readable for the log or the user: 42 gives "MAV_RESULT unknown 42".
        return QStringLiteral("MAV_RESULT unknown %1").arg(result);
    }
}

// Expects exactly one bit, not a whole status mask, because entries are compared for equality. 1
// gives "Gyro" and 2 gives "Accelerometer", but 3, both bits together, matches nothing and gives
// "Unknown sensor". A caller with a mask has to split it and ask bit by bit.
QString TavMAVLink::mavSysStatusSensorToString(uint32_t sensor)
{
    static const SensorName sensorNames[] = {
        {MAV_SYS_STATUS_SENSOR_3D_GYRO, "Gyro"},
        {MAV_SYS_STATUS_SENSOR_3D_ACCEL, "Accelerometer"},
        {MAV_SYS_STATUS_SENSOR_3D_MAG, "Magnetometer"},
        {MAV_SYS_STATUS_SENSOR_ABSOLUTE_PRESSURE, "Absolute pressure"},
        {MAV_SYS_STATUS_SENSOR_DIFFERENTIAL_PRESSURE, "Differential pressure"},
        {MAV_SYS_STATUS_SENSOR_GPS, "GPS"},
        {MAV_SYS_STATUS_SENSOR_OPTICAL_FLOW, "Optical flow"},
        {MAV_SYS_STATUS_SENSOR_VISION_POSITION, "Computer vision position"},
        {MAV_SYS_STATUS_SENSOR_LASER_POSITION, "Laser based position"},
        {MAV_SYS_STATUS_SENSOR_EXTERNAL_GROUND_TRUTH, "External ground truth"},
        {MAV_SYS_STATUS_SENSOR_ANGULAR_RATE_CONTROL, "Angular rate control"},
        {MAV_SYS_STATUS_SENSOR_ATTITUDE_STABILIZATION, "Attitude stabilization"},
        {MAV_SYS_STATUS_SENSOR_YAW_POSITION, "Yaw position"},
        {MAV_SYS_STATUS_SENSOR_Z_ALTITUDE_CONTROL, "Z/altitude control"},
        {MAV_SYS_STATUS_SENSOR_XY_POSITION_CONTROL, "X/Y position control"},
        {MAV_SYS_STATUS_SENSOR_MOTOR_OUTPUTS, "Motor outputs / control"},
        {MAV_SYS_STATUS_SENSOR_RC_RECEIVER, "RC receiver"},
        {MAV_SYS_STATUS_SENSOR_3D_GYRO2, "Gyro 2"},
        {MAV_SYS_STATUS_SENSOR_3D_ACCEL2, "Accelerometer 2"},
        {MAV_SYS_STATUS_SENSOR_3D_MAG2, "Magnetometer 2"},
        {MAV_SYS_STATUS_GEOFENCE, "GeoFence"},
        {MAV_SYS_STATUS_AHRS, "AHRS"},
        {MAV_SYS_STATUS_TERRAIN, "Terrain"},
        {MAV_SYS_STATUS_REVERSE_MOTOR, "Motors reversed"},
        {MAV_SYS_STATUS_LOGGING, "Logging"},
        {MAV_SYS_STATUS_SENSOR_BATTERY, "Battery"},
        {MAV_SYS_STATUS_SENSOR_PROXIMITY, "Proximity"},
        {MAV_SYS_STATUS_SENSOR_SATCOM, "Satellite Communication"},
        {MAV_SYS_STATUS_PREARM_CHECK, "Pre-Arm Check"},
        {MAV_SYS_STATUS_OBSTACLE_AVOIDANCE, "Avoidance/collision prevention"},
        {MAV_SYS_STATUS_SENSOR_PROPULSION, "Propulsion"},
    };
    for (const SensorName& sensorName : sensorNames) {
        if (sensorName.bit == sensor) {
            return QString::fromLatin1(sensorName.name);
        }
    }
    // Reached for 0 and for combined bits too, and it logs on each such call.
    qWarning() << "TavMAVLink::mavSysStatusSensorToString: Unknown sensor" << sensor;
    return QStringLiteral("Unknown sensor");
}
