#include "ActuatorComponent.h"

#include "Actuators.h"
#include "GeometryImage.h"
#include "TavApplication.h"
#include "Vehicle.h"

#include <QQmlApplicationEngine>

namespace {

// The page draws the vehicle through this provider; the engine takes it once per run.
void registerGeometryProvider()
{
    static bool registered = false;
    QQmlApplicationEngine* engine = tavApp()->qmlAppEngine();
    if (registered || engine == nullptr) {
        return;
    }
    engine->addImageProvider(QStringLiteral("actuators"), GeometryImage::VehicleGeometryImageProvider::instance());
    registered = true;
}

} // namespace

ActuatorComponent::ActuatorComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, Actuators* actuators,
                                     QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Actuators"))
    , _actuators(actuators)
{
    registerGeometryProvider();
    connect(_actuators, &Actuators::hasUnsetRequiredFunctionsChanged, this, [this] { _triggerUpdated(QVariant()); });
}

VehicleComponent* ActuatorComponent::createFor(Vehicle* vehicle, AutoPilotPlugin* autopilot)
{
    Actuators* actuators = vehicle->actuators();
    if (actuators == nullptr) {
        return nullptr;
    }
    actuators->init();
    if (!actuators->initialized() || !actuators->showUi()) {
        return nullptr;
    }
    return new ActuatorComponent(vehicle, autopilot, actuators, autopilot);
}

bool ActuatorComponent::setupComplete() const
{
    return !_actuators->hasUnsetRequiredFunctions();
}
