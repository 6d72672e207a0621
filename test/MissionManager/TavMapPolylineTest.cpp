/*
 * Checks an open map line: editing and selecting vertices, its length, a parallel line beside it,
 * and loading and saving as JSON and KML. Each row gets a new line and folder from init(); _fill()
 * gives it clean starting vertices, and spies attached afterwards count what one operation
 * announces. Results are read back through path(), unpacked by pathCoordinates(), and compared
 * with the handles in the model. Several tests also fix the order in which signals arrive.
 */
#include "TavMapPolyline.h"

#include "../FirmwarePlugin/LogCapture.h"
#include "../ShapeTestFiles.h"
#include "MapShapeTestPoints.h"
#include "TavApplication.h"
#include "TavQGeoCoordinate.h"
#include "TavTestApplication.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using MapShapeTestPoints::allNear;
using MapShapeTestPoints::at;
using MapShapeTestPoints::metreTolerance;
using MapShapeTestPoints::Vertices;

namespace {

// Metres between neighbouring vertices; expected midpoints and lengths are worked out from it.
constexpr double spacing = 100;

// Three vertices 100 m apart in a straight row running north.
Vertices lineOfThree()
{
    return {at(0, 0), at(spacing, 0), at(2 * spacing, 0)};
}

// path() hands out variants, so they are unpacked here into a list that can be compared with
// expected vertices.
Vertices pathCoordinates(const TavMapPolyline& polyline)
{
    Vertices coordinates;
    for (const QVariant& vertex : polyline.path()) {
        coordinates.append(vertex.value<QGeoCoordinate>());
    }
    return coordinates;
}

} // namespace

// A slot ending in _data supplies the rows for its namesake. The helpers and members are private
// but not slots, so Qt Test does not call them.
class TavMapPolylineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void removeVertex_data();
    void removeVertex();
    void splitSegment_data();
    void splitSegment();
    void selectVertexOutOfBoundsClears();
    void adjustVertexAnnouncesThePathFirst();
    void vertexCoordinateOfABadIndexWarns();
    void appendVerticesAnnouncesThePathOnce();
    void countDrivesValidAndEmpty();
    void clearSignalOrder();
    void length_data();
    void length();
    void offsetPolyline_data();
    void offsetPolyline();
    void loadFromJson_data();
    void loadFromJson();
    void saveToJsonRoundTrip();
    void kmlLineImport();
    void failedImportIsShownAndKeepsThePolyline();

private:
    void _fill(const Vertices& vertices);
    void _verifyPathMatchesModel();

    std::unique_ptr<TavMapPolyline> _polyline;
    // Imported files are looked for here; the folder goes away with this object.
    std::unique_ptr<QTemporaryDir> _dir;
};

// Boots the application once for the whole class. init() depends on it, as it shows a message
// before each row.
void TavMapPolylineTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void TavMapPolylineTest::init()
{
    _polyline = std::make_unique<TavMapPolyline>();
    _dir = std::make_unique<QTemporaryDir>(QDir::home().filePath(QStringLiteral("lines-XXXXXX")));
    QVERIFY(_dir->isValid());
    // Shown ahead of each row, so a successful import can be seen to leave it alone.
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

void TavMapPolylineTest::cleanup()
{
    _polyline.reset();
    _dir.reset();
}

// The order matters: the append itself sets the dirty flag that is cleared here.
void TavMapPolylineTest::_fill(const Vertices& vertices)
{
    _polyline->appendVertices(vertices);
    _polyline->setDirty(false);
}

// The path and the handles are compared in order, so an edit that reached just one of them, or put
// a vertex at a different index, is caught.
void TavMapPolylineTest::_verifyPathMatchesModel()
{
    QCOMPARE(MapShapeTestPoints::handleCoordinates(_polyline->pathModel()), pathCoordinates(*_polyline));
    QCOMPARE(_polyline->count(), _polyline->pathModel()->count());
}

void TavMapPolylineTest::removeVertex_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("index");
    QTest::addColumn<Vertices>("expected");
    QTest::addColumn<int>("expectedSelected");
    QTest::addColumn<QString>("warning");

    const Vertices line = lineOfThree();
    const Vertices two{line[0], line[1]};
    // Two vertices are the least a line keeps, so a valid index is refused here, without a
    // warning.
    QTest::newRow("two vertices stay") << two << -1 << 0 << two << -1 << QString();
    QTest::newRow("three become two") << line << -1 << 0 << Vertices{line[1], line[2]} << -1 << QString();
    QTest::newRow("negative index") << line << 1 << -1 << line << 1
                                    << QStringLiteral("Call to removeVertex with bad vertexIndex:count -1 3");
    // Three vertices end at index 2. The warning gives the index first and the count second, which
    // happen to be equal here.
    QTest::newRow("index past the end") << line << 1 << 3 << line << 1
                                        << QStringLiteral("Call to removeVertex with bad vertexIndex:count 3 3");
    // line[2] was selected and sits at index 1 once the first vertex is gone, so the selection
    // goes from 2 to 1.
    QTest::newRow("below the selection moves it down") << line << 2 << 0 << Vertices{line[1], line[2]} << 1
                                                       << QString();
    // Index 1 is still in range afterwards and holds line[2], but the selection is cleared instead
    // of passing to it.
    QTest::newRow("the selected vertex clears the selection")
        << line << 1 << 1 << Vertices{line[0], line[2]} << -1 << QString();
}

