/*
 * Copies the values that describe one drivable function; nothing is checked here, such as min
 * being below max.
 */
#include "ActuatorTestingActuator.h"

namespace ActuatorTesting {

Actuator::Actuator(QObject* parent, const QString& label, float min, float max, float defaultValue, int function,
                   bool isMotor)
    : QObject(parent)
    , _label(label)
    , _min(min)
    , _max(max)
    , _defaultValue(defaultValue)
    , _function(function)
    , _isMotor(isMotor)
{
}

} // namespace ActuatorTesting
