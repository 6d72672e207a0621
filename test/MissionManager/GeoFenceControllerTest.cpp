/*
 * Tests the geofence part of a plan: reading and writing its JSON block, creating and deleting
 * shapes, tracking unsaved changes, and exchanging the fence with a simulated vehicle. Offline
 * tests start a plan master and a controller alone; the vehicle tests first call _connect(), so
 * that the master finds the vehicle when it starts. Transfers run from the controller through the
 * vehicle's fence manager to the simulated mission handler and report back by signals, which the
 * tests catch with spies. FenceValues serves as a snapshot for comparing the plan before and after
 * a trip through a file or the vehicle. cleanup() takes the objects down in the reverse order of
 * their creation.
 */
#include "GeoFenceController.h"

#include "AppSettings.h"
#include "ConnectedSimulatedVehicle.h"
#include "GeoFenceManager.h"
#include "ParameterManager.h"
#include "PlanItemTestPlan.h"
#include "PlanMasterController.h"
#include "PlanStepTimeouts.h"
#include "PlanTestVehicle.h"
#include "SettingsManager.h"
#include "SimulatedMissionHandler.h"
#include "TavApplication.h"
#include "TavFenceCircle.h"
#include "TavFencePolygon.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>
#include <memory>

using namespace VehicleTestHelpers;

namespace {

using PlanStepTimeouts::transferWaitMsecs;
// A write whose final acknowledgement is lost fails for good; the user sends again.
constexpr int lossyAttempts = 4;
constexpr uint16_t mavlink1Version = 100;
constexpr uint16_t mavlink2Version = 200;
// Both bits are needed for a supported fence; supported_data() has rows in which one of them is
// missing.
constexpr quint64 fenceCapabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2 | MAV_PROTOCOL_CAPABILITY_MISSION_FENCE;
constexpr double degreesToE7 = 1e7;
// Positions travel as 1e-7 degree integers.
constexpr double positionTolerance = 2e-7;

using Parameters = QList<SimulatedParameter>;

// Read from the application settings instead of written as a number, so the tests hold whatever
// the default is.
double defaultAltitude()
{
    return tavApp()->toolbox()->settingsManager()->appSettings()->defaultMissionItemAltitude()->rawValue().toDouble();
}

// Leaves the altitude out, which sameFence() compares separately. With an invalid coordinate on
// either side the result is false, because NaN compares as false.
bool near(const QGeoCoordinate& a, const QGeoCoordinate& b)
{
    return qAbs(a.latitude() - b.latitude()) < positionTolerance &&
           qAbs(a.longitude() - b.longitude()) < positionTolerance;
}

// The plan-side fence, comparable with what comes back from the vehicle.
struct FenceValues {
    // Each entry holds the inclusion flag and the vertices in order.
    QList<QPair<bool, QList<QGeoCoordinate>>> polygons;
    // Each entry holds the inclusion flag, then the centre and the radius in metres.
    QList<QPair<bool, QPair<QGeoCoordinate, double>>> circles;
    QGeoCoordinate breachReturn;
    double breachReturnAltitude = 0;
};

// Copies the values out, so the snapshot stays usable after the controller has removed its shapes
// and read others in their place.
FenceValues fenceOf(GeoFenceController& controller)
{
    FenceValues values;
    for (int i = 0; i < controller.polygons()->count(); ++i) {
        const auto* polygon = controller.polygons()->value<TavFencePolygon>(i);
        values.polygons.append({polygon->inclusion(), polygon->coordinateList()});
    }
    for (int i = 0; i < controller.circles()->count(); ++i) {
        auto* circle = controller.circles()->value<TavFenceCircle>(i);
        values.circles.append({circle->inclusion(), {circle->center(), circle->radius()->rawValue().toDouble()}});
    }
    values.breachReturn = controller.breachReturnPoint();
    values.breachReturnAltitude = controller.breachReturnAltitude()->rawValue().toDouble();
    return values;
}

// Compares shape by shape in list order, so the same shapes in another order count as different.
// Each mismatch is logged first, because the caller's QVERIFY would report no more than "false".
bool sameFence(const FenceValues& actual, const FenceValues& expected)
{
    // The counts come first: the loops below index both lists with one counter and would run past
    // the end of a shorter one.
    if (actual.polygons.count() != expected.polygons.count() || actual.circles.count() != expected.circles.count()) {
        qWarning() << "shape counts differ" << actual.polygons.count() << actual.circles.count();
        return false;
    }
    for (int i = 0; i < actual.polygons.count(); ++i) {
        const auto& a = actual.polygons[i];
        const auto& e = expected.polygons[i];
        if (a.first != e.first || a.second.count() != e.second.count()) {
            qWarning() << "polygon" << i << "differs";
            return false;
        }
        for (int v = 0; v < a.second.count(); ++v) {
            if (!near(a.second[v], e.second[v])) {
                qWarning() << "polygon" << i << "vertex" << v << a.second[v] << e.second[v];
                return false;
            }
        }
    }
    for (int i = 0; i < actual.circles.count(); ++i) {
        const auto& a = actual.circles[i];
        const auto& e = expected.circles[i];
        if (a.first != e.first || !near(a.second.first, e.second.first) ||
            qAbs(a.second.second - e.second.second) > 1e-3) {
            qWarning() << "circle" << i << "differs";
            return false;
        }
    }
    // Validity is compared before position. Two missing return points are equal here, although
    // near() would call them different because their coordinates are NaN.
    if (actual.breachReturn.isValid() != expected.breachReturn.isValid() ||
        (expected.breachReturn.isValid() && !near(actual.breachReturn, expected.breachReturn)) ||
        qAbs(actual.breachReturnAltitude - expected.breachReturnAltitude) > 1e-3) {
        qWarning() << "return point differs" << actual.breachReturn << actual.breachReturnAltitude;
        return false;
    }
    return true;
}

// An inclusion triangle, an exclusion square, an inclusion circle and a
// return point: nine fence items.
void addNineItemFence(GeoFenceController& controller)
{
    auto* triangle = new TavFencePolygon(true, &controller);
    triangle->appendVertices(QList<QGeoCoordinate>{{47.0, 8.0}, {47.01, 8.0}, {47.0, 8.01}});
    auto* square = new TavFencePolygon(false, &controller);
    square->appendVertices(
        QList<QGeoCoordinate>{{47.002, 8.002}, {47.004, 8.002}, {47.004, 8.004}, {47.002, 8.004}});
    // Three vertices, four vertices, one circle and one return point make 3 + 4 + 1 + 1 = 9
    // mission items, the number the transfer tests expect on the vehicle. The triangle comes
    // first, so it is polygon 0 and the square polygon 1.
    controller.polygons()->append(triangle);
    controller.polygons()->append(square);
    controller.circles()->append(new TavFenceCircle(QGeoCoordinate(47.005, 8.005), 250, true, &controller));
    controller.setBreachReturnPoint(QGeoCoordinate(47.003, 8.003));
    controller.breachReturnAltitude()->setRawValue(45.5);
}

// Builds an item as a vehicle would hold it. What param1 means depends on the command: the vertex
// count of the whole polygon for a vertex, the radius in metres for a circle. Fields not set here,
// the altitude among them, stay 0.
mavlink_mission_item_int_t fenceItem(int command, double param1, double latitude, double longitude)
{
    mavlink_mission_item_int_t item{};
    item.command = static_cast<uint16_t>(command);
    item.frame = MAV_FRAME_GLOBAL;
    item.param1 = static_cast<float>(param1);
    // Degrees are scaled to whole units of 1e-7, so 47.0 becomes 470000000.
    item.x = static_cast<int32_t>(latitude * degreesToE7);
    item.y = static_cast<int32_t>(longitude * degreesToE7);
    item.mission_type = MAV_MISSION_TYPE_FENCE;
    return item;
}

// Three waypoints after what the vehicle holds (ArduPilot's home).
QList<mavlink_mission_item_int_t> withThreeWaypoints(QList<mavlink_mission_item_int_t> mission)
{
    for (int i = 0; i < 3; ++i) {
        mavlink_mission_item_int_t item{};
        // The number is taken before the item is appended, so it continues the list: an empty
        // mission gets 0, 1, 2, and one that already holds a home item gets 1, 2, 3.
        item.seq = static_cast<uint16_t>(mission.count());
        item.frame = MAV_FRAME_GLOBAL_RELATIVE_ALT;
        item.command = MAV_CMD_NAV_WAYPOINT;
        item.x = static_cast<int32_t>((47.0 + 0.001 * i) * degreesToE7);
        item.y = static_cast<int32_t>(8.0 * degreesToE7);
        item.z = 30;
        item.autocontinue = 1;
        item.mission_type = MAV_MISSION_TYPE_MISSION;
        mission.append(item);
    }
    return mission;
}

} // namespace

