/*
 * Declares a group with eight horizontal directions in steps of 45 degrees, two vertical ones, and
 * one common range. Views read the facts through constant properties: the pointers stay the same
 * for the group's life, and handleMessage changes only the values behind them.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

// The latest distance in each sensor direction, with the range of the
// sensor that reported last; published as the vehicle's "distanceSensor".
class VehicleDistanceSensorFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* rotationNone READ rotationNone CONSTANT)
    Q_PROPERTY(Fact* rotationYaw45 READ rotationYaw45 CONSTANT)
    Q_PROPERTY(Fact* rotationYaw90 READ rotationYaw90 CONSTANT)
    Q_PROPERTY(Fact* rotationYaw135 READ rotationYaw135 CONSTANT)
    Q_PROPERTY(Fact* rotationYaw180 READ rotationYaw180 CONSTANT)
    Q_PROPERTY(Fact* rotationYaw225 READ rotationYaw225 CONSTANT)
    Q_PROPERTY(Fact* rotationYaw270 READ rotationYaw270 CONSTANT)
    Q_PROPERTY(Fact* rotationYaw315 READ rotationYaw315 CONSTANT)
    Q_PROPERTY(Fact* rotationPitch90 READ rotationPitch90 CONSTANT)
    Q_PROPERTY(Fact* rotationPitch270 READ rotationPitch270 CONSTANT)
    Q_PROPERTY(Fact* minDistance READ minDistance CONSTANT)
    Q_PROPERTY(Fact* maxDistance READ maxDistance CONSTANT)

public:
    // Builds and registers the facts; their readings come from handleMessage.
    explicit VehicleDistanceSensorFactGroup(QObject* parent = nullptr);

    // The accessors hand out pointers to members, which are valid only as long as the group and
    // remain owned by it.
    Fact* rotationNone() { return &_rotationNoneFact; }
    Fact* rotationYaw45() { return &_rotationYaw45Fact; }
    Fact* rotationYaw90() { return &_rotationYaw90Fact; }
    Fact* rotationYaw135() { return &_rotationYaw135Fact; }
    Fact* rotationYaw180() { return &_rotationYaw180Fact; }
    Fact* rotationYaw225() { return &_rotationYaw225Fact; }
    Fact* rotationYaw270() { return &_rotationYaw270Fact; }
    Fact* rotationYaw315() { return &_rotationYaw315Fact; }
    // Up, as seen from the vehicle.
    Fact* rotationPitch90() { return &_rotationPitch90Fact; }
    // Down, as seen from the vehicle.
    Fact* rotationPitch270() { return &_rotationPitch270Fact; }
    Fact* minDistance() { return &_minDistanceFact; }
    Fact* maxDistance() { return &_maxDistanceFact; }

    // Acts on DISTANCE_SENSOR alone and ignores the vehicle argument.
    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private:
    // The fact of a sensor orientation (MAV_SENSOR_ORIENTATION), or null for
    // a direction the group does not show.
    Fact* _factForOrientation(uint8_t orientation);

    // The constructor initialises the members in this order, so a new one takes the same position
    // in both places.
    Fact _rotationNoneFact;
    Fact _rotationYaw45Fact;
    Fact _rotationYaw90Fact;
    Fact _rotationYaw135Fact;
    Fact _rotationYaw180Fact;
    Fact _rotationYaw225Fact;
    Fact _rotationYaw270Fact;
    Fact _rotationYaw315Fact;
    Fact _rotationPitch90Fact;
    Fact _rotationPitch270Fact;
    // In metres, like the distances, but not tied to one direction.
    Fact _minDistanceFact;
    Fact _maxDistanceFact;
};
