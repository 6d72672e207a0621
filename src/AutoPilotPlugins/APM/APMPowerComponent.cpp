/*
 * Supplies the description, setup page and summary page of the battery component; the addresses
 * are fixed, so the vehicle's type makes no difference to what is shown.
 */
#include "APMPowerComponent.h"

APMPowerComponent::APMPowerComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Power"))
{
}

QString APMPowerComponent::description() const
{
    return tr("The Power Component is used to setup battery parameters.");
}

QUrl APMPowerComponent::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMPowerComponent.qml"));
}

QUrl APMPowerComponent::summaryQmlSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMPowerComponentSummary.qml"));
}
