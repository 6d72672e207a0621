/*
 * Checks the joystick object in three ways: static helpers are run over tables of inputs, settings
 * are stored before a joystick is built to see what it loads, and live writes are checked against
 * both the object and the stored values. Two things are shared between cases, the settings group
 * and the transmitter mode, so init() and cleanup() reset them around each one. Settings must be
 * stored before _makeJoystick(), because construction is when they are read. Clock and button
 * cases set device values on a TestJoystick and call its passes by hand.
 */
#include "Joystick.h"

#include "CommTestHelpers.h"
#include "MultiVehicleManager.h"
#include "TavTestApplication.h"
#include "TestJoystick.h"
#include "VehicleTestHelpers.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <cmath>
#include <limits>
#include <memory>

using VehicleTestHelpers::multiVehicleManager;

// Lets a QVariant hold the type, which addColumn and QFETCH need. It has to stand before the first
// use of the type in a test table.
Q_DECLARE_METATYPE(AxisCalibration)

namespace {

const QString benchStickName = QStringLiteral("Bench Stick");
const QString spareStickName = QStringLiteral("Spare Stick");
// Valid axis indices are 0 to 5, so this constant doubles as the first index out of range. There
// are also six functions, which lets a full layout give each one its own axis.
constexpr int deviceAxes = 6;
// Hat directions are numbered on from the real buttons, four to a hat: hat 0 starts at 12 and hat
// 1 at 16.
constexpr int benchStickButtons = 12;
constexpr int benchStickHats = 2;
// Wide enough for expected values written with four decimals, such as 0.5774 for 0.57735.
constexpr float tolerance = 1e-4F;

using Settings = QMap<QString, QVariant>;

// Writes each value under the settings group and then the device name, the place
// storedDeviceValue() reads from. Another QSettings object in the same process sees the values at
// once, so a joystick built next finds them.
void storeDeviceSettings(const Settings& values, const QString& device = benchStickName)
{
    QSettings settings;
    settings.beginGroup(Joystick::settingsGroup);
    settings.beginGroup(device);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings.setValue(it.key(), it.value());
    }
}

// A missing key gives an invalid QVariant, which converts to 0 or false. A check for false
// therefore also passes when nothing was stored.
QVariant storedDeviceValue(const QString& key, const QString& device = benchStickName)
{
    QSettings settings;
    settings.beginGroup(Joystick::settingsGroup);
    settings.beginGroup(device);
    return settings.value(key);
}

// A device stored as calibrated with each function on the axis of its number.
Settings calibratedSettings()
{
    return {{QStringLiteral("Calibrated4"), true},    {QStringLiteral("RollAxis"), 0},
            {QStringLiteral("PitchAxis"), 1},        {QStringLiteral("YawAxis"), 2},
            {QStringLiteral("ThrottleAxis"), 3},     {QStringLiteral("GimbalPitchAxis"), 4},
            {QStringLiteral("GimbalYawAxis"), 5}};
}

// The order is that of the function numbers 0 to 3, because liveAxes() uses the function number as
// the index into this list.
const QStringList stickFunctionKeys = {QStringLiteral("RollAxis"), QStringLiteral("PitchAxis"),
                                       QStringLiteral("YawAxis"), QStringLiteral("ThrottleAxis")};

// Two sticks whose stored layouts differ: the bench stick has each function
// on the axis of its number, the spare one pitch on 1 and throttle on 2.
Settings spareStickSettings()
{
    // Only yaw and throttle trade places. In mode 1 the bench stick then has pitch on 3 and
    // throttle on 1, while the spare has pitch on 2 and throttle on 1, so a table taken from the
    // wrong stick shows.
    Settings settings = calibratedSettings();
    settings[QStringLiteral("YawAxis")] = 3;
    settings[QStringLiteral("ThrottleAxis")] = 2;
    return settings;
}

// What a joystick stored as given must use in the mode.
Joystick::FunctionAxes liveAxes(const Settings& stored, int mode)
{
    // The gimbal keys follow the stick keys so that the list has an entry for each function
    // number; at() needs one for every slot of the table.
    const QStringList keys = stickFunctionKeys + QStringList{QStringLiteral("GimbalPitchAxis"),
                                                             QStringLiteral("GimbalYawAxis")};
    Joystick::FunctionAxes table{};
    for (size_t function = 0; function < table.size(); ++function) {
        table[function] = stored.value(keys.at(static_cast<int>(function))).toInt();
    }
    // The expected table comes from the same remap the joystick class offers, whose own results
    // txModeRemap() checks against literal values. For the spare stick in mode 3, the stored 0, 1,
    // 3, 2 becomes 3, 2, 0, 1, with the gimbal axes left at 4 and 5.
    Joystick::_remapFunctionAxes(Joystick::storedTXMode, mode, table);
    return table;
}

