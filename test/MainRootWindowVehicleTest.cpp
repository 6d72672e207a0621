#include "TavApplication.h"
#include "CopterWindowStory.h"
#include "Fact.h"
#include "LinkManager.h"
#include "MissionManager.h"
#include "ParameterManager.h"
#include "PendingCommands.h"
#include "PlanMasterController.h"
#include "QmlObjectListModel.h"
#include "SerialConfiguration.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavTestApplication.h"
#include "TavSerialPortInfo.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VisualMissionItem.h"

#include <QFile>
#include <QGeoCoordinate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <stdlib.h>
#include <unistd.h>

// The route planner of the booted application with an ArduPilot copter:
// the probe of USB adapters, connecting through the dialog, the vehicle's
// displays, the confirmed flight commands, the parameter browser and the
// route's transfers, case after case of one session.
class MainRootWindowVehicleTest : public CopterWindowStory
{
    Q_OBJECT
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

private slots:
    void initTestCase();
    void usbProbeCyclesTheBaudRates();
    void transferNeedsAVehicle();
    void connectingThroughTheDialogShowsTheVehicle();
    void trailFollowsTheMovingVehicle();
    void flightCommandsAreConfirmedFirst_data();
    void flightCommandsAreConfirmedFirst();
    void takeoffUsesTheAltitudePreferenceOfTheMoment();
    void parameterIsWrittenInTheUnitItShows_data();
    void parameterIsWrittenInTheUnitItShows();
    void transferIsRefusedBeforeAnyDialog_data();
    void transferIsRefusedBeforeAnyDialog();
    void uploadedRouteIsWhatTheVehicleHolds();
    void readBackBringsTheRouteBack();
    void failedOpenKeepsTheRouteAndItsFile();
    void failedReadKeepsTheRouteAndItsUndo();
    void jumpGoesToTheWaypointTheMapNumbers_data();
    void jumpGoesToTheWaypointTheMapNumbers();
    void generatedLoopMissionIsUploaded();
    void cleanupTestCase();

private:
    bool _flightCommandsSettled(Vehicle* vehicle) const;

    int _idlePty = -1;
    QList<RouteItem> _plannedRoute;
};

void MainRootWindowVehicleTest::initTestCase()
{
    _boot();
}

void MainRootWindowVehicleTest::cleanupTestCase()
{
    TavSerialPortInfo::setPortLister({});
    if (_idlePty >= 0) {
        ::close(_idlePty);
    }
    _simulated.reset();
}

// Every mode change, arming and mission start the vehicle received has had
// its answer, or was given up: none is left open to answer for a twin the
// next case sends, or to have that twin refused.
bool MainRootWindowVehicleTest::_flightCommandsSettled(Vehicle* vehicle) const
{
    for (const uint16_t command : {MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_MISSION_START}) {
        if (!_commands(command).isEmpty()
            && !PendingCommands::waitUntilSettled(vehicle, vehicle->defaultComponentId(), static_cast<MAV_CMD>(command))) {
            return false;
        }
    }
    return true;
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
        QTRY_VERIFY_WITH_TIMEOUT(config->link() != nullptr, TavTestWaits::arrivalMs);
        rates.append(config->baud());
        // Held: the link stays until 7 s have passed.
        tickAt(roundStart + 6999);
        QVERIFY(config->link() != nullptr);
        tickAt(roundStart + 7000);
        QTRY_VERIFY_WITH_TIMEOUT(config->link() == nullptr, TavTestWaits::arrivalMs);
    }
    QCOMPARE(rates, QList<int>({115200, 57600, 921600, 230400, 460800, 115200}));

    TavSerialPortInfo::setPortLister([] { return QList<TavSerialPortInfo>(); });
    _clock.ms = start + 60000;
}

void MainRootWindowVehicleTest::transferNeedsAVehicle()
{
    _showPanel("waypoints");
    QVERIFY(!_textItem(QStringLiteral("读取航点"))->isEnabled());
    QVERIFY(!_textItem(QStringLiteral("上传航点"))->isEnabled());
    for (const bool upload : {false, true}) {
        QVERIFY(_window->setProperty("statusText", QString()));
        QMetaObject::invokeMethod(_window, "syncMission", Q_ARG(QVariant, upload));
        QCOMPARE(_status(), QStringLiteral("请先连接飞控，并确认通信正常"));
        QVERIFY(!_dialog()->property("visible").toBool());
    }
}

