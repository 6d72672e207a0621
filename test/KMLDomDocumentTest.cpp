/*
 * Checks the KML that KMLDomDocument builds: the skeleton of a new document, the elements added to
 * it, and the text forms of coordinates and colours. The structural tests serialize the document
 * and parse it again, so they see what a reader of the file would see, and compare child names as
 * ordered lists because order is part of the result. The two formatting functions are static and
 * are fed from tables of input and expected text.
 */
#include "KMLDomDocument.h"
#include "KmlTestDom.h"
#include "TavTestRegistry.h"

#include <QColor>
#include <QDomDocument>
#include <QDomElement>
#include <QGeoCoordinate>
#include <QTest>

#include <limits>

// Needs no init(), since each test builds its own document in memory and nothing is written to
// disk.
class KMLDomDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void newDocumentSkeleton();
    void placemarksFollowTheSkeleton();
    void lookAtChildren();
    void coordString_data();
    void coordString();
    void colorString_data();
    void colorString();
};

using KmlTestDom::childNames;
using KmlTestDom::childTexts;
using KmlTestDom::reparsedDocumentElement;

// A new document has kml as its root with a single Document inside, which already holds its name,
// the open flag and one shared style. Content that is added later comes after these three.
void KMLDomDocumentTest::newDocumentSkeleton()
{
    const KMLDomDocument kml(QStringLiteral("Orvane Plan KML"));

    const QString text = kml.toString();
    QVERIFY2(text.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")), qPrintable(text));

    QDomDocument parsed;
    // The helper fills parsed and returns the Document element; parsed is then used to reach the
    // kml root above it.
    const QDomElement document = reparsedDocumentElement(kml, parsed);
    QCOMPARE(parsed.documentElement().tagName(), QStringLiteral("kml"));
    QCOMPARE(
        parsed.documentElement().attribute(QStringLiteral("xmlns")), QStringLiteral("http://www.opengis.net/kml/2.2"));
    QCOMPARE(childNames(parsed.documentElement()), QStringList{"Document"});

    QCOMPARE(childNames(document), (QStringList{"name", "open", "Style"}));
    QCOMPARE(document.firstChildElement(QStringLiteral("name")).text(), QStringLiteral("Orvane Plan KML"));
    QCOMPARE(document.firstChildElement(QStringLiteral("open")).text(), QStringLiteral("1"));
    const QDomElement style = document.firstChildElement(QStringLiteral("Style"));
    QCOMPARE(style.attribute(QStringLiteral("id")), QStringLiteral("BalloonStyle"));
    QCOMPARE(childNames(style), QStringList{"BalloonStyle"});
    const QDomElement balloon = style.firstChildElement();
    QCOMPARE(childNames(balloon), QStringList{"text"});
    // This is a KML placeholder that a viewer replaces with the description of the placemark that
    // was clicked.
    QCOMPARE(balloon.firstChildElement().text(), QStringLiteral("$[description]"));
}

// Placemarks are appended in call order behind the skeleton, and each starts with a name and a
// visibility of 1.
void KMLDomDocumentTest::placemarksFollowTheSkeleton()
{
    KMLDomDocument kml(QStringLiteral("Shapes"));
    QDomElement first = kml.addPlacemark(QStringLiteral("Survey Area"));
    // QDomElement is a handle to a shared node, so adding to the returned element changes the
    // document itself. The new child goes behind name and visibility.
    kml.addTextElement(first, QStringLiteral("styleUrl"), QStringLiteral("#SurveyPolygonStyle"));
    kml.addPlacemark(QStringLiteral("Second <&>"));

    QDomDocument parsed;
    const QDomElement document = reparsedDocumentElement(kml, parsed);
    QCOMPARE(childNames(document), (QStringList{"name", "open", "Style", "Placemark", "Placemark"}));

    const QDomElement placemark = document.firstChildElement(QStringLiteral("Placemark"));
    QCOMPARE(childNames(placemark), (QStringList{"name", "visibility", "styleUrl"}));
    QCOMPARE(placemark.firstChildElement(QStringLiteral("name")).text(), QStringLiteral("Survey Area"));
    QCOMPARE(placemark.firstChildElement(QStringLiteral("visibility")).text(), QStringLiteral("1"));
    QCOMPARE(placemark.firstChildElement(QStringLiteral("styleUrl")).text(), QStringLiteral("#SurveyPolygonStyle"));
    // Text is escaped by the document, never spliced into the markup.
    QCOMPARE(placemark.nextSiblingElement().firstChildElement(QStringLiteral("name")).text(),
             QStringLiteral("Second <&>"));
}

// Reads the element straight from the placemark handle, without a round trip through text.
// Latitude and longitude are written with seven decimals and the altitude with two, so
// 47.123456789 becomes 47.1234568. Heading, tilt and range aren't passed in by the caller;
// addLookAt() supplies them.
void KMLDomDocumentTest::lookAtChildren()
{
    KMLDomDocument kml(QStringLiteral("View"));
    QDomElement placemark = kml.addPlacemark(QStringLiteral("Flight Path"));
    kml.addLookAt(placemark, QGeoCoordinate(47.123456789, -8.5, 412.345));

    const QDomElement lookAt = placemark.firstChildElement(QStringLiteral("LookAt"));
    QCOMPARE(childNames(lookAt), (QStringList{"latitude", "longitude", "altitude", "heading", "tilt", "range"}));
    QCOMPARE(childTexts(lookAt), (QStringList{"47.1234568", "-8.5000000", "412.35", "-100", "45", "2500"}));
}

// KML wants longitude before latitude, the reverse of the QGeoCoordinate constructor, so the
// columns look swapped: (-33.5, -70.25) is written as "-70.2500000,-33.5000000".
void KMLDomDocumentTest::coordString_data()
{
    QTest::addColumn<QGeoCoordinate>("coordinate");
    QTest::addColumn<QString>("text");

    const double noAltitude = std::numeric_limits<double>::quiet_NaN();
    // A coordinate without altitude holds NaN there, which must not reach the file as "nan"; it is
    // written as 0.00.
    QTest::newRow("no altitude is zero") << QGeoCoordinate(47.1234567891, 8.5, noAltitude)
                                         << QStringLiteral("8.5000000,47.1234568,0.00");
    QTest::newRow("longitude first, negative values")
        << QGeoCoordinate(-33.5, -70.25, -12.345) << QStringLiteral("-70.2500000,-33.5000000,-12.35");
    // Rounding to seven decimals takes 179.99999999 up to 180.0000000, and the altitude must not
    // switch to exponent form, which default number formatting would use for a value this large.
    QTest::newRow("large altitude in fixed notation")
        << QGeoCoordinate(0, 179.99999999, 12345678.9) << QStringLiteral("180.0000000,0.0000000,12345678.90");
}

void KMLDomDocumentTest::coordString()
{
    QFETCH(QGeoCoordinate, coordinate);
    QFETCH(QString, text);
    QCOMPARE(KMLDomDocument::kmlCoordString(coordinate), text);
}

// KML colours are eight hex digits in the order alpha, blue, green, red, so the channels run
// opposite to the usual RGB notation: #be781c at full opacity becomes ff1c78be.
void KMLDomDocumentTest::colorString_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("text");

    QTest::newRow("pure red, opaque") << QColor(Qt::red) << 1.0 << QStringLiteral("ff0000ff");
    // Half opacity gives 127.5 out of 255, which is cut to 127, or 7f, and not rounded up to 80.
    QTest::newRow("blue green red order, half") << QColor(0x12, 0x34, 0x56) << 0.5 << QStringLiteral("7f563412");
    // Each channel keeps two digits, so small values need a leading zero; without it the text
    // would be shorter than eight digits and the channels would shift.
    QTest::newRow("transparent keeps zero padding") << QColor(0x01, 0x02, 0x0a) << 0.0 << QStringLiteral("000a0201");
    QTest::newRow("trajectory colour") << QColor(QStringLiteral("#be781c")) << 1.0 << QStringLiteral("ff1c78be");
}

void KMLDomDocumentTest::colorString()
{
    QFETCH(QColor, color);
    QFETCH(double, opacity);
    QFETCH(QString, text);
    QCOMPARE(KMLDomDocument::kmlColorString(color, opacity), text);
}

TAV_REGISTER_TEST(KMLDomDocumentTest)
#include "KMLDomDocumentTest.moc"
