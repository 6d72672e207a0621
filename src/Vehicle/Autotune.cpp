/*
 * Drives one autotune run by sending the same enable command again on each timer tick and reading
 * the progress byte of the acknowledgements. Results arrive through ackHandler and in-progress
 * reports through progressHandler; both end in _handleProgress, which sets the status text and
 * stops the run at its end. _inProgress gates both paths: an acknowledgement that comes while no
 * run is going is logged and dropped.
 */
#include "Autotune.h"

#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

TAV_LOGGING_CATEGORY(AutotuneLog, "AutotuneLog")

namespace {

// The From values are the lowest progress, in percent, of each stage; a stage lasts until the next
// one's value.
constexpr float enableAutotune = 1.0f;
constexpr float percent = 100.0f;
constexpr uint8_t rollFrom = 20;
constexpr uint8_t pitchFrom = 40;
constexpr uint8_t yawFrom = 60;
constexpr uint8_t tuningFrom = 80;
// The autopilot waits for the disarm to store what it found.
constexpr uint8_t waitForDisarm = 95;
constexpr uint8_t success = 100;
const char* const unexpectedAckWarning =
    "Ack received for a command different from MAV_CMD_DO_AUTOTUNE_ENABLE ot wrong UI state.";

// The command queue's callback takes the failure code as an enum while ackHandler takes an int, so
// the function pointer types differ and this adapter converts between them.
void ackHandlerAdapter(void* data, int compId, const mavlink_command_ack_t& ack,
                       Vehicle::MavCmdResultFailureCode_t failureCode)
{
    Autotune::ackHandler(data, compId, ack, failureCode);
}

} // namespace

Autotune::Autotune(Vehicle* vehicle)
    : QObject(vehicle)
    , _vehicle(vehicle)
    , _status(tr("Autotune: Not performed"))
{
    _pollTimer.setInterval(pollIntervalMs);
    connect(&_pollTimer, &QTimer::timeout, this, &Autotune::sendMavlinkRequest);
    connect(_vehicle, &Vehicle::flyingChanged, this, &Autotune::handleEnabled);
    connect(_vehicle, &Vehicle::landingChanged, this, &Autotune::handleEnabled);
}

bool Autotune::autotuneEnabled() const
{
    // Stays true after landing while a run goes on, since the run still waits for the disarm then.
    return _vehicle->flying() || _inProgress;
}

void Autotune::autotuneRequest()
{
    sendMavlinkRequest();
    _pollTimer.start();
    _inProgress = true;
    // Each run tells the user once to land and disarm, a run after a
    // success included.
    _disarmMessageShown = false;
    _status = tr("Autotune: In progress");
    emit autotuneChanged();
}

void Autotune::sendMavlinkRequest()
{
    Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
    // Both contexts must be this Autotune: the static handlers cast them back without a check.
    handlerInfo.onResult = ackHandlerAdapter;
    handlerInfo.resultContext = this;
    handlerInfo.onProgress = progressHandler;
    handlerInfo.progressContext = this;
    _vehicle->_sendMavCommandWorker(false, false, &handlerInfo, MAV_COMP_ID_AUTOPILOT1, MAV_CMD_DO_AUTOTUNE_ENABLE,
                                    MAV_FRAME_GLOBAL, enableAutotune, 0.0f, 0.0f, 0.0f, 0.0, 0.0, 0.0f);
}

void Autotune::handleEnabled()
{
    emit autotuneChanged();
}

void Autotune::ackHandler(void* data, int /*compId*/, const mavlink_command_ack_t& ack, int failureCode)
{
    static_cast<Autotune*>(data)->_handleAck(ack, failureCode);
}

void Autotune::progressHandler(void* data, int /*compId*/, const mavlink_command_ack_t& ack)
{
    auto* autotune = static_cast<Autotune*>(data);
    if (!autotune->_inProgress) {
        qCWarning(AutotuneLog) << unexpectedAckWarning;
        return;
    }
    autotune->_handleProgress(ack.progress);
    emit autotune->autotuneChanged();
}

void Autotune::_handleAck(const mavlink_command_ack_t& ack, int failureCode)
{
    if (!_inProgress) {
        qCWarning(AutotuneLog) << unexpectedAckWarning;
        return;
    }
    if (failureCode != Vehicle::MavCmdFailureNone) {
        _failed();
    } else if (ack.result == MAV_RESULT_ACCEPTED || ack.result == MAV_RESULT_IN_PROGRESS) {
        // An accepted command does not mean a finished run; the progress byte alone decides that.
        _handleProgress(ack.progress);
    } else if (ack.result == MAV_RESULT_FAILED) {
        _failed();
    } else {
        _stop();
        _disarmMessageShown = false;
        _status = tr("Autotune: Ack error %1").arg(ack.result);
    }
    emit autotuneChanged();
}

void Autotune::_handleProgress(uint8_t progress)
{
    // A progress of 45 gives 0.45 here and falls into the pitch stage below, as the comparisons
    // run in ascending order.
    _progress = static_cast<float>(progress) / percent;
    if (progress < rollFrom) {
        _status = tr("Autotune: initializing");
    } else if (progress < pitchFrom) {
        _status = tr("Autotune: roll");
    } else if (progress < yawFrom) {
        _status = tr("Autotune: pitch");
    } else if (progress < tuningFrom) {
        // The exact match for 95 must precede the wider range check, which would otherwise take it
        // as plain progress.
        _status = tr("Autotune: yaw");
    } else if (progress == waitForDisarm) {
        _status = tr("Wait for disarm");
        // Each poll can report 95 again, so without the flag the message would reappear every
        // second.
        if (!_disarmMessageShown) {
            tavApp()->showAppMessage(tr("Land and disarm the vehicle in order to apply the parameters."), QString());
            _disarmMessageShown = true;
        }
    } else if (progress < success) {
        _status = tr("Autotune: in progress");
    } else if (progress == success) {
        _status = tr("Autotune: Success");
        _stop();
        tavApp()->showAppMessage(tr("Autotune successful."));
    } else {
        _status = tr("Autotune: Unknown error");
        _stop();
    }
}

// Emits nothing itself; _handleAck signals the change after the new state is complete.
void Autotune::_failed()
{
    _stop();
    _disarmMessageShown = false;
    _status = tr("Autotune: Failed");
}

// Leaves progress and status as they are, so the page keeps showing how far the run came.
void Autotune::_stop()
{
    _pollTimer.stop();
    _inProgress = false;
}
