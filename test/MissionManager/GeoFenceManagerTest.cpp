/*
 * Checks how a geofence becomes MAVLink mission items and returns from them, by running
 * GeoFenceManager against a simulated vehicle. The upload cases hand a Fence to sendToVehicle()
 * and wait for sendComplete; one inspects the items the simulator stored, the other what remains
 * after a refusal. The read cases place items in the simulator, call _read() and compare the
 * manager's polygons, circles and return point with what could be converted. Cases share one
 * connection and start with _connect(). Whatever items and refusal a case gives the simulator
 * belong to that shared vehicle, so a case sets up what it depends on before it transfers.
 */
#include "GeoFenceManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "MissionItem.h"
#include "PlanStepTimeouts.h"
#include "SharedPlanVehicle.h"
#include "SimulatedMissionHandler.h"
#include "TavApplication.h"
#include "TavTestApplication.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {

using PlanStepTimeouts::transferWaitMsecs;
constexpr double fenceDegreesToE7 = 1e7;

// MAVLink message structs are packed, so their fields may be misaligned, and QCOMPARE takes its
// arguments by reference. Passing a field through here by value gives QCOMPARE an ordinary aligned
// temporary to bind to.
template<typename T>
T copiedField(T value)
{
    return value;
}

// Builds one fence item as the vehicle would hold it. The meaning of param1 depends on the
// command: the vertex count of the polygon for a vertex, the radius for a circle. The altitude
// matters for the return point, which is the one command here that gets the relative frame.
mavlink_mission_item_int_t fenceMissionItem(int command, double param1, double latitude, double longitude,
                                     double altitude = 0)
{
    // Value initialisation zeroes what is not set below, including seq and param2 to param4.
    mavlink_mission_item_int_t item{};
    item.command = static_cast<uint16_t>(command);
    item.frame = command == MAV_CMD_NAV_FENCE_RETURN_POINT ? MAV_FRAME_GLOBAL_RELATIVE_ALT : MAV_FRAME_GLOBAL;
    item.param1 = static_cast<float>(param1);
    item.x = static_cast<int32_t>(latitude * fenceDegreesToE7);
    item.y = static_cast<int32_t>(longitude * fenceDegreesToE7);
    item.z = static_cast<float>(altitude);
    item.mission_type = MAV_MISSION_TYPE_FENCE;
    return item;
}

// A complete polygon in the wire form: three vertices that each repeat the count of 3. Rows below
// cut it short or append to it to make malformed sequences, so its count and its length have to
// stay equal.
QList<mavlink_mission_item_int_t> triangle(int command = MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION)
{
    return {fenceMissionItem(command, 3, 47.0, 8.0), fenceMissionItem(command, 3, 47.01, 8.0), fenceMissionItem(command, 3, 47.0, 8.01)};
}

} // namespace

// The fence's conversion to mission items and back, against the simulated
// vehicle over loopback UDP.
class GeoFenceManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void fenceUploadsInItemOrder();
    void readReportsWhatItDoesNotConvert_data();
    void readReportsWhatItDoesNotConvert();
    void refusedReadKeepsTheFence();
    void readWithoutReturnPointClearsIt();
    void failedWriteLeavesNoFence();

private:
    bool _connect() { return _vehicle.connect(); }
    // True when the read ended, successful or not.
    bool _read();
    // Looked up on each call, because cleanup() can close the connection between cases and a
    // stored pointer could then outlive its vehicle. Cases call _connect() before they use it.
    GeoFenceManager* _manager() const { return _connection.vehicle()->geoFenceManager(); }
    SimulatedMissionHandler* _simulated() const { return _connection.simulated()->missionHandler(); }

    // The cases share one vehicle while they leave it idle.
    SharedPlanVehicle _vehicle;
    // Initialised from _vehicle, so it has to stay declared after it: members are constructed in
    // declaration order.
    ConnectedSimulatedVehicle& _connection = _vehicle.connection();
};

// Qt Test runs this once before the cases, and skips them if the check here fails.
void GeoFenceManagerTest::initTestCase()
{
    // The window, which shows the user what a read reports.
    QVERIFY(tavApp()->_initNormalBoot());
}

// Runs after each case and after each data row. A passing case keeps the connection open for the
// next one, which saves connecting again.
void GeoFenceManagerTest::cleanup()
{
    // A failed case may have left the vehicle in any state.
    if (QTest::currentTestFailed()) {
        QVERIFY(_vehicle.close());
    }
}

