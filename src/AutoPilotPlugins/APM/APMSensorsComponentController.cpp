/*
 * Runs the sensor calibrations of an ArduPilot vehicle for a setup page. A calibrate method
 * prepares the page and sends a command; answers, MAVLink messages and status texts come back
 * through handlers, and a calibration ends in _stopCalibration. _calTypeInProgress holds the kind
 * that runs and tells the handlers what concerns them, so it is set before the common start and
 * cleared last. _request identifies the start being followed and _runRequest a compass-motor run
 * still to be ended, with 0 for none. _startTaken tells whether the vehicle has shown that it took
 * the start.
 */
#include "APMSensorsComponentController.h"

#include "APMAutoPilotPlugin.h"
#include "APMSensorsComponent.h"
#include "Fact.h"
#include "LinkInterface.h"
#include "MAVLinkProtocol.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <cmath>

// The verbose category carries the per-message traces of compass progress and reports, so they can
// be switched on apart from the rest.
TAV_LOGGING_CATEGORY(APMSensorsComponentControllerLog, "APMSensorsComponentControllerLog")
TAV_LOGGING_CATEGORY(APMSensorsComponentControllerVerboseLog, "APMSensorsComponentControllerVerboseLog")

namespace {

// ACCELCAL_VEHICLE_POS positions beyond the six sides.
constexpr int accelCalPositionSuccess = 16777215;
// Both codes arrive in a float, which holds whole numbers exactly up to 16777216, so they can
// still be told apart after the conversion to int.
constexpr int accelCalPositionFailed = 16777216;
// The progress bar's share of each side of the six-side calibration.
constexpr double accelCalSideProgress = 0.17;
// Set while a compass calibration runs, so that the vehicle accepts any fit.
constexpr float compassCalFitDuringCalibration = 100.0f;
// Lookups of these two parameters are tested for null, so a vehicle without them still gets
// through a calibration.
const QString compassCalFitParameter = QStringLiteral("COMPASS_CAL_FIT");
const QString compassLearnParameter = QStringLiteral("COMPASS_LEARN");

// Status texts of the vehicle that say nothing about a calibration.
bool isUnrelatedStatusText(const QString& text)
{
    // Lower case first, then prefixes alone: "EKF variance" and "Arming motors" are dropped, while
    // a text with these words further on is kept.
    const QString lower = text.toLower();
    for (const char* prefix : {"prearm:", "ekf", "arm", "initialising"}) {
        if (lower.startsWith(QLatin1String(prefix))) {
            return true;
        }
    }
    return false;
}

int setBitCount(uint8_t mask)
{
    // Looks at bits 0 to 2, one for each compass handled here: a mask of 5 gives 2, and higher
    // bits count for nothing.
    int count = 0;
    for (int bit = 0; bit < 3; ++bit) {
        if (mask & (1 << bit)) {
            ++count;
        }
    }
    return count;
}

} // namespace

APMSensorsComponentController::APMSensorsComponentController()
{
    // The first signal settles a start, the second settles the run that a compass-motor start
    // began, and the third tells the Next button whether such a run exists.
    connect(_vehicle, &Vehicle::calibrationAnswered, this, &APMSensorsComponentController::_calibrationAnswered);
    connect(_vehicle, &Vehicle::compassMotorRunEnded, this, &APMSensorsComponentController::_compassMotorRunEnded);
    connect(_vehicle, &Vehicle::inCompassMotorRunChanged, this,
            &APMSensorsComponentController::_inCompassMotorRunChanged);
    if (auto* plugin = qobject_cast<APMAutoPilotPlugin*>(_vehicle->autopilotPlugin())) {
        for (const QVariant& entry : plugin->vehicleComponents()) {
            // The cast gives null for other components, so the loop must stop at the first hit;
            // going on would overwrite the pointer with null.
            _sensorsComponent = qobject_cast<APMSensorsComponent*>(entry.value<VehicleComponent*>());
            if (_sensorsComponent) {
                break;
            }
        }
    }
    if (_sensorsComponent) {
        // Both setup-needed answers are computed on demand, so the component's signal is passed on
        // to have them read again.
        connect(_sensorsComponent, &VehicleComponent::setupCompleteChanged, this,
                &APMSensorsComponentController::setupNeededChanged);
    } else {
        qCWarning(APMSensorsComponentControllerLog) << "Sensors component is missing";
    }
}

APMSensorsComponentController::~APMSensorsComponentController()
{
    // Ends a run this page began and puts the saved fitness limit back; both calls do nothing when
    // there is nothing to undo.
    _endCompassMotorRun();
    _restoreCompassCalFitness();
    // A page closed in the middle of a calibration must not leave the
    // vehicle without communication-lost detection.
    _resumeCommunicationLost();
}

// Without a vehicle or a sensors component the answer is false, so no setup is asked for while the
// state is unknown.
bool APMSensorsComponentController::compassSetupNeeded() const
{
    return _vehicle && _sensorsComponent && APMSensorsComponent::compassSetupNeeded(_vehicle->parameterManager());
}

bool APMSensorsComponentController::accelSetupNeeded() const
{
    return _vehicle && _sensorsComponent && APMSensorsComponent::accelSetupNeeded(_vehicle->parameterManager());
}

