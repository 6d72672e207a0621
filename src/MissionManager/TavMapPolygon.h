#pragma once

#include "QmlObjectListModel.h"
#include "TavMapVertexList.h"

#include <QDomElement>
#include <QGeoCoordinate>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariantList>

class KMLDomDocument;

// An editable closed polygon on the map: a survey area, a geofence zone.
// It keeps its vertices twice, as the path QML draws and as a model of
// vertex objects for the per-vertex handles, always equal to each other.
// Operations that rebuild the whole polygon do it inside one model reset,
// so the handles are rebuilt once.
class TavMapPolygon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QVariantList path READ path NOTIFY pathChanged)
    Q_PROPERTY(double area READ area NOTIFY pathChanged)
    Q_PROPERTY(QmlObjectListModel* pathModel READ pathModel CONSTANT)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(QGeoCoordinate center READ center WRITE setCenter NOTIFY centerChanged)
    Q_PROPERTY(bool centerDrag READ centerDrag WRITE setCenterDrag NOTIFY centerDragChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)
    Q_PROPERTY(bool isValid READ isValid NOTIFY isValidChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY isEmptyChanged)
    Q_PROPERTY(bool traceMode READ traceMode WRITE setTraceMode NOTIFY traceModeChanged)
    Q_PROPERTY(bool showAltColor READ showAltColor WRITE setShowAltColor NOTIFY showAltColorChanged)
    Q_PROPERTY(int selectedVertex READ selectedVertex WRITE selectVertex NOTIFY selectedVertexChanged)

public:
    // Fewer vertices enclose no area.
    static constexpr int minimumVertexCount = 3;

    explicit TavMapPolygon(QObject* parent = nullptr);

    // Takes the other's vertices; the result counts as an unsaved change.
    TavMapPolygon& operator=(const TavMapPolygon& other);

    Q_INVOKABLE void clear();
    Q_INVOKABLE void appendVertex(const QGeoCoordinate& coordinate);
    Q_INVOKABLE void removeVertex(int vertexIndex);
    // An entry that is no coordinate becomes an invalid coordinate.
    Q_INVOKABLE void appendVertices(const QVariantList& varCoordinates);
    Q_INVOKABLE void adjustVertex(int vertexIndex, const QGeoCoordinate& coordinate);
    Q_INVOKABLE void splitPolygonSegment(int vertexIndex);
    Q_INVOKABLE bool containsCoordinate(const QGeoCoordinate& coordinate) const;
    Q_INVOKABLE void offset(double distance);
    Q_INVOKABLE bool loadKMLOrSHPFile(const QString& file);
    Q_INVOKABLE QGeoCoordinate vertexCoordinate(int vertexIndex) const;
    Q_INVOKABLE void verifyClockwiseWinding();
    Q_INVOKABLE void beginReset();
    Q_INVOKABLE void endReset();

    void appendVertices(const QList<QGeoCoordinate>& coordinates);
    void selectVertex(int index);

    int count() const { return _vertices.count(); }
    QVariantList path() const { return _vertices.path(); }
    double area() const;
    QmlObjectListModel* pathModel() { return _vertices.model(); }
    bool dirty() const { return _dirty; }
    QGeoCoordinate center() const { return _center; }
    bool centerDrag() const { return _centerDrag; }
    bool interactive() const { return _interactive; }
    bool isValid() const { return _vertices.handleCount() >= minimumVertexCount; }
    bool empty() const { return _vertices.handleCount() == 0; }
    bool traceMode() const { return _traceMode; }
    bool showAltColor() const { return _showAltColor; }
    int selectedVertex() const { return _selectedVertex; }

    void setDirty(bool dirty);
    void setCenter(const QGeoCoordinate& newCenter);
    void setCenterDrag(bool centerDrag);
    void setInteractive(bool interactive);
    void setTraceMode(bool traceMode);
    void setShowAltColor(bool showAltColor);

    QList<QGeoCoordinate> coordinateList() const;
    // x east, y north in metres about vertex 0, one point per vertex object.
    QList<QPointF> nedPolygon() const;

    // Writes "polygon" and counts as saved.
    void saveToJson(QJsonObject& json);
    // Reads "polygon"; on failure the polygon is left empty.
    bool loadFromJson(const QJsonObject& json, QString& errorString);

    // The "Polygon" element with its closed outer ring.
    QDomElement kmlPolygonElement(KMLDomDocument& domDocument) const;

signals:
    void countChanged(int count);
    void pathChanged();
    void dirtyChanged(bool dirty);
    void cleared();
    void centerChanged(QGeoCoordinate center);
    void centerDragChanged(bool centerDrag);
    void interactiveChanged(bool interactive);
    void isValidChanged();
    void isEmptyChanged();
    void traceModeChanged(bool traceMode);
    void showAltColorChanged(bool showAltColor);
    void selectedVertexChanged(int index);

private slots:
    void _polygonModelCountChanged(int count);
    void _polygonModelDirtyChanged(bool dirty);
    void _updateCenter();

private:
    void _init();
    // Open a reset unless one is active; close only the one opened here.
    bool _openOwnModelReset();
    void _closeOwnModelReset(bool opened);
    // Replaces every vertex inside one model reset.
    void _replaceVertices(const QList<QGeoCoordinate>& coordinates);

    TavMapVertexList _vertices;
    bool _dirty = false;
    QGeoCoordinate _center;
    bool _centerDrag = false;
    bool _ignoreCenterUpdates = false;
    bool _interactive = false;
    bool _traceMode = false;
    bool _showAltColor = false;
    int _selectedVertex = -1;
};
