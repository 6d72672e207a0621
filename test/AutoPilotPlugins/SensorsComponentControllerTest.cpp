#include "SensorsComponentController.h"

#include "CommTestHelpers.h"
#include "FirmwarePluginManager.h"
#include "MultiVehicleManager.h"
#include "PX4SetupVehicle.h"
#include "PendingCommands.h"
#include "SimulatedCommandScript.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// A sensors page in miniature: it assigns one of the ten items.
const QByteArray sensorsPage = R"(
import QtQuick 2.15
import Tavrion.Controllers 1.0
Item {
    property alias controller: controller
    Text { id: helpText }
    SensorsComponentController {
        id: controller
        orientationCalAreaHelpText: helpText
    }
}
)";

const QStringList itemNames = {"statusLog", "progressBar", "compassButton", "gyroButton", "accelButton",
    "airspeedButton", "levelButton", "cancelButton", "setOrientationsButton"};
const QStringList calibrationButtons = {QStringLiteral("compassButton"), QStringLiteral("gyroButton"),
    QStringLiteral("accelButton"), QStringLiteral("airspeedButton"), QStringLiteral("levelButton"),
    QStringLiteral("setOrientationsButton")};

// Upper bounds that only end a hung test.
constexpr int sensorsWaitMs = TavTestWaits::arrivalMs;
// A start deadline no case reaches unless it asks for it.
constexpr int heldStartAnswerMs = 600000;

// The sides in the order of the masks below: bit 0 Down up to bit 5 TailDown.
const QStringList sideNames = {QStringLiteral("Down"), QStringLiteral("UpsideDown"), QStringLiteral("Left"),
    QStringLiteral("Right"), QStringLiteral("NoseDown"), QStringLiteral("TailDown")};
constexpr int downSide = 1 << 0;
constexpr int leftSide = 1 << 2;
constexpr int noseDownSide = 1 << 4;
constexpr int allSides = 0x3f;

const QString placeText =
    QStringLiteral("Place your vehicle into one of the Incomplete orientations shown below and hold it still");
const QString failureMessage = QStringLiteral("Calibration failed. Calibration log will be displayed.");

// Bit 5 Down and bit 1 NoseDown.
constexpr double magSides = 34;

// The airframe is chosen: only the sensors wait for their setup.
QList<SimulatedParameter> px4SensorParameters()
{
    return {{QStringLiteral("SYS_AUTOSTART"), MAV_PARAM_TYPE_INT32, 4001},
        {QStringLiteral("CAL_MAG_SIDES"), MAV_PARAM_TYPE_INT32, magSides},
        {QStringLiteral("CAL_MAG0_ID"), MAV_PARAM_TYPE_INT32, 0}, {QStringLiteral("CAL_MAG0_ROT"), MAV_PARAM_TYPE_INT32, 0},
        // PX4 has the slots of every magnetometer it can take, fitted or not.
        {QStringLiteral("CAL_MAG1_ID"), MAV_PARAM_TYPE_INT32, 0}, {QStringLiteral("CAL_MAG1_ROT"), MAV_PARAM_TYPE_INT32, 0},
        {QStringLiteral("CAL_MAG2_ID"), MAV_PARAM_TYPE_INT32, 0}, {QStringLiteral("CAL_MAG2_ROT"), MAV_PARAM_TYPE_INT32, 0},
        {QStringLiteral("CAL_GYRO0_ID"), MAV_PARAM_TYPE_INT32, 0}, {QStringLiteral("CAL_ACC0_ID"), MAV_PARAM_TYPE_INT32, 0},
        {QStringLiteral("SENS_BOARD_ROT"), MAV_PARAM_TYPE_INT32, 0}};
}

// The lines the page's log shows.
QStringList logLines(QObject* statusLog)
{
    return statusLog->property("text").toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The calibration command sent before a start.
enum class EarlierCommand {
    Cancel,       // of a running calibration
    EndedStart,   // a start the page ended unanswered at its deadline
    ClosedPagesStart,  // a start of the page, closed and opened again
    ClosedPagesStartInAnotherWindow,  // the same, opened again from another engine
};

const QString waitingForEarlierAnswer =
    QStringLiteral("Waiting for the vehicle to answer an earlier calibration command...");

// The vehicle's answer to a calibration command: its answer, then its texts in order.
SimulatedCommandScript textScript(const QStringList& texts, MAV_RESULT result = MAV_RESULT_ACCEPTED)
{
    SimulatedCommandScript script;
    script.ack(result);
    for (const QString& text : texts) {
        script.statusText(MAV_SEVERITY_INFO, text);
    }
    return script;
}

// The log lines of a start the vehicle refused with this answer alone.
QStringList refusalLines(MAV_RESULT result)
{
    QStringList lines{QStringLiteral("The vehicle answered ") + TavMAVLink::mavResultToString(result)};
    if (result == MAV_RESULT_TEMPORARILY_REJECTED) {
        lines.append(QStringLiteral("It refuses while it is armed or busy with another calibration."));
    }
    return lines;
}

// Who asks for the factory reset.
enum class ResetAsker {
    ThisPage,
    ThisPageTwice,   // the second time before the vehicle answered the first
    ThisPageClosed,  // the page closed before the vehicle answered
    AnotherPage,     // the parameter editor, the Wi-Fi bridge
};

} // namespace

Q_DECLARE_METATYPE(EarlierCommand)
Q_DECLARE_METATYPE(ResetAsker)

// The PX4 sensor page's controller as QML makes it.
class SensorsComponentControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void startsClearedAndBoundToOfflineVehicle();
    void bindsActiveVehicle();
    // On the PX4 vehicle the tests below share.
    void calibrateSendsItsCommand_data();
    void calibrateSendsItsCommand();
    void textsDriveTheSides_data();
    void textsDriveTheSides();
    void progressTextsAreNotLogged_data();
    void progressTextsAreNotLogged();
    void calibrationEnds_data();
    void calibrationEnds();
    void unsupportedVersionOnlyLogs_data();
    void unsupportedVersionOnlyLogs();
    void unansweredStartEndsAtItsDeadline_data();
    void unansweredStartEndsAtItsDeadline();
    void startAnswerDecides_data();
    void startAnswerDecides();
    void earlierAnswerIsNotTheStarts_data();
    void earlierAnswerIsNotTheStarts();
    void lostStartAnswerHoldsOnlyTheNextStart_data();
    void lostStartAnswerHoldsOnlyTheNextStart();
    void secondClickWhileStartWaitsSendsNothing_data();
    void secondClickWhileStartWaitsSendsNothing();
    void textsOfAnotherSystemAreIgnored();
    void factoryResetIsConfirmed_data();
    void factoryResetIsConfirmed();

