/*
 * Keeps the path list and the handle model of a shape in step and offers the index, selection and
 * JSON helpers its owner builds on. It emits no signal of its own: the owner listens to the model
 * and announces path changes. Index arguments of the editing methods are not checked here, so
 * owners call contains first. setPathCoordinate, setHandleCoordinate and removePathAfterFirst
 * touch one side alone, and the caller has to bring the other in line.
 */
#include "TavMapVertexList.h"

#include "JsonHelper.h"
#include "TavMapShape.h"
#include "TavQGeoCoordinate.h"

#include <QJsonObject>
#include <QJsonValue>

TavMapVertexList::TavMapVertexList(QObject* owner, const char* shapeName, Category category)
    : _owner(owner)
    , _shapeName(shapeName)
    , _category(category)
    , _model(owner)
{
}

QList<QGeoCoordinate> TavMapVertexList::coordinates() const
{
    return TavMapShape::coordinateList(_path);
}

QList<QGeoCoordinate> TavMapVertexList::handleCoordinates() const
{
    QList<QGeoCoordinate> handles;
    for (int i = 0; i < _model.count(); ++i) {
        // Read from the vertex objects and not from the path, so between setPathCoordinate and
        // setHandleCoordinate the result differs from coordinates().
        handles.append(_model.value<TavQGeoCoordinate>(i)->coordinate());
    }
    return handles;
}

void TavMapVertexList::append(const QGeoCoordinate& coordinate)
{
    _path.append(QVariant::fromValue(coordinate));
    _model.append(new TavQGeoCoordinate(coordinate, _owner));
}

void TavMapVertexList::append(const QList<QGeoCoordinate>& coordinates)
{
    // An empty list returns before the model is touched.
    if (coordinates.isEmpty()) {
        return;
    }
    QList<QObject*> handles;
    for (const QGeoCoordinate& coordinate : coordinates) {
        _path.append(QVariant::fromValue(coordinate));
        handles.append(new TavQGeoCoordinate(coordinate, _owner));
    }
    _model.append(handles);
}

void TavMapVertexList::insert(int index, const QGeoCoordinate& coordinate)
{
    // Here and in removeAt the model changes before the path, in append after it. A slot run by
    // the model's signals cannot count on both having the same length.
    _model.insert(index, new TavQGeoCoordinate(coordinate, _owner));
    _path.insert(index, QVariant::fromValue(coordinate));
}

void TavMapVertexList::setPathCoordinate(int index, const QGeoCoordinate& coordinate)
{
    _path[index] = QVariant::fromValue(coordinate);
}

void TavMapVertexList::setHandleCoordinate(int index, const QGeoCoordinate& coordinate)
{
    _model.value<TavQGeoCoordinate>(index)->setCoordinate(coordinate);
}

void TavMapVertexList::removeAt(int index)
{
    _model.removeAt(index)->deleteLater();
    _path.removeAt(index);
}

void TavMapVertexList::removePathAfterFirst()
{
    // Keeps the first vertex of the path and leaves an empty path empty; the handles stay as they
    // are.
    while (_path.count() > 1) {
        _path.removeLast();
    }
}

void TavMapVertexList::clear()
{
    _path.clear();
    _model.deleteAllAndClear();
}

void TavMapVertexList::beginReset()
{
    // The flag is a plain bool and does not count nested resets, so callers ask resetActive before
    // opening one.
    _resetActive = true;
    _model.beginReset();
}

void TavMapVertexList::endReset()
{
    _resetActive = false;
    _model.endReset();
}

int TavMapVertexList::selectionAfterRemoval(int selected, int removed)
{
    if (removed == selected) {
        return -1;
    }
    // Selected 3 and removed 1 gives 2; selected 1 and removed 3 stays 1. With no selection, -1,
    // no removed index is smaller, so it stays -1.
    return removed < selected ? selected - 1 : selected;
}

int TavMapVertexList::checkedSelection(int index) const
{
    if (index >= -1 && index < count()) {
        return index;
    }
    qCWarning(_category).noquote() << QStringLiteral("TavMap%1: Selected vertex index (%2) is out of bounds! "
                                                     "%1 vertices indexes range is [%3..%4].")
                                          .arg(QLatin1String(_shapeName))
                                          .arg(index)
                                          .arg(0)
                                          .arg(count() - 1);
    return -1;
}

bool TavMapVertexList::loadFromJson(const QJsonObject& json, const QString& key, QString& errorString)
{
    // Read whole before anything is kept: a half-read shape is never shown.
    QVariantList path;
    if (!JsonHelper::validateRequiredKeys(json, {key}, errorString) ||
        !JsonHelper::loadGeoCoordinateArray(json.value(key), false, path, errorString)) {
        return false;
    }
    // Loading appends to what is there; an owner that wants to replace its vertices clears first,
    // as TavMapPolyline::loadFromJson does.
    append(TavMapShape::coordinateList(path));
    return true;
}

void TavMapVertexList::saveToJson(const QString& key, QJsonObject& json) const
{
    QJsonValue vertices;
    JsonHelper::saveGeoCoordinateArray(_path, vertices);
    json.insert(key, vertices);
}
