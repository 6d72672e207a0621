#pragma once

#include "Fact.h"
#include "FactGroup.h"

// The vehicle's position and velocity in its local north-east-down frame,
// published as the vehicle's "localPosition".
class VehicleLocalPositionFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* x READ x CONSTANT)
    Q_PROPERTY(Fact* y READ y CONSTANT)
    Q_PROPERTY(Fact* z READ z CONSTANT)
    Q_PROPERTY(Fact* vx READ vx CONSTANT)
    Q_PROPERTY(Fact* vy READ vy CONSTANT)
    Q_PROPERTY(Fact* vz READ vz CONSTANT)

public:
    explicit VehicleLocalPositionFactGroup(QObject* parent = nullptr);

    Fact* x() { return &_xFact; }
    Fact* y() { return &_yFact; }
    Fact* z() { return &_zFact; }
    Fact* vx() { return &_vxFact; }
    Fact* vy() { return &_vyFact; }
    Fact* vz() { return &_vzFact; }

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

protected:
    // For groups with the same facts described by another metadata file.
    VehicleLocalPositionFactGroup(const QString& metaDataFile, QObject* parent);

    // Metres and metres per second, north-east-down.
    void _setPositionAndVelocity(float x, float y, float z, float vx, float vy, float vz);

private:
    Fact _xFact;
    Fact _yFact;
    Fact _zFact;
    Fact _vxFact;
    Fact _vyFact;
    Fact _vzFact;
};