private:
    // The page's controller; null (with the errors logged) when QML failed.
    QObject* _createPage();
    // The sensors page, from the engine, on the shared PX4 vehicle; false
    // after a failed check.
    bool _openPageFrom(QQmlEngine* engine);
    // The sensors page on the shared PX4 vehicle; false after a failed check.
    bool _openSensorsPage();
    QObject* _item(const QString& name) const { return _page->findChild<QObject*>(name); }
    SensorsComponentController* _controller() const
    {
        return qobject_cast<SensorsComponentController*>(_page->property("controller").value<QObject*>());
    }
    // Starts the calibration through its button; the vehicle answers with the texts.
    void _calibrate(const QString& button, const QStringList& texts);
    // The mask of the sides whose flag of the kind (Done, Visible, InProgress, Rotate) is set.
    int _sides(const QString& kind) const;
    bool _logEndsWith(const QString& line) const
    {
        const QStringList lines = logLines(_item(QStringLiteral("statusLog")));
        return !lines.isEmpty() && lines.last() == line;
    }
    QString _helpText() const { return _item(QStringLiteral("orientationCalAreaHelpText"))->property("text").toString(); }
    // The start of the button ended as refused with the lines, at once: the
    // deadline is held far beyond the wait.
    void _checkRefusedAtOnce(const QString& button, const QStringList& refusal);

    QQmlEngine _engine;
    // Another window's engine, where a case opens the page there.
    std::unique_ptr<QQmlEngine> _otherEngine;
    std::unique_ptr<QObject> _page;
    std::unique_ptr<PX4SetupVehicle> _px4;
};

void SensorsComponentControllerTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    // The PX4 plugin registers the controller when the first PX4 vehicle asks for it.
    tavApp()->toolbox()->firmwarePluginManager()->firmwarePluginForAutopilot(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
}

void SensorsComponentControllerTest::cleanupTestCase()
{
    _page.reset();
    _px4.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void SensorsComponentControllerTest::cleanup()
{
    _page.reset();
    _otherEngine.reset();
    if (_px4) {
        // No answer a case still awaits holds the next case's start back.
        if (_px4->vehicle()) {
            _px4->vehicle()->expireCalibrationAnswers();
        }
        _px4->simulated()->clearCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION);
        _px4->simulated()->clearCommandScript(MAV_CMD_PREFLIGHT_STORAGE);
        _px4->simulated()->setCommandResult(MAV_CMD_PREFLIGHT_STORAGE, MAV_RESULT_ACCEPTED);
        if (_px4->vehicle()) {
            _px4->vehicle()->setCommandTiming({});
        }
    } else {
        QVERIFY(VehicleTestHelpers::closeEverything());
    }
}

bool SensorsComponentControllerTest::_openSensorsPage()
{
    if (!_px4) {
        _px4 = std::make_unique<PX4SetupVehicle>();
        if (!_px4->connect(MAV_TYPE_QUADROTOR, {1, 14, 0}, px4SensorParameters())) return false;
    }
    // The page binds the active vehicle, which stays the one of an earlier case
    // until that vehicle's link has gone.
    MultiVehicleManager* vehicles = tavApp()->toolbox()->multiVehicleManager();
    if (!QTest::qWaitFor([this, vehicles] { return _px4->vehicle() && vehicles->activeVehicle() == _px4->vehicle(); }, sensorsWaitMs)) {
        return false;
    }
    // An earlier case may end, or fail, with its calibration or cancel still
    // unanswered; this case's calibration would be refused as its twin.
    Vehicle* vehicle = _px4->vehicle();
    if (!PendingCommands::waitUntilSettled(vehicle, vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION)) {
        return false;
    }
    vehicle->setCalibrationTiming({heldStartAnswerMs, heldStartAnswerMs, heldStartAnswerMs});
    tavApp()->showAppMessage(QStringLiteral("marker"));
    _px4->simulated()->clearReceivedMessages();
    return _openPageFrom(&_engine);
}

bool SensorsComponentControllerTest::_openPageFrom(QQmlEngine* engine)
{
    _page.reset();
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qml/SensorsComponent.qml")));
    _page.reset(component.create());
    if (!_page || !_controller()) {
        qWarning() << component.errorString();
        return false;
    }
    _controller()->setTiming({heldStartAnswerMs});
    return _controller()->property("vehicle").value<Vehicle*>() == _px4->vehicle();
}

void SensorsComponentControllerTest::_calibrate(const QString& button, const QStringList& texts)
{
    _px4->simulated()->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, textScript(texts));
    QMetaObject::invokeMethod(_item(button), "clicked");
}

int SensorsComponentControllerTest::_sides(const QString& kind) const
{
    int mask = 0;
    for (int side = 0; side < sideNames.size(); ++side) {
        const QString property = QStringLiteral("orientationCal%1Side%2").arg(sideNames[side], kind);
        if (_controller()->property(qPrintable(property)).toBool()) {
            mask |= 1 << side;
        }
    }
    return mask;
}

QObject* SensorsComponentControllerTest::_createPage()
{
    QQmlComponent component(&_engine);
    component.setData(sensorsPage, QUrl());
    _page.reset(component.create());
    if (!_page) {
        qWarning() << component.errors();
        return nullptr;
    }
    return _page->property("controller").value<QObject*>();
}

