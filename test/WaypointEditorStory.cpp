/*
 * Drives the waypoint editor as a user would, against a simulated vehicle, and checks that what is
 * typed, shown, uploaded and read back agree. A test connects an airframe, puts a route straight
 * into the simulator's mission store, reads it into the planner, then clicks and types. What is
 * expected comes from one list of Waypoint values, turned into route items, raw mission items or
 * the texts on screen. Window and simulator are shared between tests, so state left by one reaches
 * the next. A failed QVERIFY returns only from the helper it stands in, which is why callers look
 * at currentTestFailed before going on.
 */
#include "WaypointEditorStory.h"

#include "QmlObjectListModel.h"
#include "SimulatedArduPilotParameters.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedPX4Parameters.h"
#include "TavTestApplication.h"
#include "Vehicle.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr double homeLatitude = 31.55788;
constexpr double homeLongitude = 119.46315;
constexpr double degreesToE7 = 1.0e7;
// Shown on the card and in the speed field of a waypoint whose speed is NaN. The task details use
// a shorter text for the same state.
const QString noSpeed = QStringLiteral("默认速度");
const QString headingNotKept = QStringLiteral("当前飞控不保存航点航向，按飞控默认航向飞行。");
const QString holdNotKept = QStringLiteral("当前飞控不保存航点停留时间，到达航点后不停留。");
const QString edited = QStringLiteral("航点已更新；飞控航线需重新上传后生效。");
const QString unknown = QStringLiteral("—");

// One decimal, as the cards and the number fields show: 65 gives "65.0", 7.5 gives "7.5".
QString fixed(double value)
{
    return QString::number(value, 'f', 1);
}

// NaN stands for "not set" in a Waypoint and does not equal itself, so a plain comparison would
// fail a heading that is rightly unset on both sides. Numbers are compared exactly.
bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// A PX4 fixed-wing as it ships requires a landing, which no route this
// screen makes holds: the stories fly theirs on one set up to fly any route.
QList<SimulatedParameter> px4FixedWingFlyingAnyRoute()
{
    // Works on the returned list, so only this one parameter differs from the usual fixed-wing
    // set. A list without that name would come back unchanged; nothing is added.
    QList<SimulatedParameter> parameters = SimulatedPX4Parameters::setUpFixedWing();
    for (SimulatedParameter& parameter : parameters) {
        if (parameter.name == QLatin1String("MIS_TKO_LAND_REQ")) {
            parameter.value = 0;
        }
    }
    return parameters;
}

} // namespace

// The airframes decide which rows the data functions add. A row for an airframe not in the list is
// left out, so a test may end up with no rows.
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
    // The simulator outlives the single tests, since _connect uses it again for rows of the same
    // airframe. It is dropped only here or when the airframe changes.
    _simulated.reset();
}

// Decides more than the firmware to simulate: on these airframes mission item 0 is the home, and
// the editor is expected to show no heading for a waypoint.
bool WaypointEditorStory::_arduPilot(Airframe airframe)
{
    return airframe == Airframe::ArduCopter || airframe == Airframe::ArduPlane || airframe == Airframe::ArduRover;
}

// Decides the kind of speed as well: these airframes are sent an airspeed, the others a ground
// speed.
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
    // Waypoints count from 1, as on the cards, so _position(1) is the one due north of the home.
    // Beyond 3 value() gives an invalid coordinate, so a longer test route needs more positions
    // here.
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
    // The order is altitude, speed, hold, heading. A NaN speed means that no speed item follows
    // the waypoint: an ArduCopter holds 8 m/s at waypoint 2 only, an ArduRover none at all.
    return {{30, NAN, 0, heading}, {40, ownSpeed, 0, heading}, {50, NAN, 0, heading}};
}

// Flattens the waypoints into the items a mission has, with a speed directly behind the waypoint
// it belongs to. The held route of an ArduCopter gives four: waypoint 30, waypoint 40, speed 8,
// waypoint 50. Hold and heading have no place in a RouteItem; _checkParameters compares those.
QList<WindowStory::RouteItem> WaypointEditorStory::_routeItems(const QList<Waypoint>& route)
{
    QList<RouteItem> items;
    for (int i = 0; i < route.size(); ++i) {
        items.append({MAV_CMD_NAV_WAYPOINT, _position(i + 1), route[i].altitude});
        if (!std::isnan(route[i].speed)) {
            // A speed change has no position, hence the empty coordinate, and its value is the
            // speed instead of an altitude.
            items.append({MAV_CMD_DO_CHANGE_SPEED, QGeoCoordinate(), route[i].speed});
        }
    }
    return items;
}

