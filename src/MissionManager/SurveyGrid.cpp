/*
 * Turns a survey outline into flight lines and cuts concave outlines into convex pieces. A pass
 * goes through transectLines: it lays a square field of parallel lines over the bounding
 * rectangle, clips each to the outline, then gives the survivors one direction, because clipping
 * leaves that to the order of the edges. The split searches recursively for cuts from reflex
 * corners and remembers the result for each vertex sequence. Grids expect a closed outline and the
 * split an open one, so a caller using both must convert between them.
 */
#include "SurveyGrid.h"

#include <QHash>
#include <QRectF>
#include <QVector>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <climits>
#include <numeric>

namespace {

// Clockwise outlines have a negative area with x east and y north.
bool isClockwise(const QPolygonF& polygon)
{
    // The shoelace sum over the edges, the last one closing the ring. The unit square (0,0),
    // (0,1), (1,1), (1,0) runs clockwise and gives -2.
    double twiceArea = 0;
    for (int i = 0; i < polygon.count(); i++) {
        const QPointF& p = polygon[i];
        const QPointF& q = polygon[(i + 1) % polygon.count()];
        twiceArea += p.x() * q.y() - q.x() * p.y();
    }
    // A flat outline has no winding; it is taken as clockwise, the usual one.
    return twiceArea <= 0;
}

bool turnsLeft(const QPointF& prev, const QPointF& vertex, const QPointF& next)
{
    return (vertex.x() - prev.x()) * (next.y() - prev.y()) - (vertex.y() - prev.y()) * (next.x() - prev.x()) > 0;
}

bool isReflex(const QPolygonF& polygon, int vertex, bool clockwise)
{
    const int count = polygon.count();
    const QPointF& prev = polygon[(vertex + count - 1) % count];
    const QPointF& next = polygon[(vertex + 1) % count];
    const bool left = turnsLeft(prev, polygon[vertex], next);
    return clockwise ? left : !left;
}

QPointF rotated(const QPointF& point, const QPointF& centre, double radians)
{
    const double dx = point.x() - centre.x();
    const double dy = point.y() - centre.y();
    return QPointF(dx * qCos(radians) - dy * qSin(radians) + centre.x(),
                   dx * qSin(radians) + dy * qCos(radians) + centre.y());
}

// Wide enough that the turned grid still covers every corner.
double gridWidth(const QRectF& bounds)
{
    return std::max(bounds.width(), bounds.height()) + 2000.0;
}

// Zero and negative spacings become a single line too, so the loop in gridLines advances and
// gridLineCount does not divide by zero; exactly 0.5 is kept.
double effectiveSpacing(double spacing)
{
    return spacing < SurveyGrid::minimumSpacing ? SurveyGrid::singleLineSpacing : spacing;
}

QList<QLineF> gridLines(const QRectF& bounds, double angle, double spacing)
{
    const QPointF centre = bounds.center();
    const double maxWidth = gridWidth(bounds);
    const double half = maxWidth / 2;
    // rotated turns counter-clockwise, while grid angles run clockwise from north, so the sign
    // flips: at 90 the north-pointing lines point east.
    const double radians = -angle * M_PI / 180.0;
    QList<QLineF> lines;
    // Over bounds of 300 by 200 the field is 2300 wide, so before the turn the lines start 1150
    // west of the centre, and a spacing of 25 gives 92 of them. With the single-line spacing just
    // the first of these exists, at the edge of the field.
    for (double x = centre.x() - half; x < centre.x() - half + maxWidth; x += spacing) {
        lines.append(QLineF(rotated(QPointF(x, centre.y() - half), centre, radians),
                            rotated(QPointF(x, centre.y() + half), centre, radians)));
    }
    return lines;
}

// Sub-polygons are sequences of the outline's vertex indices; the split of
// one sequence is computed once, however many ways lead to it.
class ConvexSplit
{
public:
    explicit ConvexSplit(const QPolygonF& outline)
        : _outline(outline)
        , _clockwise(isClockwise(outline))
    {
    }

    // Each cut leaves both sides fewer corners than the whole, as w is no neighbour of v, so the
    // recursion through _split ends. The key is the exact sequence; the same ring started at
    // another corner is stored apart.
    QList<QVector<int>> regions(const QVector<int>& indices)
    {
        const auto known = _memo.constFind(indices);
        if (known != _memo.constEnd()) {
            return *known;
        }
        QList<QVector<int>> result = _split(indices);
        _memo.insert(indices, result);
        return result;
    }

private:
    QPolygonF _polygon(const QVector<int>& indices) const
    {
        QPolygonF polygon;
        polygon.reserve(indices.count());
        for (int index : indices) {
            polygon.append(_outline[index]);
        }
        return polygon;
    }

