/*
 * Checks how KMLHelper reads polygons and lines from KML files, how it tells the two apart and
 * what it reports when it can't. Each test writes its placemarks to a file in a directory that
 * init() renews, then passes the path to the loader. Lists and error strings are filled with
 * leftover values in several tests, to show that a call replaces or clears what it was given.
 * Polygons are brought into clockwise order without their closing point, while lines keep the
 * file's order.
 */
#include "KMLHelper.h"
#include "ShapeTestFiles.h"
#include "TavTestRegistry.h"

#include <QDir>
#include <QFile>
#include <QGeoCoordinate>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using ShapeTestFiles::kmlLineString;
using ShapeTestFiles::kmlPolygon;

class KMLHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void polygonRing_data();
    void polygonRing();
    void polylineKeepsFileOrder_data();
    void polylineKeepsFileOrder();
    void shapeType_data();
    void shapeType();
    void loadErrors_data();
    void loadErrors();
    void parseErrorNamesMessageAndLine();

private:
    // Builds the path without creating anything, so it also serves for files that are meant to be
    // missing.
    QString _path(const QString& name) const { return _dir->filePath(name); }
    QString _writeKml(const QString& placemarks);

    // Renewed by init(), which removes the previous directory along with its files.
    std::unique_ptr<QTemporaryDir> _dir;
};

namespace {

using Vertices = QList<QGeoCoordinate>;

// Put before the expected error texts, since the messages checked here all begin with it.
const QString prefix = QStringLiteral("KML file load failed. ");

} // namespace

// Runs again for each data row, so a shape.kml from one row can't be picked up by the next.
void KMLHelperTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

// Returns the path of shape.kml, or a null string if writing failed; loading from that then fails
// in the test that called it.
QString KMLHelperTest::_writeKml(const QString& placemarks)
{
    const QString file = _path(QStringLiteral("shape.kml"));
    if (!ShapeTestFiles::writeKml(file, placemarks)) {
        return QString();
    }
    return file;
}

// KML rings repeat their first point at the end, so five tuples describe a square. The loader
// drops the repeated point and returns four vertices in clockwise order, whatever the direction in
// the file. Tuples are longitude first, while QGeoCoordinate takes latitude first.
void KMLHelperTest::polygonRing_data()
{
    QTest::addColumn<QString>("placemarks");
    QTest::addColumn<Vertices>("vertices");

    // A 0.01 degree square, clockwise seen from above with east to the right.
    const QGeoCoordinate sw(47.00, 8.00), nw(47.01, 8.00), ne(47.01, 8.01), se(47.00, 8.01);
    const Vertices clockwise{sw, nw, ne, se};

    QTest::newRow("clockwise ring of five tuples")
        << kmlPolygon("8.00,47.00,0 8.00,47.01,0 8.01,47.01,0 8.01,47.00,0 8.00,47.00,0") << clockwise;
    // The file runs sw, se, ne, nw, sw. Without the closing point and reversed, that gives nw, ne,
    // se, sw, so the first vertex is no longer the first tuple of the file.
    QTest::newRow("counter-clockwise ring is reversed")
        << kmlPolygon("8.00,47.00,10 8.01,47.00,10 8.01,47.01,10 8.00,47.01,10 8.00,47.00,10")
        << Vertices{nw, ne, se, sw};
    QTest::newRow("newlines and tabs separate tuples")
        << kmlPolygon("\n\t\t8.00,47.00,0\n\t\t8.00,47.01,0\t8.01,47.01,0\r\n 8.01,47.00,0\n8.00,47.00,0\n\t")
        << clockwise;
    QTest::newRow("tuples without altitude")
        << kmlPolygon("8.00,47.00 8.00,47.01 8.01,47.01 8.01,47.00 8.00,47.00") << clockwise;
    // The 13 has no comma and so can't be a longitude and latitude pair; it is passed over and the
    // tuples around it still count.
    QTest::newRow("a lone number is skipped")
        << kmlPolygon("8.00,47.00 8.00,47.01 13 8.01,47.01 8.01,47.00 8.00,47.00") << clockwise;
    QTest::newRow("only the first polygon, outer boundary")
        << kmlPolygon("8.00,47.00 8.00,47.01 8.01,47.01 8.01,47.00 8.00,47.00") + kmlPolygon("1,1 1,2 2,2 1,1")
        << clockwise;
    // The last tuple is dropped as the closing point, which leaves nothing here. The load still
    // succeeds, so callers have to be ready for an empty list without an error.
    QTest::newRow("a single tuple gives no vertex") << kmlPolygon("8.00,47.00,0") << Vertices{};
    QTest::newRow("empty coordinates") << kmlPolygon(" \n ") << Vertices{};
}

