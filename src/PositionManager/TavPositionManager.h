#pragma once

#include "TavTool.h"

#include <QGeoCoordinate>

class QGeoPositionInfo;
class QIODevice;
class QNmeaPositionInfoSource;

// The ground station's own position.
class TavPositionManager : public TavTool
{
    Q_OBJECT

public:
    TavPositionManager(TavApplication* app, TavToolbox* toolbox);

    // Takes the position from NMEA sentences read from the device, in place
    // of the NMEA device read before. The caller keeps the device; when it
    // is destroyed, reading it stops.
    void setNmeaDevice(QIODevice* device);
    // The device NMEA sentences are read from, null when none.
    QIODevice* nmeaDevice() const;

signals:
    void gcsPositionChanged(QGeoCoordinate position);

private:
    void _dropNmeaSource();
    void _positionUpdated(const QGeoPositionInfo& update);

    QNmeaPositionInfoSource* _nmeaSource = nullptr;
};