void SensorsComponentControllerTest::startsClearedAndBoundToOfflineVehicle()
{
    QObject* controller = _createPage();
    QVERIFY(controller);

    QCOMPARE(controller->property("vehicle").value<Vehicle*>(),
        tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle());
    for (const QString& name : itemNames) {
        QVERIFY2(!controller->property(qPrintable(name)).value<QQuickItem*>(), qPrintable(name));
    }
    QVERIFY(controller->property("orientationCalAreaHelpText").value<QQuickItem*>());
    const QMetaObject* metaObject = controller->metaObject();
    int flags = 0;
    // The orientation flags and the cancel wait come from the base the
    // ArduPilot sensors page shares.
    for (int i = metaObject->superClass()->propertyOffset(); i < metaObject->propertyCount(); ++i) {
        const QMetaProperty property = metaObject->property(i);
        if (property.type() == QVariant::Bool) {
            QVERIFY2(!property.read(controller).toBool(), property.name());
            ++flags;
        }
    }
    // showOrientationCalArea, 24 orientation flags, waitingForCancel.
    QCOMPARE(flags, 26);
}

void SensorsComponentControllerTest::bindsActiveVehicle()
{
    const SharedLinkInterfacePtr link = CommTestHelpers::openUdpLink(QStringLiteral("sensors"));
    QVERIFY(link);
    Vehicle* vehicle = VehicleTestHelpers::createVehicle(link.get(), 9);
    QVERIFY(vehicle);
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), vehicle,
                              TavTestWaits::arrivalMs);

    QObject* controller = _createPage();
    QVERIFY(controller);

    QCOMPARE(controller->property("vehicle").value<Vehicle*>(), vehicle);
}

void SensorsComponentControllerTest::calibrateSendsItsCommand_data()
{
    QTest::addColumn<QString>("button");
    // Parameter 1 to 7 of MAV_CMD_PREFLIGHT_CALIBRATION.
    QTest::addColumn<QVector<float>>("params");

    QTest::newRow("compass") << QStringLiteral("compassButton") << QVector<float>{0, 1, 0, 0, 0, 0, 0};
    QTest::newRow("gyro") << QStringLiteral("gyroButton") << QVector<float>{1, 0, 0, 0, 0, 0, 0};
    QTest::newRow("accelerometer") << QStringLiteral("accelButton") << QVector<float>{0, 0, 0, 0, 1, 0, 0};
    QTest::newRow("level") << QStringLiteral("levelButton") << QVector<float>{0, 0, 0, 0, 2, 0, 0};
    QTest::newRow("airspeed") << QStringLiteral("airspeedButton") << QVector<float>{0, 0, 0, 0, 0, 1, 0};
}

void SensorsComponentControllerTest::calibrateSendsItsCommand()
{
    QFETCH(QString, button);
    QFETCH(QVector<float>, params);
    QVERIFY(_openSensorsPage());
    QVERIFY(_controller()->usingUDPLink());

    QMetaObject::invokeMethod(_item(button), "clicked");

    QTRY_VERIFY_WITH_TIMEOUT(!_px4->simulated()->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).isEmpty(),
                             sensorsWaitMs);
    const QList<mavlink_command_long_t> calibrations =
        _px4->simulated()->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION);
    QCOMPARE(calibrations.size(), 1);
    const mavlink_command_long_t& sent = calibrations.first();
    QCOMPARE((QVector<float>{sent.param1, sent.param2, sent.param3, sent.param4, sent.param5, sent.param6,
                 sent.param7}),
        params);
    // Until the vehicle says it started, there is nothing to cancel.
    QVERIFY(!_item(QStringLiteral("cancelButton"))->property("enabled").toBool());
}

void SensorsComponentControllerTest::textsDriveTheSides_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("visible");
    QTest::addColumn<int>("inProgress");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<int>("done");
    QTest::addColumn<QString>("helpText");

    const QString magStart = QStringLiteral("[cal] calibration started: 2 mag");
    const QString accelStart = QStringLiteral("[cal] calibration started: 2 accel");
    QTest::newRow("compass with CAL_MAG_SIDES 34") << QStringLiteral("compassButton") << QStringList{magStart}
                                                   << (downSide | noseDownSide) << 0 << 0 << 0 << placeText;
    QTest::newRow("accelerometer shows all sides") << QStringLiteral("accelButton") << QStringList{accelStart}
                                                   << allSides << 0 << 0 << 0 << placeText;
    QTest::newRow("gyro shows Down") << QStringLiteral("gyroButton")
                                     << QStringList{QStringLiteral("[cal] calibration started: 2 gyro")} << downSide << 0
                                     << 0 << 0 << placeText;
    QTest::newRow("compass side turns while detected")
        << QStringLiteral("compassButton") << QStringList{magStart, QStringLiteral("[cal] down orientation detected")}
        << (downSide | noseDownSide) << downSide << downSide << 0
        << QStringLiteral("Rotate the vehicle continuously as shown in the diagram until marked as Completed");
    QTest::newRow("accelerometer side held still")
        << QStringLiteral("accelButton") << QStringList{accelStart, QStringLiteral("[cal] down orientation detected")}
        << allSides << downSide << 0 << 0 << QStringLiteral("Hold still in the current orientation");
    QTest::newRow("side done")
        << QStringLiteral("accelButton")
        << QStringList{accelStart, QStringLiteral("[cal] left orientation detected"),
               QStringLiteral("[cal] left side done, rotate to a different side")}
        << allSides << 0 << 0 << leftSide
        << QStringLiteral("Place you vehicle into one of the orientations shown below and hold it still");
    QTest::newRow("side already completed")
        << QStringLiteral("accelButton") << QStringList{accelStart, QStringLiteral("[cal] front side already completed")}
        << allSides << 0 << 0 << 0
        << QStringLiteral("Orientation already completed, place you vehicle into one of the incomplete orientations "
                          "shown below and hold it still");
    QTest::newRow("texts without the prefix change nothing")
        << QStringLiteral("accelButton") << QStringList{accelStart, QStringLiteral("down orientation detected")}
        << allSides << 0 << 0 << 0 << placeText;
}