// The controller passes itself both here and on resume, so the two calls name the same holder.
void APMSensorsComponentController::_suspendCommunicationLost()
{
    if (_vehicle) {
        _vehicle->vehicleLinkManager()->suspendCommunicationLost(this);
    }
}

void APMSensorsComponentController::_resumeCommunicationLost()
{
    // _stopCalibration comes here after each kind of calibration, also those that did not suspend,
    // such as the simple accelerometer one.
    if (_vehicle) {
        _vehicle->vehicleLinkManager()->resumeCommunicationLost(this);
    }
}

void APMSensorsComponentController::_connectMavlinkMessages()
{
    // Dropping the former connection first keeps it to one; with a second, each message would be
    // handled twice when a calibration starts before the last one ended.
    disconnect(_mavlinkMessageConnection);
    _mavlinkMessageConnection = connect(tavApp()->toolbox()->mavlinkProtocol(), &MAVLinkProtocol::messageReceived,
                                        this, &APMSensorsComponentController::_mavlinkMessageReceived);
}

// The order is that of the ACCELCAL_VEHICLE_POS values, level, left, right, nose down, nose up and
// back, because _handleSideRequest uses the position minus LEVEL as its index. The array holds
// pointers, so writing through it changes the members.
std::array<APMSensorsComponentController::SideFlags, APMSensorsComponentController::_sideCount>
APMSensorsComponentController::_sidesInRequestOrder()
{
    return {{{&_orientationCalDownSideDone, &_orientationCalDownSideInProgress},
             {&_orientationCalLeftSideDone, &_orientationCalLeftSideInProgress},
             {&_orientationCalRightSideDone, &_orientationCalRightSideInProgress},
             {&_orientationCalNoseDownSideDone, &_orientationCalNoseDownSideInProgress},
             {&_orientationCalTailDownSideDone, &_orientationCalTailDownSideInProgress},
             {&_orientationCalUpsideDownSideDone, &_orientationCalUpsideDownSideInProgress}}};
}

std::array<bool*, APMSensorsComponentController::_sideCount> APMSensorsComponentController::_sideVisibleFlags()
{
    return {&_orientationCalDownSideVisible,     &_orientationCalLeftSideVisible,
            &_orientationCalRightSideVisible,    &_orientationCalNoseDownSideVisible,
            &_orientationCalTailDownSideVisible, &_orientationCalUpsideDownSideVisible};
}

std::array<bool*, APMSensorsComponentController::_sideCount> APMSensorsComponentController::_sideRotateFlags()
{
    return {&_orientationCalDownSideRotate,     &_orientationCalLeftSideRotate,
            &_orientationCalRightSideRotate,    &_orientationCalNoseDownSideRotate,
            &_orientationCalTailDownSideRotate, &_orientationCalUpsideDownSideRotate};
}

// Leaves visibility alone. calibrateAccel calls this first and then clears the done flags again;
// after a success the state set here is what the page keeps.
void APMSensorsComponentController::_resetSidesToDone()
{
    for (const SideFlags& side : _sidesInRequestOrder()) {
        *side.done = true;
        *side.inProgress = false;
    }
    for (bool* rotate : _sideRotateFlags()) {
        *rotate = false;
    }
    emit orientationCalSidesRotateChanged();
    emit orientationCalSidesDoneChanged();
    emit orientationCalSidesInProgressChanged();
}

// _calTypeInProgress must be set before this call, since it decides the buttons: Next opens for
// the six-side and compass-motor types, Cancel for the onboard compass type alone.
void APMSensorsComponentController::_startLoggedCalibration()
{
    _setShowOrientationCalArea(false);
    _startStatusTextCapture();
    emit setAllCalButtonsEnabled(false);
    if (_calTypeInProgress == CalTypeAccel || _calTypeInProgress == CalTypeCompassMot) {
        _setButtonEnabled(_nextButton, true);
    }
    _setButtonEnabled(_cancelButton, _calTypeInProgress == CalTypeOnboardCompass);
    _connectMavlinkMessages();
}

// The order matters: an earlier compass-motor run is ended and an unsent start dropped while
// _runRequest and _request still name them, and _startTaken is cleared before the new start can be
// answered.
void APMSensorsComponentController::_sendCalibrationStart(Vehicle::CalibrationType type)
{
    _endCompassMotorRun();
    _dropHeldStart();
    _startTaken = false;
    _askCalibrationStart(type);
}

void APMSensorsComponentController::_startSent()
{
    if (_startsWithGyroRoutine()) {
        _appendStatusLog(tr("Keep the vehicle still: it checks its gyros first, which may take up to half a minute."));
    }
    if (_calTypeInProgress == CalTypeCompassMot) {
        // Once this start is out the motors may run, so its number is kept in _runRequest until
        // the run has been ended.
        _runRequest = _request;
    }
}

// Needs _request to still name the held start, which is why _stopCalibration clears _request after
// this call and not before.
void APMSensorsComponentController::_dropHeldStart()
{
    if (startHeld()) {
        _vehicle->dropCalibrationStart(_request);
    }
}

// Clearing _runRequest makes repeated calls do nothing: a stop after the run has ended, or the
// destructor after a stop, sends no further end.
void APMSensorsComponentController::_endCompassMotorRun()
{
    if (_vehicle && _runRequest != 0) {
        _vehicle->sendCalibrationNext(_runRequest);
    }
    _runRequest = 0;
}

