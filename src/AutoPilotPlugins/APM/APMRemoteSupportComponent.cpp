/*
 * Supplies the text and page address for forwarding telemetry to support; the forwarding itself is
 * not done here, the component just leads to its page.
 */
#include "APMRemoteSupportComponent.h"

APMRemoteSupportComponent::APMRemoteSupportComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Remote Support"))
{
}

QString APMRemoteSupportComponent::description() const
{
    return tr("On this menu you can forward mavlink telemetry to an ardupilot support engineer.");
}

QUrl APMRemoteSupportComponent::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMRemoteSupportComponent.qml"));
}
