/*
 * Passes a stored command number, component and seven floats to a vehicle whenever sendTo() is
 * called; the object never changes, so repeated calls send the same values.
 */
#include "CustomAction.h"

#include "Vehicle.h"

CustomAction::CustomAction(const QString& label, int mavCmd, int compId, const Parameters& parameters,
                           QObject* parent)
    : QObject(parent)
    , _label(label)
    , _mavCmd(mavCmd)
    , _compId(compId)
    , _parameters(parameters)
{
}

void CustomAction::sendTo(Vehicle* vehicle) const
{
    if (!vehicle) {
        return;
    }
    constexpr bool showError = true;
    vehicle->sendMavCommand(_compId, static_cast<MAV_CMD>(_mavCmd), showError, _parameters[0], _parameters[1],
                            _parameters[2], _parameters[3], _parameters[4], _parameters[5], _parameters[6]);
}
