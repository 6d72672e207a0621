#pragma once

#include <QObject>

class Vehicle;

// A vehicle's setup plugin: the setup pages its firmware offers.
class AutoPilotPlugin : public QObject
{
    Q_OBJECT

public:
    AutoPilotPlugin(Vehicle* vehicle, QObject* parent);

protected:
    Vehicle* _vehicle;
};
