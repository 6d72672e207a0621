/*
 * Checks joystick calibration from the raw axis value to what ends up stored on the joystick. The
 * table cases cut the controller off from the device and feed it scripted values under a clock the
 * test sets, which makes movement and settling limits exact. One further case moves a virtual
 * stick and lets the values arrive through the joystick's own polling, with a simulated vehicle
 * connected. The stick lives for the whole class, while each case builds its own controller;
 * init() brings the shared joystick and the clock back to a known state.
 */
#include "JoystickConfigController.h"

#include "ConnectedSimulatedVehicle.h"
#include "JoystickManager.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"
#include "VirtualJoystick.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Four axes for the two sticks, and two more that the full calibration gives to the gimbal.
constexpr int stickAxes = 6;
// One past the settle time, because a value held for exactly that time doesn't count yet; the row
// using settled - 1 checks this.
constexpr qint64 settled = JoystickConfigController::settleTimeMsecs + 1;
// No axis has a negative number, so this can share the axis field.
constexpr int clickNext = -1;

JoystickManager* joystickManager()
{
    return tavApp()->toolbox()->joystickManager();
}

// One raw value the controller takes in at a clock time, or a click on Next.
struct Feed
{
    int axis;
    int value;
    qint64 clockMsecs;
};

// A stick held still until it counts as settled, starting at the clock time.
void hold(QList<Feed>& feeds, int axis, int value, qint64& clock)
{
    // Two feeds come at the start time and a third comes settled later. The clock is left at that
    // later time, so holds in a row run on: the first from 0 to settled, the next from settled to
    // twice that.
    feeds << Feed{axis, value, clock} << Feed{axis, value, clock};
    clock += settled;
    feeds << Feed{axis, value, clock};
}

// Mode 2 on axes 0 yaw, 1 throttle, 2 roll, 3 pitch, throttle and pitch
// reading negative when pushed up; steps 1 to 8.
QList<Feed> throughPitchDown(qint64& clock)
{
    // Each hold completes one step, so a script that starts at step 1 stands at step 9 after these
    // eight, waiting for pitch to be centred.
    QList<Feed> feeds;
    hold(feeds, 1, -32767, clock);
    hold(feeds, 1, 32767, clock);
    hold(feeds, 0, 32767, clock);
    hold(feeds, 0, -32767, clock);
    hold(feeds, 2, 32767, clock);
    hold(feeds, 2, -32767, clock);
    hold(feeds, 3, -32767, clock);
    hold(feeds, 3, 32767, clock);
    return feeds;
}

} // namespace

// QFETCH and addColumn need these types known to the meta-type system, and the macro has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Feed>)
Q_DECLARE_METATYPE(AxisCalibration)

// The calibration steps on the active joystick, a plugged-in virtual stick.
class JoystickConfigControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void steps_data();
    void steps();
    void validationBeforeWriting_data();
    void validationBeforeWriting();
    void fullCalibrationStoresOnTheJoystick();
    void transmitterModeOnlyOneToFourAndNotWhileCalibrating();
    void tooFewAxesStartNothing();

private:
    // A controller whose settle clock the test holds.
    std::unique_ptr<JoystickConfigController> _controller();

    std::unique_ptr<VirtualJoystick> _stick;
    // Read through a lambda that captures this, so changing it takes effect at the controller's
    // next look at the clock.
    qint64 _clockMsecs = 0;
};

void JoystickConfigControllerTest::initTestCase()
{
    // The window shows the user's messages; the boot starts the joysticks too.
    QVERIFY(tavApp()->_initNormalBoot());
    VirtualJoystick::Description description;
    description.name = QStringLiteral("Calibration Stick");
    description.axes = stickAxes;
    description.hats = 0;
    _stick = std::make_unique<VirtualJoystick>(description);
    QVERIFY(_stick->isAttached());
    // Attaching the device isn't enough: init() selects it by name, which needs the manager to
    // have listed it.
    QTRY_VERIFY_WITH_TIMEOUT(joystickManager()->joystickNames().contains(description.name), TavTestWaits::arrivalMs);
}