// CalTypeAccel here is the six-side kind; the simple one has already become CalTypeAccelFast when
// its start goes out and gets no such notice.
bool APMSensorsComponentController::_startsWithGyroRoutine() const
{
    return _calTypeInProgress == CalTypeGyro || _calTypeInProgress == CalTypeLevelHorizon ||
           _calTypeInProgress == CalTypeAccel;
}

void APMSensorsComponentController::_takeStart()
{
    _startTaken = true;
}

void APMSensorsComponentController::calibrateGyro()
{
    if (!_vehicle) {
        return;
    }
    // The type comes first because _startLoggedCalibration reads it, and the start goes out last
    // so that an answer finds the page and its connections ready.
    _calTypeInProgress = CalTypeGyro;
    _suspendCommunicationLost();
    _startLoggedCalibration();
    _appendStatusLog(tr("Requesting gyro calibration..."));
    _sendCalibrationStart(Vehicle::CalibrationGyro);
}

void APMSensorsComponentController::calibrateMotorInterference()
{
    if (!_vehicle) {
        return;
    }
    // This type makes the common start open Next, which the pilot needs to end the run.
    _calTypeInProgress = CalTypeCompassMot;
    _suspendCommunicationLost();
    _startLoggedCalibration();
    _appendStatusLog(
        tr("Raise the throttle slowly to between 50% ~ 75% (the props will spin!) for 5 ~ 10 seconds."));
    _appendStatusLog(tr("Quickly bring the throttle back down to zero"));
    _appendStatusLog(tr("Press the Next button to complete the calibration"));
    _sendCalibrationStart(Vehicle::CalibrationAPMCompassMot);
}

void APMSensorsComponentController::levelHorizon()
{
    if (!_vehicle) {
        return;
    }
    // Ends on the answer to its start, like the gyro calibration, so no further step of the pilot
    // is awaited.
    _calTypeInProgress = CalTypeLevelHorizon;
    _suspendCommunicationLost();
    _startLoggedCalibration();
    _appendStatusLog(tr("Hold the vehicle in its level flight position."));
    _sendCalibrationStart(Vehicle::CalibrationLevel);
}

void APMSensorsComponentController::calibratePressure()
{
    if (!_vehicle) {
        return;
    }
    // One start command covers this calibration; its accepted answer finishes it with the log left
    // on show.
    _calTypeInProgress = CalTypePressure;
    _suspendCommunicationLost();
    _startLoggedCalibration();
    _appendStatusLog(tr("Requesting pressure calibration..."));
    _sendCalibrationStart(Vehicle::CalibrationAPMPressureAirspeed);
}

// The simple kind is one command that ends on its answer. The six-side kind goes on after its
// start: the vehicle asks for one side after another and finishes with a success or failure
// position.
void APMSensorsComponentController::calibrateAccel(bool doSimpleAccelCal)
{
    if (!_vehicle) {
        return;
    }
    _calTypeInProgress = CalTypeAccel;
    if (doSimpleAccelCal) {
        // Started as the six-side kind so that the common start enables Next.
        _startLoggedCalibration();
        // Switched before the start is sent, so that _endsOnCalibrationAck lets the answer count
        // as the result and side requests are ignored.
        _calTypeInProgress = CalTypeAccelFast;
        _sendCalibrationStart(Vehicle::CalibrationAPMAccelSimple);
        return;
    }
    _suspendCommunicationLost();
    emit setAllCalButtonsEnabled(false);
    // Next stays closed until the vehicle's request for the level side shows that it is waiting
    // for the pilot.
    _setButtonEnabled(_nextButton, false);
    _resetSidesToDone();
    _setProgress(0);
    _connectMavlinkMessages();
    _setButtonEnabled(_cancelButton, false);
    _setHelpText(tr("Hold still in the current orientation and press Next when ready"));
    for (const SideFlags& side : _sidesInRequestOrder()) {
        *side.done = false;
        *side.inProgress = false;
    }
    for (bool* visible : _sideVisibleFlags()) {
        *visible = true;
    }
    // The signals follow once the flags of all six sides are set, so the page sees one finished
    // state instead of six steps.
    emit orientationCalSidesDoneChanged();
    emit orientationCalSidesVisibleChanged();
    emit orientationCalSidesInProgressChanged();
    _setShowOrientationCalArea(true);
    _sendCalibrationStart(Vehicle::CalibrationAccel);
}

// Sends a cancel and starts nothing itself: the accepted answer makes _compassCommandResult call
// _startOnboardCompassCalibration. After a refused or unanswered cancel no calibration begins and
// the page stays as it was.
void APMSensorsComponentController::calibrateCompass()
{
    if (!_vehicle) {
        return;
    }
    _sendOwnCommand(MAV_CMD_DO_CANCEL_MAG_CAL, false, _compassCommandResult);
}

void APMSensorsComponentController::calibrateCompassNorth(float lat, float lon, int mask)
{
    if (!_vehicle) {
        return;
    }
    _startLoggedCalibration();
    // The 0 is the yaw, so the vehicle must be facing north; mask selects the compasses, and the
    // position lets the vehicle work out the magnetic field to expect there.
    _sendOwnCommand(MAV_CMD_FIXED_MAG_CAL_YAW, true, _compassCommandResult, 0.0f, static_cast<float>(mask), lat, lon);
}

