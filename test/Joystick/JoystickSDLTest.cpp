/*
 * Virtual devices are attached to SDL, a discovery turns them into Joystick objects, and the tests
 * check names, object identity, stored defaults and the poll thread. The fixture holds the devices
 * and the last discovery's result separately: dropping a device unplugs it, but its Joystick lives
 * on until the next rescan releases it. Settings are wiped before each test, since discovery both
 * reads and writes them. Tests that poll must wait for the thread to end before they check that
 * SDL's handle is gone.
 */
#include "JoystickSDL.h"

#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"
#include "VirtualJoystick.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using VehicleTestHelpers::multiVehicleManager;

namespace {

// How long a poll thread may take to show a value set on the device.
constexpr int deviceWaitMsecs = TavTestWaits::arrivalMs;

// Leaves all but the name at the description's defaults. The poll thread test counts on these
// giving 32 buttons and at least two hats.
VirtualJoystick::Description sdlStick(const QString& name)
{
    VirtualJoystick::Description description;
    description.name = name;
    return description;
}

VirtualJoystick::Description gameController(const QString& name, int axes = 6)
{
    VirtualJoystick::Description description;
    description.name = name;
    description.axes = axes;
    description.buttons = 15;
    description.hats = 0;
    description.gameController = true;
    return description;
}

// Reads the settings afresh instead of asking the joystick, so it shows what was really stored. A
// missing key gives an invalid QVariant, which reads as false or 0.
QVariant storedValue(const QString& device, const QString& key)
{
    QSettings settings;
    settings.beginGroup(Joystick::settingsGroup);
    settings.beginGroup(device);
    return settings.value(key);
}

} // namespace

// Discovery and device reads on SDL's virtual joysticks, in this process.
class JoystickSDLTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sharedNamesAreNumbered();
    void rescanKeepsObjectsAndFollowsIndices();
    void devicesSharingANameKeepTheirObjects();
    void gameControllerDefaultsOnFirstSightOnly_data();
    void gameControllerDefaultsOnFirstSightOnly();
    void gameControllerWithFewAxesGetsDefaultsForItsAxes();
    void mappingDatabaseIsLoaded();
    void pollThreadReadsTheDevice();
    void deletingAPollingJoystickEndsItsLoopFirst();
    void aDeviceGoneBeforeItsLoopOpensIsNotRead();

private:
    QMap<QString, Joystick*> _discover();
    VirtualJoystick* _attach(const VirtualJoystick::Description& description);

    // Owns the devices; a pointer returned by _attach() dangles once its entry here is erased.
    std::vector<std::unique_ptr<VirtualJoystick>> _devices;
    // The last discovery's result. An object that drops out of it is deleted by _discover(), so
    // tests must not keep using such a pointer after a rescan.
    QMap<QString, Joystick*> _joysticks;
};

void JoystickSDLTest::initTestCase()
{
    QVERIFY(JoystickSDL::init());
}

void JoystickSDLTest::init()
{
    // Runs before each data row too, so a device name used by an earlier row counts as never seen.
    QSettings().remove(Joystick::settingsGroup);
}

void JoystickSDLTest::cleanup()
{
    // The devices must go first: the rescan then finds none of them, and every joystick still in
    // _joysticks is released.
    _devices.clear();
    // What the discovery no longer finds is the caller's to release.
    _discover();
    QVERIFY(_joysticks.isEmpty());
}

QMap<QString, Joystick*> JoystickSDLTest::_discover()
{
    // The old objects must still be alive during this call, because discovery hands the same ones
    // back for devices that are still present.
    const QMap<QString, Joystick*> found = JoystickSDL::discover(multiVehicleManager());
    for (Joystick* joystick : qAsConst(_joysticks)) {
        // Compares pointers rather than names, so an object that is still in use is never deleted,
        // whatever key it is now under.
        if (!found.values().contains(joystick)) {
            // The thread has to finish before its object is deleted. A joystick that was never
            // polled passes straight through, as wait() returns at once for a thread that is not
            // running.
            joystick->requestExit();
            joystick->wait();
            delete joystick;
        }
    }
    _joysticks = found;
    return found;
}

