/*
 * Supplies the translated name and description; the name is translated once, at construction.
 */
#include "CameraComponent.h"

CameraComponent::CameraComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Camera"))
{
}

QString CameraComponent::description() const
{
    return tr("Camera setup is used to adjust camera and gimbal settings.");
}
