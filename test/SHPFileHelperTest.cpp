/*
 * Checks how the shapefile helper reads an area: projection text, shape type, polygon vertices and
 * the error text of each refusal. Each test writes its own small shapefile, projection file or
 * both into a fresh temporary directory, calls the helper on that path and compares the results
 * and the whole message. The table-driven tests take their cases from the function of the same
 * name ending in _data. Output arguments are often preset to wrong values, so a call that leaves
 * them untouched fails the test.
 */
#include "SHPFileHelper.h"
#include "ShapeTestFiles.h"
#include "TavGeo.h"
#include "TavTestRegistry.h"

#include <QFile>
#include <QGeoCoordinate>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using ShapeTestFiles::Part;
using ShapeTestFiles::Record;

// Qt Test runs init() before every test function and again before each row of its table, so no row
// sees the files of another.
class SHPFileHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void projection_data();
    void projection();
    void projectionFileErrors();
    void shapeType_data();
    void shapeType();
    void polygonCleaning_data();
    void polygonCleaning();
    void utmVerticesAreConverted();
    void polygonRefusals_data();
    void polygonRefusals();
    void unreadableRecordIsRefused();

private:
    // Valid only after init() has created the directory. The matching projection file is area.prj
    // beside it.
    QString _shp() const { return _dir->filePath(QStringLiteral("area.shp")); }

    // Replacing or destroying the QTemporaryDir also removes its directory and the files in it, so
    // nothing needs deleting by hand.
    std::unique_ptr<QTemporaryDir> _dir;
};

namespace {

using Vertices = QList<QGeoCoordinate>;

const QString prefix = QStringLiteral("SHP file load failed. ");
const QString utmFormatError =
    prefix + QStringLiteral("UTM projection is not in supported format. Must be PROJCS[\"WGS_1984_UTM_Zone_##N/S");

// The point the given distances north and east of an origin.
QGeoCoordinate offset(const QGeoCoordinate& origin, double northM, double eastM)
{
    // Azimuths are degrees clockwise from north, so 0 moves north and 90 east. A negative distance
    // goes the other way: offset(a, -3, 0) lies 3 m south of a.
    return origin.atDistanceAndAzimuth(northM, 0).atDistanceAndAzimuth(eastM, 90);
}

Part square(double x, double y, double size)
{
    // The ring runs clockwise from the lower left corner and repeats its first point at the end.
    // For example, square(8, 47, 0.01) gives (8, 47), (8, 47.01), (8.01, 47.01), (8.01, 47) and
    // (8, 47) again, x being the longitude.
    return {QPointF(x, y), QPointF(x, y + size), QPointF(x + size, y + size), QPointF(x + size, y), QPointF(x, y)};
}

} // namespace

void SHPFileHelperTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    // A failure here makes Qt Test skip the test function, so no test writes to a directory that
    // does not exist.
    QVERIFY(_dir->isValid());
}

void SHPFileHelperTest::projection_data()
{
    // The names and types of these columns must match the QFETCH lines in projection(), which
    // looks them up by name at run time.
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("zone");
    QTest::addColumn<bool>("southern");
    QTest::addColumn<QString>("error");

    // Zone 0 stands for coordinates that are not UTM. The refused rows below expect it as well.
    QTest::newRow("geographic WGS84") << QString::fromLatin1(ShapeTestFiles::wgs84Geographic) << true << 0 << false
                                      << QString();
    QTest::newRow("zone 33 south") << ShapeTestFiles::wgs84Utm(33, 'S') << true << 33 << true << QString();
    QTest::newRow("zone 1 north") << ShapeTestFiles::wgs84Utm(1, 'N') << true << 1 << false << QString();
    QTest::newRow("zone 60 south") << ShapeTestFiles::wgs84Utm(60, 'S') << true << 60 << true << QString();
    // Zones 0 and 61 lie just outside the accepted range, while the rows above cover its ends, 1
    // and 60.
    QTest::newRow("zone 0") << ShapeTestFiles::wgs84Utm(0, 'N') << false << 0 << false << utmFormatError;
    QTest::newRow("zone 61") << ShapeTestFiles::wgs84Utm(61, 'S') << false << 0 << false << utmFormatError;
    QTest::newRow("no hemisphere letter") << QStringLiteral("PROJCS[\"WGS_1984_UTM_Zone_32\",GEOGCS[]]") << false << 0
                                          << false << utmFormatError;
    QTest::newRow("another datum")
        << QStringLiteral("PROJCS[\"ETRS_1989_UTM_Zone_32N\",GEOGCS[\"GCS_ETRS_1989\"]]") << false << 0 << false
        << prefix + QStringLiteral("Only WGS84 or UTM projections are supported.");
    QTest::newRow("geographic in another datum")
        << QStringLiteral("GEOGCS[\"GCS_North_American_1983\",DATUM[\"D_North_American_1983\"]]") << false << 0
        << false << prefix + QStringLiteral("Only WGS84 or UTM projections are supported.");
    QTest::newRow("empty") << QString() << false << 0 << false
                           << prefix + QStringLiteral("Only WGS84 or UTM projections are supported.");
}

