/*
 * Walks the user through calibrating a joystick, then stores each axis's range, trim, deadband and
 * direction and the axis of each detected flight function. Raw readings enter through
 * _axisValueChanged, which keeps the latest value per axis and, during a calibration, hands it to
 * the input handler of the current row of _steps. Stick handlers move on by themselves once the
 * stick has settled; the first and last rows wait for the Next button. What the steps learn stays
 * in _axes and _functionAxis until _storeCalibration writes it to the joystick. Ending a
 * calibration reloads both from the joystick, so anything not written by then is dropped.
 */
#include "JoystickConfigController.h"

#include "JoystickManager.h"
#include "MultiVehicleManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TAV_LOGGING_CATEGORY(JoystickConfigControllerLog, "JoystickConfigControllerLog");

namespace {

// Half of the 32768 counts between zero and the lower end of the range, so neither jitter nor a
// light touch is taken for a deliberate stick move.
constexpr int movementThreshold = 16384;
// Readings up to this far from the reference count as holding still; one more count restarts the
// settling.
constexpr int settleTolerance = 600;
constexpr int centerTolerance = 500;
// Adds a tenth on top of the largest reading seen at rest, so noise slightly above it still falls
// inside the deadband.
constexpr float deadbandGrowth = 1.1F;
constexpr int deadbandLimit = 32767;
constexpr int validMin = -32768;
constexpr int validMax = 32767;

// Stick positions for the pictures. Y grows downwards: up is 0.3084 and down is 0.6916 around a
// rest of 0.5.
constexpr qreal leftStickRestX = 0.25;
constexpr qreal rightStickRestX = 0.75;
constexpr qreal stickRestY = 0.5;
constexpr qreal stickUpY = 0.3084;
constexpr qreal stickDownY = 0.6916;
constexpr qreal leftStickLeftX = 0.1542;
constexpr qreal leftStickRightX = 0.3458;
constexpr qreal rightStickLeftX = 0.6542;
constexpr qreal rightStickRightX = 0.8423;

enum Stick { leftStick, rightStick };
// The stick of throttle, yaw, roll and pitch per transmitter mode 1-4.
struct ModeSticks
{
    Stick throttle;
    Stick yaw;
    Stick roll;
    Stick pitch;
};
// Row index is the transmitter mode less one, so mode 2 reads row 1: throttle and yaw on the left
// stick, roll and pitch on the right.
constexpr std::array<ModeSticks, Joystick::maxTXMode> modeSticks = {{
    {rightStick, leftStick, rightStick, leftStick},
    {leftStick, leftStick, rightStick, rightStick},
    {rightStick, rightStick, leftStick, leftStick},
    {leftStick, rightStick, leftStick, rightStick},
}};

} // namespace

// Each row gives the function, the instructions, the picture, the input handler and the Next
// handler. For a function, the detect row must come before the min row, because _inputStickMin
// accepts only the axis that detection mapped and relies on its direction. Rows that concern no
// single function carry maxFunction. The last row has no input handler and its Next handler ends
// the calibration, which keeps _nextStep from running past the table.
const std::array<JoystickConfigController::Step, 11> JoystickConfigController::_steps = {{
    {Joystick::maxFunction, "Allow all sticks to center as shown in diagram.\nClick Next to continue", centeredPicture,
     &JoystickConfigController::_inputCenterHold, &JoystickConfigController::_saveAllTrims},
    {Joystick::throttleFunction, "Move the Throttle stick all the way up and hold it there...", throttleUpPicture,
     &JoystickConfigController::_inputStickDetect, nullptr},
    {Joystick::throttleFunction, "Move the Throttle stick all the way down and hold it there...", throttleDownPicture,
     &JoystickConfigController::_inputStickMin, nullptr},
    {Joystick::yawFunction, "Move the Yaw stick all the way to the right and hold it there...", yawRightPicture,
     &JoystickConfigController::_inputStickDetect, nullptr},
    {Joystick::yawFunction, "Move the Yaw stick all the way to the left and hold it there...", yawLeftPicture,
     &JoystickConfigController::_inputStickMin, nullptr},
    {Joystick::rollFunction, "Move the Roll stick all the way to the right and hold it there...", rollRightPicture,
     &JoystickConfigController::_inputStickDetect, nullptr},
    {Joystick::rollFunction, "Move the Roll stick all the way to the left and hold it there...", rollLeftPicture,
     &JoystickConfigController::_inputStickMin, nullptr},
    {Joystick::pitchFunction, "Move the Pitch stick all the way up and hold it there...", pitchUpPicture,
     &JoystickConfigController::_inputStickDetect, nullptr},
    {Joystick::pitchFunction, "Move the Pitch stick all the way down and hold it there...", pitchDownPicture,
     &JoystickConfigController::_inputStickMin, nullptr},
    {Joystick::pitchFunction, "Allow the Pitch stick to move back to center...", centeredPicture,
     &JoystickConfigController::_inputCenterWait, nullptr},
    {Joystick::maxFunction, "All settings have been captured.\nClick Next to enable the joystick.", centeredPicture,
     nullptr, &JoystickConfigController::_storeCalibration},
}};