    QList<QVector<int>> _split(const QVector<int>& indices)
    {
        const int count = indices.count();
        if (count < 3) {
            return {};
        }
        if (count == 3) {
            return {indices};
        }
        const QPolygonF polygon = _polygon(indices);
        QVector<bool> reflex(count);
        for (int i = 0; i < count; i++) {
            // The outline's winding serves for the pieces as well, since they keep its vertex
            // order.
            reflex[i] = isReflex(polygon, i, _clockwise);
        }

        QList<QVector<int>> best;
        int bestSize = INT_MAX;
        for (int v = 0; v < count; v++) {
            if (!reflex[v]) {
                continue;
            }
            // For the L (0,0), (0,20), (10,20), (10,10), (20,10), (20,0) only corner 3 is reflex.
            // It sees corner 0, which gives the sides 3, 4, 5, 0 and 0, 1, 2, 3; both are convex,
            // so the search stops with two regions.
            for (int w = 0; w < count; w++) {
                if (w == v || w == (v + 1) % count || w == (v + count - 1) % count
                    || !SurveyGrid::vertexCanSeeOther(polygon, v, w)) {
                    continue;
                }
                QVector<int> left;
                bool leftReflex = false;
                for (int i = v; i != w; i = (i + 1) % count) {
                    left.append(indices[i]);
                    leftReflex = leftReflex || (i != v && reflex[i]);
                }
                left.append(indices[w]);
                QVector<int> right;
                bool rightReflex = false;
                for (int i = w; i != v; i = (i + 1) % count) {
                    right.append(indices[i]);
                    rightReflex = rightReflex || reflex[i];
                }
                right.append(indices[v]);
                if ((leftReflex && left.count() == 3) || (rightReflex && right.count() == 3)) {
                    continue;
                }
                const QList<QVector<int>> leftRegions = regions(left);
                const QList<QVector<int>> rightRegions = regions(right);
                // A side that still has a reflex corner but did not split is no convex region.
                const bool leftUnsplit = leftReflex && leftRegions.count() == 1;
                const bool rightUnsplit = rightReflex && rightRegions.count() == 1;
                // INT_MAX cannot beat bestSize, so such a cut is not taken; if no cut is, best
                // stays empty and the sequence comes back whole.
                const int size = leftUnsplit || rightUnsplit ? INT_MAX : leftRegions.count() + rightRegions.count();
                if (size < bestSize) {
                    bestSize = size;
                    best = leftRegions + rightRegions;
                }
                // Two regions is the fewest a split gives; no later split can replace it.
                if (bestSize == minimumSplitSize) {
                    return best;
                }
            }
        }
        return best.isEmpty() ? QList<QVector<int>>{indices} : best;
    }

    static constexpr int minimumSplitSize = 2;

    const QPolygonF _outline;
    const bool _clockwise;
    QHash<QVector<int>, QList<QVector<int>>> _memo;
};

} // namespace

double SurveyGrid::foldGridAngle(double angle)
{
    if (angle > 90.0) {
        return angle - 180.0;
    }
    if (angle < -90.0) {
        return angle + 180.0;
    }
    return angle;
}

double SurveyGrid::gridLineCount(const QPolygonF& polygon, double spacing)
{
    // Uses the same width and spacing as gridLines, so the two must change together. A double
    // holds counts that would overflow an int.
    return std::ceil(gridWidth(polygon.boundingRect()) / effectiveSpacing(spacing));
}

QList<QLineF> SurveyGrid::transectLines(const QPolygonF& closedPolygon, double angle, double spacing, bool refly)
{
    spacing = effectiveSpacing(spacing);
    angle = foldGridAngle(angle);
    if (refly) {
        angle += 90.0;
    }
    const QRectF bounds = closedPolygon.boundingRect();
    const QList<QLineF> lines = gridLines(bounds, angle, spacing);
    QList<QLineF> clipped = clipLinesToPolygon(lines, closedPolygon);
    // The single-line spacing relies on this: its one grid line starts at the edge of the field,
    // and a copy moved to the centre, with the angle kept, takes its place.
    if (clipped.count() < 2 && !lines.isEmpty()) {
        QLineF centreLine = lines.first();
        centreLine.translate(bounds.center() - centreLine.center());
        clipped = clipLinesToPolygon({centreLine}, closedPolygon);
    }
    return alignLineDirections(clipped);
}

