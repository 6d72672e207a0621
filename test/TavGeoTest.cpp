/*
 * Checks TavGeo's conversions between geographic coordinates and local north-east-down offsets,
 * UTM and MGRS, and its test for outlines that go round a pole. Round trips need no reference
 * value, while a few fixed numbers pin down the axes, signs and zones that a round trip alone
 * would not catch. Refused input is judged by the return value and by an output coordinate that
 * must stay as it was. The slots share no state, so each can be run alone; those ending in _data
 * fill the table for the slot of the same name.
 */
#include "TavGeo.h"
#include "TavTestRegistry.h"

#include <QGeoCoordinate>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>

// Qt Test finds the private slots through the meta-object. Q_OBJECT in a .cpp file is why the file
// has to include its own .moc at the end.
class TavGeoTest : public QObject
{
    Q_OBJECT

private slots:
    void nedOfOriginIsZero();
    void nedOfNearbyPoint();
    void nedOfMissingAltitudeIsNaN();
    void geoFromNedAltitudeIsDown();
    void nedRoundTrip_data();
    void nedRoundTrip();
    void geoFromNedWrapsLongitude_data();
    void geoFromNedWrapsLongitude();
    void enclosesPole_data();
    void enclosesPole();
    void utmKnownZones_data();
    void utmKnownZones();
    void utmRefusalsGiveZoneZeroOrFalse();
    void mgrsHasTwoGroupsOfFiveDigits();
    void mgrsReadsBackWithOrWithoutSpaces_data();
    void mgrsReadsBackWithOrWithoutSpaces();
    void mgrsRefusals();
};

void TavGeoTest::nedOfOriginIsZero()
{
    const QGeoCoordinate origin(47.3977, 8.5456, 488);
    // Starting at 1 makes an output that is never written fail. QCOMPARE scales its tolerance with
    // the smaller value, so against 0.0 it passes only for an exact zero.
    double x = 1, y = 1, z = 1;
    TavGeo::convertGeoToNed(origin, origin, x, y, z);
    QCOMPARE(x, 0.0);
    QCOMPARE(y, 0.0);
    QCOMPARE(z, 0.0);
}

void TavGeoTest::nedOfNearbyPoint()
{
    const QGeoCoordinate origin(47.0, 8.0, 100);
    double x = 0, y = 0, z = 0;

    // One thousandth of a degree of arc on a 6371 km sphere.
    TavGeo::convertGeoToNed(QGeoCoordinate(47.001, 8.0, 130), origin, x, y, z);
    // 6371000 m * pi / 180 / 1000 gives 111.195 m, which lies within 0.01 of the rounded 111.19.
    QVERIFY2(std::fabs(x - 111.19) < 0.01, qPrintable(QString::number(x)));
    QVERIFY(std::fabs(y) < 1e-9);
    // z points down: 130 m is 30 m above the origin at 100 m, hence -30.
    QCOMPARE(z, -30.0);

    // East is positive y and shrinks with the cosine of the latitude.
    TavGeo::convertGeoToNed(QGeoCoordinate(47.0, 8.001, 100), origin, x, y, z);
    // 111.19 * cos(47°) is about 75.83 m.
    QVERIFY2(std::fabs(y - 111.19 * std::cos(47.0 * M_PI / 180)) < 0.01, qPrintable(QString::number(y)));
    // North is not exactly zero here: a parallel bends away from the great circle that leaves due
    // east, by about half a millimetre over 76 m. The limit is therefore looser than for y above.
    QVERIFY(std::fabs(x) < 0.01);
}

void TavGeoTest::nedOfMissingAltitudeIsNaN()
{
    double x = 0, y = 0, z = 0;
    // A QGeoCoordinate made from two numbers has NaN as its altitude. That must reach z rather
    // than turn into a height of 0, and must not spoil the horizontal offsets.
    TavGeo::convertGeoToNed(QGeoCoordinate(47.001, 8.0), QGeoCoordinate(47.0, 8.0, 100), x, y, z);
    QVERIFY(std::isnan(z));
    QVERIFY(!std::isnan(x));
}

void TavGeoTest::geoFromNedAltitudeIsDown()
{
    const QGeoCoordinate origin(-33.9, 151.2, 100);
    QGeoCoordinate coordinate;
    // 5 m down from an origin at 100 m gives 95 m; with no horizontal offset, latitude and
    // longitude must come back as the origin's.
    TavGeo::convertNedToGeo(0, 0, 5, origin, coordinate);
    QCOMPARE(coordinate.latitude(), origin.latitude());
    QCOMPARE(coordinate.longitude(), origin.longitude());
    QCOMPARE(coordinate.altitude(), 95.0);
}

