/*
 * Plugs in a virtual game controller once, waits until the joystick manager lists it and makes it
 * active. Stick and button values then go straight to that device until unplug() removes it.
 */
#include "TestPad.h"

#include "JoystickManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"

#include <QTest>

const QString TestPad::name = QStringLiteral("Test pad");
const int TestPad::rescanWaitMsecs = 20 * JoystickManager::rescanIntervalMsecs;

namespace {

JoystickManager* padJoystickManager()
{
    return tavApp()->toolbox()->joystickManager();
}

} // namespace

Joystick* TestPad::activate()
{
    if (!_device) {
        VirtualJoystick::Description description;
        description.name = name;
        description.buttons = 15;
        description.hats = 0;
        description.gameController = true;
        _device = std::make_unique<VirtualJoystick>(description);
        // The wait runs the event loop, so the manager can rescan meanwhile.
        if (!_device->isAttached()
            || !QTest::qWaitFor([] { return padJoystickManager()->joystickNames().contains(name); }, rescanWaitMsecs)) {
            return nullptr;
        }
    }
    padJoystickManager()->setActiveJoystickName(name);
    return padJoystickManager()->activeJoystick();
}

void TestPad::setSticks(Sint16 yaw, Sint16 throttle, Sint16 roll, Sint16 pitch)
{
    // activate() must come first: there is no device before it or after unplug().
    _device->setAxis(0, yaw);
    _device->setAxis(1, throttle);
    _device->setAxis(2, roll);
    _device->setAxis(3, pitch);
}

void TestPad::setButton(int button, bool pressed)
{
    _device->setButton(button, pressed);
}

bool TestPad::unplug()
{
    _device.reset();
    return QTest::qWaitFor([] { return !padJoystickManager()->joystickNames().contains(name); }, rescanWaitMsecs);
}
