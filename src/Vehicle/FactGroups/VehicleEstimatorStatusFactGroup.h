/*
 * Holds twenty facts about the state estimator: twelve flags, six innovation test ratios and two
 * accuracies. A flag can be reached in two ways, by name through its accessor or by bit position
 * through the array that _flagFacts() returns, so a new flag has to be added to both. The facts
 * are members held by value, and the pointers handed out stay valid exactly as long as the group.
 * The properties are CONSTANT because these pointers never change; only the value inside a fact
 * does.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

#include <array>

// The state estimator's health: which estimates are good, its innovation
// test ratios and accuracies; published as the vehicle's "estimatorStatus".
class VehicleEstimatorStatusFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* goodAttitudeEstimate READ goodAttitudeEstimate CONSTANT)
    Q_PROPERTY(Fact* goodHorizVelEstimate READ goodHorizVelEstimate CONSTANT)
    Q_PROPERTY(Fact* goodVertVelEstimate READ goodVertVelEstimate CONSTANT)
    Q_PROPERTY(Fact* goodHorizPosRelEstimate READ goodHorizPosRelEstimate CONSTANT)
    Q_PROPERTY(Fact* goodHorizPosAbsEstimate READ goodHorizPosAbsEstimate CONSTANT)
    Q_PROPERTY(Fact* goodVertPosAbsEstimate READ goodVertPosAbsEstimate CONSTANT)
    Q_PROPERTY(Fact* goodVertPosAGLEstimate READ goodVertPosAGLEstimate CONSTANT)
    Q_PROPERTY(Fact* goodConstPosModeEstimate READ goodConstPosModeEstimate CONSTANT)
    Q_PROPERTY(Fact* goodPredHorizPosRelEstimate READ goodPredHorizPosRelEstimate CONSTANT)
    Q_PROPERTY(Fact* goodPredHorizPosAbsEstimate READ goodPredHorizPosAbsEstimate CONSTANT)
    Q_PROPERTY(Fact* gpsGlitch READ gpsGlitch CONSTANT)
    Q_PROPERTY(Fact* accelError READ accelError CONSTANT)
    Q_PROPERTY(Fact* velRatio READ velRatio CONSTANT)
    Q_PROPERTY(Fact* horizPosRatio READ horizPosRatio CONSTANT)
    Q_PROPERTY(Fact* vertPosRatio READ vertPosRatio CONSTANT)
    Q_PROPERTY(Fact* magRatio READ magRatio CONSTANT)
    Q_PROPERTY(Fact* haglRatio READ haglRatio CONSTANT)
    Q_PROPERTY(Fact* tasRatio READ tasRatio CONSTANT)
    Q_PROPERTY(Fact* horizPosAccuracy READ horizPosAccuracy CONSTANT)
    Q_PROPERTY(Fact* vertPosAccuracy READ vertPosAccuracy CONSTANT)

public:
    explicit VehicleEstimatorStatusFactGroup(QObject* parent = nullptr);

    Fact* goodAttitudeEstimate() { return &_goodAttitudeEstimateFact; }
    Fact* goodHorizVelEstimate() { return &_goodHorizVelEstimateFact; }
    Fact* goodVertVelEstimate() { return &_goodVertVelEstimateFact; }
    Fact* goodHorizPosRelEstimate() { return &_goodHorizPosRelEstimateFact; }
    Fact* goodHorizPosAbsEstimate() { return &_goodHorizPosAbsEstimateFact; }
    Fact* goodVertPosAbsEstimate() { return &_goodVertPosAbsEstimateFact; }
    Fact* goodVertPosAGLEstimate() { return &_goodVertPosAGLEstimateFact; }
    // Set when the estimator holds a constant position for want of outside measurements, so
    // despite the prefix a set flag is no sign of a good position.
    Fact* goodConstPosModeEstimate() { return &_goodConstPosModeEstimateFact; }
    Fact* goodPredHorizPosRelEstimate() { return &_goodPredHorizPosRelEstimateFact; }
    Fact* goodPredHorizPosAbsEstimate() { return &_goodPredHorizPosAbsEstimateFact; }
    // This flag and accelError report trouble when set, the reverse of the attitude, velocity and
    // position flags above.
    Fact* gpsGlitch() { return &_gpsGlitchFact; }
    Fact* accelError() { return &_accelErrorFact; }
    // In a test ratio, smaller is better: a value under 1 means the innovation passed the
    // estimator's check, while one above 1 means the measurement fell outside its gate.
    Fact* velRatio() { return &_velRatioFact; }
    Fact* horizPosRatio() { return &_horizPosRatioFact; }
    Fact* vertPosRatio() { return &_vertPosRatioFact; }
    Fact* magRatio() { return &_magRatioFact; }
    Fact* haglRatio() { return &_haglRatioFact; }
    Fact* tasRatio() { return &_tasRatioFact; }
    // The accuracies are in metres, unlike the ratios above, which have no unit.
    Fact* horizPosAccuracy() { return &_horizPosAccuracyFact; }
    Fact* vertPosAccuracy() { return &_vertPosAccuracyFact; }

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private:
    // Covers bits 0 to 11, goodAttitudeEstimate up to accelError. It must match the number of
    // entries in _flagFacts(), because std::array fills entries left out of its initialiser list
    // with null pointers.
    static constexpr int _flagCount = 12;

    // The flag facts in the order of their bits in the message's flags.
    std::array<Fact*, _flagCount> _flagFacts();

    // The first twelve members stand in bit order: _goodAttitudeEstimateFact is bit 0 (value 1)
    // and _accelErrorFact is bit 11 (value 2048).
    Fact _goodAttitudeEstimateFact;
    Fact _goodHorizVelEstimateFact;
    Fact _goodVertVelEstimateFact;
    Fact _goodHorizPosRelEstimateFact;
    Fact _goodHorizPosAbsEstimateFact;
    Fact _goodVertPosAbsEstimateFact;
    Fact _goodVertPosAGLEstimateFact;
    Fact _goodConstPosModeEstimateFact;
    Fact _goodPredHorizPosRelEstimateFact;
    Fact _goodPredHorizPosAbsEstimateFact;
    Fact _gpsGlitchFact;
    Fact _accelErrorFact;
    Fact _velRatioFact;
    Fact _horizPosRatioFact;
    Fact _vertPosRatioFact;
    Fact _magRatioFact;
    Fact _haglRatioFact;
    Fact _tasRatioFact;
    Fact _horizPosAccuracyFact;
    Fact _vertPosAccuracyFact;
};
