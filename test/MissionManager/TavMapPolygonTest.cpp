/*
 * Exercises a map polygon through its public interface and checks that its vertex list, the model
 * of its handles, the selection, the dirty flag and the emitted signals stay in step. init()
 * builds a new polygon and a new temporary folder, and cleanup() drops both, so no test row sees
 * another's state. _fill() loads vertices and then clears the dirty flag, so that spies and dirty
 * checks set up afterwards report just the operation under test. _verifyPathMatchesModel() then
 * compares the vertex list with the handles. Import tests also read the message shown to the user,
 * which init() presets to a marker.
 */
#include "TavMapPolygon.h"

#include "../FirmwarePlugin/LogCapture.h"
#include "../ShapeTestFiles.h"
#include "KMLDomDocument.h"
#include "KmlTestDom.h"
#include "MapShapeTestPoints.h"
#include "TavApplication.h"
#include "TavQGeoCoordinate.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cmath>
#include <memory>

using MapShapeTestPoints::allNear;
using MapShapeTestPoints::at;
using MapShapeTestPoints::metreTolerance;
using MapShapeTestPoints::near;
using MapShapeTestPoints::Vertices;

namespace {

// Metres. Expected values further down are derived from it, such as 10000 m² for the square's area
// and 50 m for the middle of an edge.
constexpr double side = 100;

// Clockwise with north up: up the west side, along the north, down the east.
Vertices clockwiseSquare()
{
    // at() takes metres north first and metres east second, so index 0 is the south-west corner, 1
    // the north-west, 2 the north-east and 3 the south-east.
    return {at(0, 0), at(side, 0), at(side, side), at(0, side)};
}

// Starts at the same south-west corner as the clockwise square but goes east first, so indexes 1
// and 3 trade places and index 2 stays the north-east corner.
Vertices counterClockwiseSquare()
{
    return {at(0, 0), at(0, side), at(side, side), at(side, 0)};
}

// The right angle is at the origin and the long side runs from the north-west to the south-east
// corner, so a point is inside while its north and east offsets are positive and add up to less
// than 100.
Vertices polygonTriangle()
{
    return {at(0, 0), at(side, 0), at(0, side)};
}

// Prepending turns a, b, c, d into d, c, b, a. The starting vertex changes too, which matters
// because the winding test compares the vertices index by index.
Vertices reversed(const Vertices& vertices)
{
    Vertices result;
    for (const QGeoCoordinate& vertex : vertices) {
        result.prepend(vertex);
    }
    return result;
}

// Malformed text gives an empty object instead of an error, so a typo in an expected literal shows
// up as a failed comparison.
QJsonObject jsonOf(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and takes a slot's rows from the
// one with the same name plus _data. Helpers therefore stay outside that section, or they would be
// run as tests.
class TavMapPolygonTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void removeVertex_data();
    void removeVertex();
    void splitPolygonSegment_data();
    void splitPolygonSegment();
    void selectVertexOutOfBoundsClears_data();
    void selectVertexOutOfBoundsClears();
    void adjustVertexMovesPathAndHandle();
    void vertexCoordinateOfABadIndexWarns();
    void appendVerticesInsideAnExplicitResetResetsOnce();
    void countDrivesValidAndEmpty();
    void clearSignalOrder();
    void windingIsMadeClockwise_data();
    void windingIsMadeClockwise();
    void offset_data();
    void offset();
    void offsetOfACoincidentVertexKeepsThePolygon();
    void area_data();
    void area();
    void containsCoordinate_data();
    void containsCoordinate();
    void centerIsTheVertexMean();
    void movingTheCenterMovesEveryVertex_data();
    void movingTheCenterMovesEveryVertex();
    void nedPolygonIsEastNorth();
    void dirtyFollowsEditsAndSaving();
    void assignmentCopiesVerticesAndIsDirty();
    void loadFromJson_data();
    void loadFromJson();
    void saveToJsonWritesLatitudeAndLongitudeOnly();
    void kmlPolygonElementClosesTheRing_data();
    void kmlPolygonElementClosesTheRing();
    void kmlExportReadsBack();
    void shapefileImport();
    void failedImportIsShownAndKeepsThePolygon_data();
    void failedImportIsShownAndKeepsThePolygon();

private:
    void _fill(const Vertices& vertices);
    void _verifyPathMatchesModel();

    // Replaced by init() for each row, so a pointer to the polygon, its model or a handle must not
    // outlive the test that took it.
    std::unique_ptr<TavMapPolygon> _polygon;
    // Destroying it removes the folder together with the files a test wrote there.
    std::unique_ptr<QTemporaryDir> _dir;
};

// Runs once, ahead of all rows. If it fails Qt Test runs none of them, which is needed because
// init() already shows a message through the booted application.
void TavMapPolygonTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void TavMapPolygonTest::init()
{
    _polygon = std::make_unique<TavMapPolygon>();
    // Files the user imports live in the user's own folders.
    _dir = std::make_unique<QTemporaryDir>(QDir::home().filePath(QStringLiteral("shapes-XXXXXX")));
    // The XXXXXX is replaced by random characters. The folder may fail to be created, and stopping
    // here keeps that from looking like a failed import later.
    QVERIFY(_dir->isValid());
    // A known text lets the import tests tell silence from a report: after a successful import the
    // marker must still be there, after a failed one the error must have replaced it.
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

void TavMapPolygonTest::cleanup()
{
    _polygon.reset();
    _dir.reset();
}

// Appending marks the polygon dirty, so the flag has to be cleared after the append and not before
// it.
void TavMapPolygonTest::_fill(const Vertices& vertices)
{
    _polygon->appendVertices(vertices);
    _polygon->setDirty(false);
}

// Compares both order and values, then the two counts. A failed QCOMPARE leaves just this helper:
// the calling test carries on, but its row still counts as failed.
void TavMapPolygonTest::_verifyPathMatchesModel()
{
    QCOMPARE(MapShapeTestPoints::handleCoordinates(_polygon->pathModel()), _polygon->coordinateList());
    QCOMPARE(_polygon->count(), _polygon->pathModel()->count());
}

// Rows where expected equals vertices are refusals. The test derives from that equality whether a
// signal, a dirty flag and a destroyed handle are due, so a refused row must repeat its input
// exactly.
void TavMapPolygonTest::removeVertex_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("index");
    QTest::addColumn<Vertices>("expected");
    QTest::addColumn<int>("expectedSelected");
    QTest::addColumn<QString>("warning");

    const Vertices square = clockwiseSquare();
    // Index 0 is valid here, but removing it would leave two vertices. The call is refused without
    // a warning, unlike a bad index.
    QTest::newRow("a triangle keeps its three") << polygonTriangle() << -1 << 0 << polygonTriangle() << -1 << QString();
    QTest::newRow("a square becomes a triangle")
        << square << -1 << 0 << Vertices{square[1], square[2], square[3]} << -1 << QString();
    // The warning ends with the index asked for and then the vertex count, here 7 and 4.
    QTest::newRow("index past the end") << square << -1 << 7 << square << -1
                                        << QStringLiteral("Call to removePolygonCoordinate with bad vertexIndex:count 7 4");
    QTest::newRow("negative index") << square << 2 << -1 << square << 2
                                    << QStringLiteral("Call to removePolygonCoordinate with bad vertexIndex:count -1 4");
    // The selection follows the vertex, not the number: square[2] was selected, and once index 1
    // is gone it sits at index 1.
    QTest::newRow("below the selection moves it down")
        << square << 2 << 1 << Vertices{square[0], square[2], square[3]} << 1 << QString();
    // Index 2 still exists afterwards and holds square[3], yet the selection must not pass to that
    // neighbour.
    QTest::newRow("the selected vertex clears the selection")
        << square << 2 << 2 << Vertices{square[0], square[1], square[3]} << -1 << QString();
    // Removing index 3 shifts nothing in front of it, so the selection at 1 still names the same
    // vertex.
    QTest::newRow("above the selection keeps it")
        << square << 1 << 3 << Vertices{square[0], square[1], square[2]} << 1 << QString();
}

void TavMapPolygonTest::removeVertex()
{
    QFETCH(Vertices, vertices);
    QFETCH(int, selected);
    QFETCH(int, index);
    QFETCH(Vertices, expected);
    QFETCH(int, expectedSelected);
    QFETCH(QString, warning);
    _fill(vertices);
    _polygon->selectVertex(selected);
    // Fetched before the removal, while the index still names the handle that is about to go.
    // QPointer turns null when that object is destroyed, without keeping it alive.
    QPointer<QObject> removed = _polygon->pathModel()->get(index);
    QSignalSpy pathSpy(_polygon.get(), &TavMapPolygon::pathChanged);

    LogCapture log;
    _polygon->removeVertex(index);

    QCOMPARE(_polygon->coordinateList(), expected);
    _verifyPathMatchesModel();
    QCOMPARE(_polygon->selectedVertex(), expectedSelected);
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("removePolygonCoordinate"), QStringLiteral("TavMapPolygonLog")),
             warning.isEmpty() ? QStringList() : QStringList{warning});
    // A single flag decides all remaining checks, so a refused removal must be silent and clean as
    // a whole: no pathChanged, no dirty flag.
    const bool changed = expected != vertices;
    QCOMPARE(pathSpy.count(), changed ? 1 : 0);
    QCOMPARE(_polygon->dirty(), changed);
    if (changed) {
        // The handle goes with its vertex, once queued events have run.
        QTRY_VERIFY_WITH_TIMEOUT(!removed, TavTestWaits::arrivalMs);
    }
}

