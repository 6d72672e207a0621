/*
 * Declares the plane's overrides of the shared ArduPilot plugin; the class keeps no data of its
 * own, since the constructor passes the mode table to the base class.
 */
#pragma once

#include "APMFirmwarePlugin.h"

// ArduPilot on fixed-wing aircraft and VTOL planes.
class ArduPlaneFirmwarePlugin : public APMFirmwarePlugin
{
    Q_OBJECT

public:
    ArduPlaneFirmwarePlugin();

    QString pauseFlightMode() const override;
    const RemapParamNameMajorVersionMap& paramNameRemapMajorVersionMap() const override;
    int remapParamNameHighestMinorVersion(int majorVersion) const override;
    QString offlineEditingParamFile(Vehicle* vehicle) override;
    QString autoDisarmParameter(Vehicle* vehicle) override;
    bool waypointHoldKept() const override;
};
