#include "FirmwarePlugin.h"

#include "Autotune.h"
#include "GenericAutoPilotPlugin.h"
#include "MAVLinkLib.h"
#include "TavCameraManager.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

TAV_LOGGING_CATEGORY(FirmwarePluginLog, "FirmwarePluginLog")

namespace {

// The mode flags that name a base mode, in the order their names are joined.
struct ModeFlagName {
    uint8_t flag;
    const char* name;
};
constexpr ModeFlagName modeFlagNames[] = {
    {MAV_MODE_FLAG_MANUAL_INPUT_ENABLED, "Manual"}, {MAV_MODE_FLAG_STABILIZE_ENABLED, "Stabilize"},
    {MAV_MODE_FLAG_GUIDED_ENABLED, "Guided"},       {MAV_MODE_FLAG_AUTO_ENABLED, "Auto"},
    {MAV_MODE_FLAG_TEST_ENABLED, "Test"},
};
constexpr int hexBase = 16;

} // namespace

AutoPilotPlugin* FirmwarePlugin::autopilotPlugin(Vehicle* vehicle)
{
    return new GenericAutoPilotPlugin(vehicle, vehicle);
}

void FirmwarePlugin::initializeVehicle(Vehicle* /*vehicle*/) {}

QStringList FirmwarePlugin::flightModes(Vehicle* /*vehicle*/)
{
    return QStringList();
}

QString FirmwarePlugin::flightMode(uint8_t baseMode, uint32_t customMode) const
{
    if (baseMode == 0) {
        return QStringLiteral("PreFlight");
    }
    if (baseMode & MAV_MODE_FLAG_CUSTOM_MODE_ENABLED) {
        return QStringLiteral("Custom:0x%1").arg(customMode, 0, hexBase);
    }
    QStringList names;
    for (const ModeFlagName& flagName : modeFlagNames) {
        if (baseMode & flagName.flag) {
            names.append(QLatin1String(flagName.name));
        }
    }
    return names.join(QLatin1Char(' '));
}

bool FirmwarePlugin::adjustIncomingMavlinkMessage(Vehicle* /*vehicle*/, mavlink_message_t* /*message*/)
{
    return true;
}

void FirmwarePlugin::adjustOutgoingMavlinkMessageThreadSafe(Vehicle* /*vehicle*/, LinkInterface* /*link*/,
                                                            mavlink_message_t* /*message*/)
{
}

TavCameraManager* FirmwarePlugin::createCameraManager(Vehicle* vehicle)
{
    return new TavCameraManager(vehicle);
}

const QMap<QString, FactGroup*>* FirmwarePlugin::factGroups()
{
    return nullptr;
}

void FirmwarePlugin::adjustMetaData(int /*vehicleType*/, FactMetaData* /*metaData*/) {}

Autotune* FirmwarePlugin::createAutotune(Vehicle* vehicle)
{
    return new Autotune(vehicle);
}