void SensorsComponentControllerTest::textsDriveTheSides()
{
    QFETCH(QString, button);
    QFETCH(QStringList, texts);
    QFETCH(int, visible);
    QFETCH(int, inProgress);
    QFETCH(int, rotate);
    QFETCH(int, done);
    QFETCH(QString, helpText);
    QVERIFY(_openSensorsPage());

    _calibrate(button, texts);

    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(texts.last()), sensorsWaitMs);
    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))), texts);
    QCOMPARE(_sides(QStringLiteral("Visible")), visible);
    QCOMPARE(_sides(QStringLiteral("InProgress")), inProgress);
    QCOMPARE(_sides(QStringLiteral("Rotate")), rotate);
    QCOMPARE(_sides(QStringLiteral("Done")), done);
    QCOMPARE(_helpText(), helpText);
    QVERIFY(_controller()->property("showOrientationCalArea").toBool());
    QCOMPARE(_item(QStringLiteral("progressBar"))->property("value").toDouble(), 0.0);
    QVERIFY(_item(QStringLiteral("cancelButton"))->property("enabled").toBool());
    for (const QString& name : calibrationButtons) {
        QVERIFY2(!_item(name)->property("enabled").toBool(), qPrintable(name));
    }
}

void SensorsComponentControllerTest::progressTextsAreNotLogged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("progress");

    QTest::newRow("a number") << QStringLiteral("[cal] progress <45>") << 0.45;
    QTest::newRow("letters") << QStringLiteral("[cal] progress <4a>") << 0.0;
}

void SensorsComponentControllerTest::progressTextsAreNotLogged()
{
    QFETCH(QString, text);
    QFETCH(double, progress);
    QVERIFY(_openSensorsPage());
    const QString start = QStringLiteral("[cal] calibration started: 2 accel");
    const QString after = QStringLiteral("[cal] down orientation detected");

    _calibrate(QStringLiteral("accelButton"), {start, text, after});

    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(after), sensorsWaitMs);
    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))), (QStringList{start, after}));
    // The bar takes the fraction as a float.
    QCOMPARE(_item(QStringLiteral("progressBar"))->property("value").toFloat(), float(progress));
}

void SensorsComponentControllerTest::calibrationEnds_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("endText");
    QTest::addColumn<int>("logResets");
    QTest::addColumn<int>("magCompletes");
    QTest::addColumn<bool>("areaShown");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("message");

    const QString done = QStringLiteral("[cal] calibration done: took 12 s");
    const QString cancelled = QStringLiteral("[cal] calibration cancelled");
    QTest::newRow("compass succeeded") << QStringLiteral("compassButton") << QStringLiteral("mag") << false << done
                                       << 1 << 1 << true << 1.0 << QStringLiteral("marker");
    QTest::newRow("level succeeded keeps the log")
        << QStringLiteral("levelButton") << QStringLiteral("level") << false << done << 0 << 0 << false << 1.0
        << QStringLiteral("marker");
    QTest::newRow("airspeed succeeded keeps the log")
        << QStringLiteral("airspeedButton") << QStringLiteral("airspeed") << false << done << 0 << 0 << false << 1.0
        << QStringLiteral("marker");
    QTest::newRow("cancelled on request") << QStringLiteral("accelButton") << QStringLiteral("accel") << true
                                          << cancelled << 1 << 0 << false << 0.0 << QStringLiteral("marker");
    QTest::newRow("cancelled unasked is a failure") << QStringLiteral("accelButton") << QStringLiteral("accel")
                                                    << false << cancelled << 0 << 0 << false << 0.0 << failureMessage;
    QTest::newRow("failed") << QStringLiteral("gyroButton") << QStringLiteral("gyro") << false
                            << QStringLiteral("[cal] calibration failed: motion detected") << 0 << 0 << false << 0.0
                            << failureMessage;
}

void SensorsComponentControllerTest::calibrationEnds()
{
    QFETCH(QString, button);
    QFETCH(QString, kind);
    QFETCH(bool, cancel);
    QFETCH(QString, endText);
    QFETCH(int, logResets);
    QFETCH(int, magCompletes);
    QFETCH(bool, areaShown);
    QFETCH(double, progress);
    QFETCH(QString, message);
    QVERIFY(_openSensorsPage());
    QSignalSpy resets(_controller(), &SensorsComponentController::resetStatusTextArea);
    QSignalSpy magCompleted(_controller(), &SensorsComponentController::magCalComplete);
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // take the dialog after the calibration's own.
    const TavTestApplication::ShownMessages shown;
    const QString start = QStringLiteral("[cal] calibration started: 2 ") + kind;
    // Finishing clears the wait for a cancel, asked for or not.
    std::unique_ptr<QSignalSpy> finished;
    if (cancel) {
        _calibrate(button, {start});
        QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(start), sensorsWaitMs);
        // The vehicle answers the cancel request with its end text.
        _px4->simulated()->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, textScript({endText}));
        QMetaObject::invokeMethod(_item(QStringLiteral("cancelButton")), "clicked");
        QVERIFY(_controller()->property("waitingForCancel").toBool());
        finished = std::make_unique<QSignalSpy>(_controller(), &SensorsComponentController::waitingForCancelChanged);
    } else {
        finished = std::make_unique<QSignalSpy>(_controller(), &SensorsComponentController::waitingForCancelChanged);
        _calibrate(button, {start, endText});
    }

    QVERIFY(finished->count() || finished->wait(sensorsWaitMs));
    QVERIFY(!_controller()->property("waitingForCancel").toBool());
    for (const QString& name : calibrationButtons) {
        QVERIFY2(_item(name)->property("enabled").toBool(), qPrintable(name));
    }
    QCOMPARE(resets.count(), logResets);
    QCOMPARE(magCompleted.count(), magCompletes);
    QCOMPARE(_controller()->property("showOrientationCalArea").toBool(), areaShown);
    QCOMPARE(_item(QStringLiteral("progressBar"))->property("value").toDouble(), progress);
    QTRY_VERIFY_WITH_TIMEOUT(
        message == QLatin1String("marker") ? shown.texts().isEmpty() : shown.texts().contains(message),
        TavTestWaits::arrivalMs);
    QVERIFY(!_item(QStringLiteral("cancelButton"))->property("enabled").toBool());
    if (endText.contains(QLatin1String("done"))) {
        QCOMPARE(_helpText(), QStringLiteral("Calibration complete"));
    }
    // The calibration parameters are asked for again.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (const mavlink_message_t& message :
                _px4->simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_READ)) {
                char id[MAVLINK_MSG_PARAM_REQUEST_READ_FIELD_PARAM_ID_LEN + 1] = {};
                mavlink_msg_param_request_read_get_param_id(&message, id);
                if (QLatin1String(id) == QLatin1String("CAL_MAG0_ID")) return true;
            }
            return false;
        }(),
        sensorsWaitMs);

    // Followed no further: a late text changes nothing.
    const int linesBefore = logLines(_item(QStringLiteral("statusLog"))).size();
    emit _px4->vehicle()->textMessageReceived(_px4->vehicle()->id(), MAV_COMP_ID_AUTOPILOT1, MAV_SEVERITY_INFO,
        QStringLiteral("[cal] calibration started: 2 accel"), QString());
    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))).size(), linesBefore);
    QVERIFY(_item(QStringLiteral("compassButton"))->property("enabled").toBool());
}