void SHPFileHelperTest::projection()
{
    QFETCH(QString, firstLine);
    QFETCH(bool, ok);
    QFETCH(int, zone);
    QFETCH(bool, southern);
    QFETCH(QString, error);

    QVERIFY(ShapeTestFiles::writeProjection(_shp(), firstLine));
    // Neither preset can be the expected result: -1 is no row's zone, and the hemisphere starts as
    // the opposite of the right one. On success the old error text must be cleared too.
    int utmZone = -1;
    bool utmSouthern = !southern;
    QString errorString = QStringLiteral("stale");
    QCOMPARE(SHPFileHelper::_checkProjectionFile(_shp(), utmZone, utmSouthern, errorString), ok);
    QCOMPARE(errorString, error);
    QCOMPARE(utmZone, zone);
    // After a refusal only the zone has a defined value here, 0; the hemisphere flag is left
    // unchecked.
    if (ok) {
        QCOMPARE(utmSouthern, southern);
    }
}

void SHPFileHelperTest::projectionFileErrors()
{
    int zone = 0;
    bool southern = false;
    QString errorString;

    // The suffix check is case sensitive and comes before the search for files: AREA.SHP does not
    // exist either, yet the error is about its name.
    const QString upperCase = _dir->filePath(QStringLiteral("AREA.SHP"));
    QVERIFY(!SHPFileHelper::_checkProjectionFile(upperCase, zone, southern, errorString));
    QCOMPARE(errorString, prefix + QStringLiteral("File is not a .shp file: %1").arg(upperCase));

    // The directory is still empty, and the message names the missing area.prj rather than the
    // .shp path passed in. This must run before the projection is written below.
    QVERIFY(!SHPFileHelper::_checkProjectionFile(_shp(), zone, southern, errorString));
    QCOMPARE(
        errorString, prefix + QStringLiteral("File not found: %1").arg(_dir->filePath(QStringLiteral("area.prj"))));

    // A projection but no shapefile next to it.
    QVERIFY(ShapeTestFiles::writeProjection(_shp(), QLatin1String(ShapeTestFiles::wgs84Geographic)));
    QVERIFY(!SHPFileHelper::_loadShape(_shp(), zone, southern, errorString));
    QCOMPARE(errorString, prefix + QStringLiteral("SHPOpen failed."));
}

void SHPFileHelperTest::shapeType_data()
{
    QTest::addColumn<int>("shapeType");
    QTest::addColumn<QList<Record>>("records");
    QTest::addColumn<ShapeFileHelper::ShapeType>("type");
    QTest::addColumn<QString>("error");

    const Record polygon{square(8, 47, 0.01)};
    QTest::newRow("one polygon") << int(SHPT_POLYGON) << QList<Record>{polygon} << ShapeFileHelper::Polygon
                                 << QString();
    // Entities are counted, not compared, so two identical records are still refused.
    QTest::newRow("two polygons") << int(SHPT_POLYGON) << QList<Record>{polygon, polygon} << ShapeFileHelper::Error
                                  << prefix + QStringLiteral("More than one entity found.");
    QTest::newRow("no entity") << int(SHPT_POLYGON) << QList<Record>{} << ShapeFileHelper::Error
                               << prefix + QStringLiteral("More than one entity found.");
    // A single entity passes the count, so this row reaches the check of the type itself.
    QTest::newRow("one polyline") << int(SHPT_ARC) << QList<Record>{Record{Part{QPointF(8, 47), QPointF(8.1, 47)}}}
                                  << ShapeFileHelper::Error << prefix + QStringLiteral("No supported types found.");
}

void SHPFileHelperTest::shapeType()
{
    QFETCH(int, shapeType);
    QFETCH(QList<Record>, records);
    QFETCH(ShapeFileHelper::ShapeType, type);
    QFETCH(QString, error);

    QVERIFY(ShapeTestFiles::writeShapefile(_shp(), shapeType, records));
    QVERIFY(ShapeTestFiles::writeProjection(_shp(), QLatin1String(ShapeTestFiles::wgs84Geographic)));

    QString errorString = QStringLiteral("stale");
    QCOMPARE(SHPFileHelper::determineShapeType(_shp(), errorString), type);
    QCOMPARE(errorString, error);
}

