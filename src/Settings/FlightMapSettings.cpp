/*
 * Sets up the FlightMap group, whose metadata name and section are equal.
 */
#include "FlightMapSettings.h"

FlightMapSettings::FlightMapSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("FlightMap"), QStringLiteral("FlightMap"), parent)
{
    _registerQmlType<FlightMapSettings>("FlightMapSettings");
}