JoystickConfigController::JoystickConfigController()
    : _joystickManager(tavApp()->toolbox()->joystickManager())
{
    _steadyClock.start();
    // _stickSettleComplete takes the time through this function rather than from the timer
    // directly, so the time source can be replaced without touching the settling logic.
    _clock = [this] { return _steadyClock.elapsed(); };
    _functionAxis.fill(noAxis);
    connect(_joystickManager, &JoystickManager::activeJoystickChanged, this,
            &JoystickConfigController::_activeJoystickChanged);
    // The signal reports only later changes, so the joystick that is already active is taken in
    // here. With a joystick present this also loads _transmitterMode, which _computeStickPositions
    // needs next.
    _activeJoystickChanged(_joystickManager->activeJoystick());
    _computeStickPositions();
    _resetAxisCalibration();
    const StickPositions& centered = _pictures[centeredPicture];
    _currentStickPositions = QList<qreal>(centered.cbegin(), centered.cend());
}

JoystickConfigController::~JoystickConfigController()
{
    // A joystick that outlives this controller must not be left in calibrating mode.
    if (_activeJoystick) {
        _activeJoystick->setCalibrating(false);
    }
}

bool JoystickConfigController::_mapped(Joystick::AxisFunction_t function) const
{
    return _functionAxis[static_cast<size_t>(function)] != noAxis;
}

// Gives 0 for an unmapped function as well as for a mapped one that is not reversed; _mapped tells
// the two apart.
int JoystickConfigController::_reversed(Joystick::AxisFunction_t function) const
{
    const int axis = _functionAxis[static_cast<size_t>(function)];
    return axis != noAxis && _axes[static_cast<size_t>(axis)].reversed ? 1 : 0;
}

bool JoystickConfigController::_validAxis(int axis) const
{
    if (axis >= 0 && axis < _axisCount) {
        return true;
    }
    qCWarning(JoystickConfigControllerLog) << "Invalid axis axis:_axisCount" << axis << _axisCount;
    return false;
}

// Read afresh by _inputCenterHold and _inputCenterWait on every reading, so switching it during a
// calibration takes effect at once. Without a joystick it is false.
bool JoystickConfigController::deadbandToggle() const
{
    return _activeJoystick && _activeJoystick->deadbandEnabled();
}

void JoystickConfigController::setDeadbandToggle(bool enabled)
{
    if (_activeJoystick) {
        _activeJoystick->setDeadbandEnabled(enabled);
    }
    _signalMappingChanges();
    emit deadbandToggled(enabled);
}

void JoystickConfigController::setTransmitterMode(int mode)
{
    // A change is refused during a calibration, since it would swap the pictures under the user
    // and the reload below would wipe the axes mapped so far.
    if (mode < Joystick::minTXMode || mode > Joystick::maxTXMode || calibrating()) {
        return;
    }
    _transmitterMode = mode;
    _computeStickPositions();
    // Must come before the reload, which ends by overwriting _transmitterMode with
    // Joystick::txMode().
    if (_activeJoystick) {
        _activeJoystick->setTXMode(mode);
    }
    _setInternalCalibrationValuesFromSettings();
}

// True on the first and last steps, the two rows of _steps with a Next handler; the others advance
// from stick input.
bool JoystickConfigController::nextEnabled() const
{
    return calibrating() && _steps[static_cast<size_t>(_currentStep)].next != nullptr;
}