void TavMapPolygonTest::splitPolygonSegment_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("index");
    // Index of the new vertex after the split, or -1 for a row where nothing may change.
    QTest::addColumn<int>("insertedAt");
    QTest::addColumn<QGeoCoordinate>("midpoint");
    QTest::addColumn<int>("expectedSelected");

    // The edges run along a meridian or a parallel, so their middles lie
    // 50 m from both ends.
    QTest::newRow("last vertex appends the closing edge's middle") << -1 << 3 << 4 << at(0, side / 2) << -1;
    // Splitting after index 0 puts the middle of (0, 0) and (100, 0), which is (50, 0), at index
    // 1. The vertex selected at 2 moves back one place, so the selection becomes 3.
    QTest::newRow("first vertex inserts at 1 and moves the selection") << 2 << 0 << 1 << at(side / 2, 0) << 3;
    QTest::newRow("selection before the split stays") << 1 << 2 << 3 << at(side / 2, side) << 1;
    // The new vertex goes behind the one that was split, to index 3, so the selected vertex at 2
    // does not move.
    QTest::newRow("selected vertex itself stays selected") << 2 << 2 << 3 << at(side / 2, side) << 2;
    // Four vertices end at index 3, so 4 is the first bad index. The invalid coordinate just fills
    // the midpoint column and is not looked at.
    QTest::newRow("bad index changes nothing") << 2 << 4 << -1 << QGeoCoordinate() << 2;
}

