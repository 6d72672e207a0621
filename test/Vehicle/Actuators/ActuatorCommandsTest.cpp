#include "ActuatorAction.h"
#include "ActuatorActionGroup.h"
#include "ActuatorCommand.h"
#include "ActuatorFixtures.h"
#include "ActuatorTest.h"
#include "ActuatorTestVehicle.h"
#include "ActuatorTestingActuator.h"
#include "Actuators.h"
#include "Fact.h"
#include "MotorAssignment.h"
#include "QmlObjectListModel.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VehicleGeometryImage.h"
#include "VehicleGeometryImageProvider.h"
#include "VehicleTestHelpers.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr int commandTimeoutMs = TavTestWaits::arrivalMs;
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
    void failureTextFollowsTheResult_data();
    void failureTextFollowsTheResult();
    void assignFirstThenIdentify();
    void initAssignmentFollowsTheAssignments_data();
    void initAssignmentFollowsTheAssignments();
    void motorsTheImageDoesNotShowAreRefused_data();
    void motorsTheImageDoesNotShowAreRefused();
    void modelWithoutMotorTypeRefuses();
    void spinsOnlyWhileIdentifying_data();
    void spinsOnlyWhileIdentifying();
    void invalidOrRepeatedSelectionChangesNothing();
    void eachModelHasItsOwnImage();
    void modelOutlivesTheEngine();
    void refusedSpinCancels();
    void clickedMotorsAreReassigned_data();
    void clickedMotorsAreReassigned();
    void initWithoutOutputGroupFails();
    void actionButtonsSendOnce();
    void actionsFollowConditionsAndTypes_data();
    void actionsFollowConditionsAndTypes();
    void refusedActionIsShown();
    // Last: its command stays unanswered until the queue gives up.
    void spinWhileWaitingSendsNothing();

private:
    // The commands of that type the vehicle received since the test began.
    QList<SentCommand> _sent(uint16_t command) const;
    // No actuator command awaits its result.
    bool _quiet() const;
    // Waits until no actuator command awaits its result or is still to be sent.
    bool _waitForQuiet();
    // A model of its own for the vehicle, initialised with the document.
    std::unique_ptr<Actuators> _model(const QByteArray& document);
    // Draws the model's geometry image as the page does after each refresh.
    static void _drawImage(Actuators* actuators);
    // Puts the named output functions on the vehicle.
    void _assign(const QVariantMap& functions);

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

