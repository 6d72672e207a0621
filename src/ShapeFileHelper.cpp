/*
 * Sends each import to the KML or the shapefile reader, chosen by the end of the file name alone;
 * the content is not looked at here. determineShapeType() and loadPolygonFromFile() both ask
 * _fileIsKML() first and call a reader only if it left the error string empty.
 */
#include "ShapeFileHelper.h"

#include "KMLHelper.h"
#include "SHPFileHelper.h"

namespace {

const char* const kmlExtension = "kml";
const char* const shpExtension = "shp";

} // namespace

ShapeFileHelper::ShapeFileHelper(QObject* parent)
    : QObject(parent)
{
}

QStringList ShapeFileHelper::fileDialogKMLFilters() const
{
    return {tr("KML Files (*.%1)").arg(QLatin1String(kmlExtension))};
}

QStringList ShapeFileHelper::fileDialogKMLOrSHPFilters() const
{
    return {tr("KML/SHP Files (*.%1 *.%2)").arg(QLatin1String(kmlExtension), QLatin1String(shpExtension))};
}

// Clears the error string first, so an old message cannot pass for a new failure. The match is
// case-sensitive: "area.kml" is taken, "area.KML" is refused.
bool ShapeFileHelper::_fileIsKML(const QString& file, QString& errorString)
{
    errorString.clear();
    if (file.endsWith(QLatin1String(kmlExtension))) {
        return true;
    }
    if (file.endsWith(QLatin1String(shpExtension))) {
        return false;
    }
    errorString = QStringLiteral("Shape file load failed. %1")
                      .arg(tr("Unsupported file type. Only .%1 and .%2 are supported.")
                               .arg(QLatin1String(kmlExtension), QLatin1String(shpExtension)));
    return true;
}

QVariantList ShapeFileHelper::determineShapeType(const QString& file)
{
    QString errorString;
    const bool isKML = _fileIsKML(file, errorString);
    // Stays Error when the extension is refused, as no reader runs then.
    ShapeType shapeType = Error;
    if (errorString.isEmpty()) {
        shapeType = isKML ? KMLHelper::determineShapeType(file, errorString)
                          : SHPFileHelper::determineShapeType(file, errorString);
    }
    return {QVariant::fromValue(shapeType), errorString};
}

bool ShapeFileHelper::loadPolygonFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString)
{
    vertices.clear();
    const bool isKML = _fileIsKML(file, errorString);
    if (!errorString.isEmpty()) {
        return false;
    }
    return isKML ? KMLHelper::loadPolygonFromFile(file, vertices, errorString)
                 : SHPFileHelper::loadPolygonFromFile(file, vertices, errorString);
}
