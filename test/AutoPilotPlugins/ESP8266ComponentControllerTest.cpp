/*
 * Runs the Wi-Fi bridge page's controller against one simulated copter that all tests share, with
 * a fresh controller for each test. Text and baud rate tests write through the controller and then
 * look at the simulated bridge's own parameters, so a pass means that the value went over the
 * link. Command tests script or set the bridge's answer, wait until the command has settled, and
 * check the busy flag and whether the bridge's parameters were asked for again. cleanup() puts the
 * bridge's answer back, since the next test meets the same bridge.
 */
#include "ESP8266ComponentController.h"

#include "ArduPilotSetupVehicle.h"
#include "Fact.h"
#include "LogCapture.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "PendingCommands.h"
#include "SimulatedCommandHandler.h"
#include "SimulatedCommandScript.h"
#include "SimulatedComponent.h"
#include "SitlParameters.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleParameterWrite.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace {

constexpr int bridge = MAV_COMP_ID_UDP_BRIDGE;
// Upper bounds that only end a hung test.
constexpr int valueWaitMs = TavTestWaits::arrivalMs;
constexpr int commandWaitMs = TavTestWaits::arrivalMs;

// Searches the messages recorded since the last clearReceivedMessages(), so callers clear them
// before the step under test. A request must name exactly this component; one addressed to all
// components does not count.
bool requestedAllParametersOf(SimulatedVehicle* simulated, int componentId)
{
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST)) {
        mavlink_param_request_list_t request;
        mavlink_msg_param_request_list_decode(&message, &request);
        if (request.target_component == componentId) {
            return true;
        }
    }
    return false;
}

// The message id is tested first because the getter reads a fixed place in the payload, which
// means something else in any other message.
bool isCommand(const mavlink_message_t& message, uint16_t command)
{
    return message.msgid == MAVLINK_MSG_ID_COMMAND_LONG && mavlink_msg_command_long_get_command(&message) == command;
}

} // namespace

// The Wi-Fi bridge page's controller against a simulated ArduPilot copter
// whose bridge answers as component 240.
class ESP8266ComponentControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void textsRoundTripThroughFourWords_data();
    void textsRoundTripThroughFourWords();
    void passwordsStayOutOfTheLog();
    void identityAndBaudRateRead();
    void baudIndexWritesItsRate();
    void acceptedRebootReloadsNothing();
    void acceptedRestoreReloadsBridgeParameters();
    void rejectedCommandKeepsPageBusy();
    void restoreIsReadBackWhateverIsAskedBeforeItsAnswer_data();
    void restoreIsReadBackWhateverIsAskedBeforeItsAnswer();

private:
    bool _waitForBridgeValue(const QString& name, double value) const;
    Fact* _bridgeFact(const QString& name) const;

    ArduPilotSetupVehicle _vehicle;
    std::unique_ptr<ESP8266ComponentController> _controller;
};

void ESP8266ComponentControllerTest::initTestCase()
{
    if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR, QStringLiteral("Copter"), {4, 5, 0}, {}, true));
    // The controllers are built without being given a vehicle, so the tests start only once this
    // one is the active vehicle.
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _vehicle.vehicle(),
                              TavTestWaits::arrivalMs);
}

void ESP8266ComponentControllerTest::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

void ESP8266ComponentControllerTest::init()
{
    _controller = std::make_unique<ESP8266ComponentController>();
}

void ESP8266ComponentControllerTest::cleanup()
{
    _controller.reset();
    // Also after a case that failed before it could undo its refusal.
    _vehicle.bridge()->commands().clearScript(MAV_CMD_PREFLIGHT_STORAGE);
    // Undoes the DENIED result of rejectedCommandKeepsPageBusy(), which would otherwise refuse the
    // restores of later tests.
    _vehicle.bridge()->setCommandResult(MAV_CMD_PREFLIGHT_STORAGE, MAV_RESULT_ACCEPTED);
}

// Polls the simulated bridge, not the application's copy of the parameter. Comparing doubles for
// equality is sound here, as a double holds every 32-bit integer exactly.
bool ESP8266ComponentControllerTest::_waitForBridgeValue(const QString& name, double value) const
{
    return QTest::qWaitFor([&] { return _vehicle.bridge()->parameterValue(name) == value; }, valueWaitMs);
}

// The application's side of the same parameter, which may lag behind the value that
// _waitForBridgeValue() sees.
Fact* ESP8266ComponentControllerTest::_bridgeFact(const QString& name) const
{
    return _vehicle.vehicle()->parameterManager()->getParameter(bridge, name);
}

