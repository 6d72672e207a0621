#pragma once

#include "CompInfo.h"

// The events metadata of a component, which belongs to the vehicle's events
// handling.
class CompInfoEvents : public CompInfo
{
    Q_OBJECT

public:
    CompInfoEvents(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess, QObject* parent);

    // Hands the file on as it is, also when the name is empty: the events
    // handling reports a file it cannot load.
    void setJson(const QString& metadataJsonFileName) override;
};