// Lets the list be a test data column and be fetched with QFETCH. The macro has to stand at global
// scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Parameters)

// The plan's geofence: its plan block, its shapes and dirty state, and its
// transfer against the simulated vehicle over loopback UDP.
class GeoFenceControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void loadBlock_data();
    void loadBlock();
    void saveWritesReturnAltitudeFact();
    void newShapesSizedFromMapView_data();
    void newShapesSizedFromMapView();
    void noCircleFromAMapViewWithoutArea_data();
    void noCircleFromAMapViewWithoutArea();
    void deleteOutsideListIgnored();
    void everyEditAfterCleanMarksDirty();
    void transfersRefusedOffline();

    void supported_data();
    void supported();
    void paramCircularFence_data();
    void paramCircularFence();
    void cleanOnlyAfterSuccessfulSend();
    void transferRefusedWhileSyncing();
    void unrequestedVehicleLoadKeepsPlanFence();
    void fenceRoundTripOverLossyLink_data();
    void fenceRoundTripOverLossyLink();
    void vehicleFenceSavedOpensAgain_data();
    void vehicleFenceSavedOpensAgain();

private:
    // Connects a simulated vehicle. It has to run before _startController(), because the master
    // takes its vehicle when it starts. False means that no vehicle is there, and _manager() and
    // _simulated() must not be used then.
    bool _connect(MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4, quint64 capabilities = fenceCapabilities,
                  uint16_t protocolVersion = mavlink2Version, const Parameters& parameters = {});
    // A plan master following the connected vehicle, or offline without one.
    void _startController(bool flyView = false);
    // Valid after a successful _connect() only, as it goes through the connected vehicle.
    GeoFenceManager* _manager() const { return _connection.vehicle()->geoFenceManager(); }
    SimulatedMissionHandler* _simulated() const { return _connection.simulated()->missionHandler(); }
    // False when the vehicle did not accept the write.
    bool _send();

    // Holds both ends of the link, the application's vehicle and the simulated one. A new empty
    // value is assigned in cleanup() to drop them.
    ConnectedSimulatedVehicle _connection;
    std::unique_ptr<PlanMasterController> _master;
    // A controller of its own, besides the one the master owns. Tests that go through the master's
    // load and save use _master->geoFenceController() instead.
    std::unique_ptr<GeoFenceController> _controller;
};

void GeoFenceControllerTest::initTestCase()
{
    // The window, which shows the user what a read reports.
    QVERIFY(tavApp()->_initNormalBoot());
}

