#pragma once

#include <QDomDocument>
#include <QDomElement>

class QColor;
class QGeoCoordinate;
class QString;

// A KML 2.2 document under construction: the "Document" element with its
// name and the shared balloon style, plus the small pieces every KML writer
// needs. Writers append their styles, folders and placemarks in order.
class KMLDomDocument : public QDomDocument
{
public:
    explicit KMLDomDocument(const QString& name);

    void addTextElement(QDomElement& parent, const QString& name, const QString& value);
    QDomElement addPlacemark(const QString& name);
    void addLookAt(QDomElement& parent, const QGeoCoordinate& coordinate);

    // "longitude,latitude,altitude"; a missing altitude is written as 0.
    static QString kmlCoordString(const QGeoCoordinate& coordinate);
    // KML's "aabbggrr" colour order.
    static QString kmlColorString(const QColor& color, double opacity);

    static const char* const balloonStyleName;

protected:
    QDomElement _rootDocumentElement;
};