void SHPFileHelperTest::polygonCleaning_data()
{
    QTest::addColumn<Vertices>("stored");
    QTest::addColumn<Vertices>("loaded");

    // QGeoCoordinate takes latitude first, while the QPointF values elsewhere hold longitude as x.
    // The four points form a square of 100 m sides, far above the 5 m below which vertices merge.
    const QGeoCoordinate a(47.0, 8.0);
    const QGeoCoordinate b = offset(a, 100, 0);
    const QGeoCoordinate c = offset(a, 100, 100);
    const QGeoCoordinate d = offset(a, 0, 100);

    // Six are stored: the last equals the first and goes, the third is 2 m from b and goes, which
    // leaves four.
    QTest::newRow("6 to 4: closing point and a 2 m double")
        << Vertices{a, b, offset(b, 0, 2), c, d, a} << Vertices{a, b, c, d};
    QTest::newRow("5 to 4: fifth 3 m from the first") << Vertices{a, b, c, d, offset(a, -3, 0)} << Vertices{a, b, c, d};
    QTest::newRow("4 to 3: last within 5 m of the first") << Vertices{a, b, c, offset(a, 0, 4.5)} << Vertices{a, b, c};
    // The last vertex is 1 m from the first but stays, since dropping it would leave two. Close
    // neighbours have no such limit: polygonRefusals_data() has three vertices that shrink to two
    // and are refused.
    QTest::newRow("3 is never shortened") << Vertices{a, b, offset(a, 0, 1)} << Vertices{a, b, offset(a, 0, 1)};
    QTest::newRow("5 m apart are kept") << Vertices{a, b, offset(b, 0, 5.5), c} << Vertices{a, b, offset(b, 0, 5.5), c};
    // The first vertex of a run survives; the ones 1 m and 2 m north of it are dropped, so five
    // become three.
    QTest::newRow("runs of doubles collapse") << Vertices{a, offset(a, 1, 0), offset(a, 2, 0), b, c}
                                              << Vertices{a, b, c};
    QTest::newRow("last two are not compared") << Vertices{a, b, c, offset(c, 0, 1)}
                                               << Vertices{a, b, c, offset(c, 0, 1)};
}

void SHPFileHelperTest::polygonCleaning()
{
    QFETCH(Vertices, stored);
    QFETCH(Vertices, loaded);

    QVERIFY(ShapeTestFiles::writeGeographicPolygon(_shp(), stored));
    // The vertex already in the list must be gone after loading; if it were kept, the count below
    // would be one too high.
    Vertices vertices{QGeoCoordinate(1, 1)};
    QString errorString = QStringLiteral("stale");
    QVERIFY(SHPFileHelper::loadPolygonFromFile(_shp(), vertices, errorString));
    QCOMPARE(errorString, QString());
    // QCOMPARE returns on a mismatch, so the loop never reads past the end of the loaded list.
    QCOMPARE(vertices.count(), loaded.count());
    for (int i = 0; i < loaded.count(); ++i) {
        QVERIFY2(vertices.at(i).distanceTo(loaded.at(i)) < 1e-6, qPrintable(QString::number(i)));
    }
}

// A round trip: geographic points are converted to UTM, stored as metres, and must come back as
// the same latitudes and longitudes.
void SHPFileHelperTest::utmVerticesAreConverted()
{
    // A field south of the equator, stored in its UTM zone 33 south.
    const Vertices field{QGeoCoordinate(-12.50, 15.00), QGeoCoordinate(-12.49, 15.00), QGeoCoordinate(-12.49, 15.01),
                         QGeoCoordinate(-12.50, 15.01)};
    Part part;
    for (const QGeoCoordinate& vertex : field) {
        double easting = 0;
        double northing = 0;
        // Zone 33 spans 12 to 18 degrees east, so the whole field lies inside it and one
        // projection file fits all its vertices.
        QCOMPARE(TavGeo::convertGeoToUTM(vertex, easting, northing), 33);
        part.append(QPointF(easting, northing));
    }
    QVERIFY(ShapeTestFiles::writeShapefile(_shp(), SHPT_POLYGON, {Record{part}}));
    // Southern northings are counted from 10,000,000 m at the equator, so reading them with the
    // wrong hemisphere would put the field far away.
    QVERIFY(ShapeTestFiles::writeProjection(_shp(), ShapeTestFiles::wgs84Utm(33, 'S')));

    Vertices vertices;
    QString errorString;
    QVERIFY(SHPFileHelper::loadPolygonFromFile(_shp(), vertices, errorString));
    QCOMPARE(vertices.count(), field.count());
    for (int i = 0; i < field.count(); ++i) {
        // 1e-9 degrees of latitude is about 0.1 mm on the ground, which leaves room for rounding
        // in the two conversions only.
        QVERIFY(std::fabs(vertices.at(i).latitude() - field.at(i).latitude()) < 1e-9);
        QVERIFY(std::fabs(vertices.at(i).longitude() - field.at(i).longitude()) < 1e-9);
    }
}

