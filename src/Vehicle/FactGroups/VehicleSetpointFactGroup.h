/*
 * Publishes the target attitude and target body rates as six facts. All are filled from the same
 * message, so the values belong to one moment.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

// The attitude and body rates the vehicle's controller aims at, published
// as the vehicle's "setpoint".
class VehicleSetpointFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* roll READ roll CONSTANT)
    Q_PROPERTY(Fact* pitch READ pitch CONSTANT)
    Q_PROPERTY(Fact* yaw READ yaw CONSTANT)
    Q_PROPERTY(Fact* rollRate READ rollRate CONSTANT)
    Q_PROPERTY(Fact* pitchRate READ pitchRate CONSTANT)
    Q_PROPERTY(Fact* yawRate READ yawRate CONSTANT)

public:
    explicit VehicleSetpointFactGroup(QObject* parent = nullptr);

    Fact* roll() { return &_rollFact; }
    Fact* pitch() { return &_pitchFact; }
    // Runs from 0 to 360 degrees, whereas roll and pitch are signed.
    Fact* yaw() { return &_yawFact; }
    // The rates are in degrees per second about the vehicle's own axes, so yawRate is not simply
    // the rate at which yaw changes when the vehicle is tilted.
    Fact* rollRate() { return &_rollRateFact; }
    Fact* pitchRate() { return &_pitchRateFact; }
    Fact* yawRate() { return &_yawRateFact; }

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private:
    Fact _rollFact;
    Fact _pitchFact;
    Fact _yawFact;
    Fact _rollRateFact;
    Fact _pitchRateFact;
    Fact _yawRateFact;
};
