/*
 * Sets up and drives the application window for stories about a simulated ArduPilot copter.
 * _boot() prepares the tile server, map settings and vehicle before it opens the window, and
 * _connectThroughTheDialog() then links the two by clicking through the connection dialog.
 * _planRoute() draws a route with mouse events on the map. _flightSteps() and _commands() read
 * back the messages the simulated vehicle received, so a story can check what the window really
 * sent.
 */
#include "CopterWindowStory.h"

#include "Fact.h"
#include "FlightMapSettings.h"
#include "SettingsManager.h"
#include "SimulatedArduPilotParameters.h"
#include "TavApplication.h"
#include "TavMapEngine.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

// The order matters: the tile server must run before its URL and port are used, and the vehicle
// must exist before its state and parameters are set. A failed QVERIFY returns from this helper
// only, so a caller has to check for failure before it goes on.
void CopterWindowStory::_boot()
{
    QVERIFY(_tileServer.start());
    QSettings().setValue(QStringLiteral("customURL"), _tileServer.url(QStringLiteral("/tiles/{z}/{x}/{y}.png")));
    FlightMapSettings* mapSettings = tavApp()->toolbox()->settingsManager()->flightMapSettings();
    mapSettings->mapProvider()->setRawValue(QStringLiteral("CustomURL"));
    mapSettings->mapType()->setRawValue(QStringLiteral("Custom"));
    // Drops any engine made earlier, so that the next instance() call builds one after the map
    // settings above have been stored.
    TavMapEngine::destroyInstance();
    TavMapEngine::instance()->worker().setInternetHost(QStringLiteral("127.0.0.1"), _tileServer.serverPort());

    _placeVehicle(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR, startLatitude, startLongitude);
    // Reads the whole state, changes the wind and writes it back, which keeps the position that
    // _placeVehicle() has just set.
    SimulatedVehicleState state = _simulated->state();
    state.windSpeed = 3.0f;
    _simulated->setState(state);
    // A vehicle ready to fly, so no setup request opens over the planner's
    // dialogs, and further parameters for the browser to show.
    QList<SimulatedParameter> parameters = SimulatedArduPilotParameters::setUp(MAV_TYPE_QUADROTOR);
    parameters << SimulatedParameter{QStringLiteral("ARMING_CHECK"), MAV_PARAM_TYPE_INT32, 1}
               << SimulatedParameter{QStringLiteral("ARMING_ACCTHRESH"), MAV_PARAM_TYPE_REAL32, 0.75}
               << SimulatedParameter{QStringLiteral("COMPASS_DEC"), MAV_PARAM_TYPE_REAL32, 0.2233572155237198}
               << SimulatedParameter{QStringLiteral("AHRS_TRIM_X"), MAV_PARAM_TYPE_REAL32, 0};
    _simulated->setParameters(parameters);
    for (const uint32_t msgid : {MAVLINK_MSG_ID_ATTITUDE, MAVLINK_MSG_ID_GLOBAL_POSITION_INT, MAVLINK_MSG_ID_SYS_STATUS,
                                 MAVLINK_MSG_ID_GPS_RAW_INT, MAVLINK_MSG_ID_VFR_HUD, MAVLINK_MSG_ID_HOME_POSITION,
                                 MAVLINK_MSG_ID_BATTERY_STATUS, MAVLINK_MSG_ID_WIND}) {
        QVERIFY(_simulated->setTelemetryRate(msgid, 10));
    }
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));

    _bootWindow();
    // The connector is looked up inside the window, so this has to follow _bootWindow(). From here
    // on its time comes from _clock, which moves only when the test moves it.
    QObject* connector = _window->findChild<QObject*>(QStringLiteral("autoConnector"));
    QVERIFY(connector);
    QVERIFY(connector->setProperty("clock", QVariant::fromValue<QObject*>(&_clock)));
}