void JoystickConfigController::_activeJoystickChanged(Joystick* joystick)
{
    const bool hadJoystick = _activeJoystick != nullptr;
    if (_activeJoystick) {
        disconnect(_axisConnection);
        // Must run while _axisCount and _axes still describe the old joystick, as it reports a
        // zero deadband for each of its axes. The count then drops to 0 together with the vectors,
        // so the range checks elsewhere reject any axis.
        _resetAxisCalibration();
        _axes.clear();
        _savedValues.clear();
        _rawValues.clear();
        _axisCount = 0;
        _activeJoystick = nullptr;
    }
    if (!joystick) {
        return;
    }
    _activeJoystick = joystick;
    // Moving from one joystick to another abandons a calibration under way. The axis count is
    // still 0 here, so the reload inside reads no axes; the new joystick's settings are loaded
    // below, once the vectors have their size.
    if (hadJoystick) {
        _endCalibration();
    }
    joystick->setCalibrating(false);
    _axisCount = joystick->axisCount();
    const auto count = static_cast<size_t>(_axisCount);
    _axes.assign(count, AxisCalibrationState());
    _savedValues.assign(count, 0);
    _rawValues.assign(count, 0);
    _setInternalCalibrationValuesFromSettings();
    // Connected last, so that no reading arrives before the vectors it indexes are sized and
    // filled.
    _axisConnection =
        connect(joystick, &Joystick::rawAxisValueChanged, this, &JoystickConfigController::_axisValueChanged);
}

// Builds every picture from the resting one by moving a single coordinate, in the order left x,
// left y, right x, right y. In mode 2, throttle up becomes 0.25, 0.3084, 0.75, 0.5. Must run again
// whenever the mode changes; with a mode out of range only the centered picture is set.
void JoystickConfigController::_computeStickPositions()
{
    const StickPositions rest = {leftStickRestX, stickRestY, rightStickRestX, stickRestY};
    _pictures[centeredPicture] = rest;
    if (_transmitterMode < Joystick::minTXMode || _transmitterMode > Joystick::maxTXMode) {
        return;
    }
    const ModeSticks& sticks = modeSticks[static_cast<size_t>(_transmitterMode - 1)];
    const auto upDown = [&rest](Stick stick, qreal y) {
        StickPositions picture = rest;
        // Index 1 is the left stick's y and index 3 the right stick's.
        picture[stick == leftStick ? 1 : 3] = y;
        return picture;
    };
    const auto leftRight = [&rest](Stick stick, bool right) {
        StickPositions picture = rest;
        if (stick == leftStick) {
            picture[0] = right ? leftStickRightX : leftStickLeftX;
        } else {
            picture[2] = right ? rightStickRightX : rightStickLeftX;
        }
        return picture;
    };
    _pictures[throttleUpPicture] = upDown(sticks.throttle, stickUpY);
    _pictures[throttleDownPicture] = upDown(sticks.throttle, stickDownY);
    _pictures[pitchUpPicture] = upDown(sticks.pitch, stickUpY);
    _pictures[pitchDownPicture] = upDown(sticks.pitch, stickDownY);
    _pictures[yawLeftPicture] = leftRight(sticks.yaw, false);
    _pictures[yawRightPicture] = leftRight(sticks.yaw, true);
    _pictures[rollLeftPicture] = leftRight(sticks.roll, false);
    _pictures[rollRightPicture] = leftRight(sticks.roll, true);
}

void JoystickConfigController::_resetAxisCalibration()
{
    for (int axis = 0; axis < _axisCount; ++axis) {
        _axes[static_cast<size_t>(axis)] = AxisCalibrationState();
        emit axisDeadbandChanged(axis, 0);
    }
    _functionAxis.fill(noAxis);
    _signalMappingChanges();
}

// Emits every mapping signal whether or not its value changed, so callers need not track which
// function they touched. Call it after _functionAxis and _axes are up to date, since the values
// are read here.
void JoystickConfigController::_signalMappingChanges()
{
    emit rollAxisMappedChanged(rollAxisMapped());
    emit pitchAxisMappedChanged(pitchAxisMapped());
    emit yawAxisMappedChanged(yawAxisMapped());
    emit throttleAxisMappedChanged(throttleAxisMapped());
    emit rollAxisReversedChanged(rollAxisReversed() != 0);
    emit pitchAxisReversedChanged(pitchAxisReversed() != 0);
    emit yawAxisReversedChanged(yawAxisReversed() != 0);
    emit throttleAxisReversedChanged(throttleAxisReversed() != 0);
    emit transmitterModeChanged(_transmitterMode);
}

