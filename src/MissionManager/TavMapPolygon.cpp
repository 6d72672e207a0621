/*
 * Edits a closed polygon whose vertices live in a TavMapVertexList, as a drawn path and as handle
 * objects. Vertex changes end in pathChanged, which recomputes the centre, while the handle
 * model's count and dirty signals are passed on as the polygon's own. Operations on the whole
 * shape compute a new vertex list first and then swap it in through _replaceVertices(). Geometry
 * is done in a flat plane in metres with vertex 0 as origin, so results hold for shapes small
 * enough to be treated as flat. An outer beginReset() must be matched by endReset(); the methods
 * here join an open reset instead of nesting one.
 */
#include "TavMapPolygon.h"

#include "KMLDomDocument.h"
#include "ShapeFileHelper.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMapShape.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

TAV_LOGGING_CATEGORY(TavMapPolygonLog, "TavMapPolygonLog")

namespace {

const char* const jsonPolygonKey = "polygon";

} // namespace

TavMapPolygon::TavMapPolygon(QObject* parent)
    : QObject(parent)
    , _vertices(this, "Polygon", TavMapPolygonLog)
{
    _init();
}

void TavMapPolygon::_init()
{
    connect(_vertices.model(), &QmlObjectListModel::countChanged, this, &TavMapPolygon::_polygonModelCountChanged);
    connect(_vertices.model(), &QmlObjectListModel::dirtyChanged, this, &TavMapPolygon::_polygonModelDirtyChanged);
    // Qt calls slots in the order of connection, and this one is made in the constructor, so later
    // receivers of pathChanged already see the new centre.
    connect(this, &TavMapPolygon::pathChanged, this, &TavMapPolygon::_updateCenter);
    connect(this, &TavMapPolygon::countChanged, this, &TavMapPolygon::isValidChanged);
    connect(this, &TavMapPolygon::countChanged, this, &TavMapPolygon::isEmptyChanged);
}

TavMapPolygon& TavMapPolygon::operator=(const TavMapPolygon& other)
{
    // Without this test, clear() would empty the source before its vertices are read.
    if (this == &other) {
        return *this;
    }
    clear();
    appendVertices(other.coordinateList());
    setDirty(true);
    return *this;
}

void TavMapPolygon::_polygonModelCountChanged(int count)
{
    emit countChanged(count);
}

void TavMapPolygon::_polygonModelDirtyChanged(bool dirty)
{
    // Only the change to dirty is passed up. The model turning clean does not mean the polygon is
    // saved, and setDirty(false) itself cleans the model.
    if (dirty) {
        setDirty(true);
    }
}

void TavMapPolygon::clear()
{
    // The drawn outline shrinks to one vertex before the handles go, so the
    // map never draws a shape whose handles are already gone.
    _vertices.removePathAfterFirst();
    emit pathChanged();
    _vertices.clear();
    emit cleared();
    setDirty(true);
}

void TavMapPolygon::appendVertex(const QGeoCoordinate& coordinate)
{
    _vertices.append(coordinate);
    emit pathChanged();
}

void TavMapPolygon::appendVertices(const QList<QGeoCoordinate>& coordinates)
{
    // If a caller already has a reset open, this returns false and the close below does nothing,
    // which leaves the end of the reset to that caller.
    const bool opened = _openOwnModelReset();
    _vertices.append(coordinates);
    _closeOwnModelReset(opened);
    emit pathChanged();
}

void TavMapPolygon::appendVertices(const QVariantList& varCoordinates)
{
    appendVertices(TavMapShape::coordinateList(varCoordinates));
}

void TavMapPolygon::removeVertex(int vertexIndex)
{
    if (!_vertices.contains(vertexIndex)) {
        qCWarning(TavMapPolygonLog) << "Call to removePolygonCoordinate with bad vertexIndex:count" << vertexIndex
                                    << count();
        return;
    }
    // A triangle is kept as it is, without a warning, because losing a vertex would leave no area.
    if (count() <= minimumVertexCount) {
        return;
    }
    _vertices.removeAt(vertexIndex);
    // Follows the removal, so that selectVertex() checks the new index against the shortened list.
    selectVertex(TavMapVertexList::selectionAfterRemoval(_selectedVertex, vertexIndex));
    emit pathChanged();
}

