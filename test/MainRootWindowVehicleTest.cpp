#include "TavApplication.h"
#include "FlightMapSettings.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "SerialConfiguration.h"
#include "SettingsManager.h"
#include "SimulatedVehicle.h"
#include "TavMapEngine.h"
#include "TavTestApplication.h"
#include "TavSerialPortInfo.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"
#include "Vehicle.h"

#include <QGeoCoordinate>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QtPlugin>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdlib.h>
#include <unistd.h>

Q_IMPORT_PLUGIN(QGeoServiceProviderFactoryTav)

namespace {

constexpr int vehicleWaitMs = 20000;
constexpr double startLatitude = 31.55788;
constexpr double startLongitude = 119.46315;

} // namespace

// A clock for the window's automatic connector that moves only when the
// test moves it.
class ManualClock : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE qint64 now() const { return ms; }

    qint64 ms = 1000000;
};

// The route planner of the booted application with an ArduPilot copter,
// simulated on a TCP server on 127.0.0.1: connecting through the dialog,
// the vehicle's displays, the confirmed flight commands, the parameter
// browser and the pause of automatic connection, case after case of one
// session.
class MainRootWindowVehicleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usbProbeCyclesTheBaudRates();
    void connectingThroughTheDialogShowsTheVehicle();
    void trailFollowsTheMovingVehicle();
    void flightCommandsAreConfirmedFirst_data();
    void flightCommandsAreConfirmedFirst();
    void takeoffUsesTheAltitudePreferenceOfTheMoment();
    void jumpNumberIsChecked_data();
    void jumpNumberIsChecked();
    void parameterWriteIsCheckedAtConfirmation();
    void pauseDropsTheVehicleFor30Seconds();
    void usbAdapterThatBringsAVehicleIsSaved();
    void cleanupTestCase();

private:
    QQuickItem* _named(const QString& objectName) const;
    QQuickItem* _textItem(const QString& text) const;
    QString _text(const char* objectName) const { return _named(QLatin1String(objectName))->property("text").toString(); }
    void _click(QQuickItem* item);
    void _answerDialog(bool accept);
    QObject* _dialog() const { return _window->findChild<QObject*>(QStringLiteral("messageDialog")); }
    QList<mavlink_message_t> _commands(uint16_t command) const;

    TestHttpServer _tileServer;
    std::unique_ptr<SimulatedVehicle> _simulated;
    std::unique_ptr<SimulatedVehicle> _serialVehicle;
    QQuickWindow* _window = nullptr;
    ManualClock _clock;
    int _idlePty = -1;
};

void MainRootWindowVehicleTest::initTestCase()
{
    QVERIFY(_tileServer.start());
    QSettings().setValue(QStringLiteral("customURL"), _tileServer.url(QStringLiteral("/tiles/{z}/{x}/{y}.png")));
    FlightMapSettings* mapSettings = tavApp()->toolbox()->settingsManager()->flightMapSettings();
    mapSettings->mapProvider()->setRawValue(QStringLiteral("CustomURL"));
    mapSettings->mapType()->setRawValue(QStringLiteral("Custom"));
    TavMapEngine::destroyInstance();
    TavMapEngine::instance()->worker().setInternetHost(QStringLiteral("127.0.0.1"), _tileServer.serverPort());

    _simulated = std::make_unique<SimulatedVehicle>();
    _simulated->setAutopilot(MAV_AUTOPILOT_ARDUPILOTMEGA);
    _simulated->setVehicleType(MAV_TYPE_QUADROTOR);
    _simulated->setIds(1, MAV_COMP_ID_AUTOPILOT1);
    SimulatedVehicleState state;
    state.latitude = startLatitude;
    state.longitude = startLongitude;
    state.homeLatitude = startLatitude;
    state.homeLongitude = startLongitude;
    state.windSpeed = 3.0f;
    _simulated->setState(state);
    _simulated->setParameters({{QStringLiteral("ARMING_CHECK"), MAV_PARAM_TYPE_INT32, 1},
                               {QStringLiteral("ARMING_ACCTHRESH"), MAV_PARAM_TYPE_REAL32, 0.75}});
    for (const uint32_t msgid : {MAVLINK_MSG_ID_ATTITUDE, MAVLINK_MSG_ID_GLOBAL_POSITION_INT, MAVLINK_MSG_ID_SYS_STATUS,
                                 MAVLINK_MSG_ID_GPS_RAW_INT, MAVLINK_MSG_ID_VFR_HUD, MAVLINK_MSG_ID_HOME_POSITION,
                                 MAVLINK_MSG_ID_BATTERY_STATUS, MAVLINK_MSG_ID_WIND}) {
        QVERIFY(_simulated->setTelemetryRate(msgid, 10));
    }
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));

    QVERIFY(tavApp()->_initNormalBoot());
    _window = tavApp()->mainWindow();
    QVERIFY(_window);
    QObject* connector = _window->findChild<QObject*>(QStringLiteral("autoConnector"));
    QVERIFY(connector);
    QVERIFY(connector->setProperty("clock", QVariant::fromValue<QObject*>(&_clock)));
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window));
}

