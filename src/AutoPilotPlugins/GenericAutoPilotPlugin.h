#pragma once

#include "AutoPilotPlugin.h"

// The setup plugin of an autopilot no family claims: it offers no setup pages.
class GenericAutoPilotPlugin : public AutoPilotPlugin
{
    Q_OBJECT

public:
    GenericAutoPilotPlugin(Vehicle* vehicle, QObject* parent);
};
