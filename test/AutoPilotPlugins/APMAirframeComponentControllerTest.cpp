/*
 * Drives the frame page's controller through QML against a simulated ArduPilot vehicle and a local
 * https server that answers in place of the file hosts. Loading a frame file takes two requests:
 * the first returns a JSON entry with the download address, the second the file, whose name and
 * value lines are then written to the vehicle. The tests judge the outcome by the messages the
 * vehicle received, the server's request counts, the wait cursor and the texts shown to the user.
 * The file cases share one submarine, connected on first need. The copter case closes it before
 * connecting its own vehicle.
 */
#include "APMAirframeComponentController.h"

#include "APMFrameClass.h"
#include "ArduPilotSetupVehicle.h"
#include "Fact.h"
#include "FirmwareUpgradeSettings.h"
#include "LogCapture.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "SettingsManager.h"
#include "SimulatedVehicle.h"
#include "SitlParameters.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"
#include "Vehicle.h"
#include "VehicleParameterWrite.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// An upper bound that only ends a hung test.
constexpr int airframeWaitMs = TavTestWaits::arrivalMs;

// Both hosts are played by the same server, so these two paths are what tells the lookup of a file
// from its download.
const QByteArray contentsPath = "/repos/ArduPilot/ardupilot/contents/Tools/Frame_params/";
const QByteArray rawPath = "/ArduPilot/ardupilot/master/Tools/Frame_params/";
// A "+" in the name travels percent-encoded.
const QString paramFile = QStringLiteral("Sub/vectored+6dof.param");
const QByteArray encodedParamFile = "Sub/vectored%2B6dof.param";

} // namespace

// The ArduPilot frame page's controller as QML makes it.
class APMAirframeComponentControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void offlineVehicleWithoutFrameParametersOffersNothing();
    void frameFileIsWrittenAndAllRefreshed();
    void unsafeOrFailedFileWritesNothing_data();
    void unsafeOrFailedFileWritesNothing();
    void copterOffersEveryFrameClassButHelicopter();

private:
    QObject* _createController();
    // A submarine with FRAME_CONFIG at 0, and the server that offers its
    // frame files over https, both made once for the file cases.
    bool _connectSubmarine();
    void _serveContents(const QByteArray& path, const QString& downloadUrl);

    ArduPilotSetupVehicle _vehicle;
    TestHttpServer _server;
    // Has to match what _vehicle is connected to: set with the submarine, cleared when the copter
    // case closes it. cleanupTestCase() relies on it to know whether a vehicle is left to close.
    bool _submarineConnected = false;

    // Declared before _controller because members are destroyed in reverse order, so the engine
    // outlives the object it created.
    QQmlEngine _engine;
    std::unique_ptr<QObject> _controller;
};

void APMAirframeComponentControllerTest::initTestCase()
{
    // The ArduPilot plugin registers the controller in the running system.
    qmlRegisterType<APMAirframeComponentController>("Tavrion.Controllers", 1, 0, "APMAirframeComponentController");
}

void APMAirframeComponentControllerTest::cleanupTestCase()
{
    if (_submarineConnected) {
        QVERIFY(_vehicle.close());
    }
}

void APMAirframeComponentControllerTest::cleanup()
{
    _controller.reset();
    // Every download ends with the cursor the user had.
    QVERIFY(!QGuiApplication::overrideCursor());
}

