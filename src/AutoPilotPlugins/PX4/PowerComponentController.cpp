/*
 * Serves the power page with three jobs: showing the live pack voltage, writing battery settings,
 * and running ESC calibration or bus configuration. A settings write passes its checks, is kept in
 * _pendingWrites, goes out through the facts and ends when the vehicle reports the values back, or
 * by mismatch, arming or timeout. An ESC calibration is tracked by _escRequest until it is
 * answered or begins, and after that by the vehicle's "[cal] " texts. The methods that return a
 * text return it empty when the write was taken on; the outcome follows by powerSettingsResult.
 */
#include "PowerComponentController.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Tav.h"
#include "UASMessageHandler.h"
#include "Vehicle.h"
#include "VehicleBatteryFactGroup.h"
#include "VehicleComponent.h"
#include "VehicleLinkManager.h"

#include <cstring>
#include <cmath>
#include <limits>

namespace {

const QString voltageDivider = QStringLiteral("BAT1_V_DIV");
const QString alarmEnabled = QStringLiteral("COM_VBAT_EN");
const QString firstLevel = QStringLiteral("COM_VBAT_L1");
const QString secondLevel = QStringLiteral("COM_VBAT_L2");
const QString firstAction = QStringLiteral("COM_VBAT_ACT1");
const QString secondAction = QStringLiteral("COM_VBAT_ACT2");

// A value this close to the written one needs no write; a report this
// close confirms it (the vehicle holds a float).
constexpr double unchangedTolerance = 1e-5;
// A level of 14.8 comes back as the float 14.80000019, well inside this limit.
constexpr double confirmedTolerance = 1e-4;
// Bounds both the measured voltage and the first alarm level; the second level lies below the
// first and needs no test of its own.
constexpr double maxPackVoltage = 200.0;
// The live voltage is a divisor in the calibration, so a reading near zero would blow up the
// result.
constexpr double minCalibrationVoltage = 1.0;
constexpr int lastAction = 2;

const QString calibrationPrefix = QStringLiteral("[cal] ");
const QString calibrationStarted = QStringLiteral("calibration started: ");
const QString calibrationFailedText = QStringLiteral("calibration failed: ");
const QString calibrationDone = QStringLiteral("calibration done:");
const QString configWarning = QStringLiteral("config warning: ");
const QString busConfigFailed = QStringLiteral("bus conf fail:");
const QString busConfigWarning = QStringLiteral("bus conf warn: ");
const QString disconnectBatteryPrompt = QStringLiteral("Disconnect battery");
const QString escKind = QStringLiteral("esc");

// PX4 answers an ESC start before the first text of the calibration it
// begins, and refuses one while another calibration runs, whose texts go on
// meanwhile. Before the answer only the start's own texts are the page's:
// the ESC calibration's beginning (its answer lost) or the prompt to
// disconnect the battery that comes with a refusal.
bool escStartsOwnText(const QString& message)
{
    if (message.startsWith(calibrationStarted)) {
        // "2 esc" splits into "2" and "esc", and the last word names the kind. split() returns at
        // least one entry even for an empty rest, so constLast() has one to read.
        return message.mid(calibrationStarted.size()).split(QLatin1Char(' ')).constLast() == escKind;
    }
    return message.startsWith(calibrationFailedText + disconnectBatteryPrompt);
}

// The cells up to the first that is not reported, in volts. The record is
// packed, so each cell is copied out before it is read.
double packedCellSum(const void* packed, size_t count)
{
    double volts = 0.0;
    for (size_t i = 0; i < count; ++i) {
        uint16_t cell = VehicleBatteryFactGroup::noCell;
        std::memcpy(&cell, static_cast<const char*>(packed) + i * sizeof(cell), sizeof(cell));
        if (cell == VehicleBatteryFactGroup::noCell) {
            break;
        }
        // Cells come in millivolts: 4100, 4100 and 4100 add up to 12.3 V. A cell of 0 adds nothing
        // and does not end the sum.
        volts += cell / 1000.0;
    }
    return volts;
}

} // namespace

