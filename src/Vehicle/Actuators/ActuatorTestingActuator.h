/*
 * Describes one slider of the actuator test: its range, its start value and the output function
 * its commands address. The values are set in the constructor and do not change, which the
 * CONSTANT properties rely on; a changed setup needs new objects.
 */
#pragma once

#include <QObject>
#include <QString>

namespace ActuatorTesting {

// One output function that the user can drive from a slider.
class Actuator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label MEMBER _label CONSTANT)
    Q_PROPERTY(float min MEMBER _min CONSTANT)
    Q_PROPERTY(float max MEMBER _max CONSTANT)
    Q_PROPERTY(float defaultValue MEMBER _defaultValue CONSTANT)
    Q_PROPERTY(int function MEMBER _function CONSTANT)
    Q_PROPERTY(bool isMotor MEMBER _isMotor CONSTANT)

public:
    Actuator(QObject* parent, const QString& label, float min, float max, float defaultValue, int function,
             bool isMotor);

    const QString& label() const { return _label; }
    float min() const { return _min; }
    float max() const { return _max; }
    float defaultValue() const { return _defaultValue; }
    int function() const { return _function; }
    // Lets ActuatorTest find the motors, from the last of which it derives the actuator for all
    // motors.
    bool isMotor() const { return _isMotor; }

private:
    QString _label;
    float _min;
    float _max;
    float _defaultValue;
    int _function;
    bool _isMotor;
};

} // namespace ActuatorTesting