void TavMapPolygonTest::splitPolygonSegment()
{
    QFETCH(int, selected);
    QFETCH(int, index);
    QFETCH(int, insertedAt);
    QFETCH(QGeoCoordinate, midpoint);
    QFETCH(int, expectedSelected);
    const Vertices square = clockwiseSquare();
    _fill(square);
    _polygon->selectVertex(selected);
    QSignalSpy pathSpy(_polygon.get(), &TavMapPolygon::pathChanged);

    _polygon->splitPolygonSegment(index);

    _verifyPathMatchesModel();
    QCOMPARE(_polygon->selectedVertex(), expectedSelected);
    // A refused split must leave the vertices, the selection and the path signal alone, and there
    // is no midpoint to check.
    if (insertedAt < 0) {
        QCOMPARE(_polygon->coordinateList(), square);
        QCOMPARE(pathSpy.count(), 0);
        return;
    }
    Vertices vertices = _polygon->coordinateList();
    QCOMPARE(vertices.count(), 5);
    // takeAt() hands over the new vertex for checking and also takes it out of the list. What
    // remains must be the original square in its original order, which the next comparison proves.
    // The midpoint is computed, hence near() instead of an equality check.
    QVERIFY2(near(vertices.takeAt(insertedAt), midpoint), "not the middle of the edge");
    QCOMPARE(vertices, square);
    QCOMPARE(pathSpy.count(), 1);
    QVERIFY(_polygon->dirty());
}

void TavMapPolygonTest::selectVertexOutOfBoundsClears_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("warning");

    // The range in the text belongs to the four-vertex square that the test loads. Another shape
    // there would need another upper bound here.
    const QString outOfBounds = QStringLiteral("TavMapPolygon: Selected vertex index (%1) is out of bounds! "
                                               "Polygon vertices indexes range is [0..3].");
    QTest::newRow("valid") << 3 << 3 << QString();
    // -1 is the value for no selection and is accepted silently, while -2 ends in the same state
    // but must warn.
    QTest::newRow("none") << -1 << -1 << QString();
    QTest::newRow("count") << 4 << -1 << outOfBounds.arg(4);
    QTest::newRow("below none") << -2 << -1 << outOfBounds.arg(-2);
}

void TavMapPolygonTest::selectVertexOutOfBoundsClears()
{
    QFETCH(int, index);
    QFETCH(int, expected);
    QFETCH(QString, warning);
    _fill(clockwiseSquare());
    // No row expects 1, so the call under test changes the selection in each row and must emit
    // exactly once.
    _polygon->selectVertex(1);
    QSignalSpy selectedSpy(_polygon.get(), &TavMapPolygon::selectedVertexChanged);

    LogCapture log;
    _polygon->selectVertex(index);

    QCOMPARE(_polygon->selectedVertex(), expected);
    QCOMPARE(selectedSpy.count(), 1);
    QCOMPARE(selectedSpy.first().first().toInt(), expected);
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("Selected vertex index")),
             warning.isEmpty() ? QStringList() : QStringList{warning});

    // Selecting what is already selected must not emit again, so the count stays at one.
    _polygon->selectVertex(expected);
    QCOMPARE(selectedSpy.count(), 1);
}

// Moves the north-east corner from (100, 100) to (150, 150). The path and the handle both take the
// new position, yet listeners must get one pathChanged and one dirtyChanged, not a pair for each
// of the two.
void TavMapPolygonTest::adjustVertexMovesPathAndHandle()
{
    _fill(clockwiseSquare());
    QSignalSpy pathSpy(_polygon.get(), &TavMapPolygon::pathChanged);
    QSignalSpy dirtySpy(_polygon.get(), &TavMapPolygon::dirtyChanged);
    const QGeoCoordinate moved = at(150, 150);

    _polygon->adjustVertex(2, moved);

    QCOMPARE(_polygon->vertexCoordinate(2), moved);
    _verifyPathMatchesModel();
    QCOMPARE(pathSpy.count(), 1);
    QCOMPARE(dirtySpy.count(), 1);
    QCOMPARE(dirtySpy.first().first().toBool(), true);

    // Index 4 is one past the end. The call must be ignored without announcing a path change.
    _polygon->adjustVertex(4, at(0, 0));
    QCOMPARE(_polygon->vertexCoordinate(2), moved);
    QCOMPARE(pathSpy.count(), 1);
}

void TavMapPolygonTest::vertexCoordinateOfABadIndexWarns()
{
    // With three vertices, index 3 is the first bad one. The index and the count in the warning
    // are therefore both 3.
    _fill(polygonTriangle());
    LogCapture log;
    QVERIFY(!_polygon->vertexCoordinate(3).isValid());
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("bad vertex requested")),
             QStringList{QStringLiteral("TavMapPolygon::vertexCoordinate bad vertex requested:count 3 3")});
}