void GeoFenceControllerTest::cleanup()
{
    // The controller was built on the master and the master follows the vehicle, so they go in
    // this order; the connection may be dropped after both are gone.
    _controller.reset();
    _master.reset();
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

bool GeoFenceControllerTest::_connect(MAV_AUTOPILOT autopilot, quint64 capabilities, uint16_t protocolVersion,
                                      const Parameters& parameters)
{
    if (!PlanTestVehicle::connect(_connection, autopilot, capabilities, protocolVersion, parameters)) {
        return false;
    }
    // Set before a test starts a transfer, so that the timing applies from its first step.
    _manager()->setTiming(PlanStepTimeouts::held());
    return true;
}

void GeoFenceControllerTest::_startController(bool flyView)
{
    _master = std::make_unique<PlanMasterController>();
    _controller = std::make_unique<GeoFenceController>(_master.get());
    _master->setFlyView(flyView);
    // The master is started before the controller, so the controller finds a vehicle already
    // chosen, or the offline state, when it starts in turn.
    _master->start();
    _controller->start(flyView);
}

bool GeoFenceControllerTest::_send()
{
    // The spy is connected before the request, so the completion cannot be missed.
    QSignalSpy sendSpy(_manager(), &GeoFenceManager::sendComplete);
    _controller->sendToVehicle();
    // The signal's argument is true when the write failed. The result is therefore true only if
    // the completion came in time and carried false.
    return sendSpy.wait(transferWaitMsecs) && !sendSpy.first().first().toBool();
}

void GeoFenceControllerTest::loadBlock_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<int>("polygons");
    QTest::addColumn<int>("circles");
    QTest::addColumn<bool>("breachReturn");
    // An ignored block leaves the plan as its removal left it.
    QTest::addColumn<bool>("clean");

    // An exclusion triangle. It is spliced between raw string pieces below, each of which ends at
    // its )" mark.
    const QByteArray polygon = R"({"version":1,"inclusion":false,"polygon":[[47,8],[47.01,8],[47,8.01]]})";
    const QByteArray circle = R"({"version":1,"inclusion":true,"circle":{"center":[47.2,8.2],"radius":120}})";
    // The rows marked as ignored succeed without an error text, yet load no shapes: a block
    // without a version, or with version 1, is passed over.
    QTest::newRow("no version: ignored") << QByteArray(R"({"polygons":[)" + polygon + "]}") << true << QString() << 0
                                         << 0 << false << false;
    QTest::newRow("version 1: ignored") << QByteArray(R"({"version":1,"polygons":[)" + polygon + R"(],"circles":[]})")
                                        << true << QString() << 0 << 0 << false << false;
    QTest::newRow("version 3") << QByteArray(R"({"version":3,"polygons":[],"circles":[]})") << false
                               << "GeoFence supports version 2" << 0 << 0 << false << false;
    QTest::newRow("polygons missing") << QByteArray(R"({"version":2,"circles":[]})") << false
                                      << "The following required keys are missing: polygons" << 0 << 0 << false
                                      << false;
    QTest::newRow("circles not an array") << QByteArray(R"({"version":2,"polygons":[],"circles":{}})") << false
                                          << "Incorrect value type - key:type:expected circles:Object:Array" << 0 << 0
                                          << false << false;
    // The second entry is at fault, so the first polygon is already in the list when the read
    // stops: one polygon remains.
    QTest::newRow("polygon not an object")
        << QByteArray(R"({"version":2,"polygons":[)" + polygon + R"(,[1]],"circles":[]})") << false
        << "GeoFence polygon not stored as object" << 1 << 0 << false << false;
    QTest::newRow("circle not an object") << QByteArray(R"({"version":2,"polygons":[],"circles":[3]})") << false
                                          << "GeoFence circle not stored as object" << 0 << 0 << false << false;
    // Shapes are read before the return point, so the circle is kept although the block is
    // refused.
    QTest::newRow("return point without altitude")
        << QByteArray(R"({"version":2,"polygons":[],"circles":[)" + circle + R"(],"breachReturn":[47.1,8.1]})")
        << false << "Coordinate array must contain 3 values" << 0 << 1 << false << false;
    QTest::newRow("full fence") << QByteArray(R"({"version":2,"polygons":[)" + polygon + R"(],"circles":[)" + circle +
                                              R"(],"breachReturn":[47.1,8.1,33.5]})")
                                << true << QString() << 1 << 1 << true << true;
    QTest::newRow("no return point") << QByteArray(R"({"version":2,"polygons":[)" + polygon + R"(],"circles":[]})")
                                     << true << QString() << 1 << 0 << false << true;
}

// A refused block leaves what was read before the fault; an accepted one is
// clean, with the altitude fact at the return point's altitude or the default.
void GeoFenceControllerTest::loadBlock()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, errorString);
    QFETCH(int, polygons);
    QFETCH(int, circles);
    QFETCH(bool, breachReturn);
    QFETCH(bool, clean);
    _startController();
    // The controller starts full, so the expected counts also show that the old shapes are gone,
    // even when the new block is refused.
    addNineItemFence(*_controller);
    // Differs from the 33.5 m in the full fence, so that row shows the altitude was replaced and
    // not simply left alone.
    _controller->breachReturnAltitude()->setRawValue(12.0);

    QString error;
    QCOMPARE(_controller->load(QJsonDocument::fromJson(json).object(), error), ok);
    QCOMPARE(error, errorString);
    QCOMPARE(_controller->polygons()->count(), polygons);
    QCOMPARE(_controller->circles()->count(), circles);
    QCOMPARE(_controller->breachReturnPoint().isValid(), breachReturn);
    // For a refused block neither the dirty state nor the altitude is checked; the "clean" value
    // of those rows has no effect.
    if (!ok) {
        return;
    }
    // An ignored block stays dirty, because removing the old shapes changed the plan and nothing
    // was loaded to make it clean.
    QCOMPARE(_controller->dirty(), !clean);
    if (!clean) {
        return;
    }
    QCOMPARE(_controller->breachReturnAltitude()->rawValue().toDouble(), breachReturn ? 33.5 : defaultAltitude());
    if (polygons > 0) {
        const auto* polygon = _controller->polygons()->value<TavFencePolygon>(0);
        QCOMPARE(polygon->inclusion(), false);
        QCOMPARE(polygon->count(), 3);
    }
}

void GeoFenceControllerTest::saveWritesReturnAltitudeFact()
{
    _startController();
    addNineItemFence(*_controller);
    // The point carries 10 m and the fact 45.5 m. The two differ on purpose, to show which one
    // ends up in the file.
    _controller->setBreachReturnPoint(QGeoCoordinate(47.003, 8.003, 10));
    _controller->breachReturnAltitude()->setRawValue(45.5);

    QJsonObject json;
    _controller->save(json);
    QCOMPARE(json.value("version").toInt(), 2);
    QCOMPARE(json.value("polygons").toArray().count(), 2);
    QCOMPARE(json.value("circles").toArray().count(), 1);
    QCOMPARE(json.value("breachReturn").toArray(), QJsonArray({47.003, 8.003, 45.5}));
    // After saving, the point agrees with the fact, so the 10 m it was set with is gone from the
    // controller as well.
    QCOMPARE(_controller->breachReturnPoint().altitude(), 45.5);

    const FenceValues saved = fenceOf(*_controller);
    // A second controller on the same master, so nothing left in the first one can make the
    // comparison succeed.
    GeoFenceController reloaded(_master.get());
    QString error;
    QVERIFY2(reloaded.load(json, error), qPrintable(error));
    QVERIFY(sameFence(fenceOf(reloaded), saved));

    // Without a return point the key is left out.
    _controller->setBreachReturnPoint(QGeoCoordinate());
    QJsonObject noReturn;
    _controller->save(noReturn);
    QVERIFY(!noReturn.contains("breachReturn"));
}

void GeoFenceControllerTest::newShapesSizedFromMapView_data()
{
    QTest::addColumn<double>("viewWidth");
    QTest::addColumn<double>("viewHeight");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("polygonWidth");
    QTest::addColumn<double>("polygonHeight");

    // Three quarters of the half extents, at most 1500 m each.
    QTest::newRow("10 km x 3 km") << 10000.0 << 3000.0 << 1125.0 << 3000.0 << 2250.0;
    // Three quarters of 5000 m and 4000 m are 3750 m and 3000 m. Both are cut to 1500 m, so the
    // circle has that radius and the polygon is a square of 3000 m.
    QTest::newRow("10 km x 8 km") << 10000.0 << 8000.0 << 1500.0 << 3000.0 << 3000.0;
}