void MainRootWindowVehicleTest::cleanupTestCase()
{
    TavSerialPortInfo::setPortLister({});
    if (_idlePty >= 0) {
        ::close(_idlePty);
    }
    _serialVehicle.reset();
    _simulated.reset();
}

// Map items, popups and delegates are found in the scene.
QQuickItem* MainRootWindowVehicleTest::_named(const QString& objectName) const
{
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == objectName) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child)) {
                return found;
            }
        }
        return nullptr;
    };
    return find(_window->contentItem());
}

QQuickItem* MainRootWindowVehicleTest::_textItem(const QString& text) const
{
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (item->isVisible() && item->inherits("QQuickAbstractButton") && item->property("text").toString() == text) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child)) {
                return found;
            }
        }
        return nullptr;
    };
    return find(_window->contentItem());
}

void MainRootWindowVehicleTest::_click(QQuickItem* item)
{
    QVERIFY(item);
    QTRY_VERIFY(item->isVisible() && item->isEnabled() && item->width() > 0);
    // Positioners lay out on the next frame: after it the item is where it shows.
    QSignalSpy frame(_window, &QQuickWindow::frameSwapped);
    _window->update();
    QVERIFY(frame.wait(5000));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void MainRootWindowVehicleTest::_answerDialog(bool accept)
{
    QTRY_VERIFY(_dialog()->property("opened").toBool());
    QQuickItem* button = accept ? _named(QStringLiteral("acceptButton")) : _textItem(QStringLiteral("取消"));
    _click(button);
    QTRY_VERIFY(!_dialog()->property("visible").toBool());
}

QList<mavlink_message_t> MainRootWindowVehicleTest::_commands(uint16_t command) const
{
    QList<mavlink_message_t> found;
    for (const mavlink_message_t& message : _simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        if (mavlink_msg_command_long_get_command(&message) == command) {
            found.append(message);
        }
    }
    return found;
}

// A USB adapter with nothing behind it is tried at each rate in turn, each
// held for 7 s and dropped one second before the next.
void MainRootWindowVehicleTest::usbProbeCyclesTheBaudRates()
{
    // Open to the end, so that no later pseudo-terminal takes its name.
    _idlePty = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(_idlePty >= 0);
    QVERIFY(grantpt(_idlePty) == 0 && unlockpt(_idlePty) == 0);
    const QString port = QString::fromLocal8Bit(ptsname(_idlePty));
    TavSerialPortInfo::setPortLister([port] {
        TavSerialPortInfo::Fields fields;
        fields.systemLocation = port;
        fields.description = QStringLiteral("FT232R USB UART");
        return QList<TavSerialPortInfo>{TavSerialPortInfo(fields)};
    });
    QObject* connector = _window->findChild<QObject*>(QStringLiteral("autoConnector"));
    LinkManager* links = tavApp()->toolbox()->linkManager();
    const auto probe = [links, port]() -> SerialConfiguration* {
        for (const SharedLinkConfigurationPtr& config : links->linkConfigs()) {
            if (config->name() == QStringLiteral("USB 自动发现 ") + port) {
                return qobject_cast<SerialConfiguration*>(config.get());
            }
        }
        return nullptr;
    };
    const auto tickAt = [&](qint64 ms) {
        _clock.ms = ms;
        QMetaObject::invokeMethod(connector, "tick");
    };

    const qint64 start = _clock.ms;
    QList<int> rates;
    for (int round = 0; round < 6; ++round) {
        const qint64 roundStart = start + round * 8000;
        tickAt(roundStart);
        SerialConfiguration* config = probe();
        QVERIFY(config);
        QVERIFY(config->isDynamic());
        QVERIFY(!config->isAutoConnect());
        QTRY_VERIFY(config->link() != nullptr);
        rates.append(config->baud());
        // Held: the link stays until 7 s have passed.
        tickAt(roundStart + 6999);
        QVERIFY(config->link() != nullptr);
        tickAt(roundStart + 7000);
        QTRY_VERIFY(config->link() == nullptr);
    }
    QCOMPARE(rates, QList<int>({115200, 57600, 921600, 230400, 460800, 115200}));

    TavSerialPortInfo::setPortLister([] { return QList<TavSerialPortInfo>(); });
    _clock.ms = start + 60000;
}

void MainRootWindowVehicleTest::connectingThroughTheDialogShowsTheVehicle()
{
    QCOMPARE(_text("flightModeText"), QStringLiteral("飞行模式 —"));
    QCOMPARE(_text("satelliteText"), QStringLiteral("卫星 —"));
    QCOMPARE(_text("voltageText"), QStringLiteral("电压 —"));
    QCOMPARE(_named(QStringLiteral("connectAircraftButton"))->property("text").toString(),
             QStringLiteral("连接飞行器"));

    _click(_named(QStringLiteral("connectAircraftButton")));
    QObject* dialog = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QQuickItem* type = _named(QStringLiteral("connectionType"));
    QVERIFY(type->setProperty("currentIndex", 2));
    QMetaObject::invokeMethod(type, "activated", Q_ARG(int, 2));
    QVERIFY(_named(QStringLiteral("hostField"))->setProperty("text", QStringLiteral("127.0.0.1")));
    QVERIFY(_named(QStringLiteral("portField"))->setProperty("text", QString::number(_simulated->port())));
    _click(_named(QStringLiteral("connectNewButton")));
    QTRY_COMPARE(_window->property("statusText").toString(), QStringLiteral("正在连接，请等待飞控心跳…"));

    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), vehicleWaitMs);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QTRY_COMPARE(_named(QStringLiteral("connectAircraftButton"))->property("text").toString(), QStringLiteral("连接管理"));
    QTRY_COMPARE_WITH_TIMEOUT(_text("satelliteText"), QStringLiteral("卫星 12"), vehicleWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(_text("voltageText"), QStringLiteral("电压 12.6 V"), vehicleWaitMs);
    QVERIFY(_text("flightModeText") != QStringLiteral("飞行模式 —"));
    QCOMPARE(_text("armingText"), QStringLiteral("已加锁"));
    // The flight-data panel: satellites, altitude above sea level, airspeed, wind.
    const auto flightValues = [this] {
        QStringList values;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String("flightValue")) {
                values.append(item->property("text").toString());
            }
            for (QQuickItem* child : item->childItems()) {
                collect(child);
            }
        };
        collect(_window->contentItem());
        return values;
    };
    QTRY_COMPARE_WITH_TIMEOUT(flightValues(), QStringList({"12", "488.0", "0.0", "3.0"}), vehicleWaitMs);
    QTRY_VERIFY(_named(QStringLiteral("vehicleMarker"))->isVisible());
}

