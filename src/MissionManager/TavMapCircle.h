#pragma once

#include "Fact.h"

#include <QGeoCoordinate>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

// An editable circle on the map: its centre, its radius fact in metres and
// how its direction of travel is drawn. A geofence circle and the vehicle's
// orbit show as one.
class TavMapCircle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(QGeoCoordinate center READ center WRITE setCenter NOTIFY centerChanged)
    Q_PROPERTY(Fact* radius READ radius CONSTANT)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)
    Q_PROPERTY(bool showRotation READ showRotation WRITE setShowRotation NOTIFY showRotationChanged)
    Q_PROPERTY(bool clockwiseRotation READ clockwiseRotation WRITE setClockwiseRotation
                   NOTIFY clockwiseRotationChanged)

public:
    explicit TavMapCircle(QObject* parent = nullptr);
    TavMapCircle(const QGeoCoordinate& center, double radius, bool showRotation, bool clockwiseRotation,
                 QObject* parent = nullptr);
    // Starts clean and not interactive.
    TavMapCircle(const TavMapCircle& other, QObject* parent = nullptr);

    bool dirty() const { return _dirty; }
    QGeoCoordinate center() const { return _center; }
    Fact* radius() { return &_radius; }
    const Fact* radius() const { return &_radius; }
    bool interactive() const { return _interactive; }
    bool showRotation() const { return _showRotation; }
    bool clockwiseRotation() const { return _clockwiseRotation; }

    void setDirty(bool dirty);
    void setCenter(const QGeoCoordinate& center);
    void setInteractive(bool interactive);
    void setShowRotation(bool showRotation);
    void setClockwiseRotation(bool clockwiseRotation);

    // Writes "circle" into json; the dirty flag is left as it is.
    void saveToJson(QJsonObject& json);
    // Reads "circle"; on failure centre and radius are kept.
    bool loadFromJson(const QJsonObject& json, QString& errorString);

    static constexpr const char* radiusFactName = "Radius";
    // A radius goes to a vehicle as a float, and a circle needs one above zero.
    static bool isSendableRadius(double radius);

signals:
    void dirtyChanged(bool dirty);
    void centerChanged(QGeoCoordinate center);
    void interactiveChanged(bool interactive);
    void showRotationChanged(bool showRotation);
    void clockwiseRotationChanged(bool clockwiseRotation);

public slots:
    void _setDirty();

private:
    void _init();

    bool _dirty = false;
    QGeoCoordinate _center;
    Fact _radius;
    bool _interactive = false;
    bool _showRotation = false;
    bool _clockwiseRotation = true;
    QMap<QString, FactMetaData*> _metaDataMap;
};
