/*
 * Leads the user through calibrating an RC transmitter and stores the result in the vehicle's RC
 * parameters. A table of steps drives it: _rcChannelsChanged feeds incoming channel values to the
 * current step's input function, and the Next button runs the step's next function. Mapping,
 * ranges, trims and directions gather in _rgChannelInfo and _rgFunctionChannelMapping and reach
 * the parameters in _writeCalibration. Stopping discards what was not written and, on a live
 * vehicle, loads the parameters again. _currentStep tells whether a calibration runs, which also
 * decides whether parameters may be reloaded and the stick mode switched.
 */
#include "RadioComponentController.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "UAS.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <QSettings>

#include <algorithm>
#include <cstdlib>

TAV_LOGGING_CATEGORY(RadioComponentControllerLog, "RadioComponentControllerLog")
TAV_LOGGING_CATEGORY(RadioComponentControllerVerboseLog, "RadioComponentControllerVerboseLog")

namespace {

const QString calibrationSettingsGroup = QStringLiteral("RadioCalibration");
const QString transmitterModeKey = QStringLiteral("TransmitterMode");
const QString stickModeParameter = QStringLiteral("RC_STICK_MODE");
const QString channelCountParameter = QStringLiteral("RC_CHAN_CNT");

// Indexed by rcCalFunctions, so the order of the names here and in otherFunctionParameters has to
// follow the enum, and rcCalFunctionMax is not a valid index.
const char* const px4FunctionParameters[] = {"RC_MAP_ROLL", "RC_MAP_PITCH", "RC_MAP_YAW", "RC_MAP_THROTTLE"};
const char* const otherFunctionParameters[] = {"RCMAP_ROLL", "RCMAP_PITCH", "RCMAP_YAW", "RCMAP_THROTTLE"};

// The texts are kept untranslated and go through tr() when a step is shown. The context given here
// has to be the class name, because tr() looks them up under it.
const char* const px4HomeText =
    QT_TRANSLATE_NOOP("RadioComponentController",
        "Lower the Throttle stick all the way down as shown in diagram.\n\nIt is recommended to disconnect all motors "
        "for additional safety, however, the system is designed to not arm during the calibration.\n\nClick Next to "
        "continue");
const char* const otherHomeText =
    QT_TRANSLATE_NOOP("RadioComponentController",
        "Lower the Throttle stick all the way down as shown in diagram.\nReset all transmitter trims to center.\n\n"
        "Please ensure all motor power is disconnected AND all props are removed from the vehicle.\n\nClick Next to "
        "continue");
// Replaces the first step's table text for rovers and boats of either firmware family, which start
// with the throttle centered instead of down.
const char* const roverBoatHomeText =
    QT_TRANSLATE_NOOP("RadioComponentController",
        "Center the Throttle stick as shown in diagram.\nReset all transmitter trims to center.\n\nPlease ensure all "
        "motor power is disconnected from the vehicle.\n\nClick Next to continue");
const char* const roverBoatHomeImage = "radioCenter.png";
const char* const idleImage = "radioCenter.png";

bool isRoverOrBoat(int vehicleType)
{
    return TavMAVLink::vehicleClass(vehicleType) == TavMAVLink::VehicleClassRoverBoat;
}

} // namespace

// Needs the vehicle and its parameters at hand: the form of the reversal parameters and the source
// of the stick mode are settled here once and kept from then on.
RadioComponentController::RadioComponentController()
    : _clock(Tav::monotonicMsecs)
{
    _rgFunctionChannelMapping.fill(chanMax);

    ParameterManager* parameters = _vehicle->parameterManager();
    // The first channel speaks for all of them: if RC1_REVERSED exists, reversals are bools,
    // otherwise they are -1 or 1. Channel number 3 is then RC3_REVERSED or RC3_REV.
    _revParamIsBool = parameters->parameterExists(ParameterManager::defaultComponentId, QStringLiteral("RC1_REVERSED"));
    _revParamFormat = _revParamIsBool ? QStringLiteral("RC%1_REVERSED") : QStringLiteral("RC%1_REV");

    connect(_vehicle, &Vehicle::rcChannelsChanged, this, &RadioComponentController::_rcChannelsChanged);

    QSettings settings;
    settings.beginGroup(calibrationSettingsGroup);
    const int storedMode = settings.value(transmitterModeKey, defaultTransmitterMode).toInt();
    // A stored 3, or a text that toInt() turns into 0, falls back to the default mode.
    _transmitterMode = (storedMode == 1 || storedMode == 2) ? storedMode : defaultTransmitterMode;

    _resetInternalCalibrationValues();

    if (_px4() && parameters->parameterExists(ParameterManager::defaultComponentId, stickModeParameter)) {
        // Once this is set the vehicle owns the mode, and setTransmitterMode writes the parameter
        // instead of changing the mode itself.
        _stickModeFact = getParameterFact(ParameterManager::defaultComponentId, stickModeParameter);
        // The parameter is the vehicle's own: its value is shown as it comes.
        _transmitterMode = _stickModeFact->rawValue().toInt();
        connect(_stickModeFact, &Fact::rawValueChanged, this, &RadioComponentController::_stickModeParameterChanged);
        // The firmware moves pitch and throttle between channels 2 and 3 itself.
        for (const char* name : {"RC_MAP_PITCH", "RC_MAP_THROTTLE"}) {
            if (Fact* fact = getParameterFact(ParameterManager::defaultComponentId, QLatin1String(name))) {
                // _writeCalibration changes these two parameters as well, which is why the slot
                // does nothing while a calibration runs.
                connect(fact, &Fact::rawValueChanged, this, &RadioComponentController::_reloadUnlessCalibrating);
            }
        }
    }

    // stickModeSwitchAllowed() is computed from the armed state, the link and the calibration
    // step, so a change of each has to be announced. The step's changes are announced in
    // _startCalibration and _stopCalibration.
    connect(_vehicle, &Vehicle::armedChanged, this, &RadioComponentController::stickModeSwitchAllowedChanged);
    connect(_vehicle->vehicleLinkManager(), &VehicleLinkManager::communicationLostChanged, this,
        &RadioComponentController::stickModeSwitchAllowedChanged);
}

