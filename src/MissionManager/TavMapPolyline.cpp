/*
 * Holds an editable polyline on top of a TavMapVertexList and adds selection, a dirty flag,
 * geometry and file loading. An edit goes to the vertex list first and is then announced with
 * pathChanged, while countChanged, and with it isValidChanged and isEmptyChanged, is relayed from
 * the handle model. Several changes can be bracketed by beginReset and endReset; methods that open
 * a reset themselves first check that none is running. Offsetting works in the flat plane about
 * vertex 0 and converts back with that same origin.
 */
#include "TavMapPolyline.h"

#include "KMLHelper.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMapShape.h"

TAV_LOGGING_CATEGORY(TavMapPolylineLog, "TavMapPolylineLog")

namespace {

const char* const jsonPolylineKey = "polyline";

} // namespace

TavMapPolyline::TavMapPolyline(QObject* parent)
    : QObject(parent)
    , _vertices(this, "Polyline", TavMapPolylineLog)
{
    _init();
}

void TavMapPolyline::_init()
{
    connect(_vertices.model(), &QmlObjectListModel::countChanged, this, &TavMapPolyline::_polylineModelCountChanged);
    connect(_vertices.model(), &QmlObjectListModel::dirtyChanged, this, &TavMapPolyline::_polylineModelDirtyChanged);
    // isValid and empty are computed from the handle count, so both are announced again with each
    // count change, even if their value stays the same.
    connect(this, &TavMapPolyline::countChanged, this, &TavMapPolyline::isValidChanged);
    connect(this, &TavMapPolyline::countChanged, this, &TavMapPolyline::isEmptyChanged);
}

void TavMapPolyline::_polylineModelCountChanged(int count)
{
    emit countChanged(count);
}

void TavMapPolyline::_polylineModelDirtyChanged(bool dirty)
{
    // Only a model turning dirty is passed on. A model turning clean is the echo of
    // setDirty(false) and must not decide the state of the whole polyline.
    if (dirty) {
        setDirty(true);
    }
}

void TavMapPolyline::clear()
{
    _vertices.clear();
    emit pathChanged();
    emit cleared();
    setDirty(true);
}

void TavMapPolyline::appendVertex(const QGeoCoordinate& coordinate)
{
    _vertices.append(coordinate);
    emit pathChanged();
}

// Inside a reset the caller opened, the path is announced by its end.
void TavMapPolyline::appendVertices(const QList<QGeoCoordinate>& coordinates)
{
    // loadKMLFile relies on this check: it opens the reset, so the append inside it neither opens
    // a second one nor closes the outer one early.
    const bool opened = !_vertices.resetActive();
    if (opened) {
        beginReset();
    }
    _vertices.append(coordinates);
    if (opened) {
        endReset();
    }
}

void TavMapPolyline::appendVertices(const QVariantList& varCoordinates)
{
    appendVertices(TavMapShape::coordinateList(varCoordinates));
}

void TavMapPolyline::removeVertex(int vertexIndex)
{
    if (!_vertices.contains(vertexIndex)) {
        qCWarning(TavMapPolylineLog) << "Call to removeVertex with bad vertexIndex:count" << vertexIndex << count();
        return;
    }
    // A polyline of two vertices keeps both, without a warning; with three, one can still go.
    if (count() <= _minimumVertexCount) {
        return;
    }
    _vertices.removeAt(vertexIndex);
    // The selection is corrected after the removal, so selectVertex checks it against the new
    // count. With four vertices, 3 selected and 1 removed, it becomes 2, the last valid index.
    selectVertex(TavMapVertexList::selectionAfterRemoval(_selectedVertex, vertexIndex));
    emit pathChanged();
}

void TavMapPolyline::adjustVertex(int vertexIndex, const QGeoCoordinate& coordinate)
{
    if (!_vertices.contains(vertexIndex)) {
        return;
    }
    // The path is announced before the handle moves, so a slot on pathChanged that reads the model
    // still finds the old handle position.
    _vertices.setPathCoordinate(vertexIndex, coordinate);
    emit pathChanged();
    _vertices.setHandleCoordinate(vertexIndex, coordinate);
    setDirty(true);
}

// The selection follows its vertex when the split inserts before it, as
// the polygon's does, so the handle the user picked stays picked.
void TavMapPolyline::splitSegment(int vertexIndex)
{
    const int nextIndex = vertexIndex + 1;
    // The last vertex starts no segment: with three vertices, index 2 would need a vertex 3, and
    // nothing happens.
    if (!_vertices.contains(vertexIndex) || !_vertices.contains(nextIndex)) {
        return;
    }
    _vertices.insert(nextIndex, TavMapShape::greatCircleMidpoint(_vertices.coordinate(vertexIndex),
                                                                 _vertices.coordinate(nextIndex)));
    emit pathChanged();
    // With vertex 2 selected, splitting segment 1 inserts at 2 and the selection moves to 3.
    // Splitting segment 2 inserts at 3 and leaves it at 2.
    if (_selectedVertex >= 0 && vertexIndex < _selectedVertex) {
        selectVertex(_selectedVertex + 1);
    }
}

