/*
 * Supplies the text and page address of the helicopter setup page; the name is translated once,
 * when the component is constructed.
 */
#include "APMHeliComponent.h"

APMHeliComponent::APMHeliComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Heli"))
{
}

QString APMHeliComponent::description() const
{
    return tr("Heli Setup is used to setup parameters which are specific to a helicopter.");
}

QUrl APMHeliComponent::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMHeliComponent.qml"));
}