// A caller may wrap several appends in one beginReset() and endReset() pair. The appends in
// between must not end that outer reset, so the model's views rebuild once and not once for each
// append.
void TavMapPolygonTest::appendVerticesInsideAnExplicitResetResetsOnce()
{
    QSignalSpy resetSpy(_polygon->pathModel(), &QAbstractItemModel::modelReset);
    QSignalSpy centerSpy(_polygon.get(), &TavMapPolygon::centerChanged);

    _polygon->beginReset();
    _polygon->appendVertices(Vertices{at(0, 0), at(side, 0)});
    // This overload takes variants, and its second entry holds text on purpose. Dropping such an
    // entry would leave three vertices instead of the four expected below.
    _polygon->appendVertices(QVariantList{QVariant::fromValue(at(side, side)), QStringLiteral("not a coordinate")});
    QCOMPARE(resetSpy.count(), 0);
    _polygon->endReset();

    QCOMPARE(resetSpy.count(), 1);
    QCOMPARE(_polygon->count(), 4);
    // An entry that is no coordinate still takes its place, invalid.
    QVERIFY(!_polygon->vertexCoordinate(3).isValid());
    _verifyPathMatchesModel();
    // How often the centre is announced during the reset is left open; it just has to happen.
    QVERIFY(centerSpy.count() >= 1);
    QVERIFY(_polygon->dirty());
}

// One vertex ends emptiness, but the polygon becomes valid only with the third.
void TavMapPolygonTest::countDrivesValidAndEmpty()
{
    QSignalSpy countSpy(_polygon.get(), &TavMapPolygon::countChanged);
    QSignalSpy validSpy(_polygon.get(), &TavMapPolygon::isValidChanged);
    QSignalSpy emptySpy(_polygon.get(), &TavMapPolygon::isEmptyChanged);
    QVERIFY(_polygon->empty());
    QVERIFY(!_polygon->isValid());

    _polygon->appendVertex(at(0, 0));
    _polygon->appendVertex(at(side, 0));
    QVERIFY(!_polygon->empty());
    QVERIFY(!_polygon->isValid());
    _polygon->appendVertex(at(side, side));
    QVERIFY(_polygon->isValid());

    QCOMPARE(countSpy.count(), 3);
    QCOMPARE(countSpy.last().first().toInt(), 3);
    // Both signals follow the count, not the value they are named after: validity flips once in
    // these three appends, from false to true, and is still announced three times. Listeners have
    // to read the property to learn whether it changed.
    QCOMPARE(validSpy.count(), 3);
    QCOMPARE(emptySpy.count(), 3);
}

void TavMapPolygonTest::clearSignalOrder()
{
    _fill(clockwiseSquare());
    QStringList order;
    TavMapPolygon* polygon = _polygon.get();
    // The count is read inside the handler, so the recorded text shows what a listener sees at
    // that moment and not what holds after clear() returns.
    connect(polygon, &TavMapPolygon::pathChanged, this,
            [&order, polygon] { order.append(QStringLiteral("pathChanged %1").arg(polygon->count())); });
    connect(polygon, &TavMapPolygon::cleared, this, [&order] { order.append(QStringLiteral("cleared")); });
    connect(polygon, &TavMapPolygon::dirtyChanged, this,
            [&order](bool dirty) { order.append(QStringLiteral("dirtyChanged %1").arg(dirty)); });

    _polygon->clear();

    // At the time of pathChanged one handle is still counted, so a listener must not take that
    // signal to mean count() is 0. The cleared signal and the dirty flag come after it, in that
    // order. The trailing 1 of dirtyChanged is the bool true.
    QCOMPARE(order, (QStringList{"pathChanged 1", "cleared", "dirtyChanged 1"}));
    QCOMPARE(_polygon->count(), 0);
    QVERIFY(_polygon->empty());
    QVERIFY(!_polygon->center().isValid());
}

void TavMapPolygonTest::windingIsMadeClockwise_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<Vertices>("expected");

    QTest::newRow("clockwise stays") << clockwiseSquare() << clockwiseSquare();
    // The expected ring starts at the north-west corner, the last vertex of the input, because the
    // whole list is turned round and not just the order after the first vertex.
    QTest::newRow("counter-clockwise is reversed") << counterClockwiseSquare() << reversed(counterClockwiseSquare());
    // Two vertices enclose no area and so have no winding to correct.
    QTest::newRow("two vertices stay") << Vertices{at(0, side), at(0, 0)} << Vertices{at(0, side), at(0, 0)};
}

void TavMapPolygonTest::windingIsMadeClockwise()
{
    QFETCH(Vertices, vertices);
    QFETCH(Vertices, expected);
    _fill(vertices);
    QSignalSpy resetSpy(_polygon->pathModel(), &QAbstractItemModel::modelReset);

    _polygon->verifyClockwiseWinding();

    QCOMPARE(_polygon->coordinateList(), expected);
    _verifyPathMatchesModel();
    // A ring that is already clockwise must stay clean, or merely checking a loaded plan's polygon
    // would mark it as edited.
    QCOMPARE(_polygon->dirty(), expected != vertices);
    if (expected != vertices) {
        QVERIFY(resetSpy.count() >= 1);
    }
}