// Stores the mode in use, even one that came from the vehicle's parameter. If that is neither 1
// nor 2, the constructor's check drops it on the next reading.
RadioComponentController::~RadioComponentController()
{
    QSettings settings;
    settings.beginGroup(calibrationSettingsGroup);
    settings.setValue(transmitterModeKey, _transmitterMode);
}

// Gives the row of a step from the table of the vehicle's firmware family. The result is not null:
// a step out of range, such as -1, is logged and answered with the first row. The rows are static,
// so the pointer stays valid after the call.
const RadioComponentController::stateMachineEntry* RadioComponentController::_getStateMachineEntry(int step) const
{
    using C = RadioComponentController;
    static const char* const throttleUp = QT_TR_NOOP("Move the Throttle stick all the way up and hold it there...");
    static const char* const throttleDown =
        QT_TR_NOOP("Move the Throttle stick all the way down and leave it there...");
    static const char* const yawRight = QT_TR_NOOP("Move the Yaw stick all the way to the right and hold it there...");
    static const char* const yawLeft = QT_TR_NOOP("Move the Yaw stick all the way to the left and hold it there...");
    static const char* const rollRight =
        QT_TR_NOOP("Move the Roll stick all the way to the right and hold it there...");
    static const char* const rollLeft = QT_TR_NOOP("Move the Roll stick all the way to the left and hold it there...");
    static const char* const pitchUp = QT_TR_NOOP("Move the Pitch stick all the way up and hold it there...");
    static const char* const pitchDown = QT_TR_NOOP("Move the Pitch stick all the way down and hold it there...");
    static const char* const pitchCenter = QT_TR_NOOP("Allow the Pitch stick to move back to center...");
    static const char* const switchMinMax = QT_TR_NOOP(
        "Move all the transmitter switches and/or dials back and forth to their extreme positions.");
    static const char* const complete = QT_TR_NOOP(
        "All settings have been captured. Click Next to write the new parameters to your board.");

    // The two firmware families differ only in the first step's text.
    static const auto table = [](const char* homeText) {
        // A row holds the function, text, image and the handlers for channel values, Next and
        // Skip. Without a Next handler the step advances by itself once its input handler is
        // satisfied. The order matters: _inputStickMin relies on the mapping and direction that
        // _inputStickDetect found for the same function, and the switch row has to follow the
        // stick rows, because it takes every channel still without a function for a switch or
        // dial.
        return std::array<stateMachineEntry, stepCount>{{
            {rcCalFunctionMax, homeText, "radioHome.png", &C::_inputEnableNext, &C::_saveAllTrims, nullptr},
            {rcCalFunctionThrottle, throttleUp, "radioThrottleUp.png", &C::_inputStickDetect, nullptr, nullptr},
            {rcCalFunctionThrottle, throttleDown, "radioThrottleDown.png", &C::_inputStickMin, nullptr, nullptr},
            {rcCalFunctionYaw, yawRight, "radioYawRight.png", &C::_inputStickDetect, nullptr, nullptr},
            {rcCalFunctionYaw, yawLeft, "radioYawLeft.png", &C::_inputStickMin, nullptr, nullptr},
            {rcCalFunctionRoll, rollRight, "radioRollRight.png", &C::_inputStickDetect, nullptr, nullptr},
            {rcCalFunctionRoll, rollLeft, "radioRollLeft.png", &C::_inputStickMin, nullptr, nullptr},
            {rcCalFunctionPitch, pitchUp, "radioPitchUp.png", &C::_inputStickDetect, nullptr, nullptr},
            {rcCalFunctionPitch, pitchDown, "radioPitchDown.png", &C::_inputStickMin, nullptr, nullptr},
            {rcCalFunctionPitch, pitchCenter, "radioHome.png", &C::_inputCenterWait, nullptr, nullptr},
            {rcCalFunctionMax, switchMinMax, "radioSwitchMinMax.png", &C::_inputSwitchMinMax, &C::_advanceState,
                nullptr},
            {rcCalFunctionMax, complete, "radioThrottleDown.png", nullptr, &C::_writeCalibration, nullptr},
        }};
    };
    static const std::array<stateMachineEntry, stepCount> px4Table = table(px4HomeText);
    static const std::array<stateMachineEntry, stepCount> otherTable = table(otherHomeText);

    if (step < 0 || step >= stepCount) {
        qCWarning(RadioComponentControllerLog) << "Bad step value" << step;
        step = 0;
    }
    return _px4() ? &px4Table[size_t(step)] : &otherTable[size_t(step)];
}

