#pragma once

#include <QLineF>
#include <QList>
#include <QLoggingCategory>
#include <QPolygonF>

// The survey item's category, which its geometry logs to as well.
Q_DECLARE_LOGGING_CATEGORY(SurveyComplexItemLog)

// The survey's plane geometry: the line grid over a polygon, its clipping
// and direction, and the split of a concave polygon into convex regions.
// Points are metres, x east and y north, about the polygon's first vertex.
// Keeps no state, so tests and benchmarks call it without an event loop.
class SurveyGrid
{
public:
    // Spacings below this would lay lines closer than a vehicle can fly;
    // they become one line across the polygon.
    static constexpr double minimumSpacing = 0.5;
    static constexpr double singleLineSpacing = 100000;

    // Folds once by 180 degrees towards -90 to 90 (300 gives 120).
    static double foldGridAngle(double angle);

    // The grid lines of one pass clipped to closedPolygon (first point repeated
    // at the end), all in one direction, west to east before the turn by angle.
    // A polygon the grid misses or meets once gets one line through the centre
    // of its bounding rectangle, or none.
    static QList<QLineF> transectLines(const QPolygonF& closedPolygon, double angle, double spacing, bool refly);
    // How many lines transectLines lays over the polygon before clipping, so
    // that a grid too large to fly is refused before it is built.
    static double gridLineCount(const QPolygonF& polygon, double spacing);

    // Each line becomes the segment between its two farthest crossings of the
    // polygon's edges; lines crossing fewer than twice are dropped.
    static QList<QLineF> clipLinesToPolygon(const QList<QLineF>& lines, const QPolygonF& closedPolygon);
    // Lines more than a degree off the first line's direction are reversed.
    static QList<QLineF> alignLineDirections(const QList<QLineF>& lines);

    // Convex regions of an open polygon, fewest first found, each in the
    // polygon's order; the polygon itself when no split helps.
    static QList<QPolygonF> decomposeIntoConvexRegions(const QPolygonF& polygon);
    // Corners turning against the polygon's winding, so clockwise and
    // counter-clockwise outlines of one shape have the same reflex corners.
    static bool isReflexVertex(const QPolygonF& polygon, int vertex);
    static int reflexVertexCount(const QPolygonF& polygon);
    // Whether the segment a-b stays clear of every edge not ending at a or b.
    static bool vertexCanSeeOther(const QPolygonF& polygon, int a, int b);
};