PowerComponentController::PowerComponentController()
    : _liveVoltage(std::numeric_limits<double>::quiet_NaN())
    , _clock(Tav::monotonicMsecs)
{
    _refreshTimer.setInterval(refreshIntervalMs);
    // A voltage goes stale by time alone, with no message to announce it, so the signal is
    // repeated for the page to ask again.
    connect(&_refreshTimer, &QTimer::timeout, this, &PowerComponentController::voltageChanged);
    _refreshTimer.start();
    _writeTimeout.setSingleShot(true);
    _writeTimeout.setInterval(writeTimeoutMs);
    connect(&_writeTimeout, &QTimer::timeout, this, &PowerComponentController::expireWriteTimeout);

    if (_vehicle == nullptr) {
        // Without a vehicle nothing is connected; the methods the page calls test for this
        // themselves.
        return;
    }
    connect(_vehicle, &Vehicle::mavlinkMessageReceived, this, &PowerComponentController::_handleMessage);
    connect(_vehicle, &Vehicle::armedChanged, this, &PowerComponentController::_handleArmed);
    connect(_vehicle, &Vehicle::calibrationAnswered, this, &PowerComponentController::_escCalibrationAnswered);
    connect(_vehicle, &Vehicle::heldCalibrationStartSent, this, &PowerComponentController::_heldEscStartSent);
    for (const QString& name : {voltageDivider, alarmEnabled, firstLevel, secondLevel, firstAction, secondAction}) {
        // Firmware without the alarm parameters has no fact to connect, so just those present are
        // watched.
        if (parameterExists(ParameterManager::defaultComponentId, name)) {
            connect(getParameterFact(ParameterManager::defaultComponentId, name), &Fact::vehicleUpdated, this,
                    [this, name](const QVariant& value) { _checkPowerWriteAck(name, value); });
        }
    }
}

void PowerComponentController::_handleMessage(const mavlink_message_t& message)
{
    // Batteries reported by other components, and below those with an id other than 0, would
    // otherwise overwrite the voltage used for calibration.
    if (message.msgid != MAVLINK_MSG_ID_BATTERY_STATUS || message.compid != _vehicle->defaultComponentId()) {
        return;
    }
    mavlink_battery_status_t battery;
    mavlink_msg_battery_status_decode(&message, &battery);
    if (battery.id != 0) {
        return;
    }
    uint16_t firstCell = VehicleBatteryFactGroup::noCell;
    std::memcpy(&firstCell, battery.voltages, sizeof(firstCell));
    const double volts = packedCellSum(battery.voltages, sizeof(battery.voltages) / sizeof(uint16_t)) +
                         packedCellSum(battery.voltages_ext, sizeof(battery.voltages_ext) / sizeof(uint16_t));
    // An unreported first cell makes the whole reading invalid, even if later cells hold values.
    // NaN marks it, and voltageFresh() rejects NaN.
    _liveVoltage = firstCell == VehicleBatteryFactGroup::noCell || !(volts > 0.0)
                       ? std::numeric_limits<double>::quiet_NaN()
                       : volts;
    // The time is noted for an invalid reading too, so it replaces the earlier voltage at once.
    _voltageTime = _clock();
    emit voltageChanged();
}

bool PowerComponentController::voltageFresh() const
{
    // The order matters: the vehicle is tested before its link, and _voltageTime before it is
    // dereferenced, as it is empty until the first reading.
    return _vehicle != nullptr && !_vehicle->vehicleLinkManager()->communicationLost() && _voltageTime &&
           _clock() - *_voltageTime < freshVoltageMs && std::isfinite(_liveVoltage) && _liveVoltage > 0.0;
}

bool PowerComponentController::_armedOrCommunicationLost() const
{
    // No vehicle counts as armed or lost, so callers that get past this check may use _vehicle.
    return _vehicle == nullptr || _vehicle->armed() || _vehicle->vehicleLinkManager()->communicationLost();
}

QString PowerComponentController::_writeRefusal(const QString& armedOrLostText) const
{
    if (_armedOrCommunicationLost()) {
        return armedOrLostText;
    }
    // One write at a time: _pendingWrites and the success text hold a single operation, and a
    // second would mix with the first.
    if (powerWritePending()) {
        return QStringLiteral("正在等待飞控确认，请稍候。");
    }
    return QString();
}

