#pragma once

#include "TavTool.h"

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

class QIODevice;
class QNmeaPositionInfoSource;
class SimulatedPosition;

// The ground station's own position: one of up to three position sources
// (the platform's, an NMEA receiver, a simulated one) turned into a usable
// ground position, heading and horizontal accuracy.
class TavPositionManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate gcsPosition READ gcsPosition NOTIFY gcsPositionChanged)
    Q_PROPERTY(double gcsHeading READ gcsHeading NOTIFY gcsHeadingChanged)
    Q_PROPERTY(double gcsPositionHorizontalAccuracy READ gcsPositionHorizontalAccuracy NOTIFY
                   gcsPositionHorizontalAccuracyChanged)

public:
    enum PositionSource {
        SimulatedSource = 0,
        SystemSource = 1,
        CurrentSource = 2,
        NmeaSource = 3,
    };
    Q_ENUM(PositionSource)

    TavPositionManager(TavApplication* app, TavToolbox* toolbox);
    ~TavPositionManager() override;

    void setToolbox(TavToolbox* toolbox) override;

    QGeoCoordinate gcsPosition() const { return _gcsPosition; }
    double gcsHeading() const { return _gcsHeading; }
    double gcsPositionHorizontalAccuracy() const { return _gcsPositionHorizontalAccuracy; }
    // The last report of the current source, as received.
    QGeoPositionInfo positionInfo() const { return _geoPositionInfo; }
    // The current source's minimum update interval in ms; 0 before a source
    // started.
    int updateInterval() const { return _updateInterval; }

    // Takes the position from NMEA sentences read from the device, in place
    // of the NMEA device read before. The caller keeps the device; when it
    // is destroyed, reading it stops.
    void setNmeaDevice(QIODevice* device);
    // The device NMEA sentences are read from, null when none.
    QIODevice* nmeaDevice() const;

    void selectPositionSource(PositionSource source);

    // A report less accurate than this gives no ground position.
    static constexpr double minHorizontalAccuracyMetres = 100;
    // Receivers without a fix report coordinates at or near 0/0.
    static constexpr double noFixDegrees = 0.001;
    // Lets the NMEA source turn HDOP into a horizontal accuracy.
    static constexpr double nmeaUserEquivalentRangeError = 5.1;

signals:
    void gcsPositionChanged(QGeoCoordinate gcsPosition);
    void gcsHeadingChanged(double gcsHeading);
    void gcsPositionHorizontalAccuracyChanged();
    void positionInfoUpdated(QGeoPositionInfo update);

private slots:
    void _positionUpdated(const QGeoPositionInfo& update);
    void _error(QGeoPositionInfoSource::Error positioningError);

private:
    QGeoPositionInfoSource* _findSystemSource();
    void _dropNmeaSource();
    void _loseNmeaSource();
    void _resetPublishedValues();

    int _updateInterval = 0;
    QGeoPositionInfo _geoPositionInfo;
    QGeoCoordinate _gcsPosition;
    double _gcsHeading;
    double _gcsPositionHorizontalAccuracy;
    QGeoPositionInfoSource* _currentSource = nullptr;
    QGeoPositionInfoSource* _defaultSource = nullptr;
    QNmeaPositionInfoSource* _nmeaSource = nullptr;
    SimulatedPosition* _simulatedSource = nullptr;
    bool _usingPluginSource = false;
};