void MainRootWindowVehicleTest::connectingThroughTheDialogShowsTheVehicle()
{
    QCOMPARE(_text("flightModeText"), QStringLiteral("飞行模式 —"));
    QCOMPARE(_text("satelliteText"), QStringLiteral("卫星 —"));
    QCOMPARE(_text("voltageText"), QStringLiteral("电压 —"));
    QCOMPARE(_named(QStringLiteral("connectAircraftButton"))->property("text").toString(),
             QStringLiteral("连接飞行器"));

    _connectThroughTheDialog();
    QTRY_COMPARE_WITH_TIMEOUT(_named(QStringLiteral("connectAircraftButton"))->property("text").toString(),
                              QStringLiteral("连接管理"), TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(_text("satelliteText"), QStringLiteral("卫星 12"), connectedVehicleWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(_text("voltageText"), QStringLiteral("电压 12.6 V"), connectedVehicleWaitMs);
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
    QTRY_COMPARE_WITH_TIMEOUT(flightValues(), QStringList({"12", "488.0", "0.0", "3.0"}), connectedVehicleWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(_named(QStringLiteral("vehicleMarker"))->isVisible(), TavTestWaits::arrivalMs);
}

void MainRootWindowVehicleTest::trailFollowsTheMovingVehicle()
{
    const QList<QGeoCoordinate> path = {QGeoCoordinate(startLatitude + 0.0001, startLongitude),
                                        QGeoCoordinate(startLatitude + 0.0002, startLongitude),
                                        QGeoCoordinate(startLatitude + 0.0002, startLongitude + 0.0001)};
    const auto trailPoint = [this](int fromEnd) {
        const QList<QVariant> trail = _window->property("flightTrail").toList();
        return trail.size() > fromEnd ? trail.at(trail.size() - 1 - fromEnd).value<QGeoCoordinate>() : QGeoCoordinate();
    };
    // The vehicle moves on once the window has shown where it is, however
    // long a busy machine takes to tell: a step on a clock of its own could
    // pass a point before the window heard of it.
    for (const QGeoCoordinate& point : path) {
        _simulated->setPath({{point.latitude(), point.longitude()}}, 1);
        QTRY_COMPARE_WITH_TIMEOUT(trailPoint(0), point, connectedVehicleWaitMs);
    }
    // Each point of the path is more than 1 m from the one before: each is
    // kept, in order, after wherever the trail began.
    QCOMPARE(trailPoint(1), path.at(1));
    QCOMPARE(trailPoint(2), path.at(0));
    QVERIFY(_window->property("centeredToVehicle").toBool());

    // The map's lines grow with the trail, point by point; each line after
    // the first begins on the point the one before ended on.
    QObject* trailLines = _named(QStringLiteral("flightTrail"));
    const auto lines = [trailLines] {
        QList<QObject*> result;
        for (const QVariant& line : trailLines->property("trailLines").toList()) {
            result.append(line.value<QObject*>());
        }
        return result;
    };
    const auto pathLength = [](QObject* line) {
        int count = 0;
        QMetaObject::invokeMethod(line, "pathLength", Q_RETURN_ARG(int, count));
        return count;
    };
    const auto coordinateAt = [](QObject* line, int index) {
        QGeoCoordinate coordinate;
        QMetaObject::invokeMethod(line, "coordinateAt", Q_RETURN_ARG(QGeoCoordinate, coordinate),
                                  Q_ARG(int, index));
        return coordinate;
    };
    const auto linePoints = [&lines, &pathLength, &coordinateAt] {
        const QList<QObject*> drawn = lines();
        int count = 0;
        for (int index = 0; index < drawn.size(); ++index) {
            const int length = pathLength(drawn.at(index));
            if (index > 0 && (length < 2 || coordinateAt(drawn.at(index), 0) !=
                                                coordinateAt(drawn.at(index - 1), pathLength(drawn.at(index - 1)) - 1))) {
                return -1;
            }
            count += index > 0 ? length - 1 : length;
        }
        return count;
    };
    const auto lineLast = [&lines, &pathLength, &coordinateAt] {
        QObject* last = lines().last();
        return coordinateAt(last, pathLength(last) - 1);
    };
    QCOMPARE(linePoints(), _window->property("flightTrail").toList().size());
    QCOMPARE(lineLast(), trailPoint(0));

    // A full trail drops its oldest point for each new one.
    const int limit = _window->property("flightTrailLimit").toInt();
    // It ends where the vehicle stands, which adds no point of its own.
    QVariantList full;
    for (int i = 1; i < limit; ++i) {
        full.append(QVariant::fromValue(QGeoCoordinate(startLatitude - 0.01, startLongitude + i * 1e-6)));
    }
    full.append(QVariant::fromValue(trailPoint(0)));
    _window->setProperty("flightTrail", full);
    QCOMPARE(linePoints(), limit);
    const QGeoCoordinate next(startLatitude + 0.0003, startLongitude + 0.0001);
    _simulated->setPath({{next.latitude(), next.longitude()}}, 300);
    QTRY_COMPARE_WITH_TIMEOUT(trailPoint(0), next, connectedVehicleWaitMs);
    const QList<QVariant> trail = _window->property("flightTrail").toList();
    QCOMPARE(trail.size(), limit);
    QCOMPARE(trail.first().value<QGeoCoordinate>(), full.at(1).value<QGeoCoordinate>());
    QCOMPARE(linePoints(), limit);
    QCOMPARE(lineLast(), next);
}

void MainRootWindowVehicleTest::flightCommandsAreConfirmedFirst_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("received");

    // A copter on the ground arms in Guided (4) before it is told to start.
    QTest::newRow("start mission") << 0 << "开始航线" << "确认执行飞控内已上传的航线？请先核对机载航点。"
                                   << QStringList{"mode 4", "arm", "start"};
    // Brake (17) holds the copter where it is.
    QTest::newRow("pause") << 1 << "暂停航线" << "确认暂停当前飞行任务？" << QStringList{"mode 17"};
    QTest::newRow("return") << 3 << "一键返航" << "确认执行返航？返航高度与落地行为由飞控参数决定。"
                            << QStringList{"mode 6"};
}

void MainRootWindowVehicleTest::flightCommandsAreConfirmedFirst()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QStringList, received);

    // Cancelled, nothing goes out.
    _simulated->clearReceivedMessages();
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, kind));
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("title").toString(), title);
    QCOMPARE(_dialog()->property("text").toString(), text);
    _answerDialog(false);
    QCOMPARE(_flightSteps(), QStringList());

    auto* vehicle = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(vehicle);
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, kind));
    _answerDialog(true);
    QTRY_VERIFY_WITH_TIMEOUT(_flightSteps().size() >= received.size(), connectedVehicleWaitMs);
    QCOMPARE(_flightSteps(), received);
    // The case ends with the vehicle's answers: on a loaded machine a late
    // one would show its message over the next case's confirmation, and
    // that dialog would stay open after its button was clicked.
    QVERIFY(_flightCommandsSettled(vehicle));
}

