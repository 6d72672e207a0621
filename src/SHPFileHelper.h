#pragma once

#include "ShapeFileHelper.h"

#include <QCoreApplication>
#include <QGeoCoordinate>
#include <QList>

#include <shapefil.h>

// Reads one single-part polygon from an ESRI shapefile in WGS84 geographic
// coordinates or a WGS84 UTM zone, as the ".prj" next to it declares. Every
// error comes back as "SHP file load failed. " followed by a translated
// detail.
class SHPFileHelper
{
    Q_DECLARE_TR_FUNCTIONS(SHPFileHelper)

public:
    static ShapeFileHelper::ShapeType determineShapeType(const QString& file, QString& errorString);
    // The vertices without the closing point and without neighbours closer
    // than a few metres.
    static bool loadPolygonFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString);

    // Zone 0 means geographic coordinates, 1 to 60 a UTM zone.
    static bool _checkProjectionFile(const QString& file, int& utmZone, bool& utmSouthernHemisphere,
                                     QString& errorString);
    // The open shapefile, which the caller closes; null with the error set.
    static SHPHandle _loadShape(const QString& file, int& utmZone, bool& utmSouthernHemisphere, QString& errorString);
};
