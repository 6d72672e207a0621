/*
 * Builds a KML document in memory on top of QDomDocument. The constructor lays down the XML
 * declaration, the kml root and the Document element, and placemarks added later go below that
 * element in the order they are made. Elements come from the document's own create functions and
 * are handles to shared nodes, so filling one after it has been appended still changes the tree.
 * The two static helpers turn coordinates and colours into KML text without touching the document.
 */
#include "KMLDomDocument.h"

#include <QColor>
#include <QGeoCoordinate>
#include <QString>

#include <cmath>

const char* const KMLDomDocument::balloonStyleName = "BalloonStyle";

namespace {

const char* const kmlNamespace = "http://www.opengis.net/kml/2.2";

// Seven decimals of a degree resolve about 1 cm of latitude.
constexpr int angleDecimals = 7;
constexpr int altitudeDecimals = 2;

QString fixed(double value, int decimals)
{
    // Format 'f' keeps small values out of exponent notation: 0.00001 with 7 decimals becomes
    // "0.0000100", not "1e-05".
    return QString::number(value, 'f', decimals);
}

QString hexByte(int value)
{
    // Pads to two digits, so 10 gives "0a"; a value above 255 would give three and shift the
    // colour bytes after it.
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace

KMLDomDocument::KMLDomDocument(const QString& name)
{
    appendChild(createProcessingInstruction(QStringLiteral("xml"),
                                            QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));

    QDomElement kml = createElement(QStringLiteral("kml"));
    kml.setAttribute(QStringLiteral("xmlns"), QLatin1String(kmlNamespace));
    appendChild(kml);

    _rootDocumentElement = createElement(QStringLiteral("Document"));
    kml.appendChild(_rootDocumentElement);

    addTextElement(_rootDocumentElement, QStringLiteral("name"), name);
    addTextElement(_rootDocumentElement, QStringLiteral("open"), QStringLiteral("1"));

    // Every placemark's description becomes its balloon.
    QDomElement style = createElement(QStringLiteral("Style"));
    style.setAttribute(QStringLiteral("id"), QLatin1String(balloonStyleName));
    QDomElement balloonStyle = createElement(QStringLiteral("BalloonStyle"));
    addTextElement(balloonStyle, QStringLiteral("text"), QStringLiteral("$[description]"));
    style.appendChild(balloonStyle);
    _rootDocumentElement.appendChild(style);
}

void KMLDomDocument::addTextElement(QDomElement& parent, const QString& name, const QString& value)
{
    QDomElement element = createElement(name);
    // A text node has its markup characters escaped on output, so a name such as "A & B" needs no
    // preparation by the caller.
    element.appendChild(createTextNode(value));
    parent.appendChild(element);
}

QDomElement KMLDomDocument::addPlacemark(const QString& name)
{
    QDomElement placemark = createElement(QStringLiteral("Placemark"));
    _rootDocumentElement.appendChild(placemark);
    addTextElement(placemark, QStringLiteral("name"), name);
    addTextElement(placemark, QStringLiteral("visibility"), QStringLiteral("1"));
    return placemark;
}

void KMLDomDocument::addLookAt(QDomElement& parent, const QGeoCoordinate& coordinate)
{
    QDomElement lookAt = createElement(QStringLiteral("LookAt"));
    addTextElement(lookAt, QStringLiteral("latitude"), fixed(coordinate.latitude(), angleDecimals));
    addTextElement(lookAt, QStringLiteral("longitude"), fixed(coordinate.longitude(), angleDecimals));
    addTextElement(lookAt, QStringLiteral("altitude"), fixed(coordinate.altitude(), altitudeDecimals));
    addTextElement(lookAt, QStringLiteral("heading"), QStringLiteral("-100"));
    addTextElement(lookAt, QStringLiteral("tilt"), QStringLiteral("45"));
    addTextElement(lookAt, QStringLiteral("range"), QStringLiteral("2500"));
    parent.appendChild(lookAt);
}

QString KMLDomDocument::kmlCoordString(const QGeoCoordinate& coordinate)
{
    const double altitude = std::isnan(coordinate.altitude()) ? 0 : coordinate.altitude();
    return QStringLiteral("%1,%2,%3")
        .arg(fixed(coordinate.longitude(), angleDecimals), fixed(coordinate.latitude(), angleDecimals),
             fixed(altitude, altitudeDecimals));
}

QString KMLDomDocument::kmlColorString(const QColor& color, double opacity)
{
    // Opacity runs from 0 to 1 and the fraction is cut off: 0.5 gives 127, so half-transparent red
    // becomes "7f0000ff".
    const int alpha = static_cast<int>(opacity * 255);
    return hexByte(alpha) + hexByte(color.blue()) + hexByte(color.green()) + hexByte(color.red());
}