void ESP8266ComponentControllerTest::textsRoundTripThroughFourWords_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::addColumn<double>("firstWord");

    // "abcd" as the bridge keeps it: the first character in the lowest byte.
    const double abcd = double(0x64636261u);
    // Four words hold 16 characters, so the 17th, "q", is dropped.
    QTest::newRow("17-character name") << "wifiSSID" << "WIFI_SSID" << "abcdefghijklmnopq" << "abcdefghijklmnop"
                                       << abcd;
    // All 16 bytes are used and no terminating zero is left, so reading has to stop at the end of
    // the fourth word.
    QTest::newRow("16 characters without a zero")
        << "wifiSSIDSta" << "WIFI_SSIDSTA" << "abcdefghijklmnop" << "abcdefghijklmnop" << abcd;
    // "a" is 0x61 and "b" is 0x62, which gives 0x6261 with the upper two bytes zero.
    QTest::newRow("short password") << "wifiPassword" << "WIFI_PASSWORD" << "ab" << "ab" << double(0x6261u);
    QTest::newRow("station password") << "wifiPasswordSta" << "WIFI_PWDSTA" << "abcdef" << "abcdef" << abcd;
    // The first row leaves text in the same parameters, so in a full run the zeros have to
    // overwrite it.
    QTest::newRow("empty name") << "wifiSSID" << "WIFI_SSID" << "" << "" << 0.0;
}

void ESP8266ComponentControllerTest::textsRoundTripThroughFourWords()
{
    QFETCH(QString, property);
    QFETCH(QString, prefix);
    QFETCH(QString, written);
    QFETCH(QString, read);
    QFETCH(double, firstWord);

    QVERIFY(_controller->setProperty(qPrintable(property), written));

    QVERIFY(_waitForBridgeValue(prefix + "1", firstWord));
    // The fourth word is the last one written.
    const QByteArray bytes = read.toUtf8().leftJustified(16, '\0');
    // The expected text is padded with zeros to 16 bytes, and bytes 12 to 15 form the fourth word:
    // "mnop" gives 0x706F6E6D, while "ab" gives 0.
    QVERIFY(_waitForBridgeValue(prefix + "4", double(qFromLittleEndian<quint32>(bytes.constData() + 12))));
    QTRY_COMPARE_WITH_TIMEOUT(_controller->property(qPrintable(property)).toString(), read, valueWaitMs);
}

void ESP8266ComponentControllerTest::passwordsStayOutOfTheLog()
{
    const QString password = QStringLiteral("s3cretpw");
    // Debug output is switched on for every category, so that a password written by a normally
    // silent one is caught too.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    LogCapture log;

    _controller->setWifiPassword(password);
    // Waiting for the first word keeps the capture open until the write has reached the bridge, so
    // messages logged on the way are included.
    QVERIFY(_waitForBridgeValue(QStringLiteral("WIFI_PASSWORD1"), double(qFromLittleEndian<quint32>("s3cr"))));
    QCOMPARE(_controller->wifiPassword(), password);

    QLoggingCategory::setFilterRules(QString());
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) {
        QVERIFY(log.lines(type, password).isEmpty());
    }
}

void ESP8266ComponentControllerTest::identityAndBaudRateRead()
{
    QCOMPARE(_controller->componentID(), bridge);
    // Decoded from bridgeParameters(): 0x01020003 reads as 1.2.3, and 0x0104A8C0 read from its
    // lowest byte is 192, 168, 4, 1.
    QCOMPARE(_controller->version(), QStringLiteral("1.2.3"));
    QCOMPARE(_controller->wifiIPAddress(), QStringLiteral("192.168.4.1"));
    QCOMPARE(_controller->baudRates().count(), 5);
    QCOMPARE(_controller->wifiChannels().first(), QStringLiteral("1"));
    QCOMPARE(_controller->wifiChannels().last(), QStringLiteral("11"));

    QSignalSpy baudSpy(_controller.get(), &ESP8266ComponentController::baudIndexChanged);
    QVERIFY(VehicleParameterWrite::setAndConfirm(_bridgeFact(QStringLiteral("UART_BAUDRATE")), 38400));
    QVERIFY(baudSpy.count() >= 1);
    // A rate the page does not list shows as the fastest.
    QCOMPARE(_controller->baudIndex(), 4);
    // The bridge is left at 38400, so the next test's 115200 is a real change.
    QVERIFY(_waitForBridgeValue(QStringLiteral("UART_BAUDRATE"), 38400));
}

void ESP8266ComponentControllerTest::baudIndexWritesItsRate()
{
    Fact* baud = _bridgeFact(QStringLiteral("UART_BAUDRATE"));
    // Spied on before the write, so that the confirmation cannot be missed. The bridge holding the
    // value is not enough, as baudIndex() is read on the application's side.
    QSignalSpy confirmed(baud, &Fact::vehicleUpdated);
    _controller->setBaudIndex(1);
    QVERIFY(_waitForBridgeValue(QStringLiteral("UART_BAUDRATE"), 115200));
    QTRY_VERIFY_WITH_TIMEOUT(!confirmed.isEmpty() && confirmed.last().first().toUInt() == 115200u, valueWaitMs);
    QCOMPARE(_controller->baudIndex(), 1);

    // Drops the confirmations of 115200, so that the last wait is met only by a new one.
    confirmed.clear();
    // Neither index belongs to one of the five rates; after both calls the bridge must stand at
    // 921600.
    _controller->setBaudIndex(-1);
    _controller->setBaudIndex(9);
    QVERIFY(_waitForBridgeValue(QStringLiteral("UART_BAUDRATE"), 921600));
    QTRY_VERIFY_WITH_TIMEOUT(!confirmed.isEmpty() && confirmed.last().first().toUInt() == 921600u, valueWaitMs);
}