void TavMapPolylineTest::removeVertex()
{
    QFETCH(Vertices, vertices);
    QFETCH(int, selected);
    QFETCH(int, index);
    QFETCH(Vertices, expected);
    QFETCH(int, expectedSelected);
    QFETCH(QString, warning);
    _fill(vertices);
    _polyline->selectVertex(selected);
    QSignalSpy pathSpy(_polyline.get(), &TavMapPolyline::pathChanged);

    LogCapture log;
    _polyline->removeVertex(index);

    QCOMPARE(pathCoordinates(*_polyline), expected);
    _verifyPathMatchesModel();
    QCOMPARE(_polyline->selectedVertex(), expectedSelected);
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("Call to removeVertex"), QStringLiteral("TavMapPolylineLog")),
             warning.isEmpty() ? QStringList() : QStringList{warning});
    // A refused removal is recognised by expected being equal to the input; it must neither
    // announce the path nor mark the line dirty.
    QCOMPARE(pathSpy.count(), expected != vertices ? 1 : 0);
    QCOMPARE(_polyline->dirty(), expected != vertices);
}

void TavMapPolylineTest::splitSegment_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("index");
    // An invalid coordinate marks a row where the split is refused.
    QTest::addColumn<QGeoCoordinate>("midpoint");
    QTest::addColumn<int>("expectedSelected");

    const Vertices line = lineOfThree();
    QTest::newRow("first of two: the middle at index 1")
        << Vertices{line[0], line[1]} << -1 << 0 << at(spacing / 2, 0) << -1;
    // The middle goes in at index 1, ahead of the vertex that was selected there, so the selection
    // moves on to 2.
    QTest::newRow("the selection follows its vertex") << line << 1 << 0 << at(spacing / 2, 0) << 2;
    // The split is behind the selected vertex: the middle of 100 m and 200 m, at 150 m, becomes
    // index 2 and the selection stays at 1.
    QTest::newRow("a selection before the split stays") << line << 1 << 1 << at(1.5 * spacing, 0) << 1;
    // An open line has no edge from its last vertex back to the first, so this index is refused,
    // whereas a polygon would split its closing edge.
    QTest::newRow("the last vertex has no segment") << line << 1 << 2 << QGeoCoordinate() << 1;
    QTest::newRow("negative index") << line << 1 << -1 << QGeoCoordinate() << 1;
}

void TavMapPolylineTest::splitSegment()
{
    QFETCH(Vertices, vertices);
    QFETCH(int, selected);
    QFETCH(int, index);
    QFETCH(QGeoCoordinate, midpoint);
    QFETCH(int, expectedSelected);
    _fill(vertices);
    _polyline->selectVertex(selected);
    QSignalSpy pathSpy(_polyline.get(), &TavMapPolyline::pathChanged);

    _polyline->splitSegment(index);

    _verifyPathMatchesModel();
    QCOMPARE(_polyline->selectedVertex(), expectedSelected);
    Vertices result = pathCoordinates(*_polyline);
    if (!midpoint.isValid()) {
        QCOMPARE(result, vertices);
        QCOMPARE(pathSpy.count(), 0);
        return;
    }
    // Takes the new vertex out while checking it, so that the rest can be compared with the
    // original list. It has to sit directly behind the split vertex.
    QVERIFY(result.takeAt(index + 1).distanceTo(midpoint) < metreTolerance);
    QCOMPARE(result, vertices);
    QCOMPARE(pathSpy.count(), 1);
    QVERIFY(_polyline->dirty());
}