void JoystickConfigController::_setInternalCalibrationValuesFromSettings()
{
    // Mappings are cleared first, so a function the joystick has no usable axis for ends up
    // unmapped instead of keeping its former axis.
    for (AxisCalibrationState& state : _axes) {
        state.function = Joystick::maxFunction;
    }
    _functionAxis.fill(noAxis);
    Joystick* joystick = _joystickManager->activeJoystick();
    // When the manager has already moved on to another joystick, its axes may not match the
    // vectors here, so nothing is read and all functions stay unmapped.
    if (joystick && joystick == _activeJoystick) {
        for (int axis = 0; axis < _axisCount; ++axis) {
            const AxisCalibration calibration = joystick->axisCalibration(axis);
            AxisCalibrationState& state = _axes[static_cast<size_t>(axis)];
            state.axisTrim = calibration.center;
            state.axisMin = calibration.min;
            state.axisMax = calibration.max;
            state.reversed = calibration.reversed;
            state.deadband = calibration.deadband;
            emit axisDeadbandChanged(axis, state.deadband);
            qCDebug(JoystickConfigControllerLog) << "Read settings name:axis:min:max:trim:reversed" << joystick->name()
                                                 << axis << state.axisMin << state.axisMax << state.axisTrim
                                                 << state.reversed;
        }
        for (size_t function = 0; function < Joystick::maxFunction; ++function) {
            const int axis = joystick->functionAxis(static_cast<Joystick::AxisFunction_t>(function));
            // An axis number beyond this joystick's count is skipped, as it would index past
            // _axes. If two functions name the same axis, both keep it in _functionAxis, but the
            // axis itself records the later one.
            if (axis >= 0 && axis < _axisCount) {
                _functionAxis[function] = axis;
                _axes[static_cast<size_t>(axis)].function = static_cast<Joystick::AxisFunction_t>(function);
            }
        }
    }
    _transmitterMode = Joystick::txMode();
    _signalMappingChanges();
}

void JoystickConfigController::_axisValueChanged(int axis, int value)
{
    if (axis < 0 || axis >= _axisCount) {
        return;
    }
    // Stored before the step handler runs: a handler that completes its step enters the next one,
    // which copies _rawValues as its reference and must find this reading there.
    _rawValues[static_cast<size_t>(axis)] = value;
    emit axisValueChanged(axis, value);
    if (!calibrating()) {
        return;
    }
    const Step& step = _steps[static_cast<size_t>(_currentStep)];
    if (step.input) {
        (this->*step.input)(step.function, axis, value);
    }
}

// The one button serves two purposes: during a calibration it runs the current step's Next
// handler, if there is one, and otherwise it starts a calibration.
void JoystickConfigController::nextButtonClicked()
{
    if (calibrating()) {
        const Step& step = _steps[static_cast<size_t>(_currentStep)];
        if (step.next) {
            (this->*step.next)();
        }
        return;
    }
    // The count is 0 once the joystick has gone, so for any positive minimum this check also
    // protects _beginCalibration, which uses _activeJoystick without testing it.
    if (_axisCount < minAxisCount) {
        tavApp()->showAppMessage(tr("Detected %1 joystick axes. To operate PX4, you need at least %2 axes.")
                                     .arg(_axisCount)
                                     .arg(minAxisCount));
        return;
    }
    _beginCalibration();
}

void JoystickConfigController::_beginCalibration()
{
    _activeJoystick->setCalibrating(true);
    // Starts from blank axes, because _inputStickDetect passes over any axis that already has a
    // function; a mapping left from the settings would hide its axis from detection.
    _resetAxisCalibration();
    _currentStep = 0;
    _enterCurrentStep();
    emit calibratingChanged();
}

// Serves both a finished and an abandoned calibration. The reload replaces the recorded values
// with the joystick's own, so results must be written to the joystick before this is called.
void JoystickConfigController::_endCalibration()
{
    _currentStep = noStep;
    if (_activeJoystick) {
        _activeJoystick->setCalibrating(false);
    }
    _setInternalCalibrationValuesFromSettings();
    _statusText.clear();
    emit statusTextChanged();
    emit calibratingChanged();
    const StickPositions& centered = _pictures[centeredPicture];
    _currentStickPositions = QList<qreal>(centered.cbegin(), centered.cend());
    emit stickPositionsChanged();
}

