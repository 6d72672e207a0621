/*
 * Supplies the texts and QML page addresses for choosing a submarine's motor frame; no frame
 * parameter is read or written here.
 */
#include "APMSubFrameComponent.h"

// The name is translated once, at construction, while description() looks its text up on each
// call.
APMSubFrameComponent::APMSubFrameComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Frame"))
{
}

QString APMSubFrameComponent::description() const
{
    // The whole literal is the translation key, so any edit orphans its existing translations.
    return tr("Frame setup allows you to choose your vehicle's motor configuration. Install <b>clockwise</b><br>propellers on the <b>green thrusters</b> and <b>counter-clockwise</b> propellers on the <b>blue thrusters</b><br>(or vice-versa). The flight controller will need to be rebooted to apply changes.<br>When selecting a frame, you can choose to load the default parameter set for that frame configuration if available.");
}

QUrl APMSubFrameComponent::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMSubFrameComponent.qml"));
}

QUrl APMSubFrameComponent::summaryQmlSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMSubFrameComponentSummary.qml"));
}