QString RadioComponentController::_stepInstructions(int step, const stateMachineEntry* entry) const
{
    if (step == 0 && _vehicle && isRoverOrBoat(_vehicle->vehicleType())) {
        return tr(roverBoatHomeText);
    }
    return tr(entry->instructions);
}

QString RadioComponentController::_stepImage(int step, const stateMachineEntry* entry) const
{
    if (step == 0 && _vehicle && isRoverOrBoat(_vehicle->vehicleType())) {
        return QLatin1String(roverBoatHomeImage);
    }
    return QLatin1String(entry->image);
}

// False without a vehicle, so the parameter names and the step table are then those of the other
// family.
bool RadioComponentController::_px4() const
{
    return _vehicle && _vehicle->firmwareType() == MAV_AUTOPILOT_PX4;
}

bool RadioComponentController::_multiRotor() const
{
    return _vehicle && TavMAVLink::vehicleClass(_vehicle->vehicleType()) == TavMAVLink::VehicleClassMultiRotor;
}

// Keeps commands and the calibration write away from a vehicle that exists only for offline
// editing.
bool RadioComponentController::_live() const
{
    return _vehicle && !_vehicle->isOfflineEditingVehicle();
}

void RadioComponentController::setStatusText(QQuickItem* item)
{
    if (item == _statusText) return;
    _statusText = item;
    emit statusTextChanged();
}

void RadioComponentController::setCancelButton(QQuickItem* item)
{
    if (item == _cancelButton) return;
    _cancelButton = item;
    emit cancelButtonChanged();
}

void RadioComponentController::setNextButton(QQuickItem* item)
{
    if (item == _nextButton) return;
    _nextButton = item;
    emit nextButtonChanged();
}

void RadioComponentController::setSkipButton(QQuickItem* item)
{
    if (item == _skipButton) return;
    _skipButton = item;
    emit skipButtonChanged();
}

void RadioComponentController::setImageHelp(const QString& source)
{
    if (source == _imageHelp) return;
    _imageHelp = source;
    emit imageHelpChanged(source);
}

// A missing item is logged and skipped. _stopCalibration tests the items itself instead and so
// stays quiet when they are absent.
void RadioComponentController::_setItemProperty(QQuickItem* item, const char* name, const QVariant& value)
{
    if (!item) {
        qCWarning(RadioComponentControllerLog) << "Internal error" << name;
        return;
    }
    item->setProperty(name, value);
}

int RadioComponentController::_functionRCValue(rcCalFunctions function) const
{
    // chanMax marks an unmapped function and is no channel index, so it has to be tested before
    // the lookup. Such a function reads as centered.
    const int channel = _rgFunctionChannelMapping[function];
    return channel == chanMax ? centerPwm : _rcRawValue[size_t(channel)];
}

bool RadioComponentController::_functionReversed(rcCalFunctions function) const
{
    const int channel = _rgFunctionChannelMapping[function];
    return channel != chanMax && _rgChannelInfo[size_t(channel)].reversed;
}

QString RadioComponentController::_functionParameterName(rcCalFunctions function) const
{
    return QLatin1String(_px4() ? px4FunctionParameters[function] : otherFunctionParameters[function]);
}

// Brings the page to its idle state. The load after the stop matters for an offline vehicle, for
// which _stopCalibration only resets the values.
void RadioComponentController::start()
{
    _stopCalibration();
    _setInternalCalibrationValuesFromParameters();
}

