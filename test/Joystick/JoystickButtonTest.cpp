/*
 * Drives a joystick with scripted button states and checks the action signals it emits, the
 * assignments it stores and the MAVLink commands that reach a simulated vehicle. Tests that depend
 * on exact timing take a joystick from _boundJoystick() and feed it through _pass(), which sets
 * clock and buttons and runs one button pass on the test's thread while ActionLog records the
 * signals. Tests of the whole way to the vehicle use _pollingJoystick(), whose own loop notices
 * the button, and wait for the outcome. The tests share one vehicle connection, while init()
 * clears stored assignments and the command file.
 */
#include "Joystick.h"

#include "ConnectedSimulatedVehicle.h"
#include "MultiVehicleManager.h"
#include "PendingCommands.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TestJoystick.h"
#include "VehicleTestHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using VehicleTestHelpers::multiVehicleManager;

namespace {

// Doubles as the settings group below Joystick::settingsGroup, so the helpers here and the test
// that writes settings directly meet the same keys as a joystick built with this name.
const QString deviceName = QStringLiteral("Button Board");
// Twelve buttons and one hat with four directions give the valid indexes 0 to 15. The table rows
// that use 12 and 15 as hat directions depend on this count.
constexpr int deviceButtons = 12;
constexpr int deviceHats = 1;
// A command crosses loopback within this, however busy the machine.
constexpr int commandWaitMsecs = TavTestWaits::arrivalMs;

struct Assignment
{
    // Runs on into the hat directions: with 12 buttons, 12 is the first direction of hat 0.
    int button;
    QString action;
    bool repeat;
};

// The buttons (hat directions after the real ones) held down during one
// pass, and the loop's clock at that pass.
struct Pass
{
    QList<int> pressed;
    qint64 clockMsecs;
};

// Reads through a fresh QSettings, so the result is what was stored and not what the joystick
// remembers. A missing key gives an invalid QVariant whose toBool() is false, so this cannot tell
// a removed flag from a stored false; storedButtonKey() can.
QVariant storedButtonValue(const QString& key)
{
    QSettings settings;
    settings.beginGroup(Joystick::settingsGroup);
    settings.beginGroup(deviceName);
    return settings.value(key);
}

bool storedButtonKey(const QString& key)
{
    QSettings settings;
    settings.beginGroup(Joystick::settingsGroup);
    settings.beginGroup(deviceName);
    return settings.contains(key);
}

// The action signals in the order the joystick emitted them.
class ActionLog : public QObject
{
public:
    // An entry is the signal's name followed by its argument if it has one, so comparing two lists
    // checks order, count and arguments at once. A bool prints as a number, hence "setArmed 1" for
    // arming.
    explicit ActionLog(Joystick* joystick)
    {
        // Copied into the lambda of each connection. The connections have this object as their
        // context, so Qt drops them when the log is destroyed, which in these tests happens before
        // the joystick declared ahead of it goes.
        const auto log = [this](const QString& entry) { _entries.append(entry); };
        connect(joystick, &Joystick::setArmed, this, [log](bool on) { log(QStringLiteral("setArmed %1").arg(on)); });
        connect(joystick, &Joystick::setFlightMode, this,
                [log](const QString& mode) { log(QStringLiteral("setFlightMode ") + mode); });
        connect(joystick, &Joystick::startContinuousZoom, this,
                [log](int direction) { log(QStringLiteral("startContinuousZoom %1").arg(direction)); });
        connect(joystick, &Joystick::stopContinuousZoom, this, [log] { log(QStringLiteral("stopContinuousZoom")); });
        connect(joystick, &Joystick::stepCamera, this,
                [log](int direction) { log(QStringLiteral("stepCamera %1").arg(direction)); });
        connect(joystick, &Joystick::gimbalPitchStep, this,
                [log](int direction) { log(QStringLiteral("gimbalPitchStep %1").arg(direction)); });
        connect(joystick, &Joystick::triggerCamera, this, [log] { log(QStringLiteral("triggerCamera")); });
    }

