/*
 * Supplies the description, setup page and summary page of the lights component, passing each qrc
 * address through _pageUrl; the constructor sets the translated name.
 */
#include "APMLightsComponent.h"

APMLightsComponent::APMLightsComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Lights"))
{
}

QString APMLightsComponent::description() const
{
    return tr("Lights setup is used to adjust light output channels.");
}

QUrl APMLightsComponent::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMLightsComponent.qml"));
}

QUrl APMLightsComponent::summaryQmlSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMLightsComponentSummary.qml"));
}
