/*
 * Turns a shapefile that holds one polygon into a list of geographic coordinates.
 * determineShapeType and loadPolygonFromFile both open the file through _loadShape, which first
 * has _checkProjectionFile read the .prj beside it, so an unsupported projection is refused before
 * shapelib opens anything. The zone and hemisphere found there travel back as out-parameters and
 * steer vertexCoordinate for each stored point. The finished ring is thinned by
 * removeCloseVertices and reaches the caller only when it is whole. No state is kept between
 * calls: each one opens and closes the file anew.
 */
#include "SHPFileHelper.h"

#include "TavGeo.h"
#include "TavLoggingCategory.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <memory>

TAV_LOGGING_CATEGORY(SHPFileHelperLog, "SHPFileHelperLog")

namespace {

const char* const shpErrorPrefix = "SHP file load failed. %1";
const char* const shpSuffix = ".shp";
const char* const prjSuffix = ".prj";
// Both prefixes are compared with the start of the .prj text character by character, so case and
// spacing must match.
const char* const wgs84GeographicPrefix = "GEOGCS[\"GCS_WGS_1984\",";
const char* const wgs84UtmPrefix = "PROJCS[\"WGS_1984_UTM_Zone_";

constexpr int firstUtmZone = 1;
constexpr int lastUtmZone = 60;
// Vertices closer than this are one point digitised twice.
constexpr double duplicateVertexDistanceM = 5.0;
// A ring needs three corners; the closing-point removal keeps at least that.
constexpr int minimumPolygonVertices = 3;

using ShapeHandle = std::unique_ptr<SHPInfo, decltype(&SHPClose)>;
using ShapeObject = std::unique_ptr<SHPObject, decltype(&SHPDestroyObject)>;

QString shpLoadError(const QString& detail)
{
    return QString::fromLatin1(shpErrorPrefix).arg(detail);
}

QGeoCoordinate vertexCoordinate(double x, double y, int utmZone, bool utmSouthernHemisphere)
{
    QGeoCoordinate coordinate;
    // A vertex outside its zone stays as stored rather than failing the import.
    if (utmZone != 0 && TavGeo::convertUTMToGeo(x, y, utmZone, utmSouthernHemisphere, coordinate)) {
        return coordinate;
    }
    // In a geographic file x is the longitude and y the latitude, while QGeoCoordinate takes the
    // latitude first.
    return QGeoCoordinate(y, x);
}

void removeCloseVertices(QList<QGeoCoordinate>& vertices)
{
    // A ring stored as A, B, C, A loses its last A, which lies 0 m from the first.
    while (vertices.count() > minimumPolygonVertices
           && vertices.last().distanceTo(vertices.first()) < duplicateVertexDistanceM) {
        vertices.removeLast();
    }
    int i = 0;
    // After a removal the index stays, so the next vertex is measured against the same kept one.
    // Points at 0, 3, 6, 20 and 40 m on a line become 0, 6, 20 and 40. This loop may leave only
    // two vertices, which loadPolygonFromFile then rejects.
    while (i < vertices.count() - 2) {
        if (vertices.at(i).distanceTo(vertices.at(i + 1)) < duplicateVertexDistanceM) {
            vertices.removeAt(i + 1);
        } else {
            ++i;
        }
    }
}

} // namespace

bool SHPFileHelper::_checkProjectionFile(const QString& file, int& utmZone, bool& utmSouthernHemisphere,
                                         QString& errorString)
{
    // The outputs are reset first, so a failed check and a geographic file both leave zone 0.
    utmZone = 0;
    utmSouthernHemisphere = false;
    errorString.clear();

    if (!file.endsWith(QLatin1String(shpSuffix))) {
        errorString = shpLoadError(tr("File is not a .shp file: %1").arg(file));
        return false;
    }

    // The four characters cut off are the suffix tested above: field.shp leads to field.prj.
    const QString prjFileName = file.left(file.length() - 4) + QLatin1String(prjSuffix);
    QFile prjFile(prjFileName);
    if (!prjFile.exists()) {
        errorString = shpLoadError(tr("File not found: %1").arg(prjFileName));
        return false;
    }
    if (!prjFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errorString = shpLoadError(tr("PRJ file open failed: %1").arg(prjFile.errorString()));
        return false;
    }

    QTextStream stream(&prjFile);
    // Only the first line decides. An empty file gives an empty line, which matches neither prefix
    // and ends in the unsupported-projection error.
    const QString line = stream.readLine();
    if (line.startsWith(QLatin1String(wgs84GeographicPrefix))) {
        return true;
    }
    if (!line.startsWith(QLatin1String(wgs84UtmPrefix))) {
        errorString = shpLoadError(tr("Only WGS84 or UTM projections are supported."));
        return false;
    }

    static const QRegularExpression utmZonePattern(
        QStringLiteral("^PROJCS\\[\"WGS_1984_UTM_Zone_(\\d+){1,2}([NS]{1})"));
    const QRegularExpressionMatch match = utmZonePattern.match(line);
    bool zoneOk = false;
    const int zone = match.captured(1).toInt(&zoneOk);
    // Three texts are the whole match and its two groups: Zone_33N gives 33 and N. Without a match
    // the captured text is empty and toInt fails. Zone 0 must not pass, as it stands for
    // geographic coordinates.
    if (!match.hasMatch() || match.capturedTexts().size() != 3 || !zoneOk || zone < firstUtmZone
        || zone > lastUtmZone) {
        errorString = shpLoadError(
            tr("UTM projection is not in supported format. Must be PROJCS[\"WGS_1984_UTM_Zone_##N/S"));
        return false;
    }
    utmZone = zone;
    utmSouthernHemisphere = match.captured(2) == QLatin1String("S");
    return true;
}

