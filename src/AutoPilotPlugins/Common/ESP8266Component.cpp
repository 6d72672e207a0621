/*
 * Supplies the Wi-Fi bridge entry's texts, icon and QML pages. Both the setup page and the summary
 * go through _pageUrl(), while the title is translated once, when the component is constructed.
 */
#include "ESP8266Component.h"

ESP8266Component::ESP8266Component(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("WiFi Bridge"))
{
}

QString ESP8266Component::description() const
{
    return tr("The ESP8266 WiFi Bridge Component is used to setup the WiFi link.");
}

QString ESP8266Component::iconResource() const
{
    return QStringLiteral("/qmlimages/wifi.svg");
}

QUrl ESP8266Component::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/ESP8266Component.qml"));
}

QUrl ESP8266Component::summaryQmlSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/ESP8266ComponentSummary.qml"));
}
