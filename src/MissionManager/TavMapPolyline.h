#pragma once

#include "QmlObjectListModel.h"
#include "TavMapVertexList.h"

#include <QGeoCoordinate>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariantList>

// An editable open polyline on the map: the centre line of a corridor. Like
// the map polygon it keeps its vertices as the drawn path and as a model of
// vertex objects for the handles, always equal to each other.
class TavMapPolyline : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QVariantList path READ path NOTIFY pathChanged)
    Q_PROPERTY(QmlObjectListModel* pathModel READ pathModel CONSTANT)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)
    Q_PROPERTY(bool isValid READ isValid NOTIFY isValidChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY isEmptyChanged)
    Q_PROPERTY(bool traceMode READ traceMode WRITE setTraceMode NOTIFY traceModeChanged)
    Q_PROPERTY(int selectedVertex READ selectedVertex WRITE selectVertex NOTIFY selectedVertexChanged)

public:
    explicit TavMapPolyline(QObject* parent = nullptr);

    Q_INVOKABLE void clear();
    Q_INVOKABLE void appendVertex(const QGeoCoordinate& coordinate);
    Q_INVOKABLE void removeVertex(int vertexIndex);
    // An entry that is no coordinate becomes an invalid coordinate.
    Q_INVOKABLE void appendVertices(const QVariantList& varCoordinates);
    Q_INVOKABLE void adjustVertex(int vertexIndex, const QGeoCoordinate& coordinate);
    Q_INVOKABLE void splitSegment(int vertexIndex);
    Q_INVOKABLE bool loadKMLFile(const QString& file);
    Q_INVOKABLE void beginReset();
    Q_INVOKABLE void endReset();
    Q_INVOKABLE QGeoCoordinate vertexCoordinate(int vertexIndex) const;

    void appendVertices(const QList<QGeoCoordinate>& coordinates);
    void selectVertex(int index);

    int count() const { return _vertices.count(); }
    QVariantList path() const { return _vertices.path(); }
    QmlObjectListModel* pathModel() { return _vertices.model(); }
    bool dirty() const { return _dirty; }
    bool interactive() const { return _interactive; }
    bool isValid() const { return _vertices.handleCount() >= _minimumVertexCount; }
    bool empty() const { return _vertices.handleCount() == 0; }
    bool traceMode() const { return _traceMode; }
    int selectedVertex() const { return _selectedVertex; }

    void setDirty(bool dirty);
    void setInteractive(bool interactive);
    void setTraceMode(bool traceMode);

    // x east, y north in metres about vertex 0.
    QList<QPointF> nedPolyline() const;
    // A copy moved sideways by distance metres, positive to the left of the
    // direction of travel; the polyline itself is not changed.
    QList<QGeoCoordinate> offsetPolyline(double distance) const;
    // In metres, along the great circles between the vertices.
    double length() const;

    // Writes "polyline" and counts as saved.
    void saveToJson(QJsonObject& json);
    // Reads "polyline"; on failure the polyline is left empty.
    bool loadFromJson(const QJsonObject& json, QString& errorString);

signals:
    void countChanged(int count);
    void pathChanged();
    void dirtyChanged(bool dirty);
    void cleared();
    void interactiveChanged(bool interactive);
    void isValidChanged();
    void isEmptyChanged();
    void traceModeChanged(bool traceMode);
    void selectedVertexChanged(int index);

private slots:
    void _polylineModelCountChanged(int count);
    void _polylineModelDirtyChanged(bool dirty);

private:
    void _init();

    static constexpr int _minimumVertexCount = 2;

    TavMapVertexList _vertices;
    bool _dirty = false;
    bool _interactive = false;
    bool _traceMode = false;
    int _selectedVertex = -1;
};