void TavMapPolylineTest::selectVertexOutOfBoundsClears()
{
    _fill(lineOfThree());
    // Starts from a real selection, so that clearing it is a change and has to be announced.
    _polyline->selectVertex(2);
    QSignalSpy selectedSpy(_polyline.get(), &TavMapPolyline::selectedVertexChanged);

    LogCapture log;
    _polyline->selectVertex(3);

    QCOMPARE(_polyline->selectedVertex(), -1);
    QCOMPARE(selectedSpy.count(), 1);
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("Selected vertex index")),
             QStringList{QStringLiteral("TavMapPolyline: Selected vertex index (3) is out of bounds! "
                                        "Polyline vertices indexes range is [0..2].")});
}

// Pins the order for listeners: the path is announced first, then the moved handle, then the dirty
// flag. Code reacting to the handle can thus count on pathChanged having gone out already. Each of
// the three may appear just once in the list.
void TavMapPolylineTest::adjustVertexAnnouncesThePathFirst()
{
    _fill(lineOfThree());
    QStringList order;
    TavMapPolyline* polyline = _polyline.get();
    auto* handle = polyline->pathModel()->value<TavQGeoCoordinate>(1);
    connect(polyline, &TavMapPolyline::pathChanged, this, [&order] { order.append(QStringLiteral("path")); });
    connect(handle, &TavQGeoCoordinate::coordinateChanged, this, [&order] { order.append(QStringLiteral("handle")); });
    connect(polyline, &TavMapPolyline::dirtyChanged, this, [&order] { order.append(QStringLiteral("dirty")); });

    _polyline->adjustVertex(1, at(spacing, 20));

    QCOMPARE(order, (QStringList{"path", "handle", "dirty"}));
    QCOMPARE(_polyline->vertexCoordinate(1), at(spacing, 20));
    _verifyPathMatchesModel();
}

void TavMapPolylineTest::vertexCoordinateOfABadIndexWarns()
{
    _fill(lineOfThree());
    LogCapture log;
    // The call still returns, with an invalid coordinate, so callers can test the result; the
    // warning carries no index.
    QVERIFY(!_polyline->vertexCoordinate(-1).isValid());
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("bad vertex requested")),
             QStringList{QStringLiteral("TavMapPolyline::vertexCoordinate bad vertex requested")});
}

void TavMapPolylineTest::appendVerticesAnnouncesThePathOnce()
{
    QSignalSpy pathSpy(_polyline.get(), &TavMapPolyline::pathChanged);
    QSignalSpy resetSpy(_polyline->pathModel(), &QAbstractItemModel::modelReset);

    // Three vertices arrive as one change: one path announcement and one model reset.
    _polyline->appendVertices(lineOfThree());
    QCOMPARE(pathSpy.count(), 1);
    QCOMPARE(resetSpy.count(), 1);

    // Inside the caller's reset the path waits for its end.
    _polyline->beginReset();
    _polyline->appendVertices(QVariantList{QVariant::fromValue(at(3 * spacing, 0))});
    QCOMPARE(pathSpy.count(), 1);
    // Ending the outer reset is what announces the path, so a beginReset() without its endReset()
    // would leave listeners with the old line.
    _polyline->endReset();
    QCOMPARE(pathSpy.count(), 2);
    QCOMPARE(resetSpy.count(), 2);
    QCOMPARE(_polyline->count(), 4);
    _verifyPathMatchesModel();
}

void TavMapPolylineTest::countDrivesValidAndEmpty()
{
    QSignalSpy validSpy(_polyline.get(), &TavMapPolyline::isValidChanged);
    QSignalSpy emptySpy(_polyline.get(), &TavMapPolyline::isEmptyChanged);
    QVERIFY(_polyline->empty());
    _polyline->appendVertex(at(0, 0));
    QVERIFY(!_polyline->empty());
    QVERIFY(!_polyline->isValid());
    _polyline->appendVertex(at(spacing, 0));
    QVERIFY(_polyline->isValid());
    // Two appends, two announcements of each signal, although validity changes just at the second
    // vertex and emptiness just at the first.
    QCOMPARE(validSpy.count(), 2);
    QCOMPARE(emptySpy.count(), 2);
}

