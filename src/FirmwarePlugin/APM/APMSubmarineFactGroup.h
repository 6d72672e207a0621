/*
 * Holds the facts as direct members and hands out their addresses, so a pointer from an accessor
 * is good only while the group lives. The properties are CONSTANT because that pointer stays the
 * same; what changes is the value inside the fact.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

// A submarine's own telemetry, published on its vehicle as "apmSubInfo".
// The submarine plugin fills it from NAMED_VALUE_FLOAT and RANGEFINDER.
class APMSubmarineFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* camTilt READ camTilt CONSTANT)
    Q_PROPERTY(Fact* tetherTurns READ tetherTurns CONSTANT)
    Q_PROPERTY(Fact* lightsLevel1 READ lightsLevel1 CONSTANT)
    Q_PROPERTY(Fact* lightsLevel2 READ lightsLevel2 CONSTANT)
    Q_PROPERTY(Fact* pilotGain READ pilotGain CONSTANT)
    Q_PROPERTY(Fact* inputHold READ inputHold CONSTANT)
    Q_PROPERTY(Fact* rangefinderDistance READ rangefinderDistance CONSTANT)

public:
    explicit APMSubmarineFactGroup(QObject* parent = nullptr);

    Fact* camTilt() { return &_camTiltFact; }
    Fact* tetherTurns() { return &_tetherTurnsFact; }
    // The fact behind this property is registered as "lights1", which is the name getFact needs.
    Fact* lightsLevel1() { return &_lightsLevel1Fact; }
    Fact* lightsLevel2() { return &_lightsLevel2Fact; }
    Fact* pilotGain() { return &_pilotGainFact; }
    Fact* inputHold() { return &_inputHoldFact; }
    Fact* rangefinderDistance() { return &_rangefinderDistanceFact; }

private:
    Fact _camTiltFact;
    Fact _tetherTurnsFact;
    Fact _lightsLevel1Fact;
    Fact _lightsLevel2Fact;
    Fact _pilotGainFact;
    Fact _inputHoldFact;
    // Reached by its name through getFact, as the plugin does when a "RollPitch" value arrives.
    Fact _rollPitchToggleFact;
    Fact _rangefinderDistanceFact;
};