    QStringList entries() const { return _entries; }

private:
    QStringList _entries;
};

} // namespace

// Lets addColumn() and QFETCH carry the two list types in a QVariant. The macro has to stand at
// global scope and ahead of the first use as a column type, so it cannot move into the namespace
// above.
Q_DECLARE_METATYPE(QList<Assignment>)
Q_DECLARE_METATYPE(QList<Pass>)

// The button pass, the assignments and their settings, the offered action
// list and the actions arriving at a simulated vehicle on loopback.
class JoystickButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void buttonPass_data();
    void buttonPass();
    void assignmentSettings();
    void assignmentsLoadFromSettings();
    void actionListFollowsFlightModes();

    void actionsReachVehicle_data();
    void actionsReachVehicle();
    void toggleArmFollowsArmedState();
    void customCommandReachesVehicle();
    void commandFileInWorkingFolderIsIgnored();
    void disabledJoystickRunsNothing();

private:
    // Bound to the vehicle, with the poll loop stopped so that the test
    // runs the button passes itself.
    std::unique_ptr<TestJoystick> _boundJoystick(int buttons = deviceButtons);
    // Bound to the vehicle with its own poll loop running.
    std::unique_ptr<TestJoystick> _pollingJoystick();
    // One pass; the actions it queued reach the GUI thread before it returns.
    static void _pass(TestJoystick& joystick, const Pass& pass, int buttons);
    // Among the COMMAND_LONGs the simulated vehicle received from the first'th on.
    bool _commandArrived(int first, MAV_CMD command, float param1, float param2) const;

    // Opened once and shared by the tests, so the armed state, the joystick-enabled flag and the
    // list of received messages carry over from one test to the next. A test that changes the flag
    // must put it back, and one that looks for a message must allow for older ones.
    ConnectedSimulatedVehicle _connection;
};

void JoystickButtonTest::initTestCase()
{
    QVERIFY(_connection.connect());
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), _connection.vehicle(), TavTestWaits::arrivalMs);
    // A vehicle with its joystick disabled gets no actions, as disabledJoystickRunsNothing()
    // shows, so the tests that expect an action need this.
    _connection.vehicle()->setJoystickEnabled(true);
}

void JoystickButtonTest::cleanupTestCase()
{
    QVERIFY(VehicleTestHelpers::closeEverything());
}

// Qt Test calls this before each test function and each data row. Without it a new joystick of the
// same name would load the assignments of the previous row, and the custom command written by one
// test would show up in the action list of another.
void JoystickButtonTest::init()
{
    QSettings().remove(Joystick::settingsGroup);
    QFile::remove(JoystickMavCommand::defaultFilePath());
}

std::unique_ptr<TestJoystick> JoystickButtonTest::_boundJoystick(int buttons)
{
    // No axes: the joystick needs no calibration to fly the vehicle.
    auto joystick = std::make_unique<TestJoystick>(deviceName, 0, buttons, deviceHats, multiVehicleManager());
    // Held before the loop starts, so that the loop does not begin on real time and the small
    // times in the pass tables, such as 10, do not lie behind a reading already taken.
    joystick->holdClock(0);
    joystick->startPollingForVehicle(_connection.vehicle());
    // The loop was needed only to bind the vehicle. Once wait() returns it has ended, so _pass()
    // can call _handleButtons() from the test's thread without a second thread working on the same
    // buttons.
    joystick->requestExit();
    joystick->wait();
    return joystick;
}

// The clock is not held here, so the loop runs at its own pace. Callers must wait for an effect
// with a timeout and cannot expect it by the time setButton() returns.
std::unique_ptr<TestJoystick> JoystickButtonTest::_pollingJoystick()
{
    auto joystick = std::make_unique<TestJoystick>(deviceName, 0, deviceButtons, deviceHats, multiVehicleManager());
    joystick->startPollingForVehicle(_connection.vehicle());
    return joystick;
}