// The result handlers are static functions, so the controller travels as resultContext and they
// cast it back. The last three command parameters are fixed at 0.
void APMSensorsComponentController::_sendOwnCommand(MAV_CMD command, bool showError,
                                                    Vehicle::MavCmdResultHandler onResult, float param1, float param2,
                                                    float param3, float param4)
{
    Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = onResult;
    handlerInfo.resultContext = this;
    handlerInfo.bindTo(this);
    _vehicle->_sendMavCommandWorker(false, showError, &handlerInfo, _vehicle->defaultComponentId(), command,
                                    MAV_FRAME_GLOBAL, param1, param2, param3, param4, 0.0, 0.0, 0.0f);
}

void APMSensorsComponentController::_startOnboardCompassCalibration()
{
    _calTypeInProgress = CalTypeOnboardCompass;
    // succeeded and fitness keep their old values here; a report sets them together with complete,
    // and the summary waits for complete.
    for (CompassState& compass : _compasses) {
        compass.progress = 0;
        compass.complete = false;
    }
    _startLoggedCalibration();

    uint8_t mask = 0;
    // The first compass has no number in its parameter names: index 0 reads COMPASS_USE, index 1
    // reads COMPASS_USE2.
    const QStringList suffixes = {QString(), QStringLiteral("2"), QStringLiteral("3")};
    for (int index = 0; index < _compassCount; ++index) {
        Fact* deviceId =
            getParameterFact(ParameterManager::defaultComponentId, QStringLiteral("COMPASS_DEV_ID") + suffixes[index]);
        Fact* use =
            getParameterFact(ParameterManager::defaultComponentId, QStringLiteral("COMPASS_USE") + suffixes[index]);
        if (deviceId && use && deviceId->rawValue().toInt() >= 1 && use->rawValue().toBool()) {
            // Bit 0 stands for the first compass, so the first and third together give a mask of
            // 5.
            mask |= uint8_t(1u << index);
            qCDebug(APMSensorsComponentControllerLog)
                << "Performing onboard compass cal for compass" << index + 1;
        } else {
            // A compass that takes no part must not hold back the summary.
            _compasses[index].complete = true;
            _compasses[index].succeeded = true;
            _compasses[index].fitness = 0;
        }
    }

    if (Fact* fit = getParameterFact(ParameterManager::defaultComponentId, compassCalFitParameter, false)) {
        // The old limit is saved before it is overwritten, and the flag makes
        // _restoreCompassCalFitness write it back once, even if the page closes first.
        _restoreCompassCalFitnessPending = true;
        _previousCompassCalFitness = fit->rawValue().toFloat();
        fit->setRawValue(compassCalFitDuringCalibration);
    }

    _appendStatusLog(
        tr("Rotate the vehicle randomly around all axes until the progress bar fills all the way to the right ."));
    // Sent after the compass states and the message connection are ready, because progress
    // messages may follow at once.
    _sendOwnCommand(MAV_CMD_DO_START_MAG_CAL, true, _compassCommandResult, mask, 0.0f /* no retry */,
                    1.0f /* autosave */);
}

// A start answered after a cancel ended its calibration fails nothing: the
// calibration the page shows then is a later one.
void APMSensorsComponentController::_compassCommandResult(void* resultContext, int /*componentId*/,
                                                          const mavlink_command_ack_t& ack,
                                                          Vehicle::MavCmdResultFailureCode_t failureCode)
{
    auto* controller = static_cast<APMSensorsComponentController*>(resultContext);
    const bool accepted = ack.result == MAV_RESULT_ACCEPTED;
    // Shows a refusal the vehicle really sent. A missing answer is left out, and so is a refused
    // cancel, which calibrateCompass also sends with errors hidden.
    if (!accepted && failureCode == Vehicle::MavCmdFailureNone && ack.command != MAV_CMD_DO_CANCEL_MAG_CAL) {
        Vehicle::showMavCommandRefusal(static_cast<MAV_CMD>(ack.command), ack.result);
    }
    switch (ack.command) {
    case MAV_CMD_DO_CANCEL_MAG_CAL:
        if (accepted) {
            // This is the second half of calibrateCompass: with the old calibration cancelled, the
            // new one can begin.
            controller->_startOnboardCompassCalibration();
        }
        break;
    case MAV_CMD_DO_START_MAG_CAL:
        if (!accepted) {
            // Comes before the type check, so the raised fitness limit is undone even when the
            // page has moved on to something else.
            controller->_restoreCompassCalFitness();
            if (controller->_calTypeInProgress == CalTypeOnboardCompass) {
                controller->_failCalibration(Vehicle::calibrationAnswerText(ack.result, failureCode));
            }
        }
        break;
    case MAV_CMD_FIXED_MAG_CAL_YAW:
        if (accepted) {
            controller->_appendStatusLog(tr("Successfully completed"));
            controller->_stopCalibration(StopReason::SuccessShowLog);
        } else {
            controller->_failCalibration(Vehicle::calibrationAnswerText(ack.result, failureCode));
        }
        break;
    default:
        break;
    }
}