void GeoFenceManagerTest::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

// Starts a read and processes events until it ends or transferWaitMsecs passes. A true result
// doesn't tell success from failure, so callers that care keep their own spies on loadComplete or
// readFailed.
bool GeoFenceManagerTest::_read()
{
    // Both spies exist before the read starts, so a signal sent early is counted too. Waiting for
    // either one lets a refused read end at once instead of running into the timeout.
    QSignalSpy loadSpy(_manager(), &GeoFenceManager::loadComplete);
    QSignalSpy failedSpy(_manager(), &PlanManager::readFailed);
    _manager()->loadFromVehicle();
    return QTest::qWaitFor([&] { return loadSpy.count() + failedSpy.count() > 0; }, transferWaitMsecs);
}

// An inclusion triangle, an exclusion square, an inclusion circle and a
// return point: vertices carry their polygon's count, the circle its radius,
// the return point its altitude in the relative frame.
void GeoFenceManagerTest::fenceUploadsInItemOrder()
{
    QVERIFY(_connect());
    // These lists stay in the test after the fence is moved away, and the expected items are built
    // from them. The local name hides the triangle() helper within this case.
    const QList<QGeoCoordinate> triangle{{47.0, 8.0}, {47.01, 8.0}, {47.0, 8.01}};
    const QList<QGeoCoordinate> square{{47.002, 8.002}, {47.004, 8.002}, {47.004, 8.004}, {47.002, 8.004}};
    GeoFenceManager::Fence fence;
    fence.polygons.emplace_back(true);
    fence.polygons.back().appendVertices(triangle);
    fence.polygons.emplace_back(false);
    fence.polygons.back().appendVertices(square);
    fence.circles.emplace_back(QGeoCoordinate(47.005, 8.005), 250, true);
    const QGeoCoordinate breachReturn(47.003, 8.003, 40);
    fence.breachReturn = breachReturn;

    QSignalSpy sendSpy(_manager(), &GeoFenceManager::sendComplete);
    // The fence is given up here and must not be read afterwards, which is why breachReturn was
    // kept as a separate value.
    _manager()->sendToVehicle(std::move(fence));
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    // The argument of sendComplete is an error flag: false means that the vehicle took the fence.
    // failedWriteLeavesNoFence() expects true for a refused one.
    QCOMPARE(sendSpy.first().first().toBool(), false);

    struct Expected {
        int command;
        int frame;
        double param1;
        QGeoCoordinate position;
    };
    // The expected order is polygons, then circles, then the return point, with vertices in the
    // order they were appended. That gives 3 + 4 + 1 + 1 = 9 items, numbered 0 to 8.
    QList<Expected> expected;
    for (const QGeoCoordinate& vertex : triangle) {
        expected.append({MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, MAV_FRAME_GLOBAL, 3, vertex});
    }
    for (const QGeoCoordinate& vertex : square) {
        expected.append({MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION, MAV_FRAME_GLOBAL, 4, vertex});
    }
    expected.append({MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, MAV_FRAME_GLOBAL, 250, QGeoCoordinate(47.005, 8.005, 0)});
    expected.append({MAV_CMD_NAV_FENCE_RETURN_POINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, breachReturn});

    const QList<mavlink_mission_item_int_t> sent = _simulated()->items(MAV_MISSION_TYPE_FENCE);
    // Has to hold before the loop, which indexes expected by the position in sent.
    QCOMPARE(sent.count(), 9);
    for (int i = 0; i < sent.count(); ++i) {
        const mavlink_mission_item_int_t& item = sent[i];
        const Expected& e = expected[i];
        QCOMPARE(int(copiedField(item.seq)), i);
        QCOMPARE(int(copiedField(item.command)), e.command);
        QCOMPARE(int(copiedField(item.frame)), e.frame);
        QCOMPARE(double(copiedField(item.param1)), e.param1);
        QCOMPARE(double(copiedField(item.param2)) + copiedField(item.param3) + copiedField(item.param4), 0.0);
        // The expected integer is rounded, so 47.002 gives 470020000 even if the floating point
        // product falls slightly below it.
        QCOMPARE(copiedField(item.x), qint32(qRound64(e.position.latitude() * fenceDegreesToE7)));
        QCOMPARE(copiedField(item.y), qint32(qRound64(e.position.longitude() * fenceDegreesToE7)));
        // The altitude can't be taken from e.position for the vertices: they were built without
        // one, and QGeoCoordinate then reports NaN, which would not match the 0 that is sent.
        const double altitude = e.command == MAV_CMD_NAV_FENCE_RETURN_POINT ? breachReturn.altitude() : 0;
        QCOMPARE(double(copiedField(item.z)), altitude);
        QCOMPARE(int(copiedField(item.autocontinue)), 0);
    }

    // What the vehicle accepted is the manager's fence now.
    QCOMPARE(int(_manager()->polygons().size()), 2);
    // Index 1 is the exclusion square, so this also shows that the polygons kept their order.
    QCOMPARE(_manager()->polygons().at(1).inclusion(), false);
    QCOMPARE(int(_manager()->circles().size()), 1);
    QCOMPARE(_manager()->breachReturnPoint(), breachReturn);
}