void GeoFenceControllerTest::newShapesSizedFromMapView()
{
    QFETCH(double, viewWidth);
    QFETCH(double, viewHeight);
    QFETCH(double, radius);
    QFETCH(double, polygonWidth);
    QFETCH(double, polygonHeight);
    _startController();

    const QGeoCoordinate topLeft(47.0, 8.0);
    // Takes the latitude from a step south and the longitude from a step east, which gives a
    // corner with the wanted height and width and keeps the sides along the axes.
    const QGeoCoordinate bottomRight(topLeft.atDistanceAndAzimuth(viewHeight, 180).latitude(),
                                     topLeft.atDistanceAndAzimuth(viewWidth, 90).longitude());
    const QGeoCoordinate center(topLeft.atDistanceAndAzimuth(viewHeight / 2, 180).latitude(),
                                topLeft.atDistanceAndAzimuth(viewWidth / 2, 90).longitude());

    // The signal marks the step from an empty fence to one with items, so adding the first circle
    // must give exactly one.
    QSignalSpy containsSpy(_controller.get(), &PlanElementController::containsItemsChanged);
    _controller->addInclusionCircle(topLeft, bottomRight);
    auto* circle = _controller->circles()->value<TavFenceCircle>(0);
    QVERIFY(circle);
    QVERIFY(circle->inclusion());
    QVERIFY(circle->interactive());
    // A tolerance of 1 m, because the extents are measured along the curved earth and not on a
    // flat grid.
    QVERIFY(qAbs(circle->radius()->rawValue().toDouble() - radius) < 1.0);
    QVERIFY(circle->center().distanceTo(center) < 1.0);
    QCOMPARE(containsSpy.count(), 1);
    QVERIFY(_controller->containsItems());

    _controller->addInclusionPolygon(topLeft, bottomRight);
    const auto* polygon = _controller->polygons()->value<TavFencePolygon>(0);
    QVERIFY(polygon);
    QVERIFY(polygon->inclusion());
    QVERIFY(polygon->interactive());
    // Only the shape added last is edited.
    QVERIFY(!circle->interactive());
    const QList<QGeoCoordinate> vertices = polygon->coordinateList();
    QCOMPARE(vertices.count(), 4);
    // Vertices 0 to 1 and 3 to 2 are the horizontal sides, 0 to 3 and 1 to 2 the vertical ones.
    // Swapping width and height would show in the first row, where they differ.
    QVERIFY(qAbs(vertices[0].distanceTo(vertices[1]) - polygonWidth) < 1.0);
    QVERIFY(qAbs(vertices[3].distanceTo(vertices[2]) - polygonWidth) < 1.0);
    QVERIFY(qAbs(vertices[0].distanceTo(vertices[3]) - polygonHeight) < 1.0);
    QVERIFY(qAbs(vertices[1].distanceTo(vertices[2]) - polygonHeight) < 1.0);
    // Top left, top right, bottom right, bottom left.
    QVERIFY(vertices[0].latitude() > vertices[3].latitude() && vertices[0].longitude() < vertices[1].longitude());
    QVERIFY(polygon->center().distanceTo(center) < 1.0);
    QVERIFY(_controller->dirty());
}

void GeoFenceControllerTest::noCircleFromAMapViewWithoutArea_data()
{
    QTest::addColumn<QGeoCoordinate>("topLeft");
    QTest::addColumn<QGeoCoordinate>("bottomRight");
    const QGeoCoordinate corner(47.0, 8.0);
    QTest::newRow("one point") << corner << corner;
    // A view that is wide but has no height. The circle takes the smaller extent, so this alone
    // brings the radius to 0.
    QTest::newRow("no height") << corner << QGeoCoordinate(47.0, 8.01);
    // Both corners are invalid coordinates, so there is no extent to measure.
    QTest::newRow("corners unknown") << QGeoCoordinate() << QGeoCoordinate();
}

// Its radius would be 0, which a plan file refuses: the plan saved with it
// would not open again.
void GeoFenceControllerTest::noCircleFromAMapViewWithoutArea()
{
    QFETCH(QGeoCoordinate, topLeft);
    QFETCH(QGeoCoordinate, bottomRight);
    _startController();
    _controller->addInclusionCircle(topLeft, bottomRight);
    QCOMPARE(_controller->circles()->count(), 0);
    // A refused circle is no edit: the plan must not ask to be saved because of it.
    QVERIFY(!_controller->dirty());
}

void GeoFenceControllerTest::deleteOutsideListIgnored()
{
    _startController();
    addNineItemFence(*_controller);
    // Adding the shapes made the plan dirty; without this reset the check after the ignored calls
    // could not tell them from real edits.
    _controller->setDirty(false);
    // Two polygons have the indexes 0 and 1, so -1 and 2 lie just outside on either side. For the
    // single circle it is -1 and 1.
    for (int index : {-1, 2}) {
        _controller->deletePolygon(index);
    }
    for (int index : {-1, 1}) {
        _controller->deleteCircle(index);
    }
    QCOMPARE(_controller->polygons()->count(), 2);
    QCOMPARE(_controller->circles()->count(), 1);
    QVERIFY(!_controller->dirty());

    // A QPointer turns null when its object is destroyed, so it shows whether the polygon was
    // really deleted or merely taken off the list.
    QPointer<QObject> deleted = _controller->polygons()->get(1);
    _controller->deletePolygon(1);
    _controller->deleteCircle(0);
    QCOMPARE(_controller->polygons()->count(), 1);
    QCOMPARE(_controller->circles()->count(), 0);
    // Polled instead of checked at once, which leaves room for a deletion that waits for the event
    // loop.
    QTRY_VERIFY_WITH_TIMEOUT(!deleted, TavTestWaits::arrivalMs);
}

