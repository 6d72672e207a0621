/*
 * Links the flight mode page to the vehicle's parameters and its live RC channels. The constructor
 * picks the parameter names, derives the overall simple mode from the two bitmasks and then
 * connects the signals. From there on each RC update recomputes the active slot and the auxiliary
 * switches, while edits on the page flow back into the bitmask parameters. The lists are filled to
 * their full length before anything writes to them by index.
 */
#include "APMFlightModesComponentController.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Vehicle.h"

namespace {

// RC channel 5, counted from 0, when the vehicle names no mode channel.
constexpr int defaultModeChannelIndex = 4;
// The PWM value up to which each of the first five slots is selected.
constexpr int slotThresholds[] = {1230, 1360, 1490, 1620, 1749};
// Auxiliary switches start at RC channel 6 and count as high above this.
constexpr int firstOptionChannelIndex = 5;
constexpr int optionHighPwm = 1800;
// One bit for each of the six slots: binary 111111, with bit 0 for the first slot.
constexpr uint8_t allSlotsMask = 63;

} // namespace

APMFlightModesComponentController::APMFlightModesComponentController()
    : _simpleModeFact(getParameterFact(ParameterManager::defaultComponentId, QStringLiteral("SIMPLE"), false))
    , _superSimpleModeFact(
          getParameterFact(ParameterManager::defaultComponentId, QStringLiteral("SUPER_SIMPLE"), false))
{
    // Both parameters are needed; with one missing, the simple mode stays at Standard and its
    // change signal is not connected.
    _simpleModesSupported = _simpleModeFact && _superSimpleModeFact;

    // The presence of MODE1 alone decides the naming, for the slots and for the mode channel
    // alike.
    const bool roverNames = parameterExists(ParameterManager::defaultComponentId, QStringLiteral("MODE1"));
    _modeParamPrefix = roverNames ? QStringLiteral("MODE") : QStringLiteral("FLTMODE");
    _modeChannelParam = roverNames ? QStringLiteral("MODE_CH") : QStringLiteral("FLTMODE_CH");

    _simpleModeNames = QStringList{tr("Off"), tr("Simple"), tr("Super-Simple"), tr("Custom")};
    for (int slot = 0; slot < _modeSlotCount; ++slot) {
        _simpleModeEnabled.append(false);
        _superSimpleModeEnabled.append(false);
    }

    if (_simpleModesSupported) {
        _setupSimpleModeEnabled();
        const uint8_t simple = _bitmask(_simpleModeFact);
        const uint8_t superSimple = _bitmask(_superSimpleModeFact);
        // Only uniform masks have a name of their own: 63 and 0 is Simple, 0 and 63 is
        // Super-Simple. Any mixture, such as 5 and 0, is Custom.
        if (simple == 0 && superSimple == 0) {
            _simpleMode = SimpleModeStandard;
        } else if (simple == allSlotsMask && superSimple == 0) {
            _simpleMode = SimpleModeSimple;
        } else if (simple == 0 && superSimple == allSlotsMask) {
            _simpleMode = SimpleModeSuperSimple;
        } else {
            _simpleMode = SimpleModeCustom;
        }
        // The assignments above emit nothing, so opening the page does not write to the
        // parameters. A change made through the property emits the signal and reaches them here.
        connect(this, &APMFlightModesComponentController::simpleModeChanged, this,
                &APMFlightModesComponentController::_updateSimpleParamsFromSimpleMode);
    }

    QStringList slotParameters;
    for (int slot = 1; slot <= _modeSlotCount; ++slot) {
        slotParameters.append(_modeParamPrefix + QString::number(slot));
    }
    // Without all six slot parameters the RC channels are not followed: the active slot stays 0
    // and the option list stays empty.
    if (!_allParametersExists(slotParameters)) {
        return;
    }
    for (int option = 0; option < _channelOptionCount; ++option) {
        _channelOptionEnabled.append(false);
    }
    connect(_vehicle, &Vehicle::rcChannelsChanged, this, &APMFlightModesComponentController::_rcChannelsChanged);
}

uint8_t APMFlightModesComponentController::_bitmask(const Fact* fact)
{
    return static_cast<uint8_t>(fact->rawValue().toUInt() & 0xFFu);
}

