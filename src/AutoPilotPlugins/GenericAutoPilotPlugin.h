#pragma once

#include "AutoPilotPlugin.h"

// The setup plugin of an autopilot no family claims: it offers no setup
// components, so its setup is always complete.
class GenericAutoPilotPlugin : public AutoPilotPlugin
{
    Q_OBJECT

public:
    GenericAutoPilotPlugin(Vehicle* vehicle, QObject* parent);

    const QVariantList& vehicleComponents() override;
    QString prerequisiteSetup(VehicleComponent* component) const override;
};