// A list left dirty by an earlier edit would swallow the next one, and the
// plan would close without asking.
void GeoFenceControllerTest::everyEditAfterCleanMarksDirty()
{
    _startController();
    QVERIFY(!_controller->dirty());
    addNineItemFence(*_controller);
    QVERIFY(_controller->dirty());
    // Connected once the plan is filled, so the signal from filling it is not recorded.
    QSignalSpy dirtySpy(_controller.get(), &PlanElementController::dirtyChanged);

    // The order matters, as each edit works on what the earlier ones left. Deleting polygon 0
    // makes the exclusion square polygon 0, so the later switch to inclusion is a real change, and
    // the circle's radius is edited before that circle is deleted.
    const QList<std::function<void()>> edits = {
        [this] { _controller->deletePolygon(0); },
        [this] {
            // The square's first vertex was at 47.002, 8.002, so this really moves it. Writing the
            // same position could leave the plan clean and fail the test for the wrong reason.
            _controller->polygons()->value<TavFencePolygon>(0)->adjustVertex(0, QGeoCoordinate(47.0025, 8.0015));
        },
        [this] { _controller->polygons()->value<TavFencePolygon>(0)->setInclusion(true); },
        [this] { _controller->circles()->value<TavFenceCircle>(0)->radius()->setRawValue(77.0); },
        [this] { _controller->deleteCircle(0); },
        [this] { _controller->setBreachReturnPoint(QGeoCoordinate(47.1, 8.1)); },
        [this] { _controller->breachReturnAltitude()->setRawValue(61.0); },
        [this] { _controller->addInclusionCircle(QGeoCoordinate(47.1, 8.0), QGeoCoordinate(47.0, 8.1)); },
    };
    for (int i = 0; i < edits.count(); ++i) {
        // Returns to clean before each edit. This is the step under test: the reset has to reach
        // the lists and shapes too, or the next edit finds them dirty already and signals nothing.
        _controller->setDirty(false);
        QVERIFY(!_controller->dirty());
        // Drops the signal given by the reset, so the count below belongs to the edit alone.
        dirtySpy.clear();
        edits[i]();
        QVERIFY2(_controller->dirty(), qPrintable(QStringLiteral("edit %1").arg(i)));
        // One edit gives one signal, even where it touches both a shape and its list.
        QCOMPARE(dirtySpy.count(), 1);
        QCOMPARE(dirtySpy.first().first().toBool(), true);
    }
}

void GeoFenceControllerTest::transfersRefusedOffline()
{
    _startController();
    QVERIFY(_master->offline());
    addNineItemFence(*_controller);
    // Watches the manager behind the offline master, so a transfer that started in spite of the
    // warning would be seen.
    QSignalSpy inProgressSpy(_controller->masterController()->managerVehicle()->geoFenceManager(),
                             &GeoFenceManager::inProgressChanged);
    // Qt Test also fails the test when an announced message does not arrive, so these lines demand
    // the warning as well as silencing it. Each one covers one message and has to stand before the
    // call that logs it.
    QTest::ignoreMessage(QtWarningMsg, "GeoFenceController::loadFromVehicle called while offline");
    _controller->loadFromVehicle();
    QTest::ignoreMessage(QtWarningMsg, "GeoFenceController::sendToVehicle called while offline");
    _controller->sendToVehicle();
    QTest::ignoreMessage(QtWarningMsg, "GeoFenceController::removeAllFromVehicle called while offline");
    _controller->removeAllFromVehicle();
    QTest::ignoreMessage(QtWarningMsg, "GeoFenceController::showPlanFromManagerVehicle called while offline");
    // Offline the result is true and the plan remains as it was: the two polygons are counted
    // below.
    QVERIFY(_controller->showPlanFromManagerVehicle());
    QVERIFY(inProgressSpy.isEmpty());
    QVERIFY(_controller->dirty());
    QCOMPARE(_controller->polygons()->count(), 2);
    QCOMPARE(_controller->paramCircularFence(), 0.0);
}

void GeoFenceControllerTest::supported_data()
{
    QTest::addColumn<quint64>("capabilities");
    QTest::addColumn<int>("protocolVersion");
    QTest::addColumn<bool>("supported");

    QTest::newRow("fence over MAVLink 2") << fenceCapabilities << int(mavlink2Version) << true;
    // The vehicle reports the fence capability but talks MAVLink 1, whose mission messages have no
    // field to tell a fence from a mission.
    QTest::newRow("fence over MAVLink 1 only")
        << quint64(MAV_PROTOCOL_CAPABILITY_MISSION_FENCE) << int(mavlink1Version) << false;
    QTest::newRow("MAVLink 2 without fence") << quint64(MAV_PROTOCOL_CAPABILITY_MAVLINK2) << int(mavlink2Version)
                                             << false;
}

void GeoFenceControllerTest::supported()
{
    QFETCH(quint64, capabilities);
    QFETCH(int, protocolVersion);
    QFETCH(bool, supported);
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, capabilities, uint16_t(protocolVersion)));
    // Spelled out instead of calling _startController(), because the spy has to be connected after
    // the controller exists and before it starts.
    _master = std::make_unique<PlanMasterController>();
    _controller = std::make_unique<GeoFenceController>(_master.get());
    _master->start();
    QSignalSpy supportedSpy(_controller.get(), &PlanElementController::supportedChanged);
    _controller->start(false);
    QCOMPARE(_controller->supported(), supported);
    QVERIFY(!supportedSpy.isEmpty());
    // The last signal is checked, not the first, as the value may be announced more than once
    // while starting.
    QCOMPARE(supportedSpy.last().first().toBool(), supported);
}

void GeoFenceControllerTest::paramCircularFence_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<double>("radius");
    // The first parameter's new value, and the radius it gives.
    QTest::addColumn<double>("changedValue");
    QTest::addColumn<double>("changedRadius");
    // Whether a change of the first parameter is announced. A watched parameter gives a signal
    // even when the radius stays at 0, as in the rows with the fence disabled or without the
    // circle bit.
    QTest::addColumn<bool>("watched");

    const SimulatedParameter radius{QStringLiteral("FENCE_RADIUS"), MAV_PARAM_TYPE_REAL32, 250};
    const SimulatedParameter enabled{QStringLiteral("FENCE_ENABLE"), MAV_PARAM_TYPE_INT8, 1};
    const SimulatedParameter disabled{QStringLiteral("FENCE_ENABLE"), MAV_PARAM_TYPE_INT8, 0};
    // The type is a bit mask. 3 is binary 11 and has the circle bit, the one worth 2; the 1 in the
    // next line does not have it.
    const SimulatedParameter circleType{QStringLiteral("FENCE_TYPE"), MAV_PARAM_TYPE_INT8, 3};
    const SimulatedParameter altitudeType{QStringLiteral("FENCE_TYPE"), MAV_PARAM_TYPE_INT8, 1};
    const SimulatedParameter px4Distance{QStringLiteral("GF_MAX_HOR_DIST"), MAV_PARAM_TYPE_REAL32, 300};
    const SimulatedParameter other{QStringLiteral("SYS_AUTOSTART"), MAV_PARAM_TYPE_INT32, 4001};

    QTest::newRow("PX4 horizontal distance") << int(MAV_AUTOPILOT_PX4) << Parameters{px4Distance, other} << 300.0
                                             << 450.0 << 450.0 << true;
    // The first parameter is an unrelated one here. Changing it from 4001 to 4002 must neither
    // give a radius nor be announced.
    QTest::newRow("PX4 without the parameter") << int(MAV_AUTOPILOT_PX4) << Parameters{other} << 0.0 << 4002.0 << 0.0
                                               << false;
    QTest::newRow("ArduPilot circle fence") << int(MAV_AUTOPILOT_ARDUPILOTMEGA)
                                            << Parameters{radius, enabled, circleType} << 250.0 << 400.0 << 400.0
                                            << true;
    QTest::newRow("ArduPilot fence without circle bit")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << Parameters{radius, enabled, altitudeType} << 0.0 << 400.0 << 0.0 << true;
    QTest::newRow("ArduPilot fence disabled")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << Parameters{radius, disabled, circleType} << 0.0 << 400.0 << 0.0 << true;
    // One of the three ArduPilot parameters is missing, so there is no circle, and a change of the
    // radius is not followed either.
    QTest::newRow("ArduPilot without fence type")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << Parameters{radius, enabled} << 0.0 << 400.0 << 0.0 << false;
}

