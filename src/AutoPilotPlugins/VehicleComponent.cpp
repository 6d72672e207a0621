/*
 * Implements what the setup areas share: creating their summary button from QML and watching the
 * parameters that decide whether setup is complete. setupTriggerSignals() connects each listed
 * parameter to _triggerUpdated(), which only announces a possible change; listeners then ask
 * setupComplete() again.
 */
#include "VehicleComponent.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>

TAV_LOGGING_CATEGORY(VehicleComponentLog, "VehicleComponentLog")

VehicleComponent::VehicleComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _autopilot(autopilot)
{
    // Construction goes on after the warning, which is why setupTriggerSignals() tests the vehicle
    // again.
    if (vehicle == nullptr || autopilot == nullptr) {
        qCWarning(VehicleComponentLog) << "Internal error";
    }
}

const char* VehicleComponent::summaryButtonSource()
{
    return "qrc:/qml/VehicleComponentSummaryButton.qml";
}

QUrl VehicleComponent::_pageUrl(const QString& text)
{
    return QUrl::fromUserInput(text);
}

void VehicleComponent::addSummaryQmlComponent(QQmlContext* context, QQuickItem* parent)
{
    if (context == nullptr) {
        qCWarning(VehicleComponentLog) << "Internal error";
        return;
    }
    // A qrc URL loads synchronously, so the status is already final here and no loading state has
    // to be awaited.
    QQmlComponent component(context->engine(), QUrl(QString::fromLatin1(summaryButtonSource())));
    if (component.status() == QQmlComponent::Error) {
        qCWarning(VehicleComponentLog) << component.errors();
        return;
    }
    QObject* instance = component.create(context);
    auto* item = qobject_cast<QQuickItem*>(instance);
    if (item == nullptr) {
        // Creation can fail at run time (a binding error) and yield nothing.
        qCWarning(VehicleComponentLog) << "Summary component not created:" << summaryButtonSource()
                                       << component.errors();
        // The caller of create() owns the result, so a root object that is no visual item has to
        // be disposed of here.
        if (instance != nullptr) {
            instance->deleteLater();
        }
        return;
    }
    // The property is set after creation, so bindings in the button are first evaluated without
    // it.
    item->setParentItem(parent);
    item->setProperty("vehicleComponent", QVariant::fromValue(this));
}

void VehicleComponent::setupTriggerSignals()
{
    if (_vehicle == nullptr) {
        return;
    }
    ParameterManager* parameters = _vehicle->parameterManager();
    for (const QString& name : setupCompleteTriggerList()) {
        // Parameters missing at the time of this call are passed over and not connected later.
        if (parameters->parameterExists(ParameterManager::defaultComponentId, name)) {
            connect(parameters->getParameter(ParameterManager::defaultComponentId, name), &Fact::valueChanged, this,
                    &VehicleComponent::_triggerUpdated);
        }
    }
}

void VehicleComponent::_triggerUpdated(QVariant /*value*/)
{
    emit setupCompleteChanged();
}
