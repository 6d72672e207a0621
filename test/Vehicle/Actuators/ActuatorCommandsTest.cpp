#include "ActuatorAction.h"
#include "ActuatorActionGroup.h"
#include "ActuatorCommand.h"
#include "ActuatorFixtures.h"
#include "ActuatorTest.h"
#include "ActuatorTestVehicle.h"
#include "ActuatorTestingActuator.h"
#include "Actuators.h"
#include "Fact.h"
#include "GeometryImage.h"
#include "MotorAssignment.h"
#include "QmlObjectListModel.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "Vehicle.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

constexpr int commandTimeoutMs = 20000;
constexpr int functionOffset = 1000;
// The page draws the quad at this size; its motors 0 to 3 then sit at these
// centres, around the body at the centre.
constexpr int imageSide = 300;
const QPointF motorCentres[] = {{252.375, 47.625}, {62.625, 237.375}, {62.625, 47.625}, {252.375, 237.375}};
const QPointF bodyCentre(157.5, 142.5);

struct SentCommand {
    float param1;
    float param2;
    int function;
};

} // namespace

// What the actuator test page, the motor assignment and the action buttons
// send to a simulated PX4 vehicle, and how they take its answers.
class ActuatorCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void testCommandsFollowTheSliders();
    void twoActuatorsTakeTurns();
    void quietSliderIsStopped();
    void switchingOffStopsAll();
    void stopOutsideTheListIsIgnored_data();
    void stopOutsideTheListIsIgnored();
    void firstFailureIsShownOnce();
    void assignFirstThenIdentify();
    void refusedSpinCancels();
    void clickedMotorsAreReassigned_data();
    void clickedMotorsAreReassigned();
    void initWithoutOutputGroupFails();
    void actionButtonsSendOnce();
    void actionsFollowConditionsAndTypes_data();
    void actionsFollowConditionsAndTypes();
    // Last: its command stays unanswered until the queue gives up.
    void spinWhileWaitingSendsNothing();

private:
    // The commands of that type the vehicle received since the test began.
    QList<SentCommand> _sent(uint16_t command) const;
    // No actuator command awaits its result.
    bool _quiet() const;
    // A model of its own for the vehicle, initialised with the document.
    std::unique_ptr<Actuators> _model(const QByteArray& document);
    // Draws the geometry image as the page does after each refresh.
    static void _drawImage();

    ActuatorTestVehicle _vehicle;
    Actuators* _actuators = nullptr;
    QTemporaryDir _dir;
};

void ActuatorCommandsTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(_dir.isValid());
    QVERIFY(_vehicle.connect());
    _actuators = _vehicle.vehicle()->actuators();
    _actuators->init();
    QVERIFY(_actuators->initialized());
    _actuators->motorAssignment()->setDelays({1, 1});
}

