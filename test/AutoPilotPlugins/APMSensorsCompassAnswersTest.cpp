#include "APMSensorsComponentController.h"

#include "ArduPilotSetupVehicle.h"
#include "MultiVehicleManager.h"
#include "SimulatedCommandScript.h"
#include "SimulatedCompassMotorRun.h"
#include "SimulatedVehicle.h"
#include "SitlParameters.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using PageController = APMSensorsComponentController;

// Upper bounds that only end a hung test.
constexpr int answerWaitMs = TavTestWaits::arrivalMs;
// Longer than any test: a deadline passes only where a case gives it a short one.
constexpr int heldAnswerMs = 600000;
// How long the closing answer of a compass-motor run is awaited where the
// station's end of the run is lost, how late after the end a report of the
// run shows it lost, and how often the run reports its status meanwhile:
// many reports within each time.
constexpr int closingAnswerMs = 1000;
constexpr int runLeaveMs = 500;
constexpr int compassMotStatusEveryMs = 50;
// The throttle a user raises during a compass-motor run, in thousandths.
constexpr uint16_t throttleRaised = 600;

const QString sameCommandWaits = QStringLiteral("The same command still waits for the vehicle's answer");
const QString rotateLine =
    QStringLiteral("Rotate the vehicle randomly around all axes until the progress bar fills all the way to the "
                   "right .");
const QString waitingLine =
    QStringLiteral("Waiting for the vehicle to answer an earlier calibration command...");
const QString calibrationFailedMessage = QStringLiteral("Calibration failed. Calibration log will be displayed.");

QStringList pageLog(QObject* page)
{
    return page->findChild<QObject*>(QStringLiteral("statusLog"))
        ->property("text")
        .toString()
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

PageController* controllerOf(QObject* page)
{
    return page->property("controller").value<PageController*>();
}

} // namespace

// The ArduPilot sensors page's compass calibrations and compass-motor
// calibration when more than one page, one after the other or side by side
// in two windows, asks the same vehicle: each page ends only on the answers
// to its own commands.
class APMSensorsCompassAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void refusedSecondCompassStartFailsOnlyItsPage();
    void reopenedPageStartsOnItsOwnCancelsAnswer();
    void closedPageEndsItsCompassMotorRun_data();
    void closedPageEndsItsCompassMotorRun();
    void startOfAnotherWindowDuringTheRunFailsOnlyThere_data();
    void startOfAnotherWindowDuringTheRunFailsOnlyThere();

private:
    std::unique_ptr<QObject> _openPage(QQmlEngine* engine);
    // The command queue waits for the vehicle's answers as long as the test takes.
    void _holdCommandAnswers();

    ArduPilotSetupVehicle _vehicle;
    QQmlEngine _engine;
    std::unique_ptr<QQmlEngine> _otherEngine;
    std::unique_ptr<QObject> _page;
    std::unique_ptr<QObject> _otherPage;
    Vehicle::CommandTiming _commandTiming;
    std::unique_ptr<TavTestApplication::ShownMessages> _shown;
};

void APMSensorsCompassAnswersTest::initTestCase()
{
    if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    qRegisterMetaType<PageController::CalType_t>();
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR, QStringLiteral("Copter"), {4, 5, 0},
                             {{QStringLiteral("COMPASS_USE3"), MAV_PARAM_TYPE_INT8, 0}}));
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _vehicle.vehicle(),
                              answerWaitMs);
    _commandTiming = _vehicle.vehicle()->commandTiming();
}

void APMSensorsCompassAnswersTest::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

void APMSensorsCompassAnswersTest::init()
{
    _page = _openPage(&_engine);
    QVERIFY(_page);
    _vehicle.vehicle()->setCalibrationTiming({heldAnswerMs, heldAnswerMs, heldAnswerMs});
    tavApp()->showAppMessage(QStringLiteral("marker"));
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(), QStringLiteral("marker"), TavTestWaits::arrivalMs);
    _shown = std::make_unique<TavTestApplication::ShownMessages>();
    _vehicle.simulated()->clearReceivedMessages();
}