void GeoFenceControllerTest::paramCircularFence()
{
    QFETCH(int, autopilot);
    QFETCH(Parameters, parameters);
    QFETCH(double, radius);
    QFETCH(double, changedValue);
    QFETCH(double, changedRadius);
    QFETCH(bool, watched);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot), fenceCapabilities, mavlink2Version, parameters));
    // The controller looks up its parameters when it starts, so they have to be complete by then.
    QVERIFY(_connection.vehicle()->parameterManager()->parametersReady());
    _startController();
    // The value found at the start is checked before the change, so the second check cannot pass
    // on a value read late.
    QCOMPARE(_controller->paramCircularFence(), radius);

    // The display follows the parameters the controller watches.
    QSignalSpy changedSpy(_controller.get(), &GeoFenceController::paramCircularFenceChanged);
    ParameterManager* parameterManager = _connection.vehicle()->parameterManager();
    QVERIFY(parameterManager->parameterExists(-1, parameters.first().name));
    parameterManager->getParameter(-1, parameters.first().name)->setRawValue(changedValue);
    // Read directly after the change with no wait in between: the radius follows the parameter at
    // once.
    QCOMPARE(_controller->paramCircularFence(), changedRadius);
    QCOMPARE(changedSpy.count(), watched ? 1 : 0);
}

// A plan that is neither saved nor on the vehicle stays dirty, so closing it asks.
void GeoFenceControllerTest::cleanOnlyAfterSuccessfulSend()
{
    QVERIFY(_connect());
    _startController();
    addNineItemFence(*_controller);

    // The vehicle refuses the write for lack of space. The plan is then not on the vehicle, so it
    // must stay dirty.
    _simulated()->setRefusal(MAV_MISSION_NO_SPACE, 4);
    QVERIFY(!_send());
    QVERIFY(_controller->dirty());

    _simulated()->setRefusal(MAV_MISSION_ACCEPTED);
    QSignalSpy dirtySpy(_controller.get(), &PlanElementController::dirtyChanged);
    // Called directly instead of through _send(), so the state between the request and its
    // completion can be looked at: having started a write is not enough to be clean.
    _controller->sendToVehicle();
    QVERIFY(_controller->dirty());
    QVERIFY(dirtySpy.wait(transferWaitMsecs));
    QVERIFY(!_controller->dirty());
    // Confirms that the clean state is backed by the vehicle, which now holds the nine items of
    // the fence.
    QCOMPARE(_simulated()->items(MAV_MISSION_TYPE_FENCE).count(), 9);
}

void GeoFenceControllerTest::transferRefusedWhileSyncing()
{
    QVERIFY(_connect());
    _startController();
    addNineItemFence(*_controller);
    // The vehicle does not answer, so the read started below stays in progress while the three
    // other requests are made.
    _simulated()->setSilentMessages(1000);
    QSignalSpy syncSpy(_controller.get(), &PlanElementController::syncInProgressChanged);
    // Started on the manager, not on the controller. The controller still has to learn that a
    // transfer is running and refuse its own.
    _manager()->loadFromVehicle();
    QCOMPARE(syncSpy.count(), 1);
    QVERIFY(_controller->syncInProgress());

    QTest::ignoreMessage(QtWarningMsg, "GeoFenceController::sendToVehicle called while syncInProgress");
    _controller->sendToVehicle();
    QTest::ignoreMessage(QtWarningMsg, "GeoFenceController::loadFromVehicle called while syncInProgress");
    _controller->loadFromVehicle();
    QTest::ignoreMessage(QtWarningMsg, "GeoFenceController::removeAllFromVehicle called while syncInProgress");
    _controller->removeAllFromVehicle();
    // A write opens with MISSION_COUNT and a removal with MISSION_CLEAR_ALL. Neither reached the
    // vehicle, so the refusal came before anything was sent.
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_CLEAR_ALL).isEmpty());
}

// In the plan view a vehicle load nobody asked for replaces an empty plan
// only; the fly view always shows the vehicle's fence.
void GeoFenceControllerTest::unrequestedVehicleLoadKeepsPlanFence()
{
    QVERIFY(_connect());
    // An exclusion circle of 90 m, unlike anything in the planned fence, so it is easy to tell
    // which of the two the controller holds.
    _simulated()->setItems(MAV_MISSION_TYPE_FENCE,
                           {fenceItem(MAV_CMD_NAV_FENCE_CIRCLE_EXCLUSION, 90, 47.3, 8.3)});
    _startController();
    addNineItemFence(*_controller);
    const FenceValues planned = fenceOf(*_controller);

    QSignalSpy managerSpy(_manager(), &GeoFenceManager::loadComplete);
    QSignalSpy loadSpy(_controller.get(), &GeoFenceController::loadComplete);
    // Asking the manager directly makes this a load that the controller did not request.
    _manager()->loadFromVehicle();
    QVERIFY(managerSpy.wait(transferWaitMsecs));
    // The manager has finished its read, but the controller does not report a load: it left the
    // result aside because the plan has items.
    QVERIFY(loadSpy.isEmpty());
    QVERIFY(sameFence(fenceOf(*_controller), planned));
    QVERIFY(_controller->dirty());

    // Empties the plan, after which the same unrequested load is taken over.
    _controller->removeAll();
    _manager()->loadFromVehicle();
    QVERIFY(loadSpy.wait(transferWaitMsecs));
    QCOMPARE(_controller->circles()->count(), 1);
    QCOMPARE(_controller->circles()->value<TavFenceCircle>(0)->inclusion(), false);
    // Removing the shapes had made the plan dirty. It is clean again because it now equals what
    // the vehicle holds.
    QVERIFY(!_controller->dirty());
}