bool ActuatorCommandsTest::_quiet() const
{
    return _vehicle.vehicle()->findChildren<ActuatorCommand*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

std::unique_ptr<Actuators> ActuatorCommandsTest::_model(const QByteArray& document)
{
    auto actuators = std::make_unique<Actuators>(nullptr, _vehicle.vehicle());
    actuators->load(ActuatorFixtures::write(_dir, QStringLiteral("actuators.json"), document));
    actuators->init();
    actuators->motorAssignment()->setDelays({1, 1});
    return actuators;
}

void ActuatorCommandsTest::_drawImage()
{
    QSize size;
    GeometryImage::VehicleGeometryImageProvider::instance()->requestPixmap(QStringLiteral("1"), &size,
                                                                         QSize(imageSide, imageSide));
}

void ActuatorCommandsTest::init()
{
    _vehicle.simulated()->setCommandResult(MAV_CMD_ACTUATOR_TEST, MAV_RESULT_ACCEPTED);
    _vehicle.simulated()->setCommandResult(MAV_CMD_CONFIGURE_ACTUATOR, MAV_RESULT_ACCEPTED);
    _vehicle.simulated()->clearReceivedMessages();
    // The image provider is one for all models: a case's own model may have
    // drawn its geometry last, and the update this vehicle's restored
    // parameters bring may still be on its way.
    _actuators->updateGeometryImage();
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

void ActuatorCommandsTest::cleanup()
{
    _actuators->actuatorTest()->setActive(false);
    _actuators->abortMotorAssignment();
    // Stops and unanswered commands end before the next test counts.
    QTRY_VERIFY_WITH_TIMEOUT(_quiet(), commandTimeoutMs);
    QVERIFY(_vehicle.restoreParameters());
}

void ActuatorCommandsTest::cleanupTestCase()
{
    QVERIFY(_vehicle.disconnect());
}

QList<SentCommand> ActuatorCommandsTest::_sent(uint16_t command) const
{
    QList<SentCommand> sent;
    for (const mavlink_message_t& message : _vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t commandLong;
        mavlink_msg_command_long_decode(&message, &commandLong);
        if (commandLong.command == command) {
            sent.append({commandLong.param1, commandLong.param2,
                         static_cast<int>(std::lround(commandLong.param5)) - functionOffset});
        }
    }
    return sent;
}

void ActuatorCommandsTest::testCommandsFollowTheSliders()
{
    ActuatorTesting::ActuatorTest* test = _actuators->actuatorTest();
    QCOMPARE(test->actuators()->count(), 5);
    QCOMPARE(test->allMotorsActuator()->function(), 104);

    test->setChannelTo(0, 0.5f);
    test->setActive(true);
    test->setChannelTo(0, 0.5f);

    QTRY_VERIFY_WITH_TIMEOUT(!_sent(MAV_CMD_ACTUATOR_TEST).isEmpty(), commandTimeoutMs);
    const SentCommand first = _sent(MAV_CMD_ACTUATOR_TEST).first();
    QCOMPARE(first.param1, 0.5f);
    QCOMPARE(first.param2, 1.0f);
    QCOMPARE(first.function, 101);
}

void ActuatorCommandsTest::twoActuatorsTakeTurns()
{
    ActuatorTesting::ActuatorTest* test = _actuators->actuatorTest();
    test->setActive(true);
    // The page refreshes its sliders well within the watchdog's period.
    QTimer sliders;
    sliders.setInterval(10);
    connect(&sliders, &QTimer::timeout, this, [test] {
        test->setChannelTo(0, 0.25f);
        test->setChannelTo(1, 0.75f);
    });
    sliders.start();
    test->setChannelTo(0, 0.25f);
    test->setChannelTo(1, 0.75f);

    QTRY_VERIFY_WITH_TIMEOUT(_sent(MAV_CMD_ACTUATOR_TEST).count() >= 4, commandTimeoutMs);
    sliders.stop();
    const QList<SentCommand> sent = _sent(MAV_CMD_ACTUATOR_TEST);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(sent[i].function, i % 2 == 0 ? 101 : 102);
    }
}

void ActuatorCommandsTest::quietSliderIsStopped()
{
    ActuatorTesting::ActuatorTest* test = _actuators->actuatorTest();
    test->setActive(true);
    test->setChannelTo(2, 0.5f);

    // No refresh follows: the watchdog sends the stop.
    QTRY_VERIFY_WITH_TIMEOUT(!_sent(MAV_CMD_ACTUATOR_TEST).isEmpty() &&
                                 std::isnan(_sent(MAV_CMD_ACTUATOR_TEST).last().param1),
                             commandTimeoutMs);
    const SentCommand stop = _sent(MAV_CMD_ACTUATOR_TEST).last();
    QCOMPARE(stop.function, 103);
    QCOMPARE(stop.param2, 0.0f);

    // Once the stop is accepted the actuator rests: the next slider is
    // served and stopped without another command for the first.
    const int before = static_cast<int>(_sent(MAV_CMD_ACTUATOR_TEST).count());
    test->setChannelTo(3, 0.5f);
    QTRY_VERIFY_WITH_TIMEOUT(std::isnan(_sent(MAV_CMD_ACTUATOR_TEST).last().param1) &&
                                 _sent(MAV_CMD_ACTUATOR_TEST).last().function == 104,
                             commandTimeoutMs);
    const QList<SentCommand> later = _sent(MAV_CMD_ACTUATOR_TEST).mid(before);
    for (const SentCommand& command : later) {
        QCOMPARE(command.function, 104);
    }
}

void ActuatorCommandsTest::switchingOffStopsAll()
{
    ActuatorTesting::ActuatorTest* test = _actuators->actuatorTest();
    test->setActive(true);
    test->setChannelTo(0, 0.5f);
    test->setChannelTo(4, 0.5f);
    test->setActive(false);

    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            bool stopped0 = false;
            bool stopped4 = false;
            for (const SentCommand& command : _sent(MAV_CMD_ACTUATOR_TEST)) {
                stopped0 = stopped0 || (command.function == 101 && std::isnan(command.param1));
                stopped4 = stopped4 || (command.function == 201 && std::isnan(command.param1));
            }
            return stopped0 && stopped4;
        }(),
        commandTimeoutMs);
}

