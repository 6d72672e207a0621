/*
 * Declares the rover's overrides of the shared ArduPilot plugin. They need no data members: the
 * mode table goes to the base class in the constructor, and the methods return constants or a
 * static table, show a message, or forward to a base-class helper.
 */
#pragma once

#include "APMFirmwarePlugin.h"

// ArduPilot on ground rovers and boats.
class ArduRoverFirmwarePlugin : public APMFirmwarePlugin
{
    Q_OBJECT

public:
    ArduRoverFirmwarePlugin();

    QString pauseFlightMode() const override;
    bool supportsSmartRTL() const override;
    QString followFlightMode() const override;
    void guidedModeChangeAltitude(Vehicle* vehicle, double altitudeChange, bool pauseVehicle) override;
    bool supportsNegativeThrust(Vehicle* vehicle) override;
    const RemapParamNameMajorVersionMap& paramNameRemapMajorVersionMap() const override;
    int remapParamNameHighestMinorVersion(int majorVersion) const override;
    QString offlineEditingParamFile(Vehicle* vehicle) override;
    void sendGCSMotionReport(Vehicle* vehicle, const FollowMe::GCSMotionReport& motionReport,
                             uint8_t estimationCapabilities) override;
};
