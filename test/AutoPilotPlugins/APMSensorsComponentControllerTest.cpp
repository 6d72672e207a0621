#include "APMSensorsComponentController.h"

#include "ArduPilotSetupVehicle.h"
#include "Fact.h"
#include "LogDownloadController.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "SimulatedCommandScript.h"
#include "SimulatedCompassMotorRun.h"
#include "SimulatedLogHandler.h"
#include "SimulatedVehicle.h"
#include "SitlParameters.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleLinkManager.h"
#include "VehicleParameterWrite.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <QMetaProperty>
#include <QPair>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

using CommandScripts = QList<QPair<int, SimulatedCommandScript>>;
using SensorsController = APMSensorsComponentController;

// Upper bounds that only end a hung test.
constexpr int calibrationWaitMs = TavTestWaits::arrivalMs;
// Longer than any test: a start's deadline passes only where a test expires it.
constexpr int heldStartAnswerMs = 600000;
const QString noAnswer = QStringLiteral("The vehicle did not answer");
const QString keepStill =
    QStringLiteral("Keep the vehicle still: it checks its gyros first, which may take up to half a minute.");
const QString waitingForEarlierAnswer =
    QStringLiteral("Waiting for the vehicle to answer an earlier calibration command...");

// The page's deadlines and the simulated vehicle's work, shortened by the
// same factor: the test is quick, and the vehicle's slowest honest answer
// comes as close to its deadline as on a real vehicle. A tenth still leaves
// a busy machine over a second between the answer and the deadline.
constexpr int timeScale = 10;
// ArduPilot's slowest answers, measured on its SITL with a drifting gyro:
// gyro, level and six-side after its gyro routine, the simple accelerometer
// calibration after its own; "Initialising ArduPilot" meanwhile.
constexpr int gyroRoutineMaxMs = 30300 / timeScale;
constexpr int simpleAccelMaxMs = 10000 / timeScale;
constexpr int initialisingEveryMs = 5000 / timeScale;

// ArduPilot's gyro routine on a vehicle that is moved now and then.
constexpr int gyroRoutineMs = 10000 / timeScale;

Vehicle::CalibrationTiming scaledTiming()
{
    const Vehicle::CalibrationTiming real;
    return {real.gyroFirstAnswerMsecs / timeScale, real.simpleAccelAnswerMsecs / timeScale,
            real.promptAnswerMsecs / timeScale};
}

Vehicle::CalibrationTiming heldTiming()
{
    return {heldStartAnswerMs, heldStartAnswerMs, heldStartAnswerMs};
}

// Only the deadline of the start's kind is short, where a case has the
// deadline's own timer end a start the vehicle never answers: a start given
// another kind's deadline would wait longer than any test.
Vehicle::CalibrationTiming kindShortTiming(bool gyroFirst, bool simpleAccel)
{
    constexpr int shortScale = 5 * timeScale;
    Vehicle::CalibrationTiming timing = heldTiming();
    const Vehicle::CalibrationTiming real;
    if (gyroFirst) {
        timing.gyroFirstAnswerMsecs = real.gyroFirstAnswerMsecs / shortScale;
    } else if (simpleAccel) {
        timing.simpleAccelAnswerMsecs = real.simpleAccelAnswerMsecs / shortScale;
    } else {
        timing.promptAnswerMsecs = real.promptAnswerMsecs / shortScale;
    }
    return timing;
}

// The throttle a user raises during a compass-motor run, in thousandths.
constexpr uint16_t raisedThrottle = 600;
// ArduCopter's outcome of a compass-motor run that computed its compensation.
const QString calibrationSuccessful = QStringLiteral("Calibration successful");

constexpr float sitlCompassCalFit = 16.0f;
const QString failureMessage = QStringLiteral("Calibration failed. Calibration log will be displayed.");
const QString rotateText =
    QStringLiteral("Rotate the vehicle randomly around all axes until the progress bar fills all the way to the "
                   "right .");
const QString rebootText = QStringLiteral("YOU MUST REBOOT YOUR VEHICLE NOW FOR NEW SETTINGS TO TAKE AFFECT");
const QString rebootRetryText =
    QStringLiteral("YOU MUST REBOOT YOUR VEHICLE NOW AND RETRY COMPASS CALIBRATION PRIOR TO FLIGHT");

enum class Start { Gyro, Level, Pressure, AccelFast, Accel, CompassMot, Compass, CompassNorth };
// How the owed answer of an ended start ends: the vehicle sends it (held in
// its routine until the test releases it, or by itself; or released in two
// steps, the first a report that it works on it), or the page stops awaiting
// it (expired by the test, or on its own timer).
enum class EarlierAnswer { Released, ReleasedAfterProgress, Sent, Expired, TimedOut };
// How the page lets go of a start whose answer the vehicle still owes: it is
// closed and opened again (from the same QML engine, or from another one on
// the same vehicle), or another start is asked of it.
enum class LetGo { PageReopened, PageReopenedInAnotherEngine, SecondStart };

SensorsController::CalType_t calTypeOf(Start start)
{
    switch (start) {
    case Start::Gyro:
        return SensorsController::CalTypeGyro;
    case Start::Level:
        return SensorsController::CalTypeLevelHorizon;
    case Start::Pressure:
        return SensorsController::CalTypePressure;
    case Start::AccelFast:
        return SensorsController::CalTypeAccelFast;
    case Start::Accel:
        return SensorsController::CalTypeAccel;
    case Start::CompassMot:
        return SensorsController::CalTypeCompassMot;
    case Start::Compass:
    case Start::CompassNorth:
        break;
    }
    return SensorsController::CalTypeOnboardCompass;
}

mavlink_command_long_t sideRequest(int position)
{
    mavlink_command_long_t request{};
    request.command = MAV_CMD_ACCELCAL_VEHICLE_POS;
    request.param1 = float(position);
    return request;
}

mavlink_mag_cal_progress_t magCalProgress(uint8_t compassId, uint8_t mask, uint8_t percent)
{
    mavlink_mag_cal_progress_t progress{};
    progress.compass_id = compassId;
    progress.cal_mask = mask;
    progress.completion_pct = percent;
    return progress;
}

mavlink_mag_cal_report_t magCalReport(uint8_t compassId, uint8_t mask, MAG_CAL_STATUS status, float fitness)
{
    mavlink_mag_cal_report_t report{};
    report.compass_id = compassId;
    report.cal_mask = mask;
    report.cal_status = status;
    report.fitness = fitness;
    return report;
}

// The vehicle's answers to calibration commands among the messages a spy caught.
int calibrationAnswers(const QSignalSpy& received)
{
    return int(std::count_if(received.cbegin(), received.cend(), [](const QList<QVariant>& arguments) {
        const auto message = arguments.at(1).value<mavlink_message_t>();
        return message.msgid == MAVLINK_MSG_ID_COMMAND_ACK &&
               mavlink_msg_command_ack_get_command(&message) == MAV_CMD_PREFLIGHT_CALIBRATION;
    }));
}

// Whether a spy on the received messages caught one with the id.
bool caughtMessage(const QSignalSpy& received, uint32_t msgid)
{
    return std::any_of(received.cbegin(), received.cend(), [msgid](const QList<QVariant>& arguments) {
        return arguments.at(1).value<mavlink_message_t>().msgid == msgid;
    });
}

// The lines the page's log shows.
QStringList logLines(QObject* statusLog)
{
    return statusLog->property("text").toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// While it lives, the vehicle answers calibration commands only when the test
// sends an answer, and the command queue waits for them as long as the test
// takes.
class CalibrationAnswersByHand
{
public:
    explicit CalibrationAnswersByHand(const ArduPilotSetupVehicle& setup)
        : _vehicle(setup.vehicle())
        , _timing(_vehicle->commandTiming())
    {
        Vehicle::CommandTiming held = _timing;
        held.ackTimeoutMsecs = heldStartAnswerMs;
        _vehicle->setCommandTiming(held);
        setup.simulated()->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, SimulatedCommandScript());
    }
    ~CalibrationAnswersByHand() { _vehicle->setCommandTiming(_timing); }
    CalibrationAnswersByHand(const CalibrationAnswersByHand&) = delete;
    CalibrationAnswersByHand& operator=(const CalibrationAnswersByHand&) = delete;

private:
    Vehicle* _vehicle;
    const Vehicle::CommandTiming _timing;
};

// While it lives, the command queue gives up on an unanswered command well
// within the vehicle's calibration routines.
class ShortCommandAnswerTime
{
public:
    explicit ShortCommandAnswerTime(Vehicle* vehicle)
        : _vehicle(vehicle)
        , _timing(vehicle->commandTiming())
    {
        Vehicle::CommandTiming shortened = _timing;
        shortened.ackTimeoutMsecs = gyroRoutineMs / 5;
        shortened.checkIntervalMsecs = gyroRoutineMs / 20;
        _vehicle->setCommandTiming(shortened);
    }
    ~ShortCommandAnswerTime() { _vehicle->setCommandTiming(_timing); }
    ShortCommandAnswerTime(const ShortCommandAnswerTime&) = delete;
    ShortCommandAnswerTime& operator=(const ShortCommandAnswerTime&) = delete;

private:
    Vehicle* _vehicle;
    const Vehicle::CommandTiming _timing;
};

// ArduPilot's heartbeat rate, as the simulated vehicle's own.
constexpr int heartbeatIntervalMs = 1000;

// While it lives, the simulated vehicle sends no heartbeat. For a while
// after the vehicle came up each heartbeat has the station ask for gimbal
// manager or camera information: one asked while the vehicle is busy in a
// routine waits for its answer, a case's own message request meanwhile is
// refused as its duplicate, and later asks are refused as duplicates of the
// case's.
class HeartbeatsHeld
{
public:
    explicit HeartbeatsHeld(SimulatedVehicle* simulated)
        : _simulated(simulated)
    {
        _simulated->setHeartbeatInterval(0);
    }
    ~HeartbeatsHeld() { _simulated->setHeartbeatInterval(heartbeatIntervalMs); }
    HeartbeatsHeld(const HeartbeatsHeld&) = delete;
    HeartbeatsHeld& operator=(const HeartbeatsHeld&) = delete;

private:
    SimulatedVehicle* _simulated;
};

// Records each value an item of the page takes.
class ValueRecorder : public QObject
{
    Q_OBJECT

public:
    explicit ValueRecorder(QObject* item)
        : _item(item)
    {
        const QMetaObject* meta = item->metaObject();
        const QMetaProperty value = meta->property(meta->indexOfProperty("value"));
        QMetaObject::connect(item, value.notifySignalIndex(), this, staticMetaObject.indexOfSlot("record()"));
    }

    QList<double> values;

public slots:
    void record() { values.append(_item->property("value").toDouble()); }

private:
    QObject* _item;
};

} // namespace

Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(EarlierAnswer)
Q_DECLARE_METATYPE(LetGo)
Q_DECLARE_METATYPE(SimulatedCommandScript)
Q_DECLARE_METATYPE(CommandScripts)

// The ArduPilot sensors page's controller, driven through its page in a QML
// engine, against a simulated copter that answers as ArduPilot does. Its
// cases fall into test classes by concern, which CTest runs side by side:
// the slowest honest answers alone take seconds each. A class's cases share
// one vehicle, and each leaves no calibration running or answer owed.
class APMSensorsComponentControllerFixture : public QObject
{
    Q_OBJECT

protected:
    bool _connect();
    SensorsController* _controller() const { return _page->property("controller").value<SensorsController*>(); }
    QObject* _item(const char* name) const { return _page->findChild<QObject*>(QLatin1String(name)); }
    bool _communicationLostEnabled() const
    {
        return _vehicle.vehicle()->vehicleLinkManager()->communicationLostEnabled();
    }
    // The ground station's bare acknowledgements, the answers to Next.
    int _groundStationAcks() const;
    void _start(Start start) const;
    // Closes the page and opens it again from the engine.
    void _reopenPage(QQmlEngine* engine);
    // Waits until the simulated vehicle has read every message the station
    // sent before the call: one sent after them is through.
    bool _stationMessagesRead() const;

    ArduPilotSetupVehicle _vehicle;
    QQmlEngine _engine;
    // Another window's engine, where a case opens the page there.
    std::unique_ptr<QQmlEngine> _otherEngine;
    std::unique_ptr<QObject> _page;
    // What each case told the user, from its start: a late notice of the
    // vehicle may take the dialog after a case's own message.
    std::unique_ptr<TavTestApplication::ShownMessages> _shown;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
};

// One calibration from its start to its end: the vehicle's answers and
// refusals, Next and cancel, the start's deadline, and what the page gives
// back when it ends, is closed or loses its vehicle.
class APMSensorsComponentControllerTest : public APMSensorsComponentControllerFixture
{
    Q_OBJECT

private slots:
    void calibrationRunsToItsEnd_data();
    void calibrationRunsToItsEnd();
    void refusedStartEndsWithTheVehiclesAnswer_data();
    void refusedStartEndsWithTheVehiclesAnswer();
    void cancelledGyroEndsOnTheVehiclesAnswer();
    void nextEndsCompassMotorCalibration();
    void compassMotorRunEndsWithTheVehiclesOutcome_data();
    void compassMotorRunEndsWithTheVehiclesOutcome();
    void compassMotorRunIsEndedUntilTheVehicleLeavesIt_data();
    void compassMotorRunIsEndedUntilTheVehicleLeavesIt();
    void compassMotorRunTheLinkOutlastedIsEndedWhenItReturns_data();
    void compassMotorRunTheLinkOutlastedIsEndedWhenItReturns();
    void unansweredStartEndsAtItsDeadline_data();
    void unansweredStartEndsAtItsDeadline();
    void takenStartOutlivesItsDeadline_data();
    void takenStartOutlivesItsDeadline();
    void closedPageRestoresFitnessAndLinkWatch_data();
    void closedPageRestoresFitnessAndLinkWatch();
    void staleSixSideResultEndsNoOtherCalibration_data();
    void staleSixSideResultEndsNoOtherCalibration();
    void sixSideStartIgnoresTheEarlierResult_data();
    void sixSideStartIgnoresTheEarlierResult();
    void refusedCancelEndsTheWait_data();
    void refusedCancelEndsTheWait();
    void lossDetectionSwitchedOffElsewhereStaysOff_data();
    void lossDetectionSwitchedOffElsewhereStaysOff();
    void lossDetectionComesBackWhenCalibrationAndLogListingEnd_data();
    void lossDetectionComesBackWhenCalibrationAndLogListingEnd();
    void vehicleGoneMidCalibrationLeavesThePageInert_data();
    void vehicleGoneMidCalibrationLeavesThePageInert();
};

