/*
 * Forwards the metadata file name, together with the component id, to an optional vehicle
 * callback, and does nothing while that is unset.
 */
#include "CompInfoEvents.h"

#include <utility>

CompInfoEvents::CompInfoEvents(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess,
                               QObject* parent)
    : CompInfo(type, compId, vehicle, std::move(vehicleAccess), parent)
{
}

void CompInfoEvents::setJson(const QString& metadataJsonFileName)
{
    if (_vehicleAccess.setEventsMetadata) {
        _vehicleAccess.setEventsMetadata(compId(), metadataJsonFileName);
    }
}