void TavMapPolygon::adjustVertex(int vertexIndex, const QGeoCoordinate& coordinate)
{
    if (!_vertices.contains(vertexIndex)) {
        return;
    }
    // Path and handle are two copies of one vertex and must be written together.
    _vertices.setPathCoordinate(vertexIndex, coordinate);
    _vertices.setHandleCoordinate(vertexIndex, coordinate);
    // A centre drag moves every vertex; the path is announced once at its end.
    if (!_centerDrag) {
        emit pathChanged();
    }
    setDirty(true);
}

void TavMapPolygon::splitPolygonSegment(int vertexIndex)
{
    if (!_vertices.contains(vertexIndex)) {
        return;
    }
    // The edge after the last vertex leads back to vertex 0. With 4 vertices, index 3 gives 0 and
    // the midpoint is appended as vertex 4, which shifts no other index; index 1 gives 2 and the
    // midpoint is inserted there.
    const int nextIndex = vertexIndex == count() - 1 ? 0 : vertexIndex + 1;
    const QGeoCoordinate newVertex = TavMapShape::greatCircleMidpoint(_vertices.coordinate(vertexIndex),
                                                                      _vertices.coordinate(nextIndex));

    if (nextIndex == 0) {
        appendVertex(newVertex);
        return;
    }
    _vertices.insert(nextIndex, newVertex);
    emit pathChanged();
    // Vertices behind the split edge move up by one, and the selection must follow its vertex.
    // Splitting at index 1 turns a selected 2 into 3, while a selected 1 stays.
    if (_selectedVertex >= 0 && vertexIndex < _selectedVertex) {
        selectVertex(_selectedVertex + 1);
    }
}

QGeoCoordinate TavMapPolygon::vertexCoordinate(int vertexIndex) const
{
    if (!_vertices.contains(vertexIndex)) {
        qCWarning(TavMapPolygonLog) << "TavMapPolygon::vertexCoordinate bad vertex requested:count" << vertexIndex
                                    << count();
        return QGeoCoordinate();
    }
    return _vertices.coordinate(vertexIndex);
}

void TavMapPolygon::selectVertex(int index)
{
    index = _vertices.checkedSelection(index);
    if (index == _selectedVertex) {
        return;
    }
    _selectedVertex = index;
    emit selectedVertexChanged(index);
}

void TavMapPolygon::beginReset()
{
    _vertices.beginReset();
}

void TavMapPolygon::endReset()
{
    _vertices.endReset();
    emit pathChanged();
    // Sent even when the centre is unchanged, whereas _updateCenter() announces only a different
    // one.
    emit centerChanged(_center);
}

// The result tells the caller whether it owns the reset, and must be handed to
// _closeOwnModelReset() on the way out. In _replaceVertices(), for example, the outer call gets
// true, the one inside appendVertices() gets false, and the model is reset once.
bool TavMapPolygon::_openOwnModelReset()
{
    if (_vertices.resetActive()) {
        return false;
    }
    beginReset();
    return true;
}

void TavMapPolygon::_closeOwnModelReset(bool opened)
{
    if (opened) {
        endReset();
    }
}

// The list is read after clear(), so it must not refer to storage that clear() empties; callers
// pass lists of their own.
void TavMapPolygon::_replaceVertices(const QList<QGeoCoordinate>& coordinates)
{
    const bool opened = _openOwnModelReset();
    clear();
    appendVertices(coordinates);
    _closeOwnModelReset(opened);
}

// The map draws the flat plane about vertex 0 with north flipped; a mirror
// changes neither the mean of the points nor a point's containment, so
// both are taken in the north-east plane.
void TavMapPolygon::_updateCenter()
{
    if (_ignoreCenterUpdates) {
        return;
    }
    QGeoCoordinate newCenter;
    // With fewer vertices the centre becomes an invalid coordinate.
    if (count() >= minimumVertexCount) {
        const QList<QPointF> points = TavMapShape::nedPoints(coordinateList());
        QPointF sum;
        for (const QPointF& point : points) {
            sum += point;
        }
        // This is the mean of the vertices, not the centroid of the area. A square (0, 0), (10,
        // 0), (10, 10), (0, 10) has its centre at (5, 5); an extra vertex at (5, 0) moves it to
        // (5, 4) though the shape is the same.
        newCenter = TavMapShape::fromNedPoint(sum / points.count(), _vertices.coordinate(0));
    }
    if (newCenter != _center) {
        _center = newCenter;
        emit centerChanged(_center);
    }
}