// A start asked for while the vehicle still owes an earlier answer: the
// start held back and what ends or cancels it, and each answer given to
// the request it answers.
class APMSensorsComponentControllerOwedAnswerTest : public APMSensorsComponentControllerFixture
{
    Q_OBJECT

private slots:
    void lateAnswerOfAnEndedStartEndsNoLaterOne_data();
    void lateAnswerOfAnEndedStartEndsNoLaterOne();
    void cancelledHeldStartNeverGoesOut();
    void heldStartTakesNothingOfTheEarlierCalibration_data();
    void heldStartTakesNothingOfTheEarlierCalibration();
    void endedStartAndQueuedCommandEachHaveTheirAnswer();
    void commandQueuedDuringTheRoutineIsAnswered_data();
    void commandQueuedDuringTheRoutineIsAnswered();
    void earlierQueuedCommandsAnswerIsNotTheStarts_data();
    void earlierQueuedCommandsAnswerIsNotTheStarts();
    void closingAnswerEndsNoLaterStart_data();
    void closingAnswerEndsNoLaterStart();
    void everyStartWaitsForTheRunsClosingAnswer_data();
    void everyStartWaitsForTheRunsClosingAnswer();
};

// The vehicle's slowest honest answers, which come only once its routine is
// over, close to the start's deadline.
class APMSensorsComponentControllerSlowAnswerTest : public APMSensorsComponentControllerFixture
{
    Q_OBJECT

private slots:
    void answerAfterTheVehiclesWorkEndsTheCalibration_data();
    void answerAfterTheVehiclesWorkEndsTheCalibration();
};

void APMSensorsComponentControllerFixture::initTestCase()
{
    if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    qRegisterMetaType<SensorsController::CalType_t>();
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(_connect());
}

bool APMSensorsComponentControllerFixture::_connect()
{
    // A third compass never takes part; the second does where a case says so.
    return _vehicle.connect(MAV_TYPE_QUADROTOR, QStringLiteral("Copter"), {4, 5, 0},
                            {{QStringLiteral("COMPASS_USE3"), MAV_PARAM_TYPE_INT8, 0}}) &&
           QTest::qWaitFor(
               [this] {
                   Vehicle* vehicle = _vehicle.vehicle();
                   return vehicle && tavApp()->toolbox()->multiVehicleManager()->activeVehicle() == vehicle;
               },
               calibrationWaitMs);
}

void APMSensorsComponentControllerFixture::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

void APMSensorsComponentControllerFixture::init()
{
    // A test that closed the vehicle leaves the next one without.
    if (!_vehicle.vehicle()) {
        QVERIFY(_vehicle.close());
        QVERIFY(_connect());
    }
    _reopenPage(&_engine);
    QVERIFY(_page);
    QVERIFY(_controller());
    _vehicle.vehicle()->setCalibrationTiming(heldTiming());
    tavApp()->showAppMessage(QStringLiteral("marker"));
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(), QStringLiteral("marker"), TavTestWaits::arrivalMs);
    _shown = std::make_unique<TavTestApplication::ShownMessages>();
    _vehicle.simulated()->clearReceivedMessages();
}

void APMSensorsComponentControllerFixture::cleanup()
{
    _page.reset();
    _otherEngine.reset();
    SimulatedVehicle* simulated = _vehicle.simulated();
    // No answer a case still awaits holds the next case's start back, and
    // none on its way, such as a compass-motor run's closing answer, is
    // taken for the next case's.
    if (Vehicle* vehicle = _vehicle.vehicle()) {
        simulated->compassMotorRun()->reset();
        simulated->setReceiveLoss(SimulatedPacketLoss::none());
        simulated->setSendLoss(SimulatedPacketLoss::none());
        QVERIFY(_vehicle.drainSentMessages(calibrationWaitMs));
        vehicle->expireCalibrationAnswers();
    }
    for (int command : {MAV_CMD_PREFLIGHT_CALIBRATION, MAV_CMD_DO_START_MAG_CAL, MAV_CMD_FIXED_MAG_CAL_YAW}) {
        if (simulated) {
            simulated->clearCommandScript(uint16_t(command));
            simulated->setCommandResult(uint16_t(command), MAV_RESULT_ACCEPTED);
            simulated->setCommandUnanswered(uint16_t(command), false);
        }
    }
    // Every calibration, however it ended, gives the link watch back.
    QVERIFY(!_vehicle.vehicle() || _communicationLostEnabled());
}

void APMSensorsComponentControllerFixture::_reopenPage(QQmlEngine* engine)
{
    _page.reset();
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qml/APMSensorsComponent.qml")));
    _page.reset(component.create());
    QVERIFY2(_page, qPrintable(component.errorString()));
}

bool APMSensorsComponentControllerFixture::_stationMessagesRead() const
{
    QObject receiver;
    bool fenceRead = false;
    connect(_vehicle.simulated(), &SimulatedVehicle::messageReceived, &receiver,
            [&fenceRead](const mavlink_message_t& message) {
                fenceRead = fenceRead || message.msgid == MAVLINK_MSG_ID_NAMED_VALUE_INT;
            });
    const bool sent = _vehicle.vehicle()->sendMessageOnPrimaryLinkThreadSafe(
        [](uint8_t channel, mavlink_message_t& message) {
            const char name[MAVLINK_MSG_NAMED_VALUE_INT_FIELD_NAME_LEN] = "fence";
            mavlink_msg_named_value_int_pack_chan(static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId()),
                                                  MAVLinkProtocol::gcsComponentId, channel, &message, 0, name, 0);
        },
        "test fence");
    return sent && QTest::qWaitFor([&fenceRead] { return fenceRead; }, calibrationWaitMs);
}

int APMSensorsComponentControllerFixture::_groundStationAcks() const
{
    return _vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_ACK).size();
}

void APMSensorsComponentControllerFixture::_start(Start start) const
{
    SensorsController* controller = _controller();
    switch (start) {
    case Start::Gyro:
        controller->calibrateGyro();
        break;
    case Start::Level:
        controller->levelHorizon();
        break;
    case Start::Pressure:
        controller->calibratePressure();
        break;
    case Start::AccelFast:
        controller->calibrateAccel(true);
        break;
    case Start::Accel:
        controller->calibrateAccel(false);
        break;
    case Start::CompassMot:
        controller->calibrateMotorInterference();
        break;
    case Start::Compass:
        controller->calibrateCompass();
        break;
    case Start::CompassNorth:
        controller->calibrateCompassNorth(47.5f, 8.5f, 1);
        break;
    }
}

void APMSensorsComponentControllerTest::calibrationRunsToItsEnd_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<bool>("secondCompass");
    QTest::addColumn<CommandScripts>("scripts");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QList<double>>("progress");
    QTest::addColumn<int>("nextAnswers");
    QTest::addColumn<int>("completed"); // the kind calibrationComplete names, -1 for none
    QTest::addColumn<QList<bool>>("compassesSucceeded"); // empty: no compass results raised

    const QStringList noLog;
    const QList<double> noProgress;
    const QList<bool> noCompasses;
    const int failed = -1;

    QTest::newRow("gyro: unrelated texts filtered, in progress, then accepted")
        << Start::Gyro << false
        << CommandScripts{{MAV_CMD_PREFLIGHT_CALIBRATION,
                           SimulatedCommandScript()
                               .statusText(MAV_SEVERITY_INFO, QStringLiteral("PreArm: Compass not calibrated"))
                               .statusText(MAV_SEVERITY_INFO,
                                           QStringLiteral("EKF2 IMU0 initial yaw alignment complete"))
                               .statusText(MAV_SEVERITY_INFO, QStringLiteral("ARMING MOTORS"))
                               .statusText(MAV_SEVERITY_INFO, QStringLiteral("Initialising ArduPilot"))
                               .statusText(MAV_SEVERITY_INFO, QStringLiteral("Calibration successful"))
                               .statusText(MAV_SEVERITY_INFO, QStringLiteral("Gyro \"x\" < 5 & y > 1"))
                               .ack(MAV_RESULT_IN_PROGRESS)
                               .ack(MAV_RESULT_ACCEPTED)}}
        << QStringList{QStringLiteral("Requesting gyro calibration..."), keepStill,
                       QStringLiteral("Calibration successful"),
                       QStringLiteral("Gyro \"x\" < 5 & y > 1"), QStringLiteral("In progress"),
                       QStringLiteral("Successfully completed")}
        << noProgress << 0 << int(SensorsController::CalTypeGyro) << noCompasses;
    QTest::newRow("level refused")
        << Start::Level << false
        << CommandScripts{{MAV_CMD_PREFLIGHT_CALIBRATION, SimulatedCommandScript().ack(MAV_RESULT_FAILED)}}
        << QStringList{QStringLiteral("Hold the vehicle in its level flight position."), keepStill,
                       QStringLiteral("Failed"), QStringLiteral("The vehicle answered MAV_RESULT_FAILED")}
        << noProgress << 0 << failed << noCompasses;
    QTest::newRow("pressure accepted")
        << Start::Pressure << false << CommandScripts{}
        << QStringList{QStringLiteral("Requesting pressure calibration..."), QStringLiteral("Successfully completed")}
        << noProgress << 0 << int(SensorsController::CalTypePressure) << noCompasses;
    QTest::newRow("simple accelerometer accepted")
        << Start::AccelFast << false << CommandScripts{} << QStringList{QStringLiteral("Successfully completed")}
        << noProgress << 0 << int(SensorsController::CalTypeAccelFast) << noCompasses;
    // The acknowledgement of the start is no end of a six-side calibration,
    // and a side asked for again changes nothing.
    QTest::newRow("six sides 1, 1, 2 then success")
        << Start::Accel << false
        << CommandScripts{{MAV_CMD_PREFLIGHT_CALIBRATION,
                           SimulatedCommandScript()
                               .ack(MAV_RESULT_ACCEPTED)
                               .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_LEVEL))
                               .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_LEVEL))
                               .awaitGroundStationAck()
                               .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_LEFT))
                               .awaitGroundStationAck()
                               .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_SUCCESS))}}
        << QStringList{keepStill} << QList<double>{0.17, 1.0} << 2 << int(SensorsController::CalTypeAccel)
        << noCompasses;
    QTest::newRow("six sides 1 then failure")
        << Start::Accel << false
        << CommandScripts{{MAV_CMD_PREFLIGHT_CALIBRATION,
                           SimulatedCommandScript()
                               .ack(MAV_RESULT_ACCEPTED)
                               .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_LEVEL))
                               .awaitGroundStationAck()
                               .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_FAILED))}}
        << QStringList{keepStill} << noProgress << 1 << failed << noCompasses;
    QTest::newRow("one compass")
        << Start::Compass << false
        << CommandScripts{{MAV_CMD_DO_START_MAG_CAL,
                           SimulatedCommandScript()
                               .ack(MAV_RESULT_ACCEPTED)
                               .message(MAVLINK_MSG_ID_MAG_CAL_PROGRESS, magCalProgress(0, 1, 50))
                               .message(MAVLINK_MSG_ID_MAG_CAL_REPORT, magCalReport(0, 1, MAG_CAL_SUCCESS, 8.5f))}}
        << QStringList{rotateText, QStringLiteral("Compass 0 calibration complete"),
                       QStringLiteral("All compasses calibrated successfully"), rebootText}
        << QList<double>{0.5, 0.0} << 0 << int(SensorsController::CalTypeOnboardCompass) << QList<bool>{true, true, true};
    QTest::newRow("two compasses, a report repeated")
        << Start::Compass << true
        << CommandScripts{{MAV_CMD_DO_START_MAG_CAL,
                           SimulatedCommandScript()
                               .ack(MAV_RESULT_ACCEPTED)
                               .message(MAVLINK_MSG_ID_MAG_CAL_PROGRESS, magCalProgress(0, 3, 80))
                               .message(MAVLINK_MSG_ID_MAG_CAL_REPORT, magCalReport(0, 3, MAG_CAL_SUCCESS, 8.5f))
                               .message(MAVLINK_MSG_ID_MAG_CAL_REPORT, magCalReport(0, 3, MAG_CAL_FAILED, 90.0f))
                               .message(MAVLINK_MSG_ID_MAG_CAL_REPORT, magCalReport(1, 3, MAG_CAL_SUCCESS, 9.5f))}}
        << QStringList{rotateText, QStringLiteral("Compass 0 calibration complete"),
                       QStringLiteral("Continue rotating..."), QStringLiteral("Compass 1 calibration complete"),
                       QStringLiteral("All compasses calibrated successfully"), rebootText}
        << QList<double>{0.4, 0.0} << 0 << int(SensorsController::CalTypeOnboardCompass) << QList<bool>{true, true, true};
    QTest::newRow("second compass below quality")
        << Start::Compass << true
        << CommandScripts{{MAV_CMD_DO_START_MAG_CAL,
                           SimulatedCommandScript()
                               .ack(MAV_RESULT_ACCEPTED)
                               .message(MAVLINK_MSG_ID_MAG_CAL_REPORT, magCalReport(0, 3, MAG_CAL_SUCCESS, 8.5f))
                               .message(MAVLINK_MSG_ID_MAG_CAL_REPORT,
                                        magCalReport(1, 3, MAG_CAL_FAILED_RADIUS, 90.0f))}}
        << QStringList{rotateText, QStringLiteral("Compass 0 calibration complete"),
                       QStringLiteral("Continue rotating..."),
                       QStringLiteral("Compass 1 calibration below quality threshold"),
                       QStringLiteral("Compass calibration failed"), rebootRetryText}
        << noProgress << 0 << failed << QList<bool>{true, false, true};
    QTest::newRow("compass start refused")
        << Start::Compass << false
        << CommandScripts{{MAV_CMD_DO_START_MAG_CAL, SimulatedCommandScript().ack(MAV_RESULT_DENIED)}}
        << QStringList{rotateText, QStringLiteral("Failed"), QStringLiteral("The vehicle answered MAV_RESULT_DENIED")}
        << noProgress << 0 << failed << noCompasses;
    QTest::newRow("fixed-yaw compass accepted")
        << Start::CompassNorth << false << CommandScripts{} << QStringList{QStringLiteral("Successfully completed")}
        << noProgress << 0 << int(SensorsController::CalTypeNone) << noCompasses;
    QTest::newRow("fixed-yaw compass refused")
        << Start::CompassNorth << false
        << CommandScripts{{MAV_CMD_FIXED_MAG_CAL_YAW, SimulatedCommandScript().ack(MAV_RESULT_FAILED)}}
        << QStringList{QStringLiteral("Failed"), QStringLiteral("The vehicle answered MAV_RESULT_FAILED")}
        << noProgress << 0 << failed << noCompasses;
}