void MainRootWindowVehicleTest::trailFollowsTheMovingVehicle()
{
    _simulated->setPath({{startLatitude + 0.0001, startLongitude},
                         {startLatitude + 0.0002, startLongitude},
                         {startLatitude + 0.0002, startLongitude + 0.0001}},
                        300);
    // Each point of the path is more than 1 m from the one before: each is
    // kept, in order, after wherever the trail began.
    const auto trailPoint = [this](int fromEnd) {
        const QList<QVariant> trail = _window->property("flightTrail").toList();
        return trail.size() > fromEnd ? trail.at(trail.size() - 1 - fromEnd).value<QGeoCoordinate>() : QGeoCoordinate();
    };
    QTRY_COMPARE_WITH_TIMEOUT(trailPoint(0), QGeoCoordinate(startLatitude + 0.0002, startLongitude + 0.0001),
                              vehicleWaitMs);
    QCOMPARE(trailPoint(1), QGeoCoordinate(startLatitude + 0.0002, startLongitude));
    QCOMPARE(trailPoint(2), QGeoCoordinate(startLatitude + 0.0001, startLongitude));
    QVERIFY(_window->property("centeredToVehicle").toBool());
}

void MainRootWindowVehicleTest::flightCommandsAreConfirmedFirst_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("command");

    QTest::newRow("start mission") << 0 << "开始航线" << "确认执行飞控内已上传的航线？请先核对机载航点。"
                                   << int(MAV_CMD_MISSION_START);
    QTest::newRow("return") << 3 << "一键返航" << "确认执行返航？返航高度与落地行为由飞控参数决定。"
                            << int(MAV_CMD_DO_SET_MODE);
}