void JoystickConfigController::_enterCurrentStep()
{
    const Step& step = _steps[static_cast<size_t>(_currentStep)];
    _statusText = QString::fromUtf8(step.instructions);
    emit statusTextChanged();
    // Each step needs its own movement and its own settling time; leftovers from the previous step
    // could complete this one at once.
    _stickDetectAxis = noAxis;
    _settleStarted = false;
    qCDebug(JoystickConfigControllerLog) << "_calSaveCurrentValues";
    // The reference for _inputStickDetect: movement and direction are measured from where each
    // axis stood when the step began, not from zero.
    _savedValues = _rawValues;
    const StickPositions& picture = _pictures[step.picture];
    _currentStickPositions = QList<qreal>(picture.cbegin(), picture.cend());
    emit stickPositionsChanged();
    emit nextEnabledChanged();
    emit skipEnabledChanged();
}

void JoystickConfigController::_nextStep()
{
    ++_currentStep;
    _enterCurrentStep();
}

// Runs for every reading while the sticks rest in the first step. The deadband only grows: a
// reading of 1000 or -1000 raises it to 1100, and a later 400 leaves it there. A reading of 30000
// gives 33000, which _axisDeadbandChanged cuts to 32767. The axis needs no check, as
// _axisValueChanged has made it.
void JoystickConfigController::_inputCenterHold(Joystick::AxisFunction_t /*function*/, int axis, int value)
{
    if (!deadbandToggle()) {
        return;
    }
    // The raw value is a 16-bit reading, so the grown deadband fits an int.
    const float grown = static_cast<float>(std::abs(value)) * deadbandGrowth;
    if (grown > static_cast<float>(_axes[static_cast<size_t>(axis)].deadband)) {
        _axisDeadbandChanged(axis, Tav::checkedIntegral<int>(std::trunc(grown)).value_or(deadbandLimit));
    }
}

void JoystickConfigController::_saveAllTrims()
{
    // The trim is the last reading before the click, not an average. An axis that has sent nothing
    // since the joystick became active keeps the initial 0.
    for (int axis = 0; axis < _axisCount; ++axis) {
        qCDebug(JoystickConfigControllerLog) << "_saveAllTrims trim" << _rawValues[static_cast<size_t>(axis)];
        _axes[static_cast<size_t>(axis)].axisTrim = _rawValues[static_cast<size_t>(axis)];
    }
    _nextStep();
}

void JoystickConfigController::_startDetect(int axis, int value)
{
    _stickDetectAxis = axis;
    _stickDetectInitialValue = value;
    _stickDetectValue = value;
}

// Finds which axis the user moves. The first free axis to leave its starting value by more than
// 16384 becomes the candidate, and others are ignored until it settles. From a start of 0, a
// reading of 20000 picks the axis; settled at 32000, it gets axisMax 32000 and is not reversed.
// Settled at -32000, it is reversed and gets axisMin instead.
void JoystickConfigController::_inputStickDetect(Joystick::AxisFunction_t function, int axis, int value)
{
    qCDebug(JoystickConfigControllerLog) << "_inputStickDetect function:axis:value" << function << axis << value;
    if (!_validAxis(axis)) {
        return;
    }
    AxisCalibrationState& state = _axes[static_cast<size_t>(axis)];
    // One axis serves one function, so a stick still held from an earlier step cannot be picked
    // again.
    if (state.function != Joystick::maxFunction) {
        return;
    }
    const int saved = _savedValues[static_cast<size_t>(axis)];
    if (_stickDetectAxis == noAxis) {
        if (std::abs(saved - value) <= movementThreshold) {
            return;
        }
        qCDebug(JoystickConfigControllerLog) << "_inputStickDetect starting settle wait, function:axis:value"
                                             << function << axis << value;
        _startDetect(axis, value);
        return;
    }
    if (axis != _stickDetectAxis || !_stickSettleComplete(axis, value)) {
        return;
    }
    _functionAxis[static_cast<size_t>(function)] = axis;
    state.function = function;
    // The steps ask for up or right here, so a value below the start means the axis counts the
    // other way.
    state.reversed = value < saved;
    if (state.reversed) {
        state.axisMin = value;
    } else {
        state.axisMax = value;
    }
    qCDebug(JoystickConfigControllerLog) << "_inputStickDetect saving values, function:axis:value:reversed:_axisValueSave"
                                         << function << axis << value << state.reversed << saved;
    _signalMappingChanges();
    _nextStep();
}