void TavMapPolygon::setCenter(const QGeoCoordinate& newCenter)
{
    if (newCenter == _center) {
        return;
    }
    // Each adjustVertex() below can emit pathChanged while some vertices have moved and others
    // have not. Without this guard, _updateCenter() would then announce centres of half-moved
    // shapes.
    _ignoreCenterUpdates = true;
    const double distance = _center.distanceTo(newCenter);
    const double azimuth = _center.azimuthTo(newCenter);
    for (int i = 0; i < count(); ++i) {
        // The same distance and azimuth are applied to each vertex, taken from the old centre
        // before the loop starts.
        adjustVertex(i, _vertices.coordinate(i).atDistanceAndAzimuth(distance, azimuth));
    }
    if (_centerDrag) {
        // Emitted while the guard is still set, so that the centre ends up exactly at the
        // requested place and not at a recomputed mean slightly beside it.
        emit pathChanged();
    }
    _ignoreCenterUpdates = false;
    _center = newCenter;
    emit centerChanged(_center);
}

double TavMapPolygon::area() const
{
    if (count() < minimumVertexCount) {
        return 0;
    }
    const QList<QPointF> points = TavMapShape::nedPoints(coordinateList());
    double doubleArea = 0;
    // Starting from the last vertex brings the closing edge into the sum.
    QPointF previous = points.last();
    for (const QPointF& point : points) {
        doubleArea += previous.x() * point.y() - point.x() * previous.y();
        previous = point;
    }
    // The sum is twice the area, signed by the winding. For a 10 m square (0, 0), (10, 0), (10,
    // 10), (0, 10) the terms are 0, 0, 100 and 100, which gives 100 square metres; the reverse
    // order gives -200 and the same area.
    return std::fabs(doubleArea) / 2;
}

bool TavMapPolygon::containsCoordinate(const QGeoCoordinate& coordinate) const
{
    if (count() < minimumVertexCount) {
        return false;
    }
    QList<QGeoCoordinate> coordinates = coordinateList();
    // The tested point is converted in one list with the vertices so that it shares their origin,
    // vertex 0. It goes last to leave that origin in place, and is taken off again before the
    // test.
    coordinates.append(coordinate);
    QList<QPointF> points = TavMapShape::nedPoints(coordinates);
    const QPointF point = points.takeLast();
    return QPolygonF(points.toVector()).containsPoint(point, Qt::OddEvenFill);
}

void TavMapPolygon::verifyClockwiseWinding()
{
    if (count() < minimumVertexCount) {
        return;
    }
    const QList<QGeoCoordinate> coordinates = coordinateList();
    double sum = 0;
    for (int i = 0; i < coordinates.count(); ++i) {
        const QGeoCoordinate& vertex = coordinates[i];
        const QGeoCoordinate& next = coordinates[(i + 1) % coordinates.count()];
        // The sum over the closed ring is positive for a clockwise path. As (longitude, latitude),
        // the square (0, 0), (0, 1), (1, 1), (1, 0) adds up to 2, and the reverse order to -2.
        sum += (next.longitude() - vertex.longitude()) * (next.latitude() + vertex.latitude());
    }
    // A sum of zero has no winding to correct, so such a shape is left alone too.
    if (sum >= 0) {
        return;
    }
    QList<QGeoCoordinate> reversed = coordinates;
    // Vertex indexes change with the order: the old last vertex becomes vertex 0, and with it the
    // origin of the flat plane.
    std::reverse(reversed.begin(), reversed.end());
    _replaceVertices(reversed);
}

void TavMapPolygon::offset(double distance)
{
    QList<QGeoCoordinate> newVertices;
    if (count() >= minimumVertexCount) {
        const QList<QPointF> points = TavMapShape::nedPoints(coordinateList());
        QList<QLineF> edges;
        for (int i = 0; i < points.count(); ++i) {
            edges.append(TavMapShape::offsetEdge(points[i], points[(i + 1) % points.count()], distance));
        }
        const QGeoCoordinate origin = _vertices.coordinate(0);
        // Pairing the last edge with the first makes corner i replace vertex i. If the sides of a
        // 10 m square move out by 1 m, the corner (0, 0) becomes (-1, -1), where the two moved
        // lines meet.
        QLineF previousEdge = edges.last();
        for (const QLineF& edge : qAsConst(edges)) {
            QPointF corner;
            // Shifted edges often meet only beyond their ends, and QLineF reports that as an
            // unbounded intersection, which is accepted. Parallel neighbours, as at a vertex in
            // the middle of a straight side, have no crossing; the polygon then stays as it was,
            // since nothing has been replaced yet.
            if (previousEdge.intersects(edge, &corner) == QLineF::NoIntersection) {
                qCWarning(TavMapPolygonLog) << "Intersection failed";
                return;
            }
            newVertices.append(TavMapShape::fromNedPoint(corner, origin));
            previousEdge = edge;
        }
    }
    // With fewer than three vertices the new list is empty, and so is the polygon afterwards.
    _replaceVertices(newVertices);
}