void APMSensorsComponentControllerTest::calibrationRunsToItsEnd()
{
    QFETCH(Start, start);
    QFETCH(bool, secondCompass);
    QFETCH(CommandScripts, scripts);
    QFETCH(QStringList, log);
    QFETCH(QList<double>, progress);
    QFETCH(int, nextAnswers);
    QFETCH(int, completed);
    QFETCH(QList<bool>, compassesSucceeded);

    ParameterManager* parameters = _vehicle.vehicle()->parameterManager();
    QVERIFY(VehicleParameterWrite::setAndConfirm(parameters->getParameter(-1, QStringLiteral("COMPASS_USE2")),
                                                 secondCompass ? 1 : 0));
    _vehicle.simulated()->clearReceivedMessages();
    for (const auto& script : qAsConst(scripts)) {
        _vehicle.simulated()->setCommandScript(uint16_t(script.first), script.second);
    }

    SensorsController* controller = _controller();
    ValueRecorder progressSeen(_item("progressBar"));
    // The user answers every side the vehicle asks for with Next.
    connect(controller, &SensorsController::orientationCalSidesInProgressChanged, this, [controller] {
        for (const char* side : {"Down", "UpsideDown", "Left", "Right", "NoseDown", "TailDown"}) {
            if (controller->property(qPrintable(QStringLiteral("orientationCal%1SideInProgress").arg(side))).toBool()) {
                controller->nextClicked();
                return;
            }
        }
    });
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);
    QSignalSpy compass2Succeeded(controller, &SensorsController::compass2CalSucceededChanged);
    QSignalSpy compass1Fitness(controller, &SensorsController::compass1CalFitnessChanged);

    _start(start);
    QTRY_VERIFY_WITH_TIMEOUT(!buttonsEnabled.isEmpty() && buttonsEnabled.last().first().toBool(), calibrationWaitMs);

    QCOMPARE(logLines(_item("statusLog")), log);
    QCOMPARE(_groundStationAcks(), nextAnswers);
    QCOMPARE(completions.size(), completed == -1 ? 0 : 1);
    if (completed != -1) {
        QCOMPARE(completions.first().first().value<SensorsController::CalType_t>(), SensorsController::CalType_t(completed));
        QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(failureMessage), calibrationWaitMs);
        QCOMPARE(controller->property("showOrientationCalArea").toBool(), false);
    }
    QCOMPARE(_item("nextButton")->property("enabled").toBool(), false);
    QCOMPARE(_item("cancelButton")->property("enabled").toBool(), false);
    QCOMPARE(controller->property("waitingForCancel").toBool(), false);
    QVERIFY(_communicationLostEnabled());
    QCOMPARE(progressSeen.values, progress);

    if (compassesSucceeded.isEmpty()) {
        QVERIFY(compass2Succeeded.isEmpty());
    } else {
        QCOMPARE(compass2Succeeded.size(), 1);
        QCOMPARE(controller->compass1CalSucceeded(), compassesSucceeded.at(0));
        QCOMPARE(controller->compass2CalSucceeded(), compassesSucceeded.at(1));
        QCOMPARE(controller->compass3CalSucceeded(), compassesSucceeded.at(2));
        // The first report of each compass counts, a repeated one not.
        QCOMPARE(compass1Fitness.first().first().toDouble(), 8.5);
        QCOMPARE(controller->compass3CalFitness(), 0.0);
    }
    if (start == Start::Compass) {
        // Only the compasses in use are calibrated.
        bool startSent = false;
        for (const mavlink_message_t& message : _vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
            mavlink_command_long_t command;
            mavlink_msg_command_long_decode(&message, &command);
            if (command.command == MAV_CMD_DO_START_MAG_CAL) {
                QCOMPARE(command.param1, secondCompass ? 3.0f : 1.0f);
                QCOMPARE(command.param3, 1.0f);
                startSent = true;
            }
        }
        QVERIFY(startSent);
        // Any fit is accepted while the calibration runs, and the vehicle's
        // own threshold is back afterwards.
        bool fitRaised = false;
        for (const mavlink_message_t& message : _vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_SET)) {
            mavlink_param_set_t set;
            mavlink_msg_param_set_decode(&message, &set);
            fitRaised = fitRaised || (QLatin1String(set.param_id) == QLatin1String("COMPASS_CAL_FIT") &&
                                      set.param_value == 100.0f);
        }
        QVERIFY(fitRaised);
        QTRY_COMPARE_WITH_TIMEOUT(_vehicle.simulated()->parameterValue(QStringLiteral("COMPASS_CAL_FIT")).value_or(-1),
                                  double(sitlCompassCalFit), calibrationWaitMs);
    }
    if (start == Start::Accel && completed != -1) {
        QCOMPARE(_item("orientationCalAreaHelpText")->property("text").toString(),
                 QStringLiteral("Calibration complete"));
        for (const char* side : {"Down", "UpsideDown", "Left", "Right", "NoseDown", "TailDown"}) {
            QVERIFY(controller->property(qPrintable(QStringLiteral("orientationCal%1SideDone").arg(side))).toBool());
        }
    }
}

void APMSensorsComponentControllerTest::refusedStartEndsWithTheVehiclesAnswer_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("answer");

    const int calibration = MAV_CMD_PREFLIGHT_CALIBRATION;
    const QString denied = QStringLiteral("The vehicle answered MAV_RESULT_DENIED");
    const QString rejected = QStringLiteral("The vehicle answered MAV_RESULT_TEMPORARILY_REJECTED");
    const QString failed = QStringLiteral("The vehicle answered MAV_RESULT_FAILED");
    const QString unsupported = QStringLiteral("The vehicle answered MAV_RESULT_UNSUPPORTED");
    // Six-side and compass-motor calibrations end on later messages, so
    // their start's refusal is the only answer they get.
    QTest::newRow("six-side denied") << Start::Accel << calibration << int(MAV_RESULT_DENIED) << denied;
    QTest::newRow("six-side temporarily rejected")
        << Start::Accel << calibration << int(MAV_RESULT_TEMPORARILY_REJECTED) << rejected;
    QTest::newRow("six-side failed") << Start::Accel << calibration << int(MAV_RESULT_FAILED) << failed;
    QTest::newRow("compass-motor temporarily rejected")
        << Start::CompassMot << calibration << int(MAV_RESULT_TEMPORARILY_REJECTED) << rejected;
    QTest::newRow("compass-motor unsupported")
        << Start::CompassMot << calibration << int(MAV_RESULT_UNSUPPORTED) << unsupported;
    QTest::newRow("gyro denied") << Start::Gyro << calibration << int(MAV_RESULT_DENIED) << denied;
    // As ArduPilot refuses any calibration while armed. A failure at the end
    // of a routine is answerAfterTheVehiclesWorkEndsTheCalibration's.
    QTest::newRow("level temporarily rejected")
        << Start::Level << calibration << int(MAV_RESULT_TEMPORARILY_REJECTED) << rejected;
    QTest::newRow("pressure unsupported") << Start::Pressure << calibration << int(MAV_RESULT_UNSUPPORTED)
                                          << unsupported;
    QTest::newRow("simple accelerometer denied")
        << Start::AccelFast << calibration << int(MAV_RESULT_DENIED) << denied;
    QTest::newRow("onboard compass temporarily rejected")
        << Start::Compass << int(MAV_CMD_DO_START_MAG_CAL) << int(MAV_RESULT_TEMPORARILY_REJECTED) << rejected;
    QTest::newRow("fixed-yaw compass denied")
        << Start::CompassNorth << int(MAV_CMD_FIXED_MAG_CAL_YAW) << int(MAV_RESULT_DENIED) << denied;
}

void APMSensorsComponentControllerTest::refusedStartEndsWithTheVehiclesAnswer()
{
    QFETCH(Start, start);
    QFETCH(int, command);
    QFETCH(int, result);
    QFETCH(QString, answer);

    _vehicle.simulated()->setCommandScript(uint16_t(command),
                                           SimulatedCommandScript().ack(static_cast<MAV_RESULT>(result)));
    SensorsController* controller = _controller();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);

    _start(start);

    QTRY_VERIFY_WITH_TIMEOUT(!buttonsEnabled.isEmpty() && buttonsEnabled.last().first().toBool(), calibrationWaitMs);
    const QStringList log = logLines(_item("statusLog"));
    QCOMPARE(log.mid(log.size() - 2), (QStringList{QStringLiteral("Failed"), answer}));
    QVERIFY(completions.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(failureMessage), calibrationWaitMs);
    QCOMPARE(controller->property("showOrientationCalArea").toBool(), false);
    QCOMPARE(_item("nextButton")->property("enabled").toBool(), false);
    QCOMPARE(_item("cancelButton")->property("enabled").toBool(), false);
    QCOMPARE(_item("progressBar")->property("value").toDouble(), 0.0);
    QVERIFY(_communicationLostEnabled());
}

void APMSensorsComponentControllerTest::cancelledGyroEndsOnTheVehiclesAnswer()
{
    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    // ArduPilot's gyro routine cannot be stopped: it ends, failed, and the
    // vehicle then refuses the zero calibration command that cancels.
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, SimulatedCommandScript().hold().ack(MAV_RESULT_FAILED));
    SensorsController* controller = _controller();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QVERIFY(controller->usingUDPLink());

    controller->calibrateGyro();
    QVERIFY(!_communicationLostEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, calibrationWaitMs);
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, SimulatedCommandScript().ack(MAV_RESULT_FAILED));
    controller->cancelCalibration();
    QVERIFY(controller->property("waitingForCancel").toBool());
    QCOMPARE(_item("cancelButton")->property("enabled").toBool(), false);
    simulated->releaseCommandScript();

    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled.size() == 2, calibrationWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        !vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION), calibrationWaitMs);
    QVERIFY(buttonsEnabled.last().first().toBool());
    QCOMPARE(controller->property("waitingForCancel").toBool(), false);
    QCOMPARE(logLines(_item("statusLog")),
             (QStringList{QStringLiteral("Requesting gyro calibration..."), keepStill, QStringLiteral("Failed"),
                          QStringLiteral("The vehicle answered MAV_RESULT_FAILED")}));
    const QList<mavlink_command_long_t> calibrations = simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION);
    QCOMPARE(calibrations.size(), 2);
    const mavlink_command_long_t& cancel = calibrations.at(1);
    for (float param : {cancel.param1, cancel.param2, cancel.param3, cancel.param4, cancel.param5, cancel.param6,
                        cancel.param7}) {
        QCOMPARE(param, 0.0f);
    }
}

void APMSensorsComponentControllerTest::nextEndsCompassMotorCalibration()
{
    SensorsController* controller = _controller();
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);
    QSignalSpy resets(controller, &SensorsController::resetStatusTextArea);
    bool startAcknowledged = false;
    connect(tavApp()->toolbox()->mavlinkProtocol(), &MAVLinkProtocol::messageReceived, controller,
            [&startAcknowledged](LinkInterface*, const mavlink_message_t& message) {
                if (message.msgid == MAVLINK_MSG_ID_COMMAND_ACK &&
                    mavlink_msg_command_ack_get_command(&message) == MAV_CMD_PREFLIGHT_CALIBRATION) {
                    startAcknowledged = true;
                }
            });

    controller->calibrateMotorInterference();
    QCOMPARE(_item("nextButton")->property("enabled").toBool(), true);
    QCOMPARE(_item("cancelButton")->property("enabled").toBool(), false);
    // The vehicle's acknowledgement of the start ends nothing.
    QTRY_VERIFY_WITH_TIMEOUT(startAcknowledged, calibrationWaitMs);
    QVERIFY(completions.isEmpty());
    QVERIFY(!_communicationLostEnabled());
    _vehicle.simulated()->compassMotorRun()->setThrottle(raisedThrottle);

    controller->nextClicked();

    // Usable until the vehicle is seen to leave the run: the end may be lost.
    QCOMPARE(_item("nextButton")->property("enabled").toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(completions.size(), 1, calibrationWaitMs);
    QCOMPARE(_item("nextButton")->property("enabled").toBool(), false);
    QCOMPARE(completions.first().first().value<SensorsController::CalType_t>(), SensorsController::CalTypeCompassMot);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(_item("progressBar")->property("value").toDouble(), 1.0);
    QCOMPARE(_item("orientationCalAreaHelpText")->property("text").toString(), QStringLiteral("Calibration complete"));
    QCOMPARE(logLines(_item("statusLog")).constLast(), calibrationSuccessful);
    QCOMPARE(_groundStationAcks(), 1);
    mavlink_command_ack_t next;
    mavlink_msg_command_ack_decode(&_vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_ACK).first(), &next);
    QCOMPARE(int(next.command), 0);
    QCOMPARE(int(next.result), 1);
}