// Records the opposite end of the axis that _inputStickDetect mapped. The stick starts at its
// first extreme, so the test uses the absolute value: a normal axis must fall below -16384 and a
// reversed one must rise above 16384. No comparison with _stickDetectAxis is needed, as only the
// function's own axis gets this far.
void JoystickConfigController::_inputStickMin(Joystick::AxisFunction_t function, int axis, int value)
{
    qCDebug(JoystickConfigControllerLog) << "_inputStickMin function:axis:value" << function << axis << value;
    if (!_validAxis(axis) || _functionAxis[static_cast<size_t>(function)] != axis) {
        return;
    }
    AxisCalibrationState& state = _axes[static_cast<size_t>(axis)];
    if (_stickDetectAxis == noAxis) {
        if (state.reversed ? value > movementThreshold : value < -movementThreshold) {
            _startDetect(axis, value);
            qCDebug(JoystickConfigControllerLog) << "_inputStickMin detected movement _stickDetectAxis:_stickDetectInitialValue"
                                                 << _stickDetectAxis << _stickDetectInitialValue;
        }
        return;
    }
    if (!_stickSettleComplete(axis, value)) {
        return;
    }
    // The detect step filled axisMin for a reversed axis, so this one fills axisMax; the pair thus
    // stays in numeric order whatever the direction.
    if (state.reversed) {
        state.axisMax = value;
    } else {
        state.axisMin = value;
    }
    qCDebug(JoystickConfigControllerLog) << "_inputStickMin saving values, function:axis:value:reversed" << function
                                         << axis << value << state.reversed;
    _nextStep();
}

void JoystickConfigController::_inputCenterWait(Joystick::AxisFunction_t function, int axis, int value)
{
    qCDebug(JoystickConfigControllerLog) << "_inputCenterWait function:axis:value" << function << axis << value;
    if (!_validAxis(axis) || _functionAxis[static_cast<size_t>(function)] != axis) {
        return;
    }
    if (_stickDetectAxis == noAxis) {
        // A stick whose noise needed a wide deadband may never rest within 500 of zero. With
        // deadbands on and one of 1100, readings up to 1099 count as centered; with them off, up
        // to 499.
        const int tolerance =
            deadbandToggle() ? std::max(centerTolerance, _axes[static_cast<size_t>(axis)].deadband) : centerTolerance;
        if (std::abs(value) < tolerance) {
            _startDetect(axis, value);
            qCDebug(JoystickConfigControllerLog)
                << "_inputStickMin detected possible center _stickDetectAxis:_stickDetectInitialValue"
                << _stickDetectAxis << _stickDetectInitialValue;
        }
        return;
    }
    if (_stickSettleComplete(axis, value)) {
        _nextStep();
    }
}

// Tells whether the stick has held still for longer than settleTimeMsecs. After 20000 as the first
// reference, a reading of 32000 becomes the new one, 32200 starts the clock, and 32100 after the
// settling time completes. Time is checked only when a reading arrives; no timer runs. The caller
// records its own last reading, here 32100, not the reference.
bool JoystickConfigController::_stickSettleComplete(int axis, int value)
{
    if (!_validAxis(axis)) {
        return false;
    }
    if (std::abs(_stickDetectValue - value) > settleTolerance) {
        qCDebug(JoystickConfigControllerLog) << "_stickSettleComplete still moving, axis:_stickDetectValue:value"
                                             << axis << _stickDetectValue << value;
        // The reference moves only here, so a slow drift that adds up to more than 600 also
        // restarts the settling.
        _stickDetectValue = value;
        _settleStarted = false;
        return false;
    }
    if (!_settleStarted) {
        qCDebug(JoystickConfigControllerLog) << "_stickSettleComplete starting settle timer, axis:_stickDetectValue:value"
                                             << axis << _stickDetectValue << value;
        _settleStarted = true;
        _settleStartMsecs = _clock();
        return false;
    }
    if (_clock() - _settleStartMsecs > settleTimeMsecs) {
        qCDebug(JoystickConfigControllerLog) << "_stickSettleComplete detection complete, axis:_stickDetectValue:value"
                                             << axis << _stickDetectValue << value;
        return true;
    }
    return false;
}