// Leaves the window connected to a simulated vehicle of this airframe, with its first plan read
// finished. On return _simulated and _connected describe that vehicle, and the helpers that build
// or check mission items rely on both. It may fail inside, so callers check before they go on.
void WaypointEditorStory::_connect(Airframe airframe, Home home)
{
    // Rows of one airframe share a connection. A late home asks for a new one even on the same
    // airframe, because the vehicle already there may have told its home.
    if (_simulated && _connected == airframe && home == Home::WhileConnecting) {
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
        // Only after the window has let go of the vehicle, so that the simulator is still there
        // while the connection is being closed.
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
    // An airframe missing from the table would give a null name and type 0, so a new one needs its
    // row here.
    const Setup setup = setups.value(airframe);
    _placeVehicle(_arduPilot(airframe) ? MAV_AUTOPILOT_ARDUPILOTMEGA : MAV_AUTOPILOT_PX4, setup.type, homeLatitude,
                  homeLongitude);
    // Set up as it is flown, so that no setup request opens over the planner.
    if (_arduPilot(airframe)) {
        _simulated->setParameters(SimulatedArduPilotParameters::setUp(setup.type));
    } else {
        _simulated->setParameters(_fixedWing(airframe) ? px4FixedWingFlyingAnyRoute()
                                                       : SimulatedPX4Parameters::setUpQuadrotor());
    }
    // Flight telemetry, but as yet neither a position nor a home.
    QVERIFY(_simulated->setTelemetryRate(MAVLINK_MSG_ID_ATTITUDE, 1));
    // The server starts listening only after the parameters and the attitude rate are set, so the
    // planner cannot connect to a vehicle that is half set up.
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));
    _connected = airframe;

    QVERIFY(TavTestApplication::connectOverTcp(QLatin1String(setup.name), _simulated->port()));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), connectedVehicleWaitMs);
    _waitForVehiclePlan();
    // An open dialog would get in the way of the clicks that follow; its text is printed to tell
    // which one it was.
    QVERIFY2(!_dialog()->property("visible").toBool(), qPrintable(_dialog()->property("text").toString()));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("flightReady").toBool(), connectedVehicleWaitMs);
    // The dash shows that the window has no distance from home yet. The late-home row depends on
    // this: a home already known here would make it pass without testing anything.
    QCOMPARE(_bottomBarValue(QStringLiteral("离家距离")), unknown);
    if (home == Home::WhileConnecting) {
        _streamPositionAndHome();
    }
}

// Lets the vehicle tell where it is and where its home is, then waits until the window has taken
// in both. _connect calls it for the usual rows, and the late-home row calls it after the route
// has been read.
void WaypointEditorStory::_streamPositionAndHome()
{
    // PX4 tells its home only so: a route read from it takes that home.
    QVERIFY(_simulated->setTelemetryRate(MAVLINK_MSG_ID_HOME_POSITION, 1));
    QVERIFY(_simulated->setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 1));
    auto* vehicle = _window->property("vehicle").value<Vehicle*>();
    QVERIFY(vehicle);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->homePosition().isValid(), connectedVehicleWaitMs);
    // The vehicle stands on its home, so the distance ends at 0.0. It takes a position as well as
    // a home to work that out, so this also waits for the position.
    QTRY_COMPARE_WITH_TIMEOUT(_bottomBarValue(QStringLiteral("离家距离")), QStringLiteral("0.0"),
                              connectedVehicleWaitMs);
}

QString WaypointEditorStory::_bottomBarValue(const QString& label) const
{
    // Other items may carry the same label without a value property; theirs reads as an invalid
    // QVariant, and they are passed over.
    const QQuickItem* value =
        _find([&label](QQuickItem* item) { return item->property("label").toString() == label &&
                                                  item->property("value").isValid(); });
    // "(none)" means that no such item was found, which a failed comparison then shows apart from
    // the dash, a text the bar itself displays.
    return value ? value->property("value").toString() : QStringLiteral("(none)");
}

// Gives the vehicle a route without using the planner's upload, then has the planner read it. A
// fault in the upload can therefore not hide in the starting state of a test.
void WaypointEditorStory::_holdAndReadBack(Airframe airframe, const QList<Waypoint>& route)
{
    _connect(airframe);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Built only after _connect: _missionItems looks at _connected, and for ArduPilot it copies
    // the home out of the list that setItems is about to replace.
    _simulated->missionHandler()->setItems(MAV_MISSION_TYPE_MISSION, _missionItems(route));
    _readBack();
}

// Enters a value into the editor of the waypoint already selected and applies it. The caller
// chooses the card first and waits for the resulting status afterwards.
void WaypointEditorStory::_typeAndApply(int waypoint, const QString& field, const QString& typed)
{
    _type(_field(field.toLatin1().constData()), typed);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Cleared before the click, so that the status the caller then waits for can only come from
    // this apply and not from an earlier row with the same message.
    QVERIFY(_window->setProperty("statusText", QString()));
    _click(_named(QStringLiteral("applyButton")));
    // Applying must not move the selection, whether the value is taken or refused.
    QCOMPARE(_window->property("selectedIndex").toInt(), waypoint);
}

// Turns the waypoints into the raw items the simulated vehicle stores. For an ArduCopter's held
// route these are five: home 0, waypoint 1, waypoint 2, its speed 3, and the last waypoint 4. A
// PX4 multirotor has the same without the home, numbered from 0.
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
        // Rounded, not cut: a product that falls just below a whole number would otherwise end one
        // step short. In these items x is the latitude and y the longitude.
        item.x = qRound(position.latitude() * degreesToE7);
        item.y = qRound(position.longitude() * degreesToE7);
        item.z = float(waypoint.altitude);
        // The hold travels as a float, which is exact for whole numbers up to 16777216, so 70000
        // comes through unchanged.
        item.param1 = float(waypoint.hold);
        // A NaN heading goes in as NaN, which in MAVLink leaves the heading to the vehicle.
        item.param4 = float(waypoint.heading);
        item.autocontinue = 1;
        items.append(item);
        if (std::isnan(waypoint.speed)) {
            // No item at all, instead of one with an empty speed: the planner has to tell a
            // waypoint without a speed from one that has its own.
            continue;
        }
        mavlink_mission_item_int_t speed{};
        speed.command = MAV_CMD_DO_CHANGE_SPEED;
        speed.frame = MAV_FRAME_MISSION;
        // The first parameter is the kind of speed, the second the speed itself. _checkParameters
        // expects the same kind to come back from an upload.
        speed.param1 = _fixedWing(_connected) ? SPEED_TYPE_AIRSPEED : SPEED_TYPE_GROUNDSPEED;
        speed.param2 = float(waypoint.speed);
        // The throttle unchanged.
        speed.param3 = -1;
        speed.autocontinue = 1;
        items.append(speed);
    }
    // Numbered last, because the home and the speed items shift the waypoints: in an ArduCopter's
    // route waypoint 3 has sequence number 4.
    for (int seq = 0; seq < items.size(); ++seq) {
        items[seq].seq = uint16_t(seq);
        items[seq].mission_type = MAV_MISSION_TYPE_MISSION;
    }
    return items;
}