// Takes one report: each channel value is stored and announced first and then given to the current
// step, so a step that advances on it already finds it in _rcRawValue.
void RadioComponentController::_rcChannelsChanged(int channelCount, const QVector<int>& pwmValues)
{
    // The count, the arrays and the list may disagree, and the smallest wins: a count of 8 with a
    // list of 6 values handles at most 6 channels.
    const int channels = std::min({channelCount, int(chanMax), int(pwmValues.size())});
    for (int channel = 0; channel < channels; ++channel) {
        const int value = pwmValues[channel];
        // The channel keeps its last value and does not reach the step, so that -1 cannot pass for
        // a stick movement.
        if (value == -1) {
            continue;
        }
        _rcRawValue[size_t(channel)] = value;
        emit channelRCValueChanged(channel, value);
        switch (_rgChannelInfo[size_t(channel)].function) {
        case rcCalFunctionRoll:
            emit rollChannelRCValueChanged(value);
            break;
        case rcCalFunctionPitch:
            emit pitchChannelRCValueChanged(value);
            break;
        case rcCalFunctionYaw:
            emit yawChannelRCValueChanged(value);
            break;
        case rcCalFunctionThrottle:
            emit throttleChannelRCValueChanged(value);
            break;
        case rcCalFunctionMax:
            break;
        }

        if (!_calibrating()) {
            continue;
        }
        // An earlier channel of this report may have advanced the step.
        const stateMachineEntry* entry = _getStateMachineEntry(_currentStep);
        if (!entry) {
            qCWarning(RadioComponentControllerLog) << "Internal error: nullptr _getStateMachineEntry return";
            continue;
        }
        if (entry->rcInputFn) {
            (this->*entry->rcInputFn)(entry->function, channel, value);
        }
    }

    // The count is held during a calibration, so that _saveAllTrims and _validateCalibration work
    // with the same number of channels; the first report after the stop catches up. It is kept as
    // reported and may exceed chanMax.
    if (!_calibrating() && channelCount != _chanCount) {
        _chanCount = channelCount;
        emit channelCountChanged(_chanCount);
    }
}

// Serves as the Calibrate button too: while no calibration runs it starts one, provided enough
// channels were reported, and otherwise it runs the next function of the current step.
void RadioComponentController::nextButtonClicked()
{
    if (!_calibrating()) {
        if (_chanCount < chanMinimum) {
            tavApp()->showAppMessage(
                tr("Detected %1 radio channels. To operate PX4, you need at least %2 channels.")
                    .arg(_chanCount)
                    .arg(chanMinimum),
                QString());
            return;
        }
        _startCalibration();
        return;
    }
    const stateMachineEntry* entry = _getStateMachineEntry(_currentStep);
    if (!entry || !entry->nextFn) {
        qCWarning(RadioComponentControllerLog) << "Internal error: nullptr _getStateMachineEntry return";
        return;
    }
    (this->*entry->nextFn)();
}

void RadioComponentController::skipButtonClicked()
{
    if (!_calibrating()) {
        qCWarning(RadioComponentControllerLog) << "Internal error: _currentStep == -1";
        return;
    }
    const stateMachineEntry* entry = _getStateMachineEntry(_currentStep);
    if (!entry || !entry->skipFn) {
        qCWarning(RadioComponentControllerLog) << "Internal error: nullptr _getStateMachineEntry return";
        return;
    }
    (this->*entry->skipFn)();
}

void RadioComponentController::cancelButtonClicked()
{
    _stopCalibration();
}

void RadioComponentController::copyTrims()
{
    if (!_vehicle) {
        return;
    }
    _vehicle->startCalibration(Vehicle::CalibrationCopyTrims, this);
}

void RadioComponentController::spektrumBindMode(int mode)
{
    if (!_live() || !_uas) {
        return;
    }
    constexpr int spektrumReceiver = 0;
    _uas->pairRX(spektrumReceiver, mode);
}

// Clears earlier captures, asks the vehicle to enter its radio calibration and shows the first
// step without waiting here for the vehicle's answer.
void RadioComponentController::_startCalibration()
{
    if (!_vehicle) {
        return;
    }
    _resetInternalCalibrationValues();
    // Kept so that _stopCalibration can withdraw the start if it has not gone out yet.
    _startRequest = _vehicle->startCalibration(Vehicle::CalibrationRadio, this);
    _setItemProperty(_nextButton, "text", tr("Next"));
    _setItemProperty(_cancelButton, "enabled", true);
    // Set before the signal, because stickModeSwitchAllowed() depends on it, and before
    // _setupCurrentState, which looks up the row of this step.
    _currentStep = 0;
    emit stickModeSwitchAllowedChanged();
    _setupCurrentState();
}

// Ends a calibration, or just restores the idle page when none runs. On a live vehicle the
// captured values are replaced by the parameters, so _writeCalibration has to set those before it
// calls this.
void RadioComponentController::_stopCalibration()
{
    // Cleared before the signal, so that its receivers find the calibration over.
    _currentStep = noStep;
    emit stickModeSwitchAllowedChanged();

    if (_live()) {
        // A start still held would go out after the stop and leave the
        // vehicle in its radio calibration.
        _vehicle->dropCalibrationStart(_startRequest);
        _vehicle->sendMavCommand(_vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION, _px4());
        _setInternalCalibrationValuesFromParameters();
    } else {
        _resetInternalCalibrationValues();
    }

    if (_statusText) _statusText->setProperty("text", QString());
    if (_nextButton) {
        _nextButton->setProperty("text", tr("Calibrate"));
        _nextButton->setProperty("enabled", true);
    }
    if (_cancelButton) _cancelButton->setProperty("enabled", false);
    if (_skipButton) _skipButton->setProperty("enabled", false);

    _setHelpImage(QLatin1String(idleImage));
}

