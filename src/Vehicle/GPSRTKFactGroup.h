/*
 * Declares a plain QObject that is fed through three setters, each with its own signal. The
 * connection and satellite signals carry the new value, while the survey-in signal carries none.
 * Until a setter runs, the object reports no connection and no satellites.
 */
#pragma once

#include <QObject>

// Status of the RTK base station that the application keeps for the user
// interface.
class GPSRTKFactGroup : public QObject
{
    Q_OBJECT

public:
    explicit GPSRTKFactGroup(QObject* parent = nullptr);

    bool connected() const { return _connected; }
    int numSatellites() const { return _numSatellites; }

    void setConnected(bool connected);
    void setSurveyInStatus(float duration, float accuracyM, double latitude, double longitude, float altitude,
                           bool valid, bool active);
    void setNumSatellites(int numSatellites);

signals:
    void connectedChanged(bool connected);
    void surveyInStatusChanged();
    void numSatellitesChanged(int numSatellites);

private:
    bool _connected = false;
    float _currentDuration = 0;
    float _currentAccuracy = 0;
    double _currentLatitude = 0;
    double _currentLongitude = 0;
    float _currentAltitude = 0;
    bool _valid = false;
    bool _active = false;
    int _numSatellites = 0;
};
