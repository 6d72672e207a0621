#pragma once

#include "TavTool.h"

#include <QList>
#include <QLoggingCategory>

class Joystick;

Q_DECLARE_LOGGING_CATEGORY(JoystickManagerLog)

class JoystickManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(Joystick* activeJoystick READ activeJoystick WRITE setActiveJoystick NOTIFY activeJoystickChanged)

public:
    JoystickManager(TavApplication* app, TavToolbox* toolbox);

    QList<Joystick*> joysticks() const { return _joysticks; }
    Joystick* activeJoystick() const { return _activeJoystick; }
    // Only a known joystick, or none, can be active.
    void setActiveJoystick(Joystick* joystick);

    // Discovery hands over each joystick it finds; the manager owns it.
    void addJoystick(Joystick* joystick);

signals:
    void activeJoystickChanged(Joystick* joystick);

public slots:
    void init();

private:
    QList<Joystick*> _joysticks;
    Joystick* _activeJoystick = nullptr;
};