void MainRootWindowVehicleTest::takeoffUsesTheAltitudePreferenceOfTheMoment()
{
    QVERIFY(_window->setProperty("takeoffAltitude", 23.5));
    _simulated->clearReceivedMessages();
    auto* vehicle = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(vehicle);
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 2));
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("text").toString(), QStringLiteral("确认起飞至相对起飞点高度 23.5 m？"));
    _answerDialog(true);
    QTRY_VERIFY_WITH_TIMEOUT(!_commands(MAV_CMD_NAV_TAKEOFF).isEmpty(), connectedVehicleWaitMs);
    // The case ends with the command's answer: a late answer would show its
    // message over the next case's dialogs.
    QVERIFY(PendingCommands::waitUntilSettled(vehicle, vehicle->defaultComponentId(), MAV_CMD_NAV_TAKEOFF));
    mavlink_command_long_t takeoff;
    mavlink_msg_command_long_decode(&_commands(MAV_CMD_NAV_TAKEOFF).first(), &takeoff);
    QCOMPARE(takeoff.param7, 23.5f);
}

void MainRootWindowVehicleTest::parameterIsWrittenInTheUnitItShows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<double>("onVehicle");
    QTest::addColumn<QString>("cardAfter");

    // A value in the units it is stored in: the field holds it in full, as
    // it goes to the vehicle, and the metadata's range (0.25 to 3) refuses
    // in the fact's own words.
    QTest::newRow("plain value outside its range") << "ARMING_ACCTHRESH" << "0.750 m/s/s" << "0.75" << "" << "7"
                                                   << "将 ARMING_ACCTHRESH 修改为 7，确认写入？"
                                                   << "Value must be within 0.25 and 3 m/s/s" << 0.75 << "0.750 m/s/s";
    QTest::newRow("plain value written") << "ARMING_ACCTHRESH" << "0.750 m/s/s" << "0.75" << "" << "1.5"
                                         << "将 ARMING_ACCTHRESH 修改为 1.5，确认写入？" << "" << 1.5 << "1.500 m/s/s";
    // Radians shown in degrees: shown, typed, checked and written in degrees.
    // The card rounds to whole degrees; the field holds enough places to
    // write back exactly what the vehicle holds, so a whole number typed
    // over the card's rounding is a change like any other.
    QTest::newRow("degrees confirmed untouched") << "COMPASS_DEC" << "13 deg" << "12.797426" << "deg" << "12.797426"
                                                 << "将 COMPASS_DEC 修改为 12.797426 deg，确认写入？" << ""
                                                 << double(float(0.2233572155237198)) << "13 deg";
    QTest::newRow("degrees typed as the card rounds them")
        << "COMPASS_DEC" << "13 deg" << "12.797426" << "deg" << "13" << "将 COMPASS_DEC 修改为 13 deg，确认写入？" << ""
        << double(float(13 * M_PI / 180)) << "13 deg";
    QTest::newRow("degrees written as radians") << "COMPASS_DEC" << "13 deg" << "13" << "deg" << "12"
                                                << "将 COMPASS_DEC 修改为 12 deg，确认写入？" << ""
                                                << double(float(12 * M_PI / 180)) << "12 deg";
    QTest::newRow("degrees outside the range in degrees")
        << "AHRS_TRIM_X" << "0 deg" << "0" << "deg" << "1e9" << "将 AHRS_TRIM_X 修改为 1e9 deg，确认写入？"
        << "Value must be within -9.99811 and 9.99811 deg" << 0.0 << "0 deg";
    QTest::newRow("degrees not a number")
        << "AHRS_TRIM_X" << "0 deg" << "0" << "deg" << "nan" << "将 AHRS_TRIM_X 修改为 nan deg，确认写入？"
        << "Value must be within -9.99811 and 9.99811 deg" << 0.0 << "0 deg";
    QTest::newRow("degrees inside the range in degrees")
        << "AHRS_TRIM_X" << "0 deg" << "0" << "deg" << "5" << "将 AHRS_TRIM_X 修改为 5 deg，确认写入？" << ""
        << double(float(5 * M_PI / 180)) << "5 deg";
}