// Both joysticks use the mapping their stored layout gives in the current
// mode, and after a save still store that layout.
void verifyMappings(const QList<std::pair<Joystick*, Settings>>& joysticks)
{
    for (const auto& [joystick, stored] : joysticks) {
        // The mode is read at the time of the call, so this must run after the mode change it is
        // to check.
        const Joystick::FunctionAxes expected = liveAxes(stored, Joystick::txMode());
        for (int function = 0; function < Joystick::maxFunction; ++function) {
            QCOMPARE(joystick->functionAxis(static_cast<Joystick::AxisFunction_t>(function)),
                     expected[static_cast<size_t>(function)]);
        }
        // Any option write saves the whole device.
        joystick->setAxisFrequencyHz(30.0F);
        // The live table may differ from the stored one here, so a save that wrote the live axes
        // would show as a changed key. Only the four stick functions move between modes, so the
        // gimbal keys are left out.
        for (const QString& key : stickFunctionKeys) {
            QCOMPARE(storedDeviceValue(key, joystick->name()), stored.value(key));
        }
    }
}

// A transmitter-mode change made by one of the two joysticks.
struct ModeChange
{
    // True when the spare stick makes the change, false when the bench stick does.
    bool bySpare;
    int mode;
};

// Takes the centre between the two ends, and by default has no deadband and no reversal, so a
// table row names just what it is about.
AxisCalibration calibration(int min, int center, int max, int deadband = 0, bool reversed = false)
{
    AxisCalibration result;
    result.min = min;
    result.center = center;
    result.max = max;
    result.deadband = deadband;
    result.reversed = reversed;
    return result;
}

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace that holds ModeChange.
Q_DECLARE_METATYPE(QList<ModeChange>)

// The joystick object on a device layer of the test's own: its settings,
// transmitter modes, property writes, the axis chain and the rate gate.
class JoystickTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for each row of a
    // data-driven one.
    void init();
    void cleanup();

    void normalizeAxis_data();
    void normalizeAxis();
    void exponential_data();
    void exponential();
    void circleCorrection_data();
    void circleCorrection();
    void throttleRange_data();
    void throttleRange();
    void accumulatorRisesAndHolds();

    void txModeRemap_data();
    void txModeRemap();
    void modeOneSaveWritesModeTwoLayout();
    void invalidTXModeChangesNothing();
    void modeChangesHoldForEveryJoystick_data();
    void modeChangesHoldForEveryJoystick();
    void vehicleClassModeHoldsForEveryJoystick();

    void loading_data();
    void loading();
    void frequencyWritesClamp_data();
    void frequencyWritesClamp();
    void downZeroThrottleSwitchesAccumulatorOff();
    void storedThrottleModeAndAccumulatorBothStay();
    void invalidThrottleModeChangesNothing();
    void calibrationHooksMarkCalibrated();

    void axisPassGate_data();
    void axisPassGate();
    void buttonMask();

private:
    // Builds the bench stick, which loads whatever is stored under its name at that moment. A
    // smaller or larger axis count changes which stored axes are valid.
    std::unique_ptr<TestJoystick> _makeJoystick(int axes = deviceAxes);
};

void JoystickTest::init()
{
    // Settings left by an earlier run would otherwise let a joystick load as calibrated in a case
    // that expects a new device.
    QSettings().remove(Joystick::settingsGroup);
}

void JoystickTest::cleanup()
{
    // The transmitter mode is one for all joysticks: each case starts at 2.
    if (Joystick::txMode() != Joystick::storedTXMode) {
        // The mode is read through a static method but set through an object, so a joystick is
        // built just to put it back.
        auto joystick = _makeJoystick();
        joystick->setTXMode(Joystick::storedTXMode);
    }
    // Comes after the mode reset so that anything the temporary joystick saved is removed too.
    QSettings().remove(Joystick::settingsGroup);
}

std::unique_ptr<TestJoystick> JoystickTest::_makeJoystick(int axes)
{
    return std::make_unique<TestJoystick>(benchStickName, axes, benchStickButtons, benchStickHats, multiVehicleManager());
}