// Each row gives the items on the vehicle, its answer, the expected error codes and texts, the
// message shown to the user, and how many polygons and circles remain. The values must be streamed
// in the order of the columns. Codes and texts are parallel lists with one entry for each error
// signal.
void GeoFenceManagerTest::readReportsWhatItDoesNotConvert_data()
{
    QTest::addColumn<QList<mavlink_mission_item_int_t>>("items");
    // How the vehicle answers the read's first message.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<int>>("errorCodes");
    QTest::addColumn<QStringList>("errorTexts");
    // What the user is told.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("polygons");
    QTest::addColumn<int>("circles");

    // A read that stopped, or that the vehicle refused, failed.
    const QString failed = QStringLiteral("GeoFence transfer failed. Error: %1");
    const int accepted = MAV_MISSION_ACCEPTED;
    const QList<int> vehicleAck = {PlanManager::ErrVehicleAck};

    // The first triangle is complete and is kept. The fourth item opens a polygon of 4 vertices,
    // and the fifth claims a count of 3, hence "3:4" in the text and one polygon in the result.
    QList<mavlink_mission_item_int_t> countChange = triangle();
    countChange.append({fenceMissionItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, 4, 47.1, 8.1),
                        fenceMissionItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, 3, 47.2, 8.1)});
    const QString countChangeText = QStringLiteral("GeoFence load: Vertex count change mid-polygon - actual:expected 3:4");
    QTest::newRow("vertex count changes mid-polygon")
        << countChange << accepted << vehicleAck << QStringList{countChangeText} << failed.arg(countChangeText) << 1
        << 0;

    // Two inclusion vertices are followed by an exclusion vertex where the third was due. The
    // numbers in the text are the MAVLink command values, 5002 for exclusion and 5001 for
    // inclusion. No polygon was complete by then, so none is kept.
    QList<mavlink_mission_item_int_t> typeChange = triangle();
    typeChange.removeLast();
    typeChange.append(fenceMissionItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION, 3, 47.0, 8.01));
    const QString typeChangeText =
        QStringLiteral("GeoFence load: Polygon type changed before last load complete - actual:expected 5002:5001");
    QTest::newRow("polygon type changes mid-polygon")
        << typeChange << accepted << vehicleAck << QStringList{typeChangeText} << failed.arg(typeChangeText) << 0
        << 0;

    const QString incomplete = QStringLiteral("GeoFence load: Incomplete polygon loaded");
    // The circle in front is kept. Two of three vertices follow, then a circle while the polygon
    // is still open, which stops the read. The result is no polygon and one circle, since the
    // circle at the stop isn't converted.
    QList<mavlink_mission_item_int_t> circleInPolygon = {fenceMissionItem(MAV_CMD_NAV_FENCE_CIRCLE_EXCLUSION, 80, 47.3, 8.3)};
    circleInPolygon.append(triangle().mid(0, 2));
    circleInPolygon.append(fenceMissionItem(MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, 100, 47.2, 8.2));
    QTest::newRow("circle inside a polygon")
        << circleInPolygon << accepted << QList<int>{PlanManager::ErrRequestRange} << QStringList{incomplete}
        << failed.arg(incomplete) << 0 << 1;

    // The rally point, command 5100, comes after a complete triangle and stops the read. The valid
    // circle behind it is there to show that nothing after the stop is converted: the row expects
    // 0 circles.
    QList<mavlink_mission_item_int_t> rallyItem = triangle();
    rallyItem.append(fenceMissionItem(MAV_CMD_NAV_RALLY_POINT, 0, 47.2, 8.2));
    rallyItem.append(fenceMissionItem(MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, 100, 47.2, 8.2));
    const QString unsupported = QStringLiteral("GeoFence load: Unsupported command 5100");
    QTest::newRow("rally point") << rallyItem << accepted << QList<int>{PlanManager::ErrUnsupportedCommand}
                                 << QStringList{unsupported} << failed.arg(unsupported) << 1 << 0;

    // The last vertex announces 4 vertices but the list ends after it. This can't be noticed at an
    // item, only at the end of the read, and the complete triangle before it stays.
    QList<mavlink_mission_item_int_t> openAtEnd = triangle(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION);
    openAtEnd.append(fenceMissionItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, 4, 47.1, 8.1));
    QTest::newRow("polygon open at the end is dropped")
        << openAtEnd << accepted << QList<int>{PlanManager::ErrRequestRange} << QStringList{incomplete}
        << failed.arg(incomplete) << 1 << 0;

    // Shapes that a plan file could not hold are left out; the read goes on
    // and went through: the report is no failed transfer.
    const mavlink_mission_item_int_t circle = fenceMissionItem(MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, 100, 47.2, 8.2);
    const QList<mavlink_mission_item_int_t> twoVertices = {
        fenceMissionItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, 2, 47.1, 8.1),
        fenceMissionItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, 2, 47.2, 8.1)};
    const QString leftOut = QStringLiteral(
        "GeoFence read from the vehicle. Left out, as a plan cannot hold them: %1. The other shapes were kept.");
    const QList<int> readLeftOut = {PlanManager::ErrReadLeftOut};
    // Shapes are numbered from 1 within their own kind, in the order the vehicle holds them, and
    // left out shapes count. The short polygon lies between two triangles, so it is polygon 2, and
    // the row keeps 2 polygons and 1 circle.
    const QString secondPolygon =
        leftOut.arg(QLatin1String("polygon 2, with a vertex count of 2 (a polygon needs at least 3 vertices)"));
    QTest::newRow("polygon of 2 vertices")
        << (triangle() + twoVertices + triangle(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION) +
            QList<mavlink_mission_item_int_t>{circle})
        << accepted << readLeftOut << QStringList{secondPolygon} << secondPolygon << 2 << 1;

    // With a count of 1 the polygon is finished by its first vertex. The triangle after it must
    // still be read as a new polygon.
    QList<mavlink_mission_item_int_t> oneVertex = {
        fenceMissionItem(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION, 1, 47.1, 8.1)};
    oneVertex.append(triangle());
    const QString firstPolygon =
        leftOut.arg(QLatin1String("polygon 1, with a vertex count of 1 (a polygon needs at least 3 vertices)"));
    QTest::newRow("polygon of 1 vertex")
        << oneVertex << accepted << readLeftOut << QStringList{firstPolygon} << firstPolygon << 1 << 0;

    // The text is the radius as it appears in the message, including the spelling of the values
    // that are not finite.
    const struct {
        const char* name;
        double radius;
        const char* text;
    } radii[] = {
        {"circle of radius 0", 0, "0"},
        {"circle of negative radius", -5, "-5"},
        {"circle of NaN radius", std::numeric_limits<double>::quiet_NaN(), "nan"},
        {"circle of infinite radius", std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& radius : radii) {
        QList<mavlink_mission_item_int_t> items = triangle();
        // The bad circle stands between two good ones, so the text names circle 2 and two circles
        // remain.
        items.append({circle, fenceMissionItem(MAV_CMD_NAV_FENCE_CIRCLE_EXCLUSION, radius.radius, 47.3, 8.3), circle});
        const QString text = leftOut.arg(QStringLiteral("circle 2, whose radius %1 is not valid").arg(radius.text));
        QTest::newRow(radius.name) << items << accepted << readLeftOut << QStringList{text} << text << 1 << 2;
    }

    // The message stays short however many the vehicle holds.
    QList<mavlink_mission_item_int_t> many;
    QStringList named;
    // Two more bad circles than the message may name. The first maxNamedLeftOutShapes are listed,
    // joined by "; ", and the rest are only counted, which gives "2 more shapes" whatever the
    // limit is.
    for (int i = 0; i < GeoFenceManager::maxNamedLeftOutShapes + 2; ++i) {
        many.append(fenceMissionItem(MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, 0, 47.3, 8.3));
        if (i < GeoFenceManager::maxNamedLeftOutShapes) {
            named.append(QStringLiteral("circle %1, whose radius 0 is not valid").arg(i + 1));
        }
    }
    many.append(triangle());
    const QString manyText = leftOut.arg(named.join(QStringLiteral("; ")) + QStringLiteral("; 2 more shapes"));
    QTest::newRow("more left out than named")
        << many << accepted << readLeftOut << QStringList{manyText} << manyText << 1 << 0;

    // A read that stops still names what it left out before the stop, and
    // claims nothing of what came after it. One message: a second would take
    // the place of the first in the window.
    const QString stopText =
        QStringLiteral("GeoFence load: Unsupported command 5100. Before that, left out polygon 1, with a vertex count "
                       "of 2 (a polygon needs at least 3 vertices). The other shapes read were kept.");
    // The short polygon is left out, the triangle is kept, and the rally point ends the read
    // before the last circle. The error code is that of the stop, not ErrReadLeftOut.
    QTest::newRow("left out, then a stop")
        << (twoVertices + triangle() +
            QList<mavlink_mission_item_int_t>{fenceMissionItem(MAV_CMD_NAV_RALLY_POINT, 0, 47.2, 8.2), circle})
        << accepted << QList<int>{PlanManager::ErrUnsupportedCommand} << QStringList{stopText}
        << failed.arg(stopText) << 1 << 0;
}