// Messages pass three gates: they must come from this vehicle, no start may be held, and the
// calibration type must be the one the message belongs to.
void APMSensorsComponentController::_mavlinkMessageReceived(LinkInterface* link, mavlink_message_t message)
{
    Q_UNUSED(link)
    if (!_vehicle || message.sysid != _vehicle->id()) {
        return;
    }
    // A held start has not gone out: what the vehicle sends meanwhile is an
    // earlier calibration's.
    if (startHeld()) {
        return;
    }
    switch (message.msgid) {
    case MAVLINK_MSG_ID_COMMAND_LONG:
        // After a six-side calibration the vehicle keeps repeating its final
        // side request; only the six-side calibration listens to them.
        if (_calTypeInProgress == CalTypeAccel) {
            _handleSideRequest(message);
        }
        break;
    case MAVLINK_MSG_ID_MAG_CAL_PROGRESS:
        // Leftover compass messages during another calibration would otherwise move its progress
        // bar.
        if (_calTypeInProgress == CalTypeOnboardCompass) {
            _handleMagCalProgress(message);
        }
        break;
    case MAVLINK_MSG_ID_MAG_CAL_REPORT:
        if (_calTypeInProgress == CalTypeOnboardCompass) {
            _handleMagCalReport(message);
        }
        break;
    default:
        break;
    }
}

// For these types an accepted answer is the result itself. The onboard compass type is absent
// because its end comes with the compass reports.
bool APMSensorsComponentController::_endsOnCalibrationAck() const
{
    return _calTypeInProgress == CalTypeGyro || _calTypeInProgress == CalTypeLevelHorizon ||
           _calTypeInProgress == CalTypePressure || _calTypeInProgress == CalTypeAccelFast;
}

// Six-side and compass-motor calibrations end on the vehicle's last side
// request or at the end of the run: the answer to their start only says
// whether the vehicle took it, and a refused start is the only answer they
// get. The others end on their answer. A start the vehicle showed it took
// runs on without it.
void APMSensorsComponentController::_calibrationAnswered(int request, int result, int failureCode)
{
    // _request is 0 when no answer is awaited, so a late answer to a stopped calibration ends
    // here.
    if (!_vehicle || request == 0 || request != _request) {
        return;
    }
    const bool answered = failureCode == Vehicle::MavCmdFailureNone;
    const bool inProgress = answered && result == MAV_RESULT_IN_PROGRESS;
    // The run an accepted compass-motor start began ends under its request.
    const bool runBegins = answered && result == MAV_RESULT_ACCEPTED && _calTypeInProgress == CalTypeCompassMot;
    if (!inProgress && !runBegins) {
        // The number is kept in two cases: on IN_PROGRESS, because the final answer comes under
        // the same number, and on an accepted compass-motor start, because _compassMotorRunEnded
        // compares its request with it.
        _request = 0;
    }
    if (!answered && _startTaken) {
        return;
    }
    if (!answered || (result != MAV_RESULT_ACCEPTED && !inProgress)) {
        qCWarning(APMSensorsComponentControllerLog) << "Calibration start ended" << _calTypeInProgress << result
                                                    << failureCode;
        // Refused, the start began no run to end.
        if (answered) {
            // With this cleared, the stop that follows sends no end for the run. An unanswered
            // start keeps its number, since its motors may be running.
            _runRequest = 0;
        }
        _failCalibration(Vehicle::calibrationAnswerText(result, failureCode));
        return;
    }
    if (!_endsOnCalibrationAck()) {
        // IN_PROGRESS counts as taken here just like ACCEPTED; the calibration goes on until a
        // final position or the end of the run finishes it.
        _takeStart();
    } else if (inProgress) {
        // A gyro start answered IN_PROGRESS and then ACCEPTED passes here first and finishes in
        // the branch below on the second answer.
        _appendStatusLog(tr("In progress"));
    } else {
        _appendStatusLog(tr("Successfully completed"));
        _stopCalibration(StopReason::SuccessShowLog);
    }
}

// The outcome is the vehicle's: a run in which the throttle never rose
// computes nothing, and its closing answer is ACCEPTED all the same. A run
// told as unanswered while the link was lost may still have gone on: the
// vehicle ends it once the link returns, and the log says so.
void APMSensorsComponentController::_compassMotorRunEnded(int request, int outcome)
{
    if (!_vehicle || request == 0) {
        return;
    }
    if (outcome == Vehicle::CompassMotorRunEndedAfterLinkReturned) {
        // _lostRunRequest was set when the run was told as unanswered; clearing it lets the late
        // ending be logged once.
        if (request == _lostRunRequest) {
            _lostRunRequest = 0;
            _appendStatusLog(tr("The compass-motor calibration the link lost was ended when the link returned"));
        }
        return;
    }
    if (request != _request) {
        return;
    }
    // Both are cleared before the stop, so that _endCompassMotorRun sends no end for a run already
    // told as over.
    _request = 0;
    _runRequest = 0;
    switch (outcome) {
    case Vehicle::CompassMotorCalibrated:
        _stopCalibration(StopReason::Success);
        break;
    case Vehicle::CompassMotorNotCalibrated:
        // The vehicle's "Failed" is in the log already.
        _stopCalibration(StopReason::Failed);
        break;
    default:
        // The number is kept past the failure, so that a later report about this run can be
        // recognised.
        _lostRunRequest = request;
        _failCalibration(Vehicle::calibrationAnswerText(MAV_RESULT_FAILED, Vehicle::MavCmdFailureNoResponse));
        break;
    }
}