QList<QLineF> SurveyGrid::clipLinesToPolygon(const QList<QLineF>& lines, const QPolygonF& closedPolygon)
{
    QList<QLineF> result;
    for (const QLineF& line : lines) {
        QList<QPointF> crossings;
        // There is no wrap from the last point to the first, hence the closed polygon; an open one
        // would lose an edge.
        for (int i = 0; i + 1 < closedPolygon.count(); i++) {
            QPointF crossing;
            // A line through a corner meets two edges at one point, which must count once, or a
            // mere touch would yield a zero-length line.
            if (line.intersects(QLineF(closedPolygon[i], closedPolygon[i + 1]), &crossing)
                    == QLineF::BoundedIntersection
                && !crossings.contains(crossing)) {
                crossings.append(crossing);
            }
        }
        if (crossings.count() < 2) {
            continue;
        }
        int from = 0;
        int to = 0;
        // Taking the farthest pair bridges notches: crossings at 0, 40, 60 and 100 m along the
        // line give one segment from 0 to 100. It starts at the crossing found first, so its
        // direction follows the edge order.
        double longest = 0;
        for (int i = 0; i < crossings.count(); i++) {
            for (int j = 0; j < crossings.count(); j++) {
                const double length = QLineF(crossings[i], crossings[j]).length();
                if (length > longest) {
                    longest = length;
                    from = i;
                    to = j;
                }
            }
        }
        result.append(QLineF(crossings[from], crossings[to]));
    }
    return result;
}

QList<QLineF> SurveyGrid::alignLineDirections(const QList<QLineF>& lines)
{
    QList<QLineF> result;
    if (lines.isEmpty()) {
        return result;
    }
    const double firstAngle = lines.first().angle();
    for (const QLineF& line : lines) {
        // Clipped grid lines are parallel, so one that differs runs the other way and swapping its
        // ends is enough.
        result.append(qAbs(line.angle() - firstAngle) > 1.0 ? QLineF(line.p2(), line.p1()) : line);
    }
    return result;
}

QList<QPolygonF> SurveyGrid::decomposeIntoConvexRegions(const QPolygonF& polygon)
{
    QVector<int> indices(polygon.count());
    std::iota(indices.begin(), indices.end(), 0);
    // The memo lives for this call alone. Fewer than three points give an empty list.
    ConvexSplit split(polygon);
    QList<QPolygonF> result;
    for (const QVector<int>& region : split.regions(indices)) {
        QPolygonF points;
        for (int index : region) {
            points.append(polygon[index]);
        }
        result.append(points);
    }
    return result;
}

bool SurveyGrid::isReflexVertex(const QPolygonF& polygon, int vertex)
{
    return isReflex(polygon, vertex, isClockwise(polygon));
}

int SurveyGrid::reflexVertexCount(const QPolygonF& polygon)
{
    if (polygon.count() < 3) {
        return 0;
    }
    const bool clockwise = isClockwise(polygon);
    int count = 0;
    for (int i = 0; i < polygon.count(); i++) {
        count += isReflex(polygon, i, clockwise) ? 1 : 0;
    }
    return count;
}

bool SurveyGrid::vertexCanSeeOther(const QPolygonF& polygon, int a, int b)
{
    const int count = polygon.count();
    if (a == b || b == (a + 1) % count || b == (a + count - 1) % count) {
        return false;
    }
    const QLineF sight(polygon[a], polygon[b]);
    for (int i = 0; i < count; i++) {
        const int j = (i + 1) % count;
        if (i == a || i == b || j == a || j == b) {
            continue;
        }
        QPointF crossing;
        if (sight.intersects(QLineF(polygon[i], polygon[j]), &crossing) == QLineF::BoundedIntersection) {
            const double distance = QLineF(polygon[a], crossing).length();
            qCDebug(SurveyComplexItemLog) << "_VertexCanSeeOther distanceIntersection " << distance;
            // A crossing exactly at b does not block, as when another part of the outline touches
            // that corner.
            if (sight.length() > distance) {
                return false;
            }
        }
    }
    return true;
}