void KMLHelperTest::polygonRing()
{
    QFETCH(QString, placemarks);
    QFETCH(Vertices, vertices);

    const QString file = _writeKml(placemarks);
    // The leftover vertex and the "stale" text show that a successful load replaces the list and
    // clears the error.
    Vertices loaded{QGeoCoordinate(1, 1)};
    QString errorString = QStringLiteral("stale");
    QVERIFY(KMLHelper::loadPolygonFromFile(file, loaded, errorString));
    QCOMPARE(errorString, QString());
    QCOMPARE(loaded, vertices);
}

// The points go east and then north, a turn that the polygon loader would reverse. All three come
// back in file order, including the last, since a line has no closing point to drop.
void KMLHelperTest::polylineKeepsFileOrder_data()
{
    QTest::addColumn<QString>("placemarks");
    QTest::addColumn<Vertices>("vertices");

    const Vertices line{QGeoCoordinate(47.00, 8.00), QGeoCoordinate(47.00, 8.01), QGeoCoordinate(47.01, 8.01)};
    QTest::newRow("three tuples, counter-clockwise turn kept")
        << kmlLineString("8.00,47.00,5 8.01,47.00,5 8.01,47.01,5") << line;
    QTest::newRow("newline separators, no altitude") << kmlLineString("\n8.00,47.00\n\t8.01,47.00\n8.01,47.01\n")
                                                     << line;
    // The loader looks for a LineString in its own right, so a polygon earlier in the file doesn't
    // get in the way.
    QTest::newRow("line string after a polygon")
        << kmlPolygon("1,1 1,2 2,2 1,1") + kmlLineString("8.00,47.00 8.01,47.00 8.01,47.01") << line;
}

void KMLHelperTest::polylineKeepsFileOrder()
{
    QFETCH(QString, placemarks);
    QFETCH(Vertices, vertices);

    Vertices loaded;
    QString errorString;
    QVERIFY(KMLHelper::loadPolylineFromFile(_writeKml(placemarks), loaded, errorString));
    QCOMPARE(errorString, QString());
    QCOMPARE(loaded, vertices);
}

void KMLHelperTest::shapeType_data()
{
    QTest::addColumn<QString>("placemarks");
    QTest::addColumn<ShapeFileHelper::ShapeType>("type");
    QTest::addColumn<QString>("error");

    QTest::newRow("polygon") << kmlPolygon("1,1 1,2 2,2 1,1") << ShapeFileHelper::Polygon << QString();
    QTest::newRow("line string") << kmlLineString("1,1 1,2") << ShapeFileHelper::Polyline << QString();
    // The line string comes first in the file, so the result shows that polygons take precedence
    // whatever the order.
    QTest::newRow("both count as polygon") << kmlLineString("1,1 1,2") + kmlPolygon("1,1 1,2 2,2 1,1")
                                           << ShapeFileHelper::Polygon << QString();
    // A Point has coordinates too, but it is neither of the two supported shapes.
    QTest::newRow("neither") << QStringLiteral("<Placemark><Point><coordinates>1,1</coordinates></Point></Placemark>")
                             << ShapeFileHelper::Error
                             << prefix + QStringLiteral("No supported type found in KML file.");
}

void KMLHelperTest::shapeType()
{
    QFETCH(QString, placemarks);
    QFETCH(ShapeFileHelper::ShapeType, type);
    QFETCH(QString, error);

    QString errorString = QStringLiteral("stale");
    // The error string is cleared when a type is found, and holds the message when the result is
    // Error.
    QCOMPARE(KMLHelper::determineShapeType(_writeKml(placemarks), errorString), type);
    QCOMPARE(errorString, error);
}

