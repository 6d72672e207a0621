#include "WaypointEditorStory.h"

#include "QmlObjectListModel.h"
#include "SimulatedArduPilotParameters.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedPX4Parameters.h"
#include "TavTestApplication.h"
#include "Vehicle.h"

#include <QMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

namespace {

constexpr double homeLatitude = 31.55788;
constexpr double homeLongitude = 119.46315;
constexpr double degreesToE7 = 1.0e7;
const QString noSpeed = QStringLiteral("默认速度");
const QString headingNotKept = QStringLiteral("当前飞控不保存航点航向，按飞控默认航向飞行。");

QString fixed(double value)
{
    return QString::number(value, 'f', 1);
}

bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

WaypointEditorStory::WaypointEditorStory(const QList<Airframe>& airframes)
    : _airframes(airframes)
{
}

void WaypointEditorStory::initTestCase()
{
    _bootWindow();
}

void WaypointEditorStory::cleanupTestCase()
{
    _simulated.reset();
}

bool WaypointEditorStory::_arduPilot(Airframe airframe)
{
    return airframe == Airframe::ArduCopter || airframe == Airframe::ArduPlane || airframe == Airframe::ArduRover;
}

bool WaypointEditorStory::_fixedWing(Airframe airframe)
{
    return airframe == Airframe::ArduPlane || airframe == Airframe::PX4FixedWing;
}

// Three waypoints around the home, some 100 m apart.
QGeoCoordinate WaypointEditorStory::_position(int index)
{
    const QList<QGeoCoordinate> positions{QGeoCoordinate(homeLatitude + 0.001, homeLongitude),
                                          QGeoCoordinate(homeLatitude + 0.001, homeLongitude + 0.001),
                                          QGeoCoordinate(homeLatitude, homeLongitude + 0.001)};
    return positions.value(index - 1);
}

// The second waypoint has a speed of its own where the vehicle takes one;
// ArduPilot keeps no heading of a waypoint, PX4 was sent none.
QList<WaypointEditorStory::Waypoint> WaypointEditorStory::_heldRoute(Airframe airframe)
{
    const double heading = _arduPilot(airframe) ? 0 : NAN;
    // A rover's waypoints take none.
    double ownSpeed = NAN;
    if (airframe != Airframe::ArduRover) {
        ownSpeed = _fixedWing(airframe) ? 18 : 8;
    }
    return {{30, NAN, 0, heading}, {40, ownSpeed, 0, heading}, {50, NAN, 0, heading}};
}

QList<WindowStory::RouteItem> WaypointEditorStory::_routeItems(const QList<Waypoint>& route)
{
    QList<RouteItem> items;
    for (int i = 0; i < route.size(); ++i) {
        items.append({MAV_CMD_NAV_WAYPOINT, _position(i + 1), route[i].altitude});
        if (!std::isnan(route[i].speed)) {
            items.append({MAV_CMD_DO_CHANGE_SPEED, QGeoCoordinate(), route[i].speed});
        }
    }
    return items;
}

void WaypointEditorStory::_connect(Airframe airframe)
{
    if (_simulated && _connected == airframe) {
        return;
    }
    // Another vehicle class is another vehicle: the one before goes first.
    if (_simulated) {
        auto* vehicle = _window->property("vehicle").value<Vehicle*>();
        QVERIFY(vehicle);
        vehicle->closeVehicle();
        // Gone from the window too: its connection state and plan are not
        // to be taken for the next vehicle's.
        QTRY_VERIFY_WITH_TIMEOUT(!_window->property("vehicle").value<QObject*>(), connectedVehicleWaitMs);
        QVERIFY(!_window->property("connected").toBool());
        _simulated.reset();
    }
    struct Setup {
        const char* name;
        MAV_TYPE type;
    };
    const QMap<Airframe, Setup> setups{{Airframe::ArduCopter, {"ArduCopter", MAV_TYPE_QUADROTOR}},
                                       {Airframe::ArduPlane, {"ArduPlane", MAV_TYPE_FIXED_WING}},
                                       {Airframe::ArduRover, {"ArduRover", MAV_TYPE_GROUND_ROVER}},
                                       {Airframe::PX4Multirotor, {"PX4 multirotor", MAV_TYPE_QUADROTOR}},
                                       {Airframe::PX4FixedWing, {"PX4 fixed-wing", MAV_TYPE_FIXED_WING}}};
    const Setup setup = setups.value(airframe);
    _placeVehicle(_arduPilot(airframe) ? MAV_AUTOPILOT_ARDUPILOTMEGA : MAV_AUTOPILOT_PX4, setup.type, homeLatitude,
                  homeLongitude);
    // Set up as it is flown, so that no setup request opens over the planner.
    if (_arduPilot(airframe)) {
        _simulated->setParameters(SimulatedArduPilotParameters::setUp(setup.type));
    } else {
        _simulated->setParameters(_fixedWing(airframe) ? SimulatedPX4Parameters::setUpFixedWing()
                                                       : SimulatedPX4Parameters::setUpQuadrotor());
    }
    // PX4 tells its home only so: the planner uploads no route without one.
    QVERIFY(_simulated->setTelemetryRate(MAVLINK_MSG_ID_HOME_POSITION, 1));
    QVERIFY(_simulated->setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 1));
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));
    _connected = airframe;

    QVERIFY(TavTestApplication::connectOverTcp(QLatin1String(setup.name), _simulated->port()));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    _waitForVehiclePlan();
    QVERIFY2(!_dialog()->property("visible").toBool(), qPrintable(_dialog()->property("text").toString()));
}