void APMSensorsComponentControllerTest::compassMotorRunEndsWithTheVehiclesOutcome_data()
{
    QTest::addColumn<bool>("endedByNext");
    QTest::addColumn<bool>("throttleRose");
    // An outcome's text comes during the run, before any closing answer.
    QTest::addColumn<bool>("textDuringRun");
    // The vehicle's outcome text reaches the station before its closing answer.
    QTest::addColumn<bool>("outcomeFirst");

    QTest::newRow("Next, throttle raised") << true << true << false << false;
    QTest::newRow("Next, throttle never raised") << true << false << false << false;
    QTest::newRow("ended by the vehicle, throttle raised") << false << true << false << false;
    QTest::newRow("ended by the vehicle, throttle never raised") << false << false << false << false;
    QTest::newRow("a success text during the run, then Next, throttle never raised")
        << true << false << true << false;
    QTest::newRow("Next, throttle raised, the outcome before the closing answer") << true << true << false << true;
    QTest::newRow("Next, throttle never raised, the outcome before the closing answer")
        << true << false << false << true;
    QTest::newRow("ended by the vehicle, throttle raised, the outcome before the closing answer")
        << false << true << false << true;
    QTest::newRow("ended by the vehicle, throttle never raised, the outcome before the closing answer")
        << false << false << false << true;
}

// ArduCopter's run ends on the station's Next or by itself (motors disarmed,
// a compass fault). Its closing answer is ACCEPTED either way; the text after
// it says whether the run computed the compensation, which it does only from
// samples with the throttle up. The page tells that outcome, and only once
// the vehicle has told it: the text of an outcome during the run is no
// run's. Once Next or the vehicle ended the run, the outcome text and the
// closing answer may come in either order.
void APMSensorsComponentControllerTest::compassMotorRunEndsWithTheVehiclesOutcome()
{
    QFETCH(bool, endedByNext);
    QFETCH(bool, throttleRose);
    QFETCH(bool, textDuringRun);
    QFETCH(bool, outcomeFirst);

    SimulatedVehicle* simulated = _vehicle.simulated();
    SimulatedCompassMotorRun* run = simulated->compassMotorRun();
    run->setOutcomeFirst(outcomeFirst);
    SensorsController* controller = _controller();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);

    controller->calibrateMotorInterference();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->startAnswerPending(), calibrationWaitMs);
    if (textDuringRun) {
        mavlink_statustext_t text{};
        text.severity = MAV_SEVERITY_INFO;
        std::strncpy(text.text, "Calibration successful", sizeof(text.text));
        simulated->sendMessage(MAVLINK_MSG_ID_STATUSTEXT, text);
        QTRY_VERIFY_WITH_TIMEOUT(logLines(_item("statusLog")).contains(calibrationSuccessful), calibrationWaitMs);
        QCoreApplication::sendPostedEvents(controller, QEvent::MetaCall);
        QVERIFY(completions.isEmpty());
        QCOMPARE(buttonsEnabled.size(), 1);
    }
    if (throttleRose) {
        run->setThrottle(raisedThrottle);
    }
    if (endedByNext) {
        controller->nextClicked();
    } else {
        run->end();
    }

    QTRY_VERIFY_WITH_TIMEOUT(!buttonsEnabled.isEmpty() && buttonsEnabled.last().first().toBool(), calibrationWaitMs);
    const QStringList log = logLines(_item("statusLog"));
    QVERIFY2(log.contains(QStringLiteral("Starting calibration")), qPrintable(log.join(QLatin1Char('|'))));
    QCOMPARE(_groundStationAcks(), endedByNext ? 1 : 0);
    QCOMPARE(_item("nextButton")->property("enabled").toBool(), false);
    QVERIFY(_communicationLostEnabled());
    if (throttleRose) {
        QCOMPARE(log.constLast(), calibrationSuccessful);
        QCOMPARE(completions.size(), 1);
        QCOMPARE(completions.first().first().value<SensorsController::CalType_t>(),
                 SensorsController::CalTypeCompassMot);
        QCOMPARE(_item("orientationCalAreaHelpText")->property("text").toString(),
                 QStringLiteral("Calibration complete"));
        QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
        return;
    }
    QCOMPARE(log.constLast(), QStringLiteral("Failed"));
    QVERIFY(completions.isEmpty());
    QCOMPARE(_item("progressBar")->property("value").toDouble(), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(failureMessage), calibrationWaitMs);
}

void APMSensorsComponentControllerTest::compassMotorRunIsEndedUntilTheVehicleLeavesIt_data()
{
    QTest::addColumn<bool>("nextPressed");
    QTest::addColumn<int>("endsLost"); // of the station's COMMAND_ACKs, the first ones the vehicle misses
    QTest::addColumn<bool>("reportsLost"); // the run's status reports stop reaching the station

    QTest::newRow("Next, its end lost") << true << 1 << false;
    QTest::newRow("the run's reports lost") << false << 0 << true;
    QTest::newRow("Next, more ends lost than a silent vehicle is sent")
        << true << 2 * (1 + CompassMotorRun::endRepeats) << false;
}

// Only a COMMAND_ACK of the station ends ArduCopter's run and stops the
// motors. Where Next's end is lost, the vehicle goes on reporting the run,
// and the station ends it again, however often that takes; where the run's
// reports stop reaching the station, it ends the run it can no longer
// follow. The run then ends with the vehicle's outcome.
void APMSensorsComponentControllerTest::compassMotorRunIsEndedUntilTheVehicleLeavesIt()
{
    QFETCH(bool, nextPressed);
    QFETCH(int, endsLost);
    QFETCH(bool, reportsLost);

    // Ten reports within the run's deadline and the vehicle's leave time:
    // a busy machine still has them come in time.
    constexpr int runDeadlineMs = 1500;
    constexpr int leaveMs = 500;
    constexpr int statusEveryMs = leaveMs / 10;
    Vehicle::CalibrationTiming timing = heldTiming();
    timing.promptAnswerMsecs = runDeadlineMs;
    timing.closingAnswerMsecs = runDeadlineMs;
    timing.runLeaveMsecs = leaveMs;
    Vehicle* vehicle = _vehicle.vehicle();
    vehicle->setCalibrationTiming(timing);
    SimulatedVehicle* simulated = _vehicle.simulated();
    SimulatedCompassMotorRun* run = simulated->compassMotorRun();
    run->setStatusInterval(statusEveryMs);
    simulated->setReceiveLoss(SimulatedPacketLoss::firstN(endsLost), {MAVLINK_MSG_ID_COMMAND_ACK});
    const int lostBefore = simulated->packetsLost();
    SensorsController* controller = _controller();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);

    controller->calibrateMotorInterference();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->startAnswerPending(), calibrationWaitMs);
    run->setThrottle(raisedThrottle);
    if (reportsLost) {
        simulated->setSendLoss(SimulatedPacketLoss::everyNth(1), {MAVLINK_MSG_ID_COMPASSMOT_STATUS});
    }
    if (nextPressed) {
        controller->nextClicked();
        // Its end may be lost: the pilot can press again while the run goes.
        QVERIFY(_item("nextButton")->property("enabled").toBool());
    }

    QTRY_VERIFY_WITH_TIMEOUT(!buttonsEnabled.isEmpty() && buttonsEnabled.last().first().toBool(), calibrationWaitMs);
    QCOMPARE(_item("nextButton")->property("enabled").toBool(), false);
    if (!reportsLost) {
        QCOMPARE(simulated->packetsLost() - lostBefore, endsLost);
    }
    const QStringList log = logLines(_item("statusLog"));
    QVERIFY(_communicationLostEnabled());
    QVERIFY(!run->going());
    QCOMPARE(_groundStationAcks(), 1);
    QCOMPARE(log.constLast(), calibrationSuccessful);
    QCOMPARE(completions.size(), 1);
    QCOMPARE(completions.first().first().value<SensorsController::CalType_t>(), SensorsController::CalTypeCompassMot);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void APMSensorsComponentControllerTest::compassMotorRunTheLinkOutlastedIsEndedWhenItReturns_data()
{
    QTest::addColumn<bool>("stationsRun"); // begun by the page's start, else by another station
    // The vehicle's reports come back some seconds before the station's
    // sends get through, as with a radio whose downlink recovers first.
    QTest::addColumn<bool>("reportsBeforeUplink");

    QTest::newRow("the page's run") << true << false;
    QTest::newRow("the page's run, its reports back before the uplink") << true << true;
    QTest::newRow("a run no start of this station began") << false << false;
}

// With the link down both ways for longer than the station follows a run,
// the page tells its run as unanswered, while the vehicle, which got none
// of the ends, still runs the motors. Once the link returns, its reports
// show the run: the station ends it and the page says so, however long its
// ends go on reaching nothing after the reports came back. A run no start
// of this station began is left alone however long the link was down. The
// page's Next ends any run its vehicle reports, also on a page opened
// during the run.
void APMSensorsComponentControllerTest::compassMotorRunTheLinkOutlastedIsEndedWhenItReturns()
{
    QFETCH(bool, stationsRun);
    QFETCH(bool, reportsBeforeUplink);

    // Ten reports within the vehicle's leave time: a busy machine still has
    // a report that was on its way as the end went out come in time.
    constexpr int runDeadlineMs = 1000;
    constexpr int leaveMs = 500;
    constexpr int statusEveryMs = leaveMs / 10;
    constexpr int reportsAfterReturn = 10;
    const QString endedAfterReturn =
        QStringLiteral("The compass-motor calibration the link lost was ended when the link returned");
    Vehicle::CalibrationTiming timing = heldTiming();
    timing.promptAnswerMsecs = runDeadlineMs;
    timing.closingAnswerMsecs = runDeadlineMs;
    timing.runLeaveMsecs = leaveMs;
    Vehicle* vehicle = _vehicle.vehicle();
    vehicle->setCalibrationTiming(timing);
    VehicleLinkManager* linkManager = vehicle->vehicleLinkManager();
    SimulatedVehicle* simulated = _vehicle.simulated();
    SimulatedCompassMotorRun* run = simulated->compassMotorRun();
    run->setStatusInterval(statusEveryMs);
    run->setThrottle(raisedThrottle);
    SensorsController* controller = _controller();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    int reports = 0;
    connect(vehicle, &Vehicle::mavlinkMessageReceived, controller, [&reports](const mavlink_message_t& message) {
        reports += message.msgid == MAVLINK_MSG_ID_COMPASSMOT_STATUS ? 1 : 0;
    });
    const auto setLinkDown = [simulated](bool down) {
        const SimulatedPacketLoss loss = down ? SimulatedPacketLoss::everyNth(1) : SimulatedPacketLoss::none();
        simulated->setSendLoss(loss);
        simulated->setReceiveLoss(loss);
    };

    if (stationsRun) {
        controller->calibrateMotorInterference();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->startAnswerPending(), calibrationWaitMs);
        setLinkDown(true);
        QTRY_VERIFY_WITH_TIMEOUT(!buttonsEnabled.isEmpty() && buttonsEnabled.last().first().toBool(),
                                 calibrationWaitMs * 2);
        const QStringList log = logLines(_item("statusLog"));
        QCOMPARE(log.mid(log.size() - 2), (QStringList{QStringLiteral("Failed"), noAnswer}));
    } else {
        const auto gcsSystemId = static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId());
        run->start(gcsSystemId, MAVLinkProtocol::gcsComponentId);
        QTRY_VERIFY_WITH_TIMEOUT(reports > 0, calibrationWaitMs);
        // The station sees the link lost only well after it stopped
        // following the run.
        linkManager->setCommLostTimeoutMs(runDeadlineMs * 2);
        setLinkDown(true);
        QTRY_VERIFY_WITH_TIMEOUT(linkManager->communicationLost(), calibrationWaitMs);
    }
    QVERIFY(run->going());
    QCOMPARE(_groundStationAcks(), 0);

    if (reportsBeforeUplink) {
        // Twice as long as the station once went on ending a run whose
        // ends all got lost, counted in the vehicle's reports.
        constexpr int reportsBeforeUplinkReturns =
            2 * (CompassMotorRun::endRepeats * leaveMs + runDeadlineMs) / statusEveryMs;
        const int reportsBefore = reports;
        simulated->setSendLoss(SimulatedPacketLoss::none());
        QTRY_VERIFY_WITH_TIMEOUT(reports >= reportsBefore + reportsBeforeUplinkReturns, calibrationWaitMs);
        QVERIFY(run->going());
        QCOMPARE(_groundStationAcks(), 0);
        QVERIFY(_item("nextButton")->property("enabled").toBool());
    }
    setLinkDown(false);
    if (!stationsRun) {
        const int reportsBefore = reports;
        QTRY_VERIFY_WITH_TIMEOUT(reports >= reportsBefore + reportsAfterReturn, calibrationWaitMs);
        // As the test connection has it.
        linkManager->setCommLostTimeoutMs(TavTestWaits::arrivalMs);
        QVERIFY(run->going());
        QCOMPARE(_groundStationAcks(), 0);
        QVERIFY(!logLines(_item("statusLog")).contains(endedAfterReturn));
        QVERIFY(_item("nextButton")->property("enabled").toBool());
        _reopenPage(&_engine);
        QVERIFY(_item("nextButton")->property("enabled").toBool());
        _controller()->nextClicked();
        QTRY_VERIFY_WITH_TIMEOUT(!run->going(), calibrationWaitMs);
        QCOMPARE(_groundStationAcks(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!vehicle->inCompassMotorRun(), calibrationWaitMs);
        QCOMPARE(_item("nextButton")->property("enabled").toBool(), false);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(logLines(_item("statusLog")).constLast(), endedAfterReturn, calibrationWaitMs);
    QVERIFY(!run->going());
    QCOMPARE(_groundStationAcks(), 1);
    QCOMPARE(_item("nextButton")->property("enabled").toBool(), false);
    QVERIFY(!vehicle->calibrationAnswerOwed());
}

void APMSensorsComponentControllerTest::unansweredStartEndsAtItsDeadline_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<SimulatedCommandScript>("answers"); // no steps: the start goes unanswered
    QTest::addColumn<bool>("nextPressed");
    QTest::addColumn<bool>("ownTimer"); // the deadline's timer ends the wait, not the test

    const SimulatedCommandScript dropped;
    QTest::newRow("six-side") << Start::Accel << dropped << false << false;
    QTest::newRow("gyro") << Start::Gyro << dropped << false << false;
    QTest::newRow("level") << Start::Level << dropped << false << false;
    QTest::newRow("pressure") << Start::Pressure << dropped << false << false;
    QTest::newRow("simple accelerometer") << Start::AccelFast << dropped << false << false;
    QTest::newRow("compass-motor") << Start::CompassMot << dropped << false << false;
    QTest::newRow("compass-motor, Next pressed") << Start::CompassMot << dropped << true << false;
    // The vehicle works on it, but its final answer is lost.
    QTest::newRow("gyro in progress, final answer lost")
        << Start::Gyro << SimulatedCommandScript().ack(MAV_RESULT_IN_PROGRESS) << false << false;
    // Only the kind's own deadline is short: one given another kind's
    // deadline outlasts the test.
    QTest::newRow("level, deadline timer") << Start::Level << dropped << false << true;
    QTest::newRow("pressure, deadline timer") << Start::Pressure << dropped << false << true;
    QTest::newRow("simple accelerometer, deadline timer") << Start::AccelFast << dropped << false << true;
}