void ActuatorCommandsTest::stopOutsideTheListIsIgnored_data()
{
    QTest::addColumn<int>("index");

    QTest::newRow("below -1") << -2;
    QTest::newRow("list size") << 5;
}

void ActuatorCommandsTest::stopOutsideTheListIsIgnored()
{
    QFETCH(int, index);
    ActuatorTesting::ActuatorTest* test = _actuators->actuatorTest();
    test->setActive(true);
    test->setChannelTo(0, 0.5f);
    QTRY_VERIFY_WITH_TIMEOUT(!_sent(MAV_CMD_ACTUATOR_TEST).isEmpty(), commandTimeoutMs);

    // The stop that does come is the watchdog's, after the slider went
    // quiet: the ignored request sent no stop of its own for another index.
    test->stopControl(index);
    QTRY_VERIFY_WITH_TIMEOUT(std::isnan(_sent(MAV_CMD_ACTUATOR_TEST).last().param1), commandTimeoutMs);
    for (const SentCommand& command : _sent(MAV_CMD_ACTUATOR_TEST)) {
        QCOMPARE(command.function, 101);
    }
}

void ActuatorCommandsTest::firstFailureIsShownOnce()
{
    ActuatorTesting::ActuatorTest* test = _actuators->actuatorTest();
    QSignalSpy failure(test, &ActuatorTesting::ActuatorTest::hadFailureChanged);
    _vehicle.simulated()->setCommandResult(MAV_CMD_ACTUATOR_TEST, MAV_RESULT_DENIED);
    test->setActive(true);
    test->setChannelTo(0, 0.5f);

    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(), QStringLiteral("Actuator test command denied"),
                              commandTimeoutMs);
    QVERIFY(test->hadFailure());
    QCOMPARE(failure.count(), 1);

    tavApp()->showAppMessage(QStringLiteral("marker"));
    _vehicle.simulated()->setCommandResult(MAV_CMD_ACTUATOR_TEST, MAV_RESULT_FAILED);
    const int before = static_cast<int>(_sent(MAV_CMD_ACTUATOR_TEST).count());
    test->setChannelTo(1, 0.5f);
    QTRY_VERIFY_WITH_TIMEOUT(_sent(MAV_CMD_ACTUATOR_TEST).count() > before, commandTimeoutMs);
    // Refused actuators are not served again, so the commands end.
    QTRY_VERIFY_WITH_TIMEOUT(_quiet(), commandTimeoutMs);
    QCOMPARE(failure.count(), 1);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void ActuatorCommandsTest::assignFirstThenIdentify()
{
    // No motor anywhere: all four go to the first channels of the output.
    for (int i = 1; i <= 5; ++i) {
        _vehicle.fact(QStringLiteral("PWM_MAIN_FUNC%1").arg(i))->setRawValue(i == 5 ? 201 : 0);
    }
    QVERIFY(_vehicle.waitForWrites());

    QVERIFY(_actuators->motorAssignmentEnabled());
    QVERIFY(_actuators->initMotorAssignment());
    QVERIFY(_actuators->motorAssignmentMessage().contains(QStringLiteral("No motors are assigned yet.")));
    QVERIFY(_actuators->motorAssignmentMessage().contains(QStringLiteral("(PWM MAIN)")));
    QSignalSpy active(_actuators, &Actuators::motorAssignmentActiveChanged);
    _actuators->startMotorAssignment();
    QVERIFY(_actuators->motorAssignmentActive());
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(_vehicle.fact(QStringLiteral("PWM_MAIN_FUNC%1").arg(i))->rawValue().toInt(), 100 + i);
    }
    QCOMPARE(_vehicle.fact(QStringLiteral("PWM_MAIN_FUNC5"))->rawValue().toInt(), 201);

    // The user clicks motors 2, 0, 3 and 1 after each spin.
    const QList<int> clicks = {2, 0, 3, 1};
    for (int k = 0; k < clicks.count(); ++k) {
        QTRY_VERIFY_WITH_TIMEOUT(_sent(MAV_CMD_ACTUATOR_TEST).count() == k + 1, commandTimeoutMs);
        const SentCommand spin = _sent(MAV_CMD_ACTUATOR_TEST).last();
        QCOMPARE(spin.function, 101 + k);
        QCOMPARE(spin.param1, 0.15f);
        QCOMPARE(spin.param2, 0.5f);
        // The user sees the motor turn after its answer came: a spin due
        // while a command waits is left to the user's request.
        QTRY_VERIFY_WITH_TIMEOUT(_quiet(), commandTimeoutMs);
        _actuators->motorAssignment()->selectMotor(clicks[k]);
    }

    QVERIFY(!_actuators->motorAssignmentActive());
    const QList<int> expected = {103, 101, 104, 102};
    for (int i = 0; i < expected.count(); ++i) {
        QCOMPARE(_vehicle.fact(QStringLiteral("PWM_MAIN_FUNC%1").arg(i + 1))->rawValue().toInt(), expected[i]);
    }
    QVERIFY(_vehicle.waitForWrites());
}

