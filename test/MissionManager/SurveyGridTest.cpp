/*
 * Checks the static geometry functions of SurveyGrid on small hand-computed shapes in a flat plane
 * with x east and y north. Most tests are table-driven: a data slot fills rows, and the test slot
 * of the same name fetches one row, calls SurveyGrid and compares the result. The transect tests
 * pass a closed ring that repeats its first point, while the splitting, reflex and visibility
 * tests pass open outlines. The shared L outline is the concave case, and its reversed copy shows
 * that results do not depend on drawing direction.
 */
#include "SurveyGrid.h"

#include "TavTestRegistry.h"

#include <QSet>
#include <QTest>
#include <QVector>

#include <cmath>
#include <initializer_list>

namespace {

QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// An L drawn clockwise: A(0,0) B(0,200) C(100,200) D(100,100) E(200,100) F(200,0).
const QPolygonF lShape = polygon({{0, 0}, {0, 200}, {100, 200}, {100, 100}, {200, 100}, {200, 0}});

// Keeps the first corner at index 0 and walks the rest backwards, so A B C D E F becomes A F E D C
// B. The outline must be open and not empty: a repeated closing point would end up right beside
// the first.
QPolygonF reversedFromFirst(const QPolygonF& outline)
{
    QPolygonF reversed;
    reversed.append(outline.first());
    for (int i = outline.count() - 1; i > 0; i--) {
        reversed.append(outline[i]);
    }
    return reversed;
}

// Takes the outline by value, so the caller's polygon stays open. It needs at least one point, and
// a ring that is already closed would gain a second closing point.
QPolygonF closed(QPolygonF outline)
{
    outline.append(outline.first());
    return outline;
}

// A region as the set of its corners, whatever corner it starts from.
QSet<QPair<double, double>> corners(const QPolygonF& region)
{
    // Order and repeated points vanish in the set, so a closed and an open copy of a region
    // compare equal. Coordinates are matched exactly, without a tolerance.
    QSet<QPair<double, double>> set;
    for (const QPointF& point : region) {
        set.insert({point.x(), point.y()});
    }
    return set;
}

} // namespace

// The survey's plane geometry: the line grid, clipping and direction, and
// the convex split of concave outlines drawn either way round.
class SurveyGridTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot named with the _data suffix first and then calls the matching slot once
    // per row, so the two names must stay in step.
    void gridAngleFoldsOnce_data();
    void gridAngleFoldsOnce();
    void rectangleGetsLinesAtTheSpacing_data();
    void rectangleGetsLinesAtTheSpacing();
    void tooSmallSpacingOrAreaGivesOneCentreLine_data();
    void tooSmallSpacingOrAreaGivesOneCentreLine();
    void linesAreAlignedToTheFirst();
    void lShapeSplitsIntoTwoConvexRegions_data();
    void lShapeSplitsIntoTwoConvexRegions();
    void convexOutlinesStayWhole_data();
    void convexOutlinesStayWhole();
    void reflexCornersFollowTheWinding();
    void visibilityIsBlockedByEdges();
};

void SurveyGridTest::gridAngleFoldsOnce_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("folded");
    QTest::newRow("100") << 100.0 << -80.0;
    QTest::newRow("-100") << -100.0 << 80.0;
    // One fold takes off 180 and stops: 300 becomes 120, still outside -90 to 90.
    QTest::newRow("300 once only") << 300.0 << 120.0;
    QTest::newRow("90 stays") << 90.0 << 90.0;
    QTest::newRow("-90 stays") << -90.0 << -90.0;
}

void SurveyGridTest::gridAngleFoldsOnce()
{
    QFETCH(double, angle);
    QFETCH(double, folded);
    QCOMPARE(SurveyGrid::foldGridAngle(angle), folded);
}

