/*
 * Loads a KML file into a DOM and extracts a shape from it as a list of coordinates. Both loaders
 * go through readTuples(), which opens the file with _loadFile(), finds the shape and splits its
 * coordinates text; appendVertex() then turns tuples into vertices. Success of _loadFile() is
 * judged by an empty error string, not by the document it returns. The loaders clear their output
 * first, so a failure leaves the caller with no vertices.
 */
#include "KMLHelper.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QGeoCoordinate>
#include <QStringList>

#include <algorithm>

namespace {

const char* const kmlErrorPrefix = "KML file load failed. %1";

QString kmlLoadError(const QString& detail)
{
    return QString::fromLatin1(kmlErrorPrefix).arg(detail);
}

// The coordinate tuples of the first element named `shape`, whose
// "coordinates" element is reached through the direct children in `path`.
// Tuples are "longitude,latitude[,altitude]" separated by any white space.
bool readTuples(const QString& file, const QString& shape, const QStringList& path, const QString& noShapeError,
                QStringList& tuples, QString& errorString)
{
    const QDomDocument document = KMLHelper::_loadFile(file, errorString);
    if (!errorString.isEmpty()) {
        return false;
    }
    // item(0) of an empty list is a null node, so a file without the shape ends up in the check
    // below.
    QDomElement element = document.elementsByTagName(shape).item(0).toElement();
    if (element.isNull()) {
        errorString = kmlLoadError(noShapeError);
        return false;
    }
    // firstChildElement() on a null element gives null again, so a gap anywhere along the path is
    // caught by the one check after the loop.
    for (const QString& child : path) {
        element = element.firstChildElement(child);
    }
    if (element.isNull()) {
        errorString = kmlLoadError(KMLHelper::tr("Internal error: Unable to find coordinates node in KML"));
        return false;
    }
    // simplified() turns line breaks and tabs into single spaces, which makes the space a
    // sufficient separator.
    tuples = element.text().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return true;
}

// A tuple without both longitude and latitude names no vertex and is
// skipped rather than read past; any altitude is not used.
void appendVertex(const QString& tuple, QList<QGeoCoordinate>& vertices)
{
    const QStringList values = tuple.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (values.size() < 2) {
        return;
    }
    // KML puts longitude first and QGeoCoordinate takes latitude first: "8.5,47.4,400" becomes
    // latitude 47.4, longitude 8.5.
    vertices.append(QGeoCoordinate(values.at(1).toDouble(), values.at(0).toDouble()));
}

// Twice the signed area with east as x and north as y: positive for a
// clockwise ring.
double clockwiseSum(const QList<QGeoCoordinate>& ring)
{
    // Going north, east, south and west round a unit square from latitude 0, longitude 0, only the
    // eastward edge counts: (1 - 0) * (1 + 1) = 2, twice the area.
    double sum = 0;
    for (int i = 0; i < ring.size(); ++i) {
        const QGeoCoordinate& vertex = ring.at(i);
        const QGeoCoordinate& next = ring.at((i + 1) % ring.size());
        sum += (next.longitude() - vertex.longitude()) * (next.latitude() + vertex.latitude());
    }
    return sum;
}

} // namespace

QDomDocument KMLHelper::_loadFile(const QString& file, QString& errorString)
{
    // Callers test this string for failure, so text left from an earlier call must not survive.
    errorString.clear();

    QFile kmlFile(file);
    if (!kmlFile.exists()) {
        errorString = kmlLoadError(tr("File not found: %1").arg(file));
        return QDomDocument();
    }
    if (!kmlFile.open(QIODevice::ReadOnly)) {
        errorString = kmlLoadError(tr("Unable to open file: %1 error: $%2").arg(file, kmlFile.errorString()));
        return QDomDocument();
    }

    QDomDocument document;
    QString parseMessage;
    int parseLine = 0;
    if (!document.setContent(&kmlFile, &parseMessage, &parseLine)) {
        errorString = kmlLoadError(
            tr("Unable to parse KML file: %1 error: %2 line: %3").arg(file, parseMessage).arg(parseLine));
        return QDomDocument();
    }
    return document;
}

ShapeFileHelper::ShapeType KMLHelper::determineShapeType(const QString& file, QString& errorString)
{
    const QDomDocument document = _loadFile(file, errorString);
    if (!errorString.isEmpty()) {
        return ShapeFileHelper::Error;
    }
    // A file holding both kinds counts as a polygon.
    if (!document.elementsByTagName(QStringLiteral("Polygon")).isEmpty()) {
        return ShapeFileHelper::Polygon;
    }
    if (!document.elementsByTagName(QStringLiteral("LineString")).isEmpty()) {
        return ShapeFileHelper::Polyline;
    }
    errorString = kmlLoadError(tr("No supported type found in KML file."));
    return ShapeFileHelper::Error;
}

bool KMLHelper::loadPolygonFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString)
{
    vertices.clear();
    QStringList tuples;
    if (!readTuples(file, QStringLiteral("Polygon"),
                    {QStringLiteral("outerBoundaryIs"), QStringLiteral("LinearRing"), QStringLiteral("coordinates")},
                    tr("Unable to find Polygon node in KML"), tuples, errorString)) {
        return false;
    }

    // The ring's last tuple repeats its first.
    if (!tuples.isEmpty()) {
        tuples.removeLast();
    }
    QList<QGeoCoordinate> ring;
    for (const QString& tuple : qAsConst(tuples)) {
        appendVertex(tuple, ring);
    }
    // A ring that runs counterclockwise is turned round; a sum of 0, as with fewer than three
    // vertices, leaves the order alone.
    if (clockwiseSum(ring) < 0) {
        std::reverse(ring.begin(), ring.end());
    }
    vertices = ring;
    return true;
}

bool KMLHelper::loadPolylineFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString)
{
    vertices.clear();
    QStringList tuples;
    if (!readTuples(file, QStringLiteral("LineString"), {QStringLiteral("coordinates")},
                    tr("Unable to find LineString node in KML"), tuples, errorString)) {
        return false;
    }

    // A line is open, so its last tuple stays and the file's order is kept.
    for (const QString& tuple : qAsConst(tuples)) {
        appendVertex(tuple, vertices);
    }
    return true;
}