// A read stops at an item out of place and leaves out the shapes a plan file
// could not hold. Both are told in one report, with the stop's code when it
// stopped, and the load then completes with what was converted. The user is
// told a transfer failed only when the read failed.
void GeoFenceManagerTest::readReportsWhatItDoesNotConvert()
{
    QFETCH(QList<mavlink_mission_item_int_t>, items);
    QFETCH(int, answer);
    QFETCH(QList<int>, errorCodes);
    QFETCH(QStringList, errorTexts);
    QFETCH(QString, shown);
    QFETCH(int, polygons);
    QFETCH(int, circles);
    QVERIFY(_connect());
    _simulated()->setItems(MAV_MISSION_TYPE_FENCE, items);
    // The refusal persists in the simulator, so it is set for each row, with MAV_MISSION_ACCEPTED
    // standing for a normal answer.
    _simulated()->setRefusal(static_cast<MAV_MISSION_RESULT>(answer));

    QSignalSpy errorSpy(_manager(), &GeoFenceManager::error);
    QSignalSpy loadSpy(_manager(), &GeoFenceManager::loadComplete);
    // The dialog records a text only when it changes.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    // Created after the marker is shown, so the marker isn't among the texts compared below.
    const TavTestApplication::ShownMessages shownMessages;
    // The order matters: the load completes after the reports.
    QVector<int> order;
    // Declared after order, so it is destroyed first and takes the two connections with it. The
    // lambdas therefore can't run once order is gone.
    QObject context;
    connect(_manager(), &GeoFenceManager::error, &context, [&order] { order.append(0); });
    connect(_manager(), &GeoFenceManager::loadComplete, &context, [&order] { order.append(1); });
    QVERIFY(_read());

    // _read() also returns true for a failed read, so this is what proves that the load completed,
    // and that it did so once.
    QCOMPARE(loadSpy.count(), 1);
    QCOMPARE(shownMessages.texts(), QStringList{shown});
    QCOMPARE(errorSpy.count(), errorTexts.count());
    for (int i = 0; i < errorSpy.count(); ++i) {
        QCOMPARE(errorSpy.at(i).at(0).toInt(), errorCodes.at(i));
        QCOMPARE(errorSpy.at(i).at(1).toString(), errorTexts.at(i));
    }
    // Errors are recorded as 0 and the load as 1, so a row with one error expects {0, 1}.
    QCOMPARE(order, QVector<int>(errorTexts.count(), 0) + QVector<int>{1});
    QCOMPARE(int(_manager()->polygons().size()), polygons);
    QCOMPARE(int(_manager()->circles().size()), circles);
    // The polygons that can be converted in the rows are all triangles, so another count would
    // mean that vertices were lost or came from a neighbouring polygon.
    for (const TavFencePolygon& polygon : _manager()->polygons()) {
        QCOMPARE(polygon.count(), 3);
    }
    for (const TavFenceCircle& circle : _manager()->circles()) {
        QVERIFY(TavMapCircle::isSendableRadius(circle.radius()->rawValue().toDouble()));
    }
}

