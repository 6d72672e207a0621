#pragma once

#include "Fact.h"
#include "FactGroup.h"

// Air temperature and humidity from a hygrometer, published as the
// vehicle's "hygrometer". It never reports telemetry as available.
class VehicleHygrometerFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* hygroTemp READ hygroTemp CONSTANT)
    Q_PROPERTY(Fact* hygroHumi READ hygroHumi CONSTANT)
    Q_PROPERTY(Fact* hygroID READ hygroID CONSTANT)

public:
    explicit VehicleHygrometerFactGroup(QObject* parent = nullptr);

    Fact* hygroTemp() { return &_temperatureFact; }
    Fact* hygroHumi() { return &_humidityFact; }
    Fact* hygroID() { return &_hygrometerIdFact; }

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private:
    Fact _temperatureFact;
    Fact _humidityFact;
    Fact _hygrometerIdFact;
};