void RadioComponentController::_setupCurrentState()
{
    const stateMachineEntry* entry = _getStateMachineEntry(_currentStep);
    _setItemProperty(_statusText, "text", _stepInstructions(_currentStep, entry));
    _setHelpImage(_stepImage(_currentStep, entry));
    // A channel or a started hold left over from the step before could complete the new step
    // without any movement.
    _resetStickDetect();
    // The baseline of the step: _inputStickDetect measures movement and direction against these
    // values.
    _rcValueSave = _rcRawValue;
    _setItemProperty(_nextButton, "enabled", entry->nextFn != nullptr);
    _setItemProperty(_skipButton, "enabled", entry->skipFn != nullptr);
}

// Expects a further row in the table; the last row has _writeCalibration as its next function and
// does not come here.
void RadioComponentController::_advanceState()
{
    _currentStep++;
    _setupCurrentState();
}

void RadioComponentController::_resetStickDetect()
{
    _stickDetectChannel = chanMax;
    _stickDetectSettleStarted = false;
}

// Tells whether the value has stayed within settleDelta of a reference for longer than
// settleTimeMsecs. It is asked only when a report arrives, so one report starts the clock and a
// later one completes the hold. If settleDelta were 20 and the reference 1900, a value of 1915
// would keep the hold, while 1925 would become the new reference and start it over.
bool RadioComponentController::_stickSettleComplete(int value)
{
    // The comparison is with the reference and not with the previous value, so a slow drift adds
    // up and restarts the hold once it exceeds settleDelta.
    if (std::abs(_stickDetectValue - value) > settleDelta) {
        // Still moving: the hold starts over from here.
        _stickDetectValue = value;
        _stickDetectSettleStarted = false;
        return false;
    }
    if (!_stickDetectSettleStarted) {
        _stickDetectSettleStarted = true;
        _stickDetectSettleStartMs = _clock();
        return false;
    }
    return _clock() - _stickDetectSettleStartMs > settleTimeMsecs;
}

void RadioComponentController::_inputEnableNext(rcCalFunctions, int, int)
{
    _setItemProperty(_nextButton, "enabled", true);
}

// Finds the channel of a function: the first free channel that moves more than moveDelta away from
// its baseline becomes the candidate, and once it settles, its function, direction and one end of
// its range are recorded.
void RadioComponentController::_inputStickDetect(rcCalFunctions function, int channel, int value)
{
    ChannelInfo& info = _rgChannelInfo[size_t(channel)];
    // A stick mapped in an earlier step may still be on its way back to center. Skipping its
    // channel keeps that movement from being taken for the new function.
    if (info.function != rcCalFunctionMax) {
        return;
    }
    if (_stickDetectChannel == chanMax) {
        if (std::abs(_rcValueSave[size_t(channel)] - value) > moveDelta) {
            qCDebug(RadioComponentControllerVerboseLog) << "Stick detect channel" << channel << "value" << value;
            _stickDetectChannel = channel;
        }
        return;
    }
    // With a candidate chosen, movement on other channels no longer counts in this step.
    if (channel != _stickDetectChannel || !_stickSettleComplete(value)) {
        return;
    }
    qCDebug(RadioComponentControllerLog) << _functionParameterName(function) << "mapped to channel" << channel;
    _rgFunctionChannelMapping[function] = channel;
    info.function = function;
    // The steps with this handler ask for the up or right end, so a falling value means a reversed
    // channel. From 1100 to 1900 the channel is normal and 1900 becomes rcMax; from 1900 to 1100
    // it is reversed and 1100 becomes rcMin.
    info.reversed = value < _rcValueSave[size_t(channel)];
    if (info.reversed) {
        info.rcMin = value;
    } else {
        info.rcMax = value;
    }
    _signalAllAttitudeValueChanges();
    _advanceState();
}