void ESP8266ComponentControllerTest::acceptedRestoreReloadsBridgeParameters()
{
    // Requests recorded before the restore, such as any from connecting, would satisfy the check
    // at the end.
    _vehicle.simulated()->clearReceivedMessages();

    _controller->restoreDefaults();
    QVERIFY(_controller->busy());

    QVERIFY(PendingCommands::waitUntilSettled(_vehicle.vehicle(), bridge, MAV_CMD_PREFLIGHT_STORAGE));
    QVERIFY(!_controller->busy());
    // The request is a message of its own that follows the answer, so it is waited for, while
    // busy() must already be false once the command has settled.
    QTRY_VERIFY_WITH_TIMEOUT(requestedAllParametersOf(_vehicle.simulated(), bridge), commandWaitMs);
}

void ESP8266ComponentControllerTest::acceptedRebootReloadsNothing()
{
    _vehicle.simulated()->clearReceivedMessages();

    _controller->reboot();
    QVERIFY(_controller->busy());

    QVERIFY(PendingCommands::waitUntilSettled(_vehicle.vehicle(), bridge, MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN));
    QVERIFY(!_controller->busy());
    // The record was emptied before the reboot, so any request found here would have been caused
    // by it.
    QVERIFY(!requestedAllParametersOf(_vehicle.simulated(), bridge));
}

void ESP8266ComponentControllerTest::rejectedCommandKeepsPageBusy()
{
    _vehicle.bridge()->setCommandResult(MAV_CMD_PREFLIGHT_STORAGE, MAV_RESULT_DENIED);
    LogCapture log;

    _controller->restoreDefaults();

    QVERIFY(PendingCommands::waitUntilSettled(_vehicle.vehicle(), bridge, MAV_CMD_PREFLIGHT_STORAGE));
    // A refusal leaves the page busy and logs one warning. The state ends with this controller,
    // which cleanup() destroys.
    QVERIFY(_controller->busy());
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("rejected.")).count(), 1);
}

void ESP8266ComponentControllerTest::restoreIsReadBackWhateverIsAskedBeforeItsAnswer_data()
{
    // What the page asks while the bridge has not yet answered the reset.
    QTest::addColumn<bool>("rebootAsked");

    QTest::newRow("reboot asked") << true;
    // Refused by the queue as the first reset's twin.
    QTest::newRow("reset asked again") << false;
}

// Puts a second request between the bridge receiving the reset and answering it. Whichever request
// that is, the accepted reset must still lead to the bridge's parameters being read again, and the
// page must end up not busy.
void ESP8266ComponentControllerTest::restoreIsReadBackWhateverIsAskedBeforeItsAnswer()
{
    QFETCH(bool, rebootAsked);
    SimulatedComponent* bridgeComponent = _vehicle.bridge();
    // The bridge answers the reset once the test lets it, and what came
    // meanwhile after it.
    bridgeComponent->commands().setScript(MAV_CMD_PREFLIGHT_STORAGE,
                                          SimulatedCommandScript().hold().ack(MAV_RESULT_ACCEPTED));
    // Attached before the command is sent, so that its arrival cannot slip past.
    QSignalSpy bridgeReceived(bridgeComponent, &SimulatedComponent::messageReceived);
    _vehicle.simulated()->clearReceivedMessages();

    _controller->restoreDefaults();
    // Only when the bridge has the reset in hand does the next request surely fall before the
    // answer; asking sooner could overtake the reset.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(bridgeReceived.cbegin(), bridgeReceived.cend(),
                                         [](const QList<QVariant>& arguments) {
                                             return isCommand(arguments.first().value<mavlink_message_t>(),
                                                              MAV_CMD_PREFLIGHT_STORAGE);
                                         }),
                             commandWaitMs);
    if (rebootAsked) {
        _controller->reboot();
    } else {
        _controller->restoreDefaults();
    }
    QVERIFY(_controller->busy());
    bridgeComponent->commands().releaseHold();

    QVERIFY(PendingCommands::waitUntilSettled(_vehicle.vehicle(), bridge, MAV_CMD_PREFLIGHT_STORAGE));
    // Matters for the reboot row, where busy() may be judged only after both commands are
    // answered; the other row sends no reboot.
    QVERIFY(PendingCommands::waitUntilSettled(_vehicle.vehicle(), bridge, MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN));
    QTRY_VERIFY_WITH_TIMEOUT(requestedAllParametersOf(_vehicle.simulated(), bridge), commandWaitMs);
    QVERIFY(!_controller->busy());
}

TAV_REGISTER_APP_TEST(ESP8266ComponentControllerTest)
#include "ESP8266ComponentControllerTest.moc"
