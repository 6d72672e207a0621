#pragma once

#include "CompInfo.h"

// The actuators metadata of a component, which the vehicle's actuator model
// reads.
class CompInfoActuators : public CompInfo
{
    Q_OBJECT

public:
    CompInfoActuators(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess, QObject* parent);

    // The vehicle's actuator model reads the file, and judges its content.
    void setJson(const QString& metadataJsonFileName) override;
};