QList<mavlink_mission_item_int_t> WaypointEditorStory::_missionItems(const QList<Waypoint>& route) const
{
    QList<mavlink_mission_item_int_t> items;
    // ArduPilot's home, item 0, stays as the vehicle has it.
    if (_arduPilot(_connected)) {
        items.append(_simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION).value(0));
    }
    for (int i = 0; i < route.size(); ++i) {
        const Waypoint& waypoint = route[i];
        const QGeoCoordinate position = _position(i + 1);
        mavlink_mission_item_int_t item{};
        item.command = MAV_CMD_NAV_WAYPOINT;
        item.frame = MAV_FRAME_GLOBAL_RELATIVE_ALT;
        item.x = qRound(position.latitude() * degreesToE7);
        item.y = qRound(position.longitude() * degreesToE7);
        item.z = float(waypoint.altitude);
        item.param1 = float(waypoint.hold);
        item.param4 = float(waypoint.heading);
        item.autocontinue = 1;
        items.append(item);
        if (std::isnan(waypoint.speed)) {
            continue;
        }
        mavlink_mission_item_int_t speed{};
        speed.command = MAV_CMD_DO_CHANGE_SPEED;
        speed.frame = MAV_FRAME_MISSION;
        speed.param1 = _fixedWing(_connected) ? SPEED_TYPE_AIRSPEED : SPEED_TYPE_GROUNDSPEED;
        speed.param2 = float(waypoint.speed);
        // The throttle unchanged.
        speed.param3 = -1;
        speed.autocontinue = 1;
        items.append(speed);
    }
    for (int seq = 0; seq < items.size(); ++seq) {
        items[seq].seq = uint16_t(seq);
        items[seq].mission_type = MAV_MISSION_TYPE_MISSION;
    }
    return items;
}

void WaypointEditorStory::_checkParameters(const QList<Waypoint>& route)
{
    const QList<mavlink_mission_item_int_t> items = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION);
    int at = _arduPilot(_connected) ? 1 : 0;
    for (int i = 0; i < route.size(); ++i) {
        QVERIFY(at < items.size());
        const mavlink_mission_item_int_t& waypoint = items[at++];
        QCOMPARE(double(waypoint.param1), route[i].hold);
        QVERIFY2(sameNumber(waypoint.param4, route[i].heading),
                 qPrintable(QStringLiteral("waypoint %1 heading %2").arg(i + 1).arg(waypoint.param4)));
        if (std::isnan(route[i].speed)) {
            continue;
        }
        QVERIFY(at < items.size());
        const mavlink_mission_item_int_t& speed = items[at++];
        QCOMPARE(int(speed.param1), int(_fixedWing(_connected) ? SPEED_TYPE_AIRSPEED : SPEED_TYPE_GROUNDSPEED));
    }
}

QQuickItem* WaypointEditorStory::_card(int index) const
{
    return _find([index](QQuickItem* item) {
        return item->objectName() == QLatin1String("waypointCard") && item->isVisible() &&
               item->property("visualIndex").toInt() == index;
    });
}

void WaypointEditorStory::_chooseCard(int index)
{
    QQuickItem* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = _card(index)) != nullptr, TavTestWaits::arrivalMs);
    _click(card);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("selectedIndex").toInt(), index, TavTestWaits::arrivalMs);
}

QQuickItem* WaypointEditorStory::_field(const char* objectName) const
{
    QQuickItem* row = _named(QLatin1String(objectName));
    return row ? row->property("input").value<QQuickItem*>() : nullptr;
}

