/*
 * Works out whether a vehicle's setup is complete and tells the user when it is not. Once the
 * parameters are ready, the pre-checks compute the state and then subscribe to the components,
 * whose later changes run the same calculation again.
 */
#include "AutoPilotPlugin.h"

#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"
#include "VehicleComponent.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQuickWindow>

TAV_LOGGING_CATEGORY(AutoPilotPluginLog, "AutoPilotPluginLog")

AutoPilotPlugin::AutoPilotPlugin(Vehicle* vehicle, QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _firmwarePlugin(vehicle != nullptr ? vehicle->firmwarePlugin() : nullptr)
{
}

// QT_TR_NOOP only marks the literal for translation; the caller passes it through tr() to get the
// user's language.
const char* AutoPilotPlugin::setupRequiredMessage()
{
    return QT_TR_NOOP("One or more vehicle components require setup prior to flight.");
}

VehicleComponent* AutoPilotPlugin::_componentOf(const QVariant& entry)
{
    auto* component = qobject_cast<VehicleComponent*>(entry.value<QObject*>());
    if (component == nullptr) {
        qCWarning(AutoPilotPluginLog) << "AutoPilotPlugin::_recalcSetupComplete Incorrectly typed VehicleComponent";
    }
    return component;
}

void AutoPilotPlugin::_recalcSetupComplete()
{
    bool complete = true;
    // An empty list counts as complete, and an entry that is no VehicleComponent is skipped after
    // its warning.
    for (const QVariant& entry : vehicleComponents()) {
        const VehicleComponent* component = _componentOf(entry);
        if (component != nullptr && !component->setupComplete()) {
            complete = false;
            break;
        }
    }
    // The state starts false, so a first pass that finds setup missing emits nothing.
    if (complete == _setupComplete) {
        return;
    }
    _setupComplete = complete;
    emit setupCompleteChanged();
}

void AutoPilotPlugin::parametersReadyPreChecks()
{
    _recalcSetupComplete();
    // The connections come before the early return, so a vehicle that is complete now still
    // notices a later change. A second call would connect each component twice.
    for (const QVariant& entry : vehicleComponents()) {
        if (VehicleComponent* component = _componentOf(entry)) {
            connect(component, &VehicleComponent::setupCompleteChanged, this,
                    &AutoPilotPlugin::_recalcSetupComplete);
        }
    }
    if (_setupComplete) {
        return;
    }
    tavApp()->showAppMessage(tr(setupRequiredMessage()));
    // The root window decides what its setup tool is.
    if (QObject* root = tavApp()->mainWindow()) {
        QMetaObject::invokeMethod(root, "showSetupTool");
    }
    // Queued work (the message above among it) runs before the parameters
    // are announced; the user's input waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