// Checks in the vehicle's raw items what a RouteItem leaves out: hold, heading and the kind of
// speed. It tests neither commands nor items left over at the end, so callers compare the whole
// route with sameRoute first.
void WaypointEditorStory::_checkParameters(const QList<Waypoint>& route)
{
    const QList<mavlink_mission_item_int_t> items = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION);
    // Skips ArduPilot's home. From there the index moves one step for a waypoint and one more if
    // that waypoint has a speed: for an ArduCopter's held route it reads items 1, 2 with speed 3,
    // then 4.
    int at = _arduPilot(_connected) ? 1 : 0;
    for (int i = 0; i < route.size(); ++i) {
        QVERIFY(at < items.size());
        const mavlink_mission_item_int_t& waypoint = items[at++];
        QCOMPARE(double(waypoint.param1), route[i].hold);
        // The heading needs sameNumber, since a PX4 waypoint without one holds NaN. The hold is a
        // plain number, so QCOMPARE serves for it.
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

// Writes down what the screen shows as lines of text: one for a card, one for the task details,
// one for the editor. _shownFor builds the same lines from a route, so the wording of the two has
// to be changed together. Parts that are missing become "(none)" or "none", so that a wait can go
// on polling while the window is still being built.
QStringList WaypointEditorStory::_shown() const
{
    QStringList shown;
    const auto textOf = [this](QQuickItem* root, const char* objectName) {
        const QQuickItem* item = _find(
            [objectName](QQuickItem* candidate) { return candidate->objectName() == QLatin1String(objectName); }, root);
        return item ? item->property("text").toString() : QStringLiteral("(none)");
    };
    // Entry 0 is skipped, so k is the number of the waypoint. Speeds do not count as entries of
    // their own: three waypoints give cards 1 to 3, with or without speeds.
    for (int k = 1; k < _items()->count(); ++k) {
        QQuickItem* card = _card(k);
        // Both texts go in with one arg() call, so a percent sign inside the first is not taken
        // for a place marker.
        shown.append(card ? QStringLiteral("card %1: %2 / %3")
                                .arg(k)
                                .arg(textOf(card, "cardTitle"), textOf(card, "cardSubtitle"))
                          : QStringLiteral("card %1: none").arg(k));
    }
    QQuickItem* panel = _named(QStringLiteral("taskDetails"));
    // Each value of the task details stands below its label.
    const auto detail = [this, panel](const QString& label) {
        // Asking for exactly two children, the first with the label's text, finds the small column
        // itself and not a larger container around it.
        const auto labelled = [&label](QQuickItem* item) {
            const QList<QQuickItem*> children = item->childItems();
            return children.size() == 2 && children[0]->property("text").toString() == label;
        };
        // Without the panel nothing is searched, since a search of the whole window could come
        // upon the same label elsewhere.
        const QQuickItem* column = panel ? _find(labelled, panel) : nullptr;
        return column ? column->childItems()[1]->property("text").toString() : QStringLiteral("(none)");
    };
    QStringList details;
    for (const char* label : {"目标航点", "航点速度", "目标高度", "航线朝向", "停留时间"}) {
        const QString name = QString::fromUtf8(label);
        details.append(name + QLatin1Char(' ') + detail(name));
    }
    shown.append(QStringLiteral("details: ") + details.join(QStringLiteral(", ")));
    // Reads the text along with whether the field can be edited. An empty disabled field gives "
    // (disabled)" with its leading space, just as _shownFor writes it.
    const auto field = [this](const char* objectName) {
        const QQuickItem* input = _field(objectName);
        if (!input) {
            return QStringLiteral("(none)");
        }
        return input->property("text").toString() +
               (input->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    };
    const auto note = [this](const char* objectName) {
        const QQuickItem* item = _named(QLatin1String(objectName));
        // A note that exists but is hidden counts as not shown, the same as one that is not there.
        return item && item->isVisible() ? item->property("text").toString() : QStringLiteral("none");
    };
    shown.append(QStringLiteral("editor %1: altitude %2, speed %3, hold %4, heading %5, notes %6 / %7")
                     .arg(_window->property("selectedIndex").toInt())
                     .arg(field("altitudeField"), field("speedField"), field("holdField"), field("headingField"),
                          note("headingNotKeptNote"), note("holdNotKeptNote")));
    return shown;
}

// States the display rules a second time, independent of the window: which fields the connected
// airframe can use, what stands in for an unset value, and which notes appear. The index is that
// of the selected waypoint, counted from 1, and must lie within the route.
QStringList WaypointEditorStory::_shownFor(const QList<Waypoint>& route, int index) const
{
    const bool arduPilot = _arduPilot(_connected);
    const bool speedTaken = _connected != Airframe::ArduRover;
    // ArduPlane keeps no hold: it does not stop, and none is shown.
    const bool holdKept = _connected != Airframe::ArduPlane;
    QStringList shown;
    for (int k = 1; k <= route.size(); ++k) {
        const Waypoint& waypoint = route[k - 1];
        // Marker %1 stands twice and both take k. Waypoint 2 of an ArduCopter's held route gives
        // "card 2: 航点 2 / 高度 40.0 m  ·  8.0 m/s".
        shown.append(QStringLiteral("card %1: 航点 %1 / 高度 %2 m  ·  %3")
                         .arg(k)
                         .arg(fixed(waypoint.altitude),
                              std::isnan(waypoint.speed) ? noSpeed : fixed(waypoint.speed) + QStringLiteral(" m/s")));
    }
    const Waypoint& selected = route[index - 1];
    // ArduPilot's items hold 0 there, which must not be shown as a heading of north. On PX4 only
    // NaN means unset, so a typed 0 would be shown.
    const bool headingShown = !arduPilot && !std::isnan(selected.heading);
    // The details are written differently from the editor: units follow without a space, and the
    // heading is in whole degrees, so 270 reads "270°" here and "270.0" in the field.
    shown.append(QStringLiteral("details: 目标航点 %1, 航点速度 %2, 目标高度 %3m, 航线朝向 %4, 停留时间 %5")
                     .arg(index)
                     .arg(std::isnan(selected.speed) ? QStringLiteral("默认") : fixed(selected.speed) + QStringLiteral("m/s"),
                          fixed(selected.altitude),
                          headingShown ? QString::number(qRound(selected.heading)) + QStringLiteral("°")
                                       : QStringLiteral("默认"),
                          holdKept ? QString::number(selected.hold) + QStringLiteral("s") : unknown));
    // A waypoint with no speed of its own is flown at the vehicle's.
    QString speed = std::isnan(selected.speed) ? noSpeed : fixed(selected.speed);
    if (!speedTaken) {
        speed += QStringLiteral(" (disabled)");
    }
    // QString::number gives six significant digits: 70000 stays "70000", but a hold of 1000000
    // would turn into "1e+06". Where no hold is kept, the field is empty and disabled.
    const QString hold = holdKept ? QString::number(selected.hold) : QStringLiteral(" (disabled)");
    // Empty and still editable on PX4 when no heading is set; on ArduPilot empty and disabled,
    // with the note below saying why.
    QString heading = headingShown ? fixed(selected.heading) : QString();
    if (arduPilot) {
        heading += QStringLiteral(" (disabled)");
    }
    // The two notes are independent: an ArduCopter shows only the one about the heading, an
    // ArduPlane both, PX4 neither.
    shown.append(QStringLiteral("editor %1: altitude %2, speed %3, hold %4, heading %5, notes %6 / %7")
                     .arg(index)
                     .arg(fixed(selected.altitude), speed, hold, heading,
                          arduPilot ? headingNotKept : QStringLiteral("none"),
                          holdKept ? QStringLiteral("none") : holdNotKept));
    return shown;
}

void WaypointEditorStory::editedWaypointIsWhatTheVehicleHolds_data()
{
    // The enum is passed as an int, which QTest's data columns take without a registered type; the
    // test casts it back.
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
        // The names still have to be unique across all the airframes, since the list may hold more
        // than one.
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
    // The field shows the vehicle's own speed, not the planner's default:
    // that typed is asked for.
    add("ArduCopter, the planner's default speed typed is written", Airframe::ArduCopter, 1, "speedField", "5",
        {30, 5, 0, 0});
    add("ArduPlane, an altitude alone adds no airspeed", Airframe::ArduPlane, 1, "altitudeField", "65",
        {65, NAN, 0, 0});
    // 21 m/s fits the ArduPlane's range of 10 to 30 m/s. The PX4 fixed-wing's ends at 20, so its
    // own row types 18.
    add("ArduPlane, a typed airspeed is written", Airframe::ArduPlane, 3, "speedField", "21", {50, 21, 0, 0});
    add("ArduPlane, an airspeed within its limits is written", Airframe::ArduPlane, 1, "speedField", "18",
        {30, 18, 0, 0});
    // ArduPlane keeps no hold: none is shown or asked.
    add("ArduPlane, an altitude, no hold shown", Airframe::ArduPlane, 2, "altitudeField", "45", {45, 18, 0, 0});
    // A rover's waypoints take no speed: its field shows the vehicle's own.
    add("ArduRover, an altitude is applied, the speed left to the vehicle", Airframe::ArduRover, 1, "altitudeField",
        "65", {65, NAN, 0, 0});
    add("ArduRover, a hold, the heading left to the vehicle", Airframe::ArduRover, 2, "holdField", "6",
        {40, NAN, 6, 0});
    add("PX4 multirotor, an altitude alone adds no speed", Airframe::PX4Multirotor, 1, "altitudeField", "65",
        {65, NAN, 0, NAN});
    add("PX4 multirotor, a typed heading is kept", Airframe::PX4Multirotor, 3, "headingField", "90",
        {50, NAN, 0, 90});
    // 70000 is more than 65535, the most an unsigned 16-bit number holds. PX4 is expected to keep
    // it, while the same value on an ArduCopter is a row of the refusal test.
    add("PX4 multirotor, a hold past 16 bits is kept", Airframe::PX4Multirotor, 2, "holdField", "70000",
        {40, 8, 70000, NAN});
    add("PX4 fixed-wing, an altitude alone adds no airspeed", Airframe::PX4FixedWing, 1, "altitudeField", "65",
        {65, NAN, 0, NAN});
    add("PX4 fixed-wing, a typed heading is kept", Airframe::PX4FixedWing, 2, "headingField", "270",
        {40, 18, 0, 270});
    add("PX4 fixed-wing, an airspeed within its limits is written", Airframe::PX4FixedWing, 3, "speedField", "18",
        {50, 18, 0, NAN});
}

// Follows one edit all the way: the held route is shown, a field is typed and applied, the route
// goes up, the vehicle's items and the screen are compared, and then all of it is read back and
// compared again. The last part finds values that only the planner remembered.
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

    const QList<Waypoint> route = _heldRoute(Airframe(airframe));
    _holdAndReadBack(Airframe(airframe), route);
    if (QTest::currentTestFailed()) {
        return;
    }
    _chooseCard(waypoint);
    if (QTest::currentTestFailed()) {
        return;
    }
    // The starting state has to be right first; otherwise a field that was wrong all along could
    // pass for the result of the edit.
    QTRY_COMPARE_WITH_TIMEOUT(_shown(), _shownFor(route, waypoint), TavTestWaits::arrivalMs);

    _typeAndApply(waypoint, field, typed);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Here the name still means the status text at the top. The upload waits for this, as it would
    // otherwise send the route before the edit is in it.
    QTRY_COMPARE_WITH_TIMEOUT(_status(), edited, TavTestWaits::arrivalMs);
    _upload();
    if (QTest::currentTestFailed()) {
        return;
    }

    // From here to the end of the function this name is the expected route and hides the status
    // text used just above.
    QList<Waypoint> edited = route;
    // All four values are replaced, not only the typed one, so a side effect on another field
    // shows up. For the ArduCopter altitude of 75 at waypoint 2 that is {75, 8, 0, 0}: the 8 m/s
    // must survive.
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
    // The editor lines are compared for this waypoint, so it is selected again after the read.
    _chooseCard(waypoint);
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_shown(), _shownFor(edited, waypoint), TavTestWaits::arrivalMs);
}