void SensorsComponentControllerTest::unsupportedVersionOnlyLogs_data()
{
    QTest::addColumn<QString>("startText");
    QTest::newRow("version 3") << QStringLiteral("[cal] calibration started: 3 accel");
    QTest::newRow("version 2 without a kind") << QStringLiteral("[cal] calibration started: 2");
}

void SensorsComponentControllerTest::unsupportedVersionOnlyLogs()
{
    QFETCH(QString, startText);
    QVERIFY(_openSensorsPage());
    QSignalSpy resets(_controller(), &SensorsComponentController::resetStatusTextArea);
    const QString done = QStringLiteral("[cal] calibration done: took 3 s");

    _calibrate(QStringLiteral("accelButton"), {startText, done});

    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(done), sensorsWaitMs);
    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))),
        (QStringList{startText, QStringLiteral("Unsupported calibration firmware version, using log"), done}));
    QCOMPARE(resets.count(), 0);
    QVERIFY(!_controller()->property("showOrientationCalArea").toBool());
    QCOMPARE(_sides(QStringLiteral("Visible")), 0);
    QCOMPARE(_helpText(), QString());

    // The next calibration understands its texts again.
    const QString accelStart = QStringLiteral("[cal] calibration started: 2 accel");
    _calibrate(QStringLiteral("accelButton"), {accelStart});
    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(accelStart), sensorsWaitMs);
    QCOMPARE(_sides(QStringLiteral("Visible")), allSides);
}

void SensorsComponentControllerTest::unansweredStartEndsAtItsDeadline_data()
{
    QTest::addColumn<QStringList>("texts"); // none: the start is lost
    QTest::addColumn<bool>("ownTimer");     // the deadline's timer ends the wait, not the test

    QTest::newRow("start lost") << QStringList{} << false;
    QTest::newRow("start lost, deadline timer") << QStringList{} << true;
    QTest::newRow("started in time") << QStringList{QStringLiteral("[cal] calibration started: 2 accel")} << false;
}

// A start the vehicle never says it began ends as failed once its deadline
// passes, and gives back the buttons; the start went out once.
void SensorsComponentControllerTest::unansweredStartEndsAtItsDeadline()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, ownTimer);
    QVERIFY(_openSensorsPage());
    const TavTestApplication::ShownMessages shown;
    const QString noAnswer = QStringLiteral("The vehicle did not answer");
    SimulatedVehicle* simulated = _px4->simulated();
    simulated->setCommandScript(
        MAV_CMD_PREFLIGHT_CALIBRATION, texts.isEmpty() ? SimulatedCommandScript() : textScript(texts));
    if (ownTimer) {
        _controller()->setTiming({1});
    }

    QMetaObject::invokeMethod(_item(QStringLiteral("accelButton")), "clicked");

    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, sensorsWaitMs);
    if (ownTimer) {
        QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(noAnswer), sensorsWaitMs);
    } else {
        if (!texts.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(texts.last()), sensorsWaitMs);
        }
        QCOMPARE(_controller()->startAnswerPending(), texts.isEmpty());
        _controller()->expireStartAnswer();
    }

    QVERIFY(!_controller()->startAnswerPending());
    if (!texts.isEmpty()) {
        QCOMPARE(logLines(_item(QStringLiteral("statusLog"))), texts);
        QVERIFY(_item(QStringLiteral("cancelButton"))->property("enabled").toBool());
        QVERIFY(!shown.texts().contains(failureMessage));
        return;
    }
    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))), QStringList{noAnswer});
    for (const QString& name : calibrationButtons) {
        QVERIFY2(_item(name)->property("enabled").toBool(), qPrintable(name));
    }
    QVERIFY(!_item(QStringLiteral("cancelButton"))->property("enabled").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(failureMessage), TavTestWaits::arrivalMs);
    // The capture ended: a late start text changes nothing.
    emit _px4->vehicle()->textMessageReceived(_px4->vehicle()->id(), MAV_COMP_ID_AUTOPILOT1, MAV_SEVERITY_INFO,
        QStringLiteral("[cal] calibration started: 2 accel"), QString());
    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))), QStringList{noAnswer});
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);
}

void SensorsComponentControllerTest::_checkRefusedAtOnce(const QString& button, const QStringList& refusal)
{
    // An earlier failure of the case may have left the same message shown.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    const TavTestApplication::ShownMessages shown;
    const int before = logLines(_item(QStringLiteral("statusLog"))).size();
    QMetaObject::invokeMethod(_item(button), "clicked");

    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(refusal.last()), sensorsWaitMs);
    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))).mid(before), refusal);
    QVERIFY(!_controller()->startAnswerPending());
    for (const QString& name : calibrationButtons) {
        QVERIFY2(_item(name)->property("enabled").toBool(), qPrintable(name));
    }
    QVERIFY(!_item(QStringLiteral("cancelButton"))->property("enabled").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(failureMessage), TavTestWaits::arrivalMs);
}

