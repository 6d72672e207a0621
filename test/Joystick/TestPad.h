#pragma once

#include "VirtualJoystick.h"

#include <QString>

#include <memory>

class Joystick;

// A game controller plugged in for the tests that need the active joystick:
// SDL reads it as a controller, so it comes calibrated, with yaw and
// throttle on the left stick and roll and pitch on the right. The
// toolbox's joystick manager must be started.
class TestPad
{
public:
    static const QString name;
    // Several of the manager's rescans: a device plugged in is seen on the next one.
    static const int rescanWaitMsecs;

    // Plugs the pad in the first time and makes it the active joystick;
    // null when the manager does not find it.
    Joystick* activate();
    // Raw values of the four stick axes.
    void setSticks(Sint16 yaw, Sint16 throttle, Sint16 roll, Sint16 pitch);
    void setButton(int button, bool pressed);
    // Unplugs it and waits until the manager has let it go.
    bool unplug();

private:
    std::unique_ptr<VirtualJoystick> _device;
};