// A start or its answer lost: the calibration ends as failed once the start's
// deadline passes, and gives back what it took; the start went out once.
void APMSensorsComponentControllerTest::unansweredStartEndsAtItsDeadline()
{
    QFETCH(Start, start);
    QFETCH(SimulatedCommandScript, answers);
    QFETCH(bool, nextPressed);
    QFETCH(bool, ownTimer);

    SimulatedVehicle* simulated = _vehicle.simulated();
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, answers);
    SensorsController* controller = _controller();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);

    if (ownTimer) {
        _vehicle.vehicle()->setCalibrationTiming(
            kindShortTiming(start == Start::Gyro || start == Start::Level || start == Start::Accel,
                             start == Start::AccelFast));
        _start(start);
        QTRY_COMPARE_WITH_TIMEOUT(buttonsEnabled.size(), 2, calibrationWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                                  calibrationWaitMs);
    } else {
        _start(start);
        if (nextPressed) {
            controller->nextClicked();
        }
        QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                                  calibrationWaitMs);
        if (!answers.steps().isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(logLines(_item("statusLog")).contains(QStringLiteral("In progress")),
                                     calibrationWaitMs);
        }
        QVERIFY(controller->startAnswerPending());
        QVERIFY(completions.isEmpty());
        QCOMPARE(buttonsEnabled.size(), 1);
        _vehicle.vehicle()->expireCalibrationAnswers();
    }

    QVERIFY(!controller->startAnswerPending());
    QCOMPARE(buttonsEnabled.size(), 2);
    QVERIFY(buttonsEnabled.last().first().toBool());
    const QStringList log = logLines(_item("statusLog"));
    QCOMPARE(log.mid(log.size() - 2), (QStringList{QStringLiteral("Failed"), noAnswer}));
    QVERIFY(completions.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(failureMessage), calibrationWaitMs);
    QCOMPARE(_item("nextButton")->property("enabled").toBool(), false);
    QCOMPARE(_item("cancelButton")->property("enabled").toBool(), false);
    QCOMPARE(controller->property("showOrientationCalArea").toBool(), false);
    QVERIFY(_communicationLostEnabled());
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);
}

void APMSensorsComponentControllerTest::takenStartOutlivesItsDeadline_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<SimulatedCommandScript>("answers");
    QTest::addColumn<bool>("acceptanceLost"); // the vehicle's first answer does not reach the station

    const mavlink_command_long_t level = sideRequest(ACCELCAL_VEHICLE_POS_LEVEL);
    QTest::newRow("six-side accepted")
        << Start::Accel
        << SimulatedCommandScript().ack(MAV_RESULT_ACCEPTED).message(MAVLINK_MSG_ID_COMMAND_LONG, level) << false;
    QTest::newRow("six-side asking for a side, start unacknowledged")
        << Start::Accel << SimulatedCommandScript().message(MAVLINK_MSG_ID_COMMAND_LONG, level) << false;
    // ArduCopter's own run, answered at once, reporting its status.
    QTest::newRow("compass-motor run reporting past its deadlines")
        << Start::CompassMot << SimulatedCommandScript() << false;
    QTest::newRow("compass-motor run reporting, its acceptance lost")
        << Start::CompassMot << SimulatedCommandScript() << true;
}

// Once the vehicle took the start, the calibration runs as long as the
// vehicle or the user take, and Next ends a compass-motor run, which the
// vehicle's status reports keep going past the deadline of each.
void APMSensorsComponentControllerTest::takenStartOutlivesItsDeadline()
{
    QFETCH(Start, start);
    QFETCH(SimulatedCommandScript, answers);
    QFETCH(bool, acceptanceLost);

    // Ten reports within each deadline: a busy machine still has them come in time.
    constexpr int runDeadlineMs = 1500;
    constexpr int statusEveryMs = runDeadlineMs / 10;
    constexpr int deadlinesOutlived = 2;
    SimulatedVehicle* simulated = _vehicle.simulated();
    const bool run = start == Start::CompassMot;
    if (run) {
        Vehicle::CalibrationTiming timing = heldTiming();
        timing.promptAnswerMsecs = runDeadlineMs;
        _vehicle.vehicle()->setCalibrationTiming(timing);
        simulated->compassMotorRun()->setStatusInterval(statusEveryMs);
    } else {
        simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, answers);
    }
    if (acceptanceLost) {
        simulated->compassMotorRun()->loseAnswers(1);
    }
    SensorsController* controller = _controller();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);
    QSignalSpy received(tavApp()->toolbox()->mavlinkProtocol(), &MAVLinkProtocol::messageReceived);

    _start(start);
    QVERIFY(controller->startAnswerPending());
    QTRY_VERIFY_WITH_TIMEOUT(!controller->startAnswerPending(), calibrationWaitMs);
    if (run) {
        const auto reports = [&received] {
            return std::count_if(received.cbegin(), received.cend(), [](const QList<QVariant>& arguments) {
                return arguments.at(1).value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_COMPASSMOT_STATUS;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(reports() > deadlinesOutlived * runDeadlineMs / statusEveryMs, calibrationWaitMs);
    } else {
        _vehicle.vehicle()->expireCalibrationAnswers();
    }

    QCOMPARE(buttonsEnabled.size(), 1);
    QVERIFY(!logLines(_item("statusLog")).contains(noAnswer));
    if (start == Start::Accel) {
        QTRY_VERIFY_WITH_TIMEOUT(controller->property("orientationCalDownSideInProgress").toBool(), calibrationWaitMs);
        QCOMPARE(_item("nextButton")->property("enabled").toBool(), true);
    } else {
        simulated->compassMotorRun()->setThrottle(raisedThrottle);
        controller->nextClicked();
        QTRY_COMPARE_WITH_TIMEOUT(completions.size(), 1, calibrationWaitMs);
        QCOMPARE(completions.first().first().value<SensorsController::CalType_t>(),
                 SensorsController::CalTypeCompassMot);
        QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    }
    // An answer still on its way would be taken for a later case's; a run
    // has two, the start's and its closing answer.
    const auto answerSteps = std::count_if(answers.steps().cbegin(), answers.steps().cend(), [](const auto& step) {
        return step.kind == SimulatedCommandScript::Step::Kind::Ack;
    });
    QTRY_COMPARE_WITH_TIMEOUT(calibrationAnswers(received), (run ? 2 : int(answerSteps)) - int(acceptanceLost),
                              calibrationWaitMs);
}

void APMSensorsComponentControllerTest::closedPageRestoresFitnessAndLinkWatch_data()
{
    QTest::addColumn<bool>("compass");

    QTest::newRow("mid-compass") << true;
    QTest::newRow("mid-gyro") << false;
}

void APMSensorsComponentControllerTest::closedPageRestoresFitnessAndLinkWatch()
{
    QFETCH(bool, compass);

    SimulatedVehicle* simulated = _vehicle.simulated();
    if (compass) {
        simulated->setCommandScript(MAV_CMD_DO_START_MAG_CAL,
                                    SimulatedCommandScript().ack(MAV_RESULT_ACCEPTED).message(
                                        MAVLINK_MSG_ID_MAG_CAL_PROGRESS, magCalProgress(0, 1, 50)));
        _controller()->calibrateCompass();
        QTRY_COMPARE_WITH_TIMEOUT(_item("progressBar")->property("value").toDouble(), 0.5, calibrationWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(simulated->parameterValue(QStringLiteral("COMPASS_CAL_FIT")).value_or(-1), 100.0,
                                  calibrationWaitMs);
    } else {
        simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, true);
        _controller()->calibrateGyro();
        QTRY_VERIFY_WITH_TIMEOUT(!simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).isEmpty(),
                                 calibrationWaitMs);
        QVERIFY(!_communicationLostEnabled());
    }

    _page.reset();

    QVERIFY(_communicationLostEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(simulated->parameterValue(QStringLiteral("COMPASS_CAL_FIT")).value_or(-1),
                              double(sitlCompassCalFit), calibrationWaitMs);
}

void APMSensorsComponentControllerTest::staleSixSideResultEndsNoOtherCalibration_data()
{
    QTest::addColumn<bool>("compass");
    QTest::addColumn<int>("stalePosition");

    QTest::newRow("compass after a failed six-side") << true << int(ACCELCAL_VEHICLE_POS_FAILED);
    QTest::newRow("gyro after a successful six-side") << false << int(ACCELCAL_VEHICLE_POS_SUCCESS);
}

// After a six-side calibration ArduPilot repeats its final side request once
// a second; it belongs to no calibration started later.
void APMSensorsComponentControllerTest::staleSixSideResultEndsNoOtherCalibration()
{
    QFETCH(bool, compass);
    QFETCH(int, stalePosition);

    SimulatedVehicle* simulated = _vehicle.simulated();
    SensorsController* controller = _controller();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    if (compass) {
        simulated->setCommandScript(MAV_CMD_DO_START_MAG_CAL,
                                    SimulatedCommandScript().ack(MAV_RESULT_ACCEPTED).message(
                                        MAVLINK_MSG_ID_MAG_CAL_PROGRESS, magCalProgress(0, 1, 50)));
        controller->calibrateCompass();
        QTRY_COMPARE_WITH_TIMEOUT(_item("progressBar")->property("value").toDouble(), 0.5, calibrationWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(simulated->parameterValue(QStringLiteral("COMPASS_CAL_FIT")).value_or(-1), 100.0,
                                  calibrationWaitMs);
    } else {
        simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, true);
        controller->calibrateGyro();
        QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                                  calibrationWaitMs);
    }

    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(stalePosition));
    // A message of the running calibration, sent after the stale one, shows
    // that the stale one was seen.
    if (compass) {
        simulated->sendMessage(MAVLINK_MSG_ID_MAG_CAL_PROGRESS, magCalProgress(0, 1, 80));
        QTRY_COMPARE_WITH_TIMEOUT(_item("progressBar")->property("value").toDouble(), 0.8, calibrationWaitMs);
    } else {
        mavlink_command_ack_t inProgress{};
        inProgress.command = MAV_CMD_PREFLIGHT_CALIBRATION;
        inProgress.result = MAV_RESULT_IN_PROGRESS;
        simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, inProgress);
        QTRY_VERIFY_WITH_TIMEOUT(logLines(_item("statusLog")).contains(QStringLiteral("In progress")),
                                 calibrationWaitMs);
    }

    QCOMPARE(buttonsEnabled.size(), 1);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    if (compass) {
        QCOMPARE(_item("cancelButton")->property("enabled").toBool(), true);
        QCOMPARE(simulated->parameterValue(QStringLiteral("COMPASS_CAL_FIT")).value_or(-1), 100.0);
        controller->cancelCalibration();
        QTRY_COMPARE_WITH_TIMEOUT(simulated->parameterValue(QStringLiteral("COMPASS_CAL_FIT")).value_or(-1),
                                  double(sitlCompassCalFit), calibrationWaitMs);
    }
}

void APMSensorsComponentControllerTest::sixSideStartIgnoresTheEarlierResult_data()
{
    QTest::addColumn<int>("stalePosition"); // 0: none
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<bool>("sideAskedFor");
    QTest::addColumn<int>("finalPosition");

    const int success = ACCELCAL_VEHICLE_POS_SUCCESS;
    const int failure = ACCELCAL_VEHICLE_POS_FAILED;
    QTest::newRow("earlier failure, start acknowledged, then success") << failure << true << true << success;
    QTest::newRow("earlier success, start acknowledged, then failure") << success << true << true << failure;
    QTest::newRow("earlier failure, start unacknowledged, then success") << failure << false << true << success;
    QTest::newRow("failure straight after the acknowledged start") << 0 << true << false << failure;
}

