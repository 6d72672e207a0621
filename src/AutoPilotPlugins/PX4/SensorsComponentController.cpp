#include "SensorsComponentController.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"

#include <QTimer>

#include <cmath>
#include <optional>

TAV_LOGGING_CATEGORY(SensorsComponentControllerLog, "SensorsComponentControllerLog")

namespace {

// Every calibration text of PX4 starts so.
const QString calPrefix = QStringLiteral("[cal] ");
const QString progressMarker = QStringLiteral("progress <");
const QString startedPrefix = QStringLiteral("calibration started: ");
// The only version of the calibration texts this controller understands.
constexpr int supportedCalVersion = 2;
const QString magSidesParameter = QStringLiteral("CAL_MAG_SIDES");
constexpr int allSides = 63;

} // namespace

SensorsComponentController::SensorsComponentController()
{
    _startAnswerTimer.setSingleShot(true);
    connect(&_startAnswerTimer, &QTimer::timeout, this, &SensorsComponentController::_startAnswerTimedOut);
    connect(_vehicle, &Vehicle::calibrationAnswered, this, &SensorsComponentController::_calibrationAnswered);
}

std::array<SensorsComponentController::Side, 6> SensorsComponentController::_sides()
{
    // In the order of the bits of CAL_MAG_SIDES, from bit 5 down to bit 0.
    return {{
        {&_orientationCalDownSideDone, &_orientationCalDownSideVisible, &_orientationCalDownSideInProgress,
            &_orientationCalDownSideRotate},
        {&_orientationCalUpsideDownSideDone, &_orientationCalUpsideDownSideVisible,
            &_orientationCalUpsideDownSideInProgress, &_orientationCalUpsideDownSideRotate},
        {&_orientationCalRightSideDone, &_orientationCalRightSideVisible, &_orientationCalRightSideInProgress,
            &_orientationCalRightSideRotate},
        {&_orientationCalLeftSideDone, &_orientationCalLeftSideVisible, &_orientationCalLeftSideInProgress,
            &_orientationCalLeftSideRotate},
        {&_orientationCalNoseDownSideDone, &_orientationCalNoseDownSideVisible,
            &_orientationCalNoseDownSideInProgress, &_orientationCalNoseDownSideRotate},
        {&_orientationCalTailDownSideDone, &_orientationCalTailDownSideVisible,
            &_orientationCalTailDownSideInProgress, &_orientationCalTailDownSideRotate},
    }};
}

const SensorsComponentController::Side* SensorsComponentController::_sideOfText(
    const QString& text, const std::array<Side, 6>& sides) const
{
    static const QStringList words = {QStringLiteral("down"), QStringLiteral("up"), QStringLiteral("right"),
        QStringLiteral("left"), QStringLiteral("front"), QStringLiteral("back")};
    const int index = words.indexOf(text.section(QLatin1Char(' '), 0, 0));
    return index < 0 ? nullptr : &sides[size_t(index)];
}

void SensorsComponentController::calibrateCompass()
{
    _startCalibration(Vehicle::CalibrationMag);
}

void SensorsComponentController::calibrateGyro()
{
    _startCalibration(Vehicle::CalibrationGyro);
}

void SensorsComponentController::calibrateAccel()
{
    _startCalibration(Vehicle::CalibrationAccel);
}

void SensorsComponentController::calibrateLevel()
{
    _startCalibration(Vehicle::CalibrationLevel);
}

void SensorsComponentController::calibrateAirspeed()
{
    _startCalibration(Vehicle::CalibrationPX4Airspeed);
}

void SensorsComponentController::_startCalibration(Vehicle::CalibrationType type)
{
    // One start at a time, and it goes out once: a vehicle that took it
    // would begin again on a second one, and refuse that one as busy.
    if (!_vehicle || _startAnswerTimer.isActive() || startHeld()) {
        return;
    }
    _beginStatusCapture();
    _askCalibrationStart(type);
}

// The vehicle says it started within a round trip, so a start without that
// text by the deadline was lost, or its text was, and nothing else would end
// the capture.
void SensorsComponentController::_startSent()
{
    _startAnswerTimer.start(_timing.startAnswerMsecs);
}