// A read the vehicle refuses failed: the fence of the read before stays,
// no load completes, and the reason goes to whoever started the read, who
// tells the user with what the plan kept.
void GeoFenceManagerTest::refusedReadKeepsTheFence()
{
    QVERIFY(_connect());
    // A successful read first, so that there is a fence for the refused read to keep.
    _simulated()->setItems(MAV_MISSION_TYPE_FENCE, triangle());
    QVERIFY(_read());
    QCOMPARE(int(_manager()->polygons().size()), 1);
    _simulated()->setRefusal(MAV_MISSION_DENIED);
    // These spies are made after the first read, so its loadComplete isn't counted against the
    // refused one.
    QSignalSpy loadSpy(_manager(), &GeoFenceManager::loadComplete);
    QSignalSpy failedSpy(_manager(), &PlanManager::readFailed);
    tavApp()->showAppMessage(QStringLiteral("marker"));
    const TavTestApplication::ShownMessages shownMessages;

    QVERIFY(_read());
    // The shared vehicle is put back to accepting before the checks, since a failed check returns
    // from the function at once.
    _simulated()->setRefusal(MAV_MISSION_ACCEPTED);
    QVERIFY(loadSpy.isEmpty());
    QCOMPARE(failedSpy.count(), 1);
    QCOMPARE(failedSpy.first().first().toString(), QStringLiteral("Not accepting any mission commands."));
    QCOMPARE(int(_manager()->polygons().size()), 1);
    QCOMPARE(_manager()->polygons().front().count(), 3);
    QVERIFY(shownMessages.texts().isEmpty());
}

