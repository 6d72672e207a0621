#pragma once

#include "MotorComponent.h"

// The motor test of an ArduPilot vehicle; a submarine tests its thrusters
// on a page of its own.
class APMMotorComponent : public MotorComponent
{
    Q_OBJECT

public:
    APMMotorComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent = nullptr);

    QUrl setupSource() const override;
    bool allowSetupWhileArmed() const override { return true; }

    // Motors are lettered A, B, ... from index 0.
    Q_INVOKABLE QString motorIndexToLetter(int index) const;
};
