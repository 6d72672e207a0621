#pragma once

#include "TavMapCircle.h"

#include <QGeoCoordinate>
#include <QJsonObject>
#include <QString>

// A geofence zone bounded by a circle: the vehicle stays inside an
// inclusion zone and outside an exclusion zone.
class TavFenceCircle : public TavMapCircle
{
    Q_OBJECT
    Q_PROPERTY(bool inclusion READ inclusion WRITE setInclusion NOTIFY inclusionChanged)

public:
    explicit TavFenceCircle(QObject* parent = nullptr);
    TavFenceCircle(const QGeoCoordinate& center, double radius, bool inclusion, QObject* parent = nullptr);
    // Starts clean, like the circle it copies.
    TavFenceCircle(const TavFenceCircle& other, QObject* parent = nullptr);

    bool inclusion() const { return _inclusion; }
    void setInclusion(bool inclusion);

    // The versioned form of plan files; the dirty flag is left as it is.
    void saveToJson(QJsonObject& json);
    bool loadFromJson(const QJsonObject& json, QString& errorString);

signals:
    void inclusionChanged(bool inclusion);

private:
    void _init();

    bool _inclusion = true;
};
