#include "FlightPathSegment.h"

#include "Tav.h"
#include "TavLoggingCategory.h"

#include <cmath>

TAV_LOGGING_CATEGORY(FlightPathSegmentLog, "FlightPathSegmentLog")

FlightPathSegment::FlightPathSegment(SegmentType segmentType, const QGeoCoordinate& coord1, double coord1AMSLAlt,
                                     const QGeoCoordinate& coord2, double coord2AMSLAlt, bool queryTerrainData,
                                     QObject* parent)
    : QObject(parent)
    , _coord1(coord1)
    , _coord2(coord2)
    , _coord1AMSLAlt(coord1AMSLAlt)
    , _coord2AMSLAlt(coord2AMSLAlt)
    , _segmentType(segmentType)
    , _queryTerrainData(queryTerrainData)
{
    _delayedTerrainPathQueryTimer.setSingleShot(true);
    _delayedTerrainPathQueryTimer.setInterval(terrainQueryDelayMs);
    connect(&_delayedTerrainPathQueryTimer, &QTimer::timeout, this, &FlightPathSegment::_sendTerrainPathQuery);

    connect(this, &FlightPathSegment::coord1AMSLAltChanged, this, &FlightPathSegment::_updateTerrainCollision);
    connect(this, &FlightPathSegment::coord2AMSLAltChanged, this, &FlightPathSegment::_updateTerrainCollision);
    connect(this, &FlightPathSegment::amslTerrainHeightsChanged, this, &FlightPathSegment::_updateTerrainCollision);

    _updateTotalDistance();
    qCDebug(FlightPathSegmentLog) << this << "new" << coord1 << coord2 << coord1AMSLAlt << coord2AMSLAlt
                                  << _totalDistance;
    _endsChanged();
}

void FlightPathSegment::setSpecialVisual(bool specialVisual)
{
    if (specialVisual == _specialVisual) {
        return;
    }
    _specialVisual = specialVisual;
    emit specialVisualChanged(specialVisual);
}

void FlightPathSegment::setCoordinate1(const QGeoCoordinate& coordinate)
{
    if (coordinate == _coord1) {
        return;
    }
    _coord1 = coordinate;
    emit coordinate1Changed(coordinate);
    _updateTotalDistance();
    _endsChanged();
}

void FlightPathSegment::setCoordinate2(const QGeoCoordinate& coordinate)
{
    if (coordinate == _coord2) {
        return;
    }
    _coord2 = coordinate;
    emit coordinate2Changed(coordinate);
    _updateTotalDistance();
    _endsChanged();
}

void FlightPathSegment::setCoord1AMSLAlt(double alt)
{
    if (Tav::fuzzyCompare(alt, _coord1AMSLAlt)) {
        return;
    }
    _coord1AMSLAlt = alt;
    emit coord1AMSLAltChanged();
}

void FlightPathSegment::setCoord2AMSLAlt(double alt)
{
    if (Tav::fuzzyCompare(alt, _coord2AMSLAlt)) {
        return;
    }
    _coord2AMSLAlt = alt;
    emit coord2AMSLAltChanged();
}

// Old heights describe another path: they go at once, the new ones follow the query.
void FlightPathSegment::_endsChanged()
{
    if (!_amslTerrainHeights.isEmpty()) {
        _amslTerrainHeights.clear();
        emit amslTerrainHeightsChanged();
    }
    if (_queryTerrainData && _coord1.isValid() && _coord2.isValid()) {
        _delayedTerrainPathQueryTimer.start();
    }
}

void FlightPathSegment::_sendTerrainPathQuery()
{
    // Only the newest answer counts; a query still waiting is dropped, and
    // one waiting when the segment goes goes with it.
    if (_currentTerrainPathQuery) {
        _currentTerrainPathQuery->deleteLater();
    }
    _currentTerrainPathQuery = new TerrainPathQuery(true /* autoDelete */);
    _currentTerrainPathQuery->setParent(this);
    connect(_currentTerrainPathQuery, &TerrainPathQuery::terrainDataReceived, this,
            &FlightPathSegment::_terrainDataReceived);
    _currentTerrainPathQuery->requestData(_coord1, _coord2);
}

void FlightPathSegment::_terrainDataReceived(bool success, const TerrainPathQuery::PathHeightInfo_t& pathHeightInfo)
{
    _currentTerrainPathQuery = nullptr;
    if (!Tav::fuzzyCompare(pathHeightInfo.distanceBetween, _distanceBetween)) {
        _distanceBetween = pathHeightInfo.distanceBetween;
        emit distanceBetweenChanged(_distanceBetween);
    }
    if (!Tav::fuzzyCompare(pathHeightInfo.finalDistanceBetween, _finalDistanceBetween)) {
        _finalDistanceBetween = pathHeightInfo.finalDistanceBetween;
        emit finalDistanceBetweenChanged(_finalDistanceBetween);
    }
    _amslTerrainHeights.clear();
    if (success) {
        for (double height : pathHeightInfo.heights) {
            _amslTerrainHeights.append(height);
        }
    }
    emit amslTerrainHeightsChanged();
}

void FlightPathSegment::_updateTotalDistance()
{
    _setTotalDistance(_coord1.isValid() && _coord2.isValid() ? _coord1.distanceTo(_coord2) : 0);
}

void FlightPathSegment::_setTotalDistance(double totalDistance)
{
    if (Tav::fuzzyCompare(totalDistance, _totalDistance)) {
        return;
    }
    _totalDistance = totalDistance;
    emit totalDistanceChanged(totalDistance);
}

// The leg's altitude changes linearly from one end to the other; a take-off or
// landing leg meets the ground by design and never collides.
void FlightPathSegment::_updateTerrainCollision()
{
    if (_segmentType == SegmentTypeTakeoff || _segmentType == SegmentTypeLand || _amslTerrainHeights.isEmpty() ||
        std::isnan(_coord1AMSLAlt) || std::isnan(_coord2AMSLAlt)) {
        _setTerrainCollision(false);
        return;
    }
    const int lastIndex = _amslTerrainHeights.count() - 1;
    const double pathLength = lastIndex > 0 ? (lastIndex - 1) * _distanceBetween + _finalDistanceBetween : 0;
    const double slope = pathLength > 0 ? (_coord2AMSLAlt - _coord1AMSLAlt) / pathLength : 0;
    for (int index = 0; index <= lastIndex; ++index) {
        const double distance = index == lastIndex ? pathLength : index * _distanceBetween;
        if (_amslTerrainHeights[index].toDouble() > _coord1AMSLAlt + slope * distance) {
            _setTerrainCollision(true);
            return;
        }
    }
    _setTerrainCollision(false);
}

void FlightPathSegment::_setTerrainCollision(bool terrainCollision)
{
    if (terrainCollision == _terrainCollision) {
        return;
    }
    _terrainCollision = terrainCollision;
    emit terrainCollisionChanged(terrainCollision);
}

#include "moc_FlightPathSegment.cpp"