// Each row gives one file and the message expected from each of the two loaders, since the same
// file can fail them for different reasons.
void KMLHelperTest::loadErrors_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("placemarks");
    QTest::addColumn<QString>("polygonError");
    QTest::addColumn<QString>("polylineError");

    const QString missingCoordinates = prefix + QStringLiteral("Internal error: Unable to find coordinates node in KML");
    const QString noLineString = prefix + QStringLiteral("Unable to find LineString node in KML");
    // "%1" stands for the file's path.
    QTest::newRow("missing file") << QStringLiteral("missing.kml") << QString()
                                  << prefix + QStringLiteral("File not found: %1")
                                  << prefix + QStringLiteral("File not found: %1");
    QTest::newRow("no shapes") << QStringLiteral("shape.kml") << QString()
                               << prefix + QStringLiteral("Unable to find Polygon node in KML") << noLineString;
    // Both shapes exist but hold no coordinates, so the loaders get past the search for the shape
    // and fail one step later, with the same message.
    QTest::newRow("no coordinates")
        << QStringLiteral("shape.kml")
        << QStringLiteral("<Placemark><Polygon><outerBoundaryIs><LinearRing/></outerBoundaryIs></Polygon>"
                          "<LineString><tessellate>1</tessellate></LineString></Placemark>")
        << missingCoordinates << missingCoordinates;
    // There are coordinates in the polygon, but under the inner boundary. The loader reads the
    // outer one, so a hole isn't taken for the shape itself.
    QTest::newRow("inner boundary only")
        << QStringLiteral("shape.kml")
        << QStringLiteral("<Placemark><Polygon><innerBoundaryIs><LinearRing><coordinates>1,1 1,2 2,2 1,1"
                          "</coordinates></LinearRing></innerBoundaryIs></Polygon></Placemark>")
        << missingCoordinates << noLineString;
}

void KMLHelperTest::loadErrors()
{
    QFETCH(QString, file);
    QFETCH(QString, placemarks);
    QFETCH(QString, polygonError);
    QFETCH(QString, polylineError);

    const QString path = _path(file);
    // The row for the missing file uses another name, so nothing is written for it and the path
    // leads nowhere.
    if (file == QLatin1String("shape.kml")) {
        QCOMPARE(_writeKml(placemarks), path);
    }
    // Takes the text by value because replace() changes it in place. Messages without %1 pass
    // through unchanged, whereas arg() would print a warning about a missing placeholder.
    const auto expected = [&path](QString error) { return error.replace(QLatin1String("%1"), path); };

    Vertices vertices{QGeoCoordinate(1, 1)};
    QString errorString;
    QVERIFY(!KMLHelper::loadPolygonFromFile(path, vertices, errorString));
    QCOMPARE(errorString, expected(polygonError));
    // A failed load empties the list instead of leaving the old vertices in it.
    QVERIFY(vertices.isEmpty());

    // Filled again because the first call emptied the list; otherwise the last check would pass
    // without the line loader doing anything.
    vertices = {QGeoCoordinate(1, 1)};
    QVERIFY(!KMLHelper::loadPolylineFromFile(path, vertices, errorString));
    QCOMPARE(errorString, expected(polylineError));
    QVERIFY(vertices.isEmpty());
}

void KMLHelperTest::parseErrorNamesMessageAndLine()
{
    const QString file = _path(QStringLiteral("truncated.kml"));
    QFile truncated(file);
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write("<?xml version=\"1.0\"?>\n<kml>\n<Document>\n<Placemark><Polygon>\n");
    // Closing flushes the buffered text to disk, so the loader sees it.
    truncated.close();

    QString errorString;
    QCOMPARE(KMLHelper::determineShapeType(file, errorString), ShapeFileHelper::Error);
    QVERIFY2(errorString.startsWith(prefix + QStringLiteral("Unable to parse KML file: %1 error: ").arg(file)),
             qPrintable(errorString));
    QVERIFY2(errorString.contains(QRegularExpression(QStringLiteral(" line: [45]$"))), qPrintable(errorString));

    // A folder exists but cannot be read as a file.
    const QString folder = _path(QStringLiteral("folder.kml"));
    QVERIFY(QDir().mkpath(folder));
    // Calls the shared loading step directly. The folder gets past the "File not found" check and
    // fails on opening, which gives a null document and a different message.
    QVERIFY(KMLHelper::_loadFile(folder, errorString).isNull());
    QVERIFY2(errorString.startsWith(prefix + QStringLiteral("Unable to open file: %1 error: $").arg(folder)),
             qPrintable(errorString));
}

TAV_REGISTER_TEST(KMLHelperTest)
#include "KMLHelperTest.moc"