void WaypointEditorStory::refusedEditLeavesTheVehicleRoute_data()
{
    QTest::addColumn<int>("airframe");
    QTest::addColumn<int>("waypoint");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");

    // Each row: a value the vehicle would not keep or fly as typed, and why
    // it is refused. The route is the vehicle's (_heldRoute).
    const QString holdRange = QStringLiteral("停留时间须在 0 至 65535 之间");
    const auto add = [this](const char* name, Airframe airframe, int waypoint, const char* field, const char* typed,
                            const QString& refusal) {
        if (_airframes.contains(airframe)) {
            QTest::newRow(name) << int(airframe) << waypoint << QString::fromLatin1(field)
                                << QString::fromLatin1(typed) << refusal;
        }
    };
    // One of the ArduCopter's own limits: 70000 is over 65535, though the planner itself accepts
    // it, as the PX4 row above with the same hold shows.
    add("ArduCopter, a hold past its 16 bits", Airframe::ArduCopter, 3, "holdField", "70000", holdRange);
    add("ArduRover, the planner's longest hold, past its 16 bits", Airframe::ArduRover, 2, "holdField", "86400",
        holdRange);
    // The range in the message is the connected vehicle's: 10 to 30 m/s here, 10 to 20 on the PX4
    // fixed-wing below. That is why 25 is refused there and would not be here.
    add("ArduPlane, an airspeed below its minimum", Airframe::ArduPlane, 3, "speedField", "5",
        QStringLiteral("飞控空速须在 10 至 30 m/s 之间"));
    // This range is the planner's, from 0.1 to 100, and not one read from the vehicle.
    add("PX4 multirotor, a speed past the planner's fastest", Airframe::PX4Multirotor, 3, "speedField", "120",
        QStringLiteral("速度须在 0.1 至 100 之间"));
    add("PX4 fixed-wing, an airspeed below its minimum", Airframe::PX4FixedWing, 3, "speedField", "5",
        QStringLiteral("飞控空速须在 10 至 20 m/s 之间"));
    add("PX4 fixed-wing, an airspeed above its maximum", Airframe::PX4FixedWing, 1, "speedField", "25",
        QStringLiteral("飞控空速须在 10 至 20 m/s 之间"));
}