// Sets the complete state, not just the changes: a button missing from pass.pressed is released,
// so an empty list lets go of everything. With 12 buttons, a 15 in the list matches nothing in the
// first loop and sets direction 3 of hat 0 in the second, since 12 + 3 = 15. The buttons argument
// must equal the count the joystick was built with, or the hat directions shift.
void JoystickButtonTest::_pass(TestJoystick& joystick, const Pass& pass, int buttons)
{
    constexpr int hatDirections = 4;
    joystick.holdClock(pass.clockMsecs);
    for (int button = 0; button < buttons; ++button) {
        joystick.setButton(button, pass.pressed.contains(button));
    }
    for (int direction = 0; direction < hatDirections; ++direction) {
        joystick.setHat(0, direction, pass.pressed.contains(buttons + direction));
    }
    joystick._handleButtons();
    // Delivers the queued calls of this joystick alone, so the signals of one pass are logged
    // before the next pass begins and unrelated events stay in the queue.
    QCoreApplication::sendPostedEvents(&joystick, QEvent::MetaCall);
}

bool JoystickButtonTest::_commandArrived(int first, MAV_CMD command, float param1, float param2) const
{
    const QList<mavlink_message_t> messages =
        _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG);
    // The start is capped at the size of the list, so a first beyond the end gives an empty range
    // and the answer false, not an iterator past the end.
    return std::any_of(messages.cbegin() + std::min(first, int(messages.size())), messages.cend(),
                       [=](const mavlink_message_t& message) {
        mavlink_command_long_t commandLong;
        mavlink_msg_command_long_decode(&message, &commandLong);
        // qFuzzyCompare() scales its tolerance by the smaller operand, which leaves no tolerance
        // around 0; adding 1 to both sides compares 0 as 1. For the -1 of the landing gear rows
        // the sum is 0, so there only an exact -1 matches.
        return commandLong.command == command && qFuzzyCompare(commandLong.param1 + 1.0F, param1 + 1.0F) &&
               qFuzzyCompare(commandLong.param2 + 1.0F, param2 + 1.0F);
    });
}