void TavGeoTest::geoFromNedWrapsLongitude_data()
{
    QTest::addColumn<QGeoCoordinate>("origin");
    QTest::addColumn<double>("east");
    QTest::addColumn<double>("longitude");

    // At latitude 10 a degree of longitude is about 109506 m, so 500 m are 0.00457°. 179.999 +
    // 0.00457 = 180.00357, which is written as -179.99643.
    QTest::newRow("east across 180") << QGeoCoordinate(10.0, 179.999, 0) << 500.0 << -179.99643;
    QTest::newRow("west across -180") << QGeoCoordinate(10.0, -179.999, 0) << -500.0 << 179.99643;
    // 111195 m is one degree on the equator: 179.5 + 1 = 180.5, which becomes -179.5.
    QTest::newRow("far east across 180") << QGeoCoordinate(0.0, 179.5, 0) << 111195.0 << -179.5;
    // The control row: 179.99 + 0.00457 stays below 180 and must not be shifted.
    QTest::newRow("short of 180 stays") << QGeoCoordinate(10.0, 179.99, 0) << 500.0 << 179.99457;
}

void TavGeoTest::geoFromNedWrapsLongitude()
{
    QFETCH(QGeoCoordinate, origin);
    QFETCH(double, east);
    QFETCH(double, longitude);

    QGeoCoordinate coordinate;
    TavGeo::convertNedToGeo(0, east, 0, origin, coordinate);
    // A longitude beyond ±180 makes a QGeoCoordinate invalid, so a result that was not wrapped
    // already fails here.
    QVERIFY2(coordinate.isValid(), qPrintable(QString::number(coordinate.longitude(), 'f', 7)));
    // 1e-5° is about 1.1 m on the ground, enough for the five decimals of the table.
    QVERIFY2(std::fabs(coordinate.longitude() - longitude) < 1e-5,
             qPrintable(QString::number(coordinate.longitude(), 'f', 7)));
    // And back: the same offset from the origin.
    double x = 0, y = 0, z = 0;
    // The plain difference of the longitudes would be -179.99643 - 179.999, almost a full turn the
    // wrong way. The offset has to come out as the short way across the date line.
    TavGeo::convertGeoToNed(coordinate, origin, x, y, z);
    QVERIFY2(std::fabs(y - east) < 1e-6, qPrintable(QString::number(y)));
}

void TavGeoTest::enclosesPole_data()
{
    QTest::addColumn<QList<QGeoCoordinate>>("outline");
    QTest::addColumn<bool>("encloses");

    // Each step between neighbours is 90° the short way, also the one from 180 to -90, so the four
    // add up to a full turn.
    QTest::newRow("around the north pole")
        << QList<QGeoCoordinate>{{89.9, 0}, {89.9, 90}, {89.9, 180}, {89.9, -90}} << true;
    // The same ring with steps of -90°: the direction of the outline must not matter, nor which
    // pole it is.
    QTest::newRow("around the south pole, clockwise")
        << QList<QGeoCoordinate>{{-89.9, 0}, {-89.9, -90}, {-89.9, 180}, {-89.9, 90}} << true;
    // A pole that is itself a corner counts as enclosed.
    QTest::newRow("vertex on the pole") << QList<QGeoCoordinate>{{90, 0}, {89, 10}, {89, -10}} << true;
    // High latitude alone is not enough; these longitudes go 10° out and 10° back.
    QTest::newRow("near the pole, beside it")
        << QList<QGeoCoordinate>{{89.9, 0}, {89.9, 10}, {89.8, 10}, {89.8, 0}} << false;
    // From 179.9 to -179.9 is a step of 0.2°, not of 359.8°, so crossing the date line is not
    // going round the pole.
    QTest::newRow("across the antimeridian")
        << QList<QGeoCoordinate>{{10, 179.9}, {10, -179.9}, {9.9, -179.9}, {9.9, 179.9}} << false;
    QTest::newRow("ordinary field")
        << QList<QGeoCoordinate>{{47.0, 8.0}, {47.0, 8.01}, {47.01, 8.01}, {47.01, 8.0}} << false;
}

void TavGeoTest::enclosesPole()
{
    QFETCH(QList<QGeoCoordinate>, outline);
    QFETCH(bool, encloses);
    QCOMPARE(TavGeo::enclosesPole(outline), encloses);
}