// Types a value that must be turned down, then uploads. The route that arrives has to be the one
// the vehicle had, which shows that the refusal came before anything was written and not just
// along with it.
void WaypointEditorStory::refusedEditLeavesTheVehicleRoute()
{
    QFETCH(int, airframe);
    QFETCH(int, waypoint);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);

    const QList<Waypoint> route = _heldRoute(Airframe(airframe));
    _holdAndReadBack(Airframe(airframe), route);
    if (QTest::currentTestFailed()) {
        return;
    }
    _chooseCard(waypoint);
    if (QTest::currentTestFailed()) {
        return;
    }
    _typeAndApply(waypoint, field, typed);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Waited for before the upload, whose own messages would replace it.
    QTRY_COMPARE_WITH_TIMEOUT(_status(), refusal, TavTestWaits::arrivalMs);

    // Nothing was written: the route goes up as the vehicle held it.
    _upload();
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY2(sameRoute(_vehicleRoute(), _routeItems(route)), qPrintable(describe(_vehicleRoute())));
    // A refused hold would be seen only here: the comparison of routes above knows altitudes and
    // speeds but no holds.
    _checkParameters(route);
}

void WaypointEditorStory::placedWaypointsTakeOnlyASpeedTheVehicleFlies_data()
{
    QTest::addColumn<int>("airframe");
    QTest::addColumn<bool>("speedTaken");

    // A fixed-wing flies no airspeed below its minimum of 10 m/s: the
    // planner's default of 5 is not sent, and the vehicle flies its own.
    const auto add = [this](const char* name, Airframe airframe, bool speedTaken) {
        if (_airframes.contains(airframe)) {
            QTest::newRow(name) << int(airframe) << speedTaken;
        }
    };
    add("ArduCopter, the planner's default speed", Airframe::ArduCopter, true);
    add("ArduPlane, its own airspeed", Airframe::ArduPlane, false);
    // False for another reason than on the fixed-wings: a rover's waypoints take no speed at all,
    // whatever its size.
    add("ArduRover, its own speed", Airframe::ArduRover, false);
    add("PX4 multirotor, the planner's default speed", Airframe::PX4Multirotor, true);
    add("PX4 fixed-wing, its own airspeed", Airframe::PX4FixedWing, false);
}