void MainRootWindowVehicleTest::parameterIsWrittenInTheUnitItShows()
{
    QFETCH(QString, name);
    QFETCH(QString, card);
    QFETCH(QString, field);
    QFETCH(QString, units);
    QFETCH(QString, typed);
    QFETCH(QString, confirmation);
    QFETCH(QString, refusal);
    QFETCH(double, onVehicle);
    QFETCH(QString, cardAfter);

    // A transfer ending during the case would put its own notice in the
    // status bar, where the refusal is awaited.
    _waitForVehiclePlan();
    if (QTest::currentTestFailed()) {
        return;
    }
    // The browser lists what the vehicle has sent by the time it opens.
    auto* vehicle = _window->property("vehicle").value<Vehicle*>();
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->parameterManager()->parametersReady(), connectedVehicleWaitMs);
    Fact* fact = vehicle->parameterManager()->getParameter(vehicle->defaultComponentId(), name);
    QVERIFY(fact);
    const QVariant before = fact->rawValue();
    QObject* settings = _window->findChild<QObject*>(QStringLiteral("settingsDialog"));
    QMetaObject::invokeMethod(settings, "open");
    QTRY_VERIFY_WITH_TIMEOUT(settings->property("opened").toBool(), TavTestWaits::arrivalMs);
    QObject* content = _window->findChild<QObject*>(QStringLiteral("settingsContent"));
    QVERIFY(content->setProperty("section", 1));
    QQuickItem* search = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((search = _named(QStringLiteral("parameterSearch"))) != nullptr, TavTestWaits::arrivalMs);
    QVERIFY(search->setProperty("text", name));
    // The value of this parameter's card, not of one the list is still
    // letting go.
    const auto cardValue = [this, fact] {
        QQuickItem* found = _named(QStringLiteral("parameterCard"));
        if (!found || qobject_cast<Fact*>(found->property("fact").value<QObject*>()) != fact) {
            return QString();
        }
        QStringList texts;
        for (QQuickItem* child : found->childItems()) {
            texts.append(child->property("text").toString());
        }
        return texts.value(1);
    };
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(), card, connectedVehicleWaitMs);
    _click(_named(QStringLiteral("parameterCard")));
    QObject* editor = _window->findChild<QObject*>(QStringLiteral("parameterEditor"));
    QQuickItem* value = _named(QStringLiteral("parameterValueField"));
    QTRY_VERIFY_WITH_TIMEOUT(value && value->isVisible(), TavTestWaits::arrivalMs);
    QCOMPARE(value->property("text").toString(), field);
    const QQuickItem* unitsBeside = _named(QStringLiteral("parameterValueUnits"));
    QCOMPARE(unitsBeside && unitsBeside->isVisible() ? unitsBeside->property("text").toString() : QString(), units);

    QVERIFY(_window->setProperty("statusText", QString()));
    QVERIFY(value->setProperty("text", typed));
    QMetaObject::invokeMethod(editor, "accept");
    QTRY_COMPARE_WITH_TIMEOUT(_dialog()->property("text").toString(), confirmation, TavTestWaits::arrivalMs);
    _simulated->clearReceivedMessages();
    _answerDialog(true);
    // A refusal is told at once; a write is seen on the vehicle.
    if (!refusal.isEmpty()) {
        QCOMPARE(_window->property("statusText").toString(), refusal);
    }
    // What the vehicle holds, and what its card shows of it. A value kept
    // is not sent at all.
    if (float(onVehicle) == before.toFloat()) {
        QCOMPARE(fact->rawValue(), before);
        QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!_simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty(),
                                 connectedVehicleWaitMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(float(*_simulated->parameterValue(name)), float(onVehicle), connectedVehicleWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(), cardAfter, connectedVehicleWaitMs);
    QMetaObject::invokeMethod(settings, "close");
}