void SurveyGridTest::rectangleGetsLinesAtTheSpacing_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("refly");
    QTest::addColumn<QList<QLineF>>("expected");
    // 200 m east by 100 m north, drawn clockwise from the south-west corner.
    QTest::newRow("north at 45 m") << 0.0 << false
                                   << QList<QLineF>{{35, 0, 35, 100}, {80, 0, 80, 100},
                                                    {125, 0, 125, 100}, {170, 0, 170, 100}};
    // Lines lie 45 apart, at y = 70 and 25; the next would be at -20, outside the rectangle.
    QTest::newRow("east at 45 m") << 90.0 << false << QList<QLineF>{{0, 70, 200, 70}, {0, 25, 200, 25}};
    QTest::newRow("second pass turns by 90") << 0.0 << true << QList<QLineF>{{0, 70, 200, 70}, {0, 25, 200, 25}};
    // 270 folds to 90, the same heading as angle 0 with the refly turn added.
    QTest::newRow("folded 270 is the second pass of 0")
        << 270.0 << false << QList<QLineF>{{0, 70, 200, 70}, {0, 25, 200, 25}};
}

void SurveyGridTest::rectangleGetsLinesAtTheSpacing()
{
    QFETCH(double, angle);
    QFETCH(bool, refly);
    QFETCH(QList<QLineF>, expected);
    const QPolygonF rectangle = closed(polygon({{0, 0}, {0, 100}, {200, 100}, {200, 0}}));

    const QList<QLineF> lines = SurveyGrid::transectLines(rectangle, angle, 45, refly);

    // Comes before the loop because a failed QCOMPARE leaves the function, which keeps expected[i]
    // in range.
    QCOMPARE(lines.count(), expected.count());
    for (int i = 0; i < lines.count(); i++) {
        // Each line spans the rectangle; its direction is the grid's concern.
        const QLineF& line = lines[i];
        const QLineF& want = expected[i];
        // The length of a line between two points serves as their distance, leaving room for
        // rounding.
        const bool same = QLineF(line.p1(), want.p1()).length() < 1e-6 && QLineF(line.p2(), want.p2()).length() < 1e-6;
        const bool flipped =
            QLineF(line.p1(), want.p2()).length() < 1e-6 && QLineF(line.p2(), want.p1()).length() < 1e-6;
        QVERIFY2(same || flipped, qPrintable(QStringLiteral("line %1").arg(i)));
    }
}

void SurveyGridTest::tooSmallSpacingOrAreaGivesOneCentreLine_data()
{
    QTest::addColumn<QPolygonF>("polygon");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPointF>("centre");
    QTest::newRow("spacing 0") << polygon({{0, 0}, {0, 100}, {200, 100}, {200, 0}}) << 0.0 << 0.0 << QPointF(100, 50);
    // An angle of 30 heads towards (0.5, 0.87), which QLineF::angle() gives as 300. The test then
    // computes 300 - 30 + 360 = 630, and 630 mod 180 is 90; the opposite direction, 120, gives 90
    // as well.
    QTest::newRow("negative spacing") << polygon({{0, 0}, {0, 100}, {200, 100}, {200, 0}}) << -3.0 << 30.0
                                      << QPointF(100, 50);
    QTest::newRow("narrower than the spacing")
        << polygon({{0, 0}, {0, 30}, {20, 30}, {20, 0}}) << 45.0 << 0.0 << QPointF(10, 15);
}

void SurveyGridTest::tooSmallSpacingOrAreaGivesOneCentreLine()
{
    // This local hides the polygon() helper for the rest of the function.
    QFETCH(QPolygonF, polygon);
    QFETCH(double, spacing);
    QFETCH(double, angle);
    QFETCH(QPointF, centre);

    const QList<QLineF> lines = SurveyGrid::transectLines(closed(polygon), angle, spacing, false);

    QCOMPARE(lines.count(), 1);
    QVERIFY(QLineF(lines.first().center(), centre).length() < 1e-6);
    // Along the grid angle either way; Qt's line angles run the other way round with y north.
    QVERIFY(qAbs(std::fmod(lines.first().angle() - angle + 360, 180) - 90) < 1e-6);
}

void SurveyGridTest::linesAreAlignedToTheFirst()
{
    // The second and fourth lines run south and must be turned to match the first. The third leans
    // by 0.1, so the lines need not be exactly parallel.
    const QList<QLineF> aligned =
        SurveyGrid::alignLineDirections({{0, 0, 0, 10}, {5, 10, 5, 0}, {10, 0, 10.1, 10}, {15, 10, 15, 0}});
    for (const QLineF& line : aligned) {
        QVERIFY(line.p1().y() < line.p2().y());
    }
    QCOMPARE(aligned[1], QLineF(5, 0, 5, 10));
}