double PowerComponentController::_rawValue(const QString& name)
{
    // The parameter must exist, as the fact is used without a null test; the callers check that
    // before they start a write.
    return getParameterFact(ParameterManager::defaultComponentId, name)->rawValue().toDouble();
}

QString PowerComponentController::calibrateVoltage(double measuredVoltage)
{
    const QString refusal = _writeRefusal(QStringLiteral("请在连接正常且未解锁时校准。"));
    if (!refusal.isEmpty()) {
        return refusal;
    }
    if (!voltageFresh()) {
        return QStringLiteral("没有新鲜、有效的电池电压数据，请连接电压采样模块。");
    }
    if (!parameterExists(ParameterManager::defaultComponentId, voltageDivider)) {
        return QStringLiteral("当前飞控不支持电压校准。");
    }
    Fact* divider = getParameterFact(ParameterManager::defaultComponentId, voltageDivider);
    const double current = divider->rawValue().toDouble();
    // Each input is tested before the division. A failed test yields 0.0, which the check below
    // turns into the error text.
    const bool computable = std::isfinite(_liveVoltage) && std::isfinite(measuredVoltage) && std::isfinite(current) &&
                            _liveVoltage >= minCalibrationVoltage && measuredVoltage >= minCalibrationVoltage &&
                            measuredVoltage <= maxPackVoltage && current > 0.0;
    // Scales the divider by the error of the reading: a divider of 10 with 12.0 V shown and 12.6 V
    // measured becomes 10.5.
    const double calibrated = computable ? current * measuredVoltage / _liveVoltage : 0.0;
    // The parameter's own limits apply as well, so a gross typing error is refused rather than
    // written.
    if (!std::isfinite(calibrated) || calibrated <= 0.0 || calibrated < divider->rawMin().toDouble() ||
        calibrated > divider->rawMax().toDouble()) {
        return QStringLiteral("实际电压或校准结果无效，请输入万用表测得的电池包总电压（V）。");
    }
    _beginPowerWrite({{voltageDivider, calibrated}}, false, QStringLiteral("电压校准已由飞控确认，请等待电压读数稳定。"));
    return QString();
}

QString PowerComponentController::saveVoltageAlarms(double first, double second, int action1, int action2,
                                                    bool enabled)
{
    const QString refusal = _writeRefusal(QStringLiteral("请在连接正常且未解锁时保存。"));
    if (!refusal.isEmpty()) {
        return refusal;
    }
    const auto validAction = [](int action) { return action >= 0 && action <= lastAction; };
    // The comparisons are negated so that equal levels are refused too: 14.0 and 14.0 fail, 14.4
    // and 14.0 pass.
    if (!std::isfinite(first) || !std::isfinite(second) || !(first > second) || !(second > 0.0) ||
        first > maxPackVoltage || !validAction(action1) || !validAction(action2)) {
        return QStringLiteral("请输入有效阈值：一级 > 二级 > 0，单位为电池包总电压 V。");
    }
    // The alarm is entered as off even when the caller wants it on; _completePowerWrite() turns it
    // on in a second round.
    const QMap<QString, double> values = {{alarmEnabled, 0.0},
                                          {firstLevel, first},
                                          {secondLevel, second},
                                          {firstAction, double(action1)},
                                          {secondAction, double(action2)}};
    // All five names are checked before anything is written, so firmware that has just some of
    // them is left untouched.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!parameterExists(ParameterManager::defaultComponentId, it.key())) {
            return QStringLiteral("请先刷入支持两级电压报警的定制固件。");
        }
    }
    _beginPowerWrite(values, enabled, QStringLiteral("两级电压报警设置已由飞控确认。"));
    return QString();
}

