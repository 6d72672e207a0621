#pragma once

#include <QGeoCoordinate>
#include <QObject>

// One coordinate for QML with a dirty flag: a vertex of an editable map
// polygon or polyline. Its owner deletes it, never the QML engine.
class TavQGeoCoordinate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate coordinate READ coordinate WRITE setCoordinate NOTIFY coordinateChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)

public:
    TavQGeoCoordinate(const QGeoCoordinate& coordinate, QObject* parent);

    QGeoCoordinate coordinate() const { return _coordinate; }
    bool dirty() const { return _dirty; }

    void setCoordinate(const QGeoCoordinate& coordinate);
    void setDirty(bool dirty);

signals:
    void coordinateChanged(QGeoCoordinate coordinate);
    void dirtyChanged(bool dirty);

private:
    QGeoCoordinate _coordinate;
    bool _dirty = false;
};