void APMSensorsCompassAnswersTest::cleanup()
{
    _page.reset();
    _otherPage.reset();
    _otherEngine.reset();
    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    simulated->releaseCommandScript();
    // A compass-motor run a case left ends without answers, and those on
    // their way are through before the vehicle forgets what it owes.
    simulated->compassMotorRun()->reset();
    simulated->setReceiveLoss(SimulatedPacketLoss::none());
    QVERIFY(_vehicle.drainSentMessages(answerWaitMs));
    for (int command : {MAV_CMD_PREFLIGHT_CALIBRATION, MAV_CMD_DO_START_MAG_CAL, MAV_CMD_DO_CANCEL_MAG_CAL}) {
        simulated->clearCommandScript(uint16_t(command));
        simulated->setCommandUnanswered(uint16_t(command), false);
    }
    // No command a case left waiting holds back the next case's: the
    // vehicle answers it at last.
    vehicle->setCommandTiming(_commandTiming);
    if (vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_DO_START_MAG_CAL)) {
        mavlink_command_ack_t ack{};
        ack.command = MAV_CMD_DO_START_MAG_CAL;
        ack.result = MAV_RESULT_ACCEPTED;
        simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, ack);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_DO_START_MAG_CAL),
                             answerWaitMs);
    vehicle->expireCalibrationAnswers();
}

std::unique_ptr<QObject> APMSensorsCompassAnswersTest::_openPage(QQmlEngine* engine)
{
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qml/APMSensorsComponent.qml")));
    std::unique_ptr<QObject> page(component.create());
    if (!page || !controllerOf(page.get())) {
        qWarning() << component.errorString();
        return nullptr;
    }
    return page;
}

void APMSensorsCompassAnswersTest::_holdCommandAnswers()
{
    Vehicle::CommandTiming held = _commandTiming;
    held.ackTimeoutMsecs = heldAnswerMs;
    _vehicle.vehicle()->setCommandTiming(held);
}

// Two windows show the page. The vehicle has not yet answered the first
// window's compass start when the second window asks for one: the command
// queue refuses that duplicate, which the second window tells; the first
// window's calibration runs on.
void APMSensorsCompassAnswersTest::refusedSecondCompassStartFailsOnlyItsPage()
{
    SimulatedVehicle* simulated = _vehicle.simulated();
    _holdCommandAnswers();
    simulated->setCommandUnanswered(MAV_CMD_DO_START_MAG_CAL, true);
    PageController* first = controllerOf(_page.get());
    QSignalSpy firstButtons(first, &PageController::setAllCalButtonsEnabled);
    first->calibrateCompass();
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_DO_START_MAG_CAL).size(), 1, answerWaitMs);

    _otherEngine = std::make_unique<QQmlEngine>();
    _otherPage = _openPage(_otherEngine.get());
    QVERIFY(_otherPage);
    PageController* second = controllerOf(_otherPage.get());
    QSignalSpy secondButtons(second, &PageController::setAllCalButtonsEnabled);
    second->calibrateCompass();
    QTRY_VERIFY_WITH_TIMEOUT(!secondButtons.isEmpty() && secondButtons.last().first().toBool(), answerWaitMs);

    const QStringList secondLog = pageLog(_otherPage.get());
    QCOMPARE(secondLog.mid(secondLog.size() - 2), (QStringList{QStringLiteral("Failed"), sameCommandWaits}));
    QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(calibrationFailedMessage), answerWaitMs);
    // The first window still shows its calibration running, started once.
    const QStringList firstLog = pageLog(_page.get());
    QVERIFY2(!firstLog.contains(QStringLiteral("Failed")), qPrintable(firstLog.join(QLatin1Char('|'))));
    QCOMPARE(firstLog.count(rotateLine), 1);
    QCOMPARE(firstButtons.size(), 1);
    QCOMPARE(firstButtons.first().first().toBool(), false);
    QCOMPARE(simulated->receivedCommands(MAV_CMD_DO_START_MAG_CAL).size(), 1);
}