void MainRootWindowVehicleTest::flightCommandsAreConfirmedFirst()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, command);

    // Cancelled, nothing goes out.
    _simulated->clearReceivedMessages();
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, kind));
    QTRY_VERIFY(_dialog()->property("opened").toBool());
    QCOMPARE(_dialog()->property("title").toString(), title);
    QCOMPARE(_dialog()->property("text").toString(), text);
    _answerDialog(false);
    QCOMPARE(_commands(uint16_t(command)).count(), 0);

    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, kind));
    _answerDialog(true);
    QTRY_VERIFY_WITH_TIMEOUT(_commands(uint16_t(command)).count() + _simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE).count() > 0,
                             vehicleWaitMs);
}

void MainRootWindowVehicleTest::takeoffUsesTheAltitudePreferenceOfTheMoment()
{
    QVERIFY(_window->setProperty("takeoffAltitude", 23.5));
    _simulated->clearReceivedMessages();
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 2));
    QTRY_VERIFY(_dialog()->property("opened").toBool());
    QCOMPARE(_dialog()->property("text").toString(), QStringLiteral("确认起飞至相对起飞点高度 23.5 m？"));
    _answerDialog(true);
    QTRY_VERIFY_WITH_TIMEOUT(!_commands(MAV_CMD_NAV_TAKEOFF).isEmpty(), vehicleWaitMs);
    mavlink_command_long_t takeoff;
    mavlink_msg_command_long_decode(&_commands(MAV_CMD_NAV_TAKEOFF).first(), &takeoff);
    QCOMPARE(takeoff.param7, 23.5f);
}

void MainRootWindowVehicleTest::jumpNumberIsChecked_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("0") << "0" << "任务序号须在 1 至 65535 之间";
    QTest::newRow("65536") << "65536" << "任务序号须在 1 至 65535 之间";
    QTest::newRow("2.5") << "2.5" << "任务序号须为整数";
    QTest::newRow("65535") << "65535" << "";
    QTest::newRow("3") << "3" << "";
}