// Only a COMMAND_ACK of the station stops the motors of a compass-motor
// run: while the vehicle is in one, whoever began it, and whether or not
// this page still follows it, Next ends it. A calibration of the page's
// own keeps the Next it set.
void APMSensorsComponentController::_inCompassMotorRunChanged(bool inCompassMotorRun)
{
    if (inCompassMotorRun) {
        _setButtonEnabled(_nextButton, true);
    } else if (_calTypeInProgress == CalTypeNone) {
        _setButtonEnabled(_nextButton, false);
    }
}

// A page opened while the vehicle is in a compass-motor run can end it.
void APMSensorsComponentController::_setNextButton(QQuickItem* nextButton)
{
    _nextButton = nextButton;
    if (_vehicle && _vehicle->inCompassMotorRun()) {
        _setButtonEnabled(_nextButton, true);
    }
}

// Writes the reason before stopping; StopReason::Failed does not reset the status text, so both
// lines remain for the pilot to read.
void APMSensorsComponentController::_failCalibration(const QString& reason)
{
    _appendStatusLog(tr("Failed"));
    _appendStatusLog(reason);
    _stopCalibration(StopReason::Failed);
}

void APMSensorsComponentController::_handleSideRequest(const mavlink_message_t& message)
{
    mavlink_command_long_t command;
    mavlink_msg_command_long_decode(&message, &command);
    if (command.command != MAV_CMD_ACCELCAL_VEHICLE_POS) {
        return;
    }
    // Positions are small integers; anything not finite or out of range is
    // no request at all.
    if (!std::isfinite(command.param1) || command.param1 < 0.0f || command.param1 > float(accelCalPositionFailed)) {
        return;
    }
    // The range check must come before this, because converting NaN or a float outside the range
    // of int is undefined.
    const int position = static_cast<int>(command.param1);
    // Checked before the side range, since both result codes lie far above
    // ACCELCAL_VEHICLE_POS_BACK and would be dropped there.
    if (position == accelCalPositionSuccess || position == accelCalPositionFailed) {
        _handleAccelCalResult(position == accelCalPositionSuccess);
        return;
    }
    if (position < ACCELCAL_VEHICLE_POS_LEVEL || position > ACCELCAL_VEHICLE_POS_BACK) {
        return;
    }
    // From here on a missing answer to the start no longer fails the calibration, and a success or
    // failure position is believed.
    _takeStart();
    const auto sides = _sidesInRequestOrder();
    const int index = position - ACCELCAL_VEHICLE_POS_LEVEL;
    // A repeated request for the side already in progress changes nothing.
    if (*sides[index].inProgress) {
        return;
    }
    // Position 3, the right side, gives index 2: the left side is marked done and the bar goes to
    // 0.34. The level side has no predecessor, so it opens Next instead.
    if (index == 0) {
        _setButtonEnabled(_nextButton, true);
    } else {
        *sides[index - 1].done = true;
        *sides[index - 1].inProgress = false;
        _setProgress(accelCalSideProgress * index);
    }
    *sides[index].inProgress = true;
    emit orientationCalSidesDoneChanged();
    emit orientationCalSidesInProgressChanged();
    emit orientationCalSidesRotateChanged();
}

void APMSensorsComponentController::_handleAccelCalResult(bool succeeded)
{
    // ArduPilot repeats the result of its last calibration once a second
    // until a start reaches it; one sent before ours arrived belongs to that
    // earlier calibration.
    if (!_startTaken) {
        qCDebug(APMSensorsComponentControllerLog) << "Ignoring the result of an earlier accelerometer calibration";
        return;
    }
    // Both outcomes reset the type to CalTypeNone, so the repeated results that follow are
    // ignored.
    _stopCalibration(succeeded ? StopReason::Success : StopReason::Failed);
}

void APMSensorsComponentController::_handleMagCalProgress(const mavlink_message_t& message)
{
    mavlink_mag_cal_progress_t progress;
    mavlink_msg_mag_cal_progress_decode(&message, &progress);
    qCDebug(APMSensorsComponentControllerVerboseLog)
        << "_handleMagCalProgress id:mask:pct" << progress.compass_id << progress.cal_mask << progress.completion_pct;

    // The id comes from the message and indexes an array of _compassCount entries, so it is
    // checked before use.
    if (progress.compass_id < _compassCount) {
        const int compassesInCalibration = setBitCount(progress.cal_mask);
        // Each compass stores its share of the bar: two compasses at 50 and 80 percent store 25
        // and 40, and the bar shows 0.65. An empty mask is passed over, as it would divide by
        // zero.
        if (compassesInCalibration != 0) {
            _compasses[progress.compass_id].progress = uint8_t(progress.completion_pct / compassesInCalibration);
        }
    }
    if (_progressBar) {
        int total = 0;
        for (const CompassState& compass : _compasses) {
            total += compass.progress;
        }
        _setProgress(total / 100.0);
    }
}