void TavMapPolylineTest::clearSignalOrder()
{
    _fill(lineOfThree());
    QStringList order;
    TavMapPolyline* polyline = _polyline.get();
    connect(polyline, &TavMapPolyline::pathChanged, this,
            [&order, polyline] { order.append(QStringLiteral("pathChanged %1").arg(polyline->count())); });
    connect(polyline, &TavMapPolyline::cleared, this, [&order] { order.append(QStringLiteral("cleared")); });
    connect(polyline, &TavMapPolyline::dirtyChanged, this,
            [&order](bool dirty) { order.append(QStringLiteral("dirtyChanged %1").arg(dirty)); });

    _polyline->clear();

    // The count is already 0 when the path is announced, unlike the polygon, whose listeners still
    // see 1 at that point.
    QCOMPARE(order, (QStringList{"pathChanged 0", "cleared", "dirtyChanged 1"}));
    QVERIFY(_polyline->empty());
}

void TavMapPolylineTest::length_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<double>("expected");

    // A hundredth of a degree of a meridian on the 6371 km sphere.
    const double meridianArc = 6371000.0 * M_PI / 18000.0;
    QTest::newRow("three in a row 100 m apart") << lineOfThree() << 2 * spacing;
    QTest::newRow("along a meridian")
        << Vertices{QGeoCoordinate(10, 20), QGeoCoordinate(10.01, 20), QGeoCoordinate(10.02, 20)}
        << 2 * meridianArc;
    // Without a second vertex there is no segment to measure, so the length is 0 and not an error.
    QTest::newRow("one vertex") << Vertices{at(0, 0)} << 0.0;
    QTest::newRow("none") << Vertices{} << 0.0;
}

void TavMapPolylineTest::length()
{
    QFETCH(Vertices, vertices);
    QFETCH(double, expected);
    _fill(vertices);
    // Half a metre of slack covers the difference between computed distances and the round
    // expected values.
    QVERIFY2(std::fabs(_polyline->length() - expected) < 0.5, qPrintable(QString::number(_polyline->length())));
}

void TavMapPolylineTest::offsetPolyline_data()
{
    QTest::addColumn<Vertices>("vertices");
    QTest::addColumn<double>("distance");
    QTest::addColumn<Vertices>("expected");

    // A positive distance goes to the left of the direction of travel, which is west for a line
    // running north.
    QTest::newRow("north line, 10 m to the west") << Vertices{at(0, 0), at(spacing, 0)} << 10.0
                                                  << Vertices{at(0, -10), at(spacing, -10)};
    // Straight on: each vertex simply moves sideways, the middle one too.
    QTest::newRow("three in a row") << lineOfThree() << 10.0
                                    << Vertices{at(0, -10), at(spacing, -10), at(2 * spacing, -10)};
    QTest::newRow("negative goes east") << lineOfThree() << -10.0
                                        << Vertices{at(0, 10), at(spacing, 10), at(2 * spacing, 10)};
    // The north leg shifts to 10 m west and the east leg to 110 m north, so they meet at (110,
    // -10). The two ends have no neighbour to meet and just move sideways.
    QTest::newRow("a right turn meets at the outer corner")
        << Vertices{at(0, 0), at(spacing, 0), at(spacing, spacing)} << 10.0
        << Vertices{at(0, -10), at(spacing + 10, -10), at(spacing + 10, spacing)};
    // One vertex has no direction, so there is no side to offset to and the result is empty.
    QTest::newRow("one vertex gives none") << Vertices{at(0, 0)} << 10.0 << Vertices{};
}

void TavMapPolylineTest::offsetPolyline()
{
    QFETCH(Vertices, vertices);
    QFETCH(double, distance);
    QFETCH(Vertices, expected);
    _fill(vertices);

    // The offset line is returned as a new list. The line itself must keep its vertices and stay
    // clean, whereas the polygon's offset() changes the polygon in place.
    const Vertices offset = _polyline->offsetPolyline(distance);

    QVERIFY2(allNear(offset, expected), "offset vertices");
    QCOMPARE(pathCoordinates(*_polyline), vertices);
    QVERIFY(!_polyline->dirty());
}

