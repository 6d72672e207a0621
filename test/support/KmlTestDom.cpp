/*
 * Turns a KML document into text and parses it again, and lists the tag names or texts of an
 * element's direct child elements in document order.
 */
#include "KmlTestDom.h"

namespace KmlTestDom {

QDomElement reparsedDocumentElement(const QDomDocument& kml, QDomDocument& parsed)
{
    if (!parsed.setContent(kml.toString())) {
        return QDomElement();
    }
    // Also null when the root element has no direct child of that name.
    return parsed.documentElement().firstChildElement(QStringLiteral("Document"));
}

QStringList childNames(const QDomElement& parent)
{
    QStringList names;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        names.append(child.tagName());
    }
    return names;
}

QStringList childTexts(const QDomElement& parent)
{
    QStringList texts;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // Includes the text of nested elements, joined together.
        texts.append(child.text());
    }
    return texts;
}

} // namespace KmlTestDom
