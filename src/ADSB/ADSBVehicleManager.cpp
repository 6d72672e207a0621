#include "ADSBVehicleManager.h"

#include "TavLoggingCategory.h"

ADSBVehicleManager::ADSBVehicleManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void ADSBVehicleManager::adsbVehicleUpdate(const ADSBVehicle::ADSBVehicleInfo_t& vehicleInfo)
{
    // The traffic list comes with the ADS-B service; until then records are
    // only logged.
    qCDebug(ADSBVehicleManagerLog) << "adsbVehicleUpdate" << Qt::hex << vehicleInfo.icaoAddress << Qt::dec
                                   << vehicleInfo.callsign << vehicleInfo.location;
}
