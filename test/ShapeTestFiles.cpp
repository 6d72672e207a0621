/*
 * Writes small KML files and shapefiles for tests to read back. The KML side is built from text:
 * kmlTuples() formats the coordinates, kmlPolygon() or kmlLineString() wraps them in a placemark,
 * and writeKml() puts that into a document. The shapefile side goes through shapelib, with the
 * ".prj" written separately as text. The writers return false on failure and may leave a partly
 * written set of files behind.
 */
#include "ShapeTestFiles.h"

#include <QFile>
#include <QVector>

#include <shapefil.h>

#include <memory>

namespace ShapeTestFiles {

// A const at namespace scope is local to its file by default; the extern declaration in the header
// is what makes this one visible to the tests.
const char* const wgs84Geographic =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

namespace {

bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    // Writing an empty text gives 0 bytes and still counts as success; only -1 is an error.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

} // namespace

QString wgs84Utm(int zone, char hemisphere)
{
    // Zone 32 with 'N' gives the name "WGS_1984_UTM_Zone_32N". The zone appears in the name only,
    // as no projection parameters are written, and it is not range-checked.
    return QStringLiteral("PROJCS[\"WGS_1984_UTM_Zone_%1%2\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
                          "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]]],PROJECTION[\"Transverse_Mercator\"]]")
        .arg(zone)
        .arg(QLatin1Char(hemisphere));
}

bool writeKml(const QString& path, const QString& placemarks)
{
    // The markup is inserted as it is, without escaping.
    return writeText(path, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                                          "<Document>\n%1</Document>\n</kml>\n")
                               .arg(placemarks));
}

QString kmlPolygon(const QString& coordinates)
{
    // The ring is not closed here: the caller repeats the first vertex.
    return QStringLiteral("<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>%1</coordinates>"
                          "</LinearRing></outerBoundaryIs></Polygon></Placemark>\n")
        .arg(coordinates);
}

QString kmlLineString(const QString& coordinates)
{
    return QStringLiteral("<Placemark><LineString><coordinates>%1</coordinates></LineString></Placemark>\n")
        .arg(coordinates);
}

QString kmlTuples(const QList<QGeoCoordinate>& vertices)
{
    QStringList tuples;
    for (const QGeoCoordinate& vertex : vertices) {
        // KML puts longitude first, the reverse of QGeoCoordinate's constructor: (47.0009, 8.0013,
        // 5) becomes "8.00130000,47.00090000,5.0".
        tuples.append(QStringLiteral("%1,%2,%3")
                          .arg(vertex.longitude(), 0, 'f', 8)
                          .arg(vertex.latitude(), 0, 'f', 8)
                          .arg(vertex.altitude(), 0, 'f', 1));
    }
    return tuples.join(QLatin1Char(' '));
}

bool writeShapefile(const QString& shpPath, int shapeType, const QList<Record>& records)
{
    // Closes the files on every return path; unique_ptr does not call its deleter for a null
    // handle.
    const std::unique_ptr<SHPInfo, decltype(&SHPClose)> handle(SHPCreate(shpPath.toUtf8().constData(), shapeType),
                                                              &SHPClose);
    if (!handle) {
        return false;
    }
    for (const Record& record : records) {
        QVector<int> partStarts;
        QVector<double> x;
        QVector<double> y;
        for (const Part& part : record) {
            // The index of the part's first vertex in the flat x and y arrays: parts of 4 and 3
            // points start at 0 and 4.
            partStarts.append(x.size());
            for (const QPointF& point : part) {
                x.append(point.x());
                y.append(point.y());
            }
        }
        const std::unique_ptr<SHPObject, decltype(&SHPDestroyObject)> object(
            SHPCreateObject(shapeType, -1, partStarts.size(), partStarts.data(), nullptr, x.size(), x.data(),
                            y.data(), nullptr, nullptr),
            &SHPDestroyObject);
        // The index -1 appends the object as a new record.
        if (!object || SHPWriteObject(handle.get(), -1, object.get()) < 0) {
            return false;
        }
    }
    return true;
}

bool writeProjection(const QString& shpPath, const QString& firstLine)
{
    // Cuts the last four characters without checking them, so the path must end in ".shp":
    // "area.shp" becomes "area.prj".
    return writeText(shpPath.left(shpPath.length() - 4) + QStringLiteral(".prj"), firstLine + QLatin1Char('\n'));
}

bool writeGeographicPolygon(const QString& shpPath, const QList<QGeoCoordinate>& vertices)
{
    Part part;
    for (const QGeoCoordinate& vertex : vertices) {
        part.append(QPointF(vertex.longitude(), vertex.latitude()));
    }
    // The vertices are written in the order given. Shapefiles expect an outer ring to run
    // clockwise, so the caller supplies that order.
    return writeShapefile(shpPath, SHPT_POLYGON, {Record{part}})
           && writeProjection(shpPath, QLatin1String(wgs84Geographic));
}

} // namespace ShapeTestFiles
