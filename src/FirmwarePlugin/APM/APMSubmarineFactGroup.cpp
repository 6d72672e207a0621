/*
 * Sets up the eight facts a submarine reports and registers each with the base group under its own
 * name, the same string the submarine plugin later passes to getFact. Every value starts as NaN,
 * so a reading that has not arrived yet differs from a real zero.
 */
#include "APMSubmarineFactGroup.h"

#include <limits>

namespace {

constexpr int submarineUpdateRateMsecs = 300;
// rollPitchToggle until the vehicle reports it: "Unavailable".
constexpr int rollPitchToggleUnavailable = 2;

} // namespace

APMSubmarineFactGroup::APMSubmarineFactGroup(QObject* parent)
    : FactGroup(submarineUpdateRateMsecs, QStringLiteral(":/json/Vehicle/SubmarineFact.json"), parent)
    , _camTiltFact(0, QStringLiteral("cameraTilt"), FactMetaData::ValueType_t::Double, this)
    , _tetherTurnsFact(0, QStringLiteral("tetherTurns"), FactMetaData::ValueType_t::Double, this)
    , _lightsLevel1Fact(0, QStringLiteral("lights1"), FactMetaData::ValueType_t::Double, this)
    , _lightsLevel2Fact(0, QStringLiteral("lights2"), FactMetaData::ValueType_t::Double, this)
    , _pilotGainFact(0, QStringLiteral("pilotGain"), FactMetaData::ValueType_t::Double, this)
    , _inputHoldFact(0, QStringLiteral("inputHold"), FactMetaData::ValueType_t::Double, this)
    , _rollPitchToggleFact(0, QStringLiteral("rollPitchToggle"), FactMetaData::ValueType_t::Double, this)
    , _rangefinderDistanceFact(0, QStringLiteral("rangefinderDistance"), FactMetaData::ValueType_t::Double, this)
{
    for (Fact* fact : {&_camTiltFact, &_tetherTurnsFact, &_lightsLevel1Fact, &_lightsLevel2Fact, &_pilotGainFact,
                       &_inputHoldFact, &_rollPitchToggleFact, &_rangefinderDistanceFact}) {
        // The key is the name from the initialiser list, so "cameraTilt", not the property name
        // camTilt, finds the first fact.
        _addFact(fact, fact->name());
        fact->setRawValue(std::numeric_limits<double>::quiet_NaN());
    }
    // Has to follow the loop, which would otherwise overwrite the 2 with NaN.
    _rollPitchToggleFact.setRawValue(rollPitchToggleUnavailable);
}
