#include "APMSensorsComponentController.h"

#include "ArduPilotSetupVehicle.h"
#include "CommandResults.h"
#include "MultiVehicleManager.h"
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

// An upper bound that only ends a hung test.
constexpr int hungCaseMs = TavTestWaits::arrivalMs;
// Longer than any test: a wait ends only where a case ends it.
constexpr int heldCommandMs = 600000;

const QString failedCalibrationMessage = QStringLiteral("Calibration failed. Calibration log will be displayed.");

// What the user asks of the page.
enum class PageAction { Compass, CompassNorth, Cancel };

QStringList statusLogLines(QObject* page)
{
    return page->findChild<QObject*>(QStringLiteral("statusLog"))
        ->property("text")
        .toString()
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

PageController* pageController(QObject* page)
{
    return page->property("controller").value<PageController*>();
}

mavlink_command_ack_t vehicleAck(MAV_CMD command, int result)
{
    mavlink_command_ack_t ack{};
    ack.command = static_cast<uint16_t>(command);
    ack.result = static_cast<uint8_t>(result);
    return ack;
}

} // namespace

Q_DECLARE_METATYPE(PageAction)

// The ArduPilot sensors page's commands beside the command queue, against a
// simulated copter whose answers the test sends: an answer that comes after
// the page that asked has closed, and a start asked while the queue's own
// calibration command waits for its answer.
class APMSensorsQueuedCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void closedPageHearsNothingOfItsCommandsAnswer_data();
    void closedPageHearsNothingOfItsCommandsAnswer();
    void startBesideQueuedCalibrationCommandEndsOnItsOwnAnswer_data();
    void startBesideQueuedCalibrationCommandEndsOnItsOwnAnswer();

private:
    std::unique_ptr<QObject> _openPage();
    // The command queue waits for the vehicle's answers as long as the test takes.
    void _holdCommandAnswers();

    ArduPilotSetupVehicle _vehicle;
    QQmlEngine _engine;
    std::unique_ptr<QObject> _page;
    Vehicle::CommandTiming _commandTiming;
    std::unique_ptr<TavTestApplication::ShownMessages> _shown;
};

void APMSensorsQueuedCommandsTest::initTestCase()
{
    if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    qRegisterMetaType<PageController::CalType_t>();
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR, QStringLiteral("Copter"), {4, 5, 0},
                             {{QStringLiteral("COMPASS_USE3"), MAV_PARAM_TYPE_INT8, 0}}));
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _vehicle.vehicle(),
                              hungCaseMs);
    _commandTiming = _vehicle.vehicle()->commandTiming();
}

void APMSensorsQueuedCommandsTest::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

void APMSensorsQueuedCommandsTest::init()
{
    _page = _openPage();
    QVERIFY(_page);
    _vehicle.vehicle()->setCalibrationTiming({heldCommandMs, heldCommandMs, heldCommandMs});
    tavApp()->showAppMessage(QStringLiteral("marker"));
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(), QStringLiteral("marker"), hungCaseMs);
    _shown = std::make_unique<TavTestApplication::ShownMessages>();
    _vehicle.simulated()->clearReceivedMessages();
}

// No answer a failed case still awaited holds back the next case's start,
// and the vehicle answers a command it left waiting at last.
void APMSensorsQueuedCommandsTest::cleanup()
{
    _page.reset();
    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    vehicle->setCommandTiming(_commandTiming);
    vehicle->expireCalibrationAnswers();
    for (MAV_CMD command : {MAV_CMD_PREFLIGHT_CALIBRATION, MAV_CMD_DO_START_MAG_CAL, MAV_CMD_DO_CANCEL_MAG_CAL,
                            MAV_CMD_FIXED_MAG_CAL_YAW}) {
        simulated->setCommandUnanswered(uint16_t(command), false);
        if (vehicle->isMavCommandPending(vehicle->defaultComponentId(), command)) {
            simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, vehicleAck(command, MAV_RESULT_ACCEPTED));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!vehicle->isMavCommandPending(vehicle->defaultComponentId(), command),
                                 hungCaseMs);
    }
}

std::unique_ptr<QObject> APMSensorsQueuedCommandsTest::_openPage()
{
    QQmlComponent component(&_engine, QUrl(QStringLiteral("qrc:/qml/APMSensorsComponent.qml")));
    std::unique_ptr<QObject> page(component.create());
    if (!page || !pageController(page.get())) {
        qWarning() << component.errorString();
        return nullptr;
    }
    return page;
}

void APMSensorsQueuedCommandsTest::_holdCommandAnswers()
{
    Vehicle::CommandTiming held = _commandTiming;
    held.ackTimeoutMsecs = heldCommandMs;
    _vehicle.vehicle()->setCommandTiming(held);
}

