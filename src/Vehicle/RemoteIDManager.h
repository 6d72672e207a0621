#pragma once

#include "MAVLinkLib.h"

#include <QObject>

class Vehicle;

// The vehicle's Remote ID, parented to the vehicle.
class RemoteIDManager : public QObject
{
    Q_OBJECT

public:
    explicit RemoteIDManager(Vehicle* vehicle);

    void _handleArmStatus(const mavlink_message_t& message);
};