QStringList WaypointEditorStory::_shown() const
{
    QStringList shown;
    const auto textOf = [this](QQuickItem* root, const char* objectName) {
        const QQuickItem* item = _find(
            [objectName](QQuickItem* candidate) { return candidate->objectName() == QLatin1String(objectName); }, root);
        return item ? item->property("text").toString() : QStringLiteral("(none)");
    };
    for (int k = 1; k < _items()->count(); ++k) {
        QQuickItem* card = _card(k);
        shown.append(card ? QStringLiteral("card %1: %2 / %3")
                                .arg(k)
                                .arg(textOf(card, "cardTitle"), textOf(card, "cardSubtitle"))
                          : QStringLiteral("card %1: none").arg(k));
    }
    QQuickItem* panel = _named(QStringLiteral("taskDetails"));
    // Each value of the task details stands below its label.
    const auto detail = [this, panel](const QString& label) {
        const auto labelled = [&label](QQuickItem* item) {
            const QList<QQuickItem*> children = item->childItems();
            return children.size() == 2 && children[0]->property("text").toString() == label;
        };
        const QQuickItem* column = panel ? _find(labelled, panel) : nullptr;
        return column ? column->childItems()[1]->property("text").toString() : QStringLiteral("(none)");
    };
    QStringList details;
    for (const char* label : {"目标航点", "航点速度", "目标高度", "航线朝向", "停留时间"}) {
        const QString name = QString::fromUtf8(label);
        details.append(name + QLatin1Char(' ') + detail(name));
    }
    shown.append(QStringLiteral("details: ") + details.join(QStringLiteral(", ")));
    const auto field = [this](const char* objectName) {
        const QQuickItem* input = _field(objectName);
        if (!input) {
            return QStringLiteral("(none)");
        }
        return input->property("text").toString() +
               (input->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    };
    const QQuickItem* note = _named(QStringLiteral("headingNotKeptNote"));
    shown.append(QStringLiteral("editor %1: altitude %2, speed %3, hold %4, heading %5, note %6")
                     .arg(_window->property("selectedIndex").toInt())
                     .arg(field("altitudeField"), field("speedField"), field("holdField"), field("headingField"),
                          note && note->isVisible() ? note->property("text").toString() : QStringLiteral("none")));
    return shown;
}

QStringList WaypointEditorStory::_shownFor(const QList<Waypoint>& route, int index) const
{
    const bool arduPilot = _arduPilot(_connected);
    const bool speedTaken = _connected != Airframe::ArduRover;
    QStringList shown;
    for (int k = 1; k <= route.size(); ++k) {
        const Waypoint& waypoint = route[k - 1];
        shown.append(QStringLiteral("card %1: 航点 %1 / 高度 %2 m  ·  %3")
                         .arg(k)
                         .arg(fixed(waypoint.altitude),
                              std::isnan(waypoint.speed) ? noSpeed : fixed(waypoint.speed) + QStringLiteral(" m/s")));
    }
    const Waypoint& selected = route[index - 1];
    const bool headingShown = !arduPilot && !std::isnan(selected.heading);
    shown.append(QStringLiteral("details: 目标航点 %1, 航点速度 %2, 目标高度 %3m, 航线朝向 %4, 停留时间 %5s")
                     .arg(index)
                     .arg(std::isnan(selected.speed) ? QStringLiteral("默认") : fixed(selected.speed) + QStringLiteral("m/s"),
                          fixed(selected.altitude),
                          headingShown ? QString::number(qRound(selected.heading)) + QStringLiteral("°")
                                       : QStringLiteral("默认"),
                          QString::number(selected.hold)));
    QString speed = noSpeed + QStringLiteral(" (disabled)");
    if (speedTaken) {
        speed = std::isnan(selected.speed) ? QString::number(_window->property("defaultSpeed").toDouble())
                                           : fixed(selected.speed);
    }
    QString heading = headingShown ? fixed(selected.heading) : QString();
    if (arduPilot) {
        heading += QStringLiteral(" (disabled)");
    }
    shown.append(QStringLiteral("editor %1: altitude %2, speed %3, hold %4, heading %5, note %6")
                     .arg(index)
                     .arg(fixed(selected.altitude), speed, QString::number(selected.hold), heading,
                          arduPilot ? headingNotKept : QStringLiteral("none")));
    return shown;
}

void WaypointEditorStory::editedWaypointIsWhatTheVehicleHolds_data()
{
    QTest::addColumn<int>("airframe");
    QTest::addColumn<int>("waypoint");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("altitude");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("hold");
    QTest::addColumn<double>("heading");

    // Each row: the waypoint whose card is clicked, the field typed into,
    // and that waypoint as the vehicle then holds it. The route before is
    // the vehicle's (_heldRoute): waypoints 1 to 3 at 30, 40 and 50 m, the
    // second with a speed of its own (8 m/s, a fixed-wing's airspeed 18, a
    // rover none).
    const auto add = [this](const char* name, Airframe airframe, int waypoint, const char* field, const char* typed,
                            const Waypoint& held) {
        if (_airframes.contains(airframe)) {
            QTest::newRow(name) << int(airframe) << waypoint << QString::fromLatin1(field) << QString::fromLatin1(typed)
                                << held.altitude << held.speed << held.hold << held.heading;
        }
    };
    add("ArduCopter, an altitude alone adds no speed", Airframe::ArduCopter, 1, "altitudeField", "65",
        {65, NAN, 0, 0});
    add("ArduCopter, an altitude alone keeps the waypoint's own speed", Airframe::ArduCopter, 2, "altitudeField", "75",
        {75, 8, 0, 0});
    add("ArduCopter, a typed speed is written", Airframe::ArduCopter, 3, "speedField", "7.5", {50, 7.5, 0, 0});
    add("ArduCopter, a hold, the heading left to the vehicle", Airframe::ArduCopter, 3, "holdField", "12",
        {50, NAN, 12, 0});
    add("ArduPlane, an altitude alone adds no airspeed", Airframe::ArduPlane, 1, "altitudeField", "65",
        {65, NAN, 0, 0});
    add("ArduPlane, a typed airspeed is written", Airframe::ArduPlane, 3, "speedField", "21", {50, 21, 0, 0});
    add("ArduPlane, a hold, the heading left to the vehicle", Airframe::ArduPlane, 2, "holdField", "8",
        {40, 18, 8, 0});
    // A rover's waypoints take no speed: its field shows the vehicle's own.
    add("ArduRover, an altitude is applied, the speed left to the vehicle", Airframe::ArduRover, 1, "altitudeField",
        "65", {65, NAN, 0, 0});
    add("ArduRover, a hold, the heading left to the vehicle", Airframe::ArduRover, 2, "holdField", "6",
        {40, NAN, 6, 0});
    add("PX4 multirotor, an altitude alone adds no speed", Airframe::PX4Multirotor, 1, "altitudeField", "65",
        {65, NAN, 0, NAN});
    add("PX4 multirotor, a typed heading is kept", Airframe::PX4Multirotor, 3, "headingField", "90",
        {50, NAN, 0, 90});
    add("PX4 fixed-wing, an altitude alone adds no airspeed", Airframe::PX4FixedWing, 1, "altitudeField", "65",
        {65, NAN, 0, NAN});
    add("PX4 fixed-wing, a typed heading is kept", Airframe::PX4FixedWing, 2, "headingField", "270",
        {40, 18, 0, 270});
}

void WaypointEditorStory::editedWaypointIsWhatTheVehicleHolds()
{
    QFETCH(int, airframe);
    QFETCH(int, waypoint);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(double, altitude);
    QFETCH(double, speed);
    QFETCH(double, hold);
    QFETCH(double, heading);

    _connect(Airframe(airframe));
    if (QTest::currentTestFailed()) {
        return;
    }
    const QList<Waypoint> route = _heldRoute(_connected);
    _simulated->missionHandler()->setItems(MAV_MISSION_TYPE_MISSION, _missionItems(route));
    _readBack();
    if (!_arduPilot(_connected)) {
        // PX4 keeps no home in its mission: the route read has none, and the
        // pilot sets one before the upload.
        const QVariantMap home{{QStringLiteral("latitude"), homeLatitude},
                               {QStringLiteral("longitude"), homeLongitude}};
        QMetaObject::invokeMethod(_window, "setPlannedHome", Q_ARG(QVariant, home), Q_ARG(QVariant, QVariant()));
        QVERIFY(_window->property("plannedHome").value<QGeoCoordinate>().isValid());
    }
    _chooseCard(waypoint);
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_shown(), _shownFor(route, waypoint), TavTestWaits::arrivalMs);

    _type(_field(field.toLatin1().constData()), typed);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(_window->setProperty("statusText", QString()));
    _click(_named(QStringLiteral("applyButton")));
    QTRY_COMPARE_WITH_TIMEOUT(_status(), QStringLiteral("航点已更新；飞控航线需重新上传后生效。"),
                              TavTestWaits::arrivalMs);
    _upload();
    if (QTest::currentTestFailed()) {
        return;
    }

    QList<Waypoint> edited = route;
    edited[waypoint - 1] = {altitude, speed, hold, heading};
    const QList<RouteItem> expected = _routeItems(edited);
    QVERIFY2(sameRoute(_vehicleRoute(), expected), qPrintable(describe(_vehicleRoute())));
    _checkParameters(edited);
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_shown(), _shownFor(edited, waypoint), TavTestWaits::arrivalMs);

    // Read back, the route is what the vehicle kept of it.
    _readBack();
    QVERIFY2(sameRoute(_localRoute(), expected), qPrintable(describe(_localRoute())));
    _chooseCard(waypoint);
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_shown(), _shownFor(edited, waypoint), TavTestWaits::arrivalMs);
}
