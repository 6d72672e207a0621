#pragma once

#include "Fact.h"

#include <QGeoCoordinate>
#include <QObject>
#include <QVariantList>

// One rally point of a plan: a place to return or land at, held as three
// facts so that the editor shows its values with units and decimals.
// GUI thread.
class RallyPoint : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate coordinate READ coordinate WRITE setCoordinate NOTIFY coordinateChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(QVariantList textFieldFacts MEMBER _textFieldFacts CONSTANT)

public:
    // A coordinate other than (0, 0, 0) leaves the new point dirty.
    RallyPoint(const QGeoCoordinate& coordinate, QObject* parent);

    // The altitude is relative to home.
    QGeoCoordinate coordinate() const;
    void setCoordinate(const QGeoCoordinate& coordinate);
    bool dirty() const { return _dirty; }
    void setDirty(bool dirty);

    // Metres above home of a point placed without an altitude of its own.
    static double defaultRelativeAltitude();

signals:
    void coordinateChanged(const QGeoCoordinate& coordinate);
    void dirtyChanged(bool dirty);

private slots:
    void _sendCoordinateChanged();

private:
    bool _dirty = false;
    Fact _longitudeFact;
    Fact _latitudeFact;
    Fact _altitudeFact;
    QVariantList _textFieldFacts;
};
