#pragma once

#include <QGeoCoordinate>
#include <QList>
#include <QPointF>
#include <QString>

// Writes the KML files and shapefiles the import tests read.
namespace ShapeTestFiles {

// The ".prj" first lines the reader accepts or refuses.
extern const char* const wgs84Geographic;
QString wgs84Utm(int zone, char hemisphere);

// A KML document whose "Document" holds the given placemark markup.
bool writeKml(const QString& path, const QString& placemarks);
// "<Placemark><Polygon>...<coordinates>" around the given text.
QString kmlPolygon(const QString& coordinates);
QString kmlLineString(const QString& coordinates);
// "lon,lat,alt" tuples separated by single spaces.
QString kmlTuples(const QList<QGeoCoordinate>& vertices);

// One record per entry, each a list of parts, each a list of (x, y)
// vertices; shapelib's writer makes the ".shp" and ".shx".
using Part = QList<QPointF>;
using Record = QList<Part>;
bool writeShapefile(const QString& shpPath, int shapeType, const QList<Record>& records);
// The ".prj" next to a ".shp" path, holding the given first line.
bool writeProjection(const QString& shpPath, const QString& firstLine);
// A geographic WGS84 shapefile with one single-part polygon record.
bool writeGeographicPolygon(const QString& shpPath, const QList<QGeoCoordinate>& vertices);

} // namespace ShapeTestFiles