VirtualJoystick* JoystickSDLTest::_attach(const VirtualJoystick::Description& description)
{
    // Stored before the check, so a device that failed to attach is also cleaned up with the
    // others.
    _devices.push_back(std::make_unique<VirtualJoystick>(description));
    return _devices.back()->isAttached() ? _devices.back().get() : nullptr;
}

void JoystickSDLTest::sharedNamesAreNumbered()
{
    QVERIFY(_attach(sdlStick(QStringLiteral("Pad"))));
    QVERIFY(_attach(sdlStick(QStringLiteral("Pad"))));
    QVERIFY(_attach(sdlStick(QStringLiteral("Pad"))));
    // QMap returns its keys sorted, so this comparison does not depend on the order in which SDL
    // lists the devices.
    QCOMPARE(_discover().keys(), (QStringList{QStringLiteral("Pad"), QStringLiteral("Pad 1"), QStringLiteral("Pad 2")}));
    QCOMPARE(_joysticks.value(QStringLiteral("Pad 1"))->name(), QStringLiteral("Pad 1"));
}

void JoystickSDLTest::rescanKeepsObjectsAndFollowsIndices()
{
    _devices.push_back(std::make_unique<VirtualJoystick>(sdlStick(QStringLiteral("Alpha"))));
    QVERIFY(_attach(sdlStick(QStringLiteral("Bravo"))));
    _discover();
    Joystick* bravo = _joysticks.value(QStringLiteral("Bravo"));
    QVERIFY(bravo);
    QCOMPARE(static_cast<JoystickSDL*>(bravo)->sdlIndex(), 1);

    // Alpha unplugged: SDL renumbers Bravo.
    _devices.erase(_devices.begin());
    _discover();
    QCOMPARE(_joysticks.keys(), QStringList{QStringLiteral("Bravo")});
    // The same object must come back with its index moved from 1 to 0; a new one would leave
    // others holding a deleted pointer.
    QCOMPARE(_joysticks.value(QStringLiteral("Bravo")), bravo);
    QCOMPARE(static_cast<JoystickSDL*>(bravo)->sdlIndex(), 0);
}

void JoystickSDLTest::devicesSharingANameKeepTheirObjects()
{
    QVERIFY(_attach(sdlStick(QStringLiteral("Twin"))));
    QVERIFY(_attach(sdlStick(QStringLiteral("Twin"))));
    _discover();
    Joystick* second = _joysticks.value(QStringLiteral("Twin 1"));
    QVERIFY(second);

    // A rescan with nothing changed must not swap the twins' objects.
    _discover();
    QCOMPARE(_joysticks.value(QStringLiteral("Twin 1")), second);

    // The first unplugged: the second keeps its object and its name, and a
    // new twin takes the free name.
    _devices.erase(_devices.begin());
    // Attached before the rescan, so that discovery meets the loss and the newcomer in one pass
    // and must tell them apart although both share a name.
    QVERIFY(_attach(sdlStick(QStringLiteral("Twin"))));
    _discover();
    QCOMPARE(_joysticks.keys(), (QStringList{QStringLiteral("Twin"), QStringLiteral("Twin 1")}));
    QCOMPARE(_joysticks.value(QStringLiteral("Twin 1")), second);
}

void JoystickSDLTest::gameControllerDefaultsOnFirstSightOnly_data()
{
    QTest::addColumn<bool>("storedCalibration");
    QTest::newRow("first sight") << false;
    QTest::newRow("calibrated before") << true;
}