// Expects no write to be pending, which _writeRefusal() has checked, because it adds to
// _pendingWrites without clearing it.
void PowerComponentController::_beginPowerWrite(const QMap<QString, double>& values, bool enableAfter,
                                                 const QString& successText)
{
    _enableAfter = enableAfter;
    _successText = successText;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Unchanged values are left out. Waiting for their confirmation could last until the
        // timeout if the vehicle has nothing to report.
        if (std::abs(_rawValue(it.key()) - it.value()) > unchangedTolerance) {
            _pendingWrites.insert(it.key(), it.value());
        }
    }
    if (_pendingWrites.isEmpty()) {
        // Nothing differs, so the result signal, or the second round, comes before the caller
        // returns.
        _completePowerWrite();
        return;
    }
    emit powerWritePendingChanged();
    // Started before the writes, so a confirmation that arrives during the loop can stop it.
    _writeTimeout.start();
    // A copy: a confirmation may come while the writes go out.
    const QMap<QString, double> writes = _pendingWrites;
    for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
        _write(it.key(), it.value());
    }
}

void PowerComponentController::_write(const QString& name, double value)
{
    getParameterFact(ParameterManager::defaultComponentId, name)->setRawValue(value);
}

void PowerComponentController::_checkPowerWriteAck(const QString& name, const QVariant& reported)
{
    const auto pending = _pendingWrites.constFind(name);
    // Reports also arrive for changes made elsewhere; a name that is not pending is none of this
    // write's business.
    if (pending == _pendingWrites.cend()) {
        return;
    }
    // A differing report ends the whole write, not just this value. With 14.8 pending, a report of
    // 14.5 aborts.
    if (std::abs(reported.toDouble() - pending.value()) > confirmedTolerance) {
        _abortPowerWrite(QStringLiteral("飞控未接受设置，请检查参数：%1").arg(name));
        return;
    }
    _pendingWrites.remove(name);
    if (_pendingWrites.isEmpty()) {
        _completePowerWrite();
    }
}

void PowerComponentController::_completePowerWrite()
{
    // The exchange clears the flag as it reads it, so the confirmation of the second round takes
    // the path below and ends the write.
    if (std::exchange(_enableAfter, false) && _rawValue(alarmEnabled) != 1.0) {
        // The alarm is switched on only once its levels and actions are in.
        _pendingWrites.insert(alarmEnabled, 1.0);
        // Restarts the timer, giving the second round its full time.
        _writeTimeout.start();
        emit powerWritePendingChanged();
        _write(alarmEnabled, 1.0);
        return;
    }
    _writeTimeout.stop();
    emit powerWritePendingChanged();
    emit powerSettingsResult(_successText);
}

void PowerComponentController::_abortPowerWrite(const QString& message)
{
    // Cleared so that the second round cannot follow a failed first one. Values already sent are
    // not written back.
    _enableAfter = false;
    _pendingWrites.clear();
    _writeTimeout.stop();
    emit powerWritePendingChanged();
    emit powerSettingsResult(message);
}

void PowerComponentController::expireWriteTimeout()
{
    // Does nothing when no write is under way, so a late call cannot report a false timeout.
    if (powerWritePending()) {
        _abortPowerWrite(QStringLiteral("写入超时，请检查连接并重新读取飞控参数。"));
    }
}

void PowerComponentController::_handleArmed(bool armed)
{
    // Arming in the middle of a write also stops the second round; disarming is ignored.
    if (armed && powerWritePending()) {
        _abortPowerWrite(QStringLiteral("飞控已解锁，停止后续设置写入。"));
    }
}

void PowerComponentController::_listenToTexts(bool listen)
{
    // Dropping the old connection first keeps it to one, so repeated starts do not handle a text
    // twice.
    disconnect(_textConnection);
    if (listen && _vehicle != nullptr) {
        _textConnection = connect(_vehicle, &Vehicle::textMessageReceived, this,
                                  [this](int vehicleId, int compId, int severity, const QString& text) {
                                      _handleVehicleTextMessage(vehicleId, compId, severity,
                                                                UASMessageHandler::plainText(text));
                                  });
    }
}

void PowerComponentController::calibrateEsc()
{
    if (_vehicle == nullptr) {
        return;
    }
    // Warnings gathered in an earlier run must not show up in this run's success signal.
    _escWarnings.clear();
    // A start of the page's still held is replaced, not sent as well.
    _vehicle->dropCalibrationStart(_escRequest);
    _escRequest = _vehicle->startCalibration(Vehicle::CalibrationEsc, this);
    // While the start is held, the vehicle's "[cal] " texts are those of the
    // calibration it still owes an answer, which may be another window's.
    _listenToTexts(!_vehicle->calibrationStartHeld(_escRequest));
}

