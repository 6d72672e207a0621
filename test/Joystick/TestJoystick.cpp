/*
 * Feeds a Joystick from arrays in memory: the setters write them and the read hooks hand the
 * values back. Both sides take one mutex, since reads can come from the poll thread. An index out
 * of range throws, because the arrays are read with at().
 */
#include "TestJoystick.h"

#include <QMutexLocker>

namespace {
constexpr int hatDirections = 4;
}

TestJoystick::TestJoystick(const QString& name, int axisCount, int buttonCount, int hatCount,
                           MultiVehicleManager* multiVehicleManager)
    : Joystick(name, axisCount, buttonCount, hatCount, multiVehicleManager)
    , _axes(static_cast<size_t>(axisCount), 0)
    , _buttons(static_cast<size_t>(buttonCount), false)
    , _hats(static_cast<size_t>(hatDirections * hatCount), false)
{
}

TestJoystick::~TestJoystick()
{
    // The thread calls the read hooks of this class, so it must end before the arrays and the
    // mutex are destroyed.
    _stopPollThread();
}

void TestJoystick::setAxis(int axis, int value)
{
    QMutexLocker locker(&_mutex);
    _axes.at(static_cast<size_t>(axis)) = value;
}

void TestJoystick::setButton(int button, bool pressed)
{
    QMutexLocker locker(&_mutex);
    _buttons.at(static_cast<size_t>(button)) = pressed;
}

void TestJoystick::setHat(int hat, int direction, bool pressed)
{
    QMutexLocker locker(&_mutex);
    _hats.at(static_cast<size_t>(hatDirections * hat + direction)) = pressed;
}

void TestJoystick::holdClock(qint64 msecs)
{
    {
        // The lock ends with this block, because the clock function takes the same non-recursive
        // mutex.
        QMutexLocker locker(&_mutex);
        _clockMsecs = msecs;
    }
    _setClock([this] {
        QMutexLocker locker(&_mutex);
        return _clockMsecs;
    });
}

bool TestJoystick::_readButton(int button)
{
    QMutexLocker locker(&_mutex);
    return _buttons.at(static_cast<size_t>(button));
}

int TestJoystick::_readAxis(int axis)
{
    QMutexLocker locker(&_mutex);
    return _axes.at(static_cast<size_t>(axis));
}

bool TestJoystick::_readHat(int hat, int direction)
{
    QMutexLocker locker(&_mutex);
    return _hats.at(static_cast<size_t>(hatDirections * hat + direction));
}