// ArduPilot repeats the result of its last six-side calibration once a
// second until a start reaches it: one sent just before the new start
// arrived comes ahead of the start's acknowledgement.
void APMSensorsComponentControllerTest::sixSideStartIgnoresTheEarlierResult()
{
    QFETCH(int, stalePosition);
    QFETCH(bool, acknowledged);
    QFETCH(bool, sideAskedFor);
    QFETCH(int, finalPosition);

    SimulatedCommandScript script;
    if (stalePosition != 0) {
        script.message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(stalePosition));
    }
    if (acknowledged) {
        script.ack(MAV_RESULT_ACCEPTED);
    }
    if (sideAskedFor) {
        script.message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_LEVEL)).awaitGroundStationAck();
    }
    script.message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(finalPosition));
    _vehicle.simulated()->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, script);
    SensorsController* controller = _controller();
    connect(controller, &SensorsController::orientationCalSidesInProgressChanged, this, [controller] {
        if (controller->property("orientationCalDownSideInProgress").toBool()) {
            controller->nextClicked();
        }
    });
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);

    controller->calibrateAccel(false);
    QTRY_VERIFY_WITH_TIMEOUT(!buttonsEnabled.isEmpty() && buttonsEnabled.last().first().toBool(), calibrationWaitMs);

    // Only this calibration's own result ended it, once.
    QCOMPARE(buttonsEnabled.size(), 2);
    QCOMPARE(_groundStationAcks(), sideAskedFor ? 1 : 0);
    if (finalPosition == ACCELCAL_VEHICLE_POS_SUCCESS) {
        QCOMPARE(completions.size(), 1);
        QCOMPARE(completions.first().first().value<SensorsController::CalType_t>(), SensorsController::CalTypeAccel);
        QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
        QCOMPARE(_item("orientationCalAreaHelpText")->property("text").toString(),
                 QStringLiteral("Calibration complete"));
    } else {
        QVERIFY(completions.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(failureMessage), calibrationWaitMs);
        QCOMPARE(controller->property("showOrientationCalArea").toBool(), false);
    }
}

void APMSensorsComponentControllerTest::refusedCancelEndsTheWait_data()
{
    QTest::addColumn<bool>("sixSideRunning");

    QTest::newRow("nothing running") << false;
    QTest::newRow("six-side running") << true;
}

void APMSensorsComponentControllerTest::refusedCancelEndsTheWait()
{
    QFETCH(bool, sixSideRunning);

    SimulatedVehicle* simulated = _vehicle.simulated();
    SensorsController* controller = _controller();
    if (sixSideRunning) {
        simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION,
                                    SimulatedCommandScript().ack(MAV_RESULT_ACCEPTED).message(
                                        MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_LEVEL)));
        controller->calibrateAccel(false);
        QTRY_VERIFY_WITH_TIMEOUT(controller->property("orientationCalDownSideInProgress").toBool(), calibrationWaitMs);
        simulated->clearCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION);
    }
    // As ArduPilot answers a zero calibration command it cannot act on.
    simulated->setCommandResult(MAV_CMD_PREFLIGHT_CALIBRATION, MAV_RESULT_UNSUPPORTED);
    QSignalSpy waiting(controller, &SensorsController::waitingForCancelChanged);

    controller->cancelCalibration();
    QVERIFY(controller->property("waitingForCancel").toBool());

    QTRY_VERIFY_WITH_TIMEOUT(!controller->property("waitingForCancel").toBool(), calibrationWaitMs);
    QCOMPARE(waiting.size(), 2);
    QCOMPARE(logLines(_item("statusLog")).constLast(), QStringLiteral("The vehicle did not accept the cancel"));
}

void APMSensorsComponentControllerTest::lossDetectionSwitchedOffElsewhereStaysOff_data()
{
    QTest::addColumn<bool>("closePage");

    QTest::newRow("calibration ends") << false;
    QTest::newRow("page closed mid-calibration") << true;
}

// A log download switches detection off for its transfer; a calibration in
// the meantime gives back only what it took.
void APMSensorsComponentControllerTest::lossDetectionSwitchedOffElsewhereStaysOff()
{
    QFETCH(bool, closePage);

    VehicleLinkManager* linkManager = _vehicle.vehicle()->vehicleLinkManager();
    linkManager->setCommunicationLostEnabled(false);
    SimulatedVehicle* simulated = _vehicle.simulated();
    simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, closePage);
    SensorsController* controller = _controller();
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);

    controller->calibrateGyro();
    if (closePage) {
        QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                                  calibrationWaitMs);
        _page.reset();
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(completions.size(), 1, calibrationWaitMs);
    }

    QVERIFY(!_communicationLostEnabled());
    linkManager->setCommunicationLostEnabled(true);
}

void APMSensorsComponentControllerTest::lossDetectionComesBackWhenCalibrationAndLogListingEnd_data()
{
    QTest::addColumn<bool>("calibrationStartsFirst");
    QTest::addColumn<bool>("calibrationEndsFirst");

    QTest::newRow("calibration, listing, calibration ends") << true << true;
    QTest::newRow("calibration, listing, listing ends") << true << false;
    QTest::newRow("listing, calibration, calibration ends") << false << true;
    QTest::newRow("listing, calibration, listing ends") << false << false;
}

// Both switch detection off for their own time; whatever the order, it comes
// back only once neither runs.
void APMSensorsComponentControllerTest::lossDetectionComesBackWhenCalibrationAndLogListingEnd()
{
    QFETCH(bool, calibrationStartsFirst);
    QFETCH(bool, calibrationEndsFirst);

    SimulatedVehicle* simulated = _vehicle.simulated();
    // Neither ends by itself: the calibration by closing its page, the
    // listing by its cancel.
    simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, true);
    simulated->logHandler()->answerListRequests(0);
    LogDownloadController logs;
    logs.setTiming({TavTestWaits::arrivalMs, TavTestWaits::arrivalMs});
    VehicleLinkManager* linkManager = _vehicle.vehicle()->vehicleLinkManager();
    QSignalSpy enabledChanges(linkManager, &VehicleLinkManager::communicationLostEnabledChanged);
    const auto startCalibration = [this, simulated] {
        _controller()->calibrateGyro();
        QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                                  calibrationWaitMs);
    };
    // The vehicle has the request before the case goes on: one on its way
    // when the case ends would be answered in the next case.
    const auto startListing = [&logs, simulated] {
        logs.refresh();
        QVERIFY(logs.requestingList());
        QTRY_VERIFY_WITH_TIMEOUT(!simulated->receivedMessages(MAVLINK_MSG_ID_LOG_REQUEST_LIST).isEmpty(),
                                 calibrationWaitMs);
    };

    if (calibrationStartsFirst) {
        startCalibration();
        startListing();
    } else {
        startListing();
        startCalibration();
    }
    QVERIFY(!_communicationLostEnabled());

    if (calibrationEndsFirst) {
        _page.reset();
    } else {
        logs.cancel();
    }
    QVERIFY(!_communicationLostEnabled());

    if (calibrationEndsFirst) {
        logs.cancel();
    } else {
        _page.reset();
    }
    QVERIFY(_communicationLostEnabled());
    QCOMPARE(enabledChanges.count(), 2);
    simulated->logHandler()->answerListRequests(-1);
}

void APMSensorsComponentControllerTest::vehicleGoneMidCalibrationLeavesThePageInert_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<bool>("heldBehindIt"); // a level start held behind the start's owed answer

    QTest::newRow("compass calibration under way") << Start::Compass << false;
    QTest::newRow("gyro start awaiting its answer") << Start::Gyro << false;
    QTest::newRow("level start held behind an ended gyro start") << Start::Gyro << true;
}

// The link closes during a calibration while the page stays open: what the
// page, another vehicle's messages, the start's deadline or the end of the
// wait a held start is in call finds no vehicle and does nothing, and
// closing the page touches nothing of the vehicle.
void APMSensorsComponentControllerTest::vehicleGoneMidCalibrationLeavesThePageInert()
{
    QFETCH(Start, start);
    QFETCH(bool, heldBehindIt);

    SimulatedVehicle* simulated = _vehicle.simulated();
    simulated->setCommandScript(MAV_CMD_DO_START_MAG_CAL,
                                SimulatedCommandScript().ack(MAV_RESULT_ACCEPTED).message(
                                    MAVLINK_MSG_ID_MAG_CAL_PROGRESS, magCalProgress(0, 1, 50)));
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, SimulatedCommandScript());
    SensorsController* controller = _controller();
    _start(start);
    if (start == Start::Compass) {
        QTRY_COMPARE_WITH_TIMEOUT(_item("progressBar")->property("value").toDouble(), 0.5, calibrationWaitMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                                  calibrationWaitMs);
    }
    if (heldBehindIt) {
        controller->levelHorizon();
        QVERIFY(controller->startHeld());
    }
    const QStringList log = logLines(_item("statusLog"));
    const int failuresShown = int(_shown->texts().count(failureMessage));
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);

    QVERIFY(_vehicle.close());
    QCoreApplication::sendPostedEvents(controller, QEvent::MetaCall);
    QCOMPARE(logLines(_item("statusLog")), log);
    QVERIFY(buttonsEnabled.isEmpty());
    QCOMPARE(int(_shown->texts().count(failureMessage)), failuresShown);

    QCOMPARE(controller->property("vehicle").value<Vehicle*>(), nullptr);
    QVERIFY(!controller->compassSetupNeeded());
    QVERIFY(!controller->accelSetupNeeded());
    QVERIFY(!controller->usingUDPLink());
    controller->nextClicked();
    controller->cancelCalibration();
    controller->calibrateGyro();
    // Another vehicle's messages still reach the controller.
    mavlink_message_t report;
    const mavlink_mag_cal_report_t payload = magCalReport(0, 1, MAG_CAL_SUCCESS, 8.5f);
    mavlink_msg_mag_cal_report_encode(1, MAV_COMP_ID_AUTOPILOT1, &report, &payload);
    emit tavApp()->toolbox()->mavlinkProtocol()->messageReceived(nullptr, report);
    _page.reset();
}

void APMSensorsComponentControllerOwedAnswerTest::lateAnswerOfAnEndedStartEndsNoLaterOne_data()
{
    QTest::addColumn<Start>("first");
    QTest::addColumn<SimulatedCommandScript>("firstAnswers");
    QTest::addColumn<LetGo>("letGo");
    QTest::addColumn<EarlierAnswer>("earlierAnswer");
    QTest::addColumn<Start>("second");
    QTest::addColumn<int>("secondResult");

    const SimulatedCommandScript lost;
    const SimulatedCommandScript routine =
        SimulatedCommandScript().work(gyroRoutineMs, initialisingEveryMs).ack(MAV_RESULT_ACCEPTED);
    // The page is closed during ArduPilot's gyro routine and opened again;
    // the level start asked for there fails.
    QTest::newRow("gyro accepted after its routine, page opened again, level failed")
        << Start::Gyro << routine << LetGo::PageReopened << EarlierAnswer::Sent << Start::Level
        << int(MAV_RESULT_FAILED);
    QTest::newRow("gyro accepted after its routine, page opened in another window, level failed")
        << Start::Gyro << routine << LetGo::PageReopenedInAnotherEngine << EarlierAnswer::Sent << Start::Level
        << int(MAV_RESULT_FAILED);
    QTest::newRow("gyro accepted after its routine, level asked of the page meanwhile, level failed")
        << Start::Gyro << routine << LetGo::SecondStart << EarlierAnswer::Sent << Start::Level
        << int(MAV_RESULT_FAILED);
    QTest::newRow("gyro's late acceptance, then level's failure")
        << Start::Gyro << SimulatedCommandScript().hold().ack(MAV_RESULT_ACCEPTED) << LetGo::PageReopened
        << EarlierAnswer::Released << Start::Level << int(MAV_RESULT_FAILED);
    QTest::newRow("gyro's late failure, then level's acceptance")
        << Start::Gyro << SimulatedCommandScript().hold().ack(MAV_RESULT_FAILED)
        << LetGo::PageReopenedInAnotherEngine << EarlierAnswer::Released << Start::Level << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("gyro's late in-progress and acceptance, then level's failure")
        << Start::Gyro << SimulatedCommandScript().hold().ack(MAV_RESULT_IN_PROGRESS).hold().ack(MAV_RESULT_ACCEPTED)
        << LetGo::SecondStart << EarlierAnswer::ReleasedAfterProgress << Start::Level << int(MAV_RESULT_FAILED);
    // A start truly lost holds a later one back only until its answer can no
    // longer come; that one's own answer then ends it.
    QTest::newRow("gyro's answer lost, given up, then level's failure")
        << Start::Gyro << lost << LetGo::PageReopened << EarlierAnswer::Expired << Start::Level
        << int(MAV_RESULT_FAILED);
    QTest::newRow("gyro's answer lost, given up on the timer, then level's acceptance")
        << Start::Gyro << lost << LetGo::SecondStart << EarlierAnswer::TimedOut << Start::Level
        << int(MAV_RESULT_ACCEPTED);
}

// The page lets go of a first start while the vehicle still owes its answer,
// and a second is asked for. A COMMAND_ACK names no request, and the vehicle
// answers in order: the second start waits for the first one's answer and
// says so, and that answer, when it comes, ends nothing the user sees; the
// second start ends on its own answer.
void APMSensorsComponentControllerOwedAnswerTest::lateAnswerOfAnEndedStartEndsNoLaterOne()
{
    QFETCH(Start, first);
    QFETCH(SimulatedCommandScript, firstAnswers);
    QFETCH(LetGo, letGo);
    QFETCH(EarlierAnswer, earlierAnswer);
    QFETCH(Start, second);
    QFETCH(int, secondResult);

    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, firstAnswers);
    if (earlierAnswer == EarlierAnswer::TimedOut) {
        vehicle->setCalibrationTiming(kindShortTiming(true, false));
    }
    QSignalSpy firstCompletions(_controller(), &SensorsController::calibrationComplete);

    _start(first);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                              calibrationWaitMs);
    switch (letGo) {
    case LetGo::PageReopened:
        _reopenPage(&_engine);
        break;
    case LetGo::PageReopenedInAnotherEngine:
        _otherEngine = std::make_unique<QQmlEngine>();
        _reopenPage(_otherEngine.get());
        break;
    case LetGo::SecondStart:
        break;
    }
    QVERIFY(_page);
    SensorsController* controller = _controller();
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION,
                                SimulatedCommandScript().ack(static_cast<MAV_RESULT>(secondResult)));
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy received(tavApp()->toolbox()->mavlinkProtocol(), &MAVLinkProtocol::messageReceived);

    _start(second);
    switch (earlierAnswer) {
    case EarlierAnswer::Released:
        simulated->releaseCommandScript();
        break;
    case EarlierAnswer::ReleasedAfterProgress:
        simulated->releaseCommandScript();
        QTRY_VERIFY_WITH_TIMEOUT(calibrationAnswers(received) == 1, calibrationWaitMs);
        // Whatever the answer set off has run: the start still waits.
        QCoreApplication::sendPostedEvents(vehicle, QEvent::MetaCall);
        QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);
        simulated->releaseCommandScript();
        break;
    case EarlierAnswer::Expired:
        QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);
        vehicle->expireCalibrationAnswers();
        break;
    case EarlierAnswer::Sent:
    case EarlierAnswer::TimedOut:
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!buttonsEnabled.isEmpty() && buttonsEnabled.last().first().toBool(), calibrationWaitMs);

    const QStringList log = logLines(_item("statusLog"));
    if (secondResult == MAV_RESULT_ACCEPTED) {
        QCOMPARE(completions.size(), 1);
        QCOMPARE(completions.first().first().value<SensorsController::CalType_t>(), calTypeOf(second));
        QCOMPARE(log.constLast(), QStringLiteral("Successfully completed"));
        QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    } else {
        QVERIFY2(completions.isEmpty(), qPrintable(log.join(QLatin1Char('|'))));
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{QStringLiteral("Failed"), QStringLiteral("The vehicle answered MAV_RESULT_FAILED")}));
        QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(failureMessage), calibrationWaitMs);
    }
    // Where the page stayed, its spies caught the second start's end too.
    QVERIFY(std::none_of(firstCompletions.cbegin(), firstCompletions.cend(), [first](const QList<QVariant>& arguments) {
        return arguments.first().value<SensorsController::CalType_t>() == calTypeOf(first);
    }));
    QCOMPARE(buttonsEnabled.size(), 2);
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2);
    QVERIFY2(log.contains(waitingForEarlierAnswer), qPrintable(log.join(QLatin1Char('|'))));
    QVERIFY(!vehicle->calibrationAnswerOwed());
}