void JoystickTest::normalizeAxis_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<AxisCalibration>("calibration");
    QTest::addColumn<bool>("withDeadband");
    QTest::addColumn<float>("expected");

    // The ends are symmetric about 0, so the lowest raw value, -32768, lies one step outside the
    // range and must still give -1.
    const AxisCalibration full = calibration(-32767, 0, 32767);
    QTest::newRow("centre") << 0 << full << false << 0.0F;
    QTest::newRow("maximum") << 32767 << full << false << 1.0F;
    QTest::newRow("minimum") << -32767 << full << false << -1.0F;
    QTest::newRow("beyond the minimum") << -32768 << full << false << -1.0F;
    QTest::newRow("half") << 16384 << full << false << 16384.0F / 32767.0F;
    // The value equals the calibrated centre, so the result is 0 although the raw reading is not.
    QTest::newRow("off-centre trim") << 1000 << calibration(-32767, 1000, 32767) << false << 0.0F;
    QTest::newRow("reversed maximum") << 32767 << calibration(-32767, 0, 32767, 0, true) << false << -1.0F;
    QTest::newRow("reversed minimum") << -32767 << calibration(-32767, 0, 32767, 0, true) << false << 1.0F;

    const AxisCalibration deadband = calibration(-32767, 0, 32767, 1000);
    QTest::newRow("inside the deadband") << 1000 << deadband << true << 0.0F;
    QTest::newRow("inside the deadband below") << -999 << deadband << true << 0.0F;
    // The deadband is taken off both the distance and the span: (2000 - 1000) / (32767 - 1000) is
    // about 0.031. Output thus rises from 0 at the deadband's edge and still reaches 1 at the end.
    QTest::newRow("just past the deadband") << 2000 << deadband << true << 1000.0F / 31767.0F;
    QTest::newRow("deadband not applied") << 1000 << deadband << false << 1000.0F / 32767.0F;
    QTest::newRow("deadband at the end") << 32767 << deadband << true << 1.0F;

    // With no span at all the plain division would be 0 / 0 at the centre. The expected result is
    // 0 there, and a full deflection in the direction of the value on either side.
    const AxisCalibration zeroSpan = calibration(0, 0, 0);
    QTest::newRow("zero span centred") << 0 << zeroSpan << false << 0.0F;
    QTest::newRow("zero span centred with deadband") << 0 << zeroSpan << true << 0.0F;
    QTest::newRow("zero span above") << 5 << zeroSpan << false << 1.0F;
    QTest::newRow("zero span below") << -5 << zeroSpan << false << -1.0F;
    // Only the upper half lacks a span here; the lower half is a normal one.
    QTest::newRow("max at centre, above") << 100 << calibration(-32767, 0, 0) << false << 1.0F;

    // A deadband as wide as the span divides by zero.
    const AxisCalibration deadbandSpan = calibration(-1000, 0, 1000, 1000);
    // One step past the deadband leaves 1 over a span of 1000 - 1000 = 0, an infinity that has to
    // end as a full deflection.
    QTest::newRow("plus infinity") << 1001 << deadbandSpan << true << 1.0F;
    QTest::newRow("minus infinity") << -1001 << deadbandSpan << true << -1.0F;
}

void JoystickTest::normalizeAxis()
{
    QFETCH(int, value);
    QFETCH(AxisCalibration, calibration);
    QFETCH(bool, withDeadband);
    QFETCH(float, expected);
    const float result = Joystick::_normalizeAxis(value, calibration, withDeadband);
    // Infinity or NaN would fail the next check as well, but here it is reported as a failure of
    // its own kind.
    QVERIFY(std::isfinite(result));
    QVERIFY2(std::abs(result - expected) < tolerance, qPrintable(QString::number(double(result))));
}

void JoystickTest::exponential_data()
{
    QTest::addColumn<float>("exponential");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("expected");
    // The values fit a blend of cube and straight line: 0.5 * 0.125 + 0.5 * 0.5 = 0.3125. At full
    // stick the two parts add up to 1, so the end of travel is kept.
    QTest::newRow("half stick") << -0.5F << 0.5F << 0.3125F;
    QTest::newRow("full stick") << -0.5F << 1.0F << 1.0F;
    QTest::newRow("negative half stick") << -0.5F << -0.5F << -0.3125F;
    // With the curve applied this would give about 0.4981, further from 0.5 than the tolerance, so
    // the row shows that so small an exponent is ignored.
    QTest::newRow("below the threshold") << -0.005F << 0.5F << 0.5F;
    QTest::newRow("off") << 0.0F << 0.5F << 0.5F;
}

void JoystickTest::exponential()
{
    QFETCH(float, exponential);
    QFETCH(float, value);
    QFETCH(float, expected);
    QVERIFY(std::abs(Joystick::_exponential(value, exponential) - expected) < tolerance);
}