void APMSensorsComponentController::_handleMagCalReport(const mavlink_message_t& message)
{
    mavlink_mag_cal_report_t report;
    mavlink_msg_mag_cal_report_decode(&message, &report);
    qCDebug(APMSensorsComponentControllerVerboseLog) << "_handleMagCalReport id:mask:status:fitness"
                                                     << report.compass_id << report.cal_mask << report.cal_status
                                                     << report.fitness;

    bool newReport = false;
    // A repeated report finds complete already set, adds no log line and leaves the stored result
    // alone.
    if (report.compass_id < _compassCount && !_compasses[report.compass_id].complete) {
        const bool succeeded = report.cal_status == MAG_CAL_SUCCESS;
        _appendStatusLog(succeeded ? tr("Compass %1 calibration complete").arg(report.compass_id)
                                   : tr("Compass %1 calibration below quality threshold").arg(report.compass_id));
        CompassState& compass = _compasses[report.compass_id];
        compass.complete = true;
        compass.succeeded = succeeded;
        compass.fitness = report.fitness;
        newReport = true;
    }

    // The summary waits for the slowest compass; those that take no part were marked complete at
    // the start. newReport keeps repeated reports from logging the prompt again.
    for (const CompassState& compass : _compasses) {
        if (!compass.complete) {
            if (newReport) {
                _appendStatusLog(tr("Continue rotating..."));
            }
            return;
        }
    }
    // Reached once per calibration, because the summary stops it and later reports no longer find
    // the onboard compass type.
    _reportCompassResults();
}

void APMSensorsComponentController::_reportCompassResults()
{
    for (int index = 0; index < _compassCount; ++index) {
        qCDebug(APMSensorsComponentControllerLog)
            << QStringLiteral("Onboard compass call report #%1: succeed:fitness %2:%3")
                   .arg(index)
                   .arg(int(_compasses[index].succeeded))
                   .arg(double(_compasses[index].fitness));
    }
    // Sent before the stop announces completion, so the page has the results by then. A compass
    // that took no part shows as succeeded with fitness 0.
    emit compass1CalFitnessChanged(_compasses[0].fitness);
    emit compass2CalFitnessChanged(_compasses[1].fitness);
    emit compass3CalFitnessChanged(_compasses[2].fitness);
    emit compass1CalSucceededChanged(_compasses[0].succeeded);
    emit compass2CalSucceededChanged(_compasses[1].succeeded);
    emit compass3CalSucceededChanged(_compasses[2].succeeded);

    bool allSucceeded = true;
    for (const CompassState& compass : _compasses) {
        allSucceeded = allSucceeded && compass.succeeded;
    }
    if (allSucceeded) {
        _appendStatusLog(tr("All compasses calibrated successfully"));
        _appendStatusLog(tr("YOU MUST REBOOT YOUR VEHICLE NOW FOR NEW SETTINGS TO TAKE AFFECT"));
        // This reason leaves the log in place, so the reboot notice stays readable; plain Success
        // would reset the text area.
        _stopCalibration(StopReason::SuccessShowLog);
    } else {
        _appendStatusLog(tr("Compass calibration failed"));
        _appendStatusLog(tr("YOU MUST REBOOT YOUR VEHICLE NOW AND RETRY COMPASS CALIBRATION PRIOR TO FLIGHT"));
        _stopCalibration(StopReason::Failed);
    }
}

void APMSensorsComponentController::_handleStatusText(int uasId, int severity, const QString& text)
{
    if (!_vehicle || uasId != _vehicle->id() || isUnrelatedStatusText(text)) {
        return;
    }
    _appendStatusLog(text);
    // Severity plays no part in choosing the texts; it goes to the debug log alone.
    qCDebug(APMSensorsComponentControllerLog) << text << severity;
}

// There are three ways out: a held start is dropped, an onboard compass calibration is cancelled
// and stopped at once, and the others stay open until the vehicle answers.
void APMSensorsComponentController::cancelCalibration()
{
    if (!_vehicle) {
        return;
    }
    _setButtonEnabled(_cancelButton, false);
    // A start not yet sent is simply dropped.
    if (startHeld()) {
        _stopCalibration(StopReason::Cancelled);
        return;
    }
    if (_calTypeInProgress == CalTypeOnboardCompass) {
        // Sent unbound: the answer to this cancel must not open a new
        // calibration.
        _vehicle->sendMavCommand(_vehicle->defaultComponentId(), MAV_CMD_DO_CANCEL_MAG_CAL, true);
        _stopCalibration(StopReason::Cancelled);
        return;
    }
    // Stays set until _stopCalibration runs or _cancelCommandResult finds that the cancel was
    // turned down or lost.
    _setWaitingForCancel(true);
    // All zero parameters end whatever calibration runs; the vehicle's
    // answer then stops this one.
    _sendOwnCommand(MAV_CMD_PREFLIGHT_CALIBRATION, true, _cancelCommandResult);
}

