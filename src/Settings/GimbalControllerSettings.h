/*
 * Declares the group's settings as QML properties backed by lazily created facts.
 */
#pragma once

#include "SettingsGroup.h"

// On-screen gimbal control and the gimbal indicators.
class GimbalControllerSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit GimbalControllerSettings(QObject* parent);

    // The spelling is the metadata lookup key, so the capital first letters matter.
    TAV_SETTING_FACT(EnableOnScreenControl)
    TAV_SETTING_FACT(ControlType)
    TAV_SETTING_FACT(CameraVFov)
    TAV_SETTING_FACT(CameraHFov)
    TAV_SETTING_FACT(CameraSlideSpeed)
    TAV_SETTING_FACT(showAzimuthIndicatorOnMap)
    TAV_SETTING_FACT(toolbarIndicatorShowAzimuth)
    TAV_SETTING_FACT(toolbarIndicatorShowAcquireReleaseControl)
};