void SHPFileHelperTest::polygonRefusals_data()
{
    QTest::addColumn<int>("shapeType");
    QTest::addColumn<Record>("record");
    QTest::addColumn<QString>("error");

    QTest::newRow("polyline") << int(SHPT_ARC) << Record{Part{QPointF(8, 47), QPointF(8.1, 47)}}
                              << prefix + QStringLiteral("File does not contain a polygon.");
    QTest::newRow("two parts") << int(SHPT_POLYGON) << Record{square(8, 47, 0.01), square(8.1, 47, 0.01)}
                               << prefix + QStringLiteral("Only single part polygons are supported.");
    QTest::newRow("no vertices") << int(SHPT_POLYGON) << Record{}
                                 << prefix + QStringLiteral("File does not contain a polygon.");
    const QString tooFew = prefix + QStringLiteral("The polygon has fewer than 3 distinct vertices.");
    // The two points are some 760 m apart, so the count alone causes the refusal.
    QTest::newRow("two vertices") << int(SHPT_POLYGON) << Record{Part{QPointF(8, 47), QPointF(8.01, 47)}} << tooFew;
    // At latitude 47, 0.00001 degrees of longitude is about 0.8 m, so the second vertex merges
    // into the first and two remain.
    QTest::newRow("two left after a 1 m double")
        << int(SHPT_POLYGON) << Record{Part{QPointF(8, 47), QPointF(8.00001, 47), QPointF(8.01, 47)}} << tooFew;
    // Here y is the latitude, and 95 exceeds 90. The message counts from 1, so the vertex at index
    // 1 is reported as vertex 2.
    QTest::newRow("latitude beyond the pole")
        << int(SHPT_POLYGON) << Record{Part{QPointF(8, 47), QPointF(8.1, 95), QPointF(8.1, 47.1)}}
        << prefix + QStringLiteral("Vertex 2 is no valid coordinate.");
}

void SHPFileHelperTest::polygonRefusals()
{
    QFETCH(int, shapeType);
    QFETCH(Record, record);
    QFETCH(QString, error);

    QVERIFY(ShapeTestFiles::writeShapefile(_shp(), shapeType, {record}));
    QVERIFY(ShapeTestFiles::writeProjection(_shp(), QLatin1String(ShapeTestFiles::wgs84Geographic)));

    // The preset vertex shows that a refused load empties the caller's list instead of leaving old
    // vertices in it.
    Vertices vertices{QGeoCoordinate(1, 1)};
    QString errorString;
    QVERIFY(!SHPFileHelper::loadPolygonFromFile(_shp(), vertices, errorString));
    QCOMPARE(errorString, error);
    QVERIFY(vertices.isEmpty());
}

void SHPFileHelperTest::unreadableRecordIsRefused()
{
    const QGeoCoordinate a(47.0, 8.0);
    QVERIFY(ShapeTestFiles::writeGeographicPolygon(_shp(), {a, offset(a, 100, 0), offset(a, 100, 100), a}));
    // The index still promises the record, but the file ends inside it.
    QFile shp(_shp());
    // Only area.shp is shortened. Opening it still works, so the error is the one for a missing
    // polygon and not "SHPOpen failed."
    QVERIFY(shp.resize(shp.size() - 24));

    Vertices vertices;
    QString errorString;
    QVERIFY(!SHPFileHelper::loadPolygonFromFile(_shp(), vertices, errorString));
    QCOMPARE(errorString, prefix + QStringLiteral("File does not contain a polygon."));
    QVERIFY(vertices.isEmpty());
}

// The class is declared in a .cpp file, so the moc output included next must be compiled with it
// to supply the code that Q_OBJECT declares.
TAV_REGISTER_TEST(SHPFileHelperTest)
#include "SHPFileHelperTest.moc"
