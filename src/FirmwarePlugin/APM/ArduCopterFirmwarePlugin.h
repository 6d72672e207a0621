/*
 * Declares the copter's overrides of the shared ArduPilot plugin. The class adds no data members:
 * the constructor gives the mode table to the base class, and the other answers are constants, a
 * static rename table, or come from the base class or the vehicle's parameters.
 */
#pragma once

#include "APMFirmwarePlugin.h"

// ArduPilot on multirotors and helicopters.
class ArduCopterFirmwarePlugin : public APMFirmwarePlugin
{
    Q_OBJECT

public:
    ArduCopterFirmwarePlugin();

    QString pauseFlightMode() const override;
    bool supportsSmartRTL() const override;
    QString landFlightMode() const override;
    QString takeControlFlightMode() const override;
    QString followFlightMode() const override;
    void guidedModeLand(Vehicle* vehicle) override;
    const RemapParamNameMajorVersionMap& paramNameRemapMajorVersionMap() const override;
    int remapParamNameHighestMinorVersion(int majorVersion) const override;
    bool coaxialMotors(Vehicle* vehicle) override;
    bool xConfigMotors(Vehicle* vehicle) override;
    QString offlineEditingParamFile(Vehicle* vehicle) override;
    QString autoDisarmParameter(Vehicle* vehicle) override;
    void sendGCSMotionReport(Vehicle* vehicle, const FollowMe::GCSMotionReport& motionReport,
                             uint8_t estimationCapabilities) override;
};