void SensorsComponentControllerTest::startAnswerDecides_data()
{
    // A refusal of another command reaches the page before the start's answer.
    QTest::addColumn<bool>("otherCommandRefused");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("texts");
    // Empty: the calibration runs.
    QTest::addColumn<QStringList>("refusal");

    const QStringList started{QStringLiteral("[cal] calibration started: 2 gyro")};
    // PX4 refuses a start while armed, or while its last calibration still
    // ends, with the answer alone.
    QTest::newRow("temporarily rejected, as while armed")
        << false << int(MAV_RESULT_TEMPORARILY_REJECTED) << QStringList{}
        << refusalLines(MAV_RESULT_TEMPORARILY_REJECTED);
    QTest::newRow("denied") << false << int(MAV_RESULT_DENIED) << QStringList{} << refusalLines(MAV_RESULT_DENIED);
    QTest::newRow("failed") << false << int(MAV_RESULT_FAILED) << QStringList{} << refusalLines(MAV_RESULT_FAILED);
    QTest::newRow("accepted, then started") << false << int(MAV_RESULT_ACCEPTED) << started << QStringList{};
    QTest::newRow("in progress, then started") << false << int(MAV_RESULT_IN_PROGRESS) << started << QStringList{};
    QTest::newRow("another command refused") << true << int(MAV_RESULT_ACCEPTED) << started << QStringList{};
}

// The vehicle's answer to the start ends it at once when it refuses; an
// acceptance leaves the start to its text.
void SensorsComponentControllerTest::startAnswerDecides()
{
    QFETCH(bool, otherCommandRefused);
    QFETCH(int, result);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, refusal);
    QVERIFY(_openSensorsPage());
    const TavTestApplication::ShownMessages shown;
    SimulatedCommandScript script;
    if (otherCommandRefused) {
        mavlink_command_ack_t other{};
        other.command = MAV_CMD_COMPONENT_ARM_DISARM;
        other.result = MAV_RESULT_DENIED;
        script.message(MAVLINK_MSG_ID_COMMAND_ACK, other);
    }
    script.ack(MAV_RESULT(result));
    for (const QString& text : texts) {
        script.statusText(MAV_SEVERITY_INFO, text);
    }
    _px4->simulated()->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, script);

    if (!refusal.isEmpty()) {
        _checkRefusedAtOnce(QStringLiteral("gyroButton"), refusal);
        QCOMPARE(_px4->simulated()->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);
        return;
    }
    QMetaObject::invokeMethod(_item(QStringLiteral("gyroButton")), "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(texts.last()), sensorsWaitMs);
    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))), texts);
    QVERIFY(!_controller()->startAnswerPending());
    QVERIFY(_item(QStringLiteral("cancelButton"))->property("enabled").toBool());
    QVERIFY(!shown.texts().contains(failureMessage));
}

void SensorsComponentControllerTest::earlierAnswerIsNotTheStarts_data()
{
    QTest::addColumn<EarlierCommand>("earlier");
    // The earlier command's answer, held back by the vehicle until the start
    // was asked for, and coming right before the start's own.
    QTest::addColumn<int>("earlierAnswer");
    QTest::addColumn<int>("result");

    // PX4 answers a cancel during a calibration as busy; the calibration
    // itself takes the cancel and says so.
    QTest::newRow("cancel answered as busy, start accepted")
        << EarlierCommand::Cancel << int(MAV_RESULT_TEMPORARILY_REJECTED) << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("cancel answered accepted, start refused")
        << EarlierCommand::Cancel << int(MAV_RESULT_ACCEPTED) << int(MAV_RESULT_DENIED);
    QTest::newRow("late refusal of a start ended unanswered, start accepted")
        << EarlierCommand::EndedStart << int(MAV_RESULT_TEMPORARILY_REJECTED) << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("late acceptance of a start ended unanswered, start refused")
        << EarlierCommand::EndedStart << int(MAV_RESULT_ACCEPTED) << int(MAV_RESULT_TEMPORARILY_REJECTED);
    QTest::newRow("late refusal of a closed page's start, start accepted")
        << EarlierCommand::ClosedPagesStart << int(MAV_RESULT_TEMPORARILY_REJECTED) << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("late refusal of a closed page's start, start accepted in another window")
        << EarlierCommand::ClosedPagesStartInAnotherWindow << int(MAV_RESULT_DENIED) << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("late acceptance of a closed page's start, start refused in another window")
        << EarlierCommand::ClosedPagesStartInAnotherWindow << int(MAV_RESULT_ACCEPTED)
        << int(MAV_RESULT_TEMPORARILY_REJECTED);
}

// The vehicle answers in order, and an answer names only its command: while
// a command sent before (by this page, or by the page before it) is owed its
// answer, the start waits for it and says so, and that answer is not the
// start's; the start ends on its own.
void SensorsComponentControllerTest::earlierAnswerIsNotTheStarts()
{
    QFETCH(EarlierCommand, earlier);
    QFETCH(int, earlierAnswer);
    QFETCH(int, result);
    QVERIFY(_openSensorsPage());
    SimulatedVehicle* simulated = _px4->simulated();
    const SimulatedCommandScript heldAnswer = SimulatedCommandScript().hold().ack(MAV_RESULT(earlierAnswer));
    if (earlier == EarlierCommand::Cancel) {
        // The cancel waits for its answer as long as the case takes.
        Vehicle::CommandTiming timing;
        timing.ackTimeoutMsecs = heldStartAnswerMs;
        _px4->vehicle()->setCommandTiming(timing);
        const QString start = QStringLiteral("[cal] calibration started: 2 accel");
        _calibrate(QStringLiteral("accelButton"), {start});
        QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(start), sensorsWaitMs);
        SimulatedCommandScript cancelled;
        cancelled.statusText(MAV_SEVERITY_CRITICAL, QStringLiteral("[cal] calibration cancelled"));
        cancelled.hold().ack(MAV_RESULT(earlierAnswer));
        simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, cancelled);
        QMetaObject::invokeMethod(_item(QStringLiteral("cancelButton")), "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(_item(QStringLiteral("gyroButton"))->property("enabled").toBool(), sensorsWaitMs);
        QVERIFY(!_controller()->property("waitingForCancel").toBool());
    } else {
        simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, heldAnswer);
        QMetaObject::invokeMethod(_item(QStringLiteral("accelButton")), "clicked");
        QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, sensorsWaitMs);
        if (earlier == EarlierCommand::EndedStart) {
            _controller()->expireStartAnswer();
            QVERIFY(_logEndsWith(QStringLiteral("The vehicle did not answer")));
        } else if (earlier == EarlierCommand::ClosedPagesStart) {
            QVERIFY(_openPageFrom(&_engine));
        } else {
            _otherEngine = std::make_unique<QQmlEngine>();
            QVERIFY(_openPageFrom(_otherEngine.get()));
        }
    }
    tavApp()->showAppMessage(QStringLiteral("marker"));
    const TavTestApplication::ShownMessages shown;
    const QString started = QStringLiteral("[cal] calibration started: 2 gyro");
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION,
        textScript(result == MAV_RESULT_ACCEPTED ? QStringList{started} : QStringList{}, MAV_RESULT(result)));
    const int linesBefore = logLines(_item(QStringLiteral("statusLog"))).size();
    const int startsBefore = simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size();

    QMetaObject::invokeMethod(_item(QStringLiteral("gyroButton")), "clicked");
    simulated->releaseCommandScript();

    const QStringList expected = result == MAV_RESULT_ACCEPTED ? QStringList{started} : refusalLines(MAV_RESULT(result));
    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(expected.last()), sensorsWaitMs);
    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))).mid(linesBefore),
        QStringList{waitingForEarlierAnswer} + expected);
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), startsBefore + 1);
    QVERIFY(!_controller()->startAnswerPending());
    QCOMPARE(_item(QStringLiteral("cancelButton"))->property("enabled").toBool(), result == MAV_RESULT_ACCEPTED);
    if (result == MAV_RESULT_ACCEPTED) {
        QVERIFY(!shown.texts().contains(failureMessage));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(failureMessage), TavTestWaits::arrivalMs);
    }
}

