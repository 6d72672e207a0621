/*
 * Splits a SYS_STATUS message into readiness to fly, overall sensor health and the sensor bit
 * masks, signalling a value when it changes. For some ArduPilot vehicles the same message also
 * drives the armed state.
 */
#include "Vehicle.h"

namespace {

constexpr uint32_t prearmCheckBit = MAV_SYS_STATUS_PREARM_CHECK;
constexpr uint32_t motorOutputsBit = MAV_SYS_STATUS_SENSOR_MOTOR_OUTPUTS;

} // namespace

void Vehicle::_handleSysStatus(const mavlink_message_t& message)
{
    mavlink_sys_status_t sysStatus;
    mavlink_msg_sys_status_decode(&message, &sysStatus);
    const quint32 present = sysStatus.onboard_control_sensors_present;
    const quint32 enabled = sysStatus.onboard_control_sensors_enabled;
    const quint32 health = sysStatus.onboard_control_sensors_health;

    _sysStatusSensorInfo.update(sysStatus);

    // Firmware that never enables the prearm check says nothing about readiness.
    if (enabled & prearmCheckBit) {
        // Set once and not taken back here: a later message without the prearm bit leaves both
        // readiness values as they were.
        if (!_readyToFlyAvailable) {
            _readyToFlyAvailable = true;
            emit readyToFlyAvailableChanged(true);
        }
        const bool readyToFly = health & prearmCheckBit;
        if (readyToFly != _readyToFly) {
            _readyToFly = readyToFly;
            emit readyToFlyChanged(_readyToFly);
        }
    }

    // Sensors that are not enabled do not count. Enabled 0110 with health 0100 gives 0100, which
    // differs from enabled, so not all are healthy; with nothing enabled the result is true.
    const bool allSensorsHealthy = (enabled & health) == enabled;
    if (allSensorsHealthy != _allSensorsHealthy) {
        _allSensorsHealthy = allSensorsHealthy;
        emit allSensorsHealthyChanged(_allSensorsHealthy);
    }

    // Compared here as well, since the helper overwrites the old bits and does not tell whether
    // they changed.
    if (present != _sensorsPresentBits) {
        _setSensorBits(_sensorsPresentBits, present, &Vehicle::sensorsPresentBitsChanged);
        emit requiresGpsFixChanged();
    }
    _setSensorBits(_sensorsEnabledBits, enabled, &Vehicle::sensorsEnabledBitsChanged);
    _setSensorBits(_sensorsHealthBits, health, &Vehicle::sensorsHealthBitsChanged);

    // Without ARMING_REQUIRE an ArduPilot vehicle is armed while its motor
    // outputs are enabled; its heartbeat's armed bit does not tell.
    if (_firmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA && _apmArmingNotRequired()) {
        _updateArmed(enabled & motorOutputsBit);
    }

    // Enabled but not healthy: enabled 0110 with health 0100 leaves 0010.
    _setSensorBits(_sensorsUnhealthyBits, enabled & ~health, &Vehicle::sensorsUnhealthyBitsChanged);
}

void Vehicle::_setSensorBits(quint32& bits, quint32 value, void (Vehicle::*changed)(quint32))
{
    if (value == bits) {
        return;
    }
    // Stored before the signal, so a slot that reads the property back gets the new bits.
    bits = value;
    emit(this->*changed)(value);
}