void JoystickTest::circleCorrection_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("expected");
    QTest::newRow("centre") << 0.0F << 0.0F;
    // The expected values fit tan(asin(x)): 0.5 / sqrt(0.75) is about 0.5774. A diagonal stick at
    // 0.7071 on each axis thus reaches 1.
    QTest::newRow("half") << 0.5F << 0.5774F;
    QTest::newRow("negative half") << -0.5F << -0.5774F;
    QTest::newRow("diagonal") << 0.7071F << 1.0F;
    // tan(asin(1)) has no finite value, so the result must be limited to 1, and to -1 at the other
    // end.
    QTest::newRow("full") << 1.0F << 1.0F;
    QTest::newRow("negative full") << -1.0F << -1.0F;
}

void JoystickTest::circleCorrection()
{
    QFETCH(float, value);
    QFETCH(float, expected);
    QVERIFY(std::abs(Joystick::_circleCorrection(value) - expected) < tolerance);
}

void JoystickTest::throttleRange_data()
{
    QTest::addColumn<float>("throttle");
    QTest::addColumn<bool>("centerZero");
    QTest::addColumn<bool>("vehicleCenterZero");
    QTest::addColumn<bool>("negativeAllowed");
    QTest::addColumn<float>("expected");
    // With zero at the bottom the whole travel maps to 0 to 1, as (throttle + 1) / 2: -1 gives 0,
    // 0 gives 0.5 and 1 gives 1.
    QTest::newRow("down zero, stick at min") << -1.0F << false << true << false << 0.0F;
    QTest::newRow("down zero, stick centred") << 0.0F << false << true << false << 0.5F;
    QTest::newRow("down zero, stick at max") << 1.0F << false << true << false << 1.0F;
    // With zero at the centre the upper half passes unchanged, and the lower half is cut to 0
    // unless negative thrust is allowed.
    QTest::newRow("centre zero, lower half") << -0.5F << true << true << false << 0.0F;
    QTest::newRow("centre zero, upper half") << 0.5F << true << true << false << 0.5F;
    QTest::newRow("centre zero, negative thrust") << -0.5F << true << true << true << -0.5F;
    // When the vehicle does not take a centred zero, the full-travel mapping applies instead, so
    // -1 gives 0 and not -1, even with negative thrust allowed.
    QTest::newRow("centre zero the vehicle does not take") << -1.0F << true << false << true << 0.0F;
}

void JoystickTest::throttleRange()
{
    QFETCH(float, throttle);
    QFETCH(bool, centerZero);
    QFETCH(bool, vehicleCenterZero);
    QFETCH(bool, negativeAllowed);
    QFETCH(float, expected);
    QVERIFY(std::abs(Joystick::_throttleRange(throttle, centerZero, vehicleCenterZero, negativeAllowed) - expected)
            < tolerance);
}

void JoystickTest::accumulatorRisesAndHolds()
{
    // A full stick adds 0.04 a frame, and 25 * 0.04 = 1. The loop checks frames 1 to 24 and the
    // step after it reaches the top.
    constexpr int framesToFull = 25;
    float level = 0.0F;
    for (int frame = 1; frame < framesToFull; ++frame) {
        // The level is passed in and the new one returned, so the caller carries it from frame to
        // frame.
        level = Joystick::_accumulate(level, 1.0F);
        QVERIFY(std::abs(level - 0.04F * float(frame)) < tolerance);
    }
    level = Joystick::_accumulate(level, 1.0F);
    QVERIFY(std::abs(level - 1.0F) < tolerance);
    // One more full-stick frame at the top must not go past 1.
    QCOMPARE(Joystick::_accumulate(level, 1.0F), 1.0F);
    // A released stick holds the level.
    QCOMPARE(Joystick::_accumulate(0.6F, 0.0F), 0.6F);
}

void JoystickTest::txModeRemap_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("expected");
    // Mode-2 layout: roll on axis 10, pitch 11, yaw 12, throttle 13, gimbal 14 and 15.
    QTest::newRow("mode 1 exchanges pitch and throttle") << 1 << QList<int>{10, 13, 12, 11, 14, 15};
    QTest::newRow("mode 2 keeps the layout") << 2 << QList<int>{10, 11, 12, 13, 14, 15};
    QTest::newRow("mode 3 exchanges both pairs") << 3 << QList<int>{12, 13, 10, 11, 14, 15};
    QTest::newRow("mode 4 exchanges roll and yaw") << 4 << QList<int>{12, 11, 10, 13, 14, 15};
}