void TavMapPolygonTest::offset_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<double>("distance");
    QTest::addColumn<Vertices>("expected");

    // Corner offsets in metres: growing by 10 puts the corners at -10 and 110, which is a side of
    // 120, and shrinking puts them at 10 and 90, a side of 80.
    const double grown = side + 10;
    const double shrunk = side - 10;
    // A positive distance moves each edge to the left of its direction of travel. The west side of
    // a clockwise ring runs north, so it goes from 0 to -10 east, which is outward.
    QTest::newRow("+10 m grows a clockwise square to 120 m")
        << clockwiseSquare() << 10.0 << Vertices{at(-10, -10), at(grown, -10), at(grown, grown), at(-10, grown)};
    QTest::newRow("-10 m shrinks it to 80 m")
        << clockwiseSquare() << -10.0 << Vertices{at(10, 10), at(shrunk, 10), at(shrunk, shrunk), at(10, shrunk)};
    // Left of travel is inside a counter-clockwise ring.
    QTest::newRow("+10 m shrinks a counter-clockwise square")
        << counterClockwiseSquare() << 10.0 << Vertices{at(10, 10), at(10, shrunk), at(shrunk, shrunk), at(shrunk, 10)};
    // Too few vertices for a ring: the polygon ends up empty instead of keeping its two vertices.
    QTest::newRow("two vertices leave nothing") << Vertices{at(0, 0), at(side, 0)} << 10.0 << Vertices{};
}

void TavMapPolygonTest::offset()
{
    QFETCH(Vertices, vertices);
    QFETCH(double, distance);
    QFETCH(Vertices, expected);
    _fill(vertices);
    const QGeoCoordinate center = _polygon->center();

    _polygon->offset(distance);

    QVERIFY2(allNear(_polygon->coordinateList(), expected), "offset corners");
    _verifyPathMatchesModel();
    // Holds for the two-vertex row as well, since emptying the polygon is an edit too.
    QVERIFY(_polygon->dirty());
    // A square offset evenly on all sides keeps its centre. An emptied polygon has none to
    // compare.
    if (!expected.isEmpty()) {
        QVERIFY(near(_polygon->center(), center));
    }
}

// Vertices 1 and 2 are the same point, so the edge between them has no length and no direction to
// be shifted along. The whole offset is then given up: all four vertices stay, the polygon remains
// clean and one warning is logged.
void TavMapPolygonTest::offsetOfACoincidentVertexKeepsThePolygon()
{
    const Vertices vertices{at(0, 0), at(side, 0), at(side, 0), at(side, side)};
    _fill(vertices);

    LogCapture log;
    _polygon->offset(10);

    QCOMPARE(_polygon->coordinateList(), vertices);
    QVERIFY(!_polygon->dirty());
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("Intersection failed")).count(), 1);
}

void TavMapPolygonTest::area_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");

    // On the equator a hundredth of a degree spans the same arc both ways:
    // 6371 km times pi / 18000 is 1111.95 m, squared 1236431 m².
    const double arc = 6371000.0 * M_PI / 18000.0;
    QTest::newRow("100 m square") << clockwiseSquare() << side * side << 1.0;
    // The area is the same positive 10000 m² for either winding.
    QTest::newRow("counter-clockwise square") << counterClockwiseSquare() << side * side << 1.0;
    QTest::newRow("right triangle") << polygonTriangle() << side * side / 2 << 1.0;
    // The last column allows one part in ten thousand, about 124 m² for this box.
    QTest::newRow("equator box")
        << Vertices{QGeoCoordinate(0, 0), QGeoCoordinate(0.01, 0), QGeoCoordinate(0.01, 0.01), QGeoCoordinate(0, 0.01)}
        << arc * arc << arc * arc * 1e-4;
    QTest::newRow("two vertices") << Vertices{at(0, 0), at(side, side)} << 0.0 << 0.0;
}

void TavMapPolygonTest::area()
{
    QFETCH(Vertices, vertices);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    _fill(vertices);
    // The comparison has to be <= because the two-vertex row has a tolerance of 0 and expects
    // exactly 0.
    QVERIFY2(std::fabs(_polygon->area() - expected) <= tolerance, qPrintable(QString::number(_polygon->area())));
}

void TavMapPolygonTest::containsCoordinate_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<QGeoCoordinate>("coordinate");
    QTest::addColumn<bool>("inside");

    QTest::newRow("middle") << clockwiseSquare() << at(50, 50) << true;
    QTest::newRow("east of it") << clockwiseSquare() << at(50, 150) << false;
    QTest::newRow("south of it") << clockwiseSquare() << at(-1, 50) << false;
    // The point lies within the triangle's bounding box, but 60 + 60 is more than 100, so it is
    // beyond the long side. A test of the box alone would get this row wrong.
    QTest::newRow("beyond the triangle's diagonal") << polygonTriangle() << at(60, 60) << false;
    QTest::newRow("inside the triangle") << polygonTriangle() << at(30, 30) << true;
    // The point is the middle of the line joining the two vertices, and it still does not count as
    // inside.
    QTest::newRow("two vertices hold nothing") << Vertices{at(0, 0), at(side, side)} << at(50, 50) << false;
}