// Each row gives the button count, the repeat frequency, the assignments, the passes in clock
// order and the exact log expected. In the repeating zoom row the held passes run from 200 to 402,
// a span of 202 ms; three firings would need more than 400 ms, so two starts are the most that
// fit, followed by one stop on release.
void JoystickButtonTest::buttonPass_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<float>("buttonFrequency");
    QTest::addColumn<QList<Assignment>>("assignments");
    QTest::addColumn<QList<Pass>>("passes");
    QTest::addColumn<QStringList>("expected");

    // Buttons that share an action work as a chord, which runs when all of them are down. In the
    // first row button 0 alone does nothing at 10 and 500, the pair arms at 700, holding it until
    // 2000 adds nothing, and neither does letting go of one button at 2100.
    const QString arm = QStringLiteral("Arm");
    const QString zoomIn = QStringLiteral("Continuous Zoom In");
    QTest::newRow("one of two Arm buttons does nothing, both arm once")
        << deviceButtons << 5.0F << QList<Assignment>{{0, arm, false}, {1, arm, false}}
        << QList<Pass>{{{0}, 10}, {{0}, 500}, {{}, 600}, {{0, 1}, 700}, {{0, 1}, 2000}, {{1}, 2100}, {{}, 2200}}
        << QStringList{QStringLiteral("setArmed 1")};
    // Button 1 alone at 10 does nothing, button 0 joining at 20 arms, and the pair still held at
    // 30 does not arm again.
    QTest::newRow("the second button of a chord completes it")
        << deviceButtons << 5.0F << QList<Assignment>{{0, arm, false}, {1, arm, false}}
        << QList<Pass>{{{1}, 10}, {{0, 1}, 20}, {{0, 1}, 30}} << QStringList{QStringLiteral("setArmed 1")};
    // Continuous zoom also acts on release: the press at 10 starts it, the pass at 1000 adds
    // nothing although the button is still down, and the release at 1010 stops it.
    QTest::newRow("continuous zoom without repeat") << deviceButtons << 5.0F
                                                    << QList<Assignment>{{2, zoomIn, false}}
                                                    << QList<Pass>{{{2}, 10}, {{2}, 1000}, {{}, 1010}}
                                                    << QStringList{QStringLiteral("startContinuousZoom 1"),
                                                                   QStringLiteral("stopContinuousZoom")};
    // 5 Hz: more than 200 ms between firings.
    QTest::newRow("continuous zoom with repeat")
        << deviceButtons << 5.0F << QList<Assignment>{{2, zoomIn, true}}
        << QList<Pass>{{{2}, 200}, {{2}, 201}, {{2}, 401}, {{2}, 402}, {{}, 403}}
        << QStringList{QStringLiteral("startContinuousZoom 1"), QStringLiteral("startContinuousZoom 1"),
                       QStringLiteral("stopContinuousZoom")};
    // 2 Hz means more than 500 ms between firings. Even after a firing at 500, the pass at 1000 is
    // only 500 ms later and too early, so the second step has to come at 1002. Unlike zoom, the
    // release logs nothing.
    QTest::newRow("Gimbal Up at 2 Hz")
        << deviceButtons << 2.0F << QList<Assignment>{{3, QStringLiteral("Gimbal Up"), true}}
        << QList<Pass>{{{3}, 500}, {{3}, 501}, {{3}, 1000}, {{3}, 1002}, {{}, 1003}}
        << QStringList{QStringLiteral("gimbalPitchStep 1"), QStringLiteral("gimbalPitchStep 1")};
    // Up, down, left, right of hat 0 are buttons 12 to 15.
    QTest::newRow("hat directions after the buttons")
        << deviceButtons << 5.0F
        << QList<Assignment>{{12, QStringLiteral("Trigger Camera"), false},
                             {15, QStringLiteral("Next Camera"), false}}
        << QList<Pass>{{{15}, 10}, {{}, 20}, {{12}, 30}}
        << QStringList{QStringLiteral("stepCamera 1"), QStringLiteral("triggerCamera")};
    // This row and the next mark where release effects end: 255 still stops the zoom, while 300
    // starts it and sends no stop. The button count must exceed the index, otherwise _pass() would
    // take it for a hat direction.
    QTest::newRow("button 255 has a release effect")
        << 300 << 5.0F << QList<Assignment>{{255, zoomIn, false}} << QList<Pass>{{{255}, 10}, {{}, 20}}
        << QStringList{QStringLiteral("startContinuousZoom 1"), QStringLiteral("stopContinuousZoom")};
    QTest::newRow("button 300 has none") << 301 << 5.0F << QList<Assignment>{{300, zoomIn, false}}
                                         << QList<Pass>{{{300}, 10}, {{}, 20}}
                                         << QStringList{QStringLiteral("startContinuousZoom 1")};
    QTest::newRow("No Action runs nothing")
        << deviceButtons << 5.0F << QList<Assignment>{{4, Joystick::buttonActionNone, false}}
        << QList<Pass>{{{4}, 10}, {{}, 20}} << QStringList{};
}

void JoystickButtonTest::buttonPass()
{
    QFETCH(int, buttons);
    QFETCH(float, buttonFrequency);
    QFETCH(QList<Assignment>, assignments);
    QFETCH(QList<Pass>, passes);
    QFETCH(QStringList, expected);

    auto joystick = _boundJoystick(buttons);
    joystick->setButtonFrequencyHz(buttonFrequency);
    for (const Assignment& assignment : qAsConst(assignments)) {
        // The action goes first and the flag second, because assigning an action can clear the
        // flag, as assignmentSettings() shows.
        joystick->setButtonAction(assignment.button, assignment.action);
        joystick->setButtonRepeat(assignment.button, assignment.repeat);
    }
    // Attached after the assignments, so the log holds only what the passes caused.
    ActionLog log(joystick.get());
    for (const Pass& pass : qAsConst(passes)) {
        _pass(*joystick, pass, buttons);
    }
    QCOMPARE(log.entries(), expected);
}

