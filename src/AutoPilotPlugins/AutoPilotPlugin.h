#pragma once

#include <QObject>

class Vehicle;

// A vehicle's setup plugin: the setup pages its firmware offers.
class AutoPilotPlugin : public QObject
{
    Q_OBJECT

public:
    AutoPilotPlugin(Vehicle* vehicle, QObject* parent);

    // Called once when the vehicle's first parameter load is complete, just
    // before the parameters are announced as ready; the setup pages check
    // their parameters here.
    virtual void parametersReadyPreChecks();

protected:
    Vehicle* _vehicle;
};