// PX4 accepts a start at once and then says "calibration started"; the
// text, not the acceptance, runs the calibration. It refuses a start it
// cannot run (armed, busy with a calibration) with the answer alone, which
// is all the user will learn of it.
void SensorsComponentController::_calibrationAnswered(int request, int result, int failureCode)
{
    if (!_vehicle || request == 0 || request != _request) {
        return;
    }
    const bool answered = failureCode == Vehicle::MavCmdFailureNone;
    if (answered && result == MAV_RESULT_IN_PROGRESS) {
        return;
    }
    _request = 0;
    if (!answered || result == MAV_RESULT_ACCEPTED || !_startAnswerTimer.isActive()) {
        return;
    }
    qCWarning(SensorsComponentControllerLog) << "The start of calibration was refused"
                                             << TavMAVLink::mavResultToString(result);
    _appendStatusLog(Vehicle::calibrationAnswerText(result, failureCode));
    if (result == MAV_RESULT_TEMPORARILY_REJECTED) {
        _appendStatusLog(tr("It refuses while it is armed or busy with another calibration."));
    }
    _finishCalibration(OutcomeFailed);
}

void SensorsComponentController::_startAnswerTimedOut()
{
    // A page whose vehicle went is inert: nobody is to be told that a vehicle
    // no longer there failed.
    if (!_vehicle) {
        return;
    }
    qCWarning(SensorsComponentControllerLog) << "No answer to the start of calibration";
    _appendStatusLog(Vehicle::calibrationAnswerText(MAV_RESULT_FAILED, Vehicle::MavCmdFailureNoResponse));
    _finishCalibration(OutcomeFailed);
}

void SensorsComponentController::expireStartAnswer()
{
    if (!_startAnswerTimer.isActive()) {
        return;
    }
    _startAnswerTimer.stop();
    _startAnswerTimedOut();
}

void SensorsComponentController::_beginStatusCapture()
{
    _unsupportedCalVersion = false;
    _setShowOrientationCalArea(false);
    _startStatusTextCapture();
    if (_cancelButton) _cancelButton->setEnabled(false);
}

void SensorsComponentController::cancelCalibration()
{
    if (!_vehicle) {
        return;
    }
    _setWaitingForCancel(true);
    if (_cancelButton) _cancelButton->setEnabled(false);
    // The calibration ends when the vehicle says it was cancelled.
    _vehicle->sendMavCommand(_vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_CALIBRATION, true);
}

void SensorsComponentController::resetFactoryParameters()
{
    constexpr float resetToDefaults = 3;
    constexpr float allComponents = -1;
    if (!_vehicle) {
        return;
    }
    // Other pages reset too, and an answer names only its command: the
    // command queue, which matches the answer, hands the result of this
    // reset alone. The reset may be answered after the page closed: its
    // answer is kept by the vehicle, whose queue holds it, so that the
    // defaults are still read back.
    Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = _resetResult;
    handlerInfo.resultContext = _vehicle;
    _vehicle->_sendMavCommandWorker(false, true, &handlerInfo, _vehicle->defaultComponentId(),
        MAV_CMD_PREFLIGHT_STORAGE, MAV_FRAME_GLOBAL, resetToDefaults, allComponents, 0.0f, 0.0f, 0.0, 0.0, 0.0f);
}

void SensorsComponentController::_handleStatusText(int uasId, int /*severity*/, const QString& statusText)
{
    QString text = statusText;
    if (!_vehicle || uasId != _vehicle->id()) {
        return;
    }
    if (text.contains(progressMarker)) {
        bool ok = false;
        const int percent = text.split(QLatin1Char('<')).last().split(QLatin1Char('>')).first().toInt(&ok, 10);
        if (ok) {
            _setProgress(static_cast<float>(percent) / 100.0f);
        }
        return;
    }

    _appendStatusLog(text);
    qCDebug(SensorsComponentControllerLog) << text;
    if (_unsupportedCalVersion || !text.startsWith(calPrefix)) {
        return;
    }
    text.remove(0, calPrefix.size());
    // Until the vehicle says this start began, any other calibration text
    // is of an earlier calibration whose start went unanswered; so is every
    // one before a held start went out.
    if (startHeld() || (_startAnswerTimer.isActive() && !text.startsWith(startedPrefix))) {
        return;
    }

    if (text.startsWith(startedPrefix)) {
        _handleCalibrationStarted(text.mid(startedPrefix.size()));
    } else if (text.endsWith(QLatin1String("orientation detected"))) {
        _handleSideStarted(text);
    } else if (text.endsWith(QLatin1String("side done, rotate to a different side"))) {
        _handleSideDone(text);
    } else if (text.endsWith(QLatin1String("side already completed"))) {
        _setHelpText(tr("Orientation already completed, place you vehicle into one of the incomplete orientations "
                        "shown below and hold it still"));
    } else if (text.startsWith(QLatin1String("calibration done:"))) {
        _finishCalibration(OutcomeSucceeded);
    } else if (text.startsWith(QLatin1String("calibration cancelled"))) {
        _finishCalibration(_waitingForCancel ? OutcomeCancelled : OutcomeFailed);
    } else if (text.startsWith(QLatin1String("calibration failed"))) {
        _finishCalibration(OutcomeFailed);
    }
}