bool TavMapPolygon::loadKMLOrSHPFile(const QString& file)
{
    QString errorString;
    QList<QGeoCoordinate> vertices;
    if (!ShapeFileHelper::loadPolygonFromFile(file, vertices, errorString)) {
        tavApp()->showAppMessage(errorString);
        return false;
    }
    // Reached only once the file has been read, so a file that fails to load leaves the current
    // polygon in place, unlike loadFromJson(), which clears first.
    _replaceVertices(vertices);
    return true;
}

QList<QGeoCoordinate> TavMapPolygon::coordinateList() const
{
    return _vertices.coordinates();
}

QList<QPointF> TavMapPolygon::nedPolygon() const
{
    return TavMapShape::nedPoints(_vertices.handleCoordinates());
}

void TavMapPolygon::saveToJson(QJsonObject& json)
{
    _vertices.saveToJson(QLatin1String(jsonPolygonKey), json);
    setDirty(false);
}

bool TavMapPolygon::loadFromJson(const QJsonObject& json, QString& errorString)
{
    errorString.clear();
    clear();
    if (!_vertices.loadFromJson(json, QLatin1String(jsonPolygonKey), errorString)) {
        return false;
    }
    // Undoes the dirty flag that clear() has set. The centre update that follows from pathChanged
    // does not set it again.
    setDirty(false);
    emit pathChanged();
    return true;
}

QDomElement TavMapPolygon::kmlPolygonElement(KMLDomDocument& domDocument) const
{
    QDomElement polygon = domDocument.createElement(QStringLiteral("Polygon"));
    domDocument.addTextElement(polygon, QStringLiteral("altitudeMode"), QStringLiteral("clampToGround"));

    // The ring closes on its first vertex; an empty polygon has no ring
    // to close and writes an empty one.
    QString coordinates;
    const QList<QGeoCoordinate> vertices = coordinateList();
    for (const QGeoCoordinate& vertex : vertices) {
        coordinates += KMLDomDocument::kmlCoordString(vertex) + QLatin1Char('\n');
    }
    if (!vertices.isEmpty()) {
        coordinates += KMLDomDocument::kmlCoordString(vertices.first()) + QLatin1Char('\n');
    }

    QDomElement outerBoundary = domDocument.createElement(QStringLiteral("outerBoundaryIs"));
    QDomElement linearRing = domDocument.createElement(QStringLiteral("LinearRing"));
    domDocument.addTextElement(linearRing, QStringLiteral("coordinates"), coordinates);
    outerBoundary.appendChild(linearRing);
    polygon.appendChild(outerBoundary);
    // The element is not yet part of the document tree; the caller has to append it where it
    // belongs. A triangle carries four coordinate lines.
    return polygon;
}

void TavMapPolygon::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    if (!dirty) {
        // The model has to be cleaned along with the polygon: if it stayed dirty, the next vertex
        // edit might bring no change for it to signal, and the polygon would stay clean.
        _vertices.model()->setDirty(false);
    }
    emit dirtyChanged(dirty);
}

// While this is set, adjustVertex() holds back pathChanged and setCenter() sends it once per move,
// so it has to be set before the first setCenter() of a drag.
void TavMapPolygon::setCenterDrag(bool centerDrag)
{
    if (centerDrag == _centerDrag) {
        return;
    }
    _centerDrag = centerDrag;
    emit centerDragChanged(centerDrag);
}

void TavMapPolygon::setInteractive(bool interactive)
{
    if (interactive == _interactive) {
        return;
    }
    _interactive = interactive;
    emit interactiveChanged(interactive);
}

void TavMapPolygon::setTraceMode(bool traceMode)
{
    if (traceMode == _traceMode) {
        return;
    }
    _traceMode = traceMode;
    emit traceModeChanged(traceMode);
}

void TavMapPolygon::setShowAltColor(bool showAltColor)
{
    if (showAltColor == _showAltColor) {
        return;
    }
    _showAltColor = showAltColor;
    emit showAltColorChanged(showAltColor);
}
