#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

// Reading back a written KML document the way a viewer does.
namespace KmlTestDom {

// The "Document" element of the serialised document parsed again into
// `parsed`; null when the text does not parse.
QDomElement reparsedDocumentElement(const QDomDocument& kml, QDomDocument& parsed);

QStringList childNames(const QDomElement& parent);
QStringList childTexts(const QDomElement& parent);

} // namespace KmlTestDom
