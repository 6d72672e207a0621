#pragma once

#include "ADSBVehicle.h"
#include "TavTool.h"

class ADSBVehicleManager : public TavTool
{
    Q_OBJECT

public:
    ADSBVehicleManager(TavApplication* app, TavToolbox* toolbox);

public slots:
    // Creates or updates the traffic entry of the record's ICAO address.
    void adsbVehicleUpdate(const ADSBVehicle::ADSBVehicleInfo_t& vehicleInfo);
};