void MainRootWindowVehicleTest::transferIsRefusedBeforeAnyDialog_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("upload while reading") << "syncing" << true << "正在同步，请稍后";
    QTest::newRow("read while reading") << "syncing" << false << "正在同步，请稍后";
    QTest::newRow("upload without home") << "no home" << true << "请先设置起飞点，再上传航线";
    QTest::newRow("read without home") << "no home" << false << "";
    QTest::newRow("upload of an unfinished item") << "unfinished" << true << "航线存在未完成项或正在等待地形数据";
    QTest::newRow("read over an unfinished item") << "unfinished" << false << "";
}

void MainRootWindowVehicleTest::transferIsRefusedBeforeAnyDialog()
{
    QFETCH(QString, state);
    QFETCH(bool, upload);
    QFETCH(QString, refusal);

    _planRoute();
    if (state == QLatin1String("syncing")) {
        // A transfer the vehicle's own code starts.
        _window->property("vehicle").value<Vehicle*>()->missionManager()->loadFromVehicle();
        QVERIFY(_syncing());
        QCOMPARE(_named(QStringLiteral("footerState"))->property("text").toString(), QStringLiteral("正在同步…"));
        QVERIFY(!_textItem(QStringLiteral("读取航点"))->isEnabled());
        QVERIFY(!_textItem(QStringLiteral("上传航点"))->isEnabled());
        // Nor is another route opened meanwhile: 打开 and its key are off.
        QVERIFY(!_named(QStringLiteral("openRouteButton"))->isEnabled());
        QVERIFY(_window->setProperty("statusText", QString()));
        QTest::keyClick(_window, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(!_dialog()->property("visible").toBool());
        QCOMPARE(_status(), QString());
    } else if (state == QLatin1String("no home")) {
        // As a route planned offline without a home and kept when the vehicle came.
        _items()->value<VisualMissionItem>(0)->setCoordinate(QGeoCoordinate());
        QVERIFY(!_plannedHome().isValid());
    } else {
        _items()->value<VisualMissionItem>(2)->setWizardMode(true);
    }
    const int itemsBefore = _items()->count();
    _simulated->clearReceivedMessages();
    QVERIFY(_window->setProperty("statusText", QString()));
    QMetaObject::invokeMethod(_window, "syncMission", Q_ARG(QVariant, upload));
    if (refusal.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
        QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("读取航点"));
        QCOMPARE(_dialog()->property("text").toString(), QStringLiteral("读取飞控航线并替换本地编辑。是否继续？"));
        _answerDialog(false);
    } else {
        QCOMPARE(_status(), refusal);
        QVERIFY2(!_dialog()->property("visible").toBool(), qPrintable(_dialog()->property("text").toString()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!_syncing(), connectedVehicleWaitMs);
    QCOMPARE(_items()->count(), itemsBefore);
    QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
    if (state == QLatin1String("unfinished")) {
        _items()->value<VisualMissionItem>(2)->setWizardMode(false);
    }
}

void MainRootWindowVehicleTest::uploadedRouteIsWhatTheVehicleHolds()
{
    _planRoute();
    // The default altitude of 50 m and speed of 5 m/s go with each waypoint.
    QList<RouteItem> expected;
    for (const QPoint& point : {_first, _second, _third}) {
        expected.append({MAV_CMD_NAV_WAYPOINT, _mapCoordinate(point), 50});
        expected.append({MAV_CMD_DO_CHANGE_SPEED, QGeoCoordinate(), 5});
    }
    QVERIFY2(sameRoute(_localRoute(), expected), qPrintable(describe(_localRoute())));

    _upload();
    QVERIFY2(sameRoute(_vehicleRoute(), expected), qPrintable(describe(_vehicleRoute())));
    const mavlink_mission_item_int_t home = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION).first();
    QVERIFY(QGeoCoordinate(home.x / 1e7, home.y / 1e7).distanceTo(_plannedHome()) < 0.05);
    _plannedRoute = expected;
}

void MainRootWindowVehicleTest::readBackBringsTheRouteBack()
{
    _showPanel("waypoints");
    _click(_named(QStringLiteral("clearRouteButton")));
    _answerDialog(true);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 0, TavTestWaits::arrivalMs);
    QVERIFY(!_window->property("undoHistory").toList().isEmpty());

    _readBack();
    QVERIFY2(sameRoute(_localRoute(), _plannedRoute), qPrintable(describe(_localRoute())));
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 3, TavTestWaits::arrivalMs);
    // What was read replaces the edits: there is nothing to undo into.
    QVERIFY(_window->property("undoHistory").toList().isEmpty());
    QVERIFY(_window->property("redoHistory").toList().isEmpty());
}