void MainRootWindowVehicleTest::jumpNumberIsChecked()
{
    QFETCH(QString, input);
    QFETCH(QString, refusal);

    _simulated->clearReceivedMessages();
    QVERIFY(_window->setProperty("statusText", QString()));
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 4));
    QObject* jump = _window->findChild<QObject*>(QStringLiteral("jumpDialog"));
    QTRY_VERIFY(jump->property("opened").toBool());
    QVERIFY(_named(QStringLiteral("jumpSequenceField"))->setProperty("text", input));
    _click(_named(QStringLiteral("jumpAcceptButton")));
    if (!refusal.isEmpty()) {
        QTRY_COMPARE(_window->property("statusText").toString(), refusal);
        QVERIFY(!_dialog()->property("visible").toBool());
        return;
    }
    QTRY_COMPARE(_dialog()->property("text").toString(),
                 QStringLiteral("将机载当前任务切换到序号 %1，确认继续？").arg(input));
    _answerDialog(true);
    QTRY_VERIFY_WITH_TIMEOUT(!_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).isEmpty(),
                             vehicleWaitMs);
    // ArduPilot keeps its home as item 0: the number goes out unchanged.
    QCOMPARE(int(mavlink_msg_mission_set_current_get_seq(
                 &_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).first())),
             input.toInt());
}

void MainRootWindowVehicleTest::parameterWriteIsCheckedAtConfirmation()
{
    // The browser lists what the vehicle has sent by the time it opens.
    auto* vehicle = _window->property("vehicle").value<Vehicle*>();
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->parameterManager()->parametersReady(), vehicleWaitMs);
    QObject* settings = _window->findChild<QObject*>(QStringLiteral("settingsDialog"));
    QMetaObject::invokeMethod(settings, "open");
    QTRY_VERIFY(settings->property("opened").toBool());
    QObject* content = _window->findChild<QObject*>(QStringLiteral("settingsContent"));
    QVERIFY(content->setProperty("section", 1));
    QQuickItem* search = nullptr;
    QTRY_VERIFY((search = _named(QStringLiteral("parameterSearch"))) != nullptr);
    QVERIFY(search->setProperty("text", QStringLiteral("ARMING_ACCTHRESH")));
    QQuickItem* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = _named(QStringLiteral("parameterCard"))) != nullptr, vehicleWaitMs);
    _click(card);
    QObject* editor = _window->findChild<QObject*>(QStringLiteral("parameterEditor"));
    QQuickItem* value = _named(QStringLiteral("parameterValueField"));
    QTRY_VERIFY(value && value->isVisible());
    QCOMPARE(value->property("text").toString(), QStringLiteral("0.75"));

    // Outside the metadata's range (0.25 to 3): refused with the fact's own words.
    QVERIFY(_window->setProperty("statusText", QString()));
    QVERIFY(value->setProperty("text", QStringLiteral("7")));
    QMetaObject::invokeMethod(editor ? editor : value, "accept");
    QTRY_COMPARE(_dialog()->property("text").toString(), QStringLiteral("将 ARMING_ACCTHRESH 修改为 7，确认写入？"));
    _simulated->clearReceivedMessages();
    _answerDialog(true);
    QTRY_VERIFY(!_window->property("statusText").toString().isEmpty());
    QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty());
    QCOMPARE(*_simulated->parameterValue(QStringLiteral("ARMING_ACCTHRESH")), 0.75);

    _click(card);
    QTRY_VERIFY(value->isVisible());
    QVERIFY(value->setProperty("text", QStringLiteral("1.5")));
    QMetaObject::invokeMethod(editor ? editor : value, "accept");
    _answerDialog(true);
    QTRY_VERIFY_WITH_TIMEOUT(!_simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty(), vehicleWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(*_simulated->parameterValue(QStringLiteral("ARMING_ACCTHRESH")), 1.5, vehicleWaitMs);
    QMetaObject::invokeMethod(settings, "close");
}