void ActuatorCommandsTest::spinWhileWaitingSendsNothing()
{
    _vehicle.simulated()->setCommandUnanswered(MAV_CMD_ACTUATOR_TEST, true);
    QVERIFY(_actuators->initMotorAssignment());
    _actuators->startMotorAssignment();
    QTRY_COMPARE_WITH_TIMEOUT(_sent(MAV_CMD_ACTUATOR_TEST).count(), 1, commandTimeoutMs);

    // A second command would be refused as a duplicate and end the
    // identification.
    _actuators->spinCurrentMotor();
    QVERIFY(_actuators->motorAssignmentActive());
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    QTRY_VERIFY_WITH_TIMEOUT(_quiet(), commandTimeoutMs);
    QCOMPARE(_sent(MAV_CMD_ACTUATOR_TEST).count(), 1);
    QVERIFY(_actuators->motorAssignmentActive());
    _vehicle.simulated()->setCommandUnanswered(MAV_CMD_ACTUATOR_TEST, false);
}

void ActuatorCommandsTest::refusedSpinCancels()
{
    _vehicle.simulated()->setCommandResult(MAV_CMD_ACTUATOR_TEST, MAV_RESULT_DENIED);
    QVERIFY(_actuators->initMotorAssignment());
    QSignalSpy aborted(_actuators->motorAssignment(), &MotorAssignment::onAbort);
    _actuators->startMotorAssignment();

    QVERIFY(aborted.wait(commandTimeoutMs));
    QVERIFY(!_actuators->motorAssignmentActive());
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("Actuator test command failed"));
    for (const ActuatorGeometry& geometry : GeometryImage::VehicleGeometryImageProvider::instance()->actuators()) {
        QVERIFY(!geometry.highlighted);
    }
}

