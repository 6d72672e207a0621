#pragma once

#include <QByteArray>
#include <QString>

class QTemporaryDir;

// Actuator metadata documents as a PX4 vehicle serves them.
namespace ActuatorFixtures {

// One PWM output bank of five channels (the fifth has no function
// parameter on the vehicle, the sixth drives a tilt servo), a rotor group
// counted by CA_ROTOR_COUNT with position, spin and axis columns, a tilt
// servo whose type selects its torque range, and a fixed-wing option.
QByteArray quadWithTiltServo();
// The same with a second bank, PWM AUX, of two channels.
QByteArray quadOverTwoOutputs();
// Six rotors, two of them under others.
QByteArray coaxialHexacopter();
// Keys, values and counts a parser must survive.
QByteArray malformed();
// One output group of count channels, each on PWM_MAIN_FUNC1 and showing
// bit (channel mod 16) of PWM_MAIN_REV through a derived fact of its own.
QByteArray bitsetChannels(int count);
// One channel on PWM_MAIN_FUNC1 and a geometry of count motors, functions 1
// to count, each with a label of its own.
QByteArray manyMotors(int count);
// One channel on PWM_MAIN_FUNC1 and count actuator types "t000" onwards,
// type k over functions k + 1 to k + width (at most 65535), each with a
// group of one actuator of function k + 1 labelled "Output k + 1".
QByteArray manyTypes(int count, int width);

// Writes the document into dir and answers its path.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& content);

} // namespace ActuatorFixtures