// A start held behind an earlier start's answer is only the page's: a cancel
// drops it, and it goes out neither then nor once the wait is over.
void APMSensorsComponentControllerOwedAnswerTest::cancelledHeldStartNeverGoesOut()
{
    SimulatedVehicle* simulated = _vehicle.simulated();
    simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, true);
    SensorsController* controller = _controller();
    controller->calibrateGyro();
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                              calibrationWaitMs);
    controller->levelHorizon();
    QVERIFY(controller->startHeld());
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);

    controller->cancelCalibration();

    QVERIFY(!controller->startHeld());
    QCOMPARE(buttonsEnabled.size(), 1);
    QVERIFY(buttonsEnabled.first().first().toBool());
    QVERIFY(!controller->property("waitingForCancel").toBool());
    Vehicle* vehicle = _vehicle.vehicle();
    QVERIFY(vehicle->calibrationAnswerOwed());
    vehicle->expireCalibrationAnswers();
    QCoreApplication::processEvents();
    simulated->setCommandUnanswered(MAV_CMD_PREFLIGHT_CALIBRATION, false);
    controller->calibratePressure();
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled.size() == 3, calibrationWaitMs);
    const QList<mavlink_command_long_t> sent = simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.last().param3, 1.0f);
    QCOMPARE(sent.last().param5, 0.0f);
}

void APMSensorsComponentControllerOwedAnswerTest::heldStartTakesNothingOfTheEarlierCalibration_data()
{
    QTest::addColumn<Start>("kind");
    QTest::addColumn<SimulatedCommandScript>("firstRun");
    QTest::addColumn<int>("sentMeanwhile"); // a message id, 0: none

    // The start's acknowledgement lost: the vehicle's side requests alone
    // show that it took it.
    QTest::newRow("six-side's repeated success")
        << Start::Accel
        << SimulatedCommandScript()
               .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_LEVEL))
               .awaitGroundStationAck()
               .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_SUCCESS))
        << int(MAVLINK_MSG_ID_COMMAND_LONG);
    // ArduCopter's own run, ended by Next; the vehicle has yet to leave it.
    QTest::newRow("compass-motor run's status, then Next")
        << Start::CompassMot << SimulatedCommandScript() << int(MAVLINK_MSG_ID_COMPASSMOT_STATUS);
    QTest::newRow("Next on a compass-motor start held for the run's closing answer")
        << Start::CompassMot << SimulatedCommandScript() << 0;
}

// A calibration of the kind ended without its start's answer (or, for a
// compass-motor run, Next ended it without its closing answer yet), and the
// same kind is asked for again: the new start is held for that answer. It
// has not gone out, so nothing the vehicle sends meanwhile (ArduPilot
// repeats a six-side result once a second) and no Next takes or ends it.
void APMSensorsComponentControllerOwedAnswerTest::heldStartTakesNothingOfTheEarlierCalibration()
{
    QFETCH(Start, kind);
    QFETCH(SimulatedCommandScript, firstRun);
    QFETCH(int, sentMeanwhile);

    SimulatedVehicle* simulated = _vehicle.simulated();
    const bool run = kind == Start::CompassMot;
    if (run) {
        simulated->compassMotorRun()->holdLeaving();
    } else {
        simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, firstRun);
    }
    SensorsController* controller = _controller();
    connect(controller, &SensorsController::orientationCalSidesInProgressChanged, this, [controller] {
        if (controller->property("orientationCalDownSideInProgress").toBool()) {
            controller->nextClicked();
        }
    });
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);
    _start(kind);
    if (run) {
        QTRY_VERIFY_WITH_TIMEOUT(!controller->startAnswerPending(), calibrationWaitMs);
        controller->nextClicked();
        QTRY_COMPARE_WITH_TIMEOUT(_groundStationAcks(), 1, calibrationWaitMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(completions.size(), 1, calibrationWaitMs);
    }
    QVERIFY(_vehicle.vehicle()->calibrationAnswerOwed());
    completions.clear();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy received(tavApp()->toolbox()->mavlinkProtocol(), &MAVLinkProtocol::messageReceived);

    _start(kind);
    QVERIFY(controller->startHeld());
    if (sentMeanwhile == MAVLINK_MSG_ID_COMMAND_LONG) {
        simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_SUCCESS));
    } else if (sentMeanwhile == MAVLINK_MSG_ID_COMPASSMOT_STATUS) {
        simulated->sendMessage(MAVLINK_MSG_ID_COMPASSMOT_STATUS, mavlink_compassmot_status_t{});
    }
    if (sentMeanwhile != 0) {
        QTRY_VERIFY_WITH_TIMEOUT(caughtMessage(received, uint32_t(sentMeanwhile)), calibrationWaitMs);
    }
    if (kind == Start::CompassMot) {
        controller->nextClicked();
    }

    QVERIFY(controller->startHeld());
    QVERIFY(completions.isEmpty());
    QCOMPARE(buttonsEnabled.size(), 1);
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);
}

// A start is owed its answer, then another page's calibration command went
// through the command queue, and a second start is asked of the page: two
// answers are owed before the second start's. The vehicle answers in order:
// the first is the first start's, the next the queued command's (the queue
// alone would take the first, as it matches by command alone), and only then
// does the second start go out and get its own.
void APMSensorsComponentControllerOwedAnswerTest::endedStartAndQueuedCommandEachHaveTheirAnswer()
{
    Vehicle* vehicle = _vehicle.vehicle();
    const CalibrationAnswersByHand answersByHand(_vehicle);
    SimulatedVehicle* simulated = _vehicle.simulated();
    SensorsController* controller = _controller();
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);
    QSignalSpy startAnswers(vehicle, &Vehicle::calibrationAnswered);
    QSignalSpy queuedResults(vehicle, &Vehicle::mavCommandResult);
    mavlink_command_ack_t answer{};
    answer.command = MAV_CMD_PREFLIGHT_CALIBRATION;

    controller->calibrateGyro();
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                              calibrationWaitMs);
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION, false);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2,
                              calibrationWaitMs);
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    controller->levelHorizon();
    QVERIFY(controller->startHeld());

    answer.result = MAV_RESULT_ACCEPTED; // the gyro's
    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, answer);
    QTRY_COMPARE_WITH_TIMEOUT(startAnswers.size(), 1, calibrationWaitMs);
    QCOMPARE(startAnswers.first().at(1).toInt(), int(MAV_RESULT_ACCEPTED));
    QVERIFY(vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION));
    answer.result = MAV_RESULT_DENIED; // the queued command's
    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, answer);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 3,
                              calibrationWaitMs);
    // The vehicle's own requests (gimbal, messages) have their results too.
    QList<int> calibrationResults;
    for (const QList<QVariant>& result : std::as_const(queuedResults)) {
        if (result.at(2).toInt() == MAV_CMD_PREFLIGHT_CALIBRATION) {
            calibrationResults.append(result.at(3).toInt());
        }
    }
    QCOMPARE(calibrationResults, QList<int>{MAV_RESULT_DENIED});
    QVERIFY(controller->startAnswerPending());
    answer.result = MAV_RESULT_FAILED; // the level's
    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, answer);

    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled.size() == 2, calibrationWaitMs);
    QVERIFY(completions.isEmpty());
    QCOMPARE(startAnswers.size(), 2);
    QCOMPARE(startAnswers.last().at(1).toInt(), int(MAV_RESULT_FAILED));
    const QStringList log = logLines(_item("statusLog"));
    QCOMPARE(log.mid(log.size() - 2),
             (QStringList{QStringLiteral("Failed"), QStringLiteral("The vehicle answered MAV_RESULT_FAILED")}));
}

void APMSensorsComponentControllerOwedAnswerTest::commandQueuedDuringTheRoutineIsAnswered_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<int>("workMs");
    QTest::addColumn<int>("command");

    QTest::newRow("message request during the gyro routine")
        << Start::Gyro << gyroRoutineMs << int(MAV_CMD_REQUEST_MESSAGE);
    QTest::newRow("guided region-of-interest command during the level's gyro routine")
        << Start::Level << gyroRoutineMs << int(MAV_CMD_DO_SET_ROI_NONE);
    QTest::newRow("message request during the simple accelerometer calibration")
        << Start::AccelFast << simpleAccelMaxMs << int(MAV_CMD_REQUEST_MESSAGE);
}

// ArduPilot reads commands in order: one sent to it during a calibration's
// routine is answered once the routine is over, after the calibration. The
// command waits for that answer, sent once (a second would be run twice), and
// the user is told no "did not respond"; the calibration ends on its own answer.
void APMSensorsComponentControllerOwedAnswerTest::commandQueuedDuringTheRoutineIsAnswered()
{
    QFETCH(Start, start);
    QFETCH(int, workMs);
    QFETCH(int, command);

    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION,
                                SimulatedCommandScript().work(workMs, initialisingEveryMs).ack(MAV_RESULT_ACCEPTED));
    const ShortCommandAnswerTime shortAnswerTime(vehicle);
    // The routine's notices keep the link alive meanwhile. The case starts
    // past a heartbeat already on its way and the ask the last one made.
    const HeartbeatsHeld heartbeatsHeld(simulated);
    QVERIFY(_vehicle.drainSentMessages(calibrationWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_REQUEST_MESSAGE),
                             calibrationWaitMs);
    SensorsController* controller = _controller();
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);
    QSignalSpy results(vehicle, &Vehicle::mavCommandResult);
    const auto commandId = static_cast<MAV_CMD>(command);
    constexpr float commandParam = float(MAVLINK_MSG_ID_HOME_POSITION);

    _start(start);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                              calibrationWaitMs);
    vehicle->sendMavCommand(vehicle->defaultComponentId(), commandId, true, commandParam);

    const auto commandResults = [&results, command] {
        QList<QList<QVariant>> ofCommand;
        std::copy_if(results.cbegin(), results.cend(), std::back_inserter(ofCommand),
                     [command](const QList<QVariant>& arguments) { return arguments.at(2).toInt() == command; });
        return ofCommand;
    };
    QTRY_COMPARE_WITH_TIMEOUT(commandResults().size(), 1, calibrationWaitMs);
    QCOMPARE(commandResults().first().at(3).toInt(), int(MAV_RESULT_ACCEPTED));
    QCOMPARE(commandResults().first().at(4).toInt(), int(Vehicle::MavCmdFailureNone));
    // The ask of a heartbeat already on its way when the case began came
    // after the received messages were cleared: only the case's own command
    // counts.
    const QList<mavlink_command_long_t> received = simulated->receivedCommands(uint16_t(command));
    QCOMPARE(int(std::count_if(received.cbegin(), received.cend(),
                               [](const mavlink_command_long_t& sent) { return sent.param1 == commandParam; })),
             1);
    QCOMPARE(completions.size(), 1);
    QCOMPARE(completions.first().first().value<SensorsController::CalType_t>(), calTypeOf(start));
    QCOMPARE(logLines(_item("statusLog")).constLast(), QStringLiteral("Successfully completed"));
    const QStringList shown = _shown->texts();
    QVERIFY2(std::none_of(shown.cbegin(), shown.cend(),
                          [](const QString& text) { return text.startsWith(QLatin1String("Vehicle did not respond")); }),
             qPrintable(shown.join(QLatin1Char('|'))));
}

void APMSensorsComponentControllerOwedAnswerTest::earlierQueuedCommandsAnswerIsNotTheStarts_data()
{
    QTest::addColumn<Start>("start");

    QTest::newRow("compass-motor not taken by it") << Start::CompassMot;
    QTest::newRow("gyro not ended by it") << Start::Gyro;
}

