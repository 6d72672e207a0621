#pragma once

#include "Vehicle.h"

#include <QObject>
#include <QPointer>

#include <functional>

// One actuator command (test or configuration) to the autopilot through the
// vehicle's command queue. The queue holds on to its result context longer
// than a sender may live (action buttons go with every rebuild of the
// model), so the context is this object, owned by the vehicle, and the
// result reaches the sender only while it exists.
class ActuatorCommand : public QObject
{
    Q_OBJECT

public:
    using ResultHandler = std::function<void(int result, Vehicle::MavCmdResultFailureCode_t failure)>;

    // param5 addresses the output function as the autopilot counts them:
    // function + 1000. The handler may run within this call, when the
    // queue refuses the command at once.
    static void send(Vehicle* vehicle, QObject* sender, MAV_CMD command, float param1, float param2, int function,
                     ResultHandler onResult);

private:
    ActuatorCommand(Vehicle* vehicle, QObject* sender, ResultHandler onResult);

    static void _ackHandler(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                            Vehicle::MavCmdResultFailureCode_t failure);

    QPointer<QObject> _sender;
    ResultHandler _onResult;
};
