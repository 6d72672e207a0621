#include "TavMapPolyline.h"

#include "KMLHelper.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMapShape.h"
#include "TavQGeoCoordinate.h"

TAV_LOGGING_CATEGORY(TavMapPolylineLog, "TavMapPolylineLog")

namespace {

const char* const jsonPolylineKey = "polyline";

} // namespace

TavMapPolyline::TavMapPolyline(QObject* parent)
    : QObject(parent)
    , _polylineModel(this)
{
    _init();
}

void TavMapPolyline::_init()
{
    connect(&_polylineModel, &QmlObjectListModel::countChanged, this, &TavMapPolyline::_polylineModelCountChanged);
    connect(&_polylineModel, &QmlObjectListModel::dirtyChanged, this, &TavMapPolyline::_polylineModelDirtyChanged);
    connect(this, &TavMapPolyline::countChanged, this, &TavMapPolyline::isValidChanged);
    connect(this, &TavMapPolyline::countChanged, this, &TavMapPolyline::isEmptyChanged);
}

void TavMapPolyline::_polylineModelCountChanged(int count)
{
    emit countChanged(count);
}

void TavMapPolyline::_polylineModelDirtyChanged(bool dirty)
{
    if (dirty) {
        setDirty(true);
    }
}

void TavMapPolyline::clear()
{
    _polylinePath.clear();
    emit pathChanged();
    _polylineModel.deleteAllAndClear();
    emit cleared();
    setDirty(true);
}

void TavMapPolyline::appendVertex(const QGeoCoordinate& coordinate)
{
    _polylinePath.append(QVariant::fromValue(coordinate));
    _polylineModel.append(new TavQGeoCoordinate(coordinate, this));
    emit pathChanged();
}

// Inside a reset the caller opened, the path is announced by its end.
void TavMapPolyline::appendVertices(const QList<QGeoCoordinate>& coordinates)
{
    const bool opened = !_resetActive;
    if (opened) {
        beginReset();
    }
    QList<QObject*> objects;
    for (const QGeoCoordinate& coordinate : coordinates) {
        _polylinePath.append(QVariant::fromValue(coordinate));
        objects.append(new TavQGeoCoordinate(coordinate, this));
    }
    if (!objects.isEmpty()) {
        _polylineModel.append(objects);
    }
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
    if (vertexIndex < 0 || vertexIndex > _polylinePath.count() - 1) {
        qCWarning(TavMapPolylineLog) << "Call to removeVertex with bad vertexIndex:count" << vertexIndex
                                     << _polylinePath.count();
        return;
    }
    if (_polylinePath.count() <= _minimumVertexCount) {
        return;
    }

    _polylineModel.removeAt(vertexIndex)->deleteLater();
    if (vertexIndex == _selectedVertex) {
        selectVertex(-1);
    } else if (vertexIndex < _selectedVertex) {
        selectVertex(_selectedVertex - 1);
    }
    _polylinePath.removeAt(vertexIndex);
    emit pathChanged();
}

void TavMapPolyline::adjustVertex(int vertexIndex, const QGeoCoordinate& coordinate)
{
    if (vertexIndex < 0 || vertexIndex > _polylinePath.count() - 1) {
        return;
    }
    _polylinePath[vertexIndex] = QVariant::fromValue(coordinate);
    emit pathChanged();
    _polylineModel.value<TavQGeoCoordinate>(vertexIndex)->setCoordinate(coordinate);
    setDirty(true);
}

// The selection follows its vertex when the split inserts before it, as
// the polygon's does, so the handle the user picked stays picked.
void TavMapPolyline::splitSegment(int vertexIndex)
{
    if (vertexIndex < 0 || vertexIndex > _polylinePath.count() - 2) {
        return;
    }
    const int nextIndex = vertexIndex + 1;
    const QGeoCoordinate newVertex =
        TavMapShape::greatCircleMidpoint(vertexCoordinate(vertexIndex), vertexCoordinate(nextIndex));

    _polylineModel.insert(nextIndex, new TavQGeoCoordinate(newVertex, this));
    _polylinePath.insert(nextIndex, QVariant::fromValue(newVertex));
    emit pathChanged();
    if (_selectedVertex >= 0 && vertexIndex < _selectedVertex) {
        selectVertex(_selectedVertex + 1);
    }
}

