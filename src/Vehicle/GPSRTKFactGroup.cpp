/*
 * Stores base station status handed in through setters and announces it with signals.
 */
#include "GPSRTKFactGroup.h"

GPSRTKFactGroup::GPSRTKFactGroup(QObject* parent)
    : QObject(parent)
{
}

void GPSRTKFactGroup::setConnected(bool connected)
{
    // An unchanged state sends no signal.
    if (connected == _connected) {
        return;
    }
    _connected = connected;
    emit connectedChanged(connected);
}

void GPSRTKFactGroup::setSurveyInStatus(float duration, float accuracyM, double latitude, double longitude,
                                        float altitude, bool valid, bool active)
{
    // All seven values are stored before the one signal, so a listener never meets a half-updated
    // set. Nothing is compared: every call signals.
    _currentDuration = duration;
    _currentAccuracy = accuracyM;
    _currentLatitude = latitude;
    _currentLongitude = longitude;
    _currentAltitude = altitude;
    _valid = valid;
    _active = active;
    emit surveyInStatusChanged();
}

void GPSRTKFactGroup::setNumSatellites(int numSatellites)
{
    if (numSatellites == _numSatellites) {
        return;
    }
    _numSatellites = numSatellites;
    emit numSatellitesChanged(numSatellites);
}