// Another page's calibration command (the radio page's stop, say) still waits
// for its answer when the start is asked for: the start waits for that
// answer, which neither takes nor ends this calibration, then goes out, and
// the next answer is its own.
void APMSensorsComponentControllerOwedAnswerTest::earlierQueuedCommandsAnswerIsNotTheStarts()
{
    QFETCH(Start, start);

    Vehicle* vehicle = _vehicle.vehicle();
    const CalibrationAnswersByHand answersByHand(_vehicle);
    SimulatedVehicle* simulated = _vehicle.simulated();
    SensorsController* controller = _controller();
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);
    mavlink_command_ack_t accepted{};
    accepted.command = MAV_CMD_PREFLIGHT_CALIBRATION;
    accepted.result = MAV_RESULT_ACCEPTED;

    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION, false);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1,
                              calibrationWaitMs);
    _start(start);
    QVERIFY(controller->startHeld());
    QVERIFY(!controller->startAnswerPending());
    QVERIFY(logLines(_item("statusLog")).contains(waitingForEarlierAnswer));

    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, accepted);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2,
                              calibrationWaitMs);
    QVERIFY(!vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION));
    QVERIFY(controller->startAnswerPending());
    if (start == Start::CompassMot) {
        controller->nextClicked();
    }
    QVERIFY(completions.isEmpty());
    QCOMPARE(buttonsEnabled.size(), 1);

    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, accepted);
    QTRY_VERIFY_WITH_TIMEOUT(!controller->startAnswerPending(), calibrationWaitMs);
    if (start == Start::CompassMot) {
        controller->nextClicked();
        // The run's closing answer and its outcome.
        simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, accepted);
        mavlink_statustext_t outcome{};
        outcome.severity = MAV_SEVERITY_INFO;
        std::strncpy(outcome.text, "Calibration successful", sizeof(outcome.text));
        simulated->sendMessage(MAVLINK_MSG_ID_STATUSTEXT, outcome);
    }
    QTRY_COMPARE_WITH_TIMEOUT(completions.size(), 1, calibrationWaitMs);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void APMSensorsComponentControllerOwedAnswerTest::closingAnswerEndsNoLaterStart_data()
{
    QTest::addColumn<bool>("anotherWindow");
    QTest::addColumn<int>("gyroResult");

    QTest::newRow("gyro asked of the page, refused") << false << int(MAV_RESULT_FAILED);
    QTest::newRow("gyro asked in another window, refused") << true << int(MAV_RESULT_FAILED);
    QTest::newRow("gyro asked in another window, accepted") << true << int(MAV_RESULT_ACCEPTED);
}

// Next ends ArduCopter's compass-motor run, and a gyro calibration is asked
// for before the vehicle has left the run and sent its closing answer. On a
// slow link the gyro start would reach the vehicle after that, and be
// answered after the closing ACCEPTED: the gyro start waits for the closing
// answer, then goes out and ends on its own answer, and the run ends on its
// closing answer and outcome.
void APMSensorsComponentControllerOwedAnswerTest::closingAnswerEndsNoLaterStart()
{
    QFETCH(bool, anotherWindow);
    QFETCH(int, gyroResult);

    SimulatedVehicle* simulated = _vehicle.simulated();
    SimulatedCompassMotorRun* run = simulated->compassMotorRun();
    run->holdLeaving();
    SensorsController* compassMotor = _controller();
    QSignalSpy compassMotorCompletions(compassMotor, &SensorsController::calibrationComplete);
    compassMotor->calibrateMotorInterference();
    QTRY_VERIFY_WITH_TIMEOUT(!compassMotor->startAnswerPending(), calibrationWaitMs);
    run->setThrottle(raisedThrottle);
    compassMotor->nextClicked();
    QTRY_COMPARE_WITH_TIMEOUT(_groundStationAcks(), 1, calibrationWaitMs);
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION,
                                SimulatedCommandScript().ack(static_cast<MAV_RESULT>(gyroResult)));

    std::unique_ptr<QObject> otherPage;
    QObject* gyroPage = _page.get();
    if (anotherWindow) {
        _otherEngine = std::make_unique<QQmlEngine>();
        QQmlComponent component(_otherEngine.get(), QUrl(QStringLiteral("qrc:/qml/APMSensorsComponent.qml")));
        otherPage.reset(component.create());
        QVERIFY2(otherPage, qPrintable(component.errorString()));
        gyroPage = otherPage.get();
    }
    auto* gyro = gyroPage->property("controller").value<SensorsController*>();
    QSignalSpy gyroButtons(gyro, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy gyroCompletions(gyro, &SensorsController::calibrationComplete);
    gyro->calibrateGyro();
    run->releaseLeaving();

    QTRY_VERIFY_WITH_TIMEOUT(!gyroButtons.isEmpty() && gyroButtons.last().first().toBool(), calibrationWaitMs);
    const QStringList log = logLines(gyroPage->findChild<QObject*>(QStringLiteral("statusLog")));
    if (gyroResult == MAV_RESULT_ACCEPTED) {
        QCOMPARE(gyroCompletions.size(), 1);
        QCOMPARE(gyroCompletions.first().first().value<SensorsController::CalType_t>(), SensorsController::CalTypeGyro);
        QCOMPARE(log.constLast(), QStringLiteral("Successfully completed"));
    } else {
        QVERIFY2(gyroCompletions.isEmpty(), qPrintable(log.join(QLatin1Char('|'))));
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{QStringLiteral("Failed"), QStringLiteral("The vehicle answered MAV_RESULT_FAILED")}));
        QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(failureMessage), calibrationWaitMs);
    }
    QVERIFY2(log.contains(waitingForEarlierAnswer), qPrintable(log.join(QLatin1Char('|'))));
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2);
    if (anotherWindow) {
        QCOMPARE(compassMotorCompletions.size(), 1);
        QCOMPARE(compassMotorCompletions.first().first().value<SensorsController::CalType_t>(),
                 SensorsController::CalTypeCompassMot);
        QVERIFY(logLines(_item("statusLog")).contains(calibrationSuccessful));
    }
    QVERIFY(!_vehicle.vehicle()->calibrationAnswerOwed());
}

void APMSensorsComponentControllerOwedAnswerTest::everyStartWaitsForTheRunsClosingAnswer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("kindParam"); // the parameter, 1 to 7, that names the kind
    QTest::addColumn<float>("kindValue");
    QTest::addColumn<bool>("askerGone");

    QTest::newRow("ESC calibration") << int(Vehicle::CalibrationEsc) << 7 << 1.0f << false;
    QTest::newRow("radio calibration") << int(Vehicle::CalibrationRadio) << 4 << 1.0f << false;
    QTest::newRow("radio trims") << int(Vehicle::CalibrationCopyTrims) << 4 << 2.0f << false;
    QTest::newRow("ESC calibration whose asker has gone") << int(Vehicle::CalibrationEsc) << 7 << 1.0f << true;
}

// Every caller of the vehicle's calibration start (the sensors pages, the
// ESC calibration, the radio page) follows one rule: a start asked while a
// compass-motor run's closing answer is owed goes out after it, and ends on
// its own answer; a held start whose asker has gone never goes out. The
// vehicle leaves the run only once the test lets it: a start sent at once
// would reach it before its closing answer.
void APMSensorsComponentControllerOwedAnswerTest::everyStartWaitsForTheRunsClosingAnswer()
{
    QFETCH(int, kind);
    QFETCH(int, kindParam);
    QFETCH(float, kindValue);
    QFETCH(bool, askerGone);

    Vehicle* vehicle = _vehicle.vehicle();
    SimulatedVehicle* simulated = _vehicle.simulated();
    SimulatedCompassMotorRun* run = simulated->compassMotorRun();
    run->holdLeaving();
    SensorsController* controller = _controller();
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);
    controller->calibrateMotorInterference();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->startAnswerPending(), calibrationWaitMs);
    run->setThrottle(raisedThrottle);
    controller->nextClicked();
    QTRY_COMPARE_WITH_TIMEOUT(_groundStationAcks(), 1, calibrationWaitMs);
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, SimulatedCommandScript().ack(MAV_RESULT_DENIED));
    QSignalSpy answers(vehicle, &Vehicle::calibrationAnswered);
    // Whether each start reached the vehicle before it sent the closing answer.
    QList<bool> startsBeforeClosingAnswer;
    QObject startWatch;
    connect(simulated, &SimulatedVehicle::messageReceived, &startWatch,
            [run, &startsBeforeClosingAnswer](const mavlink_message_t& message) {
                if (message.msgid == MAVLINK_MSG_ID_COMMAND_LONG &&
                    mavlink_msg_command_long_get_command(&message) == MAV_CMD_PREFLIGHT_CALIBRATION) {
                    startsBeforeClosingAnswer.append(run->going() || run->leaving());
                }
            });

    auto asker = std::make_unique<QObject>();
    const int request = vehicle->startCalibration(static_cast<Vehicle::CalibrationType>(kind), asker.get());
    if (askerGone) {
        asker.reset();
    }
    QVERIFY(_stationMessagesRead());
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);
    run->releaseLeaving();

    QTRY_COMPARE_WITH_TIMEOUT(completions.size(), 1, calibrationWaitMs);
    QCOMPARE(completions.first().first().value<SensorsController::CalType_t>(), SensorsController::CalTypeCompassMot);
    if (askerGone) {
        QCoreApplication::sendPostedEvents(vehicle, QEvent::MetaCall);
        QVERIFY(!vehicle->calibrationAnswerOwed());
        QVERIFY(answers.isEmpty());
        QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, calibrationWaitMs);
    QCOMPARE(answers.first().at(0).toInt(), request);
    QCOMPARE(answers.first().at(1).toInt(), int(MAV_RESULT_DENIED));
    QCOMPARE(startsBeforeClosingAnswer, QList<bool>{false});
    const QList<mavlink_command_long_t> starts = simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION);
    QCOMPARE(starts.size(), 2);
    const std::array<float, 7> params = {starts.last().param1, starts.last().param2, starts.last().param3,
                                         starts.last().param4, starts.last().param5, starts.last().param6,
                                         starts.last().param7};
    QCOMPARE(params.at(size_t(kindParam - 1)), kindValue);
}

void APMSensorsComponentControllerSlowAnswerTest::answerAfterTheVehiclesWorkEndsTheCalibration_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<int>("workMs");
    QTest::addColumn<int>("result");

    QTest::newRow("gyro accepted after its routine") << Start::Gyro << gyroRoutineMaxMs << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("gyro failed after its routine") << Start::Gyro << gyroRoutineMaxMs << int(MAV_RESULT_FAILED);
    QTest::newRow("level accepted after the gyro routine")
        << Start::Level << gyroRoutineMaxMs << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("level failed after the gyro routine") << Start::Level << gyroRoutineMaxMs << int(MAV_RESULT_FAILED);
    QTest::newRow("six-side accepted after the gyro routine, then its sides")
        << Start::Accel << gyroRoutineMaxMs << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("six-side failed after the gyro routine")
        << Start::Accel << gyroRoutineMaxMs << int(MAV_RESULT_FAILED);
    QTest::newRow("simple accelerometer accepted after its work")
        << Start::AccelFast << simpleAccelMaxMs << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("simple accelerometer failed after its work")
        << Start::AccelFast << simpleAccelMaxMs << int(MAV_RESULT_FAILED);
}

// ArduPilot answers these starts only once its work is over, as late as the
// vehicle may honestly take, sending nothing but heartbeats and its notice
// meanwhile: the page waits, and the answer ends the calibration as the
// vehicle says; an accepted six-side start goes on with its sides.
void APMSensorsComponentControllerSlowAnswerTest::answerAfterTheVehiclesWorkEndsTheCalibration()
{
    QFETCH(Start, start);
    QFETCH(int, workMs);
    QFETCH(int, result);

    const auto answer = static_cast<MAV_RESULT>(result);
    SimulatedCommandScript script = SimulatedCommandScript().work(workMs, initialisingEveryMs).ack(answer);
    const bool sides = start == Start::Accel && answer == MAV_RESULT_ACCEPTED;
    if (sides) {
        script.message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_LEVEL))
            .awaitGroundStationAck()
            .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_LEFT))
            .awaitGroundStationAck()
            .message(MAVLINK_MSG_ID_COMMAND_LONG, sideRequest(ACCELCAL_VEHICLE_POS_SUCCESS));
    }
    SimulatedVehicle* simulated = _vehicle.simulated();
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, script);
    SensorsController* controller = _controller();
    _vehicle.vehicle()->setCalibrationTiming(scaledTiming());
    connect(controller, &SensorsController::orientationCalSidesInProgressChanged, this, [controller] {
        for (const char* side : {"Down", "Left"}) {
            if (controller->property(qPrintable(QStringLiteral("orientationCal%1SideInProgress").arg(side))).toBool()) {
                controller->nextClicked();
                return;
            }
        }
    });
    QSignalSpy buttonsEnabled(controller, &SensorsController::setAllCalButtonsEnabled);
    QSignalSpy completions(controller, &SensorsController::calibrationComplete);

    _start(start);
    QTRY_VERIFY_WITH_TIMEOUT(!buttonsEnabled.isEmpty() && buttonsEnabled.last().first().toBool(), calibrationWaitMs);

    QCOMPARE(buttonsEnabled.size(), 2);
    const QStringList log = logLines(_item("statusLog"));
    QVERIFY2(!log.contains(noAnswer), qPrintable(log.join(QLatin1Char('|'))));
    QCOMPARE(log.contains(keepStill), start != Start::AccelFast);
    QVERIFY(!log.contains(QStringLiteral("Initialising ArduPilot")));
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);
    QVERIFY(_communicationLostEnabled());
    if (answer == MAV_RESULT_FAILED) {
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{QStringLiteral("Failed"), QStringLiteral("The vehicle answered MAV_RESULT_FAILED")}));
        QVERIFY(completions.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(_shown->texts().contains(failureMessage), calibrationWaitMs);
        return;
    }
    QCOMPARE(completions.size(), 1);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    if (sides) {
        QCOMPARE(_groundStationAcks(), 2);
        QCOMPARE(_item("orientationCalAreaHelpText")->property("text").toString(),
                 QStringLiteral("Calibration complete"));
    } else {
        QCOMPARE(log.constLast(), QStringLiteral("Successfully completed"));
    }
}

TAV_REGISTER_APP_TEST(APMSensorsComponentControllerTest)
TAV_REGISTER_APP_TEST(APMSensorsComponentControllerOwedAnswerTest)
TAV_REGISTER_APP_TEST(APMSensorsComponentControllerSlowAnswerTest)
#include "APMSensorsComponentControllerTest.moc"