// With the vehicle's route read back: a file that is JSON and a plan but
// holds a bad item fails to open, and leaves the route, its file name and
// its unsaved state as they were, as a refused file does.
void MainRootWindowVehicleTest::failedOpenKeepsTheRouteAndItsFile()
{
    QObject* files = _window->findChild<QObject*>(QStringLiteral("routeFiles"));
    QVERIFY(files);
    auto* plan = files->property("plan").value<PlanMasterController*>();
    QVERIFY(plan);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString kept = folder.filePath(QStringLiteral("kept.plan"));
    plan->saveToFile(kept);
    QTRY_COMPARE_WITH_TIMEOUT(plan->currentPlanFile(), kept, TavTestWaits::arrivalMs);
    const bool dirtyBefore = plan->dirty();
    const QList<RouteItem> routeBefore = _localRoute();

    QFile keptFile(kept);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(keptFile.readAll()).object();
    QJsonObject mission = root[QStringLiteral("mission")].toObject();
    QJsonArray items = mission[QStringLiteral("items")].toArray();
    QVERIFY(!items.isEmpty());
    items[items.count() - 1] = 7;
    mission[QStringLiteral("items")] = items;
    root[QStringLiteral("mission")] = mission;
    const QString broken = folder.filePath(QStringLiteral("broken.vkplan"));
    QFile brokenFile(broken);
    QVERIFY(brokenFile.open(QIODevice::WriteOnly));
    QVERIFY(brokenFile.write(QJsonDocument(root).toJson()) > 0);
    brokenFile.close();

    QSignalSpy opened(plan, &PlanMasterController::fileOpened);
    QVariant accepted;
    QVERIFY(QMetaObject::invokeMethod(files, "open", Q_RETURN_ARG(QVariant, accepted), Q_ARG(QVariant, broken)));
    QVERIFY(accepted.toBool());
    QVERIFY(opened.count() > 0 || opened.wait(connectedVehicleWaitMs));
    QCOMPARE(opened.first().first().toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QVERIFY2(_dialog()->property("text").toString().startsWith(QStringLiteral("Error loading Plan file")),
             qPrintable(_dialog()->property("text").toString()));
    _answerDialog(true);

    QCOMPARE(plan->currentPlanFile(), kept);
    QCOMPARE(plan->dirty(), dirtyBefore);
    QVERIFY2(sameRoute(_localRoute(), routeBefore), qPrintable(describe(_localRoute())));
    QVERIFY(!files->property("opening").toBool());
}

// 读取航点 over a link that goes silent part way through the mission: the
// route drawn since stays on the map and in the list, unsaved, with the
// edits to undo, and the message says the mission was kept.
void MainRootWindowVehicleTest::failedReadKeepsTheRouteAndItsUndo()
{
    _showPanel("waypoints");
    QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, QPoint(720, 330));
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 4, TavTestWaits::arrivalMs);
    const QList<RouteItem> edited = _localRoute();
    const int undoSteps = _window->property("undoHistory").toList().count();
    QVERIFY(undoSteps > 0);
    const QString unsaved = QStringLiteral("航线已修改 · 尚未保存 / 上传");
    QCOMPARE(_named(QStringLiteral("footerState"))->property("text").toString(), unsaved);
    // The vehicle sends the count and its first item, then nothing more.
    _simulated->missionHandler()->setDownloadStopsAt(MAV_MISSION_TYPE_MISSION, 1);

    _clickText(QStringLiteral("读取航点"));
    QTRY_VERIFY2_WITH_TIMEOUT(_dialog()->property("opened").toBool(), qPrintable(_status()), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("读取航点"));
    _answerDialog(true);
    QTRY_VERIFY_WITH_TIMEOUT(_syncing(), TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(!_syncing(), connectedVehicleWaitMs);
    _simulated->missionHandler()->clearFaults();

    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    const QString told = _dialog()->property("text").toString();
    QVERIFY2(told.startsWith(QStringLiteral("Mission transfer failed. Error: Mission read failed, maximum retries "
                                            "exceeded. Read from the vehicle: ")) &&
                 told.endsWith(QStringLiteral(" Not read, kept as they were: mission.")),
             qPrintable(told));
    _answerDialog(true);
    QVERIFY2(sameRoute(_localRoute(), edited), qPrintable(describe(_localRoute())));
    QCOMPARE(_window->property("routePath").toList().count(), 4);
    QCOMPARE(_named(QStringLiteral("footerState"))->property("text").toString(), unsaved);
    QCOMPARE(_window->property("undoHistory").toList().count(), undoSteps);
    QVERIFY(_named(QStringLiteral("undoButton"))->isEnabled());
}