void JoystickButtonTest::assignmentSettings()
{
    auto joystick = _boundJoystick();
    QSignalSpy changedSpy(joystick.get(), &Joystick::buttonActionsChanged);

    joystick->setButtonAction(5, QStringLiteral("Step Zoom In"));
    joystick->setButtonRepeat(5, true);
    QCOMPARE(storedButtonValue(QStringLiteral("ButtonActionName5")).toString(), QStringLiteral("Step Zoom In"));
    QCOMPARE(storedButtonValue(QStringLiteral("ButtonActionRepeat5")).toBool(), true);

    // An action that cannot repeat takes the repeat flag away.
    joystick->setButtonAction(5, QStringLiteral("Trigger Camera"));
    QCOMPARE(joystick->getButtonRepeat(5), false);
    QCOMPARE(storedButtonValue(QStringLiteral("ButtonActionRepeat5")).toBool(), false);
    QCOMPARE(joystick->buttonActions().at(5), QStringLiteral("Trigger Camera"));

    joystick->setButtonAction(5, Joystick::buttonActionNone);
    // Unassigning has to remove both keys, so the check is for absence; reading the flag as a bool
    // would give false either way.
    QVERIFY(!storedButtonKey(QStringLiteral("ButtonActionName5")));
    QVERIFY(!storedButtonKey(QStringLiteral("ButtonActionRepeat5")));
    QCOMPARE(joystick->getButtonAction(5), Joystick::buttonActionNone);
    // One signal for each of the three setButtonAction() calls; the setButtonRepeat() call between
    // them adds none.
    QCOMPARE(changedSpy.count(), 3);

    // Beyond the last hat direction nothing is assigned.
    joystick->setButtonAction(deviceButtons + 4, QStringLiteral("Arm"));
    // Index 12 + 4 = 16 is one past the last direction at 15. The call is dropped: no further
    // signal, and the list keeps its 16 entries.
    QCOMPARE(changedSpy.count(), 3);
    QCOMPARE(joystick->buttonActions().size(), deviceButtons + 4);
}

// The keys are written before the joystick exists, so the values checked can only come from
// loading. A stored "no action" title on button 3 has to read the same as a button that was never
// assigned.
void JoystickButtonTest::assignmentsLoadFromSettings()
{
    {
        QSettings settings;
        settings.beginGroup(Joystick::settingsGroup);
        settings.beginGroup(deviceName);
        settings.setValue(QStringLiteral("ButtonActionName2"), QStringLiteral("Gimbal Left"));
        settings.setValue(QStringLiteral("ButtonActionRepeat2"), true);
        settings.setValue(QStringLiteral("ButtonActionName3"), Joystick::buttonActionNone);
    }
    auto joystick = _boundJoystick();
    QCOMPARE(joystick->getButtonAction(2), QStringLiteral("Gimbal Left"));
    QVERIFY(joystick->getButtonRepeat(2));
    QCOMPARE(joystick->getButtonAction(3), Joystick::buttonActionNone);
}

void JoystickButtonTest::actionListFollowsFlightModes()
{
    auto joystick = _boundJoystick();
    const QStringList titles = joystick->assignableActionTitles();
    const QStringList modes = _connection.vehicle()->flightModes();
    QVERIFY(modes.contains(QStringLiteral("Manual")));
    QVERIFY(modes.contains(QStringLiteral("Hold")));
    // The vehicle's modes in its order, after the arming entries.
    QCOMPARE(titles.mid(0, 4), (QStringList{Joystick::buttonActionNone, QStringLiteral("Arm"),
                                            QStringLiteral("Disarm"), QStringLiteral("Toggle Arm")}));
    // The offsets follow from the four fixed entries: with six modes, for example, they would fill
    // 4 to 9 and the VTOL entry would sit at 10.
    QCOMPARE(titles.mid(4, modes.size()), modes);
    QCOMPARE(titles.at(4 + modes.size()), QStringLiteral("VTOL: Fixed Wing"));
    QCOMPARE(titles.last(), QStringLiteral("Landing gear retract"));
    QCOMPARE(joystick->assignableActions()->count(), titles.size());

    ActionLog log(joystick.get());
    joystick->setButtonAction(0, QStringLiteral("Manual"));
    joystick->setButtonAction(1, QStringLiteral("Hold"));
    // In the second pass button 0 goes up while button 1 goes down. Each press must give one mode
    // change, and neither release may add an entry.
    _pass(*joystick, {{0}, 10}, deviceButtons);
    _pass(*joystick, {{1}, 20}, deviceButtons);
    _pass(*joystick, {{}, 30}, deviceButtons);
    QCOMPARE(log.entries(), (QStringList{QStringLiteral("setFlightMode Manual"), QStringLiteral("setFlightMode Hold")}));
}