void APMSensorsComponentController::_cancelCommandResult(void* resultContext, int /*componentId*/,
                                                         const mavlink_command_ack_t& ack,
                                                         Vehicle::MavCmdResultFailureCode_t failureCode)
{
    auto* controller = static_cast<APMSensorsComponentController*>(resultContext);
    const bool answered = failureCode == Vehicle::MavCmdFailureNone;
    if (ack.result != MAV_RESULT_ACCEPTED && answered) {
        Vehicle::showMavCommandRefusal(MAV_CMD_PREFLIGHT_CALIBRATION, ack.result);
    }
    // An accepted cancel ends the calibration through the vehicle's own
    // answer; so does a refusal that a single-command calibration reads as
    // its result.
    if (ack.result == MAV_RESULT_ACCEPTED || !controller->_waitingForCancel ||
        (answered && controller->_endsOnCalibrationAck())) {
        return;
    }
    // Nothing else will answer: the page must not wait for ever.
    controller->_appendStatusLog(tr("The vehicle did not accept the cancel"));
    // Just the wait ends here; the calibration type and _request are untouched, so the calibration
    // is still followed.
    controller->_setWaitingForCancel(false);
}

// Next ends a compass-motor run; the run then ends on the vehicle's closing
// answer and outcome, told through compassMotorRunEnded.
void APMSensorsComponentController::nextClicked()
{
    if (!_vehicle || startHeld()) {
        return;
    }
    // The run's number goes along for a compass-motor calibration; with other types 0 goes out,
    // the value that stands for no run.
    const int run = _calTypeInProgress == CalTypeCompassMot ? _runRequest : 0;
    // Next stays usable: while the vehicle still reports the run, this end
    // may have been lost, and the pilot's next press must send another.
    if (_vehicle->sendCalibrationNext(run) && run != 0) {
        // Cleared once an end has gone out, so the later stop does not send a second one; a
        // further press then sends 0.
        _runRequest = 0;
    }
}

void APMSensorsComponentController::_restoreCompassCalFitness()
{
    if (!_restoreCompassCalFitnessPending) {
        return;
    }
    // Cleared before the write, so the saved value is used once even though the stop, a refused
    // start and the destructor come through here.
    _restoreCompassCalFitnessPending = false;
    if (Fact* fit = getParameterFact(ParameterManager::defaultComponentId, compassCalFitParameter, false)) {
        fit->setRawValue(_previousCompassCalFitness);
    }
}

void APMSensorsComponentController::_refreshCalibrationParameters()
{
    if (!_vehicle) {
        return;
    }
    // The calibration may have changed these on the vehicle, which leaves the local values stale.
    // The six offsets are asked for by name first and again as part of the two prefixes.
    ParameterManager* parameters = _vehicle->parameterManager();
    for (const char* name : {"COMPASS_OFS_X", "COMPASS_OFS_Y", "COMPASS_OFS_Z", "INS_ACCOFFS_X", "INS_ACCOFFS_Y",
                             "INS_ACCOFFS_Z"}) {
        parameters->refreshParameter(ParameterManager::defaultComponentId, QLatin1String(name));
    }
    parameters->refreshParametersPrefix(ParameterManager::defaultComponentId, QStringLiteral("COMPASS_"));
    parameters->refreshParametersPrefix(ParameterManager::defaultComponentId, QStringLiteral("INS_"));
}

// Success, failure and cancel share this ending. It first undoes what the start set up, while the
// type and both request numbers can still be read, and then tells the page according to the
// reason.
void APMSensorsComponentController::_stopCalibration(StopReason reason)
{
    _dropHeldStart();
    _endCompassMotorRun();
    // An answer still owed stays with the vehicle: it ends no later start.
    _request = 0;
    _resumeCommunicationLost();
    _stopStatusTextCapture();
    emit setAllCalButtonsEnabled(true);
    _setButtonEnabled(_nextButton, _vehicle && _vehicle->inCompassMotorRun());
    _setButtonEnabled(_cancelButton, false);
    if (_calTypeInProgress == CalTypeOnboardCompass) {
        _restoreCompassCalFitness();
    }

    // Plain Success comes from the six-side and compass-motor calibrations. The other endings,
    // SuccessShowLog included, put the bar back to 0.
    if (reason == StopReason::Success) {
        _resetSidesToDone();
        _setProgress(1);
        if (Fact* learn = getParameterFact(ParameterManager::defaultComponentId, compassLearnParameter, false)) {
            // At 0 the vehicle does not go on learning compass offsets by itself over the
            // calibrated ones.
            learn->setRawValue(0);
        }
    } else {
        _setProgress(0);
    }
    _setWaitingForCancel(false);
    _refreshCalibrationParameters();

    const CalType_t calType = _calTypeInProgress;
    switch (reason) {
    case StopReason::Success:
        _setHelpText(tr("Calibration complete"));
        emit resetStatusTextArea();
        emit calibrationComplete(calType);
        break;
    case StopReason::SuccessShowLog:
        emit calibrationComplete(calType);
        break;
    // Neither this reason nor Failed emits calibrationComplete, so its listeners hear of successes
    // alone.
    case StopReason::Cancelled:
        emit resetStatusTextArea();
        _setShowOrientationCalArea(false);
        break;
    case StopReason::Failed:
        _setShowOrientationCalArea(false);
        tavApp()->showAppMessage(tr("Calibration failed. Calibration log will be displayed."));
        break;
    }
    // Cleared last, since the fitness restore and calibrationComplete above need the type.
    _calTypeInProgress = CalTypeNone;
    disconnect(_mavlinkMessageConnection);
}
