#pragma once

#include "QmlObjectListModel.h"

#include <QGeoCoordinate>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QVariantList>

class QJsonObject;

// The vertices of an editable map shape, held twice: the path QML draws and
// the model of vertex objects its handles bind to. Every operation changes
// both alike; the shape announces the change.
class TavMapVertexList
{
public:
    using Category = const QLoggingCategory& (*)();

    // shapeName ("Polygon", "Polyline") names the shape in warnings, which
    // go to the owner's category. The vertex objects are the owner's children.
    TavMapVertexList(QObject* owner, const char* shapeName, Category category);

    TavMapVertexList(const TavMapVertexList&) = delete;
    TavMapVertexList& operator=(const TavMapVertexList&) = delete;

    QmlObjectListModel* model() { return &_model; }
    int handleCount() const { return _model.count(); }
    const QVariantList& path() const { return _path; }
    int count() const { return _path.count(); }
    bool contains(int index) const { return index >= 0 && index < _path.count(); }
    QGeoCoordinate coordinate(int index) const { return _path[index].value<QGeoCoordinate>(); }
    QList<QGeoCoordinate> coordinates() const;
    QList<QGeoCoordinate> handleCoordinates() const;

    void append(const QGeoCoordinate& coordinate);
    // One model insert for all of them.
    void append(const QList<QGeoCoordinate>& coordinates);
    void insert(int index, const QGeoCoordinate& coordinate);
    void setPathCoordinate(int index, const QGeoCoordinate& coordinate);
    // Moving a handle marks it, and so the model, dirty.
    void setHandleCoordinate(int index, const QGeoCoordinate& coordinate);
    // The vertex object is deleted once queued events that name it have run.
    void removeAt(int index);
    void removePathAfterFirst();
    void clear();

    // One model reset around several changes; QML rebuilds the handles once.
    void beginReset();
    void endReset();
    bool resetActive() const { return _resetActive; }

    // The selection after removing a vertex: it follows its vertex, and a
    // removed selected vertex leaves none.
    static int selectionAfterRemoval(int selected, int removed);
    // index when it names a vertex or none (-1); none, with a warning, else.
    int checkedSelection(int index) const;

    // Reads the vertex array under key; on failure both lists stay empty.
    bool loadFromJson(const QJsonObject& json, const QString& key, QString& errorString);
    void saveToJson(const QString& key, QJsonObject& json) const;

private:
    QObject* _owner;
    const char* _shapeName;
    Category _category;
    QVariantList _path;
    QmlObjectListModel _model;
    bool _resetActive = false;
};