void MainRootWindowVehicleTest::jumpGoesToTheWaypointTheMapNumbers_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("item");

    const QString notHeld =
        QStringLiteral("本地航线与机载航线不一致（上传或读取后已修改，或尚未上传），请先上传或读取航点");
    const QString outOfRange = QStringLiteral("航点序号须在 1 至 3 之间");
    // The three waypoints of the route the vehicle holds, each followed by
    // its own speed change: waypoint k is item 2k - 1, and ArduPilot, which
    // keeps its home as item 0, is sent that number unchanged.
    QTest::newRow("read back, waypoint 1") << "read" << "1" << "" << 1;
    QTest::newRow("read back, waypoint 3") << "read" << "3" << "" << 5;
    QTest::newRow("uploaded, waypoint 2") << "uploaded" << "2" << "" << 3;
    QTest::newRow("0") << "read" << "0" << outOfRange << -1;
    QTest::newRow("beyond the last waypoint") << "read" << "4" << outOfRange << -1;
    QTest::newRow("a mission item's number beyond the waypoints") << "read" << "5" << outOfRange << -1;
    QTest::newRow("2.5") << "read" << "2.5" << "航点序号须为整数" << -1;
    QTest::newRow("a waypoint moved since the upload") << "moved" << "2" << notHeld << -1;
    QTest::newRow("a route never sent") << "unsent" << "1" << notHeld << -1;
}