// The arm, disarm and forced disarm rows share one command and are told apart by their parameters
// alone; the two disarm rows differ only in param2.
void JoystickButtonTest::actionsReachVehicle_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("command");
    QTest::addColumn<float>("param1");
    QTest::addColumn<float>("param2");
    QTest::newRow("arm") << QStringLiteral("Arm") << int(MAV_CMD_COMPONENT_ARM_DISARM) << 1.0F << 0.0F;
    QTest::newRow("forced disarm") << QStringLiteral("Emergency Stop") << int(MAV_CMD_COMPONENT_ARM_DISARM) << 0.0F
                                   << 21196.0F;
    QTest::newRow("disarm") << QStringLiteral("Disarm") << int(MAV_CMD_COMPONENT_ARM_DISARM) << 0.0F << 0.0F;
    QTest::newRow("VTOL") << QStringLiteral("VTOL: Fixed Wing") << int(MAV_CMD_DO_VTOL_TRANSITION)
                          << float(MAV_VTOL_STATE_FW) << 0.0F;
    QTest::newRow("gripper close") << QStringLiteral("Gripper Close") << int(MAV_CMD_DO_GRIPPER) << 0.0F
                                   << float(GRIPPER_ACTION_GRAB);
    QTest::newRow("gripper open") << QStringLiteral("Gripper Open") << int(MAV_CMD_DO_GRIPPER) << 0.0F
                                  << float(GRIPPER_ACTION_RELEASE);
    QTest::newRow("gear down") << QStringLiteral("Landing gear deploy") << int(MAV_CMD_AIRFRAME_CONFIGURATION)
                               << -1.0F << 0.0F;
    QTest::newRow("gear up") << QStringLiteral("Landing gear retract") << int(MAV_CMD_AIRFRAME_CONFIGURATION)
                             << -1.0F << 1.0F;
}

void JoystickButtonTest::actionsReachVehicle()
{
    QFETCH(QString, action);
    QFETCH(int, command);
    QFETCH(float, param1);
    QFETCH(float, param2);
    // An earlier case's twin still in flight (the button passes arm the
    // vehicle too) would answer for this one, and this one be refused.
    Vehicle* vehicle = _connection.vehicle();
    QVERIFY(PendingCommands::waitUntilSettled(vehicle, vehicle->defaultComponentId(), static_cast<MAV_CMD>(command)));
    // Counted before the button goes down, so that _commandArrived() looks only at later messages
    // and an equal command from an earlier row cannot satisfy this one.
    const int first = int(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG).size());
    auto joystick = _pollingJoystick();
    joystick->setButtonAction(7, action);
    joystick->setButton(7, true);
    QTRY_VERIFY_WITH_TIMEOUT(_commandArrived(first, static_cast<MAV_CMD>(command), param1, param2),
                             commandWaitMsecs);
    // Answered, or given up, before the next case sends its twin, which
    // would otherwise be refused.
    QVERIFY(PendingCommands::waitUntilSettled(vehicle, vehicle->defaultComponentId(), static_cast<MAV_CMD>(command)));
    joystick->setButton(7, false);
    joystick->stopPollingForVehicle();
}