void GeoFenceManagerTest::readWithoutReturnPointClearsIt()
{
    QVERIFY(_connect());
    // The exclusion type differs from that of the second read, so the inclusion check at the end
    // shows that the polygon was replaced as well.
    QList<mavlink_mission_item_int_t> items = triangle(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION);
    items.append(fenceMissionItem(MAV_CMD_NAV_FENCE_RETURN_POINT, 0, 47.4, 8.4, 55));
    _simulated()->setItems(MAV_MISSION_TYPE_FENCE, items);
    QVERIFY(_read());
    QCOMPARE(int(_manager()->polygons().size()), 1);
    QCOMPARE(_manager()->polygons().front().inclusion(), false);
    QCOMPARE(_manager()->polygons().front().coordinateList().at(1), QGeoCoordinate(47.01, 8.0));
    QCOMPARE(_manager()->breachReturnPoint(), QGeoCoordinate(47.4, 8.4, 55));

    _simulated()->setItems(MAV_MISSION_TYPE_FENCE, triangle());
    QVERIFY(_read());
    // An invalid coordinate is how the manager says that the fence has no return point. The 47.4,
    // 8.4 from the first read must not survive a read that brings none.
    QVERIFY(!_manager()->breachReturnPoint().isValid());
    QCOMPARE(_manager()->polygons().front().inclusion(), true);
}

void GeoFenceManagerTest::failedWriteLeavesNoFence()
{
    QVERIFY(_connect());
    _simulated()->setItems(MAV_MISSION_TYPE_FENCE, triangle());
    QVERIFY(_read());
    // Makes sure there is an earlier fence, so that the empty lists at the end show it was
    // dropped.
    QCOMPARE(int(_manager()->polygons().size()), 1);

    _simulated()->setRefusal(MAV_MISSION_NO_SPACE, 1);
    GeoFenceManager::Fence fence;
    fence.circles.emplace_back(QGeoCoordinate(47.005, 8.005), 250, false);
    fence.breachReturn = QGeoCoordinate(47.4, 8.4, 30);
    QSignalSpy sendSpy(_manager(), &GeoFenceManager::sendComplete);
    _manager()->sendToVehicle(std::move(fence));
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QCOMPARE(sendSpy.first().first().toBool(), true);
    // Neither the triangle read before nor the circle and return point just sent may remain after
    // the refused write.
    QVERIFY(_manager()->polygons().empty());
    QVERIFY(_manager()->circles().empty());
    QVERIFY(!_manager()->breachReturnPoint().isValid());
}

TAV_REGISTER_APP_TEST(GeoFenceManagerTest)

#include "GeoFenceManagerTest.moc"
