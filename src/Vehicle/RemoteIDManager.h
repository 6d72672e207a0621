#pragma once

#include "MAVLinkLib.h"

#include <QLoggingCategory>
#include <QObject>

class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(RemoteIDManagerLog)

// The vehicle's Remote ID, parented to the vehicle.
class RemoteIDManager : public QObject
{
    Q_OBJECT

public:
    explicit RemoteIDManager(Vehicle* vehicle);

    void _handleArmStatus(const mavlink_message_t& message);
};