void TavMapPolygonTest::containsCoordinate()
{
    QFETCH(Vertices, vertices);
    QFETCH(QGeoCoordinate, coordinate);
    QFETCH(bool, inside);
    _fill(vertices);
    QCOMPARE(_polygon->containsCoordinate(coordinate), inside);
}

void TavMapPolygonTest::centerIsTheVertexMean()
{
    QSignalSpy centerSpy(_polygon.get(), &TavMapPolygon::centerChanged);
    _polygon->appendVertex(at(0, 0));
    _polygon->appendVertex(at(side, 0));
    // Below three vertices there is no centre, and the two appends so far must not have announced
    // one.
    QVERIFY(!_polygon->center().isValid());
    QCOMPARE(centerSpy.count(), 0);

    _polygon->appendVertex(at(0, side));
    // The mean of the vertices, not the centroid of the area.
    QVERIFY(near(_polygon->center(), at(side / 3, side / 3)));
    QCOMPARE(centerSpy.count(), 1);
    QCOMPARE(centerSpy.last().first().value<QGeoCoordinate>(), _polygon->center());
}

void TavMapPolygonTest::movingTheCenterMovesEveryVertex_data()
{
    // With the drag flag set the path is announced once for the whole move; without it, once for
    // each of the square's four vertices.
    QTest::addColumn<bool>("centerDrag");
    QTest::addColumn<int>("pathChanges");

    QTest::newRow("set once: a path change per vertex") << false << 4;
    QTest::newRow("dragged: one path change") << true << 1;
}

void TavMapPolygonTest::movingTheCenterMovesEveryVertex()
{
    QFETCH(bool, centerDrag);
    QFETCH(int, pathChanges);
    const Vertices square = clockwiseSquare();
    _fill(square);
    _polygon->setCenterDrag(centerDrag);
    QSignalSpy centerSpy(_polygon.get(), &TavMapPolygon::centerChanged);
    QSignalSpy pathSpy(_polygon.get(), &TavMapPolygon::pathChanged);
    // The square's centre is (50, 50), so this target at (100, 50) is 50 m due north. Each vertex
    // must therefore end up 50 m from its old place at azimuth 0.
    const QGeoCoordinate newCenter = at(side / 2 + 50, side / 2);

    _polygon->setCenter(newCenter);

    for (int i = 0; i < square.count(); ++i) {
        QVERIFY(std::fabs(square[i].distanceTo(_polygon->vertexCoordinate(i)) - 50) < metreTolerance);
        QVERIFY(std::fabs(square[i].azimuthTo(_polygon->vertexCoordinate(i))) < 0.01);
    }
    _verifyPathMatchesModel();
    // One announcement for the move as a whole, although four vertices change on the way.
    QCOMPARE(centerSpy.count(), 1);
    QCOMPARE(_polygon->center(), newCenter);
    QCOMPARE(pathSpy.count(), pathChanges);
    QVERIFY(_polygon->dirty());

    // Setting the centre it already has must not announce it again.
    _polygon->setCenter(newCenter);
    QCOMPARE(centerSpy.count(), 1);
}

void TavMapPolygonTest::nedPolygonIsEastNorth()
{
    // The two legs differ, 100 m north and 200 m east, so swapped axes would show. The first
    // vertex is the origin, x counts metres east and y metres north.
    _fill(Vertices{at(0, 0), at(side, 0), at(0, 2 * side)});
    const QList<QPointF> points = _polygon->nedPolygon();
    QCOMPARE(points.count(), 3);
    QCOMPARE(points[0], QPointF(0, 0));
    QVERIFY(std::fabs(points[1].x()) < metreTolerance && std::fabs(points[1].y() - side) < metreTolerance);
    QVERIFY(std::fabs(points[2].x() - 2 * side) < metreTolerance && std::fabs(points[2].y()) < metreTolerance);
}

// Three changes are expected in all: the append sets the flag, saving clears it, and moving a
// handle sets it again.
void TavMapPolygonTest::dirtyFollowsEditsAndSaving()
{
    QSignalSpy dirtySpy(_polygon.get(), &TavMapPolygon::dirtyChanged);
    _polygon->appendVertices(clockwiseSquare());
    QVERIFY(_polygon->dirty());
    QVERIFY(_polygon->pathModel()->dirty());

    QJsonObject json;
    _polygon->saveToJson(json);
    QVERIFY(!_polygon->dirty());
    // Clean handles too, so the next handle move marks the polygon again.
    QVERIFY(!_polygon->pathModel()->dirty());
    QVERIFY(!_polygon->pathModel()->value<TavQGeoCoordinate>(0)->dirty());

    // Moves the handle directly instead of through adjustVertex(), as the change has to reach the
    // polygon from its model.
    _polygon->pathModel()->value<TavQGeoCoordinate>(0)->setCoordinate(at(-5, -5));
    QVERIFY(_polygon->dirty());
    QCOMPARE(dirtySpy.count(), 3);
}