void JoystickSDLTest::gameControllerDefaultsOnFirstSightOnly()
{
    QFETCH(bool, storedCalibration);
    const QString name = QStringLiteral("Game Pad");
    // The stored values have to be in place before discovery, which is when a joystick gets its
    // settings.
    if (storedCalibration) {
        QSettings settings;
        settings.beginGroup(Joystick::settingsGroup);
        settings.beginGroup(name);
        settings.setValue(QStringLiteral("Calibrated4"), true);
        const QStringList keys = {QStringLiteral("RollAxis"),     QStringLiteral("PitchAxis"),
                                  QStringLiteral("YawAxis"),      QStringLiteral("ThrottleAxis"),
                                  QStringLiteral("GimbalPitchAxis"), QStringLiteral("GimbalYawAxis")};
        // Gives roll axis 0, pitch 1, yaw 2 and throttle 3. The defaults are roll 2, pitch 3, yaw
        // 0 and throttle 1, so the roll check below can tell which set was used.
        for (int function = 0; function < keys.size(); ++function) {
            settings.setValue(keys.at(function), function);
        }
        settings.setValue(QStringLiteral("Exponential"), -0.3);
    }
    QVERIFY(_attach(gameController(name)));
    // Discovered in the same pass to show that the defaults go to game controllers alone.
    QVERIFY(_attach(sdlStick(QStringLiteral("Plain Stick"))));
    _discover();
    auto* pad = static_cast<JoystickSDL*>(_joysticks.value(name));
    QVERIFY(pad);
    QVERIFY(pad->isGameController());
    QVERIFY(pad->calibrated());
    QCOMPARE(storedValue(name, QStringLiteral("Calibrated4")).toBool(), true);
    if (storedCalibration) {
        QCOMPARE(pad->functionAxis(Joystick::rollFunction), 0);
        QCOMPARE(pad->exponential(), -0.3F);
        // The defaults would reverse axis 1, so finding it unreversed shows that they were not
        // laid over the stored calibration.
        QVERIFY(!pad->axisCalibration(1).reversed);
    } else {
        QCOMPARE(pad->functionAxis(Joystick::rollFunction), 2);
        QCOMPARE(pad->functionAxis(Joystick::pitchFunction), 3);
        QCOMPARE(pad->functionAxis(Joystick::yawFunction), 0);
        QCOMPARE(pad->functionAxis(Joystick::throttleFunction), 1);
        // Axes 1 and 3 carry throttle and pitch, the two that the defaults reverse.
        QVERIFY(pad->axisCalibration(1).reversed);
        QVERIFY(pad->axisCalibration(3).reversed);
        QVERIFY(!pad->axisCalibration(0).reversed);
        // The defaults are also written to the settings, so the next start finds this pad already
        // calibrated.
        QCOMPARE(storedValue(name, QStringLiteral("ThrottleAxis")).toInt(), 1);
    }

    Joystick* plain = _joysticks.value(QStringLiteral("Plain Stick"));
    QVERIFY(plain);
    QVERIFY(!plain->calibrated());
    QCOMPARE(storedValue(QStringLiteral("Plain Stick"), QStringLiteral("Calibrated4")).toBool(), false);
}

void JoystickSDLTest::gameControllerWithFewAxesGetsDefaultsForItsAxes()
{
    const QString name = QStringLiteral("Small Pad");
    // With two axes only indices 0 and 1 exist. Yaw and throttle fit, while roll on 2 and pitch on
    // 3 fall outside and stay at -1, meaning no axis.
    QVERIFY(_attach(gameController(name, 2)));
    _discover();
    Joystick* pad = _joysticks.value(name);
    QVERIFY(pad);
    QCOMPARE(pad->axisCount(), 2);
    QCOMPARE(pad->functionAxis(Joystick::yawFunction), 0);
    QCOMPARE(pad->functionAxis(Joystick::throttleFunction), 1);
    QCOMPARE(pad->functionAxis(Joystick::rollFunction), -1);
    QCOMPARE(pad->functionAxis(Joystick::pitchFunction), -1);
    QVERIFY(pad->axisCalibration(1).reversed);
    // Two stick functions fly nothing: it is calibrated by hand.
    QVERIFY(!pad->calibrated());
}

void JoystickSDLTest::mappingDatabaseIsLoaded()
{
    VirtualJoystick::Description description = sdlStick(QStringLiteral("Mapped Stick"));
    // These ids alone make SDL treat the stick as a game controller, through the mapping loaded
    // for them; the description does not ask for it.
    description.vendorId = VirtualJoystick::mappedVendorId;
    description.productId = VirtualJoystick::mappedProductId;
    QVERIFY(_attach(description));
    _discover();
    auto* mapped = static_cast<JoystickSDL*>(_joysticks.value(QStringLiteral("Mapped Stick")));
    QVERIFY(mapped);
    QVERIFY(mapped->isGameController());
    QVERIFY(mapped->calibrated());
}