// Captures the opposite end of the channel that _inputStickDetect mapped to the function; values
// of other channels are ignored.
void RadioComponentController::_inputStickMin(rcCalFunctions function, int channel, int value)
{
    if (_rgFunctionChannelMapping[function] != channel) {
        return;
    }
    ChannelInfo& info = _rgChannelInfo[size_t(channel)];
    if (_stickDetectChannel == chanMax) {
        // The stick is still held at its first end when the step opens. Requiring more than
        // moveDelta past the center keeps that old position from settling as the new end. On a
        // reversed channel the low stick end lies above the center, so the test turns round.
        const bool beyondCenter =
            info.reversed ? value > centerPwm + moveDelta : value < centerPwm - moveDelta;
        if (beyondCenter) {
            _stickDetectChannel = channel;
            _stickDetectValue = value;
        }
        return;
    }
    if (!_stickSettleComplete(value)) {
        return;
    }
    // The reversed channel that gave 1100 as rcMin in the step before now settles at, say, 1900,
    // which becomes rcMax.
    if (info.reversed) {
        info.rcMax = value;
    } else {
        info.rcMin = value;
    }
    // The low end is the throttle's rest position, so it replaces the trim from _saveAllTrims: it
    // equals rcMin on a normal channel and rcMax on a reversed one.
    if (function == rcCalFunctionThrottle) {
        info.rcTrim = value;
    }
    _advanceState();
}

// Records nothing and only holds the sequence until the stick rests. roughCenterDelta decides when
// the wait for rest begins; from then on settleDelta around the reference decides.
void RadioComponentController::_inputCenterWait(rcCalFunctions function, int channel, int value)
{
    if (_rgFunctionChannelMapping[function] != channel) {
        return;
    }
    if (_stickDetectChannel == chanMax) {
        if (std::abs(centerPwm - value) < roughCenterDelta) {
            _stickDetectChannel = channel;
            _stickDetectValue = value;
        }
        return;
    }
    if (_stickSettleComplete(value)) {
        _advanceState();
    }
}

// Widens the range of channels without a function and never narrows it. Values within moveDelta of
// the center are ignored. The step ends only with Next, since the values cannot tell whether every
// switch has been moved.
void RadioComponentController::_inputSwitchMinMax(rcCalFunctions, int channel, int value)
{
    ChannelInfo& info = _rgChannelInfo[size_t(channel)];
    if (info.function != rcCalFunctionMax || std::abs(centerPwm - value) <= moveDelta) {
        return;
    }
    if (value >= centerPwm) {
        info.rcMax = std::max(info.rcMax, value);
    } else {
        info.rcMin = std::min(info.rcMin, value);
    }
}

// Runs on Next in the first step, while the sticks are in their home position, so the present
// values serve as trims. The bound is needed because _chanCount may exceed chanMax.
void RadioComponentController::_saveAllTrims()
{
    const int channels = std::min(_chanCount, int(chanMax));
    for (int channel = 0; channel < channels; ++channel) {
        _rgChannelInfo[size_t(channel)].rcTrim = _rcRawValue[size_t(channel)];
    }
    _advanceState();
}

// Prepares the captured values for writing, so it has to run after the last capture and before the
// first parameter is set.
void RadioComponentController::_validateCalibration()
{
    for (int channel = 0; channel < chanMax; ++channel) {
        ChannelInfo& info = _rgChannelInfo[size_t(channel)];
        // Channels the vehicle did not report get neutral values, whatever they held before.
        if (channel >= _chanCount) {
            info.reversed = false;
            info.rcMin = resetMinimum;
            info.rcMax = resetMaximum;
            info.rcTrim = centerPwm;
            continue;
        }
        // Both ends have to be reached. A channel that moved to one side only loses that end and
        // its trim too, while its reversal and function stay.
        if (info.rcMin > validMinimum || info.rcMax < validMaximum) {
            // The channel did not move far enough to tell its range.
            info.rcMin = resetMinimum;
            info.rcMax = resetMaximum;
            info.rcTrim = centerPwm;
            continue;
        }
        if (info.function != rcCalFunctionMax) {
            // A trim outside the range moves to the nearer end: 1080 in a range from 1100 to 1900
            // becomes 1100.
            info.rcTrim = std::clamp(info.rcTrim, info.rcMin, info.rcMax);
        } else {
            // A channel without a function takes the middle of its range instead of the position
            // it had in the first step: 1100 to 1900 gives 1500.
            info.rcTrim = info.rcMin + (info.rcMax - info.rcMin) / 2;
        }
    }
}