void TavMapPolylineTest::loadFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Vertices>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("two vertices") << QByteArray(R"({"polyline": [[47.1, 8.5], [47.2, 8.6]]})")
                                  << Vertices{QGeoCoordinate(47.1, 8.5), QGeoCoordinate(47.2, 8.6)} << QString();
    // The polygon's key must not be accepted for a line, even though its content has the same
    // form.
    QTest::newRow("missing key") << QByteArray(R"({"polygon": [[47.1, 8.5]]})") << Vertices{}
                                 << QStringLiteral("The following required keys are missing: polyline");
    QTest::newRow("not an array") << QByteArray(R"({"polyline": 3})") << Vertices{}
                                  << QStringLiteral("value for coordinate array is not array");
    // The first vertex is fine, but the three numbers in the second fail the load as a whole.
    QTest::newRow("a vertex of three numbers")
        << QByteArray(R"({"polyline": [[47.1, 8.5], [47.2, 8.6, 10]]})") << Vertices{}
        << QStringLiteral("Coordinate array must contain 2 values");
}

void TavMapPolylineTest::loadFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(Vertices, expected);
    QFETCH(QString, error);
    _fill(lineOfThree());
    // Filled beforehand to prove that a successful load empties it.
    QString errorString = QStringLiteral("stale");

    const bool loaded = _polyline->loadFromJson(QJsonDocument::fromJson(json).object(), errorString);

    QCOMPARE(loaded, error.isEmpty());
    QCOMPARE(errorString, error);
    QCOMPARE(pathCoordinates(*_polyline), expected);
    _verifyPathMatchesModel();
    // After a failure the old line has been dropped, so it counts as changed; after a success it
    // equals what was loaded.
    QCOMPARE(_polyline->dirty(), !loaded);
}

void TavMapPolylineTest::saveToJsonRoundTrip()
{
    // The altitudes of 30 and 40 m are there to be left out: JSON keeps latitude and longitude, so
    // the line loaded back has neither.
    _fill(Vertices{QGeoCoordinate(47.1, 8.5, 30), QGeoCoordinate(47.2, 8.6, 40)});
    _polyline->setDirty(true);
    QJsonObject json;

    _polyline->saveToJson(json);

    QCOMPARE(json, QJsonDocument::fromJson(R"({"polyline": [[47.1, 8.5], [47.2, 8.6]]})").object());
    QVERIFY(!_polyline->dirty());
    TavMapPolyline loaded;
    QString errorString;
    QVERIFY(loaded.loadFromJson(json, errorString));
    QCOMPARE(pathCoordinates(loaded), (Vertices{QGeoCoordinate(47.1, 8.5), QGeoCoordinate(47.2, 8.6)}));
}

void TavMapPolylineTest::kmlLineImport()
{
    const Vertices line{QGeoCoordinate(47.0, 8.0, 5), QGeoCoordinate(47.0, 8.01, 5), QGeoCoordinate(47.01, 8.01, 5)};
    const QString file = _dir->filePath(QStringLiteral("line.kml"));
    QVERIFY(ShapeTestFiles::writeKml(file, ShapeTestFiles::kmlLineString(ShapeTestFiles::kmlTuples(line))));
    // Two vertices that are not in the file, so the import has to replace the line and not add to
    // it.
    _fill(Vertices{at(0, 0), at(spacing, 0)});
    QSignalSpy resetSpy(_polyline->pathModel(), &QAbstractItemModel::modelReset);

    QVERIFY(_polyline->loadKMLFile(file));

    QVERIFY2(allNear(pathCoordinates(*_polyline), line), "imported vertices");
    _verifyPathMatchesModel();
    QVERIFY(_polyline->dirty());
    QVERIFY(resetSpy.count() >= 1);
    // A successful import tells the user nothing, so the marker from init() is still the last
    // message.
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

// The message names the full path of the file that was not found. The existing line must survive
// the failed import with all three vertices and stay clean, in contrast to a failed
// loadFromJson(), which empties it.
void TavMapPolylineTest::failedImportIsShownAndKeepsThePolyline()
{
    _fill(lineOfThree());
    const QString file = _dir->filePath(QStringLiteral("missing.kml"));

    QVERIFY(!_polyline->loadKMLFile(file));

    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("KML file load failed. File not found: %1").arg(file));
    QCOMPARE(pathCoordinates(*_polyline), lineOfThree());
    QVERIFY(!_polyline->dirty());
}

TAV_REGISTER_APP_TEST(TavMapPolylineTest)
#include "TavMapPolylineTest.moc"
