/*
 * Judges from four battery parameters whether the power setup is done, and picks the setup page by
 * what the firmware offers. The same list of names serves as the trigger list and as the check
 * that the parameters exist.
 */
#include "PowerComponent.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Vehicle.h"

namespace {

const QString batterySource = QStringLiteral("BAT1_SOURCE");
const QString chargedVoltage = QStringLiteral("BAT1_V_CHARGED");
const QString emptyVoltage = QStringLiteral("BAT1_V_EMPTY");
const QString cellCount = QStringLiteral("BAT1_N_CELLS");
// BAT1_SOURCE -1: the vehicle has no battery to describe.
constexpr int noBattery = -1;

} // namespace

PowerComponent::PowerComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Power"))
{
}

QString PowerComponent::description() const
{
    return tr("Power Setup is used to setup battery parameters as well as advanced settings for propellers.");
}

bool PowerComponent::setupComplete() const
{
    ParameterManager* parameters = _vehicle->parameterManager();
    for (const QString& name : setupCompleteTriggerList()) {
        // Firmware without one of these parameters cannot be set up here, so it counts as
        // complete. The check also has to come before the lookups below, which dereference the
        // fact.
        if (!parameters->parameterExists(ParameterManager::defaultComponentId, name)) {
            return true;
        }
    }
    const auto value = [parameters](const QString& name) {
        return parameters->getParameter(ParameterManager::defaultComponentId, name)->rawValue();
    };
    if (value(batterySource).toInt() == noBattery) {
        return true;
    }
    // Zero counts as not set: voltages of 4.05 and 3.6 with a cell count of 0 are still
    // incomplete.
    if (value(chargedVoltage).toDouble() == 0.0 || value(emptyVoltage).toDouble() == 0.0) {
        return false;
    }
    return value(cellCount).toInt() != 0;
}

QUrl PowerComponent::setupSource() const
{
    // Firmware with the two-level voltage alarm gets the page that sets it.
    const bool voltageAlarm = _vehicle->parameterManager()->parameterExists(ParameterManager::defaultComponentId,
                                                                            QStringLiteral("COM_VBAT_EN"));
    return _pageUrl(voltageAlarm ? QStringLiteral("qrc:/qml/CustomPowerComponent.qml")
                                 : QStringLiteral("qrc:/qml/PowerComponent.qml"));
}

QStringList PowerComponent::setupCompleteTriggerList() const
{
    // A name added here also becomes one that setupComplete() requires to exist.
    return {batterySource, chargedVoltage, emptyVoltage, cellCount};
}