void SensorsComponentControllerTest::lostStartAnswerHoldsOnlyTheNextStart_data()
{
    // What the vehicle says after refusing the next start.
    QTest::addColumn<QString>("after");

    QTest::newRow("another text") << QStringLiteral("Preflight check passed");
    // The lost start ran after all, its texts lost with its answer: the
    // refusal of the next start is as busy, and the end is the lost one's.
    QTest::newRow("the lost start's calibration done") << QStringLiteral("[cal] calibration done: accel");
}

// A start's answer that never comes holds the next start back until it can
// no longer come; what the vehicle says meanwhile (the lost start's texts, if
// it ran after all) is not the next start's. That one then goes out and is
// told its own answer.
void SensorsComponentControllerTest::lostStartAnswerHoldsOnlyTheNextStart()
{
    QFETCH(QString, after);
    QVERIFY(_openSensorsPage());
    SimulatedVehicle* simulated = _px4->simulated();
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, SimulatedCommandScript());
    QMetaObject::invokeMethod(_item(QStringLiteral("accelButton")), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, sensorsWaitMs);
    _controller()->expireStartAnswer();
    tavApp()->showAppMessage(QStringLiteral("marker"));
    const TavTestApplication::ShownMessages shown;

    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, textScript({}, MAV_RESULT_TEMPORARILY_REJECTED));
    QMetaObject::invokeMethod(_item(QStringLiteral("gyroButton")), "clicked");
    QVERIFY(_logEndsWith(waitingForEarlierAnswer));
    mavlink_statustext_t text{};
    strncpy(text.text, qPrintable(after), sizeof(text.text));
    text.severity = MAV_SEVERITY_INFO;
    simulated->sendMessage(MAVLINK_MSG_ID_STATUSTEXT, text);
    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(after), sensorsWaitMs);
    QCOMPARE(_helpText(), QString());
    QVERIFY(!shown.texts().contains(failureMessage));
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);

    _px4->vehicle()->expireCalibrationAnswers();
    const QStringList refusal = refusalLines(MAV_RESULT_TEMPORARILY_REJECTED);
    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(refusal.last()), sensorsWaitMs);
    const QStringList log = logLines(_item(QStringLiteral("statusLog")));
    QCOMPARE(log.mid(log.size() - refusal.size()), refusal);
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(failureMessage), TavTestWaits::arrivalMs);
}

void SensorsComponentControllerTest::secondClickWhileStartWaitsSendsNothing_data()
{
    // The vehicle's answer to the first start, after the second click.
    QTest::addColumn<int>("result");

    QTest::newRow("first start accepted") << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("first start refused") << int(MAV_RESULT_DENIED);
}

// A double click, or a second button pressed before the vehicle answered,
// sends no second start: the vehicle would take it as a new calibration or
// refuse it as busy, and the first start's answer alone decides.
void SensorsComponentControllerTest::secondClickWhileStartWaitsSendsNothing()
{
    QFETCH(int, result);
    QVERIFY(_openSensorsPage());
    SimulatedVehicle* simulated = _px4->simulated();
    SimulatedCommandScript firstUnanswered;
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, firstUnanswered);
    QMetaObject::invokeMethod(_item(QStringLiteral("accelButton")), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1, sensorsWaitMs);
    simulated->setCommandScript(MAV_CMD_PREFLIGHT_CALIBRATION, textScript({}, MAV_RESULT_TEMPORARILY_REJECTED));
    QMetaObject::invokeMethod(_item(QStringLiteral("gyroButton")), "clicked");

    // The vehicle has every send before the marker's once it has the marker.
    Vehicle* vehicle = _px4->vehicle();
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_DO_SET_HOME, false, 1);
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_DO_SET_HOME).size(), 1, sensorsWaitMs);
    QCOMPARE(simulated->receivedCommands(MAV_CMD_PREFLIGHT_CALIBRATION).size(), 1);

    mavlink_command_ack_t answer{};
    answer.command = MAV_CMD_PREFLIGHT_CALIBRATION;
    answer.result = uint8_t(result);
    simulated->sendMessage(MAVLINK_MSG_ID_COMMAND_ACK, answer);
    if (result != MAV_RESULT_ACCEPTED) {
        QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(refusalLines(MAV_RESULT(result)).last()), sensorsWaitMs);
        QVERIFY(!_controller()->startAnswerPending());
        return;
    }
    const QString started = QStringLiteral("[cal] calibration started: 2 accel");
    mavlink_statustext_t text{};
    strncpy(text.text, qPrintable(started), sizeof(text.text));
    text.severity = MAV_SEVERITY_INFO;
    simulated->sendMessage(MAVLINK_MSG_ID_STATUSTEXT, text);
    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(started), sensorsWaitMs);
    QVERIFY(_item(QStringLiteral("cancelButton"))->property("enabled").toBool());
}

