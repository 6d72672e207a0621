#pragma once

#include "Joystick.h"

#include <QMutex>

#include <vector>

// A device layer of the test's own: the values the test sets are what the
// poll loop reads, and the axis pass's clock moves only when told.
class TestJoystick : public Joystick
{
    Q_OBJECT

public:
    TestJoystick(const QString& name, int axisCount, int buttonCount, int hatCount,
                 MultiVehicleManager* multiVehicleManager);
    ~TestJoystick() override;

    void setAxis(int axis, int value);
    void setButton(int button, bool pressed);
    void setHat(int hat, int direction, bool pressed);

    // The axis pass runs on a clock the test sets; the loop's own clock
    // otherwise.
    void holdClock(qint64 msecs);

    using Joystick::_buttonMask;
    using Joystick::_handleAxis;
    using Joystick::_handleButtons;

protected:
    bool _open() override { return true; }
    void _close() override {}
    bool _poll() override { return true; }
    bool _readButton(int button) override;
    int _readAxis(int axis) override;
    bool _readHat(int hat, int direction) override;

private:
    mutable QMutex _mutex;
    std::vector<int> _axes;
    std::vector<bool> _buttons;
    std::vector<bool> _hats;
    qint64 _clockMsecs = 0;
};
