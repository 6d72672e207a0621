#include "APMSensorsComponentController.h"

#include "ArduPilotSetupVehicle.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "SimulatedCommandScript.h"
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
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

using PageController = APMSensorsComponentController;

// Upper bounds that only end a hung test.
constexpr int answerWaitMs = TavTestWaits::arrivalMs;
// Longer than any test: a deadline passes only where a case gives it a short one.
constexpr int heldAnswerMs = 600000;
// The compass-motor start's deadline in the case that outlives it, and how
// often ArduCopter reports the calibration's status meanwhile (it does so
// many times a second); the reports cover more than the deadline.
constexpr int compassMotAnswerMs = 1500;
constexpr int compassMotStatusEveryMs = 50;
constexpr int compassMotStatusCount = 2 * compassMotAnswerMs / compassMotStatusEveryMs;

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

int messagesCaught(const QSignalSpy& received, uint32_t msgid)
{
    return int(std::count_if(received.cbegin(), received.cend(), [msgid](const QList<QVariant>& arguments) {
        return arguments.at(1).value<mavlink_message_t>().msgid == msgid;
    }));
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
    void compassMotorRunOutlivesItsPage_data();
    void compassMotorRunOutlivesItsPage();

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

void APMSensorsCompassAnswersTest::compassMotorRunOutlivesItsPage_data()
{
    QTest::addColumn<bool>("anotherEngine");

    QTest::newRow("page closed mid-run, opened again") << false;
    QTest::newRow("page closed mid-run, opened in another window") << true;
}

// ArduCopter answers a compass-motor start only once the run is over,
// reporting its status meanwhile, for as long as the user runs the motors.
// The page is closed mid-run, past the start's deadline, and the page
// opened again asks for a gyro calibration, which fails: the run's late
// acceptance does not show as the gyro's success.
void APMSensorsCompassAnswersTest::compassMotorRunOutlivesItsPage()
{
    QFETCH(bool, anotherEngine);

    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    vehicle->setCalibrationTiming({heldAnswerMs, heldAnswerMs, compassMotAnswerMs});
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION,
                                SimulatedCommandScript().hold().ack(MAV_RESULT_ACCEPTED));
    QSignalSpy received(tavApp()->toolbox()->mavlinkProtocol(), &MAVLinkProtocol::messageReceived);
    QTimer statusReports;
    statusReports.setInterval(compassMotStatusEveryMs);
    connect(&statusReports, &QTimer::timeout, simulated, [simulated] {
        mavlink_compassmot_status_t status{};
        status.interference = 10;
        simulated->sendMessage(MAVLINK_MSG_ID_COMPASSMOT_STATUS, status);
    });

    controllerOf(_page.get())->calibrateMotorInterference();
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                              answerWaitMs);
    statusReports.start();
    _page.reset();
    QTRY_VERIFY_WITH_TIMEOUT(messagesCaught(received, MAVLINK_MSG_ID_COMPASSMOT_STATUS) >= compassMotStatusCount,
                             answerWaitMs);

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
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, SimulatedCommandScript().ack(MAV_RESULT_FAILED));
    controller->calibrateGyro();
    statusReports.stop();
    simulated->releaseCommandScript();
    QTRY_VERIFY_WITH_TIMEOUT(!buttons.isEmpty() && buttons.last().first().toBool(), answerWaitMs);

    const QStringList log = pageLog(_page.get());
    QVERIFY2(completions.isEmpty(), qPrintable(log.join(QLatin1Char('|'))));
    QVERIFY2(log.contains(waitingLine), qPrintable(log.join(QLatin1Char('|'))));
    QCOMPARE(log.mid(log.size() - 2),
             (QStringList{QStringLiteral("Failed"), QStringLiteral("The vehicle answered MAV_RESULT_FAILED")}));
    QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(calibrationFailedMessage), answerWaitMs);
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2);
}

TAV_REGISTER_APP_TEST(APMSensorsCompassAnswersTest)
#include "APMSensorsCompassAnswersTest.moc"
