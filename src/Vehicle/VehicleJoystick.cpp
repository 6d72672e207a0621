/*
 * Remembers for each vehicle whether its joystick is enabled, and starts joystick polling for the
 * vehicle. The setting is read again whenever the active joystick changes. Polling starts when the
 * vehicle is enabled while active, or when it becomes the active one.
 */
#include "Vehicle.h"

#include "Joystick.h"
#include "JoystickManager.h"
#include "MultiVehicleManager.h"
#include "TavLoggingCategory.h"

#include <QSettings>

namespace {

const QString joystickEnabledKey = QStringLiteral("JoystickEnabled");

// Vehicle 3 uses the group "Vehicle3", so a vehicle that later connects with the same id gets the
// same setting.
QString joystickSettingsGroup(int vehicleId)
{
    return QStringLiteral("Vehicle%1").arg(vehicleId);
}

} // namespace

void Vehicle::_initJoystick()
{
    connect(_joystickManager, &JoystickManager::activeJoystickChanged, this, &Vehicle::_loadJoystickSettings);
    connect(_multiVehicleManager, &MultiVehicleManager::activeVehicleChanged, this, &Vehicle::_activeVehicleChanged);
    // The signal reports later changes only, so a joystick that is already active has to be picked
    // up here.
    _loadJoystickSettings();
}

void Vehicle::_loadJoystickSettings()
{
    if (!_joystickManager->activeJoystick()) {
        qCDebug(JoystickLog) << "Vehicle " << _id << " Notified that there is no active joystick";
        // Changes the field but not the stored setting, so the user's choice returns with the
        // joystick.
        _joystickEnabled = false;
        qCDebug(JoystickLog) << "Vehicle " << _id << " Joystick Disabled";
        emit joystickEnabledChanged(false);
        return;
    }
    QSettings settings;
    settings.beginGroup(joystickSettingsGroup(_id));
    const bool enabled = settings.value(joystickEnabledKey, false).toBool();
    qCDebug(JoystickLog) << "Vehicle " << _id
                         << " Notified of an active joystick. Loading setting joystickenabled: " << enabled;
    setJoystickEnabled(enabled);
}

void Vehicle::saveJoystickSettings()
{
    // With no joystick present the field was forced to false. Saving it would overwrite the user's
    // choice.
    if (_joystickManager->joysticks().isEmpty()) {
        return;
    }
    qCDebug(JoystickLog) << "Vehicle " << _id << " Saving setting joystickenabled: " << _joystickEnabled;
    QSettings settings;
    settings.beginGroup(joystickSettingsGroup(_id));
    settings.setValue(joystickEnabledKey, _joystickEnabled);
}

void Vehicle::setJoystickEnabled(bool enabled)
{
    _joystickEnabled = enabled;
    if (enabled) {
        qCDebug(JoystickLog) << "Vehicle " << _id << " Joystick Enabled";
        // An inactive vehicle only keeps the flag, so it does not take the joystick from the
        // active one. _activeVehicleChanged does the capture later.
        if (_multiVehicleManager->activeVehicle() == this) {
            _captureJoystick();
        }
    } else {
        qCDebug(JoystickLog) << "Vehicle " << _id << " Joystick Disabled";
    }
    // Always, so that QML bound to the setting follows a reload.
    emit joystickEnabledChanged(_joystickEnabled);
}

void Vehicle::_activeVehicleChanged(Vehicle* vehicle)
{
    if (vehicle != this) {
        return;
    }
    qCDebug(JoystickLog) << "Vehicle " << _id << " is the new active vehicle";
    _captureJoystick();
}

void Vehicle::_captureJoystick()
{
    Joystick* joystick = _joystickManager->activeJoystick();
    if (!joystick) {
        return;
    }
    qCDebug(JoystickLog) << "Vehicle " << _id << " Capture Joystick" << joystick->name();
    joystick->startPollingForVehicle(this);
}