void TavGeoTest::nedRoundTrip_data()
{
    QTest::addColumn<QGeoCoordinate>("origin");
    QTest::addColumn<double>("north");
    QTest::addColumn<double>("east");

    QTest::newRow("mid latitude, 30 km north-east") << QGeoCoordinate(47.4, 8.5, 400) << 30000.0 << 30000.0;
    QTest::newRow("southern, 80 km south-west") << QGeoCoordinate(-35.3, 149.1, 600) << -80000.0 << -60000.0;
    QTest::newRow("equator across the date line") << QGeoCoordinate(0.0, 179.9, 0) << 1000.0 << 50000.0;
    QTest::newRow("high latitude, 20 km west") << QGeoCoordinate(78.2, 15.6, 10) << 500.0 << -20000.0;
    // A tiny offset shows whether precision is lost when small angles are added to large
    // coordinates.
    QTest::newRow("one millimetre") << QGeoCoordinate(47.4, 8.5, 400) << 0.001 << -0.001;
}

void TavGeoTest::nedRoundTrip()
{
    QFETCH(QGeoCoordinate, origin);
    QFETCH(double, north);
    QFETCH(double, east);

    QGeoCoordinate coordinate;
    // -25 is 25 m above the origin, as z counts downwards.
    TavGeo::convertNedToGeo(north, east, -25, origin, coordinate);
    double x = 0, y = 0, z = 0;
    TavGeo::convertGeoToNed(coordinate, origin, x, y, z);

    // A micrometre, even for the row 100 km away from its origin.
    QVERIFY2(std::fabs(x - north) < 1e-6, qPrintable(QString::number(x, 'f', 9)));
    QVERIFY2(std::fabs(y - east) < 1e-6, qPrintable(QString::number(y, 'f', 9)));
    QVERIFY(std::fabs(z + 25) < 1e-9);

    QGeoCoordinate back;
    // Feeds the computed offsets back in, so both directions are checked against each other once
    // more. 1e-11° is again about a micrometre.
    TavGeo::convertNedToGeo(x, y, z, origin, back);
    QVERIFY(std::fabs(back.latitude() - coordinate.latitude()) < 1e-11);
    QVERIFY(std::fabs(back.longitude() - coordinate.longitude()) < 1e-11);
}

void TavGeoTest::utmKnownZones_data()
{
    QTest::addColumn<QGeoCoordinate>("coordinate");
    QTest::addColumn<int>("zone");
    QTest::addColumn<bool>("southern");
    QTest::addColumn<bool>("westOfCentralMeridian");

    // Zones are 6° wide and counted from 180° W: (8 + 180) / 6 = 31.3, which is zone 32. Its
    // central meridian is 9° E, so 8° E lies west of it.
    QTest::newRow("47 N 8 E") << QGeoCoordinate(47.0, 8.0) << 32 << false << true;
    QTest::newRow("Cape Town") << QGeoCoordinate(-33.92, 18.42) << 34 << true << true;
    // By the 6° rule 5° E would be zone 31, but zone 32 is widened to the west off south-western
    // Norway.
    QTest::newRow("Norway exception") << QGeoCoordinate(60.0, 5.0) << 32 << false << true;
    // Just south of the equator, and the one row east of its central meridian, which is 81° W for
    // zone 17.
    QTest::newRow("Quito") << QGeoCoordinate(-0.18, -78.47) << 17 << true << false;
}

void TavGeoTest::utmKnownZones()
{
    QFETCH(QGeoCoordinate, coordinate);
    QFETCH(int, zone);
    QFETCH(bool, southern);
    QFETCH(bool, westOfCentralMeridian);

    double easting = 0, northing = 0;
    QCOMPARE(TavGeo::convertGeoToUTM(coordinate, easting, northing), zone);
    // UTM gives the central meridian an easting of 500000 m, so the side shows in the easting
    // alone.
    QCOMPARE(easting < 500000, westOfCentralMeridian);

    // UTM carries no height: the 300 put in beforehand has to survive, while 1 and 2 must be
    // overwritten.
    QGeoCoordinate back(1, 2, 300);
    QVERIFY(TavGeo::convertUTMToGeo(easting, northing, zone, southern, back));
    QVERIFY(std::fabs(back.latitude() - coordinate.latitude()) < 1e-9);
    QVERIFY(std::fabs(back.longitude() - coordinate.longitude()) < 1e-9);
    QCOMPARE(back.altitude(), 300.0);
}