// Places waypoints by hand on an empty map instead of reading them, to see which speed the planner
// gives a new one. Nothing is uploaded; only the local route and its cards are looked at.
void WaypointEditorStory::placedWaypointsTakeOnlyASpeedTheVehicleFlies()
{
    QFETCH(int, airframe);
    QFETCH(bool, speedTaken);

    _connect(Airframe(airframe));
    if (QTest::currentTestFailed()) {
        return;
    }
    _showPanel("waypoints");
    _click(_named(QStringLiteral("clearRouteButton")));
    // Clearing asks first. The route of an earlier row may still be there, and the count of 2
    // below needs it gone.
    _answerDialog(true);
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 0, TavTestWaits::arrivalMs);
    // Pixels in the window: both points must fall on open map, clear of the panels, or no waypoint
    // is placed. A change of the window's layout may mean new points.
    for (const QPoint& point : {QPoint(520, 495), QPoint(920, 495)}) {
        QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, point);
    }
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 2, TavTestWaits::arrivalMs);

    // Read from the window and not written down, so the test holds whatever the defaults are set
    // to.
    const double altitude = _window->property("defaultAltitude").toDouble();
    const double speed = _window->property("defaultSpeed").toDouble();
    QList<int> commands;
    QList<double> values;
    // Positions are left out, since they depend on how the map lies under the clicks. Commands and
    // values are enough to tell whether a speed was added.
    for (const RouteItem& item : _localRoute()) {
        commands.append(item.command);
        values.append(item.value);
    }
    QList<int> expectedCommands;
    QList<double> expectedValues;
    QStringList expectedCards;
    // With a speed the commands are waypoint, speed, waypoint, speed; without one they are two
    // waypoints, and the cards say that the vehicle's own speed is used.
    for (int k = 1; k <= 2; ++k) {
        expectedCommands.append(MAV_CMD_NAV_WAYPOINT);
        expectedValues.append(altitude);
        if (speedTaken) {
            expectedCommands.append(MAV_CMD_DO_CHANGE_SPEED);
            expectedValues.append(speed);
        }
        expectedCards.append(QStringLiteral("高度 %1 m  ·  %2")
                                 .arg(fixed(altitude), speedTaken ? fixed(speed) + QStringLiteral(" m/s") : noSpeed));
    }
    QCOMPARE(commands, expectedCommands);
    QCOMPARE(values, expectedValues);
    // A function, so that the wait below reads the cards anew at each try. A card that is not
    // there yet gives "(none)" instead of a null access.
    const auto subtitles = [this] {
        QStringList shown;
        for (int k = 1; k <= 2; ++k) {
            QQuickItem* card = _card(k);
            const QQuickItem* subtitle =
                card ? _find([](QQuickItem* item) { return item->objectName() == QLatin1String("cardSubtitle"); },
                             card)
                     : nullptr;
            shown.append(subtitle ? subtitle->property("text").toString() : QStringLiteral("(none)"));
        }
        return shown;
    };
    QTRY_COMPARE_WITH_TIMEOUT(subtitles(), expectedCards, TavTestWaits::arrivalMs);
}

void WaypointEditorStory::readBackRouteKeepsItsTakeOffPoint_data()
{
    QTest::addColumn<int>("airframe");
    QTest::addColumn<bool>("homeLate");

    // PX4 keeps no home in its mission: the route read takes the vehicle's.
    for (const Airframe airframe : {Airframe::PX4Multirotor, Airframe::PX4FixedWing}) {
        if (_airframes.contains(airframe)) {
            QTest::newRow(airframe == Airframe::PX4Multirotor ? "PX4 multirotor" : "PX4 fixed-wing")
                << int(airframe) << false;
        }
    }
    // Without a fix when it connected, PX4 tells its home after the read.
    if (_airframes.contains(Airframe::PX4Multirotor)) {
        QTest::newRow("PX4 multirotor, its home after the read") << int(Airframe::PX4Multirotor) << true;
    }
}

// Reads a route from a vehicle that does not store its home in the mission and checks that the
// plan still gets one, and that the route can then be uploaded unchanged and offered for saving.
// The late row also has the home arrive between an edit and its undo.
void WaypointEditorStory::readBackRouteKeepsItsTakeOffPoint()
{
    // Without rows Qt Test still calls the function once, with no data tag, and QFETCH would then
    // have nothing to fetch.
    if (!QTest::currentDataTag()) {
        QSKIP("ArduPilot keeps its home in its mission: its read is the editor rows' own");
    }
    QFETCH(int, airframe);
    QFETCH(bool, homeLate);

    const QList<Waypoint> route = _heldRoute(Airframe(airframe));
    _connect(Airframe(airframe), homeLate ? Home::Late : Home::WhileConnecting);
    // _connect finds this airframe connected and returns at once, so a late home stays untold
    // until it is streamed below.
    _holdAndReadBack(Airframe(airframe), route);
    if (QTest::currentTestFailed()) {
        return;
    }
    const auto plannedHome = [this] { return _window->property("plannedHome").value<QGeoCoordinate>(); };
    if (homeLate) {
        // Makes sure that the read alone gave no home, so that the one found later must come from
        // the vehicle's message.
        QVERIFY(!plannedHome().isValid());
        // An edit before the home comes, undone after it: the undo keeps
        // the take-off point the home filled.
        _chooseCard(1);
        _typeAndApply(1, QStringLiteral("altitudeField"), QStringLiteral("65"));
        _streamPositionAndHome();
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(plannedHome().isValid(), TavTestWaits::arrivalMs);
        // Takes back the altitude of 65, so the route must again have 30 m at waypoint 1. A
        // function written in QML takes its arguments as QVariant, so a plain bool would not
        // match.
        QMetaObject::invokeMethod(_window, "undo", Q_ARG(QVariant, false));
        QVERIFY2(sameRoute(_localRoute(), _routeItems(route)), qPrintable(describe(_localRoute())));
    }
    QVERIFY(plannedHome().isValid());
    // In metres. The home arrives in steps of 1e-7 degrees, about 1.1 cm of latitude, so exact
    // equality is not asked for.
    QVERIFY(plannedHome().distanceTo(QGeoCoordinate(homeLatitude, homeLongitude)) < 0.05);

    // Uploaded as it was read: the vehicle's items are unchanged.
    _upload();
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY2(sameRoute(_vehicleRoute(), _routeItems(route)), qPrintable(describe(_vehicleRoute())));
    _checkParameters(route);

    // And saved.
    QObject* files = _window->findChild<QObject*>(QStringLiteral("routeFiles"));
    QVERIFY(files);
    QObject* fileDialog = _window->findChild<QObject*>(QStringLiteral("routeFileDialog"));
    QVERIFY(fileDialog);
    QVERIFY(_window->setProperty("statusText", QString()));
    QMetaObject::invokeMethod(files, "choose", Q_ARG(QVariant, true));
    // Still empty right after the call: a refusal to save would have left its message here.
    QCOMPARE(_status(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(fileDialog->property("visible").toBool(), TavTestWaits::arrivalMs);
    // Turned down again, as it is enough that the dialog opened; no file is chosen.
    QMetaObject::invokeMethod(fileDialog, "reject");
    QTRY_VERIFY_WITH_TIMEOUT(!fileDialog->property("visible").toBool(), TavTestWaits::arrivalMs);
    // The dialog may have taken the focus. The window is shared, and the next test types into it,
    // so it has to be active again before this one ends.
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window, TavTestApplication::windowWaitMs));
}