QGeoCoordinate TavMapPolyline::vertexCoordinate(int vertexIndex) const
{
    if (vertexIndex < 0 || vertexIndex >= _polylinePath.count()) {
        qCWarning(TavMapPolylineLog) << "TavMapPolyline::vertexCoordinate bad vertex requested";
        return QGeoCoordinate();
    }
    return _polylinePath[vertexIndex].value<QGeoCoordinate>();
}

void TavMapPolyline::selectVertex(int index)
{
    if (index == _selectedVertex) {
        return;
    }
    if (index < -1 || index >= count()) {
        qCWarning(TavMapPolylineLog).noquote()
            << QStringLiteral("TavMapPolyline: Selected vertex index (%1) is out of bounds! "
                              "Polyline vertices indexes range is [%2..%3].")
                   .arg(index)
                   .arg(0)
                   .arg(count() - 1);
        index = -1;
        if (index == _selectedVertex) {
            return;
        }
    }
    _selectedVertex = index;
    emit selectedVertexChanged(index);
}

void TavMapPolyline::beginReset()
{
    _resetActive = true;
    _polylineModel.beginReset();
}

void TavMapPolyline::endReset()
{
    _resetActive = false;
    _polylineModel.endReset();
    emit pathChanged();
}

double TavMapPolyline::length() const
{
    const QList<QGeoCoordinate> coordinates = _coordinateList();
    double meters = 0;
    for (int i = 1; i < coordinates.count(); ++i) {
        meters += coordinates[i - 1].distanceTo(coordinates[i]);
    }
    return meters;
}

QList<QPointF> TavMapPolyline::nedPolyline() const
{
    return TavMapShape::nedPoints(_coordinateList());
}

QList<QGeoCoordinate> TavMapPolyline::offsetPolyline(double distance) const
{
    QList<QGeoCoordinate> offsetVertices;
    if (_polylinePath.count() < _minimumVertexCount) {
        return offsetVertices;
    }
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
        if (edges[i - 1].intersects(edges[i], &corner) == QLineF::NoIntersection) {
            corner = edges[i].p1();
        }
        corners.append(corner);
    }
    corners.append(edges.last().p2());

    const QGeoCoordinate origin = vertexCoordinate(0);
    for (const QPointF& corner : qAsConst(corners)) {
        offsetVertices.append(TavMapShape::fromNedPoint(corner, origin));
    }
    return offsetVertices;
}

bool TavMapPolyline::loadKMLFile(const QString& file)
{
    QString errorString;
    QList<QGeoCoordinate> vertices;
    if (!KMLHelper::loadPolylineFromFile(file, vertices, errorString)) {
        tavApp()->showAppMessage(errorString);
        return false;
    }
    const bool opened = !_resetActive;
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

QList<QGeoCoordinate> TavMapPolyline::_coordinateList() const
{
    return TavMapShape::coordinateList(_polylinePath);
}

void TavMapPolyline::saveToJson(QJsonObject& json)
{
    TavMapShape::saveVertices(_polylinePath, QLatin1String(jsonPolylineKey), json);
    setDirty(false);
}

bool TavMapPolyline::loadFromJson(const QJsonObject& json, QString& errorString)
{
    errorString.clear();
    clear();
    QVariantList path;
    if (!TavMapShape::loadVertices(json, QLatin1String(jsonPolylineKey), path, errorString)) {
        return false;
    }
    _polylinePath = path;
    QList<QObject*> objects;
    for (const QVariant& vertex : qAsConst(_polylinePath)) {
        objects.append(new TavQGeoCoordinate(vertex.value<QGeoCoordinate>(), this));
    }
    if (!objects.isEmpty()) {
        _polylineModel.append(objects);
    }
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
    if (!dirty) {
        _polylineModel.setDirty(false);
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
