/*
 * Constructs the base group with the shared 1000 ms update rate and a metadata resource, then the
 * nine member facts, and last registers each fact with the base under the fact's own name.
 */
#include "GPSRTKFactGroup.h"

#include "TelemetryFacts.h"

namespace {

using Type = FactMetaData::ValueType_t;

} // namespace

// As Float, a latitude near 47 could move only in steps of about 0.0000038 degrees, roughly 0.4 m,
// so the coordinates need Double.
GPSRTKFactGroup::GPSRTKFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/GPSRTKFact.json"), parent)
    , _connectedFact(0, QStringLiteral("connected"), Type::Bool, this)
    , _currentDurationFact(0, QStringLiteral("currentDuration"), Type::Double, this)
    , _currentAccuracyFact(0, QStringLiteral("currentAccuracy"), Type::Double, this)
    , _currentLatitudeFact(0, QStringLiteral("currentLatitude"), Type::Double, this)
    , _currentLongitudeFact(0, QStringLiteral("currentLongitude"), Type::Double, this)
    , _currentAltitudeFact(0, QStringLiteral("currentAltitude"), Type::Float, this)
    , _validFact(0, QStringLiteral("valid"), Type::Bool, this)
    , _activeFact(0, QStringLiteral("active"), Type::Bool, this)
    , _numSatellitesFact(0, QStringLiteral("numSatellites"), Type::Int32, this)
{
    // A new fact must join this list as well as the initialisers, or the base is not told of it
    // here.
    for (Fact* fact : {&_connectedFact, &_currentDurationFact, &_currentAccuracyFact, &_currentLatitudeFact,
                       &_currentLongitudeFact, &_currentAltitudeFact, &_validFact, &_activeFact, &_numSatellitesFact}) {
        _addFact(fact, fact->name());
    }
}
