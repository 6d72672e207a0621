/*
 * Unpacks the estimator's health from ESTIMATOR_STATUS: a field of flag bits becomes one boolean
 * fact per bit, and the ratios and accuracies are copied as numbers. _flagFacts ties the two sides
 * together, since a fact's position in its array is the number of its bit. The constructor uses
 * the same array to register the flag facts, so bit mapping and registration share one list.
 */
#include "VehicleEstimatorStatusFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

namespace {

// The estimator's health changes fast enough to be shown twice a second.
constexpr int estimatorUpdateRateMsecs = 500;

using Type = FactMetaData::ValueType_t;

} // namespace

// Passes its own update rate to the base class instead of the shared
// TelemetryFacts::updateRateMsecs.
VehicleEstimatorStatusFactGroup::VehicleEstimatorStatusFactGroup(QObject* parent)
    : FactGroup(estimatorUpdateRateMsecs, QStringLiteral(":/json/Vehicle/EstimatorStatusFactGroup.json"), parent)
    , _goodAttitudeEstimateFact(0, QStringLiteral("goodAttitudeEsimate"), Type::Bool, this)
    , _goodHorizVelEstimateFact(0, QStringLiteral("goodHorizVelEstimate"), Type::Bool, this)
    , _goodVertVelEstimateFact(0, QStringLiteral("goodVertVelEstimate"), Type::Bool, this)
    , _goodHorizPosRelEstimateFact(0, QStringLiteral("goodHorizPosRelEstimate"), Type::Bool, this)
    , _goodHorizPosAbsEstimateFact(0, QStringLiteral("goodHorizPosAbsEstimate"), Type::Bool, this)
    , _goodVertPosAbsEstimateFact(0, QStringLiteral("goodVertPosAbsEstimate"), Type::Bool, this)
    , _goodVertPosAGLEstimateFact(0, QStringLiteral("goodVertPosAGLEstimate"), Type::Bool, this)
    , _goodConstPosModeEstimateFact(0, QStringLiteral("goodConstPosModeEstimate"), Type::Bool, this)
    , _goodPredHorizPosRelEstimateFact(0, QStringLiteral("goodPredHorizPosRelEstimate"), Type::Bool, this)
    , _goodPredHorizPosAbsEstimateFact(0, QStringLiteral("goodPredHorizPosAbsEstimate"), Type::Bool, this)
    , _gpsGlitchFact(0, QStringLiteral("gpsGlitch"), Type::Bool, this)
    , _accelErrorFact(0, QStringLiteral("accelError"), Type::Bool, this)
    , _velRatioFact(0, QStringLiteral("velRatio"), Type::Float, this)
    , _horizPosRatioFact(0, QStringLiteral("horizPosRatio"), Type::Float, this)
    , _vertPosRatioFact(0, QStringLiteral("vertPosRatio"), Type::Float, this)
    , _magRatioFact(0, QStringLiteral("magRatio"), Type::Float, this)
    , _haglRatioFact(0, QStringLiteral("haglRatio"), Type::Float, this)
    , _tasRatioFact(0, QStringLiteral("tasRatio"), Type::Float, this)
    , _horizPosAccuracyFact(0, QStringLiteral("horizPosAccuracy"), Type::Float, this)
    , _vertPosAccuracyFact(0, QStringLiteral("vertPosAccuracy"), Type::Float, this)
{
    for (Fact* fact : _flagFacts()) {
        _addFact(fact, fact->name());
    }
    // The numeric facts have no bit and are therefore listed apart from the flags.
    for (Fact* fact : {&_velRatioFact, &_horizPosRatioFact, &_vertPosRatioFact, &_magRatioFact, &_haglRatioFact,
                       &_tasRatioFact, &_horizPosAccuracyFact, &_vertPosAccuracyFact}) {
        _addFact(fact, fact->name());
    }
}

// The order is that of the bits in MAVLink's ESTIMATOR_STATUS_FLAGS, from bit 0 for the attitude
// to bit 11 for the accelerometer error. Moving an entry would show one flag under the name of
// another.
std::array<Fact*, VehicleEstimatorStatusFactGroup::_flagCount> VehicleEstimatorStatusFactGroup::_flagFacts()
{
    return {&_goodAttitudeEstimateFact,
            &_goodHorizVelEstimateFact,
            &_goodVertVelEstimateFact,
            &_goodHorizPosRelEstimateFact,
            &_goodHorizPosAbsEstimateFact,
            &_goodVertPosAbsEstimateFact,
            &_goodVertPosAGLEstimateFact,
            &_goodConstPosModeEstimateFact,
            &_goodPredHorizPosRelEstimateFact,
            &_goodPredHorizPosAbsEstimateFact,
            &_gpsGlitchFact,
            &_accelErrorFact};
}

void VehicleEstimatorStatusFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_ESTIMATOR_STATUS) {
        return;
    }
    mavlink_estimator_status_t estimatorStatus;
    mavlink_msg_estimator_status_decode(&message, &estimatorStatus);

    // Built anew for each message; it holds only pointers to members, so the facts themselves are
    // not copied.
    const std::array<Fact*, _flagCount> flagFacts = _flagFacts();
    for (int bit = 0; bit < _flagCount; ++bit) {
        // Flags of 1028, which is 1024 + 4, set bits 10 and 2 and so turn gpsGlitch and
        // goodVertVelEstimate true. A clear bit writes false, so no flag outlasts the message that
        // set it. For gpsGlitch and accelError, true means trouble, unlike the estimates before
        // them.
        TelemetryFacts::setValue(*flagFacts[bit], (estimatorStatus.flags & (1u << bit)) != 0);
    }
    // The ratios and accuracies are stored without scaling or a check for an unknown marker.
    TelemetryFacts::setValue(_velRatioFact, estimatorStatus.vel_ratio);
    TelemetryFacts::setValue(_horizPosRatioFact, estimatorStatus.pos_horiz_ratio);
    TelemetryFacts::setValue(_vertPosRatioFact, estimatorStatus.pos_vert_ratio);
    TelemetryFacts::setValue(_magRatioFact, estimatorStatus.mag_ratio);
    TelemetryFacts::setValue(_haglRatioFact, estimatorStatus.hagl_ratio);
    TelemetryFacts::setValue(_tasRatioFact, estimatorStatus.tas_ratio);
    TelemetryFacts::setValue(_horizPosAccuracyFact, estimatorStatus.pos_horiz_accuracy);
    TelemetryFacts::setValue(_vertPosAccuracyFact, estimatorStatus.pos_vert_accuracy);
    // Reached only after an ESTIMATOR_STATUS message, when all the facts hold its values.
    _setTelemetryAvailable(true);
}