void WaypointEditorStory::landingEndIsGeneratedOnlyWhereTheVehicleLandsInPlace_data()
{
    QTest::addColumn<int>("airframe");
    QTest::addColumn<bool>("generated");

    // A fixed-wing lands along an approach, never straight below a waypoint.
    const auto add = [this](const char* name, Airframe airframe, bool generated) {
        if (_airframes.contains(airframe)) {
            QTest::newRow(name) << int(airframe) << generated;
        }
    };
    add("ArduCopter lands below the last waypoint", Airframe::ArduCopter, true);
    add("ArduRover stops at the last waypoint", Airframe::ArduRover, true);
    add("PX4 multirotor lands below the last waypoint", Airframe::PX4Multirotor, true);
    add("ArduPlane needs an approach", Airframe::ArduPlane, false);
    add("PX4 fixed-wing needs an approach", Airframe::PX4FixedWing, false);
}

// Asks for a task that ends with a landing. Where the vehicle can land in place, a confirmation
// opens and is answered with no; where it cannot, a message must come instead. Either way the
// route has to stay as it was read.
void WaypointEditorStory::landingEndIsGeneratedOnlyWhereTheVehicleLandsInPlace()
{
    QFETCH(int, airframe);
    QFETCH(bool, generated);

    // Plain waypoints only: the generator adds its own speeds.
    QList<Waypoint> route = _heldRoute(Airframe(airframe));
    for (Waypoint& waypoint : route) {
        // Only the speeds are taken out, on the local copy; altitudes, holds and headings stay as
        // in the held route.
        waypoint.speed = NAN;
    }
    _holdAndReadBack(Airframe(airframe), route);
    if (QTest::currentTestFailed()) {
        return;
    }
    const int landing = 1;
    const QVariant ending = _window->property("endingBehavior");
    QVERIFY(_window->setProperty("endingBehavior", landing));
    // Also runs when a check returns early. The window is shared, and a landing left set would
    // change what later tests generate.
    const auto restoreEnding = qScopeGuard([this, ending] { _window->setProperty("endingBehavior", ending); });
    _showPanel("global");
    _clickText(QStringLiteral("执行"));
    QVERIFY(_window->setProperty("statusText", QString()));
    _click(_named(QStringLiteral("generateButton")));
    if (generated) {
        // Waits for the dialog to be fully open, not merely visible, before it is answered.
        QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
        QCOMPARE(_dialog()->property("title").toString(), QStringLiteral("生成执行任务"));
        _answerDialog(false);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(_status(),
                                  QStringLiteral("固定翼降落需要进近航线，不能在末航点正下方直接降落；请选择其他结束动作"),
                                  TavTestWaits::arrivalMs);
        // Checked after the message has come, when a dialog opened by the same click would already
        // be there.
        QVERIFY(!_dialog()->property("visible").toBool());
    }
    // The route is as it was read.
    QVERIFY2(sameRoute(_localRoute(), _routeItems(route)), qPrintable(describe(_localRoute())));
}