void PowerComponentController::_heldEscStartSent(int request)
{
    // _escRequest is 0 when no start is waiting, so a request of 0 must not count as a match.
    if (request != 0 && request == _escRequest) {
        _listenToTexts(true);
    }
}

// PX4 refuses a calibration it cannot run (armed, busy with another) with
// its answer alone: no text follows. A start neither answered nor begun by
// its deadline was lost, and nothing else would end the page's wait.
void PowerComponentController::_escCalibrationAnswered(int request, int result, int failureCode)
{
    // An answer to another request is ignored, and "in progress" is not final, so the wait goes
    // on.
    if (request == 0 || request != _escRequest ||
        (failureCode == Vehicle::MavCmdFailureNone && result == MAV_RESULT_IN_PROGRESS)) {
        return;
    }
    _escRequest = 0;
    // Accepted means the calibration runs: listening continues, and its texts report the end.
    if (failureCode == Vehicle::MavCmdFailureNone && result == MAV_RESULT_ACCEPTED) {
        return;
    }
    // Stops listening before the failure is signalled, so later texts cannot give the page a
    // second outcome.
    _listenToTexts(false);
    emit calibrationFailed(Vehicle::calibrationAnswerText(result, failureCode));
}

void PowerComponentController::startBusConfigureActuators()
{
    if (_vehicle == nullptr) {
        return;
    }
    _escWarnings.clear();
    // Set up before the command is sent, so that its first text is not missed.
    _listenToTexts(true);
    _vehicle->sendMavCommand(_vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_UAVCAN, true, 1.0f);
}

void PowerComponentController::stopBusConfigureActuators()
{
    if (_vehicle == nullptr) {
        return;
    }
    // Texts that follow the stop no longer reach the page.
    _listenToTexts(false);
    _vehicle->sendMavCommand(_vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_UAVCAN, true, 0.0f);
}

void PowerComponentController::_handleVehicleTextMessage(int vehicleId, int /*compId*/, int /*severity*/,
                                                         const QString& text)
{
    // Texts of other vehicles and those without the "[cal] " prefix are dropped here.
    if (_vehicle == nullptr || vehicleId != _vehicle->id() || !text.startsWith(calibrationPrefix)) {
        return;
    }
    const QString message = text.mid(calibrationPrefix.size());
    if (_escRequest != 0 && !escStartsOwnText(message)) {
        return;
    }
    if (message.startsWith(calibrationStarted)) {
        // The vehicle runs it: its texts, not its start's answer, end it now.
        _escRequest = 0;
        // The firmware's protocol version follows; only its form is checked.
        if (message.mid(calibrationStarted.size()).split(QLatin1Char(' ')).size() != 2) {
            emit incorrectFirmwareRevReporting();
        }
        return;
    }
    if (message == QLatin1String("Connect battery now")) {
        emit connectBattery();
        return;
    }
    if (message == QLatin1String("Battery connected")) {
        emit batteryConnected();
        return;
    }
    if (message.startsWith(calibrationFailedText)) {
        const QString reason = message.mid(calibrationFailedText.size());
        // This failure is a request to the user, so it is signalled apart from the others and
        // listening goes on.
        if (reason.startsWith(disconnectBatteryPrompt)) {
            emit disconnectBattery();
            return;
        }
        _listenToTexts(false);
        emit calibrationFailed(reason);
        return;
    }
    if (message.startsWith(calibrationDone)) {
        _listenToTexts(false);
        // The warnings collected so far go out with the success, as they did not stop the run.
        emit calibrationSuccess(_escWarnings);
        return;
    }
    if (message.startsWith(configWarning)) {
        // Kept until the end: warnings are not signalled one by one.
        _escWarnings.append(message.mid(configWarning.size()));
        return;
    }
    if (message.startsWith(busConfigFailed)) {
        _listenToTexts(false);
        emit calibrationFailed(message.mid(busConfigFailed.size()));
        return;
    }
    if (message.startsWith(busConfigWarning)) {
        // Bus warnings share the list with the ESC ones; each start clears it.
        _escWarnings.append(message.mid(busConfigWarning.size()));
    }
}
