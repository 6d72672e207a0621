#pragma once

#include "ShapeFileHelper.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QList>

class QGeoCoordinate;
class QString;

// Reads the first polygon or line string of a KML file. Every error comes
// back as "KML file load failed. " followed by a translated detail.
class KMLHelper
{
    Q_DECLARE_TR_FUNCTIONS(KMLHelper)

public:
    static ShapeFileHelper::ShapeType determineShapeType(const QString& file, QString& errorString);
    // The outer ring without its closing point, ordered clockwise.
    static bool loadPolygonFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString);
    static bool loadPolylineFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString);

    // Empty document on failure, with the error string set.
    static QDomDocument _loadFile(const QString& file, QString& errorString);
};