void MainRootWindowVehicleTest::pauseDropsTheVehicleFor30Seconds()
{
    MultiVehicleManager* vehicles = tavApp()->toolbox()->multiVehicleManager();
    // A return asked before the vehicle went is refused when confirmed after.
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 3));
    QTRY_VERIFY(_dialog()->property("opened").toBool());
    QMetaObject::invokeMethod(_window, "pauseAutoConnect");
    _window->property("vehicle").value<Vehicle*>()->closeVehicle();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("connected").toBool(), vehicleWaitMs);
    _simulated->clearReceivedMessages();
    _answerDialog(true);
    QCOMPARE(_window->property("statusText").toString(), QStringLiteral("请先连接飞控，并确认通信正常"));
    QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE).isEmpty());
    QVERIFY(_commands(MAV_CMD_DO_SET_MODE).isEmpty());
    _clock.ms += 30000;
    QObject* autoConnector = _window->findChild<QObject*>(QStringLiteral("autoConnector"));
    QMetaObject::invokeMethod(autoConnector, "tick");
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), vehicleWaitMs);

    QObject* dialog = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    QMetaObject::invokeMethod(_window, "openConnectionSettings");
    QTRY_VERIFY(dialog->property("opened").toBool());
    _click(_named(QStringLiteral("pauseAutoConnectButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("connected").toBool(), vehicleWaitMs);
    QTRY_COMPARE(vehicles->vehicles()->count(), 0);
    QCOMPARE(_window->property("statusText").toString(), QStringLiteral("已断开；30 秒后恢复自动连接。"));

    // Ticks before the clock passes 30 s open nothing.
    QObject* connector = _window->findChild<QObject*>(QStringLiteral("autoConnector"));
    _clock.ms += 29999;
    QMetaObject::invokeMethod(connector, "tick");
    QVERIFY(_window->property("vehicle").value<QObject*>() == nullptr);

    _clock.ms += 1;
    QMetaObject::invokeMethod(connector, "tick");
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), vehicleWaitMs);
}

void MainRootWindowVehicleTest::usbAdapterThatBringsAVehicleIsSaved()
{
    LinkManager* links = tavApp()->toolbox()->linkManager();
    for (const SharedLinkConfigurationPtr& config : links->linkConfigs()) {
        config->setAutoConnect(false);
    }
    QMetaObject::invokeMethod(_window, "pauseAutoConnect");
    _window->property("vehicle").value<Vehicle*>()->closeVehicle();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("vehicle").value<QObject*>(), vehicleWaitMs);

    _serialVehicle = std::make_unique<SimulatedVehicle>();
    _serialVehicle->setAutopilot(MAV_AUTOPILOT_ARDUPILOTMEGA);
    _serialVehicle->setVehicleType(MAV_TYPE_QUADROTOR);
    _serialVehicle->setIds(2, MAV_COMP_ID_AUTOPILOT1);
    QVERIFY2(_serialVehicle->startPty(), qPrintable(_serialVehicle->errorString()));
    const QString port = _serialVehicle->ptyPortName();
    TavSerialPortInfo::setPortLister([port] {
        TavSerialPortInfo::Fields fields;
        fields.portName = port.section(QLatin1Char('/'), -1);
        fields.systemLocation = port;
        fields.description = QStringLiteral("CP2102 USB to UART Bridge Controller");
        return QList<TavSerialPortInfo>{TavSerialPortInfo(fields)};
    });

    QObject* connector = _window->findChild<QObject*>(QStringLiteral("autoConnector"));
    _clock.ms += 30000;
    QMetaObject::invokeMethod(connector, "tick");
    const QString probeName = QStringLiteral("USB 自动发现 ") + port;
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), vehicleWaitMs);
    QMetaObject::invokeMethod(connector, "tick");

    SharedLinkConfigurationPtr probe;
    for (const SharedLinkConfigurationPtr& config : links->linkConfigs()) {
        if (config->name() == probeName) {
            probe = config;
        }
    }
    QVERIFY(probe);
    QVERIFY(!probe->isDynamic());
    QVERIFY(probe->isAutoConnect());
    QCOMPARE(qobject_cast<SerialConfiguration*>(probe.get())->baud(), 115200);
}

TAV_REGISTER_APP_TEST(MainRootWindowVehicleTest)
#include "MainRootWindowVehicleTest.moc"
