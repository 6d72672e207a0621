#include "KMLHelper.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QGeoCoordinate>
#include <QStringList>

#include <algorithm>

namespace {

const char* const errorPrefix = "KML file load failed. %1";

QString loadError(const QString& detail)
{
    return QString::fromLatin1(errorPrefix).arg(detail);
}

QDomElement firstElementNamed(const QDomDocument& document, const QString& name)
{
    return document.elementsByTagName(name).item(0).toElement();
}

// Tuples are "longitude,latitude[,altitude]" separated by any white space.
QStringList coordinateTuples(const QDomElement& coordinates)
{
    return coordinates.text().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A tuple without both longitude and latitude names no vertex and is
// skipped rather than read past; any altitude is not used.
void appendVertex(const QString& tuple, QList<QGeoCoordinate>& vertices)
{
    const QStringList values = tuple.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (values.size() < 2) {
        return;
    }
    vertices.append(QGeoCoordinate(values.at(1).toDouble(), values.at(0).toDouble()));
}

// Twice the signed area with east as x and north as y: positive for a
// clockwise ring.
double clockwiseSum(const QList<QGeoCoordinate>& ring)
{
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
    errorString.clear();

    QFile kmlFile(file);
    if (!kmlFile.exists()) {
        errorString = loadError(tr("File not found: %1").arg(file));
        return QDomDocument();
    }
    if (!kmlFile.open(QIODevice::ReadOnly)) {
        errorString = loadError(tr("Unable to open file: %1 error: $%2").arg(file, kmlFile.errorString()));
        return QDomDocument();
    }

    QDomDocument document;
    QString parseMessage;
    int parseLine = 0;
    if (!document.setContent(&kmlFile, &parseMessage, &parseLine)) {
        errorString
            = loadError(tr("Unable to parse KML file: %1 error: %2 line: %3").arg(file, parseMessage).arg(parseLine));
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
    if (!document.elementsByTagName(QStringLiteral("Polygon")).isEmpty()) {
        return ShapeFileHelper::Polygon;
    }
    if (!document.elementsByTagName(QStringLiteral("LineString")).isEmpty()) {
        return ShapeFileHelper::Polyline;
    }
    errorString = loadError(tr("No supported type found in KML file."));
    return ShapeFileHelper::Error;
}

bool KMLHelper::loadPolygonFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString)
{
    vertices.clear();
    const QDomDocument document = _loadFile(file, errorString);
    if (!errorString.isEmpty()) {
        return false;
    }

    const QDomElement polygon = firstElementNamed(document, QStringLiteral("Polygon"));
    if (polygon.isNull()) {
        errorString = loadError(tr("Unable to find Polygon node in KML"));
        return false;
    }
    const QDomElement coordinates = polygon.firstChildElement(QStringLiteral("outerBoundaryIs"))
                                        .firstChildElement(QStringLiteral("LinearRing"))
                                        .firstChildElement(QStringLiteral("coordinates"));
    if (coordinates.isNull()) {
        errorString = loadError(tr("Internal error: Unable to find coordinates node in KML"));
        return false;
    }

    QStringList tuples = coordinateTuples(coordinates);
    // The ring's last tuple repeats its first.
    if (!tuples.isEmpty()) {
        tuples.removeLast();
    }
    QList<QGeoCoordinate> ring;
    for (const QString& tuple : qAsConst(tuples)) {
        appendVertex(tuple, ring);
    }
    if (clockwiseSum(ring) < 0) {
        std::reverse(ring.begin(), ring.end());
    }
    vertices = ring;
    return true;
}

bool KMLHelper::loadPolylineFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString)
{
    vertices.clear();
    const QDomDocument document = _loadFile(file, errorString);
    if (!errorString.isEmpty()) {
        return false;
    }

    const QDomElement lineString = firstElementNamed(document, QStringLiteral("LineString"));
    if (lineString.isNull()) {
        errorString = loadError(tr("Unable to find LineString node in KML"));
        return false;
    }
    const QDomElement coordinates = lineString.firstChildElement(QStringLiteral("coordinates"));
    if (coordinates.isNull()) {
        errorString = loadError(tr("Internal error: Unable to find coordinates node in KML"));
        return false;
    }

    QList<QGeoCoordinate> line;
    const QStringList tuples = coordinateTuples(coordinates);
    for (const QString& tuple : tuples) {
        appendVertex(tuple, line);
    }
    vertices = line;
    return true;
}
