/*
 * Forwards the name of an actuators metadata file through an optional vehicle callback; an empty
 * name or an unset callback makes the call do nothing.
 */
#include "CompInfoActuators.h"

#include <utility>

CompInfoActuators::CompInfoActuators(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess,
                                     QObject* parent)
    : CompInfo(type, compId, vehicle, std::move(vehicleAccess), parent)
{
}

void CompInfoActuators::setJson(const QString& metadataJsonFileName)
{
    if (metadataJsonFileName.isEmpty() || !_vehicleAccess.loadActuatorsMetaData) {
        return;
    }
    _vehicleAccess.loadActuatorsMetaData(metadataJsonFileName);
}
