#pragma once

#include <QGeoCoordinate>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>

// The front end of polygon and polyline import: picks the KML or shapefile
// reader by the file's extension and offers the file-dialog filters.
class ShapeFileHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList fileDialogKMLFilters READ fileDialogKMLFilters CONSTANT)
    Q_PROPERTY(QStringList fileDialogKMLOrSHPFilters READ fileDialogKMLOrSHPFilters CONSTANT)

public:
    enum ShapeType {
        Polygon = 0,
        Polyline = 1,
        Error = 2,
    };
    Q_ENUM(ShapeType)

    explicit ShapeFileHelper(QObject* parent = nullptr);

    QStringList fileDialogKMLFilters() const;
    QStringList fileDialogKMLOrSHPFilters() const;

    // The shape kind, then the error string (empty on success).
    Q_INVOKABLE QVariantList determineShapeType(const QString& file);

    static bool loadPolygonFromFile(const QString& file, QList<QGeoCoordinate>& vertices, QString& errorString);

    // Callers look at the error string before they use the result: an
    // unsupported extension sets it.
    static bool _fileIsKML(const QString& file, QString& errorString);
};