void SurveyGridTest::lShapeSplitsIntoTwoConvexRegions_data()
{
    QTest::addColumn<QPolygonF>("outline");
    QTest::newRow("clockwise") << lShape;
    // A KML outer ring runs counter-clockwise.
    QTest::newRow("counter-clockwise") << reversedFromFirst(lShape);
}

void SurveyGridTest::lShapeSplitsIntoTwoConvexRegions()
{
    QFETCH(QPolygonF, outline);

    const QList<QPolygonF> regions = SurveyGrid::decomposeIntoConvexRegions(outline);

    QCOMPARE(regions.count(), 2);
    // Both regions contain A and D, because the cut runs along the diagonal between them. Each
    // covers 15000 of the L's 30000 square metres.
    const QPolygonF deFa = polygon({{100, 100}, {200, 100}, {200, 0}, {0, 0}});
    const QPolygonF abcd = polygon({{0, 0}, {0, 200}, {100, 200}, {100, 100}});
    // A set of sets ignores both the order of the regions and the corner each one starts from.
    const QSet<QSet<QPair<double, double>>> got{corners(regions[0]), corners(regions[1])};
    QCOMPARE(got, (QSet<QSet<QPair<double, double>>>{corners(deFa), corners(abcd)}));
    if (outline == lShape) {
        // In the outline's own order: D E F A first, then A B C D.
        QCOMPARE(regions[0], deFa);
        QCOMPARE(regions[1], abcd);
    }
}

void SurveyGridTest::convexOutlinesStayWhole_data()
{
    QTest::addColumn<QPolygonF>("outline");
    QTest::newRow("triangle") << polygon({{0, 0}, {0, 100}, {100, 0}});
    QTest::newRow("clockwise pentagon") << polygon({{0, 0}, {-20, 50}, {30, 90}, {80, 50}, {60, 0}});
    QTest::newRow("counter-clockwise pentagon") << polygon({{0, 0}, {60, 0}, {80, 50}, {30, 90}, {-20, 50}});
}

void SurveyGridTest::convexOutlinesStayWhole()
{
    QFETCH(QPolygonF, outline);
    QCOMPARE(SurveyGrid::reflexVertexCount(outline), 0);
    // Stricter than the L test: the single region must keep the outline's own corner order and
    // starting point.
    QCOMPARE(SurveyGrid::decomposeIntoConvexRegions(outline), QList<QPolygonF>{outline});
}

void SurveyGridTest::reflexCornersFollowTheWinding()
{
    const QPolygonF counterClockwise = reversedFromFirst(lShape);
    for (int i = 0; i < lShape.count(); i++) {
        // Index 3 is D, the inner corner. A clockwise outline turns right at its other corners and
        // left at D; reversed, those turns swap, so the turn only has meaning relative to the
        // winding.
        QCOMPARE(SurveyGrid::isReflexVertex(lShape, i), i == 3);
    }
    for (int i = 0; i < counterClockwise.count(); i++) {
        QCOMPARE(SurveyGrid::isReflexVertex(counterClockwise, i), counterClockwise[i] == QPointF(100, 100));
    }
    QCOMPARE(SurveyGrid::reflexVertexCount(lShape), 1);
    QCOMPARE(SurveyGrid::reflexVertexCount(counterClockwise), 1);
}

void SurveyGridTest::visibilityIsBlockedByEdges()
{
    // From D every corner but its neighbours is in sight; B cannot see E or F
    // past the inner corner.
    QVERIFY(SurveyGrid::vertexCanSeeOther(lShape, 3, 0));
    QVERIFY(SurveyGrid::vertexCanSeeOther(lShape, 3, 1));
    QVERIFY(SurveyGrid::vertexCanSeeOther(lShape, 3, 5));
    // The sight line from B to E is at y = 150 when x = 100, where it crosses edge CD.
    QVERIFY(!SurveyGrid::vertexCanSeeOther(lShape, 1, 4));
    // A neighbour, joined by an edge, does not count as visible, and neither does the corner
    // itself.
    QVERIFY(!SurveyGrid::vertexCanSeeOther(lShape, 3, 4));
    QVERIFY(!SurveyGrid::vertexCanSeeOther(lShape, 3, 3));
}

// The moc include after this is needed because a Q_OBJECT class is defined in a .cpp file.
TAV_REGISTER_TEST(SurveyGridTest)
#include "SurveyGridTest.moc"