bool ActuatorCommandsTest::_waitForQuiet()
{
    // An answer posts the next command to the event loop: in between no
    // command is in flight, yet a stop may still be due. A call posted
    // after the check runs after that one; quiet then too, nothing is due.
    const QDeadlineTimer deadline(commandTimeoutMs);
    while (QTest::qWaitFor([this] { return _quiet(); }, static_cast<int>(deadline.remainingTime()))) {
        const auto ran = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(this, [ran] { *ran = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([ran] { return *ran; }, static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
        if (_quiet()) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<Actuators> ActuatorCommandsTest::_model(const QByteArray& document)
{
    auto actuators = std::make_unique<Actuators>(nullptr, _vehicle.vehicle());
    actuators->load(ActuatorFixtures::write(_dir, QStringLiteral("actuators.json"), document));
    actuators->init();
    actuators->motorAssignment()->setDelays({1, 1});
    return actuators;
}

void ActuatorCommandsTest::_drawImage(Actuators* actuators)
{
    actuators->geometryImage()->draw(QSize(imageSide, imageSide));
}

void ActuatorCommandsTest::_assign(const QVariantMap& functions)
{
    for (auto value = functions.cbegin(); value != functions.cend(); ++value) {
        _vehicle.fact(value.key())->setRawValue(value.value());
    }
    QVERIFY(_vehicle.waitForWrites());
}

void ActuatorCommandsTest::init()
{
    _vehicle.simulated()->clearReceivedMessages();
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

void ActuatorCommandsTest::cleanup()
{
    // Here rather than at the end of a case, so that a case that failed
    // midway leaves none of its refusals or silences to the next.
    SimulatedVehicle* simulated = _vehicle.simulated();
    simulated->setCommandUnanswered(MAV_CMD_ACTUATOR_TEST, false);
    simulated->setCommandResult(MAV_CMD_ACTUATOR_TEST, MAV_RESULT_ACCEPTED);
    simulated->setCommandResult(MAV_CMD_CONFIGURE_ACTUATOR, MAV_RESULT_ACCEPTED);
    _actuators->actuatorTest()->setActive(false);
    _actuators->abortMotorAssignment();
    // Stops and unanswered commands end before the next test counts.
    QVERIFY(_waitForQuiet());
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

    // Before testing is switched on a slider moves nothing.
    test->setChannelTo(1, 0.75f);
    test->setActive(true);
    test->setChannelTo(0, 0.5f);

    QTRY_VERIFY_WITH_TIMEOUT(!_sent(MAV_CMD_ACTUATOR_TEST).isEmpty(), commandTimeoutMs);
    const SentCommand first = _sent(MAV_CMD_ACTUATOR_TEST).first();
    QCOMPARE(first.param1, 0.5f);
    QCOMPARE(first.param2, 1.0f);
    QCOMPARE(first.function, 101);
    // Until the watchdog stops the slider left alone, only that actuator ran.
    QTRY_VERIFY_WITH_TIMEOUT(std::isnan(_sent(MAV_CMD_ACTUATOR_TEST).last().param1), commandTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(_quiet(), commandTimeoutMs);
    for (const SentCommand& command : _sent(MAV_CMD_ACTUATOR_TEST)) {
        QCOMPARE(command.function, 101);
    }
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
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // take the dialog after it.
    const TavTestApplication::ShownMessages shown;
    test->setActive(true);
    test->setChannelTo(0, 0.5f);

    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(QStringLiteral("Actuator test command denied")), commandTimeoutMs);
    QVERIFY(test->hadFailure());
    QCOMPARE(failure.count(), 1);

    _vehicle.simulated()->setCommandResult(MAV_CMD_ACTUATOR_TEST, MAV_RESULT_FAILED);
    const int before = static_cast<int>(_sent(MAV_CMD_ACTUATOR_TEST).count());
    test->setChannelTo(1, 0.5f);
    QTRY_VERIFY_WITH_TIMEOUT(_sent(MAV_CMD_ACTUATOR_TEST).count() > before, commandTimeoutMs);
    // Refused actuators are not served again, so the commands end.
    QTRY_VERIFY_WITH_TIMEOUT(_quiet(), commandTimeoutMs);
    QCOMPARE(failure.count(), 1);
    QVERIFY(!shown.texts().contains(QStringLiteral("Actuator test command failed")));
}

void ActuatorCommandsTest::failureTextFollowsTheResult_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");

    QTest::newRow("temporarily rejected") << int(MAV_RESULT_TEMPORARILY_REJECTED)
                                          << "Actuator test command temporarily rejected";
    QTest::newRow("denied") << int(MAV_RESULT_DENIED) << "Actuator test command denied";
    QTest::newRow("unsupported") << int(MAV_RESULT_UNSUPPORTED) << "Actuator test command not supported";
    QTest::newRow("failed") << int(MAV_RESULT_FAILED) << "Actuator test command failed";
    QTest::newRow("cancelled") << int(MAV_RESULT_CANCELLED) << "Actuator test command failed";
}

void ActuatorCommandsTest::failureTextFollowsTheResult()
{
    QFETCH(int, result);
    QFETCH(QString, message);
    // A model of its own: the first failure of a test object is its only message.
    const std::unique_ptr<Actuators> actuators = _model(ActuatorFixtures::quadWithTiltServo());
    ActuatorTesting::ActuatorTest* test = actuators->actuatorTest();
    _vehicle.simulated()->setCommandResult(MAV_CMD_ACTUATOR_TEST, static_cast<MAV_RESULT>(result));
    const TavTestApplication::ShownMessages shown;
    test->setActive(true);
    test->setChannelTo(0, 0.5f);

    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(message), commandTimeoutMs);
    QVERIFY(test->hadFailure());
    // The refused actuator rests: the commands end.
    QTRY_VERIFY_WITH_TIMEOUT(_quiet(), commandTimeoutMs);
    test->setActive(false);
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

void ActuatorCommandsTest::initAssignmentFollowsTheAssignments_data()
{
    QTest::addColumn<QVariantMap>("assigned");
    QTest::addColumn<bool>("begins");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVariantMap>("started");

    // Motors 1 and 2 on the second output: all four go to the selected one.
    QTest::newRow("on a different output")
        << QVariantMap{{"PWM_MAIN_FUNC1", 0}, {"PWM_MAIN_FUNC2", 0}, {"PWM_MAIN_FUNC3", 0}, {"PWM_MAIN_FUNC4", 0},
                       {"PWM_AUX_FUNC1", 101}, {"PWM_AUX_FUNC2", 102}}
        << true << "Motors are currently assigned to a different output."
        << QVariantMap{{"PWM_MAIN_FUNC1", 101}, {"PWM_MAIN_FUNC2", 102}, {"PWM_MAIN_FUNC3", 103},
                       {"PWM_MAIN_FUNC4", 104}, {"PWM_MAIN_FUNC5", 201}, {"PWM_AUX_FUNC1", 0}, {"PWM_AUX_FUNC2", 0}};
    // Some motors on the selected output, others nowhere.
    QTest::newRow("not all assigned")
        << QVariantMap{{"PWM_MAIN_FUNC3", 0}, {"PWM_MAIN_FUNC4", 0}, {"PWM_AUX_FUNC1", 103}} << false
        << "Not all motors are assigned yet. Either clear all existing assignments or assign all motors to an output."
        << QVariantMap{{"PWM_MAIN_FUNC1", 101}, {"PWM_MAIN_FUNC2", 102}, {"PWM_MAIN_FUNC3", 0},
                       {"PWM_MAIN_FUNC4", 0}, {"PWM_AUX_FUNC1", 103}};
}

void ActuatorCommandsTest::initAssignmentFollowsTheAssignments()
{
    QFETCH(QVariantMap, assigned);
    QFETCH(bool, begins);
    QFETCH(QString, message);
    QFETCH(QVariantMap, started);
    _assign(assigned);
    const std::unique_ptr<Actuators> actuators = _model(ActuatorFixtures::quadOverTwoOutputs());
    QSignalSpy phases(actuators->motorAssignment(), &MotorAssignment::activeChanged);

    QCOMPARE(actuators->initMotorAssignment(), begins);

    QVERIFY2(actuators->motorAssignmentMessage().contains(message), qPrintable(actuators->motorAssignmentMessage()));
    QCOMPARE(actuators->motorAssignment()->phase(),
             begins ? MotorAssignment::Phase::Confirming : MotorAssignment::Phase::Inactive);
    QCOMPARE(phases.count(), begins ? 1 : 0);
    if (begins) {
        actuators->startMotorAssignment();
        QVERIFY(actuators->motorAssignmentActive());
        // The first motor spins once the functions were written.
        QTRY_COMPARE_WITH_TIMEOUT(_sent(MAV_CMD_ACTUATOR_TEST).count(), 1, commandTimeoutMs);
        QCOMPARE(_sent(MAV_CMD_ACTUATOR_TEST).first().function, 101);
        actuators->abortMotorAssignment();
    }
    for (auto value = started.cbegin(); value != started.cend(); ++value) {
        QCOMPARE(_vehicle.fact(value.key())->rawValue().toInt(), value.value().toInt());
    }
    QTRY_VERIFY_WITH_TIMEOUT(_quiet(), commandTimeoutMs);
    QVERIFY(_vehicle.waitForWrites());
}

void ActuatorCommandsTest::motorsTheImageDoesNotShowAreRefused_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QVariantMap>("parameters");

    // Motors 0 and 1 belong to a group without positions: the image shows
    // motors 2 to 5, and a click on motor 2 would write function 103 where
    // the user saw function 101 turn.
    QByteArray unplaced = ActuatorFixtures::quadWithTiltServo();
    const QByteArray rotors = R"({"group-label": "Rotors",)";
    const int at = unplaced.indexOf(rotors);
    QVERIFY(at >= 0);
    unplaced.insert(at, R"({"group-label": "Pushers", "count": 2, "actuator-type": "motor"}, )");
    QTest::newRow("a first motor group without positions") << unplaced << QVariantMap();
    // The vehicle reports no number for motor 1's position: it is not drawn.
    QTest::newRow("a position that is no number")
        << ActuatorFixtures::quadWithTiltServo()
        << QVariantMap{{"CA_ROTOR1_PX", std::numeric_limits<float>::quiet_NaN()}};
    // The motors drawn are 0 to n-1 among themselves, but the geometry has
    // one more: left out, it would never spin.
    QTest::newRow("the last motor's position no number")
        << ActuatorFixtures::quadWithTiltServo()
        << QVariantMap{{"CA_ROTOR3_PX", std::numeric_limits<float>::quiet_NaN()}};
    QTest::newRow("the last motor's position infinite")
        << ActuatorFixtures::quadWithTiltServo()
        << QVariantMap{{"CA_ROTOR3_PY", std::numeric_limits<float>::infinity()}};
    QTest::newRow("a middle motor's position infinite")
        << ActuatorFixtures::quadWithTiltServo()
        << QVariantMap{{"CA_ROTOR2_PY", -std::numeric_limits<float>::infinity()}};
    QTest::newRow("no motor") << ActuatorFixtures::quadWithTiltServo() << QVariantMap{{"CA_ROTOR_COUNT", 0}};
    // All on the x axis: the image has no width and shows nothing to click.
    QTest::newRow("no extent")
        << ActuatorFixtures::quadWithTiltServo()
        << QVariantMap{{"CA_ROTOR0_PY", 0.0f}, {"CA_ROTOR1_PY", 0.0f}, {"CA_ROTOR2_PY", 0.0f}, {"CA_ROTOR3_PY", 0.0f}};
}

void ActuatorCommandsTest::motorsTheImageDoesNotShowAreRefused()
{
    QFETCH(QByteArray, document);
    QFETCH(QVariantMap, parameters);
    _assign(parameters);
    const std::unique_ptr<Actuators> actuators = _model(document);
    QSignalSpy phases(actuators->motorAssignment(), &MotorAssignment::activeChanged);

    QVERIFY(!actuators->initMotorAssignment());

    QVERIFY2(actuators->motorAssignmentMessage().contains(QStringLiteral("does not show every motor")),
             qPrintable(actuators->motorAssignmentMessage()));
    QCOMPARE(actuators->motorAssignment()->phase(), MotorAssignment::Phase::Inactive);
    QCOMPARE(phases.count(), 0);
    // Nothing to start: nothing spins and no function moves.
    actuators->startMotorAssignment();
    actuators->spinCurrentMotor();
    QVERIFY(_quiet());
    QVERIFY(_sent(MAV_CMD_ACTUATOR_TEST).isEmpty());
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(_vehicle.fact(QStringLiteral("PWM_MAIN_FUNC%1").arg(i))->rawValue().toInt(), 100 + i);
    }
}

void ActuatorCommandsTest::modelWithoutMotorTypeRefuses()
{
    QByteArray document = ActuatorFixtures::quadWithTiltServo();
    document.replace(R"("motor": {"function-min")", R"("rotor": {"function-min")");
    const std::unique_ptr<Actuators> actuators = _model(document);
    QTest::ignoreMessage(QtWarningMsg, "Actuator type 'motor' not found");

    QVERIFY(!actuators->initMotorAssignment());

    QCOMPARE(actuators->motorAssignment()->phase(), MotorAssignment::Phase::Inactive);
}

void ActuatorCommandsTest::spinsOnlyWhileIdentifying_data()
{
    QTest::addColumn<QString>("phase");

    QTest::newRow("never started") << "inactive";
    QTest::newRow("confirming") << "confirming";
    QTest::newRow("cancelled") << "cancelled";
    // The spin timer of the running identification must not survive the
    // question of a new one.
    QTest::newRow("asked again while identifying") << "asked again";
}

void ActuatorCommandsTest::spinsOnlyWhileIdentifying()
{
    QFETCH(QString, phase);
    MotorAssignment* assignment = _actuators->motorAssignment();
    if (phase != QLatin1String("inactive")) {
        QVERIFY(_actuators->initMotorAssignment());
    }
    if (phase == QLatin1String("cancelled") || phase == QLatin1String("asked again")) {
        _actuators->startMotorAssignment();
        QTRY_VERIFY_WITH_TIMEOUT(_sent(MAV_CMD_ACTUATOR_TEST).count() == 1 && _quiet(), commandTimeoutMs);
        // The next spin is due a millisecond after this selection.
        assignment->selectMotor(0);
        if (phase == QLatin1String("cancelled")) {
            _actuators->abortMotorAssignment();
        } else {
            QVERIFY(_actuators->initMotorAssignment());
        }
    }
    const int sent = static_cast<int>(_sent(MAV_CMD_ACTUATOR_TEST).count());

    _actuators->spinCurrentMotor();
    assignment->spinTimeout();
    // Long past the spin the selection made due.
    QTest::qWait(100);

    QVERIFY(_quiet());
    QCOMPARE(_sent(MAV_CMD_ACTUATOR_TEST).count(), sent);
    QVERIFY(!_actuators->motorAssignmentActive());
}

void ActuatorCommandsTest::invalidOrRepeatedSelectionChangesNothing()
{
    QVERIFY(_actuators->initMotorAssignment());
    _actuators->startMotorAssignment();
    MotorAssignment* assignment = _actuators->motorAssignment();
    const QList<int> clicks = {2, 0, 3, 1};
    for (int k = 0; k < clicks.count(); ++k) {
        QTRY_VERIFY_WITH_TIMEOUT(_sent(MAV_CMD_ACTUATOR_TEST).count() == k + 1 && _quiet(), commandTimeoutMs);
        // Outside the motors, or a motor chosen before: no selection, no spin.
        for (const int wrong : {-1, 4, k > 0 ? clicks[k - 1] : 99}) {
            assignment->selectMotor(wrong);
        }
        QVERIFY(_quiet());
        QCOMPARE(_sent(MAV_CMD_ACTUATOR_TEST).count(), k + 1);
        QVERIFY(_actuators->motorAssignmentActive());
        assignment->selectMotor(clicks[k]);
    }

    QVERIFY(!_actuators->motorAssignmentActive());
    const QList<int> expected = {103, 101, 104, 102};
    for (int i = 0; i < expected.count(); ++i) {
        QCOMPARE(_vehicle.fact(QStringLiteral("PWM_MAIN_FUNC%1").arg(i + 1))->rawValue().toInt(), expected[i]);
    }
    QVERIFY(_vehicle.waitForWrites());
}

void ActuatorCommandsTest::eachModelHasItsOwnImage()
{
    GeometryImage::VehicleGeometryImage* own = _actuators->geometryImage();
    QCOMPARE(own->drawnMotors(), (QList<int>{0, 1, 2, 3}));

    // A second model with six rotors, redrawn by a parameter change.
    const std::unique_ptr<Actuators> other = _model(ActuatorFixtures::coaxialHexacopter());
    QCOMPARE(other->geometryImage()->drawnMotors(), (QList<int>{0, 1, 2, 3, 4, 5}));
    _vehicle.fact(QStringLiteral("CA_ROTOR5_PX"))->setRawValue(-0.3f);
    QCOMPARE(own->drawnMotors(), (QList<int>{0, 1, 2, 3}));

    // The page asks the engine for this vehicle's image by its id.
    auto* provider = static_cast<GeometryImage::VehicleGeometryImageProvider*>(
        tavApp()->qmlAppEngine()->imageProvider(QStringLiteral("actuators")));
    QVERIFY(provider);
    const QSize requested(imageSide, imageSide);
    QSize size;
    const QImage served =
        provider->requestPixmap(QStringLiteral("%1/3").arg(_vehicle.vehicle()->id()), &size, requested).toImage();
    QCOMPARE(size, requested);
    const auto argb = [](const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); };
    QCOMPARE(argb(served), argb(own->draw(requested)));
    QVERIFY(argb(served) != argb(other->geometryImage()->draw(requested)));

    // This vehicle's assignment counts its own four motors.
    _assign({{"PWM_MAIN_FUNC1", 0}, {"PWM_MAIN_FUNC2", 0}, {"PWM_MAIN_FUNC3", 0}, {"PWM_MAIN_FUNC4", 0}});
    QVERIFY(_actuators->initMotorAssignment());
    QVERIFY(_actuators->motorAssignmentMessage().contains(QStringLiteral("first 4 channels")));
}

void ActuatorCommandsTest::modelOutlivesTheEngine()
{
    // At shut-down the QML engine, and the provider it owns, go before the
    // vehicles: a redraw after that must not reach the provider.
    {
        QQmlEngine engine;
        engine.addImageProvider(QStringLiteral("actuators"), GeometryImage::VehicleGeometryImageProvider::forVehicles(
                                                                  VehicleTestHelpers::multiVehicleManager()));
    }

    // A spin direction turned: the geometry is drawn again.
    QSignalSpy redrawn(_actuators, &Actuators::imageRefreshFlagChanged);
    _vehicle.fact(QStringLiteral("CA_ROTOR0_KM"))->setRawValue(-0.05f);
    QVERIFY(redrawn.count() >= 1);
    _actuators->setMotorsHighlighted(true);

    QCOMPARE(_actuators->geometryImage()->drawnMotors(), (QList<int>{0, 1, 2, 3}));
    _drawImage(_actuators);
    QCOMPARE(_actuators->geometryImage()->getHighlightedMotorIndexAtPos(motorCentres[1]), 1);
    _actuators->setMotorsHighlighted(false);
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
}

void ActuatorCommandsTest::refusedSpinCancels()
{
    _vehicle.simulated()->setCommandResult(MAV_CMD_ACTUATOR_TEST, MAV_RESULT_DENIED);
    QVERIFY(_actuators->initMotorAssignment());
    QSignalSpy aborted(_actuators->motorAssignment(), &MotorAssignment::onAbort);
    const TavTestApplication::ShownMessages shown;
    _actuators->startMotorAssignment();

    QVERIFY(aborted.wait(commandTimeoutMs));
    QVERIFY(!_actuators->motorAssignmentActive());
    QVERIFY(shown.texts().contains(QStringLiteral("Actuator test command failed")));
    for (const ActuatorGeometry& geometry : _actuators->geometryImage()->actuators()) {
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

    _drawImage(actuators.get());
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
            _drawImage(actuators.get());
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

    const QList<int> motors = {0, 1, 2, 3};
    QVERIFY(!assignment.initAssignment(_actuators->actuatorOutputs()->count(), 101, 4, motors));
    QVERIFY(!assignment.initAssignment(-1, 101, 4, motors));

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

void ActuatorCommandsTest::refusedActionIsShown()
{
    _vehicle.simulated()->setCommandResult(MAV_CMD_CONFIGURE_ACTUATOR, MAV_RESULT_DENIED);
    auto* beep = _actuators->actuatorActions()->value<ActuatorActions::ActionGroup>(0);
    auto* action = beep->actions()->value<ActuatorActions::Action>(0);
    const TavTestApplication::ShownMessages shown;

    action->trigger();

    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(QStringLiteral("Actuator action command failed")), commandTimeoutMs);
    QCOMPARE(_sent(MAV_CMD_CONFIGURE_ACTUATOR).count(), 1);
}

TAV_REGISTER_APP_TEST(ActuatorCommandsTest)
#include "ActuatorCommandsTest.moc"