void JoystickConfigControllerTest::cleanupTestCase()
{
    _stick.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void JoystickConfigControllerTest::init()
{
    // Selected again for every case, since a case may have made another joystick active. Mode,
    // deadband option and axis positions are put back for the same reason.
    QVERIFY(joystickManager()->setActiveJoystickName(QStringLiteral("Calibration Stick")));
    Joystick* joystick = joystickManager()->activeJoystick();
    joystick->setTXMode(Joystick::storedTXMode);
    joystick->setDeadbandEnabled(false);
    for (int axis = 0; axis < stickAxes; ++axis) {
        _stick->setAxis(axis, 0);
    }
    _clockMsecs = 0;
}

void JoystickConfigControllerTest::cleanup()
{
    QVERIFY(VehicleTestHelpers::closeEverything());
}

std::unique_ptr<JoystickConfigController> JoystickConfigControllerTest::_controller()
{
    auto controller = std::make_unique<JoystickConfigController>();
    // Time stands still unless the test moves _clockMsecs, so a slow machine can't settle a stick
    // by accident.
    controller->setClock([this] { return _clockMsecs; });
    return controller;
}

// The step is the one reached after the whole script. A throttleAxis of -1 means unmapped, and
// steps() checks only that distinction. deadband0 is the last deadband reported for axis 0, or 0
// if none was.
void JoystickConfigControllerTest::steps_data()
{
    QTest::addColumn<bool>("deadband");
    QTest::addColumn<QList<Feed>>("feeds");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("throttleAxis");
    QTest::addColumn<int>("throttleReversed");
    QTest::addColumn<int>("deadband0");

    const Feed next{clickNext, 0, 0};
    // From a rest position of 0, a value of 16384 leaves the controller at step 1 and 16385 takes
    // it to step 2, so movement has to exceed 16384.
    QTest::newRow("16384 is no movement")
        << false << QList<Feed>{next, {0, 16384, 0}, {0, 16384, 0}, {0, 16384, settled}} << 1 << -1 << 0 << 0;
    QTest::newRow("16385 is")
        << false << QList<Feed>{next, {0, 16385, 0}, {0, 16385, 0}, {0, 16385, settled}} << 2 << 0 << 0 << 0;
    QTest::newRow("500 ms is not yet settled")
        << false << QList<Feed>{next, {0, 16385, 0}, {0, 16385, 0}, {0, 16385, settled - 1}} << 1 << -1 << 0 << 0;
    // The jump at 400 starts the wait anew, so by 800 only 400 ms have passed and the step stays
    // at 1. Counted from 0, 800 would have been enough.
    QTest::newRow("a jump of 601 restarts the settle wait")
        << false
        << QList<Feed>{next, {0, 20000, 0}, {0, 20000, 0}, {0, 20601, 400}, {0, 20601, 400}, {0, 20601, 800}}
        << 1 << -1 << 0 << 0;
    // 600 is the largest change that still counts as holding still, so the wait runs on from 0 and
    // ends at settled.
    QTest::newRow("a jump of 600 does not")
        << false << QList<Feed>{next, {0, 20000, 0}, {0, 20000, 0}, {0, 20600, settled}} << 2 << 0 << 0 << 0;
    // The throttle is pushed up in this step, so a negative reading marks the axis as reversed.
    QTest::newRow("reversed throttle at -30000")
        << false << QList<Feed>{next, {1, -30000, 0}, {1, -30000, 0}, {1, -30000, settled}} << 2 << 1 << 1 << 0;

    {
        qint64 clock = 0;
        QList<Feed> feeds{next};
        // The first two holds take the throttle up and down, from step 1 to step 3. The third
        // would count as a movement on a free axis, but on this one the step stays at 3.
        hold(feeds, 1, -32767, clock);
        hold(feeds, 1, 32767, clock);
        // The throttle's axis moves far in the yaw step: it is taken already.
        hold(feeds, 1, -32767, clock);
        QTest::newRow("an assigned axis is ignored in the yaw step") << false << feeds << 3 << 1 << 1 << 0;
    }
    // The rest values come before the click that leaves step 0. The expected numbers fit the rest
    // value plus a tenth, cut to a whole number: 100 gives 110, and 728 gives 800. The smaller -90
    // doesn't bring 110 back down.
    QTest::newRow("deadband 110 from rest values of 100")
        << true << QList<Feed>{{0, 100, 0}, {0, -90, 0}, next} << 1 << -1 << 0 << 110;
    QTest::newRow("no deadband growth with the option off")
        << false << QList<Feed>{{0, 100, 0}, next} << 1 << -1 << 0 << 0;
    {
        qint64 clock = 0;
        // 728 at rest grows pitch's deadband to 800.
        QList<Feed> feeds{{3, 728, 0}, next};
        feeds << throughPitchDown(clock);
        // 799 lies just inside the deadband of 800, so pitch counts as centred and step 9 gives
        // way to step 10. Axis 0 rested at 0, so no deadband is expected for it.
        hold(feeds, 3, 799, clock);
        QTest::newRow("the centre within a deadband of 800") << true << feeds << 10 << 1 << 1 << 0;
    }
    {
        qint64 clock = 0;
        QList<Feed> feeds{{3, 728, 0}, next};
        feeds << throughPitchDown(clock);
        // The same script with the option off: 799 is outside the fixed 500, so the controller
        // stays at step 9.
        hold(feeds, 3, 799, clock);
        QTest::newRow("the centre within 500 without the option") << false << feeds << 9 << 1 << 1 << 0;
    }
}

void JoystickConfigControllerTest::steps()
{
    QFETCH(bool, deadband);
    QFETCH(QList<Feed>, feeds);
    QFETCH(int, step);
    QFETCH(int, throttleAxis);
    QFETCH(int, throttleReversed);
    QFETCH(int, deadband0);

    Joystick* joystick = joystickManager()->activeJoystick();
    joystick->setDeadbandEnabled(deadband);
    auto controller = _controller();
    // This click starts the calibration at step 0. The click in each script then leads to step 1,
    // and values fed before it count as rest positions.
    controller->nextButtonClicked();
    QVERIFY(controller->calibrating());
    // The script alone feeds the steps, not the device's own passes.
    disconnect(joystick, &Joystick::rawAxisValueChanged, controller.get(), nullptr);
    QSignalSpy deadbandSpy(controller.get(), &JoystickConfigController::axisDeadbandChanged);

    for (const Feed& feed : qAsConst(feeds)) {
        if (feed.axis == clickNext) {
            controller->nextButtonClicked();
            continue;
        }
        // The clock is set before the value goes in, because the controller judges settling by the
        // time it reads while handling the value.
        _clockMsecs = feed.clockMsecs;
        controller->_axisValueChanged(feed.axis, feed.value);
    }
    QCOMPARE(controller->currentStep(), step);
    QCOMPARE(controller->throttleAxisMapped(), throttleAxis != -1);
    QCOMPARE(controller->throttleAxisReversed(), throttleReversed);
    // The deadband can be reported several times as it grows, so the last report for axis 0 is the
    // one that counts.
    int lastDeadband0 = 0;
    for (const QList<QVariant>& change : qAsConst(deadbandSpy)) {
        if (change.at(0).toInt() == 0) {
            lastDeadband0 = change.at(1).toInt();
        }
    }
    QCOMPARE(lastDeadband0, deadband0);

    // Cancel writes nothing: the joystick's own table is read back.
    controller->cancelButtonClicked();
    QVERIFY(!controller->calibrating());
}

void JoystickConfigControllerTest::validationBeforeWriting_data()
{
    QTest::addColumn<AxisCalibration>("recorded");
    QTest::addColumn<bool>("hasFunction");
    QTest::addColumn<AxisCalibration>("written");

    // Deadband and direction pass through untouched.
    const auto axis = [](int min, int max, int center) { return AxisCalibration{min, max, center, 120, true}; };
    // One extreme out of range discards the other extreme and the trim as well. The new trim is
    // the middle of the whole range: -32768 + 65535 / 2 = -32768 + 32767 = -1.
    QTest::newRow("min -40000 resets the axis") << axis(-40000, 32767, 0) << true << axis(-32768, 32767, -1);
    QTest::newRow("max 40000 resets the axis") << axis(-32767, 40000, 200) << true << axis(-32768, 32767, -1);
    // Without a function the recorded trim of 7 is replaced by the middle: -1000 + 3001 / 2 =
    // -1000 + 1500 = 500.
    QTest::newRow("trim 500 midway on an axis without a function")
        << axis(-1000, 2001, 7) << false << axis(-1000, 2001, 500);
    // With a function the trim is kept but limited to the extremes, so 300 becomes 100.
    QTest::newRow("a function's trim within its extremes") << axis(-100, 100, 300) << true << axis(-100, 100, 100);
    // Equal extremes mean the axis was not moved, and it gets the same whole range as an invalid
    // one.
    QTest::newRow("the whole range for an axis no step moved") << axis(0, 0, 0) << false << axis(-32768, 32767, -1);
}

void JoystickConfigControllerTest::validationBeforeWriting()
{
    QFETCH(AxisCalibration, recorded);
    QFETCH(bool, hasFunction);
    QFETCH(AxisCalibration, written);

    const AxisCalibration calibration = JoystickConfigController::validatedCalibration(recorded, hasFunction);
    QCOMPARE(calibration.min, written.min);
    QCOMPARE(calibration.max, written.max);
    QCOMPARE(calibration.center, written.center);
    QCOMPARE(calibration.deadband, written.deadband);
    QCOMPARE(calibration.reversed, written.reversed);
}

void JoystickConfigControllerTest::fullCalibrationStoresOnTheJoystick()
{
    Joystick* joystick = joystickManager()->activeJoystick();
    // A loop the last calibration started has ended, so binding starts a new one.
    QTRY_VERIFY_WITH_TIMEOUT(!joystick->isRunning(), TavTestWaits::arrivalMs);
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    QTRY_COMPARE_WITH_TIMEOUT(VehicleTestHelpers::multiVehicleManager()->activeVehicle(), connection.vehicle(),
                              TavTestWaits::arrivalMs);
    Vehicle* vehicle = connection.vehicle();
    // Switched off first, so that finding it enabled at the end shows the calibration did it.
    vehicle->setJoystickEnabled(false);

    // No calibration step touches the gimbal functions. They are assigned beforehand to check that
    // storing the sticks leaves them in place.
    joystick->assignFunctionAxis(Joystick::gimbalPitchFunction, 4);
    joystick->assignFunctionAxis(Joystick::gimbalYawFunction, 5);
    joystick->setAxisFrequencyHz(Joystick::maxAxisFrequencyHz);
    auto controller = _controller();
    QSignalSpy valueSpy(controller.get(), &JoystickConfigController::axisValueChanged);

    // The sticks move on the device; each value counts once its pass reached the controller.
    const auto moveTo = [&](int axis, int value, int expectedStep) {
        _stick->setAxis(axis, static_cast<Sint16>(value));
        return QTest::qWaitFor(
            [&] {
                // Time moves on only between the device's passes.
                _clockMsecs += settled;
                return controller->currentStep() == expectedStep;
            },
            TavTestWaits::arrivalMs);
    };

    controller->nextButtonClicked();
    QCOMPARE(controller->currentStep(), 0);
    // The controller must have seen the device at rest before the click leaves step 0.
    QTRY_VERIFY_WITH_TIMEOUT(!valueSpy.isEmpty(), TavTestWaits::arrivalMs);
    controller->nextButtonClicked();
    // The same movements as in throughPitchDown(), followed by centring pitch, which leads to the
    // last step.
    QVERIFY(moveTo(1, -32767, 2));
    QVERIFY(moveTo(1, 32767, 3));
    QVERIFY(moveTo(0, 32767, 4));
    QVERIFY(moveTo(0, -32767, 5));
    QVERIFY(moveTo(2, 32767, 6));
    QVERIFY(moveTo(2, -32767, 7));
    QVERIFY(moveTo(3, -32767, 8));
    QVERIFY(moveTo(3, 32767, 9));
    QVERIFY(moveTo(3, 0, 10));
    QVERIFY(controller->nextEnabled());
    // On the last step this click ends the calibration and stores the result, which the checks
    // below read from the joystick itself.
    controller->nextButtonClicked();
    QVERIFY(!controller->calibrating());

    QCOMPARE(joystick->functionAxis(Joystick::yawFunction), 0);
    QCOMPARE(joystick->functionAxis(Joystick::throttleFunction), 1);
    QCOMPARE(joystick->functionAxis(Joystick::rollFunction), 2);
    QCOMPARE(joystick->functionAxis(Joystick::pitchFunction), 3);
    QCOMPARE(joystick->functionAxis(Joystick::gimbalPitchFunction), 4);
    QCOMPARE(joystick->functionAxis(Joystick::gimbalYawFunction), 5);
    // The throttle read -32767 when pushed up, so it is stored as reversed; yaw read positive in
    // its first step and is not.
    const AxisCalibration throttle = joystick->axisCalibration(1);
    QVERIFY(throttle.reversed);
    QCOMPARE(throttle.min, -32767);
    QCOMPARE(throttle.max, 32767);
    QVERIFY(!joystick->axisCalibration(0).reversed);
    // An axis no step used gets the whole range, centred.
    const AxisCalibration gimbalPitch = joystick->axisCalibration(4);
    QCOMPARE(gimbalPitch.min, -32768);
    QCOMPARE(gimbalPitch.max, 32767);
    QCOMPARE(gimbalPitch.center, -1);
    QVERIFY(joystick->calibrated());
    QVERIFY(vehicle->joystickEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(joystick->pollingVehicle(), vehicle, TavTestWaits::arrivalMs);

    // Ends the polling started by the calibration, so it doesn't run on into the next case.
    joystick->stopPollingForVehicle();
}

void JoystickConfigControllerTest::transmitterModeOnlyOneToFourAndNotWhileCalibrating()
{
    auto controller = _controller();
    controller->setTransmitterMode(5);
    // 5 is out of range, so the mode set in init() remains.
    QCOMPARE(controller->transmitterMode(), Joystick::storedTXMode);
    controller->setTransmitterMode(1);
    QCOMPARE(controller->transmitterMode(), 1);
    QCOMPARE(Joystick::txMode(), 1);
    // Mode 1 shows the throttle on the right stick.
    controller->nextButtonClicked();
    controller->nextButtonClicked();
    QCOMPARE(controller->stickPositions(), (QList<qreal>{0.25, 0.5, 0.75, 0.3084}));
    // The calibration is at step 1 here, so even the valid mode 3 is refused and mode 1 stays.
    controller->setTransmitterMode(3);
    QCOMPARE(controller->transmitterMode(), 1);
    // Cancelling comes first, since the mode can't be put back while calibrating.
    // Joystick::txMode() is static, so the mode would otherwise outlast this controller.
    controller->cancelButtonClicked();
    controller->setTransmitterMode(Joystick::storedTXMode);
}

void JoystickConfigControllerTest::tooFewAxesStartNothing()
{
    VirtualJoystick::Description description;
    description.name = QStringLiteral("Three Axes");
    description.axes = 3;
    description.hats = 0;
    // Declared before the controller, so the device is still attached when the controller is
    // destroyed.
    VirtualJoystick small(description);
    QVERIFY(small.isAttached());
    QTRY_VERIFY_WITH_TIMEOUT(joystickManager()->joystickNames().contains(description.name), TavTestWaits::arrivalMs);
    QVERIFY(joystickManager()->setActiveJoystickName(description.name));

    auto controller = _controller();
    // With three axes the click that normally starts the calibration only shows the message, which
    // includes the number of axes found.
    controller->nextButtonClicked();
    QVERIFY(!controller->calibrating());
    QCOMPARE(TavTestApplication::shownMessage(),
             QStringLiteral("Detected 3 joystick axes. To operate PX4, you need at least 4 axes."));
}

#include "JoystickConfigControllerTest.moc"

TAV_REGISTER_APP_TEST(JoystickConfigControllerTest)