void TavMapPolygonTest::assignmentCopiesVerticesAndIsDirty()
{
    _fill(clockwiseSquare());
    // The target starts with three vertices of its own and a clean flag, so leftovers would show,
    // and so would a dirty flag that was copied from the clean source instead of being set.
    TavMapPolygon copy;
    copy.appendVertices(polygonTriangle());
    copy.setDirty(false);
    QSignalSpy clearedSpy(&copy, &TavMapPolygon::cleared);

    copy = *_polygon;

    QCOMPARE(copy.coordinateList(), clockwiseSquare());
    QCOMPARE(copy.pathModel()->count(), 4);
    QVERIFY(copy.dirty());
    QCOMPARE(clearedSpy.count(), 1);
}

// A vertex is a pair of latitude and longitude. A single bad vertex fails the whole load, even
// when those before it are good, so the error rows expect no vertices at all.
void TavMapPolygonTest::loadFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Vertices>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("three vertices")
        << QByteArray(R"({"polygon": [[47.1, 8.5], [47.2, 8.5], [47.2, 8.6]]})")
        << Vertices{QGeoCoordinate(47.1, 8.5), QGeoCoordinate(47.2, 8.5), QGeoCoordinate(47.2, 8.6)} << QString();
    QTest::newRow("empty array") << QByteArray(R"({"polygon": []})") << Vertices{} << QString();
    QTest::newRow("missing key") << QByteArray(R"({"polyline": [[47.1, 8.5]]})") << Vertices{}
                                 << QStringLiteral("The following required keys are missing: polygon");
    QTest::newRow("not an array") << QByteArray(R"({"polygon": {"lat": 47.1}})") << Vertices{}
                                  << QStringLiteral("value for coordinate array is not array");
    QTest::newRow("a vertex with altitude")
        << QByteArray(R"({"polygon": [[47.1, 8.5], [47.2, 8.5, 30], [47.2, 8.6]]})") << Vertices{}
        << QStringLiteral("Coordinate array must contain 2 values");
    // The 3 in the message is the numeric type of the offending value, QJsonValue::String.
    QTest::newRow("a vertex with text")
        << QByteArray(R"({"polygon": [[47.1, 8.5], [47.2, "8.5"], [47.2, 8.6]]})") << Vertices{}
        << QStringLiteral("Coordinate array may only contain double values, found: 3");
    QTest::newRow("a vertex that is no array") << QByteArray(R"({"polygon": [[47.1, 8.5], 47.2]})") << Vertices{}
                                               << QStringLiteral("value for coordinate is not array");
}

void TavMapPolygonTest::loadFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(Vertices, expected);
    QFETCH(QString, error);
    // The triangle is there to be replaced: had any of it survived a load, the comparison with
    // expected would fail.
    _fill(polygonTriangle());
    QSignalSpy pathSpy(_polygon.get(), &TavMapPolygon::pathChanged);
    // A successful load must also empty the caller's error text, which a string that started out
    // empty could not show.
    QString errorString = QStringLiteral("stale");

    const bool loaded = _polygon->loadFromJson(QJsonDocument::fromJson(json).object(), errorString);

    QCOMPARE(loaded, error.isEmpty());
    QCOMPARE(errorString, error);
    // A failed load leaves nothing behind, neither drawn nor as handles.
    QCOMPARE(_polygon->coordinateList(), expected);
    _verifyPathMatchesModel();
    // A successful load leaves the polygon clean, as it matches what was read. After a failed one
    // the former vertices are gone, which is a change, so it is dirty.
    QCOMPARE(_polygon->dirty(), !loaded);
    if (loaded) {
        QVERIFY(pathSpy.count() >= 2);
    }
}

void TavMapPolygonTest::saveToJsonWritesLatitudeAndLongitudeOnly()
{
    _fill(Vertices{QGeoCoordinate(47.1, 8.5, 30), QGeoCoordinate(47.2, 8.5, 40), QGeoCoordinate(47.2, 8.6, 50)});
    // Set by hand so that the clean flag after saving can be put down to saveToJson().
    _polygon->setDirty(true);
    // The key that is already there must survive, because saving adds to the caller's object
    // instead of replacing it.
    QJsonObject json{{QStringLiteral("other"), 1}};

    _polygon->saveToJson(json);

    QCOMPARE(json, jsonOf(R"({"other": 1, "polygon": [[47.1, 8.5], [47.2, 8.5], [47.2, 8.6]]})"));
    QVERIFY(!_polygon->dirty());

    TavMapPolygon loaded;
    QString errorString;
    QVERIFY(loaded.loadFromJson(json, errorString));
    QCOMPARE(loaded.coordinateList(),
             (Vertices{QGeoCoordinate(47.1, 8.5), QGeoCoordinate(47.2, 8.5), QGeoCoordinate(47.2, 8.6)}));
}

void TavMapPolygonTest::kmlPolygonElementClosesTheRing_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<QString>("coordinates");

    // KML puts longitude first, then latitude and altitude. The first vertex is repeated to close
    // the ring, so three vertices give four tuples, and a vertex without altitude is written as
    // 0.00.
    QTest::newRow("triangle") << Vertices{QGeoCoordinate(47.1, 8.5), QGeoCoordinate(47.2, 8.5, 12.5),
                                          QGeoCoordinate(47.2, 8.6)}
                              << QStringLiteral("8.5000000,47.1000000,0.00\n8.5000000,47.2000000,12.50\n"
                                                "8.6000000,47.2000000,0.00\n8.5000000,47.1000000,0.00\n");
    // With no vertices there is no first one to repeat, so the text stays empty while the elements
    // around it are still written.
    QTest::newRow("no vertices") << Vertices{} << QString();
}