// Writes the captured values and then stops the calibration. The step has to stay set until the
// last write: on PX4 a change of the pitch or throttle mapping calls _reloadUnlessCalibrating,
// which would otherwise replace the remaining captured values with parameters midway.
void RadioComponentController::_writeCalibration()
{
    if (!_live()) {
        return;
    }
    const bool multiRotorOrHeli = _multiRotor() || (_vehicle && _vehicle->vehicleType() == MAV_TYPE_HELICOPTER);
    // Refused before anything is validated or written; the calibration stays at its last step with
    // its captures.
    if (!_px4() && multiRotorOrHeli && _functionReversed(rcCalFunctionThrottle)) {
        // ArduPilot arms on a low throttle: a reversed one would arm it at full power.
        emit throttleReversedCalFailure();
        return;
    }

    _validateCalibration();

    for (int channel = 0; channel < chanMax; ++channel) {
        const QString number = QString::number(channel + 1);
        // The MIN parameter stands for the channel's whole set: without it the channel is left
        // out.
        if (!parameterExists(ParameterManager::defaultComponentId, QStringLiteral("RC%1_MIN").arg(number))) {
            continue;
        }
        const ChannelInfo& info = _rgChannelInfo[size_t(channel)];
        for (const auto& [suffix, value] : {std::pair<const char*, int>{"TRIM", info.rcTrim}, {"MIN", info.rcMin},
                 {"MAX", info.rcMax}}) {
            const QString name = QStringLiteral("RC%1_%2").arg(number, QLatin1String(suffix));
            if (Fact* fact = getParameterFact(ParameterManager::defaultComponentId, name)) {
                fact->setRawValue(value);
            }
        }
        // PX4 gets the reversal of each channel written here. With other firmware only multirotors
        // do; for other vehicle types the reversal parameters stay as they are.
        if (_px4()) {
            _writeReversal(channel, info.reversed);
        } else if (_multiRotor()) {
            // ArduPilot copters take pitch the other way round from the stick.
            const bool pitch = info.function == rcCalFunctionPitch;
            // A pitch channel whose value rose with the stick up has reversed false and is written
            // as reversed, which is -1 in the RC%1_REV form.
            _writeReversal(channel, pitch ? !info.reversed : info.reversed);
        }
    }

    for (int function = 0; function < rcCalFunctionMax; ++function) {
        const int channel = _rgFunctionChannelMapping[size_t(function)];
        // Parameters count channels from 1 and take 0 for none: channel index 2 is written as 3,
        // an unmapped function as 0.
        const int parameterValue = channel == chanMax ? 0 : channel + 1;
        Fact* fact = getParameterFact(ParameterManager::defaultComponentId,
                                      _functionParameterName(rcCalFunctions(function)));
        // Only a changed mapping is written. The fallback of -1 matches no value written here, so
        // a parameter that cannot be read as a whole number is set in any case.
        if (fact && _intParameter(fact->name(), -1) != parameterValue) {
            fact->setRawValue(parameterValue);
        }
    }

    if (_px4() && parameterExists(ParameterManager::defaultComponentId, channelCountParameter)) {
        getParameterFact(ParameterManager::defaultComponentId, channelCountParameter)->setRawValue(_chanCount);
    }

    _stopCalibration();
    _setInternalCalibrationValuesFromParameters();
}

// Puts the direction into the form found by the constructor; the channel counts from 0, the
// parameter name from 1.
void RadioComponentController::_writeReversal(int channel, bool reversed)
{
    Fact* fact = getParameterFact(ParameterManager::defaultComponentId, _revParamFormat.arg(channel + 1));
    if (!fact) {
        return;
    }
    if (_revParamIsBool) {
        fact->setRawValue(reversed);
    } else {
        fact->setRawValue(reversed ? -1.0f : 1.0f);
    }
}

// Reads through double, so a parameter held as a float works as well. A missing parameter gives
// the fallback silently, one that is not a whole number gives it with a warning: 1500.5 is not cut
// to 1500.
int RadioComponentController::_intParameter(const QString& name, int fallback)
{
    Fact* fact = getParameterFact(ParameterManager::defaultComponentId, name);
    if (!fact) {
        return fallback;
    }
    const QVariant raw = fact->rawValue();
    bool ok = false;
    const double value = raw.toDouble(&ok);
    const std::optional<int> integral = ok ? Tav::checkedIntegral<int>(value) : std::nullopt;
    if (!integral) {
        qCWarning(RadioComponentControllerLog) << "Parameter" << name << "is not a whole number:" << raw;
        return fallback;
    }
    return *integral;
}

// Forgets mapping, ranges, trims and directions, but leaves _rcRawValue alone, so the last
// reported values remain known.
void RadioComponentController::_resetInternalCalibrationValues()
{
    for (ChannelInfo& info : _rgChannelInfo) {
        info = ChannelInfo();
    }
    _rgFunctionChannelMapping.fill(chanMax);
    _signalAllAttitudeValueChanges();
}