void GeoFenceControllerTest::fenceRoundTripOverLossyLink_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4);
    QTest::newRow("ArduPilot") << int(MAV_AUTOPILOT_ARDUPILOTMEGA);
}

// Sent, read back equal and cleared through the controller over a link that
// loses 5 % of the packets each way; then a read that a rally item stops.
void GeoFenceControllerTest::fenceRoundTripOverLossyLink()
{
    QFETCH(int, autopilot);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot)));
    _startController();
    PlanStepTimeouts::loseMissionPackets(*_connection.simulated(), 0.05, 7, 11);
    // Called after each request below, so that steps held up by lost packets go on before the
    // result is looked at.
    const auto recovered = [this] { return PlanStepTimeouts::recoverLosses(_manager(), *_connection.simulated()); };
    QVERIFY(_controller->supported());
    addNineItemFence(*_controller);
    const FenceValues planned = fenceOf(*_controller);

    bool sent = false;
    for (int attempt = 0; attempt < lossyAttempts && !sent; ++attempt) {
        // The spy belongs to one attempt, so a failure from an earlier attempt cannot be taken for
        // the result of this one.
        QSignalSpy sendSpy(_manager(), &GeoFenceManager::sendComplete);
        _controller->sendToVehicle();
        QVERIFY(recovered());
        // The completion may already have come while recovered() ran. wait() counts new signals
        // only and would then sit out its time, so the count is looked at first.
        sent = (sendSpy.count() || sendSpy.wait(transferWaitMsecs)) && !sendSpy.first().first().toBool();
    }
    QVERIFY(sent);
    QCOMPARE(_simulated()->items(MAV_MISSION_TYPE_FENCE).count(), 9);
    QVERIFY(!_controller->dirty());

    // Clears the plan first, so what is compared below can only have come from the vehicle.
    _controller->removeAll();
    QCOMPARE(_controller->polygons()->count(), 0);
    bool read = false;
    for (int attempt = 0; attempt < lossyAttempts && !read; ++attempt) {
        QSignalSpy errorSpy(_manager(), &GeoFenceManager::error);
        QSignalSpy loadSpy(_controller.get(), &GeoFenceController::loadComplete);
        _controller->loadFromVehicle();
        QVERIFY(recovered());
        // loadComplete also comes after a read that failed, as the rally case below shows. A good
        // read therefore needs the completion and no error.
        read = (loadSpy.count() || loadSpy.wait(transferWaitMsecs)) && errorSpy.isEmpty();
    }
    QVERIFY(read);
    QVERIFY(sameFence(fenceOf(*_controller), planned));
    QVERIFY(!_controller->dirty());

    bool cleared = false;
    for (int attempt = 0; attempt < lossyAttempts && !cleared; ++attempt) {
        QSignalSpy clearSpy(_manager(), &GeoFenceManager::removeAllComplete);
        _controller->removeAllFromVehicle();
        QVERIFY(recovered());
        // As with the write, the argument of the signal is true on failure.
        cleared = (clearSpy.count() || clearSpy.wait(transferWaitMsecs)) && !clearSpy.first().first().toBool();
    }
    QVERIFY(cleared);
    QVERIFY(_simulated()->items(MAV_MISSION_TYPE_FENCE).isEmpty());
    // The removal reaches the plan side too: shapes and return point are gone there without a call
    // to removeAll().
    QCOMPARE(_controller->polygons()->count(), 0);
    QCOMPARE(_controller->circles()->count(), 0);
    QVERIFY(!_controller->breachReturnPoint().isValid());

    // A rally item after a circle: the circle is taken, the stop reported.
    _simulated()->setItems(MAV_MISSION_TYPE_FENCE, {fenceItem(MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, 150, 47.3, 8.3),
                                                    fenceItem(MAV_CMD_NAV_RALLY_POINT, 0, 47.31, 8.31),
                                                    fenceItem(MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, 90, 47.32, 8.32)});
    bool stopped = false;
    for (int attempt = 0; attempt < lossyAttempts && !stopped; ++attempt) {
        QSignalSpy errorSpy(_manager(), &GeoFenceManager::error);
        QSignalSpy loadSpy(_controller.get(), &GeoFenceController::loadComplete);
        _controller->loadFromVehicle();
        QVERIFY(recovered());
        QVERIFY(loadSpy.count() || loadSpy.wait(transferWaitMsecs));
        // Lost packets can end a read with some other error; such an attempt is repeated. What
        // counts is exactly one error, and that for the unsupported command.
        stopped = errorSpy.count() == 1 && errorSpy.first().at(0).toInt() == PlanManager::ErrUnsupportedCommand;
        if (stopped) {
            QCOMPARE(errorSpy.first().at(1).toString(), QStringLiteral("GeoFence load: Unsupported command 5100"));
        }
    }
    QVERIFY(stopped);
    // The circle before the rally item is kept and the one after it is not, which the radius of
    // 150 m instead of 90 m confirms.
    QCOMPARE(_controller->circles()->count(), 1);
    QCOMPARE(_controller->circles()->value<TavFenceCircle>(0)->radius()->rawValue().toDouble(), 150.0);
    // Without a lost packet the test would have passed without showing any recovery.
    QVERIFY(_connection.simulated()->packetsLost() > 0);
}