void ActuatorCommandsTest::clickedMotorsAreReassigned_data()
{
    QTest::addColumn<bool>("twoOutputs");
    QTest::addColumn<QVariantMap>("assigned");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<bool>("redrawn");
    QTest::addColumn<QVariantMap>("reassigned");

    // -1 clicks the body between the motors.
    const QList<int> eachOnce = {2, 0, 3, 1};
    const QVariantMap oneOutput = {
        {"PWM_MAIN_FUNC1", 103}, {"PWM_MAIN_FUNC2", 101}, {"PWM_MAIN_FUNC3", 104}, {"PWM_MAIN_FUNC4", 102},
        {"PWM_MAIN_FUNC5", 201}};
    QTest::newRow("each motor once") << false << QVariantMap() << eachOnce << true << oneOutput;
    QTest::newRow("clicks between the motors")
        << false << QVariantMap() << QList<int>{-1, 2, -1, 0, 3, 1} << true << oneOutput;
    QTest::newRow("a chosen motor again before the redraw")
        << false << QVariantMap() << QList<int>{2, 2, 0, 0, 3, 1} << false << oneOutput;
    // The selected output holds motors 1 and 2, the other 3 and 4: all are
    // assigned, so both outputs are rewritten in place.
    QTest::newRow("motors over two outputs")
        << true
        << QVariantMap{{"PWM_MAIN_FUNC3", 0}, {"PWM_MAIN_FUNC4", 0}, {"PWM_AUX_FUNC1", 103}, {"PWM_AUX_FUNC2", 104}}
        << eachOnce << true
        << QVariantMap{{"PWM_MAIN_FUNC1", 103}, {"PWM_MAIN_FUNC2", 101}, {"PWM_MAIN_FUNC3", 0},
                       {"PWM_MAIN_FUNC4", 0},   {"PWM_AUX_FUNC1", 104},  {"PWM_AUX_FUNC2", 102}};
}

void ActuatorCommandsTest::clickedMotorsAreReassigned()
{
    QFETCH(bool, twoOutputs);
    QFETCH(QVariantMap, assigned);
    QFETCH(QList<int>, clicks);
    QFETCH(bool, redrawn);
    QFETCH(QVariantMap, reassigned);
    for (auto value = assigned.cbegin(); value != assigned.cend(); ++value) {
        _vehicle.fact(value.key())->setRawValue(value.value());
    }
    QVERIFY(_vehicle.waitForWrites());
    const std::unique_ptr<Actuators> actuators =
        _model(twoOutputs ? ActuatorFixtures::quadOverTwoOutputs() : ActuatorFixtures::quadWithTiltServo());
    QCOMPARE(actuators->actuatorOutputs()->count(), twoOutputs ? 2 : 1);

    QVERIFY(actuators->initMotorAssignment());
    QVERIFY(!actuators->motorAssignmentMessage().contains(QStringLiteral("No motors are assigned yet.")));
    QVERIFY(!actuators->motorAssignmentMessage().contains(QStringLiteral("assigned to a different output")));
    actuators->startMotorAssignment();
    QVERIFY(actuators->motorAssignmentActive());
    // Nothing is written before the identification ends.
    for (auto value = assigned.cbegin(); value != assigned.cend(); ++value) {
        QCOMPARE(_vehicle.fact(value.key())->rawValue(), value.value());
    }

    _drawImage();
    QSet<int> chosen;
    for (const int motor : clicks) {
        // The user clicks once the next motor turned; a click that chose
        // nothing spins none.
        QTRY_VERIFY_WITH_TIMEOUT(_sent(MAV_CMD_ACTUATOR_TEST).count() == chosen.count() + 1 && _quiet(),
                                 commandTimeoutMs);
        QCOMPARE(_sent(MAV_CMD_ACTUATOR_TEST).last().function, 101 + chosen.count());
        QVERIFY(actuators->motorAssignmentActive());
        if (motor >= 0) {
            chosen.insert(motor);
        }
        const QPointF at = motor < 0 ? bodyCentre : motorCentres[motor];
        actuators->imageClicked(static_cast<float>(at.x()), static_cast<float>(at.y()));
        if (redrawn) {
            _drawImage();
        }
    }

    QVERIFY(!actuators->motorAssignmentActive());
    for (auto value = reassigned.cbegin(); value != reassigned.cend(); ++value) {
        QCOMPARE(_vehicle.fact(value.key())->rawValue().toInt(), value.value().toInt());
    }
    QVERIFY(_vehicle.waitForWrites());
}

