#pragma once

#include "TavMapPolygon.h"

#include <QJsonObject>
#include <QString>

// A geofence zone bounded by a polygon: the vehicle stays inside an
// inclusion zone and outside an exclusion zone.
class TavFencePolygon : public TavMapPolygon
{
    Q_OBJECT
    Q_PROPERTY(bool inclusion READ inclusion WRITE setInclusion NOTIFY inclusionChanged)

public:
    explicit TavFencePolygon(bool inclusion, QObject* parent = nullptr);
    // A copy is an unsaved change of the plan: it starts dirty.
    TavFencePolygon(const TavFencePolygon& other, QObject* parent = nullptr);

    bool inclusion() const { return _inclusion; }
    void setInclusion(bool inclusion);

    // The versioned form of plan files; counts as saved.
    void saveToJson(QJsonObject& json);
    // A polygon of fewer than minimumVertexCount vertices is refused, and
    // left empty: a vehicle would refuse it only after the mission had gone.
    bool loadFromJson(const QJsonObject& json, QString& errorString);

signals:
    void inclusionChanged(bool inclusion);

public slots:
    void _setDirty();

private:
    void _init();

    bool _inclusion = true;
};