void SensorsComponentController::_handleCalibrationStarted(const QString& arguments)
{
    _startAnswerTimer.stop();
    const QStringList parts = arguments.split(QLatin1Char(' '));
    bool versionRead = false;
    const int version = parts.value(0).toInt(&versionRead);
    if (parts.size() != 2 || !versionRead || version != supportedCalVersion) {
        _unsupportedCalVersion = true;
        const QString message = tr("Unsupported calibration firmware version, using log");
        _appendStatusLog(message);
        qCDebug(SensorsComponentControllerLog) << message;
        return;
    }

    _setCalibrationButtonsEnabled(false);
    if (_cancelButton) _cancelButton->setEnabled(true);
    _clearSideFlags();
    _setProgress(0);

    const QString kind = parts[1];
    if (kind == QLatin1String("accel") || kind == QLatin1String("mag") || kind == QLatin1String("gyro")) {
        const std::array<Side, 6> sides = _sides();
        for (const Side& side : sides) {
            *side.done = false;
            *side.visible = false;
            *side.inProgress = false;
        }
        _setHelpText(tr("Place your vehicle into one of the Incomplete orientations shown below and hold it still"));
        if (kind == QLatin1String("accel")) {
            _accelCalRunning = true;
            for (const Side& side : sides) {
                *side.visible = true;
            }
        } else if (kind == QLatin1String("mag")) {
            _magCalRunning = true;
            int mask = allSides;
            if (_vehicle->parameterManager()->parameterExists(ParameterManager::defaultComponentId,
                                                              magSidesParameter)) {
                const float value = _vehicle->parameterManager()
                                        ->getParameter(ParameterManager::defaultComponentId, magSidesParameter)
                                        ->rawValue()
                                        .toFloat();
                const std::optional<int> sidesMask = Tav::checkedIntegral<int>(std::trunc(value));
                if (sidesMask) {
                    mask = *sidesMask;
                } else {
                    qCWarning(SensorsComponentControllerLog) << magSidesParameter << "is no mask:" << value;
                }
            }
            for (size_t bit = 0; bit < sides.size(); ++bit) {
                // Bit 5 is Down, the first side; bit 0 TailDown, the last.
                *sides[sides.size() - 1 - bit].visible = (mask & (1 << bit)) != 0;
            }
        } else {
            _gyroCalRunning = true;
            *sides[0].visible = true;
        }
        emit orientationCalSidesDoneChanged();
        emit orientationCalSidesVisibleChanged();
        emit orientationCalSidesInProgressChanged();
        _setShowOrientationCalArea(true);
    } else if (kind == QLatin1String("airspeed")) {
        _airspeedCalRunning = true;
    } else if (kind == QLatin1String("level")) {
        _levelCalRunning = true;
    }
}

void SensorsComponentController::_handleSideStarted(const QString& text)
{
    const std::array<Side, 6> sides = _sides();
    if (const Side* side = _sideOfText(text, sides)) {
        *side->inProgress = true;
        if (_magCalRunning) {
            *side->rotate = true;
        }
    }
    qCDebug(SensorsComponentControllerLog) << "Side started" << text.section(QLatin1Char(' '), 0, 0);
    _setHelpText(_magCalRunning
            ? tr("Rotate the vehicle continuously as shown in the diagram until marked as Completed")
            : tr("Hold still in the current orientation"));
    emit orientationCalSidesInProgressChanged();
    emit orientationCalSidesRotateChanged();
}