// Starts from the route read back; every row brings its route about itself.
void MainRootWindowVehicleTest::jumpGoesToTheWaypointTheMapNumbers()
{
    QFETCH(QString, route);
    QFETCH(QString, input);
    QFETCH(QString, refusal);
    QFETCH(int, item);

    if (route == QLatin1String("read")) {
        _readBack();
    } else if (route == QLatin1String("unsent")) {
        _showPanel("waypoints");
        _click(_named(QStringLiteral("clearRouteButton")));
        _answerDialog(true);
        for (const QPoint& point : {_third, _first}) {
            QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, point);
        }
        QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 2, TavTestWaits::arrivalMs);
    } else {
        _upload();
    }
    if (route == QLatin1String("moved")) {
        QVERIFY(_window->setProperty("selectedIndex", 3));
        QMetaObject::invokeMethod(_window, "translateSelectedWaypoint", Q_ARG(QVariant, 10), Q_ARG(QVariant, 0));
        QCOMPARE(_status(), QStringLiteral("航点 3 已平移，可撤销"));
    }
    if (QTest::currentTestFailed()) {
        return;
    }
    _simulated->clearReceivedMessages();
    QVERIFY(_window->setProperty("statusText", QString()));
    // A message shown over the dialog would take its click.
    QVERIFY2(!_dialog()->property("visible").toBool(), qPrintable(_dialog()->property("text").toString()));
    QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, 4));
    QObject* jump = _window->findChild<QObject*>(QStringLiteral("jumpDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(jump->property("opened").toBool(), TavTestWaits::arrivalMs);
    QVERIFY(_named(QStringLiteral("jumpSequenceField"))->setProperty("text", input));
    _click(_named(QStringLiteral("jumpAcceptButton")));
    if (!refusal.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(_status(), refusal, TavTestWaits::arrivalMs);
        QVERIFY(!_dialog()->property("visible").toBool());
        QVERIFY(_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_dialog()->property("text").toString(),
                              QStringLiteral("将机载当前任务切换到航点 %1（任务项 %2），确认继续？").arg(input).arg(item),
                              TavTestWaits::arrivalMs);
    _answerDialog(true);
    QTRY_VERIFY_WITH_TIMEOUT(!_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).isEmpty(),
                             connectedVehicleWaitMs);
    QCOMPARE(int(mavlink_msg_mission_set_current_get_seq(
                 &_simulated->receivedMessages(MAVLINK_MSG_ID_MISSION_SET_CURRENT).first())),
             item);
    // That item of the vehicle's is the waypoint the map numbers so.
    const mavlink_mission_item_int_t held = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION).value(item);
    QCOMPARE(int(held.command), int(MAV_CMD_NAV_WAYPOINT));
    QVERIFY(QGeoCoordinate(held.x / 1e7, held.y / 1e7)
                .distanceTo(_items()->value<VisualMissionItem>(input.toInt())->coordinate()) < 0.05);
}

void MainRootWindowVehicleTest::generatedLoopMissionIsUploaded()
{
    _planRoute();
    const QList<RouteItem> waypoints = _localRoute();
    _showPanel("global");
    _clickText(QStringLiteral("执行"));
    QQuickItem* loopMode = _named(QStringLiteral("loopModeSelector"));
    QTRY_VERIFY_WITH_TIMEOUT(loopMode->isVisible(), TavTestWaits::arrivalMs);
    QVERIFY(loopMode->setProperty("currentIndex", 1));
    QMetaObject::invokeMethod(loopMode, "activated", Q_ARG(int, 1));
    QCOMPARE(_window->property("loopMode").toInt(), 1);
    _click(_named(QStringLiteral("generateButton")));
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("生成执行任务"));
    _answerDialog(true);
    QCOMPARE(_status(), QStringLiteral("执行任务已生成，上传前请核对指令和飞控支持情况"));

    _upload();
    // Take-off at the preference's altitude from the home, the three speed
    // changes, the waypoints as they were, each with its own speed, a jump
    // back to the first of them (item 5) to fly the route once more, and
    // the return.
    QGeoCoordinate takeoffPosition = _plannedHome();
    takeoffPosition.setAltitude(NAN);
    const double verticalSpeed = _window->property("verticalSpeed").toDouble();
    QList<RouteItem> expected{{MAV_CMD_NAV_TAKEOFF, takeoffPosition, _window->property("takeoffAltitude").toDouble()},
                              {MAV_CMD_DO_CHANGE_SPEED, QGeoCoordinate(), 5},
                              {MAV_CMD_DO_CHANGE_SPEED, QGeoCoordinate(), verticalSpeed},
                              {MAV_CMD_DO_CHANGE_SPEED, QGeoCoordinate(), verticalSpeed}};
    expected << waypoints;
    expected << RouteItem{MAV_CMD_DO_JUMP, QGeoCoordinate(), 5}
             << RouteItem{MAV_CMD_NAV_RETURN_TO_LAUNCH, QGeoCoordinate(), NAN};
    QVERIFY2(sameRoute(_vehicleRoute(), expected), qPrintable(describe(_vehicleRoute())));
    const mavlink_mission_item_int_t jump = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION)[11];
    QCOMPARE(jump.param2, 1.0f);
    QVERIFY(_window->setProperty("loopMode", 0));
}

TAV_REGISTER_APP_TEST(MainRootWindowVehicleTest)
#include "MainRootWindowVehicleTest.moc"
