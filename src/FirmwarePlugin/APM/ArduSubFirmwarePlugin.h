#pragma once

#include "APMFirmwarePlugin.h"

#include <QMap>

class FactGroup;

// ArduPilot on submarines. Each submarine gets its own "apmSubInfo"
// telemetry group, made when the vehicle asks for the plugin's groups and
// handed to the vehicle when the plugin initialises it.
class ArduSubFirmwarePlugin : public APMFirmwarePlugin
{
    Q_OBJECT

public:
    ArduSubFirmwarePlugin();

    void initializeVehicle(Vehicle* vehicle) override;
    bool isCapable(const Vehicle* vehicle, uint32_t capabilities) const override;
    int defaultJoystickTXMode() const override;
    bool supportsThrottleModeCenterZero() const override;
    bool supportsRadio() const override;
    bool supportsJSButton() const override;
    bool supportsMotorInterference() const override;
    bool adjustIncomingMavlinkMessage(Vehicle* vehicle, mavlink_message_t* message) override;
    const RemapParamNameMajorVersionMap& paramNameRemapMajorVersionMap() const override;
    int remapParamNameHighestMinorVersion(int majorVersion) const override;
    QString brandImageIndoor(const Vehicle* vehicle) const override;
    QString brandImageOutdoor(const Vehicle* vehicle) const override;
    QString vehicleImageOpaque(const Vehicle* vehicle) const override;
    QString vehicleImageOutline(const Vehicle* vehicle) const override;
    const QVariantList& toolIndicators(const Vehicle* vehicle) override;
    const QVariantList& modeIndicators(const Vehicle* vehicle) override;
    // A new group on every call: the vehicle's constructor asks once.
    const QMap<QString, FactGroup*>* factGroups() override;
    void adjustMetaData(int vehicleType, FactMetaData* metaData) override;
    void initializeStreamRates(Vehicle* vehicle) override;

private:
    QVariantList _subToolIndicatorUrls;
    QVariantList _subModeIndicatorUrls;
    QMap<QString, QString> _factDescriptions;
    QMap<QString, FactGroup*> _factGroups;
};