void APMSensorsQueuedCommandsTest::closedPageHearsNothingOfItsCommandsAnswer_data()
{
    QTest::addColumn<PageAction>("action");
    // The page's command that the vehicle answers only after the page closed.
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("told");

    // A compass calibration begins with a cancel of whatever runs; its
    // acceptance has the page start the calibration.
    QTest::newRow("compass start refused")
        << PageAction::Compass << int(MAV_CMD_DO_START_MAG_CAL) << int(MAV_RESULT_FAILED)
        << QStringList{QStringLiteral("MAV_CMD(42424) command failed")};
    QTest::newRow("compass calibration's first cancel accepted")
        << PageAction::Compass << int(MAV_CMD_DO_CANCEL_MAG_CAL) << int(MAV_RESULT_ACCEPTED) << QStringList();
    QTest::newRow("north-aligned compass calibration denied")
        << PageAction::CompassNorth << int(MAV_CMD_FIXED_MAG_CAL_YAW) << int(MAV_RESULT_DENIED)
        << QStringList{QStringLiteral("MAV_CMD(42006) command denied")};
    QTest::newRow("calibration cancel not supported")
        << PageAction::Cancel << int(MAV_CMD_PREFLIGHT_CALIBRATION) << int(MAV_RESULT_UNSUPPORTED)
        << QStringList{QStringLiteral("MAV_CMD_PREFLIGHT_CALIBRATION command not supported")};
}

// The page is closed while the vehicle works on its command. The answer
// that comes then reaches nothing of the page: no calibration begins or
// fails for it. A refusal the user asked about is still told, once.
void APMSensorsQueuedCommandsTest::closedPageHearsNothingOfItsCommandsAnswer()
{
    QFETCH(PageAction, action);
    QFETCH(int, command);
    QFETCH(int, result);
    QFETCH(QStringList, told);

    const auto commandId = static_cast<MAV_CMD>(command);
    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    _holdCommandAnswers();
    simulated->setCommandUnanswered(uint16_t(command), true);
    PageController* controller = pageController(_page.get());
    switch (action) {
    case PageAction::Compass:
        controller->calibrateCompass();
        break;
    case PageAction::CompassNorth:
        controller->calibrateCompassNorth(47.5f, 8.5f, 1);
        break;
    case PageAction::Cancel:
        controller->cancelCalibration();
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(uint16_t(command)).size(), 1, hungCaseMs);

    _page.reset();
    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, vehicleAck(commandId, result));
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->isMavCommandPending(vehicle->defaultComponentId(), commandId), hungCaseMs);

    QVERIFY(!vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_DO_START_MAG_CAL));
    if (!told.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(told.constLast()), hungCaseMs);
    }
    QCOMPARE(_shown->texts(), told);
    QCOMPARE(simulated->receivedCommands(MAV_CMD_DO_START_MAG_CAL).size(),
             commandId == MAV_CMD_DO_START_MAG_CAL ? 1 : 0);
}

void APMSensorsQueuedCommandsTest::startBesideQueuedCalibrationCommandEndsOnItsOwnAnswer_data()
{
    QTest::addColumn<int>("queuedAnswer");
    QTest::addColumn<int>("startAnswer");

    QTest::newRow("queued command denied, gyro accepted") << int(MAV_RESULT_DENIED) << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("queued command accepted, gyro failed") << int(MAV_RESULT_ACCEPTED) << int(MAV_RESULT_FAILED);
}

// Another page's calibration command (the radio page's stop, which tells
// nothing of a refusal) still waits for its answer when a gyro calibration
// is asked of this page. The vehicle answers in order: its first answer ends
// that command and nothing of the gyro calibration, which ends on the next
// answer, as that answer says.
void APMSensorsQueuedCommandsTest::startBesideQueuedCalibrationCommandEndsOnItsOwnAnswer()
{
    QFETCH(int, queuedAnswer);
    QFETCH(int, startAnswer);

    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    _holdCommandAnswers();
    simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, true);
    PageController* controller = pageController(_page.get());
    QSignalSpy completions(controller, &PageController::calibrationComplete);
    QSignalSpy buttonsEnabled(controller, &PageController::setAllCalButtonsEnabled);
    CommandResults queuedResults(vehicle, {MAV_CMD_PREFLIGHT_CALIBRATION});

    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION, false);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, hungCaseMs);
    controller->calibrateGyro();

    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, vehicleAck(MAV_CMD_PREFLIGHT_CALIBRATION, queuedAnswer));
    QTRY_COMPARE_WITH_TIMEOUT(queuedResults.count(), 1, hungCaseMs);
    QCOMPARE(queuedResults.first().at(3).toInt(), queuedAnswer);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2, hungCaseMs);
    QVERIFY(completions.isEmpty());
    QCOMPARE(buttonsEnabled.size(), 1);
    QVERIFY(!statusLogLines(_page.get()).contains(QStringLiteral("Failed")));

    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, vehicleAck(MAV_CMD_PREFLIGHT_CALIBRATION, startAnswer));
    QTRY_COMPARE_WITH_TIMEOUT(buttonsEnabled.size(), 2, hungCaseMs);
    QCOMPARE(buttonsEnabled.last().first().toBool(), true);
    QCOMPARE(queuedResults.count(), 1);
    const QStringList log = statusLogLines(_page.get());
    if (startAnswer == MAV_RESULT_ACCEPTED) {
        QCOMPARE(completions.size(), 1);
        QCOMPARE(completions.first().first().value<PageController::CalType_t>(), PageController::CalTypeGyro);
        QCOMPARE(log.constLast(), QStringLiteral("Successfully completed"));
        QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    } else {
        QVERIFY(completions.isEmpty());
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{QStringLiteral("Failed"), QStringLiteral("The vehicle answered MAV_RESULT_FAILED")}));
        QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(failedCalibrationMessage), hungCaseMs);
    }
}

TAV_REGISTER_APP_TEST(APMSensorsQueuedCommandsTest)
#include "APMSensorsQueuedCommandsTest.moc"
