/*
 * Pins down a box given by its north-west and south-east corners: when it counts as valid, the
 * centre and sizes worked out from the corners, and the outline, either whole or clipped to a
 * given area. The tests share two corners one degree apart each way, so the figures can be checked
 * against QGeoCoordinate distances and the known length of a degree. An empty cube is marked by
 * special corner values, and the validity rows replace one corner at a time to find where those
 * values begin to count.
 */
#include "TavGeoBoundingCube.h"

#include "TavTestRegistry.h"

#include <QTest>

#include <cmath>

namespace {

// The north-west corner carries the upper altitude, 100, and the south-east corner the lower one,
// 0.
const QGeoCoordinate northWest(10, 20, 100);
const QGeoCoordinate southEast(9, 21, 0);

} // namespace

// The extent of items and missions: its empty state, the figures QML reads
// and the outline the map draws.
class TavGeoBoundingCubeTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyCubeAnswersNothing();
    void validity_data();
    void validity();
    void figuresOfAValidCube();
    void outline_data();
    void outline();
    void clippedOutlineIsASquareAroundTheCentre();
    void copiesCompareCornerByCorner();
};

void TavGeoBoundingCubeTest::emptyCubeAnswersNothing()
{
    TavGeoBoundingCube cube;
    QVERIFY(!cube.isValid());
    // The empty corners lie the wrong way round on the map: the north-west one has the
    // southernmost latitude and easternmost longitude, the south-east one the opposite.
    QCOMPARE(cube.pointNW, QGeoCoordinate(-90, 180, 1000000));
    QCOMPARE(cube.pointSE, QGeoCoordinate(90, -180, -1000000));
    QVERIFY(!cube.center().isValid());
    QCOMPARE(cube.width(), 0.0);
    QCOMPARE(cube.height(), 0.0);
    QCOMPARE(cube.area(), 0.0);
    QCOMPARE(cube.radius(), 0.0);
    QVERIFY(cube.polygon2D().isEmpty());
    QVERIFY(cube.polygon2D(1).isEmpty());

    TavGeoBoundingCube filled(northWest, southEast);
    QVERIFY(filled.isValid());
    filled.reset();
    // Equality looks at the corners, so reset() has to bring back all the empty values and not
    // merely make the cube invalid.
    QCOMPARE(filled, cube);
    QVERIFY(!filled.isValid());
}

void TavGeoBoundingCubeTest::validity_data()
{
    QTest::addColumn<QGeoCoordinate>("nw");
    QTest::addColumn<QGeoCoordinate>("se");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain box") << northWest << southEast << true;
    // Latitude -90 is legal for a coordinate, but here it is the value of an empty cube, so one
    // such corner makes the cube invalid.
    QTest::newRow("north-west latitude -90") << QGeoCoordinate(-90, 20, 100) << southEast << false;
    QTest::newRow("south-east latitude 90") << northWest << QGeoCoordinate(90, 21, 0) << false;
    QTest::newRow("north-west longitude 180") << QGeoCoordinate(10, 180, 100) << southEast << false;
    QTest::newRow("south-east longitude -180") << northWest << QGeoCoordinate(9, -180, 0) << false;
    QTest::newRow("top at the sentinel") << QGeoCoordinate(10, 20, 1000000) << southEast << false;
    // 999999.9 passes and 1000000 does not, so the limit itself is already refused.
    QTest::newRow("top just below it") << QGeoCoordinate(10, 20, 999999.9) << southEast << true;
    QTest::newRow("bottom at the sentinel") << northWest << QGeoCoordinate(9, 21, -1000000) << false;
    // A QGeoCoordinate made from two numbers has NaN as its altitude, and a cube with such a
    // corner is not valid.
    QTest::newRow("corner without altitude") << QGeoCoordinate(10, 20) << southEast << false;
    QTest::newRow("invalid corner") << QGeoCoordinate() << southEast << false;
}

void TavGeoBoundingCubeTest::validity()
{
    QFETCH(QGeoCoordinate, nw);
    QFETCH(QGeoCoordinate, se);
    QFETCH(bool, valid);

    QCOMPARE(TavGeoBoundingCube(nw, se).isValid(), valid);
}