// The page is closed while the vehicle works on its compass start, and
// opened again; its compass start begins with a cancel, which the vehicle
// answers after the earlier start's answer. That earlier answer is not the
// reopened page's: its own cancel's answer starts its calibration.
void APMSensorsCompassAnswersTest::reopenedPageStartsOnItsOwnCancelsAnswer()
{
    SimulatedVehicle* simulated = _vehicle.simulated();
    _holdCommandAnswers();
    simulated->setCommandScript(MAV_CMD_DO_START_MAG_CAL, SimulatedCommandScript().hold().ack(MAV_RESULT_ACCEPTED));
    controllerOf(_page.get())->calibrateCompass();
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_DO_START_MAG_CAL).size(), 1, answerWaitMs);

    _page = _openPage(&_engine);
    QVERIFY(_page);
    PageController* reopened = controllerOf(_page.get());
    QSignalSpy buttons(reopened, &PageController::setAllCalButtonsEnabled);
    reopened->calibrateCompass();
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_DO_CANCEL_MAG_CAL).size(), 2, answerWaitMs);
    simulated->releaseCommandScript();

    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_DO_START_MAG_CAL).size(), 2, answerWaitMs);
    QCOMPARE(pageLog(_page.get()), QStringList{rotateLine});
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first().first().toBool(), false);
}

void APMSensorsCompassAnswersTest::closedPageEndsItsCompassMotorRun_data()
{
    QTest::addColumn<bool>("anotherEngine");
    QTest::addColumn<int>("endsLost"); // of the station's COMMAND_ACKs, the first ones the vehicle misses

    QTest::newRow("page closed mid-run, opened again") << false << 0;
    QTest::newRow("page closed mid-run, opened in another window") << true << 0;
    QTest::newRow("page closed mid-run, its end lost, opened again") << false << 1;
    QTest::newRow("page closed mid-run, more ends lost than a silent vehicle is sent, opened again")
        << false << 2 * (1 + CompassMotorRun::endRepeats);
}

// ArduCopter runs the motors until a COMMAND_ACK of the station ends the run:
// a page closed during the run ends it as Next does, and the vehicle ends it
// again while the run goes on, however often that takes. The page opened
// again asks for a gyro calibration, which waits for the run's closing
// answer and then ends on its own answer.
void APMSensorsCompassAnswersTest::closedPageEndsItsCompassMotorRun()
{
    QFETCH(bool, anotherEngine);
    QFETCH(int, endsLost);

    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    SimulatedCompassMotorRun* run = simulated->compassMotorRun();
    vehicle->setCalibrationTiming({heldAnswerMs, heldAnswerMs, heldAnswerMs,
                                   endsLost > 0 ? closingAnswerMs : heldAnswerMs, runLeaveMs});
    run->setStatusInterval(compassMotStatusEveryMs);
    simulated->setReceiveLoss(SimulatedPacketLoss::firstN(endsLost), {MAVLINK_MSG_ID_COMMAND_ACK});
    if (endsLost == 0) {
        run->holdLeaving();
    }

    controllerOf(_page.get())->calibrateMotorInterference();
    QTRY_VERIFY_WITH_TIMEOUT(!controllerOf(_page.get())->startAnswerPending(), answerWaitMs);
    _page.reset();
    if (endsLost == 0) {
        QTRY_VERIFY_WITH_TIMEOUT(!run->going(), answerWaitMs);
    }

    QQmlEngine* engine = &_engine;
    if (anotherEngine) {
        _otherEngine = std::make_unique<QQmlEngine>();
        engine = _otherEngine.get();
    }
    _page = _openPage(engine);
    QVERIFY(_page);
    PageController* controller = controllerOf(_page.get());
    QSignalSpy completions(controller, &PageController::calibrationComplete);
    QSignalSpy buttons(controller, &PageController::setAllCalButtonsEnabled);
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, SimulatedCommandScript().ack(MAV_RESULT_ACCEPTED));
    controller->calibrateGyro();
    QVERIFY(pageLog(_page.get()).contains(waitingLine));
    if (endsLost == 0) {
        run->releaseLeaving();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!buttons.isEmpty() && buttons.last().first().toBool(), answerWaitMs);

    const QStringList log = pageLog(_page.get());
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2);
    QVERIFY(!run->going());
    QCOMPARE(completions.size(), 1);
    QCOMPARE(completions.first().first().value<PageController::CalType_t>(), PageController::CalTypeGyro);
    QCOMPARE(log.constLast(), QStringLiteral("Successfully completed"));
}

