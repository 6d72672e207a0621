/*
 * Exposes nine facts to C++ and QML as pointers to members of one group object. The pointers stay
 * the same for the group's lifetime, so the properties are CONSTANT and a new reading appears
 * inside the Fact, not as a changed property. Callers must neither delete a fact nor use its
 * pointer after the group is gone.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

// The state of the ground station's RTK base receiver and its survey-in,
// one for the whole application; the application writes it from the GPS
// manager's signals.
class GPSRTKFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* connected READ connected CONSTANT)
    Q_PROPERTY(Fact* currentDuration READ currentDuration CONSTANT)
    Q_PROPERTY(Fact* currentAccuracy READ currentAccuracy CONSTANT)
    Q_PROPERTY(Fact* currentLatitude READ currentLatitude CONSTANT)
    Q_PROPERTY(Fact* currentLongitude READ currentLongitude CONSTANT)
    Q_PROPERTY(Fact* currentAltitude READ currentAltitude CONSTANT)
    Q_PROPERTY(Fact* valid READ valid CONSTANT)
    Q_PROPERTY(Fact* active READ active CONSTANT)
    Q_PROPERTY(Fact* numSatellites READ numSatellites CONSTANT)

public:
    explicit GPSRTKFactGroup(QObject* parent = nullptr);

    Fact* connected() { return &_connectedFact; }
    Fact* currentDuration() { return &_currentDurationFact; }
    Fact* currentAccuracy() { return &_currentAccuracyFact; }
    Fact* currentLatitude() { return &_currentLatitudeFact; }
    Fact* currentLongitude() { return &_currentLongitudeFact; }
    Fact* currentAltitude() { return &_currentAltitudeFact; }
    Fact* valid() { return &_validFact; }
    Fact* active() { return &_activeFact; }
    Fact* numSatellites() { return &_numSatellitesFact; }

private:
    // The facts are constructed in this order after the FactGroup base and destroyed before it, so
    // the base's constructor and destructor must not touch them.
    Fact _connectedFact;
    Fact _currentDurationFact;
    Fact _currentAccuracyFact;
    Fact _currentLatitudeFact;
    Fact _currentLongitudeFact;
    Fact _currentAltitudeFact;
    Fact _validFact;
    Fact _activeFact;
    Fact _numSatellitesFact;
};