QGeoCoordinate TavMapPolyline::vertexCoordinate(int vertexIndex) const
{
    if (!_vertices.contains(vertexIndex)) {
        qCWarning(TavMapPolylineLog) << "TavMapPolyline::vertexCoordinate bad vertex requested";
        return QGeoCoordinate();
    }
    return _vertices.coordinate(vertexIndex);
}

void TavMapPolyline::selectVertex(int index)
{
    // An index out of range becomes -1 here, so a bad request clears the selection instead of
    // keeping the old one.
    index = _vertices.checkedSelection(index);
    if (index == _selectedVertex) {
        return;
    }
    _selectedVertex = index;
    emit selectedVertexChanged(index);
}

void TavMapPolyline::beginReset()
{
    _vertices.beginReset();
}

void TavMapPolyline::endReset()
{
    // The model's reset is closed first, so slots on pathChanged meet a finished model.
    _vertices.endReset();
    emit pathChanged();
}

double TavMapPolyline::length() const
{
    const QList<QGeoCoordinate> coordinates = _vertices.coordinates();
    double meters = 0;
    // With fewer than two vertices the loop does not run and the length is 0.
    for (int i = 1; i < coordinates.count(); ++i) {
        meters += coordinates[i - 1].distanceTo(coordinates[i]);
    }
    return meters;
}

QList<QPointF> TavMapPolyline::nedPolyline() const
{
    return TavMapShape::nedPoints(_vertices.coordinates());
}

QList<QGeoCoordinate> TavMapPolyline::offsetPolyline(double distance) const
{
    QList<QGeoCoordinate> offsetVertices;
    if (count() < _minimumVertexCount) {
        return offsetVertices;
    }
    // Each segment is shifted on its own and neighbouring shifted lines are then intersected to
    // find the corners. For (0,0), (100,0), (100,100) and distance 10 the edges run along y = 10
    // and x = 90, giving (0,10), (90,10), (90,100).
    const QList<QPointF> points = nedPolyline();
    QList<QLineF> edges;
    for (int i = 0; i + 1 < points.count(); ++i) {
        edges.append(TavMapShape::offsetEdge(points[i], points[i + 1], distance));
    }

    // Where two edges run on in the same line their shared vertex simply
    // moves sideways: the end of the one edge is the start of the next.
    QList<QPointF> corners{edges.first().p1()};
    for (int i = 1; i < edges.count(); ++i) {
        QPointF corner;
        // Crossings beyond the ends of the edges count too, as happens on the outer side of a
        // bend; parallel edges alone report no intersection.
        if (edges[i - 1].intersects(edges[i], &corner) == QLineF::NoIntersection) {
            corner = edges[i].p1();
        }
        corners.append(corner);
    }
    corners.append(edges.last().p2());

    // This must be the origin nedPolyline used, vertex 0, or the result would be displaced.
    const QGeoCoordinate origin = _vertices.coordinate(0);
    for (const QPointF& corner : qAsConst(corners)) {
        offsetVertices.append(TavMapShape::fromNedPoint(corner, origin));
    }
    return offsetVertices;
}

bool TavMapPolyline::loadKMLFile(const QString& file)
{
    QString errorString;
    QList<QGeoCoordinate> vertices;
    // The file is read into a local list first, so a failed load leaves the present vertices
    // alone.
    if (!KMLHelper::loadPolylineFromFile(file, vertices, errorString)) {
        tavApp()->showAppMessage(errorString);
        return false;
    }
    const bool opened = !_vertices.resetActive();
    if (opened) {
        beginReset();
    }
    clear();
    appendVertices(vertices);
    if (opened) {
        endReset();
    }
    return true;
}

void TavMapPolyline::saveToJson(QJsonObject& json)
{
    _vertices.saveToJson(QLatin1String(jsonPolylineKey), json);
    setDirty(false);
}

bool TavMapPolyline::loadFromJson(const QJsonObject& json, QString& errorString)
{
    errorString.clear();
    // Clearing marks the polyline dirty, and after a failed read it stays that way, empty.
    clear();
    if (!_vertices.loadFromJson(json, QLatin1String(jsonPolylineKey), errorString)) {
        return false;
    }
    // Undoes the dirty mark set by clear, since the content now equals what was read.
    setDirty(false);
    emit pathChanged();
    return true;
}

void TavMapPolyline::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    // The model has a dirty flag of its own, which has to be lowered together with this one.
    if (!dirty) {
        _vertices.model()->setDirty(false);
    }
    emit dirtyChanged(dirty);
}

void TavMapPolyline::setInteractive(bool interactive)
{
    if (interactive == _interactive) {
        return;
    }
    _interactive = interactive;
    emit interactiveChanged(interactive);
}

void TavMapPolyline::setTraceMode(bool traceMode)
{
    if (traceMode == _traceMode) {
        return;
    }
    _traceMode = traceMode;
    emit traceModeChanged(traceMode);
}