void SensorsComponentControllerTest::textsOfAnotherSystemAreIgnored()
{
    QVERIFY(_openSensorsPage());
    const QString start = QStringLiteral("[cal] calibration started: 2 accel");
    _calibrate(QStringLiteral("accelButton"), {start});
    QTRY_VERIFY_WITH_TIMEOUT(_logEndsWith(start), sensorsWaitMs);

    for (const QString& text : {QStringLiteral("[cal] down orientation detected"),
             QStringLiteral("[cal] progress <80>"), QStringLiteral("[cal] calibration failed")}) {
        emit _px4->vehicle()->textMessageReceived(
            _px4->vehicle()->id() + 1, MAV_COMP_ID_AUTOPILOT1, MAV_SEVERITY_INFO, text, QString());
    }

    QCOMPARE(logLines(_item(QStringLiteral("statusLog"))), QStringList{start});
    QCOMPARE(_sides(QStringLiteral("InProgress")), 0);
    QCOMPARE(_item(QStringLiteral("progressBar"))->property("value").toDouble(), 0.0);
    QVERIFY(_item(QStringLiteral("cancelButton"))->property("enabled").toBool());
}

void SensorsComponentControllerTest::factoryResetIsConfirmed_data()
{
    QTest::addColumn<ResetAsker>("asker");
    QTest::addColumn<int>("result");
    // All the page and the queue tell, in order.
    QTest::addColumn<QStringList>("told");

    const QString duplicate =
        // The sentence's own full stop and the frame's.
        QStringLiteral("Unable to send command: Waiting on previous response to same command..");
    const QString denied = QStringLiteral("MAV_CMD_PREFLIGHT_STORAGE command denied");
    const QString succeeded = QStringLiteral("Reset successful");
    const QString failed = QStringLiteral("Reset failed");
    QTest::newRow("accepted") << ResetAsker::ThisPage << int(MAV_RESULT_ACCEPTED) << QStringList{succeeded};
    QTest::newRow("refused") << ResetAsker::ThisPage << int(MAV_RESULT_DENIED) << QStringList{denied, failed};
    QTest::newRow("asked again before its answer, accepted")
        << ResetAsker::ThisPageTwice << int(MAV_RESULT_ACCEPTED) << QStringList{duplicate, succeeded};
    QTest::newRow("asked again before its answer, refused")
        << ResetAsker::ThisPageTwice << int(MAV_RESULT_DENIED) << QStringList{duplicate, denied, failed};
    QTest::newRow("page closed before its answer, accepted")
        << ResetAsker::ThisPageClosed << int(MAV_RESULT_ACCEPTED) << QStringList{succeeded};
    QTest::newRow("page closed before its answer, refused")
        << ResetAsker::ThisPageClosed << int(MAV_RESULT_DENIED) << QStringList{denied, failed};
    QTest::newRow("another page's reset accepted") << ResetAsker::AnotherPage << int(MAV_RESULT_ACCEPTED)
                                                   << QStringList();
    QTest::newRow("another page's reset refused") << ResetAsker::AnotherPage << int(MAV_RESULT_DENIED)
                                                  << QStringList();
}

// The page tells the answer to its own reset, and only that one.
void SensorsComponentControllerTest::factoryResetIsConfirmed()
{
    QFETCH(ResetAsker, asker);
    QFETCH(int, result);
    QFETCH(QStringList, told);
    QVERIFY(_openSensorsPage());
    SimulatedVehicle* simulated = _px4->simulated();
    Vehicle* vehicle = _px4->vehicle();
    simulated->setCommandResult(MAV_CMD_PREFLIGHT_STORAGE, MAV_RESULT(result));
    const int before = simulated->receivedCommands(MAV_CMD_PREFLIGHT_STORAGE).size();
    const TavTestApplication::ShownMessages shown;

    if (asker == ResetAsker::AnotherPage) {
        vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_STORAGE, false, 1);
        QTRY_VERIFY_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_STORAGE).size() > before, sensorsWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_STORAGE),
                                 sensorsWaitMs);
        QVERIFY(!shown.texts().contains(QStringLiteral("Reset successful")));
        QVERIFY(!shown.texts().contains(QStringLiteral("Reset failed")));
        return;
    }
    if (asker == ResetAsker::ThisPageTwice || asker == ResetAsker::ThisPageClosed) {
        // The vehicle answers the reset only once the page asked again or
        // was closed.
        simulated->setCommandScript(MAV_CMD_PREFLIGHT_STORAGE, SimulatedCommandScript().hold().ack(MAV_RESULT(result)));
        _controller()->resetFactoryParameters();
        QTRY_VERIFY_WITH_TIMEOUT(simulated->receivedCommands(MAV_CMD_PREFLIGHT_STORAGE).size() > before, sensorsWaitMs);
        if (asker == ResetAsker::ThisPageTwice) {
            _controller()->resetFactoryParameters();
        } else {
            _page.reset();
        }
        simulated->releaseCommandScript();
    } else {
        _controller()->resetFactoryParameters();
    }

    // Joined, so that a failure shows what was told.
    const QString separator = QStringLiteral(" | ");
    QTRY_COMPARE_WITH_TIMEOUT(shown.texts().join(separator), told.join(separator), sensorsWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->isMavCommandPending(vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_STORAGE),
                             sensorsWaitMs);
    if (result != MAV_RESULT_ACCEPTED) {
        return;
    }
    const QList<mavlink_command_long_t> resets = simulated->receivedCommands(MAV_CMD_PREFLIGHT_STORAGE).mid(before);
    QVERIFY(!resets.isEmpty());
    QCOMPARE(resets.first().param1, 3.0f);
    QCOMPARE(resets.first().param2, -1.0f);
    QCOMPARE(resets.first().target_component, uint8_t(MAV_COMP_ID_AUTOPILOT1));
    // The defaults are read once the vehicle has applied them.
    QTRY_VERIFY_WITH_TIMEOUT(!_px4->simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_READ).isEmpty(), sensorsWaitMs);
}

TAV_REGISTER_APP_TEST(SensorsComponentControllerTest)
#include "SensorsComponentControllerTest.moc"
