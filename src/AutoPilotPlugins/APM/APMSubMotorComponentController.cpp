#include "APMSubMotorComponentController.h"

#include "Vehicle.h"

APMSubMotorComponentController::APMSubMotorComponentController()
{
    connect(_vehicle, &Vehicle::textMessageReceived, this, &APMSubMotorComponentController::handleNewMessages);
}

void APMSubMotorComponentController::handleNewMessages(
    int /*uasid*/, int /*componentid*/, int /*severity*/, const QString& text)
{
    if (_vehicle->flightMode() != QLatin1String("Motor Detection")) {
        return;
    }
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("thruster")) || lower.contains(QLatin1String("motor"))) {
        _motorDetectionMessages += text + QLatin1Char('\n');
        emit motorDetectionMessagesChanged();
    }
}