// The first call does the work and later ones return true at once, so each file case can call it
// without knowing whether another ran before. The host settings are changed before any controller
// is made.
bool APMAirframeComponentControllerTest::_connectSubmarine()
{
    if (_submarineConnected) {
        return true;
    }
    // The main window shows what the user is told.
    if (!tavApp()->_initNormalBoot() || !_server.start() || !_server.enableTls()) {
        return false;
    }
    TestHttpServer::trustTestCertificate();
    // The authority is host and port together. With it in both settings, the lookup and the
    // download go to this server instead of the public hosts.
    const QString authority = QUrl(_server.url(QString())).authority();
    FirmwareUpgradeSettings* settings = tavApp()->toolbox()->settingsManager()->firmwareUpgradeSettings();
    settings->frameParamsContentsHost()->setRawValue(authority);
    settings->frameParamsRawHost()->setRawValue(authority);
    _submarineConnected = _vehicle.connect(MAV_TYPE_SUBMARINE, QStringLiteral("Sub"), {4, 5, 0},
                                           {{QStringLiteral("FRAME_CONFIG"), MAV_PARAM_TYPE_INT8, 0}});
    // A connected vehicle becomes the active one only after events have been handled, so this
    // waits for it before a test creates its controller.
    return _submarineConnected &&
           QTest::qWaitFor([this] { return tavApp()->toolbox()->multiVehicleManager()->activeVehicle() ==
                                           _vehicle.vehicle(); },
                           airframeWaitMs);
}

// Sets the JSON answer for a lookup. The name in it is fixed, while download_url varies by test,
// since that is the address the controller has to accept or refuse.
void APMAirframeComponentControllerTest::_serveContents(const QByteArray& path, const QString& downloadUrl)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("name"), QStringLiteral("vectored+6dof.param"));
    entry.insert(QStringLiteral("download_url"), downloadUrl);
    _server.setBody(path, QJsonDocument(entry).toJson());
}

// The returned pointer is borrowed: _controller owns the object until cleanup() or the next call.
// It is null when the QML does not compile, so callers check it first.
QObject* APMAirframeComponentControllerTest::_createController()
{
    QQmlComponent component(&_engine);
    component.setData("import Tavrion.Controllers 1.0\nAPMAirframeComponentController {}", QUrl());
    _controller.reset(component.create());
    if (!_controller) {
        qWarning() << component.errors();
    }
    return _controller.get();
}

void APMAirframeComponentControllerTest::offlineVehicleWithoutFrameParametersOffersNothing()
{
    // Has to exist before the controller, or warnings logged while that is being created would be
    // missed.
    LogCapture log;

    QObject* controller = _createController();

    QVERIFY(controller);
    QCOMPARE(controller->property("vehicle").value<Vehicle*>(),
        tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle());
    auto model = controller->property("frameClassModel").value<QmlObjectListModel*>();
    QVERIFY(model);
    // As a child of the controller, the model is deleted together with it.
    QCOMPARE(model->parent(), controller);
    QCOMPARE(model->count(), 0);
    // The page only opens for vehicles with FRAME_CLASS; its absence is no fault.
    QVERIFY(log.lines(QtWarningMsg, QStringLiteral("Missing parameter")).isEmpty());
}

