#pragma once

#include "CompInfo.h"

// The actuators metadata of a component, which the vehicle's actuator model
// reads.
class CompInfoActuators : public CompInfo
{
    Q_OBJECT

public:
    CompInfoActuators(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess, QObject* parent);

    // Gives the actuator model the parsed file: a null document when the
    // file is not valid JSON.
    void setJson(const QString& metadataJsonFileName) override;
};