void APMSensorsCompassAnswersTest::startOfAnotherWindowDuringTheRunFailsOnlyThere_data()
{
    QTest::addColumn<bool>("compassMotor"); // the second window's start: compass-motor, else gyro
    QTest::addColumn<bool>("refusalLost");

    QTest::newRow("compass-motor, refused") << true << false;
    QTest::newRow("gyro, refused") << false << false;
    QTest::newRow("compass-motor, its refusal lost") << true << true;
}

// The first window's compass-motor run goes on when the second window asks
// for a calibration: ArduCopter refuses it at once. The second window tells
// the refusal, or, where it was lost, that the vehicle did not answer, and
// takes nothing of the first window's run (its status reports, its end)
// for its own start's. The first window's run ends with the vehicle's
// outcome.
void APMSensorsCompassAnswersTest::startOfAnotherWindowDuringTheRunFailsOnlyThere()
{
    QFETCH(bool, compassMotor);
    QFETCH(bool, refusalLost);

    // Many reports of the run within the start's deadline.
    constexpr int startAnswerMs = 1500;
    SimulatedVehicle* simulated = _vehicle.simulated();
    SimulatedCompassMotorRun* run = simulated->compassMotorRun();
    _vehicle.vehicle()->setCalibrationTiming({heldAnswerMs, heldAnswerMs, startAnswerMs});
    run->setStatusInterval(compassMotStatusEveryMs);
    PageController* first = controllerOf(_page.get());
    QSignalSpy firstCompletions(first, &PageController::calibrationComplete);
    first->calibrateMotorInterference();
    QTRY_VERIFY_WITH_TIMEOUT(!first->startAnswerPending(), answerWaitMs);
    run->setThrottle(throttleRaised);
    if (refusalLost) {
        run->loseAnswers(1);
    }

    _otherEngine = std::make_unique<QQmlEngine>();
    _otherPage = _openPage(_otherEngine.get());
    QVERIFY(_otherPage);
    PageController* second = controllerOf(_otherPage.get());
    QSignalSpy secondButtons(second, &PageController::setAllCalButtonsEnabled);
    QSignalSpy secondCompletions(second, &PageController::calibrationComplete);
    if (compassMotor) {
        second->calibrateMotorInterference();
    } else {
        second->calibrateGyro();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!secondButtons.isEmpty() && secondButtons.last().first().toBool(), answerWaitMs);

    const QStringList secondLog = pageLog(_otherPage.get());
    const QString reason = refusalLost ? QStringLiteral("The vehicle did not answer")
                                       : QStringLiteral("The vehicle answered MAV_RESULT_FAILED");
    QCOMPARE(secondLog.mid(secondLog.size() - 2), (QStringList{QStringLiteral("Failed"), reason}));
    QVERIFY(secondCompletions.isEmpty());
    if (!refusalLost) {
        QVERIFY(run->going());
        QVERIFY(simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_ACK).isEmpty());
        QVERIFY(firstCompletions.isEmpty());
        first->nextClicked();
    }
    QTRY_COMPARE_WITH_TIMEOUT(firstCompletions.size(), 1, answerWaitMs);
    QCOMPARE(firstCompletions.first().first().value<PageController::CalType_t>(), PageController::CalTypeCompassMot);
    QCOMPARE(pageLog(_page.get()).constLast(), QStringLiteral("Calibration successful"));
    QVERIFY(secondCompletions.isEmpty());
}

TAV_REGISTER_APP_TEST(APMSensorsCompassAnswersTest)
#include "APMSensorsCompassAnswersTest.moc"