// Replaces whatever was captured with the parameters, so it must not run in the middle of a
// calibration. Functions and mapping are cleared first, because the last loop sets only those that
// name a valid channel.
void RadioComponentController::_setInternalCalibrationValuesFromParameters()
{
    for (ChannelInfo& info : _rgChannelInfo) {
        info.function = rcCalFunctionMax;
    }
    _rgFunctionChannelMapping.fill(chanMax);

    for (int channel = 0; channel < chanMax; ++channel) {
        ChannelInfo& info = _rgChannelInfo[size_t(channel)];
        const QString number = QString::number(channel + 1);
        if (!parameterExists(ParameterManager::defaultComponentId, QStringLiteral("RC%1_MIN").arg(number))) {
            info.rcMin = defaultMinimum;
            info.rcMax = defaultMaximum;
            info.rcTrim = centerPwm;
            info.reversed = false;
            continue;
        }
        info.rcTrim = _intParameter(QStringLiteral("RC%1_TRIM").arg(number), centerPwm);
        info.rcMin = _intParameter(QStringLiteral("RC%1_MIN").arg(number), defaultMinimum);
        info.rcMax = _intParameter(QStringLiteral("RC%1_MAX").arg(number), defaultMaximum);
        info.reversed = false;
        if (Fact* reversal = getParameterFact(ParameterManager::defaultComponentId, _revParamFormat.arg(number))) {
            if (_revParamIsBool) {
                info.reversed = reversal->rawValue().toBool();
            } else {
                bool ok = false;
                const float value = reversal->rawValue().toFloat(&ok);
                // Only exactly -1 means reversed; 0, 1 or an unreadable value leaves the channel
                // normal.
                info.reversed = ok && value == -1.0f;
            }
        }
    }

    for (int function = 0; function < rcCalFunctionMax; ++function) {
        const int channelNumber = _intParameter(_functionParameterName(rcCalFunctions(function)), 0);
        // Keeps the parameter from indexing outside the arrays; 0 leaves the function unmapped,
        // and 3 gives index 2. If two functions name the same channel, both are mapped to it, but
        // the channel itself keeps the later one.
        if (channelNumber >= 1 && channelNumber <= chanMax) {
            _rgFunctionChannelMapping[size_t(function)] = channelNumber - 1;
            _rgChannelInfo[size_t(channelNumber - 1)].function = rcCalFunctions(function);
        }
    }

    _signalAllAttitudeValueChanges();
}

// Announces the values whether or not they changed. It reads both the mapping and the channel
// directions, so callers have to finish updating both first.
void RadioComponentController::_signalAllAttitudeValueChanges()
{
    emit rollChannelMappedChanged(rollChannelMapped());
    emit pitchChannelMappedChanged(pitchChannelMapped());
    emit yawChannelMappedChanged(yawChannelMapped());
    emit throttleChannelMappedChanged(throttleChannelMapped());
    emit rollChannelReversedChanged(_functionReversed(rcCalFunctionRoll));
    emit pitchChannelReversedChanged(_functionReversed(rcCalFunctionPitch));
    emit yawChannelReversedChanged(_functionReversed(rcCalFunctionYaw));
    emit throttleChannelReversedChanged(_functionReversed(rcCalFunctionThrottle));
}

// The mode picks the folder: radioHome.png in mode 2 becomes calibration/mode2/radioHome.png. A
// mode taken from the vehicle's parameter can be another number, and then the previous image
// stays.
void RadioComponentController::_setHelpImage(const QString& imageFile)
{
    QString folder;
    if (_transmitterMode == 1) {
        folder = QStringLiteral("mode1/");
    } else if (_transmitterMode == 2) {
        folder = QStringLiteral("mode2/");
    } else {
        qCWarning(RadioComponentControllerLog) << "Internal error: Bad _transmitterMode value";
        return;
    }
    _imageHelp = QStringLiteral("calibration/") + folder + imageFile;
    emit imageHelpChanged(_imageHelp);
}

// Guards the write of the stick mode parameter; a mode kept only by this controller changes
// without asking it.
bool RadioComponentController::stickModeSwitchAllowed() const
{
    return _vehicle && !_vehicle->armed() && !_vehicle->vehicleLinkManager()->communicationLost() && !_calibrating();
}

void RadioComponentController::setTransmitterMode(int mode)
{
    // Without its vehicle the page has nothing left to set up.
    if (!_vehicle || (mode != 1 && mode != 2)) {
        return;
    }
    if (_stickModeFact) {
        // The mode follows once the vehicle has taken the parameter.
        if (stickModeSwitchAllowed()) {
            _stickModeFact->setRawValue(mode);
        }
        return;
    }
    _transmitterMode = mode;
    emit transmitterModeChanged(mode);
    // Here the mode decides only which pictures are shown, so it may change during a calibration,
    // and the current step's picture is fetched again from the other folder.
    if (_calibrating()) {
        const stateMachineEntry* entry = _getStateMachineEntry(_currentStep);
        _setHelpImage(_stepImage(_currentStep, entry));
    }
}

// Completes the change that setTransmitterMode began by writing the parameter, and also follows a
// change made elsewhere. The value is not checked here; _setHelpImage copes with numbers other
// than 1 and 2.
void RadioComponentController::_stickModeParameterChanged(const QVariant& value)
{
    _transmitterMode = value.toInt();
    emit transmitterModeChanged(_transmitterMode);
}

// During a calibration the captures are not in the parameters yet, and a reload would discard
// them.
void RadioComponentController::_reloadUnlessCalibrating()
{
    if (!_calibrating()) {
        _setInternalCalibrationValuesFromParameters();
    }
}
