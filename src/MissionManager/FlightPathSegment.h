#pragma once

#include "SettleTimer.h"
#include "TerrainPathQuery.h"

#include <QGeoCoordinate>
#include <QObject>
#include <QPointer>
#include <QVariantList>

// One straight leg of the planned path between two flown items, with the
// terrain heights along it and whether the straight climb or descent passes
// below the terrain. The heights are asked for once the ends have settled, so
// a dragged item costs one query per leg. Writes from QML only store and
// signal. GUI thread.
class FlightPathSegment : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate coordinate1 MEMBER _coord1 NOTIFY coordinate1Changed)
    Q_PROPERTY(QGeoCoordinate coordinate2 MEMBER _coord2 NOTIFY coordinate2Changed)
    Q_PROPERTY(double coord1AMSLAlt MEMBER _coord1AMSLAlt NOTIFY coord1AMSLAltChanged)
    Q_PROPERTY(double coord2AMSLAlt MEMBER _coord2AMSLAlt NOTIFY coord2AMSLAltChanged)
    Q_PROPERTY(bool specialVisual READ specialVisual WRITE setSpecialVisual NOTIFY specialVisualChanged)
    Q_PROPERTY(QVariantList amslTerrainHeights MEMBER _amslTerrainHeights NOTIFY amslTerrainHeightsChanged)
    Q_PROPERTY(double distanceBetween MEMBER _distanceBetween NOTIFY distanceBetweenChanged)
    Q_PROPERTY(double finalDistanceBetween MEMBER _finalDistanceBetween NOTIFY finalDistanceBetweenChanged)
    Q_PROPERTY(double totalDistance MEMBER _totalDistance NOTIFY totalDistanceChanged)
    Q_PROPERTY(bool terrainCollision MEMBER _terrainCollision NOTIFY terrainCollisionChanged)
    Q_PROPERTY(SegmentType segmentType MEMBER _segmentType CONSTANT)

public:
    enum SegmentType {
        SegmentTypeTakeoff = 0,
        SegmentTypeGeneric = 1,
        SegmentTypeLand = 2,
        SegmentTypeTerrainFrame = 3,
    };
    Q_ENUM(SegmentType)

    FlightPathSegment(SegmentType segmentType, const QGeoCoordinate& coord1, double coord1AMSLAlt,
                      const QGeoCoordinate& coord2, double coord2AMSLAlt, bool queryTerrainData, QObject* parent);

    static constexpr int terrainQueryDelayMs = 200;

    QGeoCoordinate coordinate1() const { return _coord1; }
    QGeoCoordinate coordinate2() const { return _coord2; }
    double coord1AMSLAlt() const { return _coord1AMSLAlt; }
    double coord2AMSLAlt() const { return _coord2AMSLAlt; }
    bool specialVisual() const { return _specialVisual; }
    QVariantList amslTerrainHeights() const { return _amslTerrainHeights; }
    double distanceBetween() const { return _distanceBetween; }
    double finalDistanceBetween() const { return _finalDistanceBetween; }
    double totalDistance() const { return _totalDistance; }
    bool terrainCollision() const { return _terrainCollision; }
    SegmentType segmentType() const { return _segmentType; }
    // A terrain query waits for the ends to settle; tests shorten the wait.
    void setTerrainQueryDelay(int delayMs) { _delayedTerrainPathQuery.setDelay(delayMs); }
    bool terrainQueryScheduled() const { return _delayedTerrainPathQuery.isActive(); }

    void setSpecialVisual(bool specialVisual);

signals:
    void coordinate1Changed(const QGeoCoordinate& coordinate);
    void coordinate2Changed(const QGeoCoordinate& coordinate);
    void coord1AMSLAltChanged();
    void coord2AMSLAltChanged();
    void specialVisualChanged(bool specialVisual);
    void amslTerrainHeightsChanged();
    void distanceBetweenChanged(double distanceBetween);
    void finalDistanceBetweenChanged(double finalDistanceBetween);
    void totalDistanceChanged(double totalDistance);
    void terrainCollisionChanged(bool terrainCollision);

public slots:
    void setCoordinate1(const QGeoCoordinate& coordinate);
    void setCoordinate2(const QGeoCoordinate& coordinate);
    void setCoord1AMSLAlt(double alt);
    void setCoord2AMSLAlt(double alt);

private slots:
    void _sendTerrainPathQuery();
    void _terrainDataReceived(bool success, const TerrainPathQuery::PathHeightInfo_t& pathHeightInfo);
    void _updateTotalDistance();
    void _updateTerrainCollision();

private:
    QGeoCoordinate _coord1;
    QGeoCoordinate _coord2;
    double _coord1AMSLAlt;
    double _coord2AMSLAlt;
    bool _specialVisual = false;
    QVariantList _amslTerrainHeights;
    double _distanceBetween = 0;
    double _finalDistanceBetween = 0;
    double _totalDistance = 0;
    bool _terrainCollision = false;
    const SegmentType _segmentType;
    const bool _queryTerrainData;
    SettleTimer _delayedTerrainPathQuery{terrainQueryDelayMs};
    // Only the newest query's answer is taken; a replaced one deletes itself.
    QPointer<TerrainPathQuery> _currentTerrainPathQuery;
};
