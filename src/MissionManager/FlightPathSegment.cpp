#include "FlightPathSegment.h"

#include "Tav.h"
#include "TavLoggingCategory.h"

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
    connect(&_delayedTerrainPathQuery, &SettleTimer::settled, this, &FlightPathSegment::_sendTerrainPathQuery);

    _updateTotalDistance();
    qCDebug(FlightPathSegmentLog) << this << "new" << coord1 << coord2 << coord1AMSLAlt << coord2AMSLAlt
                                  << _totalDistance;
    // Like a moved end: a route of thousands of legs made in one pass asked
    // for all their heights in that pass, and legs remade by an edit right
    // after asked twice.
    if (_queryTerrainData) {
        _delayedTerrainPathQuery.restart();
    }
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
    _delayedTerrainPathQuery.restart();
    _updateTotalDistance();
}

void FlightPathSegment::setCoordinate2(const QGeoCoordinate& coordinate)
{
    if (coordinate == _coord2) {
        return;
    }
    _coord2 = coordinate;
    emit coordinate2Changed(coordinate);
    _delayedTerrainPathQuery.restart();
    _updateTotalDistance();
}

void FlightPathSegment::setCoord1AMSLAlt(double alt)
{
    if (Tav::fuzzyCompare(alt, _coord1AMSLAlt)) {
        return;
    }
    _coord1AMSLAlt = alt;
    emit coord1AMSLAltChanged();
    _updateTerrainCollision();
}

void FlightPathSegment::setCoord2AMSLAlt(double alt)
{
    if (Tav::fuzzyCompare(alt, _coord2AMSLAlt)) {
        return;
    }
    _coord2AMSLAlt = alt;
    emit coord2AMSLAltChanged();
    _updateTerrainCollision();
}

void FlightPathSegment::_sendTerrainPathQuery()
{
    if (!_queryTerrainData || !_coord1.isValid() || !_coord2.isValid()) {
        return;
    }
    qCDebug(FlightPathSegmentLog) << this << "_sendTerrainPathQuery";

    // Only the newest answer counts; a query still waiting is dropped, and
    // one waiting when the segment goes goes with it.
    if (_currentTerrainPathQuery) {
        _currentTerrainPathQuery->deleteLater();
    }
    // The old heights describe another path. The collision stays as it was
    // until the new heights say otherwise.
    _amslTerrainHeights.clear();
    _distanceBetween = 0;
    _finalDistanceBetween = 0;
    emit distanceBetweenChanged(0);
    emit finalDistanceBetweenChanged(0);
    emit amslTerrainHeightsChanged();

    _currentTerrainPathQuery = new TerrainPathQuery(true /* autoDelete */);
    _currentTerrainPathQuery->setParent(this);
    connect(_currentTerrainPathQuery, &TerrainPathQuery::terrainDataReceived, this,
            &FlightPathSegment::_terrainDataReceived);
    _currentTerrainPathQuery->requestData(_coord1, _coord2);
}

void FlightPathSegment::_terrainDataReceived(bool success, const TerrainPathQuery::PathHeightInfo_t& pathHeightInfo)
{
    qCDebug(FlightPathSegmentLog) << this << "_terrainDataReceived" << success << pathHeightInfo.heights.count();
    if (success) {
        if (!Tav::fuzzyCompare(pathHeightInfo.distanceBetween, _distanceBetween)) {
            _distanceBetween = pathHeightInfo.distanceBetween;
            emit distanceBetweenChanged(_distanceBetween);
        }
        if (!Tav::fuzzyCompare(pathHeightInfo.finalDistanceBetween, _finalDistanceBetween)) {
            _finalDistanceBetween = pathHeightInfo.finalDistanceBetween;
            emit finalDistanceBetweenChanged(_finalDistanceBetween);
        }
        _amslTerrainHeights.clear();
        for (double height : pathHeightInfo.heights) {
            _amslTerrainHeights.append(height);
        }
        emit amslTerrainHeightsChanged();
    }
    if (_currentTerrainPathQuery) {
        _currentTerrainPathQuery->deleteLater();
        _currentTerrainPathQuery = nullptr;
    }
    _updateTerrainCollision();
}

void FlightPathSegment::_updateTotalDistance()
{
    const double totalDistance = _coord1.isValid() && _coord2.isValid() ? _coord1.distanceTo(_coord2) : 0;
    if (Tav::fuzzyCompare(totalDistance, _totalDistance)) {
        return;
    }
    _totalDistance = totalDistance;
    emit totalDistanceChanged(totalDistance);
}

// The leg climbs or descends evenly from one end to the other. A take-off
// leaves the ground and a landing reaches it by design, so terrain within
// 10 m of those ends is not held against them. Comparisons with NaN (an
// altitude not set, a leg of no length) are false, so such a leg never
// collides.
void FlightPathSegment::_updateTerrainCollision()
{
    constexpr double groundContactDistance = 10;

    bool collision = false;
    if (_segmentType != SegmentTypeTerrainFrame) {
        const double slope = (_coord2AMSLAlt - _coord1AMSLAlt) / _totalDistance;
        const int heightCount = _amslTerrainHeights.count();
        double distance = 0;
        for (int index = 0; index < heightCount; ++index) {
            const bool ignored = (_segmentType == SegmentTypeTakeoff && distance < groundContactDistance) ||
                                 (_segmentType == SegmentTypeLand && distance > _totalDistance - groundContactDistance);
            if (!ignored && _amslTerrainHeights[index].toDouble() > _coord1AMSLAlt + slope * distance) {
                collision = true;
                break;
            }
            distance += index == heightCount - 2 ? _finalDistanceBetween : _distanceBetween;
        }
    }

    qCDebug(FlightPathSegmentLog) << this << "_updateTerrainCollision new:old" << collision << _terrainCollision;
    if (collision != _terrainCollision) {
        _terrainCollision = collision;
        emit terrainCollisionChanged(collision);
    }
}

#include "moc_FlightPathSegment.cpp"
