#pragma once

#include "VehicleGPSFactGroup.h"

// The vehicle's second GPS receiver, published as the vehicle's "gps2". It
// never reports telemetry as available.
class VehicleGPS2FactGroup : public VehicleGPSFactGroup
{
    Q_OBJECT

public:
    explicit VehicleGPS2FactGroup(QObject* parent = nullptr);

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;
};