SHPHandle SHPFileHelper::_loadShape(const QString& file, int& utmZone, bool& utmSouthernHemisphere,
                                    QString& errorString)
{
    errorString.clear();
    if (!_checkProjectionFile(file, utmZone, utmSouthernHemisphere, errorString)) {
        return nullptr;
    }

    SAHooks hooks;
    // The struct holds no usable file functions until this call fills them in. SHPOpenLL copies it
    // into the handle, so it may be a local.
    SASetupDefaultHooks(&hooks);
    SHPHandle handle = SHPOpenLL(file.toUtf8().constData(), "rb", &hooks);
    if (!handle) {
        errorString = shpLoadError(tr("SHPOpen failed."));
    }
    return handle;
}

ShapeFileHelper::ShapeType SHPFileHelper::determineShapeType(const QString& file, QString& errorString)
{
    errorString.clear();
    int utmZone = 0;
    bool utmSouthernHemisphere = false;
    // The pointer closes the file on every return below and calls SHPClose only for a handle that
    // is not null.
    const ShapeHandle handle(_loadShape(file, utmZone, utmSouthernHemisphere, errorString), &SHPClose);
    if (!handle) {
        return ShapeFileHelper::Error;
    }

    int entityCount = 0;
    int shapeType = 0;
    SHPGetInfo(handle.get(), &entityCount, &shapeType, nullptr, nullptr);
    qCDebug(SHPFileHelperLog) << "SHPGetInfo" << static_cast<void*>(handle.get()) << entityCount << shapeType;
    // Exactly one entity is accepted, because loadPolygonFromFile reads record 0 alone.
    if (entityCount != 1) {
        errorString = shpLoadError(tr("More than one entity found."));
    } else if (shapeType == SHPT_POLYGON) {
        return ShapeFileHelper::Polygon;
    } else {
        errorString = shpLoadError(tr("No supported types found."));
    }
    return ShapeFileHelper::Error;
}

bool SHPFileHelper::loadPolygonFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString)
{
    errorString.clear();
    // Cleared now and filled only at the end, so after a failure the caller holds an empty list,
    // not half a polygon.
    vertices.clear();
    int utmZone = 0;
    bool utmSouthernHemisphere = false;
    const ShapeHandle handle(_loadShape(file, utmZone, utmSouthernHemisphere, errorString), &SHPClose);
    if (!handle) {
        return false;
    }

    int shapeType = 0;
    SHPGetInfo(handle.get(), nullptr, &shapeType, nullptr, nullptr);
    // A record shapelib cannot read, or one without vertices, holds no
    // polygon either; neither may be read past.
    const ShapeObject shape(shapeType == SHPT_POLYGON ? SHPReadObject(handle.get(), 0) : nullptr, &SHPDestroyObject);
    if (!shape || shape->nVertices <= 0) {
        errorString = shpLoadError(tr("File does not contain a polygon."));
        return false;
    }
    // A hole or a second ring is a further part in the same vertex arrays; reading straight
    // through them would join the rings into one outline.
    if (shape->nParts != 1) {
        errorString = shpLoadError(tr("Only single part polygons are supported."));
        return false;
    }

    QList<QGeoCoordinate> polygon;
    for (int i = 0; i < shape->nVertices; ++i) {
        const QGeoCoordinate vertex =
            vertexCoordinate(shape->padfX[i], shape->padfY[i], utmZone, utmSouthernHemisphere);
        // This test must come before the thinning: distanceTo gives 0 for an invalid coordinate,
        // which would then vanish as a duplicate. The message counts vertices from 1.
        if (!vertex.isValid()) {
            errorString = shpLoadError(tr("Vertex %1 is no valid coordinate.").arg(i + 1));
            return false;
        }
        polygon.append(vertex);
    }
    removeCloseVertices(polygon);
    // Counted after the thinning: a closed triangle with sides of 3 m shrinks from four vertices
    // to two and is refused.
    if (polygon.count() < minimumPolygonVertices) {
        errorString = shpLoadError(tr("The polygon has fewer than %1 distinct vertices.").arg(minimumPolygonVertices));
        return false;
    }
    vertices = polygon;
    return true;
}
