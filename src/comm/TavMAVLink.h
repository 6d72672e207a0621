#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

// A class of vehicles, written as the MAV_TYPE value that stands for it.
using VehicleClass_t = int;

// Stateless facts about MAVLink values: vehicle classes and display names.
// The two battery enumerations are exposed to QML through its meta-object.
class TavMAVLink : public QObject
{
    Q_OBJECT

public:
    // Copies of the MAVLink values, so QML can name them.
    enum MAV_BATTERY_FUNCTION {
        MAV_BATTERY_FUNCTION_UNKNOWN = 0,
        MAV_BATTERY_FUNCTION_ALL = 1,
        MAV_BATTERY_FUNCTION_PROPULSION = 2,
        MAV_BATTERY_FUNCTION_AVIONICS = 3,
        MAV_BATTERY_TYPE_PAYLOAD = 4,
    };
    Q_ENUM(MAV_BATTERY_FUNCTION)

    enum MAV_BATTERY_CHARGE_STATE {
        MAV_BATTERY_CHARGE_STATE_UNDEFINED = 0,
        MAV_BATTERY_CHARGE_STATE_OK = 1,
        MAV_BATTERY_CHARGE_STATE_LOW = 2,
        MAV_BATTERY_CHARGE_STATE_CRITICAL = 3,
        MAV_BATTERY_CHARGE_STATE_EMERGENCY = 4,
        MAV_BATTERY_CHARGE_STATE_FAILED = 5,
        MAV_BATTERY_CHARGE_STATE_UNHEALTHY = 6,
        MAV_BATTERY_CHARGE_STATE_CHARGING = 7,
    };
    Q_ENUM(MAV_BATTERY_CHARGE_STATE)

    static constexpr VehicleClass_t VehicleClassGeneric = 0;
    static constexpr VehicleClass_t VehicleClassFixedWing = 1;
    static constexpr VehicleClass_t VehicleClassMultiRotor = 2;
    static constexpr VehicleClass_t VehicleClassAirship = 7;
    static constexpr VehicleClass_t VehicleClassRoverBoat = 10;
    static constexpr VehicleClass_t VehicleClassSub = 12;
    static constexpr VehicleClass_t VehicleClassVTOL = 20;

    // MAV_CMD_DO_CHANGE_SPEED's throttle (param 3) that leaves the throttle as it is.
    static constexpr float changeSpeedThrottleUnchanged = -1.0f;

    explicit TavMAVLink(QObject* parent = nullptr);

    static VehicleClass_t vehicleClass(int mavType);
    // The firmware class of a MAV_AUTOPILOT value: PX4, ArduPilot, or generic for any other.
    static int firmwareClass(int firmwareType);
    // Every class but the airship, in the order the user picks from.
    static QList<VehicleClass_t> allVehicleClasses();
    static QString mavResultToString(int result);
    // One SYS_STATUS sensor bit.
    static QString mavSysStatusSensorToString(uint32_t sensor);
};
