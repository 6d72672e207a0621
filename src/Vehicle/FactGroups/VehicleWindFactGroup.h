/*
 * Declares three facts held by value behind CONSTANT properties. handleMessage() chooses a private
 * handler by message id, and the handlers write into the same facts, so the latest message wins.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

// Wind as the vehicle estimates it, published as the vehicle's "wind".
class VehicleWindFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* direction READ direction CONSTANT)
    Q_PROPERTY(Fact* speed READ speed CONSTANT)
    Q_PROPERTY(Fact* verticalSpeed READ verticalSpeed CONSTANT)

public:
    explicit VehicleWindFactGroup(QObject* parent = nullptr);

    Fact* direction() { return &_directionFact; }
    Fact* speed() { return &_speedFact; }
    Fact* verticalSpeed() { return &_verticalSpeedFact; }

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private:
    void _handleWind(const mavlink_message_t& message);
    void _handleWindCov(const mavlink_message_t& message);
    // Sets direction and speed only; the vertical speed keeps its last value.
    void _handleHighLatency2(const mavlink_message_t& message);

    Fact _directionFact;
    Fact _speedFact;
    Fact _verticalSpeedFact;
};