void ActuatorCommandsTest::initWithoutOutputGroupFails()
{
    MotorAssignment assignment(nullptr, _vehicle.vehicle(), _actuators->actuatorOutputs());
    QSignalSpy message(&assignment, &MotorAssignment::messageChanged);

    QVERIFY(!assignment.initAssignment(_actuators->actuatorOutputs()->count(), 101, 4));
    QVERIFY(!assignment.initAssignment(-1, 101, 4));

    QCOMPARE(assignment.phase(), MotorAssignment::Phase::Inactive);
    QCOMPARE(message.count(), 0);
}

void ActuatorCommandsTest::actionButtonsSendOnce()
{
    QmlObjectListModel* groups = _actuators->actuatorActions();
    auto* beep = groups->value<ActuatorActions::ActionGroup>(0);
    QCOMPARE(beep->label(), QStringLiteral("Beep"));
    auto* action = beep->actions()->value<ActuatorActions::Action>(0);
    QCOMPARE(action->label(), QStringLiteral("Motor 1"));

    action->trigger();
    action->trigger();

    QTRY_COMPARE_WITH_TIMEOUT(_sent(MAV_CMD_CONFIGURE_ACTUATOR).count(), 1, commandTimeoutMs);
    const SentCommand sent = _sent(MAV_CMD_CONFIGURE_ACTUATOR).first();
    QCOMPARE(sent.param1, 1.0f);
    QCOMPARE(sent.function, 101);
    // The answer frees the button again.
    QTRY_VERIFY_WITH_TIMEOUT(([this, action] {
                                 action->trigger();
                                 return _sent(MAV_CMD_CONFIGURE_ACTUATOR).count() >= 2;
                             }()),
                             commandTimeoutMs);
}

void ActuatorCommandsTest::actionsFollowConditionsAndTypes_data()
{
    QTest::addColumn<int>("enable");
    QTest::addColumn<QStringList>("beepLabels");
    QTest::addColumn<QStringList>("spinLabels");

    const QStringList all = {"Motor 1", "Motor 3", "Motor 4", "Servo 1"};
    // Beeps only on motors, and only while the output is enabled as 1.
    QTest::newRow("enabled") << 1 << QStringList{"Motor 1", "Motor 3", "Motor 4"} << all;
    QTest::newRow("condition false") << 2 << QStringList() << all;
}

void ActuatorCommandsTest::actionsFollowConditionsAndTypes()
{
    QFETCH(int, enable);
    QFETCH(QStringList, beepLabels);
    QFETCH(QStringList, spinLabels);
    // One channel more on motor 1 gives no second button.
    _vehicle.fact(QStringLiteral("PWM_MAIN_FUNC2"))->setRawValue(101);
    _vehicle.fact(QStringLiteral("PWM_MAIN_EN"))->setRawValue(enable);

    QMap<QString, QStringList> shown;
    QmlObjectListModel* groups = _actuators->actuatorActions();
    for (int g = 0; g < groups->count(); ++g) {
        auto* group = groups->value<ActuatorActions::ActionGroup>(g);
        for (int a = 0; a < group->actions()->count(); ++a) {
            shown[group->label()].append(group->actions()->value<ActuatorActions::Action>(a)->label());
        }
    }
    QCOMPARE(shown.value(QStringLiteral("Beep")), beepLabels);
    QCOMPARE(shown.value(QStringLiteral("Set Spin Direction 1")), spinLabels);
}

TAV_REGISTER_APP_TEST(ActuatorCommandsTest)
#include "ActuatorCommandsTest.moc"