void TavGeoBoundingCubeTest::figuresOfAValidCube()
{
    const TavGeoBoundingCube cube(northWest, southEast);
    // Each part is the mean of the two corners: (10 + 9) / 2 = 9.5, (20 + 21) / 2 = 20.5 and (100
    // + 0) / 2 = 50.
    QCOMPARE(cube.center(), QGeoCoordinate(9.5, 20.5, 50));
    // Along the north edge and down the west edge.
    QCOMPARE(cube.width(), northWest.distanceTo(QGeoCoordinate(10, 21)));
    QCOMPARE(cube.height(), northWest.distanceTo(QGeoCoordinate(9, 20)));
    // A degree of latitude is about 111.2 km. A degree of longitude shrinks with the cosine of the
    // latitude, at 10 degrees to about 109.5 km.
    QVERIFY(cube.width() > 109000 && cube.width() < 110000);
    QVERIFY(cube.height() > 111000 && cube.height() < 111400);
    // Width and height are in metres, so dividing by 1000000 gives square kilometres, here roughly
    // 12,200.
    QCOMPARE(cube.area(), cube.width() * cube.height() / 1000000);
    // Half the diagonal over the ground, since distanceTo() leaves altitude out.
    QCOMPARE(cube.radius(), northWest.distanceTo(southEast) / 2);

    // In the western and southern halves as well.
    const TavGeoBoundingCube southWest(QGeoCoordinate(-10, -170, 0), QGeoCoordinate(-20, -160, 0));
    QCOMPARE(southWest.center(), QGeoCoordinate(-15, -165, 0));
}

void TavGeoBoundingCubeTest::outline_data()
{
    QTest::addColumn<double>("clipTo");

    // Taken from the cube itself, so that the "equal" row hits the limit exactly and shows that
    // only a smaller clip changes the outline.
    const double area = TavGeoBoundingCube(northWest, southEast).area();
    QTest::newRow("no clip") << 0.0;
    QTest::newRow("negative clip") << -5.0;
    QTest::newRow("clip equal to the area") << area;
    QTest::newRow("clip above the area") << area * 2;
}

void TavGeoBoundingCubeTest::outline()
{
    QFETCH(double, clipTo);

    // Clockwise from the north-west, with the first point repeated to close the ring. The
    // unclipped outline lies at altitude 0, not at the centre's 50.
    const QList<QGeoCoordinate> expected = {
        QGeoCoordinate(10, 20, 0), QGeoCoordinate(10, 21, 0), QGeoCoordinate(9, 21, 0),
        QGeoCoordinate(9, 20, 0),  QGeoCoordinate(10, 20, 0),
    };
    QCOMPARE(TavGeoBoundingCube(northWest, southEast).polygon2D(clipTo), expected);
}

void TavGeoBoundingCubeTest::clippedOutlineIsASquareAroundTheCentre()
{
    const TavGeoBoundingCube cube(northWest, southEast);
    // The clip is an area in square kilometres. 4 is far below the cube's own area, so the outline
    // becomes a square with sides of sqrt(4) = 2 km.
    const QList<QGeoCoordinate> square = cube.polygon2D(4);
    QCOMPARE(square.count(), 5);
    QCOMPARE(square.first(), square.last());
    // Two kilometres a side, clockwise from the north-west corner, at the centre's altitude.
    QVERIFY(std::abs(square[0].distanceTo(square[1]) - 2000) < 2);
    QVERIFY(std::abs(square[1].distanceTo(square[2]) - 2000) < 2);
    QVERIFY(square[0].latitude() > square[2].latitude());
    QVERIFY(square[0].longitude() < square[1].longitude());
    // Points 0 and 2 are opposite corners of the square, so they make a cube whose centre can be
    // compared with the original's.
    const TavGeoBoundingCube clipped(square[0], square[2]);
    QVERIFY(clipped.center().distanceTo(cube.center()) < 1);
    for (const QGeoCoordinate& corner : square) {
        QCOMPARE(corner.altitude(), 50.0);
    }
}

void TavGeoBoundingCubeTest::copiesCompareCornerByCorner()
{
    QObject owner;
    TavGeoBoundingCube cube(&owner);
    cube = TavGeoBoundingCube(northWest, southEast);
    // Assignment copies the corners and leaves the target's parent alone.
    QCOMPARE(cube.parent(), &owner);
    const TavGeoBoundingCube copy(cube);
    // A copy starts without a parent, so whoever makes it owns it.
    QCOMPARE(copy.parent(), nullptr);
    QVERIFY(copy == cube);
    TavGeoBoundingCube other(copy);
    // One altitude moved from 0 to 1 is enough to make two cubes unequal.
    other.pointSE.setAltitude(1);
    QVERIFY(other != cube);
}

TAV_REGISTER_TEST(TavGeoBoundingCubeTest)
#include "TavGeoBoundingCubeTest.moc"