void APMAirframeComponentControllerTest::frameFileIsWrittenAndAllRefreshed()
{
    if (SitlParameters::load(QStringLiteral("Sub")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    QVERIFY(_connectSubmarine());
    const QString rawUrl = _server.url(QString::fromLatin1(rawPath) + paramFile);
    _serveContents(contentsPath + encodedParamFile + "?ref=master", rawUrl);
    // NOT_A_PARAMETER,3 is well formed but names nothing on the vehicle. It must not be sent, nor
    // may it stop the load, whose closing refresh is awaited below.
    _server.setBody(rawPath + "Sub/vectored+6dof.param",
                    "# vectored frame with six degrees of freedom\n"
                    "\n"
                    "FRAME_CONFIG,1\n"
                    "NOT_A_PARAMETER,3\n"
                    "FRAME_CLASS\n");
    SimulatedVehicle* simulated = _vehicle.simulated();
    // Connecting can already have brought a request for the parameter list. Left in the record, it
    // would pass for the refresh that follows the write.
    simulated->clearReceivedMessages();
    QObject* controller = _createController();
    QVERIFY(controller);

    QVERIFY(QMetaObject::invokeMethod(controller, "loadParameters", Q_ARG(QString, paramFile)));
    // Checked before any event is handled, so the cursor must be set within loadParameters()
    // itself. It is gone again by the time the refresh has been requested.
    QVERIFY(QGuiApplication::overrideCursor());

    // A parameter the vehicle does not have reads as -1 here and can never match the expected 1.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->parameterValue(QStringLiteral("FRAME_CONFIG")).value_or(-1), 1.0, airframeWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).isEmpty(), airframeWaitMs);
    QVERIFY(!QGuiApplication::overrideCursor());
    // Only FRAME_CONFIG was written; the line without a value was skipped.
    const QList<mavlink_message_t> sets = simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET);
    QVERIFY(!sets.isEmpty());
    // The number of messages is left open, because a write may be sent more than once. What counts
    // is that each one names FRAME_CONFIG.
    for (const mavlink_message_t& message : sets) {
        mavlink_param_set_t set;
        mavlink_msg_param_set_decode(&message, &set);
        // MAVLink ends param_id with a zero only if the name is shorter than the field, so the
        // length is bounded by the field's size.
        QCOMPARE(QString::fromLatin1(set.param_id, int(qstrnlen(set.param_id, sizeof(set.param_id)))),
                 QStringLiteral("FRAME_CONFIG"));
    }
    QCOMPARE(_server.requestCount(contentsPath + encodedParamFile), 1);
}

void APMAirframeComponentControllerTest::unsafeOrFailedFileWritesNothing_data()
{
    QTest::addColumn<QString>("paramFile");
    QTest::addColumn<QString>("downloadUrl"); // with the server's {authority} and {port}
    QTest::addColumn<QString>("message");

    const QString refused = QStringLiteral("Param file download failed: ");
    const QString filePath = QString::fromLatin1(rawPath) + paramFile;
    // The address that is accepted for the good file. Rows that use it differ in the file name
    // alone, so the name must be what stops them.
    const QString rawFile = QStringLiteral("https://{authority}") + filePath;
    // Host, port and path are right and only the scheme differs. The next row keeps scheme, port
    // and path and changes the host name.
    QTest::newRow("plain http") << paramFile << QStringLiteral("http://{authority}") + filePath << refused;
    QTest::newRow("another host") << paramFile << QStringLiteral("https://localhost:{port}") + filePath << refused;
    QTest::newRow("local path") << paramFile << QStringLiteral("/etc/passwd") << refused;
    QTest::newRow("local file address") << paramFile << QStringLiteral("file:///etc/passwd") << refused;
    QTest::newRow("no download address") << paramFile << QString() << refused;
    QTest::newRow("parent folder in the name") << QStringLiteral("../../secrets.param") << rawFile << refused;
    QTest::newRow("backslash in the name") << QStringLiteral("Sub\\vectored.param") << rawFile << refused;
    QTest::newRow("empty segment") << QStringLiteral("Sub//vectored.param") << rawFile << refused;
    // No answer is set for this name, so the first request fails already, which the different
    // message shows.
    QTest::newRow("unknown file") << QStringLiteral("Sub/missing.param") << rawFile
                                  << QStringLiteral("Param file github json download failed: ");
}

void APMAirframeComponentControllerTest::unsafeOrFailedFileWritesNothing()
{
    QFETCH(QString, paramFile);
    QFETCH(QString, downloadUrl);
    QFETCH(QString, message);

    if (SitlParameters::load(QStringLiteral("Sub")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    QVERIFY(_connectSubmarine());
    const QUrl server(_server.url(QString()));
    _serveContents(contentsPath + encodedParamFile + "?ref=master",
                   QString(downloadUrl)
                       .replace(QStringLiteral("{authority}"), server.authority())
                       .replace(QStringLiteral("{port}"), QString::number(server.port())));
    // Were it fetched, the file would set FRAME_CONFIG.
    _server.setBody(rawPath + "Sub/vectored+6dof.param", "FRAME_CONFIG,1\n");
    // The submarine is shared, and the test that loads the file leaves FRAME_CONFIG at 1. Starting
    // from 0 gives the last check its meaning.
    QVERIFY(VehicleParameterWrite::setAndConfirm(
        _vehicle.vehicle()->parameterManager()->getParameter(-1, QStringLiteral("FRAME_CONFIG")), 0));
    SimulatedVehicle* simulated = _vehicle.simulated();
    // Comes after the reset to 0, whose own PARAM_SET would otherwise be counted against the
    // controller.
    simulated->clearReceivedMessages();
    // Many rows end with the same message. Waiting until the marker is shown keeps the text of an
    // earlier row out of the recording started below.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(), QStringLiteral("marker"), TavTestWaits::arrivalMs);
    // The server counts over all tests and the file may have been fetched before, so only a change
    // from this number matters.
    const int rawRequests = _server.requestCount(rawPath + "Sub/vectored+6dof.param");
    QObject* controller = _createController();
    QVERIFY(controller);
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // take the dialog after it.
    const TavTestApplication::ShownMessages shown;

    QVERIFY(QMetaObject::invokeMethod(controller, "loadParameters", Q_ARG(QString, paramFile)));

    // Anchored at the start and open at the end, since the row gives only the fixed beginning of
    // the message.
    const QRegularExpression told(QLatin1Char('^') + QRegularExpression::escape(message));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.texts().filter(told).isEmpty(), airframeWaitMs);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(_server.requestCount(rawPath + "Sub/vectored+6dof.param"), rawRequests);
    QVERIFY(simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty());
    QCOMPARE(simulated->parameterValue(QStringLiteral("FRAME_CONFIG")).value_or(-1), 0.0);
}

// A helicopter needs its own firmware build, so a copter's page leaves that
// class out, as it does FRAME_CLASS's first entry (Undefined).
void APMAirframeComponentControllerTest::copterOffersEveryFrameClassButHelicopter()
{
    constexpr int helicopter = 6;
    if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    // The submarine of the file cases is not the active vehicle here.
    QVERIFY(_vehicle.close());
    // Keeps cleanupTestCase() from closing the vehicle again and lets a later _connectSubmarine()
    // build a new connection.
    _submarineConnected = false;
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR, QStringLiteral("Copter"), {4, 5, 0}));
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _vehicle.vehicle(),
                              airframeWaitMs);
    Fact* frameClass = _vehicle.vehicle()->parameterManager()->getParameter(-1, QStringLiteral("FRAME_CLASS"));
    QStringList expectedNames;
    QVariantList expectedClasses;
    // The class is compared by its value, not its position, as the values may have gaps. From the
    // values 0, 1, 6, 7 this would expect 1 and 7.
    for (int index = 1; index < frameClass->enumValues().size(); ++index) {
        if (frameClass->enumValues().at(index).toInt() != helicopter) {
            expectedNames.append(frameClass->enumStrings().at(index));
            expectedClasses.append(frameClass->enumValues().at(index).toInt());
        }
    }
    // Without this, a FRAME_CLASS with no listed values would leave both sides empty and the
    // comparisons below would pass without showing anything.
    QVERIFY(expectedClasses.contains(1));

    QObject* controller = _createController();

    QVERIFY(controller);
    auto model = controller->property("frameClassModel").value<QmlObjectListModel*>();
    QStringList names;
    QVariantList classes;
    for (int index = 0; index < model->count(); ++index) {
        names.append(model->get(index)->property("name").toString());
        classes.append(model->get(index)->property("frameClass").toInt());
    }
    QCOMPARE(names, expectedNames);
    QCOMPARE(classes, expectedClasses);
    // The copter's classes offer the frame types its FRAME_TYPE lists.
    auto* quad = qobject_cast<APMFrameClass*>(model->get(0));
    QVERIFY(quad);
    QCOMPARE(quad->property("defaultFrameType").toInt(), 1);
    QVERIFY(quad->property("frameTypeEnumValues").toList().contains(1));
    // Closed here because the cleared flag makes cleanupTestCase() leave the vehicle alone.
    QVERIFY(_vehicle.close());
}

TAV_REGISTER_APP_TEST(APMAirframeComponentControllerTest)
#include "APMAirframeComponentControllerTest.moc"