void TavGeoTest::utmRefusalsGiveZoneZeroOrFalse()
{
    double easting = 0, northing = 0;
    // Real zones run from 1 to 60, which leaves 0 free to mean refused. Latitude 91 is out of
    // range, and a default QGeoCoordinate has no position.
    QCOMPARE(TavGeo::convertGeoToUTM(QGeoCoordinate(91, 8), easting, northing), 0);
    QCOMPARE(TavGeo::convertGeoToUTM(QGeoCoordinate(), easting, northing), 0);

    const QGeoCoordinate untouched(47, 8, 12);
    QGeoCoordinate coordinate = untouched;
    // Zone 61 does not exist; the next call has a valid zone but an easting of 50000 km.
    QVERIFY(!TavGeo::convertUTMToGeo(500000, 5000000, 61, false, coordinate));
    QVERIFY(!TavGeo::convertUTMToGeo(5e7, 5000000, 32, false, coordinate));
    QCOMPARE(coordinate, untouched);
}

void TavGeoTest::mgrsHasTwoGroupsOfFiveDigits()
{
    const QString mgrs = TavGeo::convertGeoToMGRS(QGeoCoordinate(47.0, 8.0));
    // Zone 32, latitude band T, then the two 1 m digit groups.
    static const QRegularExpression pattern(QStringLiteral("^32T[A-Z]{2} \\d{5} \\d{5}$"));
    QVERIFY2(pattern.match(mgrs).hasMatch(), qPrintable(mgrs));
}

void TavGeoTest::mgrsReadsBackWithOrWithoutSpaces_data()
{
    QTest::addColumn<QGeoCoordinate>("coordinate");
    QTest::addColumn<QString>("layout");

    const QGeoCoordinate zurich(47.3977, 8.5456);
    const QGeoCoordinate hobart(-42.88, 147.33);
    QTest::newRow("as written") << zurich << QStringLiteral("%1");
    // "compact" is a marker for the test slot, not a layout: it holds no %1 to fill in.
    QTest::newRow("without spaces") << zurich << QStringLiteral("compact");
    QTest::newRow("surrounding white space") << hobart << QStringLiteral("\t %1 \n");
    QTest::newRow("southern as written") << hobart << QStringLiteral("%1");
}

void TavGeoTest::mgrsReadsBackWithOrWithoutSpaces()
{
    QFETCH(QGeoCoordinate, coordinate);
    QFETCH(QString, layout);

    QString mgrs = TavGeo::convertGeoToMGRS(coordinate);
    // Makes sure there are spaces to remove; otherwise the compact row would test the same text as
    // the plain one.
    QCOMPARE(mgrs.count(QLatin1Char(' ')), 2);
    mgrs = layout == QLatin1String("compact") ? QString(mgrs).remove(QLatin1Char(' ')) : layout.arg(mgrs);

    QGeoCoordinate back;
    QVERIFY2(TavGeo::convertMGRSToGeo(mgrs, back), qPrintable(mgrs));
    // The centre of the 1 m square holding the point.
    QVERIFY2(coordinate.distanceTo(back) < 1.0, qPrintable(QString::number(coordinate.distanceTo(back))));
}

void TavGeoTest::mgrsRefusals()
{
    // Writing has no return flag: an empty string is the refusal.
    QVERIFY(TavGeo::convertGeoToMGRS(QGeoCoordinate(91, 8)).isEmpty());
    QVERIFY(TavGeo::convertGeoToMGRS(QGeoCoordinate()).isEmpty());

    const QGeoCoordinate untouched(47, 8, 12);
    QGeoCoordinate coordinate = untouched;
    QVERIFY(!TavGeo::convertMGRSToGeo(QStringLiteral("not a grid reference"), coordinate));
    QVERIFY(!TavGeo::convertMGRSToGeo(QString(), coordinate));
    // What GeographicLib itself writes for a position it cannot place.
    QVERIFY(!TavGeo::convertMGRSToGeo(QStringLiteral("INVALID"), coordinate));
    // Nine digits cannot be split evenly into easting and northing.
    QVERIFY(!TavGeo::convertMGRSToGeo(QStringLiteral("32TMT 12345 6789"), coordinate));
    // One comparison after all the calls is enough, as a write by any of them would show.
    QCOMPARE(coordinate, untouched);
}

TAV_REGISTER_TEST(TavGeoTest)
#include "TavGeoTest.moc"