void JoystickButtonTest::toggleArmFollowsArmedState()
{
    Vehicle* vehicle = _connection.vehicle();
    auto joystick = _pollingJoystick();
    QSignalSpy pressSpy(joystick.get(), &Joystick::rawButtonPressedChanged);
    joystick->setButtonAction(0, QStringLiteral("Toggle Arm"));
    const bool startedArmed = vehicle->armed();
    // The second press undoes the first: a vehicle found disarmed is expected armed, then
    // disarmed, so it is left as it was found.
    for (const bool armed : {!startedArmed, startedArmed}) {
        joystick->setButton(0, true);
        // The button stays down until the vehicle has changed state, since a press released at
        // once could fall between two polls. The next toggle also depends on the armed state
        // reached here.
        QTRY_COMPARE_WITH_TIMEOUT(vehicle->armed(), armed, commandWaitMsecs);
        joystick->setButton(0, false);
        // Released before the next press, so that press counts as one.
        QTRY_VERIFY_WITH_TIMEOUT(!pressSpy.isEmpty() && !pressSpy.last().at(1).toBool(), commandWaitMsecs);
    }
    joystick->stopPollingForVehicle();
}

void JoystickButtonTest::customCommandReachesVehicle()
{
    QFile file(JoystickMavCommand::defaultFilePath());
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": 1, "commands": [
        {"id": 31010, "name": "User One", "showError": true, "param1": 2.5, "param7": -4}]})");
    // Closed, and so flushed, before the joystick is built, because the action list is checked
    // right after that.
    file.close();

    auto joystick = _pollingJoystick();
    QVERIFY(joystick->assignableActionTitles().contains(QStringLiteral("User One")));
    joystick->setButtonAction(8, QStringLiteral("User One"));
    joystick->setButton(8, true);
    const SimulatedVehicle& simulated = *_connection.simulated();
    // Searches from the first message on, without a starting count, because no other test in this
    // class sends command 31010. 2.5 and -4 are exact in a float, so == is enough.
    const auto arrived = [&simulated, this] {
        const QList<mavlink_message_t> messages = simulated.receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG);
        return std::any_of(messages.cbegin(), messages.cend(), [this](const mavlink_message_t& message) {
            mavlink_command_long_t command;
            mavlink_msg_command_long_decode(&message, &command);
            return command.command == 31010 && command.param1 == 2.5F && command.param7 == -4.0F &&
                   command.target_component == _connection.vehicle()->defaultComponentId();
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), commandWaitMsecs);
    joystick->stopPollingForVehicle();
}

void JoystickButtonTest::commandFileInWorkingFolderIsIgnored()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    QFile file(QStringLiteral("JoystickMavCommands.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": 1, "commands": [{"id": 246, "name": "Planted Reboot", "param1": 1}]})");
    file.close();
    // Built while the temporary folder is current, so a command file looked up relative to it
    // would be found. init() has removed the default file, which leaves this folder as the source
    // of the title if it appears.
    auto joystick = _boundJoystick();
    // Restored ahead of the final check, because a failing QVERIFY returns at once and would leave
    // the process in a folder that is about to be deleted.
    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(!joystick->assignableActionTitles().contains(QStringLiteral("Planted Reboot")));
}

void JoystickButtonTest::disabledJoystickRunsNothing()
{
    auto joystick = _boundJoystick();
    _connection.vehicle()->setJoystickEnabled(false);
    ActionLog log(joystick.get());
    joystick->setButtonAction(0, QStringLiteral("Trigger Camera"));
    _pass(*joystick, {{0}, 10}, deviceButtons);
    _connection.vehicle()->setJoystickEnabled(true);
    // The release pass makes the press at 30 a new one, whether or not the pass at 10 was
    // remembered while the joystick was disabled. The single log entry therefore belongs to the
    // press at 30.
    _pass(*joystick, {{}, 20}, deviceButtons);
    _pass(*joystick, {{0}, 30}, deviceButtons);
    QCOMPARE(log.entries(), QStringList{QStringLiteral("triggerCamera")});
}

#include "JoystickButtonTest.moc"

TAV_REGISTER_APP_TEST(JoystickButtonTest)
