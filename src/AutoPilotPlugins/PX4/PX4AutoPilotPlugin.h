#pragma once

#include "AutoPilotPlugin.h"

// The setup plugin of a PX4 vehicle, parented to the vehicle. Its
// components come with the PX4 setup pages; until then it offers none.
class PX4AutoPilotPlugin : public AutoPilotPlugin {
    Q_OBJECT

public:
    PX4AutoPilotPlugin(Vehicle* vehicle, QObject* parent);

    const QVariantList& vehicleComponents() override;
    QString prerequisiteSetup(VehicleComponent* component) const override;

private:
    QVariantList _components;
};
