#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(FirmwarePluginLog)

class AutoPilotPlugin;
class Autotune;
class FactGroup;
class FactMetaData;
class LinkInterface;
class TavCameraManager;
class Vehicle;
struct mavlink_message_t;

// What differs between autopilot families. This base is also the generic
// plugin that serves every autopilot no family claims. One plugin object
// serves every vehicle of its family, so it keeps nothing per vehicle.
class FirmwarePlugin : public QObject
{
    Q_OBJECT

public:
    FirmwarePlugin() = default;

    // The vehicle's setup plugin, parented to the vehicle.
    virtual AutoPilotPlugin* autopilotPlugin(Vehicle* vehicle);
    // Called once by the live vehicle's constructor.
    virtual void initializeVehicle(Vehicle* vehicle);
    virtual QStringList flightModes(Vehicle* vehicle);
    virtual QString flightMode(uint8_t baseMode, uint32_t customMode) const;
    // May rewrite the message in place; false drops it from the vehicle's dispatch.
    virtual bool adjustIncomingMavlinkMessage(Vehicle* vehicle, mavlink_message_t* message);
    // Runs on whichever thread sends, so it must be safe for concurrent use.
    virtual void adjustOutgoingMavlinkMessageThreadSafe(Vehicle* vehicle, LinkInterface* link,
                                                        mavlink_message_t* message);
    // The caller keeps the camera manager.
    virtual TavCameraManager* createCameraManager(Vehicle* vehicle);
    // Extra telemetry groups by name, or null when the plugin has none.
    virtual const QMap<QString, FactGroup*>* factGroups();
    virtual void adjustMetaData(int vehicleType, FactMetaData* metaData);
    // The autotune object, parented to the vehicle.
    virtual Autotune* createAutotune(Vehicle* vehicle);

signals:
    void toolIndicatorsChanged();
    void modeIndicatorsChanged();
};
