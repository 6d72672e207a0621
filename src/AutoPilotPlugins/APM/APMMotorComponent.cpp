/*
 * Picks the motor test page by vehicle and turns motor indexes into letters.
 */
#include "APMMotorComponent.h"

#include "APMAutoPilotPlugin.h"

APMMotorComponent::APMMotorComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : MotorComponent(vehicle, autopilot, parent)
{
}

QUrl APMMotorComponent::setupSource() const
{
    return _pageUrl(APMAutoPilotPlugin::isSubmarine(_vehicle) ? QStringLiteral("qrc:/qml/APMSubMotorComponent.qml")
                                                              : QStringLiteral("qrc:/qml/APMMotorComponent.qml"));
}

// Adds the index to the code of A, so 0 gives A and 3 gives D; capital letters need an index from
// 0 to 25.
QString APMMotorComponent::motorIndexToLetter(int index) const
{
    return QString(QChar('A' + index));
}
