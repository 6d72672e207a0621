#pragma once

#include "Fact.h"

#include <QGeoCoordinate>
#include <QObject>

// A circle on the map: its centre, its radius fact in metres and how its
// direction of travel is drawn (the vehicle's orbit shows as one).
class TavMapCircle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate center READ center WRITE setCenter NOTIFY centerChanged)
    Q_PROPERTY(Fact* radius READ radius CONSTANT)
    Q_PROPERTY(bool showRotation READ showRotation WRITE setShowRotation NOTIFY showRotationChanged)
    Q_PROPERTY(bool clockwiseRotation READ clockwiseRotation WRITE setClockwiseRotation
                   NOTIFY clockwiseRotationChanged)

public:
    explicit TavMapCircle(QObject* parent = nullptr);

    QGeoCoordinate center() const { return _center; }
    Fact* radius() { return &_radius; }
    bool showRotation() const { return _showRotation; }
    bool clockwiseRotation() const { return _clockwiseRotation; }

    void setCenter(const QGeoCoordinate& center);
    void setShowRotation(bool showRotation);
    void setClockwiseRotation(bool clockwiseRotation);

signals:
    void centerChanged(const QGeoCoordinate& center);
    void showRotationChanged(bool showRotation);
    void clockwiseRotationChanged(bool clockwiseRotation);

private:
    QGeoCoordinate _center;
    Fact _radius{0, QStringLiteral("radius"), FactMetaData::ValueType_t::Double, this};
    bool _showRotation = false;
    bool _clockwiseRotation = true;
};