void APMFlightModesComponentController::_rcChannelsChanged(int channelCount, const QVector<int>& pwmValues)
{
    int modeChannelIndex = defaultModeChannelIndex;
    if (Fact* modeChannel = getParameterFact(ParameterManager::defaultComponentId, _modeChannelParam, false)) {
        // The parameter counts channels from 1, the list from 0. A parameter value of 0 becomes -1
        // and is turned away by the range check below.
        modeChannelIndex = modeChannel->rawValue().toInt() - 1;
    }
    // The vehicle's count is checked against the values it came with.
    const int channels = qMin(channelCount, pwmValues.size());
    // Leaving here keeps the last active slot and switch states and emits no signal.
    if (modeChannelIndex < 0 || modeChannelIndex >= channels) {
        return;
    }

    _activeFlightMode = 0;
    const int pwm = pwmValues.at(modeChannelIndex);
    if (pwm != -1) {
        // The last slot has no upper limit, so it is the preset that remains when no threshold
        // matches. A PWM of 1500 passes 1490 and stops at 1620, giving slot 4; 1750 passes all
        // five and gives slot 6. A value of -1 leaves 0, no slot.
        _activeFlightMode = _modeSlotCount;
        for (int slot = 0; slot < _modeSlotCount - 1; ++slot) {
            if (pwm <= slotThresholds[slot]) {
                _activeFlightMode = slot + 1;
                break;
            }
        }
    }
    emit activeFlightModeChanged(_activeFlightMode);

    for (int option = 0; option < _channelOptionCount; ++option) {
        const int channelIndex = firstOptionChannelIndex + option;
        // The options cover indexes 5 to 15, channels 6 to 16. A channel beyond the received
        // values counts as off.
        _channelOptionEnabled[option] = channelIndex < pwmValues.size() && pwmValues.at(channelIndex) > optionHighPwm;
    }
    emit channelOptionEnabledChanged();
}

void APMFlightModesComponentController::_setupSimpleModeEnabled()
{
    if (!_simpleModeFact || !_superSimpleModeFact) {
        return;
    }
    const uint8_t simple = _bitmask(_simpleModeFact);
    const uint8_t superSimple = _bitmask(_superSimpleModeFact);
    for (int slot = 0; slot < _modeSlotCount; ++slot) {
        _simpleModeEnabled[slot] = (simple & (1u << slot)) != 0;
        _superSimpleModeEnabled[slot] = (superSimple & (1u << slot)) != 0;
    }
    emit simpleModeEnabledChanged();
    emit superSimpleModeEnabledChanged();
}

void APMFlightModesComponentController::_updateSimpleParamsFromSimpleMode()
{
    if (!_simpleModeFact || !_superSimpleModeFact) {
        return;
    }
    for (int slot = 0; slot < _modeSlotCount; ++slot) {
        _simpleModeEnabled[slot] = false;
        _superSimpleModeEnabled[slot] = false;
    }
    emit simpleModeEnabledChanged();
    emit superSimpleModeEnabledChanged();

    // Each parameter is written as a whole, replacing earlier choices per slot: Simple gives 63
    // and 0, Super-Simple 0 and 63, and the other modes clear both.
    _simpleModeFact->setRawValue(_simpleMode == SimpleModeSimple ? allSlotsMask : 0);
    _superSimpleModeFact->setRawValue(_simpleMode == SimpleModeSuperSimple ? allSlotsMask : 0);
}

void APMFlightModesComponentController::_setSlotBit(Fact* fact, int fltModeIndex, bool enabled)
{
    // The fact is null when the vehicle lacks the parameter or has gone; the index counts from 0
    // to 5.
    if (!fact || fltModeIndex < 0 || fltModeIndex >= _modeSlotCount) {
        return;
    }
    // Starts from the current value so that the other slots keep their bits: enabling index 2
    // turns 9 into 13, and disabling it turns 13 back into 9.
    uint8_t mask = _bitmask(fact);
    const auto bit = static_cast<uint8_t>(1u << fltModeIndex);
    mask = enabled ? uint8_t(mask | bit) : uint8_t(mask & ~bit);
    fact->setRawValue(mask);
}

void APMFlightModesComponentController::setSimpleMode(int fltModeIndex, bool enabled)
{
    _setSlotBit(_simpleModeFact, fltModeIndex, enabled);
}

void APMFlightModesComponentController::setSuperSimpleMode(int fltModeIndex, bool enabled)
{
    _setSlotBit(_superSimpleModeFact, fltModeIndex, enabled);
}