void SensorsComponentController::_handleSideDone(const QString& text)
{
    const std::array<Side, 6> sides = _sides();
    if (const Side* side = _sideOfText(text, sides)) {
        *side->inProgress = false;
        *side->rotate = false;
        *side->done = true;
    }
    qCDebug(SensorsComponentControllerLog) << "Side finished" << text.section(QLatin1Char(' '), 0, 0);
    _setHelpText(tr("Place you vehicle into one of the orientations shown below and hold it still"));
    emit orientationCalSidesInProgressChanged();
    emit orientationCalSidesDoneChanged();
    emit orientationCalSidesRotateChanged();
}

void SensorsComponentController::_finishCalibration(CalibrationOutcome outcome)
{
    _startAnswerTimer.stop();
    // An answer still owed stays with the vehicle: it ends no later start.
    _request = 0;
    _stopStatusTextCapture();
    _setCalibrationButtonsEnabled(true);
    if (_cancelButton) _cancelButton->setEnabled(false);

    if (outcome == OutcomeSucceeded) {
        _clearSideFlags();
        _setProgress(1);
    } else {
        _setProgress(0);
    }
    _setWaitingForCancel(false);
    if (_vehicle) {
        _rereadCalibrationParameters(_vehicle->parameterManager());
    }

    switch (outcome) {
    case OutcomeSucceeded:
        _setHelpText(tr("Calibration complete"));
        // The log of these two is all the user sees of them: it stays.
        if (!_airspeedCalRunning && !_levelCalRunning) {
            emit resetStatusTextArea();
        }
        if (_magCalRunning) {
            emit magCalComplete();
        }
        break;
    case OutcomeCancelled:
        emit resetStatusTextArea();
        _setShowOrientationCalArea(false);
        break;
    case OutcomeFailed:
        _setShowOrientationCalArea(false);
        tavApp()->showAppMessage(tr("Calibration failed. Calibration log will be displayed."));
        break;
    }

    _gyroCalRunning = false;
    _magCalRunning = false;
    _accelCalRunning = false;
    _airspeedCalRunning = false;
    _levelCalRunning = false;
}

void SensorsComponentController::_clearSideFlags()
{
    for (const Side& side : _sides()) {
        *side.done = true;
        *side.inProgress = false;
        *side.rotate = false;
    }
    emit orientationCalSidesRotateChanged();
    emit orientationCalSidesDoneChanged();
    emit orientationCalSidesInProgressChanged();
}

void SensorsComponentController::_setCalibrationButtonsEnabled(bool enabled)
{
    for (QQuickItem* button :
        {_compassButton, _gyroButton, _accelButton, _airspeedButton, _levelButton, _setOrientationsButton}) {
        if (button) button->setEnabled(enabled);
    }
}

void SensorsComponentController::_resetResult(void* resultContext, int /*componentId*/,
    const mavlink_command_ack_t& ack, Vehicle::MavCmdResultFailureCode_t failureCode)
{
    // A reset refused as a duplicate was asked while another waits; the
    // queue said so, and the one that waits is told on its own answer.
    if (failureCode == Vehicle::MavCmdFailureDuplicate) {
        return;
    }
    auto* vehicle = static_cast<Vehicle*>(resultContext);
    if (ack.result != MAV_RESULT_ACCEPTED) {
        if (failureCode == Vehicle::MavCmdFailureNone) {
            Vehicle::showMavCommandRefusal(MAV_CMD_PREFLIGHT_STORAGE, ack.result);
        }
        tavApp()->showAppMessage(tr("Reset failed"));
        return;
    }
    tavApp()->showAppMessage(tr("Reset successful"));
    // Gives the vehicle time to apply its defaults before they are read.
    ParameterManager* parameters = vehicle->parameterManager();
    QTimer::singleShot(_rereadDelayMsecs, parameters, [parameters] { _rereadCalibrationParameters(parameters); });
}

void SensorsComponentController::_rereadCalibrationParameters(ParameterManager* parameters)
{
    for (const char* name :
        {"CAL_MAG0_ID", "CAL_MAG1_ID", "CAL_MAG2_ID", "CAL_MAG0_ROT", "CAL_MAG1_ROT", "CAL_MAG2_ROT"}) {
        parameters->refreshParameter(ParameterManager::defaultComponentId, QLatin1String(name));
    }
    parameters->refreshParametersPrefix(ParameterManager::defaultComponentId, QStringLiteral("CAL_"));
    parameters->refreshParametersPrefix(ParameterManager::defaultComponentId, QStringLiteral("SENS_"));
}