// The connection dialog's TCP link to the copter: the saved configuration
// connects again by itself.
void CopterWindowStory::_connectThroughTheDialog()
{
    _click(_named(QStringLiteral("connectAircraftButton")));
    QObject* dialog = _window->findChild<QObject*>(QStringLiteral("connectionDialog"));
    // Waits until the dialog has fully opened, since its fields and buttons are used right after.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), TavTestWaits::arrivalMs);
    QQuickItem* type = _named(QStringLiteral("connectionType"));
    QVERIFY(type->setProperty("currentIndex", 2));
    // Setting currentIndex from code is not a user's pick, so activated is invoked by hand with
    // the same index to run what is attached to it.
    QMetaObject::invokeMethod(type, "activated", Q_ARG(int, 2));
    QVERIFY(_named(QStringLiteral("hostField"))->setProperty("text", QStringLiteral("127.0.0.1")));
    QVERIFY(_named(QStringLiteral("portField"))->setProperty("text", QString::number(_simulated->port())));
    _click(_named(QStringLiteral("connectNewButton")));
    // Looks for the waiting text before the connection, because that text describes a passing
    // state.
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("statusText").toString(), QStringLiteral("正在连接，请等待飞控心跳…"),
                              TavTestWaits::arrivalMs);

    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), TavTestWaits::arrivalMs);
}

// The mode changes, arming and mission starts the vehicle received, in
// their order; a repeat of the same step (a resend) counts once.
QStringList CopterWindowStory::_flightSteps() const
{
    QStringList steps;
    // Compares with the last step only. Mode 4, mode 4, arm, mode 4 gives "mode 4", "arm", "mode
    // 4": the resend is dropped but the later return to the mode is kept.
    const auto add = [&steps](const QString& step) {
        if (steps.isEmpty() || steps.last() != step) {
            steps.append(step);
        }
    };
    for (const mavlink_message_t& message : _simulated->receivedMessages()) {
        if (message.msgid == MAVLINK_MSG_ID_SET_MODE) {
            // Worded exactly like the DO_SET_MODE command below, so a mode change counts the same
            // whichever message carries it, and one sent both ways in a row counts once.
            add(QStringLiteral("mode %1").arg(mavlink_msg_set_mode_get_custom_mode(&message)));
            continue;
        }
        if (message.msgid != MAVLINK_MSG_ID_COMMAND_LONG) {
            continue;
        }
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        if (command.command == MAV_CMD_DO_SET_MODE) {
            // Command parameters are floats; rounding turns the custom mode back into a whole
            // number, so 4.0 reads "mode 4".
            add(QStringLiteral("mode %1").arg(qRound(command.param2)));
        } else if (command.command == MAV_CMD_COMPONENT_ARM_DISARM) {
            add(command.param1 > 0.5f ? QStringLiteral("arm") : QStringLiteral("disarm"));
        } else if (command.command == MAV_CMD_MISSION_START) {
            add(QStringLiteral("start"));
        }
    }
    return steps;
}

// Unlike _flightSteps(), this keeps repeats, so resends of a command can be counted.
QList<mavlink_message_t> CopterWindowStory::_commands(uint16_t command) const
{
    QList<mavlink_message_t> found;
    for (const mavlink_message_t& message : _simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        if (mavlink_msg_command_long_get_command(&message) == command) {
            found.append(message);
        }
    }
    return found;
}

QGeoCoordinate CopterWindowStory::_plannedHome() const
{
    return _window->property("plannedHome").value<QGeoCoordinate>();
}

QGeoCoordinate CopterWindowStory::_mapCoordinate(const QPoint& point) const
{
    auto* map = _window->property("map").value<QQuickItem*>();
    QGeoCoordinate coordinate;
    // The point is in window coordinates and is first mapped into the map item's own. The false
    // turns off clipping to the viewport, so a point outside the visible map still gives a
    // coordinate.
    QMetaObject::invokeMethod(map, "toCoordinate", Q_RETURN_ARG(QGeoCoordinate, coordinate),
                              Q_ARG(QPointF, map->mapFromScene(QPointF(point))), Q_ARG(bool, false));
    return coordinate;
}

// Three double-clicks on an emptied route and a home from the context menu.
void CopterWindowStory::_planRoute()
{
    _showPanel("waypoints");
    _click(_named(QStringLiteral("clearRouteButton")));
    _answerDialog(true);
    // The route must be seen empty before the clicks; otherwise old waypoints could count towards
    // the three expected below.
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 0, TavTestWaits::arrivalMs);
    for (const QPoint& point : {_first, _second, _third}) {
        QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, point);
    }
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 3, TavTestWaits::arrivalMs);
    // The right click opens the context menu at the home position, and the two entries are then
    // clicked in turn, the second inside what the first opens.
    QTest::mouseClick(_window, Qt::RightButton, Qt::NoModifier, _home);
    _clickText(QStringLiteral("起飞点"));
    _clickText(QStringLiteral("设置起飞点"));
    QTRY_VERIFY_WITH_TIMEOUT(_plannedHome().distanceTo(_mapCoordinate(_home)) < 0.05, TavTestWaits::arrivalMs);
}

