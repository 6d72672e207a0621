#pragma once

#include "VehicleLocalPositionFactGroup.h"

// The local position and velocity the vehicle aims at, published as the
// vehicle's "localPositionSetpoint".
class VehicleLocalPositionSetpointFactGroup : public VehicleLocalPositionFactGroup
{
    Q_OBJECT

public:
    explicit VehicleLocalPositionSetpointFactGroup(QObject* parent = nullptr);

    // The message's type mask and frame are not read.
    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;
};