void JoystickTest::txModeRemap()
{
    // Axes 10 to 15 share no number with functions 0 to 5, so an index written in place of an axis
    // would show.
    QFETCH(int, mode);
    QFETCH(QList<int>, expected);
    const Joystick::FunctionAxes stored = {10, 11, 12, 13, 14, 15};
    Joystick::FunctionAxes table = stored;
    Joystick::_remapFunctionAxes(Joystick::storedTXMode, mode, table);
    QCOMPARE(QList<int>(table.cbegin(), table.cend()), expected);
    // Each mode's change is made of exchanges, so going back to the stored mode must restore the
    // table exactly.
    Joystick::_remapFunctionAxes(mode, Joystick::storedTXMode, table);
    QCOMPARE(table, stored);
}

void JoystickTest::modeOneSaveWritesModeTwoLayout()
{
    // The four stick functions sit on axes unlike their own numbers, except pitch, so a layout
    // rebuilt from function numbers would not match.
    Settings settings = calibratedSettings();
    settings[QStringLiteral("RollAxis")] = 3;
    settings[QStringLiteral("PitchAxis")] = 1;
    settings[QStringLiteral("YawAxis")] = 0;
    settings[QStringLiteral("ThrottleAxis")] = 2;
    storeDeviceSettings(settings);
    auto joystick = _makeJoystick();
    QVERIFY(joystick->calibrated());

    joystick->setTXMode(1);
    QCOMPARE(Joystick::txMode(), 1);
    QCOMPARE(joystick->functionAxis(Joystick::rollFunction), 3);
    // Mode 1 exchanges pitch and throttle: the stored 1 and 2 become 2 and 1, while roll and yaw
    // stay on 3 and 0.
    QCOMPARE(joystick->functionAxis(Joystick::pitchFunction), 2);
    QCOMPARE(joystick->functionAxis(Joystick::yawFunction), 0);
    QCOMPARE(joystick->functionAxis(Joystick::throttleFunction), 1);
    for (const QString& key : {QStringLiteral("RollAxis"), QStringLiteral("PitchAxis"), QStringLiteral("YawAxis"),
                               QStringLiteral("ThrottleAxis")}) {
        // The store keeps pitch on 1 and throttle on 2 although the live table has them exchanged.
        // Stored live axes would be exchanged a second time on the next load.
        QCOMPARE(storedDeviceValue(key).toInt(), settings.value(key).toInt());
    }
}

void JoystickTest::invalidTXModeChangesNothing()
{
    storeDeviceSettings(calibratedSettings());
    auto joystick = _makeJoystick();
    // The expected warning has to be announced before the call that logs it; the test also fails
    // if it never comes.
    QTest::ignoreMessage(QtWarningMsg, "Invalid mode: 5");
    joystick->setTXMode(5);
    QCOMPARE(Joystick::txMode(), Joystick::storedTXMode);
    QCOMPARE(joystick->functionAxis(Joystick::pitchFunction), 1);
}

void JoystickTest::modeChangesHoldForEveryJoystick_data()
{
    QTest::addColumn<QList<ModeChange>>("changes");
    // The second change sets the mode already in force, which must not exchange the axes again.
    QTest::newRow("both apply mode 1") << QList<ModeChange>{{false, 1}, {true, 1}};
    QTest::newRow("one applies mode 3") << QList<ModeChange>{{false, 3}};
    // The stick that returns the mode to 2 is not the one that first left it, so both tables have
    // to follow changes made by the other.
    QTest::newRow("mode 4 and back to 2") << QList<ModeChange>{{false, 4}, {true, 4}, {true, 2}};
    QTest::newRow("each its own modes") << QList<ModeChange>{{false, 1}, {true, 3}, {false, 4}, {true, 2}, {false, 1}};
}

void JoystickTest::modeChangesHoldForEveryJoystick()
{
    QFETCH(QList<ModeChange>, changes);
    storeDeviceSettings(calibratedSettings());
    storeDeviceSettings(spareStickSettings(), spareStickName);
    // Both joysticks exist before the first change, so the one that does not make it still has to
    // follow.
    auto bench = _makeJoystick();
    TestJoystick spare(spareStickName, deviceAxes, benchStickButtons, benchStickHats, multiVehicleManager());
    QVERIFY(bench->calibrated());
    QVERIFY(spare.calibrated());

    for (const ModeChange& change : changes) {
        (change.bySpare ? static_cast<Joystick&>(spare) : *bench).setTXMode(change.mode);
        QCOMPARE(Joystick::txMode(), change.mode);
        verifyMappings({{bench.get(), calibratedSettings()}, {&spare, spareStickSettings()}});
        // A failed QCOMPARE inside verifyMappings() returns only from that helper, so the loop has
        // to ask whether it failed before it goes on.
        if (QTest::currentTestFailed()) {
            return;
        }
    }
}