void TavMapPolygonTest::kmlPolygonElementClosesTheRing()
{
    QFETCH(Vertices, vertices);
    QFETCH(QString, coordinates);
    _fill(vertices);
    KMLDomDocument document(QStringLiteral("Test"));

    const QDomElement polygon = _polygon->kmlPolygonElement(document);

    QCOMPARE(polygon.tagName(), QStringLiteral("Polygon"));
    // Comparing the list of names pins the order of the child elements as well as their presence.
    QCOMPARE(KmlTestDom::childNames(polygon), (QStringList{"altitudeMode", "outerBoundaryIs"}));
    QCOMPARE(polygon.firstChildElement(QStringLiteral("altitudeMode")).text(), QStringLiteral("clampToGround"));
    const QDomElement ring =
        polygon.firstChildElement(QStringLiteral("outerBoundaryIs")).firstChildElement(QStringLiteral("LinearRing"));
    QCOMPARE(KmlTestDom::childNames(ring), QStringList{QStringLiteral("coordinates")});
    QCOMPARE(ring.firstChildElement(QStringLiteral("coordinates")).text(), coordinates);
}

void TavMapPolygonTest::kmlExportReadsBack()
{
    _fill(clockwiseSquare());
    KMLDomDocument document(QStringLiteral("Area"));
    document.addPlacemark(QStringLiteral("Survey Area")).appendChild(_polygon->kmlPolygonElement(document));
    const QString file = _dir->filePath(QStringLiteral("area.kml"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The temporary stream is destroyed at the end of this statement and flushes its buffer then,
    // so the text has reached the file object before close().
    QTextStream(&out) << document.toString();
    out.close();

    TavMapPolygon imported;
    QSignalSpy resetSpy(imported.pathModel(), &QAbstractItemModel::modelReset);
    QVERIFY(imported.loadKMLOrSHPFile(file));

    // Seven decimals of a degree are about a centimetre.
    QVERIFY2(allNear(imported.coordinateList(), clockwiseSquare()), "imported vertices");
    // The exported ring has five tuples. The closing one must be dropped on import, or each round
    // trip would add a vertex.
    QCOMPARE(imported.pathModel()->count(), 4);
    QVERIFY(resetSpy.count() >= 1);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void TavMapPolygonTest::shapefileImport()
{
    const Vertices vertices{QGeoCoordinate(47.0, 8.0), QGeoCoordinate(47.01, 8.0), QGeoCoordinate(47.01, 8.01),
                            QGeoCoordinate(47.0, 8.01)};
    const QString file = _dir->filePath(QStringLiteral("area.shp"));
    QVERIFY(ShapeTestFiles::writeGeographicPolygon(file, vertices));
    _fill(polygonTriangle());

    QVERIFY(_polygon->loadKMLOrSHPFile(file));

    // A shapefile stores coordinates as binary doubles, so they are compared directly here,
    // without the metre tolerance the KML text needs.
    QCOMPARE(_polygon->coordinateList(), vertices);
    _verifyPathMatchesModel();
    QVERIFY(_polygon->dirty());
}

void TavMapPolygonTest::failedImportIsShownAndKeepsThePolygon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    // Qt Test collects the rows before it calls init(), so the folder does not exist yet and %1
    // holds its place until the test fills it in.
    QTest::newRow("missing KML file") << QStringLiteral("missing.kml")
                                      << QStringLiteral("KML file load failed. File not found: %1/missing.kml");
    // Neither file exists, and the message names the .prj, so the projection is looked for before
    // the shapes are read.
    QTest::newRow("shapefile without projection")
        << QStringLiteral("other.shp") << QStringLiteral("SHP file load failed. File not found: %1/other.prj");
    // This file does not exist either, yet the complaint is about its type: the extension is
    // judged first.
    QTest::newRow("unsupported type") << QStringLiteral("area.gpx")
                                      << QStringLiteral("Shape file load failed. Unsupported file type. "
                                                        "Only .kml and .shp are supported.");
}

void TavMapPolygonTest::failedImportIsShownAndKeepsThePolygon()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    _fill(polygonTriangle());
    QSignalSpy pathSpy(_polygon.get(), &TavMapPolygon::pathChanged);

    QVERIFY(!_polygon->loadKMLOrSHPFile(_dir->filePath(name)));

    // The unsupported-type text has no placeholder, and arg() on such a string would log a warning
    // of its own, hence the check.
    QCOMPARE(TavTestApplication::shownMessage(), message.contains(QLatin1String("%1")) ? message.arg(_dir->path())
                                                                                        : message);
    // Unlike a failed loadFromJson(), a failed import must leave the old vertices, the path signal
    // and the dirty flag untouched.
    QCOMPARE(_polygon->coordinateList(), polygonTriangle());
    QCOMPARE(pathSpy.count(), 0);
    QVERIFY(!_polygon->dirty());
}

// The generated file is included below because this Q_OBJECT class is declared in a .cpp, so its
// meta-object code has to be compiled along with it.
TAV_REGISTER_APP_TEST(TavMapPolygonTest)
#include "TavMapPolygonTest.moc"