// Makes a recorded calibration fit to store. An axis with a function keeps its recorded center,
// clamped into its range; one without gets the midpoint, so -1000 to 3000 gives 1000. The full
// range gives -32768 + 65535 / 2 = -1 in integer division, the same center the reset sets.
AxisCalibration JoystickConfigController::validatedCalibration(AxisCalibration recorded, bool hasFunction)
{
    AxisCalibration calibration = recorded;
    // An axis no step moved has no range of its own: zero span would turn
    // its least deflection into a full one.
    const bool noRange = !hasFunction && calibration.min >= calibration.max;
    if (calibration.min < validMin || calibration.max > validMax || noRange) {
        qCDebug(JoystickConfigControllerLog) << "_validateCalibration resetting axis min:max" << calibration.min
                                             << calibration.max;
        calibration.min = validMin;
        calibration.max = validMax;
        calibration.center = -1;
    }
    if (hasFunction) {
        // std::clamp requires its lower bound not to exceed the upper. Should a mapped axis have
        // min 5000 and max 3000, both bounds become 5000 and so does the center.
        const int top = std::max(calibration.min, calibration.max);
        calibration.center = std::clamp(calibration.center, calibration.min, top);
    } else {
        calibration.center = calibration.min + (calibration.max - calibration.min) / 2;
    }
    return calibration;
}

void JoystickConfigController::_storeCalibration()
{
    Joystick* joystick = _joystickManager->activeJoystick();
    // The recorded axes belong to _activeJoystick; written to another joystick they would
    // overwrite its calibration with foreign ranges.
    if (!joystick || joystick != _activeJoystick) {
        return;
    }
    for (int axis = 0; axis < _axisCount; ++axis) {
        const AxisCalibrationState& state = _axes[static_cast<size_t>(axis)];
        AxisCalibration recorded;
        recorded.min = state.axisMin;
        recorded.max = state.axisMax;
        recorded.center = state.axisTrim;
        recorded.deadband = state.deadband;
        recorded.reversed = state.reversed;
        joystick->setAxisCalibration(axis, validatedCalibration(recorded, state.function != Joystick::maxFunction));
    }
    // The steps never map the gimbal functions: the joystick keeps their axes.
    for (size_t function = 0; function < Joystick::maxFunction; ++function) {
        if (_functionAxis[function] != noAxis) {
            joystick->assignFunctionAxis(static_cast<Joystick::AxisFunction_t>(function), _functionAxis[function]);
        }
    }
    // Comes after all the writes to the joystick, since it reloads _axes and _functionAxis from
    // there.
    _endCalibration();
    _setInternalCalibrationValuesFromSettings();
    // The calibration is stored with or without an active vehicle; enabling the joystick applies
    // only when there is one.
    if (Vehicle* vehicle = tavApp()->toolbox()->multiVehicleManager()->activeVehicle()) {
        vehicle->setJoystickEnabled(true);
        vehicle->saveJoystickSettings();
    }
}

void JoystickConfigController::_axisDeadbandChanged(int axis, int value)
{
    if (axis < 0 || axis >= _axisCount) {
        return;
    }
    // Takes the size of the value, so -500 becomes 500. Widening to 64 bits first matters for the
    // lowest int, whose absolute value does not fit an int; it ends at the 32767 limit like any
    // other large input.
    const int deadband = static_cast<int>(std::min<qint64>(std::abs(qint64(value)), deadbandLimit));
    _axes[static_cast<size_t>(axis)].deadband = deadband;
    emit axisDeadbandChanged(axis, deadband);
    qCDebug(JoystickConfigControllerLog) << "Axis:" << axis << "Deadband:" << deadband;
}

// Sets one deadband outside the calibration steps. The bounded value goes into _axes first and is
// read back from there; the other fields come from the joystick's stored calibration, so unsaved
// ranges in _axes are not written along with it. An invalid axis changes nothing.
void JoystickConfigController::setDeadbandValue(int axis, int value)
{
    _axisDeadbandChanged(axis, value);
    Joystick* joystick = _joystickManager->activeJoystick();
    if (!joystick || !_validAxis(axis)) {
        return;
    }
    AxisCalibration calibration = joystick->axisCalibration(axis);
    // The joystick divides by the span less the deadband: it takes the
    // bounded value, as the page shows it.
    calibration.deadband = _axes[static_cast<size_t>(axis)].deadband;
    joystick->setAxisCalibration(axis, calibration);
}
