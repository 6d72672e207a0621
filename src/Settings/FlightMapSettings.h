#pragma once

#include "SettingsGroup.h"

// Map provider and map type of the flight maps.
class FlightMapSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit FlightMapSettings(QObject* parent);

    TAV_SETTING_FACT(mapProvider)
    TAV_SETTING_FACT(mapType)
};