void GeoFenceControllerTest::vehicleFenceSavedOpensAgain_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<QList<mavlink_mission_item_int_t>>("fence");
    // The message expected for shapes that are dropped; an empty text means that nothing was
    // dropped and no error may be reported.
    QTest::addColumn<QString>("leftOut");
    QTest::addColumn<int>("polygons");
    QTest::addColumn<int>("circles");

    // A complete polygon that a plan can hold. It accompanies the faulty shapes, to show that the
    // rest of the fence survives them.
    const QList<mavlink_mission_item_int_t> triangle = {
        fenceItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION, 3, 47.0, 8.0),
        fenceItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION, 3, 47.01, 8.0),
        fenceItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION, 3, 47.0, 8.01)};
    mavlink_mission_item_int_t returnPoint = fenceItem(MAV_CMD_NAV_FENCE_RETURN_POINT, 0, 47.4, 8.4);
    returnPoint.frame = MAV_FRAME_GLOBAL_RELATIVE_ALT;
    returnPoint.z = 40;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString left = QStringLiteral(
        "GeoFence read from the vehicle. Left out, as a plan cannot hold them: %1. The other shapes were kept.");
    const QString twoVertexText =
        left.arg(QLatin1String("polygon 1, with a vertex count of 2 (a polygon needs at least 3 vertices)"));
    // Each vertex states a count of 2 and two vertices follow, so the sequence is consistent; the
    // polygon is merely too small for a plan. The triangle and the return point after it must
    // still be read.
    const QList<mavlink_mission_item_int_t> twoVertices =
        QList<mavlink_mission_item_int_t>{fenceItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, 2, 47.1, 8.1),
                                          fenceItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, 2, 47.2, 8.1)} +
        triangle + QList<mavlink_mission_item_int_t>{returnPoint};
    const QList<mavlink_mission_item_int_t> zeroRadius =
        triangle + QList<mavlink_mission_item_int_t>{fenceItem(MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, 0, 47.3, 8.3)};
    // The rows are built for both autopilots, with the name in the row title, as the same fence
    // has to be treated alike by either.
    for (const int autopilot : {MAV_AUTOPILOT_PX4, MAV_AUTOPILOT_ARDUPILOTMEGA}) {
        const char* const name = autopilot == MAV_AUTOPILOT_PX4 ? "PX4" : "ArduPilot";
        QTest::addRow("%s: inclusion polygon of 2 vertices", name)
            << autopilot << twoVertices << twoVertexText << 1 << 0;
        QTest::addRow("%s: circle of radius 0", name)
            << autopilot << zeroRadius << left.arg(QLatin1String("circle 1, whose radius 0 is not valid")) << 1 << 0;
    }
    // The message numbers shapes from 1 in the order the vehicle sent them. The circle of 90 m is
    // number 1 and is kept, the one with NaN is number 2.
    QTest::newRow("PX4: exclusion circle without a radius")
        << int(MAV_AUTOPILOT_PX4)
        << QList<mavlink_mission_item_int_t>{fenceItem(MAV_CMD_NAV_FENCE_CIRCLE_EXCLUSION, 90, 47.3, 8.3),
                                             fenceItem(MAV_CMD_NAV_FENCE_CIRCLE_EXCLUSION, nan, 47.3, 8.3)}
        << left.arg(QLatin1String("circle 2, whose radius nan is not valid")) << 0 << 1;

    // Nothing of the fence is left: the plan still saves and opens again.
    QTest::newRow("ArduPilot: only shapes a plan cannot hold")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA)
        << (twoVertices.mid(0, 2) +
            QList<mavlink_mission_item_int_t>{fenceItem(MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, 0, 47.3, 8.3)})
        << left.arg(QLatin1String("polygon 1, with a vertex count of 2 (a polygon needs at least 3 vertices); "
                                  "circle 1, whose radius 0 is not valid"))
        << 0 << 0;

    // Values a plan file holds as null are kept, and open again as such.
    mavlink_mission_item_int_t noPosition = triangle[1];
    // The largest 32-bit value marks a coordinate as not given in a MAVLink integer item; it is
    // not a place on the map.
    noPosition.x = std::numeric_limits<int32_t>::max();
    noPosition.y = std::numeric_limits<int32_t>::max();
    QTest::newRow("PX4: vertex without a position")
        << int(MAV_AUTOPILOT_PX4)
        << QList<mavlink_mission_item_int_t>{triangle[0], noPosition, triangle[2]} << QString() << 1 << 0;
    mavlink_mission_item_int_t noAltitude = returnPoint;
    noAltitude.z = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("ArduPilot: return point without altitude")
        << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << (triangle + QList<mavlink_mission_item_int_t>{noAltitude}) << QString()
        << 1 << 0;
}

// A vehicle's mission and fence read into the plan, saved and opened again:
// what a plan file cannot hold was left out at the read, with one message
// that tells a read that went through, and the file opens with the mission
// and the rest of the fence.
void GeoFenceControllerTest::vehicleFenceSavedOpensAgain()
{
    QFETCH(int, autopilot);
    QFETCH(QList<mavlink_mission_item_int_t>, fence);
    QFETCH(QString, leftOut);
    QFETCH(int, polygons);
    QFETCH(int, circles);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot)));
    // The waypoints are added to what the vehicle already has, so a home item it keeps at the
    // front stays in place.
    _simulated()->setItems(MAV_MISSION_TYPE_MISSION, withThreeWaypoints(_simulated()->items(MAV_MISSION_TYPE_MISSION)));
    _simulated()->setItems(MAV_MISSION_TYPE_FENCE, fence);
    _startController();

    QSignalSpy errorSpy(_manager(), &GeoFenceManager::error);
    // Watches the master's own controller, because the load and the save below go through the
    // master.
    QSignalSpy fenceSpy(_master->geoFenceController(), &GeoFenceController::loadComplete);
    // The dialog records a text only when it changes.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    const TavTestApplication::ShownMessages shown;
    _master->loadFromVehicle();
    QVERIFY(fenceSpy.wait(transferWaitMsecs));
    // The fence is one part of the transfer. Saving waits until the master is idle, so the file is
    // not written in the middle of a read.
    QTRY_VERIFY_WITH_TIMEOUT(!_master->syncInProgress(), transferWaitMsecs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("vehicle.plan"));
    _master->saveToFile(path);
    const QJsonObject saved = _master->saveToJson().object();
    // Three items for both autopilots: the home item that an ArduPilot vehicle holds is not among
    // them.
    QCOMPARE(saved["mission"].toObject()["items"].toArray().count(), 3);

    // A new plan master for the same autopilot, so the comparison rests on the file and not on
    // anything kept from the read.
    auto reopened = PlanItemTestPlan::started(autopilot, MAV_TYPE_QUADROTOR);
    QVERIFY(reopened->loadFromFile(path));
    const QJsonObject opened = reopened->saveToJson().object();
    QCOMPARE(opened["mission"].toObject()["items"], saved["mission"].toObject()["items"]);
    // Comparing the JSON of both plans also covers values held as null, such as a missing
    // altitude, where comparing NaN numbers would fail.
    QCOMPARE(opened["geoFence"], saved["geoFence"]);
    QCOMPARE(reopened->geoFenceController()->polygons()->count(), polygons);
    QCOMPARE(reopened->geoFenceController()->circles()->count(), circles);
    QCOMPARE(errorSpy.count(), leftOut.isEmpty() ? 0 : 1);
    if (!leftOut.isEmpty()) {
        QCOMPARE(errorSpy.first().at(1).toString(), leftOut);
        QVERIFY2(shown.texts().contains(leftOut), qPrintable(shown.texts().join(QLatin1Char('\n'))));
    }
    // Leaving out a shape is not a failed transfer, so none of the recorded texts may call it one.
    for (const QString& text : shown.texts()) {
        QVERIFY2(!text.contains(QLatin1String("transfer failed")), qPrintable(text));
    }
}

TAV_REGISTER_APP_TEST(GeoFenceControllerTest)

#include "GeoFenceControllerTest.moc"
