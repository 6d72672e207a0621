/*
 * Keeps a running plain-text log of the vehicle's motor and thruster messages for the page. The
 * constructor subscribes to the vehicle's texts; the handler filters them by flight mode and
 * wording, appends what is left and signals the change.
 */
#include "APMSubMotorComponentController.h"

#include "UASMessageHandler.h"
#include "Vehicle.h"

APMSubMotorComponentController::APMSubMotorComponentController()
{
    connect(_vehicle, &Vehicle::textMessageReceived, this, &APMSubMotorComponentController::handleNewMessages);
}

void APMSubMotorComponentController::handleNewMessages(
    int /*uasid*/, int /*componentid*/, int /*severity*/, const QString& text)
{
    if (!_vehicle || _vehicle->flightMode() != QLatin1String("Motor Detection")) {
        return;
    }
    // The vehicle's texts arrive HTML-escaped; the page shows plain text.
    const QString plain = UASMessageHandler::plainText(text);
    const QString lower = plain.toLower();
    // Either word may stand anywhere in the text; the lowered copy serves only this test, and the
    // log keeps the original capitals.
    if (lower.contains(QLatin1String("thruster")) || lower.contains(QLatin1String("motor"))) {
        _motorDetectionMessages += plain + QLatin1Char('\n');
        emit motorDetectionMessagesChanged();
    }
}