// Builds a plan file with one waypoint, 30 m above the home, whose hold is the caller's. It goes
// around the editor, which would refuse some of these holds when typed.
QByteArray WaypointEditorStory::_routeFile(Airframe airframe, double hold)
{
    const QGeoCoordinate position = _position(1);
    // The parameters stand in MAVLink's order: hold, two radii left at 0, heading, latitude,
    // longitude, altitude. QJsonValue() is written as null, which means no heading.
    const QJsonObject waypoint{{QStringLiteral("autoContinue"), true},
                               {QStringLiteral("command"), MAV_CMD_NAV_WAYPOINT},
                               {QStringLiteral("doJumpId"), 1},
                               {QStringLiteral("frame"), MAV_FRAME_GLOBAL_RELATIVE_ALT},
                               {QStringLiteral("params"), QJsonArray{hold, 0, 0, QJsonValue(), position.latitude(),
                                                                     position.longitude(), 30}},
                               {QStringLiteral("type"), QStringLiteral("SimpleItem")}};
    // A rover or a quadrotor is all the rows need. A fixed-wing row would be written as a
    // quadrotor and needs its own type here first.
    const MAV_TYPE type = airframe == Airframe::ArduRover ? MAV_TYPE_GROUND_ROVER : MAV_TYPE_QUADROTOR;
    const QJsonObject mission{
        {QStringLiteral("cruiseSpeed"), 15},
        {QStringLiteral("firmwareType"), _arduPilot(airframe) ? MAV_AUTOPILOT_ARDUPILOTMEGA : MAV_AUTOPILOT_PX4},
        {QStringLiteral("hoverSpeed"), 5},
        {QStringLiteral("items"), QJsonArray{waypoint}},
        {QStringLiteral("plannedHomePosition"), QJsonArray{homeLatitude, homeLongitude, 20}},
        {QStringLiteral("vehicleType"), type},
        {QStringLiteral("version"), 2}};
    // Fence and rally points are present but empty; both start from a copy of this object and so
    // share its version.
    const QJsonObject empty{{QStringLiteral("version"), 2}};
    QJsonObject fence = empty;
    fence.insert(QStringLiteral("circles"), QJsonArray());
    fence.insert(QStringLiteral("polygons"), QJsonArray());
    QJsonObject rally = empty;
    rally.insert(QStringLiteral("points"), QJsonArray());
    const QJsonObject plan{{QStringLiteral("fileType"), QStringLiteral("Plan")},
                           {QStringLiteral("geoFence"), fence},
                           {QStringLiteral("groundStation"), QStringLiteral("Tavrion")},
                           {QStringLiteral("mission"), mission},
                           {QStringLiteral("rallyPoints"), rally},
                           {QStringLiteral("version"), 1}};
    return QJsonDocument(plan).toJson();
}

void WaypointEditorStory::openedRouteGoesUpOnlyWithAHoldTheVehicleKeeps_data()
{
    QTest::addColumn<int>("airframe");
    QTest::addColumn<double>("hold");
    QTest::addColumn<QString>("refusal");

    // A route file may hold any hold: ArduPilot keeps whole seconds in 16
    // bits, and the upload refuses what it would cut.
    const QString notKept = QStringLiteral("航点 1 的停留时间飞控无法保存（整数秒，最长 65535 s），请修改后再上传");
    const auto add = [this](const char* name, Airframe airframe, double hold, const QString& refusal) {
        if (_airframes.contains(airframe)) {
            QTest::newRow(name) << int(airframe) << hold << refusal;
        }
    };
    // An empty refusal in a row means that the upload is to succeed. The other two break different
    // halves of the rule: 70000 is whole but too long, 2.5 is short but not whole.
    add("ArduCopter, a hold past its 16 bits", Airframe::ArduCopter, 70000, notKept);
    add("ArduRover, a hold in part seconds", Airframe::ArduRover, 2.5, notKept);
    add("PX4 multirotor, a hold past 16 bits goes up", Airframe::PX4Multirotor, 70000, QString());
}

// Opens a route file whose hold did not pass through the editor, so the upload itself must judge
// it. The vehicle first holds three waypoints of its own, so that an upload of the file's single
// one cannot be mistaken for the old route.
void WaypointEditorStory::openedRouteGoesUpOnlyWithAHoldTheVehicleKeeps()
{
    // The rows cover no fixed-wing, so a run with only those has none and would find nothing to
    // fetch.
    if (!QTest::currentDataTag()) {
        QSKIP("No vehicle of this class keeps a hold of its own range");
    }
    QFETCH(int, airframe);
    QFETCH(double, hold);
    QFETCH(QString, refusal);

    const QList<Waypoint> route = _heldRoute(Airframe(airframe));
    _holdAndReadBack(Airframe(airframe), route);
    if (QTest::currentTestFailed()) {
        return;
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("hold.plan"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(_routeFile(Airframe(airframe), hold)) > 0);
    // Closed before it is opened by the window, so that what was written is on disk and not in the
    // buffer.
    file.close();
    QObject* files = _window->findChild<QObject*>(QStringLiteral("routeFiles"));
    QVERIFY(files);
    QVariant opened;
    // The name goes in and the answer comes out as QVariant, as for the QML function above; its
    // result tells whether the file was accepted.
    QVERIFY(QMetaObject::invokeMethod(files, "open", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, path)));
    QVERIFY(opened.toBool());
    // One instead of three: the file's route has replaced the one read from the vehicle.
    QTRY_COMPARE_WITH_TIMEOUT(_window->property("routePath").toList().count(), 1, TavTestWaits::arrivalMs);

    if (refusal.isEmpty()) {
        _upload();
        if (QTest::currentTestFailed()) {
            return;
        }
        const QList<mavlink_mission_item_int_t> held = _simulated->missionHandler()->items(MAV_MISSION_TYPE_MISSION);
        // One item in all, as PX4 has no home in its mission. A row for ArduPilot that is to
        // succeed would find two here, with the waypoint second.
        QCOMPARE(held.count(), 1);
        QCOMPARE(double(held.first().param1), hold);
        return;
    }
    _showPanel("waypoints");
    QVERIFY(_window->setProperty("statusText", QString()));
    // Clicked directly, since this upload is meant to be turned down before it starts.
    _clickText(QStringLiteral("上传航点"));
    QTRY_COMPARE_WITH_TIMEOUT(_status(), refusal, TavTestWaits::arrivalMs);
    // The refusal is a message only: no dialog may offer to upload the route all the same.
    QVERIFY(!_dialog()->property("visible").toBool());
    // Nothing went up: the vehicle holds its own route.
    QVERIFY2(sameRoute(_vehicleRoute(), _routeItems(route)), qPrintable(describe(_vehicleRoute())));
}