// A vehicle whose class has its own default mode (ArduSub: 3) changes the
// mode through every joystick as it becomes active.
void JoystickTest::vehicleClassModeHoldsForEveryJoystick()
{
    storeDeviceSettings(calibratedSettings());
    storeDeviceSettings(spareStickSettings(), spareStickName);
    auto bench = _makeJoystick();
    TestJoystick spare(spareStickName, deviceAxes, benchStickButtons, benchStickHats, multiVehicleManager());
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    QUdpSocket peer;
    // Port 0 lets the system choose a free port, which is then given to the link as its target.
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    SharedLinkInterfacePtr link = CommTestHelpers::openUdpLink(QStringLiteral("sub link"), {peer.localPort()});
    QVERIFY(link);

    QVERIFY(VehicleTestHelpers::createVehicle(link.get(), 1, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_SUBMARINE));
    // The mode changes some time after the vehicle is created, so the check repeats and runs the
    // event loop until it holds or a minute has passed. cleanup() sets the mode back to 2.
    QTRY_COMPARE_WITH_TIMEOUT(Joystick::txMode(), 3, 60000);
    verifyMappings({{bench.get(), calibratedSettings()}, {&spare, spareStickSettings()}});

    // Drops the test's own share of the link first, so that it does not keep the link alive while
    // everything is closed.
    link.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void JoystickTest::loading_data()
{
    QTest::addColumn<Settings>("stored");
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<QList<int>>("functionAxes");

    // With nothing stored, each function reads -1, meaning no axis, and not the 0 that loading
    // starts from.
    QTest::newRow("seen for the first time") << Settings() << false << QList<int>{-1, -1, -1, -1, -1, -1};
    QTest::newRow("calibrated") << calibratedSettings() << true << QList<int>{0, 1, 2, 3, 4, 5};

    Settings rollBeyond = calibratedSettings();
    // Valid axes are 0 to 5. The 7 is refused, so roll keeps its starting value 0 and the device
    // counts as uncalibrated, while the other functions still load.
    rollBeyond[QStringLiteral("RollAxis")] = 7;
    QTest::newRow("roll on axis 7 of 6") << rollBeyond << false << QList<int>{0, 1, 2, 3, 4, 5};

    // Here -1 is accepted as "no axis" and kept in the table, but roll, pitch and yaw alone do not
    // make a calibrated device.
    Settings threeFunctions = calibratedSettings();
    threeFunctions[QStringLiteral("ThrottleAxis")] = -1;
    threeFunctions[QStringLiteral("GimbalPitchAxis")] = -1;
    threeFunctions[QStringLiteral("GimbalYawAxis")] = -1;
    QTest::newRow("three functions") << threeFunctions << false << QList<int>{0, 1, 2, -1, -1, -1};

    Settings badTrim = calibratedSettings();
    // Text that does not convert to a number costs the device its calibrated state but leaves the
    // function axes as stored.
    badTrim[QStringLiteral("Axis2Trim")] = QStringLiteral("centre");
    QTest::newRow("trim not a number") << badTrim << false << QList<int>{0, 1, 2, 3, 4, 5};

    Settings badThrottleMode = calibratedSettings();
    badThrottleMode[QStringLiteral("ThrottleMode")] = QStringLiteral("down");
    QTest::newRow("throttle mode not a number") << badThrottleMode << false << QList<int>{0, 1, 2, 3, 4, 5};

    Settings badFunction = calibratedSettings();
    // The expected yaw is 0, the starting value, and not the usual 2, which shows that the text
    // was not taken over.
    badFunction[QStringLiteral("YawAxis")] = QStringLiteral("two");
    QTest::newRow("function not a number") << badFunction << false << QList<int>{0, 1, 0, 3, 4, 5};
}

void JoystickTest::loading()
{
    QFETCH(Settings, stored);
    QFETCH(bool, calibrated);
    QFETCH(QList<int>, functionAxes);
    // A first load starts every function at axis 0; the stored table replaces it.
    storeDeviceSettings(stored);
    auto joystick = _makeJoystick();
    QCOMPARE(joystick->calibrated(), calibrated);
    QList<int> loaded;
    for (int function = 0; function < Joystick::maxFunction; ++function) {
        loaded.append(joystick->functionAxis(static_cast<Joystick::AxisFunction_t>(function)));
    }
    QCOMPARE(loaded, functionAxes);
    // The outcome is written back: rows stored as calibrated but refused on load must now read
    // false.
    QCOMPARE(storedDeviceValue(QStringLiteral("Calibrated4")).toBool(), calibrated);
}

void JoystickTest::frequencyWritesClamp_data()
{
    QTest::addColumn<bool>("axis");
    QTest::addColumn<float>("written");
    QTest::addColumn<float>("expected");
    // The rows set the limits at 0.25 to 200 Hz for axes and 0.25 to 50 Hz for buttons; a write
    // outside them takes the nearest limit.
    QTest::newRow("axis below the range") << true << 0.1F << 0.25F;
    QTest::newRow("axis above the range") << true << 500.0F << 200.0F;
    QTest::newRow("axis in range") << true << 50.0F << 50.0F;
    // NaN compares false with both limits, so clamping alone gives no sure result; 25 Hz is
    // expected instead.
    QTest::newRow("axis not a number") << true << std::numeric_limits<float>::quiet_NaN() << 25.0F;
    QTest::newRow("button above the range") << false << 100.0F << 50.0F;
    QTest::newRow("button below the range") << false << 0.1F << 0.25F;
}

void JoystickTest::frequencyWritesClamp()
{
    QFETCH(bool, axis);
    QFETCH(float, written);
    QFETCH(float, expected);
    auto joystick = _makeJoystick();
    if (axis) {
        QSignalSpy spy(joystick.get(), &Joystick::axisFrequencyHzChanged);
        joystick->setAxisFrequencyHz(written);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(joystick->axisFrequencyHz(), expected);
        // The stored value is the clamped one, not the one written.
        QCOMPARE(storedDeviceValue(QStringLiteral("AxisFrequency")).toFloat(), expected);
    } else {
        joystick->setButtonFrequencyHz(written);
        QCOMPARE(joystick->buttonFrequencyHz(), expected);
        QCOMPARE(storedDeviceValue(QStringLiteral("ButtonFrequency")).toFloat(), expected);
    }
}

void JoystickTest::downZeroThrottleSwitchesAccumulatorOff()
{
    auto joystick = _makeJoystick();
    // A new stick starts with zero at the bottom, so the mode is moved away first to make the
    // later write a real change.
    joystick->setThrottleMode(Joystick::ThrottleModeCenterZero);
    joystick->setAccumulator(true);
    // The spies start after the setup, so they count only what the switch to down zero sends.
    QSignalSpy accumulatorSpy(joystick.get(), &Joystick::accumulatorChanged);
    QSignalSpy modeSpy(joystick.get(), &Joystick::throttleModeChanged);
    joystick->setThrottleMode(Joystick::ThrottleModeDownZero);
    QCOMPARE(accumulatorSpy.count(), 1);
    QCOMPARE(modeSpy.count(), 1);
    QVERIFY(!joystick->accumulator());
    QCOMPARE(storedDeviceValue(QStringLiteral("Accumulator")).toBool(), false);
}

void JoystickTest::storedThrottleModeAndAccumulatorBothStay()
{
    // The setter turns the accumulator off in this throttle mode, but loading must not: a stored
    // pair comes back as it was.
    Settings settings = calibratedSettings();
    settings[QStringLiteral("ThrottleMode")] = Joystick::ThrottleModeDownZero;
    settings[QStringLiteral("Accumulator")] = true;
    storeDeviceSettings(settings);
    auto joystick = _makeJoystick();
    QCOMPARE(joystick->throttleMode(), int(Joystick::ThrottleModeDownZero));
    QVERIFY(joystick->accumulator());
}

void JoystickTest::invalidThrottleModeChangesNothing()
{
    auto joystick = _makeJoystick();
    QSignalSpy spy(joystick.get(), &Joystick::throttleModeChanged);
    QTest::ignoreMessage(QtWarningMsg, "Invalid throttle mode 2");
    joystick->setThrottleMode(2);
    QCOMPARE(spy.count(), 0);
    // The refused write leaves the default of a stick with nothing stored.
    QCOMPARE(joystick->throttleMode(), int(Joystick::ThrottleModeDownZero));
}

void JoystickTest::calibrationHooksMarkCalibrated()
{
    auto joystick = _makeJoystick();
    QVERIFY(!joystick->calibrated());
    QSignalSpy spy(joystick.get(), &Joystick::calibratedChanged);

    // Index 6 is one past the last axis. The refused write must not mark the stick as calibrated,
    // hence no signal.
    QTest::ignoreMessage(QtWarningMsg, "Invalid axis index 6");
    joystick->setAxisCalibration(deviceAxes, calibration(-100, 0, 100));
    QCOMPARE(spy.count(), 0);

    joystick->setAxisCalibration(1, calibration(-100, 5, 100, 3, true));
    // A single accepted write is enough to mark the stick calibrated, and the signal comes once.
    QCOMPARE(spy.count(), 1);
    QVERIFY(joystick->calibrated());
    QCOMPARE(storedDeviceValue(QStringLiteral("Axis1Trim")).toInt(), 5);
    QCOMPARE(storedDeviceValue(QStringLiteral("Axis1Rev")).toBool(), true);
    QCOMPARE(joystick->axisCalibration(1).deadband, 3);

    joystick->assignFunctionAxis(Joystick::yawFunction, 4);
    // The mode is 2, the stored one, so the live axis and the saved axis are the same number.
    QCOMPARE(joystick->functionAxis(Joystick::yawFunction), 4);
    QCOMPARE(storedDeviceValue(QStringLiteral("YawAxis")).toInt(), 4);
}

void JoystickTest::axisPassGate_data()
{
    QTest::addColumn<float>("frequency");
    QTest::addColumn<int>("delayMsecs");
    // The delay is 1000 / frequency in milliseconds: 1000 / 25 = 40, 1000 / 200 = 5 and 1000 /
    // 0.25 = 4000.
    QTest::newRow("25 Hz") << 25.0F << 40;
    QTest::newRow("200 Hz") << 200.0F << 5;
    QTest::newRow("0.25 Hz") << 0.25F << 4000;
}

void JoystickTest::axisPassGate()
{
    QFETCH(float, frequency);
    QFETCH(int, delayMsecs);
    auto joystick = _makeJoystick();
    joystick->setAxisFrequencyHz(frequency);
    joystick->holdClock(0);
    QSignalSpy rawSpy(joystick.get(), &Joystick::rawAxisValueChanged);

    // Exactly the delay is not enough: at 25 Hz a pass at 40 ms is refused and one at 41 ms runs.
    joystick->holdClock(delayMsecs);
    joystick->_handleAxis();
    QCOMPARE(rawSpy.count(), 0);
    joystick->holdClock(delayMsecs + 1);
    joystick->_handleAxis();
    // Every axis, changed or not.
    QCOMPARE(rawSpy.count(), deviceAxes);
    // The clock has not moved since the last pass, so this one does nothing.
    joystick->_handleAxis();
    QCOMPARE(rawSpy.count(), deviceAxes);
    // At 25 Hz the last pass ran at 41 ms and the clock now reads 82, again 41 ms later and just
    // past the delay.
    joystick->holdClock(2 * delayMsecs + 2);
    joystick->_handleAxis();
    QCOMPARE(rawSpy.count(), 2 * deviceAxes);
}

void JoystickTest::buttonMask()
{
    auto joystick = _makeJoystick();
    QSignalSpy pressSpy(joystick.get(), &Joystick::rawButtonPressedChanged);
    joystick->setButton(0, true);
    joystick->setButton(3, true);
    // Hat 0 up is the button after the real ones; hat 1 right lies beyond bit 15.
    joystick->setHat(0, 0, true);
    joystick->setHat(1, 3, true);
    joystick->_handleButtons();
    // Bits 0, 3 and 12 give 0x0001 + 0x0008 + 0x1000 = 0x1009. Hat 1 right is number 12 + 4 + 3 =
    // 19, which a 16-bit mask cannot hold.
    QCOMPARE(joystick->_buttonMask(), uint16_t(0x1009));
    QCOMPARE(pressSpy.count(), 4);
    // Presses are reported in rising order, 0, 3, 12 and 19, so entry 2 is the hat 0 button.
    // Number 19 is reported although it is not in the mask.
    QCOMPARE(pressSpy.at(2).at(0).toInt(), benchStickButtons);
    QCOMPARE(pressSpy.at(3).at(0).toInt(), benchStickButtons + 4 + 3);

    // Held buttons stay in the mask without being reported again.
    joystick->_handleButtons();
    QCOMPARE(pressSpy.count(), 4);
    joystick->setButton(3, false);
    joystick->_handleButtons();
    // Only bit 3 goes, which leaves 0x1001; the release is reported with false as the second
    // argument.
    QCOMPARE(joystick->_buttonMask(), uint16_t(0x1001));
    QCOMPARE(pressSpy.last().at(1).toBool(), false);
}

#include "JoystickTest.moc"

TAV_REGISTER_APP_TEST(JoystickTest)
