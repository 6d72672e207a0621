#pragma once

#include <QVector3D>

// Where one actuator of the selected geometry sits and how it turns.
struct ActuatorGeometry {
    enum class Type { Motor = 0, Servo = 1, Other = 2 };
    enum class SpinDirection { Unspecified = 0, Clockwise = 1, CounterClockwise = 2 };

    Type type = Type::Other;
    int index = 0;
    int labelIndexOffset = 0;
    // Body frame: x forward, y to the right; z is not drawn.
    QVector3D position;
    SpinDirection spinDirection = SpinDirection::Unspecified;
    bool highlighted = false;
};