void JoystickSDLTest::pollThreadReadsTheDevice()
{
    VirtualJoystick* device = _attach(sdlStick(QStringLiteral("Live Stick")));
    QVERIFY(device);
    _discover();
    Joystick* joystick = _joysticks.value(QStringLiteral("Live Stick"));
    QVERIFY(joystick);
    // Both spies are connected before the loop starts, so its first changes are not missed.
    QSignalSpy axisSpy(joystick, &Joystick::rawAxisValueChanged);
    QSignalSpy buttonSpy(joystick, &Joystick::rawButtonPressedChanged);
    device->setAxis(2, 1234);
    device->setButton(5, true);
    device->setHat(1, SDL_HAT_LEFT);
    // The loop runs without a vehicle too, and still reports raw values.
    joystick->startPollingForVehicle(nullptr);

    // Other axes may report as well, so the test looks for axis 2 with 1234 among all the signals.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(axisSpy.cbegin(), axisSpy.cend(),
                    [](const QList<QVariant>& arguments) { return arguments.at(0) == 2 && arguments.at(1) == 1234; }),
        deviceWaitMsecs);
    // Button 5, then hat 1 left, the button after the 32 real ones and hat 0's four.
    QTRY_COMPARE_WITH_TIMEOUT(buttonSpy.count(), 2, deviceWaitMsecs);
    QCOMPARE(buttonSpy.at(0), (QList<QVariant>{5, true}));
    // 32 real buttons and hat 0's four put hat 1's first button at 36; left is third within a hat,
    // which gives 38.
    QCOMPARE(buttonSpy.at(1), (QList<QVariant>{32 + 4 + 2, true}));

    joystick->stopPollingForVehicle();
    // The handle is given back as the loop ends, so the check below is valid only after this wait.
    QVERIFY(joystick->wait(deviceWaitMsecs));
    // The loop gave back what it opened: with the test's own handle gone,
    // SDL holds the device open no more.
    const SDL_JoystickID instanceId = device->instanceId();
    _devices.clear();
    QVERIFY(!SDL_JoystickFromInstanceID(instanceId));
}

// As the manager does when its wait for a released device runs out: the
// loop is still reading the device when the object goes.
void JoystickSDLTest::deletingAPollingJoystickEndsItsLoopFirst()
{
    VirtualJoystick* device = _attach(sdlStick(QStringLiteral("Busy Stick")));
    QVERIFY(device);
    _discover();
    // Taken out of the map because the test deletes it itself; otherwise cleanup() would delete it
    // a second time.
    Joystick* joystick = _joysticks.take(QStringLiteral("Busy Stick"));
    QVERIFY(joystick);
    QSignalSpy axisSpy(joystick, &Joystick::rawAxisValueChanged);
    // Calibrating starts the loop without any vehicle being bound.
    joystick->setCalibrating(true);
    // A signal proves that the loop is reading the device before the object is deleted.
    QVERIFY(axisSpy.wait(deviceWaitMsecs));

    // Has to be set before the delete; the test also fails if this warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "Joystick thread still running!");
    delete joystick;
    // The loop ended through the SDL layer's own close: the device is free.
    const SDL_JoystickID instanceId = device->instanceId();
    _devices.clear();
    QVERIFY(!SDL_JoystickFromInstanceID(instanceId));
}

// Unplugged between the rescan and the start of its loop: the loop cannot
// open it and must neither read nor keep running.
void JoystickSDLTest::aDeviceGoneBeforeItsLoopOpensIsNotRead()
{
    QVERIFY(_attach(sdlStick(QStringLiteral("Pulled Stick"))));
    _discover();
    Joystick* joystick = _joysticks.value(QStringLiteral("Pulled Stick"));
    QVERIFY(joystick);
    // No rescan follows, so the joystick object remains but its device is gone.
    _devices.clear();
    QSignalSpy axisSpy(joystick, &Joystick::rawAxisValueChanged);

    joystick->setCalibrating(true);

    // Nobody has asked the loop to stop, so it must end by itself for this wait to succeed.
    QVERIFY(joystick->wait(deviceWaitMsecs));
    QCOMPARE(axisSpy.count(), 0);
    joystick->setCalibrating(false);
}

#include "JoystickSDLTest.moc"

TAV_REGISTER_APP_TEST(JoystickSDLTest)
