#pragma once

#include "Fact.h"
#include "FactGroup.h"

// Up to three temperatures from the pressure sensors, published as the
// vehicle's "temperature"; high-latency links give the air temperature.
class VehicleTemperatureFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* temperature1 READ temperature1 CONSTANT)
    Q_PROPERTY(Fact* temperature2 READ temperature2 CONSTANT)
    Q_PROPERTY(Fact* temperature3 READ temperature3 CONSTANT)

public:
    explicit VehicleTemperatureFactGroup(QObject* parent = nullptr);

    Fact* temperature1() { return &_temperature1Fact; }
    Fact* temperature2() { return &_temperature2Fact; }
    Fact* temperature3() { return &_temperature3Fact; }

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private:
    Fact _temperature1Fact;
    Fact _temperature2Fact;
    Fact _temperature3Fact;
};
