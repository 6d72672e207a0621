/*
 * Supplies the texts and the page address of the camera and gimbal setup. The page is chosen anew
 * at each call from the vehicle's type, since submarines have a QML page of their own.
 */
#include "APMCameraComponent.h"

#include "APMAutoPilotPlugin.h"

APMCameraComponent::APMCameraComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Camera"))
{
}

QString APMCameraComponent::description() const
{
    return tr("Camera setup is used to adjust camera and gimbal settings.");
}

QUrl APMCameraComponent::setupSource() const
{
    return _pageUrl(APMAutoPilotPlugin::isSubmarine(_vehicle) ? QStringLiteral("qrc:/qml/APMCameraSubComponent.qml")
                                                              : QStringLiteral("qrc:/qml/APMCameraComponent.qml"));
}
