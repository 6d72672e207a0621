#pragma once

#include "AutoPilotPlugin.h"

// The setup plugin of an ArduPilot vehicle; its setup pages come with the
// vehicle setup pages.
class APMAutoPilotPlugin : public AutoPilotPlugin
{
    Q_OBJECT

public:
    APMAutoPilotPlugin(Vehicle* vehicle, QObject* parent);
};
