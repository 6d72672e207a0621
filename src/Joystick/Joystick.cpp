/*
 * Turns raw axis, button and hat readings into vehicle commands. run() loops on the joystick's own
 * thread: it polls the device, scans buttons and queues their actions to the thread the object
 * lives in, then shapes the axes and sends them to the bound vehicle. Options, button assignments
 * and the vehicle binding are shared between the two threads, each under its own mutex; the
 * transmitter mode is shared by all joysticks. Settings are saved and signals emitted after the
 * options lock is released. A vehicle must be bound and the joystick calibrated before stick
 * values go out.
 */
#include "Joystick.h"

#include "AssignableButtonAction.h"
#include "FirmwarePlugin.h"
#include "GimbalController.h"
#include "MultiVehicleManager.h"
#include "Tav.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "Vehicle.h"

#include <QMutexLocker>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <optional>

TAV_LOGGING_CATEGORY(JoystickValuesLog, "JoystickValuesLog");

const QString Joystick::settingsGroup = QStringLiteral("Joysticks");
const QString Joystick::buttonActionNone = QStringLiteral("No Action");
// One mode for all joysticks. It is atomic because poll threads read it through _liveFunctionAxes
// while setTXMode may be changing it.
std::atomic<int> Joystick::_transmitterMode{Joystick::storedTXMode};
// Names the setting that holds the mode for the active vehicle's class. While it is empty, the
// mode is neither read from nor written to the settings. The poll loop does not touch it, so it
// has no lock.
QString Joystick::_txModeSettingsKey;

namespace {

// These names, odd spellings included, are the stored format: after a change here, values saved
// under the old name are no longer found and the defaults apply.
const QString calibratedKey = QStringLiteral("Calibrated4");
const QString exponentialKey = QStringLiteral("Exponential");
const QString accumulatorKey = QStringLiteral("Accumulator");
const QString deadbandKey = QStringLiteral("Deadband");
const QString axisFrequencyKey = QStringLiteral("AxisFrequency");
const QString buttonFrequencyKey = QStringLiteral("ButtonFrequency");
const QString circleCorrectionKey = QStringLiteral("Circle_Correction");
const QString negativeThrustKey = QStringLiteral("NegativeThrust");
const QString throttleModeKey = QStringLiteral("ThrottleMode");
// %1 becomes the axis index, so axis 2 is stored as Axis2Trim, Axis2Min and so on.
const QString axisTrimKey = QStringLiteral("Axis%1Trim");
const QString axisMinKey = QStringLiteral("Axis%1Min");
const QString axisMaxKey = QStringLiteral("Axis%1Max");
const QString axisDeadbandKey = QStringLiteral("Axis%1Deadbnd");
const QString axisReversedKey = QStringLiteral("Axis%1Rev");
// Indexed like Options::functionAxes, which is kept in the stored layout. The saved axis therefore
// belongs to that slot in storedTXMode, whatever mode is in force.
const std::array<QString, Joystick::maxFunction> functionKeys = {
    QStringLiteral("RollAxis"),        QStringLiteral("PitchAxis"),         QStringLiteral("YawAxis"),
    QStringLiteral("ThrottleAxis"),    QStringLiteral("GimbalPitchAxis"), QStringLiteral("GimbalYawAxis"),
};

constexpr float defaultAxisFrequencyHz = 25.0F;
constexpr float defaultButtonFrequencyHz = 5.0F;
constexpr int settingsAxisMin = -32768;
// Both the upper bound and the fallback for the pause between axis passes.
constexpr qint64 maxAxisPassDelayMsecs = 4000;
// The accumulator moves by this much of the stick per axis pass.
constexpr float accumulatorStep = 0.04F;
// Keeps the input of _circleCorrection well below 1, where tan(asin(x)) would grow without bound.
constexpr float circleCorrectionLimit = 0.7853982F;
// Exponentials from here upward count as none, so only values below it bend the stick curve.
constexpr float exponentialThreshold = -0.01F;
// The mask sent to the vehicle is a uint16_t, which has room for this many buttons.
constexpr int maskedButtons = 16;
constexpr int noAxis = -1;
// Release effects are kept for this many buttons.
constexpr int releasedButtons = 256;
constexpr qint64 maxRepeatDelayMsecs = 4000;
const QString buttonActionNameKey = QStringLiteral("ButtonActionName%1");
const QString buttonActionRepeatKey = QStringLiteral("ButtonActionRepeat%1");

// The fixed button actions in the order the user is offered them.
struct FixedAction
{
    // Compared with the action name in the settings, so a renamed entry no longer matches
    // assignments saved earlier.
    const char* name;
    bool canRepeat;
    // Called without a null check, so an entry needs one unless it is No Action. _runButtonAction
    // searches from index 1, which keeps that null out of reach.
    void (*press)(Joystick& joystick, Vehicle& vehicle);
    // Null where letting go of the button has no effect.
    void (*release)(Joystick& joystick);
};

// The order carries meaning: an entry inserted among the first ones shifts what
// listedBeforeFlightModes and matchedBeforeFlightModes cover, so both must be adjusted with it.
// The handlers run through _runButtonAction, outside the poll thread, which is why they may query
// the vehicle directly.
const std::array<FixedAction, 30> fixedActions = {{
    {"No Action", false, nullptr, nullptr},
    {"Arm", false, [](Joystick& j, Vehicle&) { emit j.setArmed(true); }, nullptr},
    {"Disarm", false, [](Joystick& j, Vehicle&) { emit j.setArmed(false); }, nullptr},
    {"Toggle Arm", false, [](Joystick& j, Vehicle& v) { emit j.setArmed(!v.armed()); }, nullptr},
    {"VTOL: Fixed Wing", false, [](Joystick& j, Vehicle&) { emit j.setVtolInFwdFlight(true); }, nullptr},
    {"VTOL: Multi-Rotor", false, [](Joystick& j, Vehicle&) { emit j.setVtolInFwdFlight(false); }, nullptr},
    {"Continuous Zoom In", true, [](Joystick& j, Vehicle&) { emit j.startContinuousZoom(1); },
     [](Joystick& j) { emit j.stopContinuousZoom(); }},
    {"Continuous Zoom Out", true, [](Joystick& j, Vehicle&) { emit j.startContinuousZoom(-1); },
     [](Joystick& j) { emit j.stopContinuousZoom(); }},
    {"Step Zoom In", true, [](Joystick& j, Vehicle&) { emit j.stepZoom(1); }, nullptr},
    {"Step Zoom Out", true, [](Joystick& j, Vehicle&) { emit j.stepZoom(-1); }, nullptr},
    {"Next Video Stream", false, [](Joystick& j, Vehicle&) { emit j.stepStream(1); }, nullptr},
    {"Previous Video Stream", false, [](Joystick& j, Vehicle&) { emit j.stepStream(-1); }, nullptr},
    {"Next Camera", false, [](Joystick& j, Vehicle&) { emit j.stepCamera(1); }, nullptr},
    {"Previous Camera", false, [](Joystick& j, Vehicle&) { emit j.stepCamera(-1); }, nullptr},
    {"Trigger Camera", false, [](Joystick& j, Vehicle&) { emit j.triggerCamera(); }, nullptr},
    {"Start Recording Video", false, [](Joystick& j, Vehicle&) { emit j.startVideoRecord(); }, nullptr},
    {"Stop Recording Video", false, [](Joystick& j, Vehicle&) { emit j.stopVideoRecord(); }, nullptr},
    {"Toggle Recording Video", false, [](Joystick& j, Vehicle&) { emit j.toggleVideoRecord(); }, nullptr},
    {"Gimbal Down", true, [](Joystick& j, Vehicle&) { emit j.gimbalPitchStep(-1); }, nullptr},
    {"Gimbal Up", true, [](Joystick& j, Vehicle&) { emit j.gimbalPitchStep(1); }, nullptr},
    {"Gimbal Left", true, [](Joystick& j, Vehicle&) { emit j.gimbalYawStep(-1); }, nullptr},
    {"Gimbal Right", true, [](Joystick& j, Vehicle&) { emit j.gimbalYawStep(1); }, nullptr},
    {"Gimbal Center", false, [](Joystick& j, Vehicle&) { emit j.centerGimbal(); }, nullptr},
    {"Gimbal Yaw Lock", false, [](Joystick& j, Vehicle&) { emit j.gimbalYawLock(true); }, nullptr},
    {"Gimbal Yaw Follow", false, [](Joystick& j, Vehicle&) { emit j.gimbalYawLock(false); }, nullptr},
    {"Emergency Stop", false, [](Joystick& j, Vehicle&) { emit j.emergencyStop(); }, nullptr},
    {"Gripper Close", false, [](Joystick& j, Vehicle&) { emit j.gripperAction(GRIPPER_ACTION_GRAB); }, nullptr},
    {"Gripper Open", false, [](Joystick& j, Vehicle&) { emit j.gripperAction(GRIPPER_ACTION_RELEASE); }, nullptr},
    {"Landing gear deploy", false, [](Joystick& j, Vehicle&) { emit j.landingGearDeploy(); }, nullptr},
    {"Landing gear retract", false, [](Joystick& j, Vehicle&) { emit j.landingGearRetract(); }, nullptr},
}};
// The vehicle's flight modes are offered after these entries; they are
// matched after the arming and VTOL entries, so a fixed name there wins
// over a flight mode of the same name.
constexpr size_t listedBeforeFlightModes = 4;
// Covers indexes 0 to 5: No Action, the three arming entries and the two VTOL entries.
constexpr size_t matchedBeforeFlightModes = 6;

// Searches the half-open range from..to, so to itself is left out and fixedActions.size() is a
// valid end. The result points into the static table and stays valid; null means no match in that
// range.
const FixedAction* findFixedAction(const QString& name, size_t from, size_t to)
{
    const auto end = fixedActions.cbegin() + static_cast<std::ptrdiff_t>(to);
    const auto found = std::find_if(fixedActions.cbegin() + static_cast<std::ptrdiff_t>(from), end,
                                    [&name](const FixedAction& action) { return name == QLatin1String(action.name); });
    return found == end ? nullptr : &*found;
}

bool isNoAction(const QString& action)
{
    // An empty name, as read from a missing setting, counts the same as the explicit "No Action".
    return action.isEmpty() || action == Joystick::buttonActionNone;
}

// Slot of each function per transmitter mode (rows 1-4).
constexpr std::array<std::array<int, Joystick::maxFunction>, Joystick::maxTXMode> txModeSlots = {{
    {2, 1, 0, 3, 4, 5},
    {2, 3, 0, 1, 4, 5},
    {0, 1, 2, 3, 4, 5},
    {0, 3, 2, 1, 4, 5},
}};

bool validTXMode(int mode)
{
    // Guards the mode - 1 row index into txModeSlots.
    return mode >= Joystick::minTXMode && mode <= Joystick::maxTXMode;
}

// An integer setting; nothing when it is stored but does not convert.
std::optional<int> readInt(const QSettings& settings, const QString& key, int defaultValue)
{
    // A missing key yields the default, which converts, so an empty result means that something
    // unusable is stored.
    bool ok = false;
    const int value = settings.value(key, defaultValue).toInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// A float option: a stored value that is not a finite number leaves the default.
float readFloat(const QSettings& settings, const QString& key, float defaultValue)
{
    bool ok = false;
    const float value = settings.value(key, defaultValue).toFloat(&ok);
    // Infinity and NaN can convert without an error, so they need the separate test.
    return ok && std::isfinite(value) ? value : defaultValue;
}

} // namespace

// multiVehicleManager is used at once and must not be null. Negative counts become 0 so that the
// vectors get valid sizes. Buttons and hat directions share one index range, with the hat
// directions after the real buttons.
Joystick::Joystick(const QString& name, int axisCount, int buttonCount, int hatCount,
                   MultiVehicleManager* multiVehicleManager)
    : _name(name)
    , _axisCount(std::max(0, axisCount))
    , _buttonCount(std::max(0, buttonCount))
    , _hatCount(std::max(0, hatCount))
    , _totalButtonCount(_buttonCount + hatDirections * _hatCount)
    , _multiVehicleManager(multiVehicleManager)
    , _assignedActions(static_cast<size_t>(_totalButtonCount))
    , _assignableActions(this)
    , _customCommands(JoystickMavCommand::load(JoystickMavCommand::defaultFilePath()))
    , _rawAxes(static_cast<size_t>(_axisCount), 0)
    , _buttonStates(static_cast<size_t>(_totalButtonCount), ButtonUp)
    , _previousButtonStates(static_cast<size_t>(std::min(_totalButtonCount, releasedButtons)), ButtonUp)
{
    // Qt can pass this enum through a queued connection by name only once it is registered.
    qRegisterMetaType<GRIPPER_ACTIONS>("GRIPPER_ACTIONS");
    _steadyClock.start();
    // Repeat delays and axis pacing read the time through _clock, so replacing this function
    // changes all of them together. The steady clock does not jump when the system time is set.
    _clock = [this] { return _steadyClock.elapsed(); };
    // Must precede _loadSettings, which indexes calibrations by axis.
    _options.calibrations.resize(static_cast<size_t>(_axisCount));
    // Must precede _loadSettings as well, which reads the transmitter mode under this key.
    _updateTXModeSettingsKey(_multiVehicleManager->activeVehicle());
    _loadSettings();
    _rebuildAssignableActions(_multiVehicleManager->activeVehicle());
    connect(_multiVehicleManager, &MultiVehicleManager::activeVehicleChanged, this, &Joystick::_activeVehicleChanged);
    connect(_multiVehicleManager->vehicles(), &QmlObjectListModel::countChanged, this,
            &Joystick::_vehicleCountChanged);
    connect(_multiVehicleManager, &MultiVehicleManager::vehicleRemoved, this, &Joystick::_vehicleRemoved);
}

Joystick::~Joystick() = default;

// Has to be called before the object is destroyed, because the destructor does not stop the loop
// and Qt aborts when a running QThread is destroyed. It blocks until the current pass and _close()
// are done.
void Joystick::_stopPollThread()
{
    if (isRunning() && !_exitThread) {
        qWarning() << "Joystick thread still running!";
    }
    // Set before wait(): without it the loop would go on and the wait would not end.
    _exitThread = true;
    wait();
}

// ---------------------------------------------------------------------------
// Options

Joystick::Options Joystick::_optionsCopy() const
{
    // Copying gives the caller one consistent set of options and keeps the lock short, so a pass
    // can read the device and compute without blocking a setter.
    QMutexLocker locker(&_optionsMutex);
    return _options;
}

// Applies a group of changes as one, so the poll loop sees all of them or none. The functor runs
// with the mutex held and must not call a getter or setter that takes the same mutex.
template<typename Change>
void Joystick::_changeOptions(Change change)
{
    QMutexLocker locker(&_optionsMutex);
    change(_options);
}

bool Joystick::calibrated() const
{
    QMutexLocker locker(&_optionsMutex);
    return _options.calibrated;
}

// The signal goes out after the inner scope has released the lock, so a directly connected slot
// can call calibrated() without waiting on a mutex its own caller holds. The flag reaches the
// settings with the next _saveSettings.
void Joystick::setCalibrated(bool calibrated)
{
    {
        QMutexLocker locker(&_optionsMutex);
        if (_options.calibrated == calibrated) {
            return;
        }
        _options.calibrated = calibrated;
    }
    emit calibratedChanged(calibrated);
}

int Joystick::throttleMode() const
{
    QMutexLocker locker(&_optionsMutex);
    return _options.throttleMode;
}

void Joystick::setThrottleMode(int mode)
{
    // ThrottleModeMax is a bound and not a mode; an out-of-range value leaves the current mode in
    // place.
    if (mode < 0 || mode >= ThrottleModeMax) {
        qCWarning(JoystickLog) << "Invalid throttle mode" << mode;
        return;
    }
    _changeOptions([mode](Options& options) { options.throttleMode = mode; });
    // With zero at the bottom of the stick, a centred stick already means half throttle, so the
    // accumulator is switched off. The lock has been released by now, which setAccumulator needs
    // in order to take it.
    if (mode == ThrottleModeDownZero) {
        setAccumulator(false);
    }
    _saveSettings();
    emit throttleModeChanged(mode);
}

float Joystick::axisFrequencyHz() const
{
    QMutexLocker locker(&_optionsMutex);
    return _options.axisFrequencyHz;
}

void Joystick::setAxisFrequencyHz(float hertz)
{
    // std::clamp passes NaN through because its comparisons fail, so NaN is replaced by the
    // default first. Infinity is simply limited. The bounds matter later: _handleAxis divides 1000
    // by this value.
    const float clamped = std::clamp(std::isnan(hertz) ? defaultAxisFrequencyHz : hertz, minAxisFrequencyHz,
                                     maxAxisFrequencyHz);
    _changeOptions([clamped](Options& options) { options.axisFrequencyHz = clamped; });
    _saveSettings();
    emit axisFrequencyHzChanged();
}

float Joystick::buttonFrequencyHz() const
{
    QMutexLocker locker(&_optionsMutex);
    return _options.buttonFrequencyHz;
}

void Joystick::setButtonFrequencyHz(float hertz)
{
    // Same order as for the axis frequency: NaN is replaced before clamping, since _handleButtons
    // divides by the result.
    const float clamped = std::clamp(std::isnan(hertz) ? defaultButtonFrequencyHz : hertz, minButtonFrequencyHz,
                                     maxButtonFrequencyHz);
    _changeOptions([clamped](Options& options) { options.buttonFrequencyHz = clamped; });
    _saveSettings();
    emit buttonFrequencyHzChanged();
}

bool Joystick::negativeThrust() const
{
    QMutexLocker locker(&_optionsMutex);
    return _options.negativeThrust;
}

void Joystick::setNegativeThrust(bool allowed)
{
    {
        QMutexLocker locker(&_optionsMutex);
        // An unchanged value returns early, without writing settings or signalling.
        if (_options.negativeThrust == allowed) {
            return;
        }
        _options.negativeThrust = allowed;
    }
    _saveSettings();
    emit negativeThrustChanged(allowed);
}

float Joystick::exponential() const
{
    QMutexLocker locker(&_optionsMutex);
    return _options.exponential;
}

void Joystick::setExponential(float exponential)
{
    // A value that is not a number would turn every stick into one.
    if (!std::isfinite(exponential)) {
        qCWarning(JoystickLog) << "Invalid exponential" << exponential;
        return;
    }
    _changeOptions([exponential](Options& options) { options.exponential = exponential; });
    _saveSettings();
    emit exponentialChanged(exponential);
}

bool Joystick::accumulator() const
{
    QMutexLocker locker(&_optionsMutex);
    return _options.accumulator;
}

void Joystick::setAccumulator(bool on)
{
    _changeOptions([on](Options& options) { options.accumulator = on; });
    _saveSettings();
    emit accumulatorChanged(on);
}

bool Joystick::circleCorrection() const
{
    QMutexLocker locker(&_optionsMutex);
    return _options.circleCorrection;
}

void Joystick::setCircleCorrection(bool on)
{
    _changeOptions([on](Options& options) { options.circleCorrection = on; });
    _saveSettings();
    emit circleCorrectionChanged(on);
}

// ---------------------------------------------------------------------------
// Transmitter mode

int Joystick::txMode()
{
    return _transmitterMode;
}

void Joystick::setTXMode(int mode)
{
    if (!validTXMode(mode)) {
        qCWarning(JoystickLog) << "Invalid mode:" << mode;
        return;
    }
    // Every joystick's table is kept in the stored layout, so the new mode
    // applies to all of them at once and none is left in the old one.
    _transmitterMode = mode;
    // Saved under the active vehicle's class, outside any joystick's group, so other vehicle
    // classes keep their own mode.
    _saveSettings();
}

Joystick::FunctionAxes Joystick::_liveFunctionAxes(const Options& options)
{
    // Works on a copy: options stays in the stored layout, and the result is valid only for the
    // mode in force at this moment.
    FunctionAxes live = options.functionAxes;
    _remapFunctionAxes(storedTXMode, _transmitterMode, live);
    return live;
}

// Each row of txModeSlots gives the table slot a function occupies in that mode, so an entry moves
// from its old slot to its new one. From mode 2 to mode 1, {0, 1, 2, 3, 4, 5} becomes {0, 3, 2, 1,
// 4, 5}: slots 1 and 3 swap and the gimbal slots stay. An invalid mode leaves the table as it is.
// Since each row is a permutation, mapping back restores the original.
void Joystick::_remapFunctionAxes(int fromMode, int toMode, FunctionAxes& table)
{
    if (!validTXMode(fromMode) || !validTXMode(toMode)) {
        return;
    }
    const auto& from = txModeSlots[static_cast<size_t>(fromMode - 1)];
    const auto& to = txModeSlots[static_cast<size_t>(toMode - 1)];
    // A separate table is needed because writing in place would overwrite slots that are still to
    // be read.
    FunctionAxes remapped{};
    for (size_t function = 0; function < maxFunction; ++function) {
        remapped[static_cast<size_t>(to[function])] = table[static_cast<size_t>(from[function])];
    }
    table = remapped;
}

void Joystick::_updateTXModeSettingsKey(Vehicle* vehicle)
{
    // Cleared first, so that without a vehicle, or with a class not listed here, a mode is not
    // saved under the previous vehicle's key.
    _txModeSettingsKey.clear();
    if (!vehicle) {
        return;
    }
    switch (TavMAVLink::vehicleClass(vehicle->vehicleType())) {
    case TavMAVLink::VehicleClassFixedWing:
        _txModeSettingsKey = QStringLiteral("TXMode_FixedWing");
        break;
    case TavMAVLink::VehicleClassMultiRotor:
        _txModeSettingsKey = QStringLiteral("TXMode_MultiRotor");
        break;
    case TavMAVLink::VehicleClassRoverBoat:
        _txModeSettingsKey = QStringLiteral("TXMode_Rover");
        break;
    case TavMAVLink::VehicleClassSub:
        _txModeSettingsKey = QStringLiteral("TXMode_Submarine");
        break;
    case TavMAVLink::VehicleClassVTOL:
        _txModeSettingsKey = QStringLiteral("TXMode_VTOL");
        break;
    default:
        qWarning() << "No valid joystick TXmode settings key for selected vehicle";
        break;
    }
}

int Joystick::_vehicleDefaultTXMode(Vehicle* vehicle) const
{
    FirmwarePlugin* plugin = vehicle->firmwarePlugin();
    return plugin ? plugin->defaultJoystickTXMode() : storedTXMode;
}

void Joystick::_activeVehicleChanged(Vehicle* vehicle)
{
    // The key must change before setTXMode below, which saves the new mode under it.
    _updateTXModeSettingsKey(vehicle);
    if (!vehicle) {
        return;
    }
    // The firmware's default stands when the vehicle's class has no key or nothing is stored under
    // it.
    int mode = _vehicleDefaultTXMode(vehicle);
    if (!_txModeSettingsKey.isEmpty()) {
        QSettings settings;
        settings.beginGroup(settingsGroup);
        // A stored value that does not convert becomes 0, which setTXMode rejects with a warning,
        // so the previous mode stays in force.
        mode = readInt(settings, _txModeSettingsKey, mode).value_or(0);
    }
    setTXMode(mode);
}

// ---------------------------------------------------------------------------
// Settings

void Joystick::_loadSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup);
    Vehicle* activeVehicle = _multiVehicleManager->activeVehicle();
    // The mode belongs to the vehicle class and is read before entering the joystick's own group.
    // Assigning _transmitterMode directly, not through setTXMode, avoids saving options that are
    // not loaded yet.
    if (!_txModeSettingsKey.isEmpty() && activeVehicle) {
        const std::optional<int> mode =
            readInt(settings, _txModeSettingsKey, _vehicleDefaultTXMode(activeVehicle));
        if (mode && validTXMode(*mode)) {
            _transmitterMode = *mode;
        }
    }

    settings.beginGroup(_name);
    qCDebug(JoystickLog) << "_loadSettings " << _name;
    // Starting from the current options means that a calibration value or function axis that
    // cannot be used keeps what is there now.
    Options options = _optionsCopy();
    options.calibrated = settings.value(calibratedKey, false).toBool();
    options.exponential = readFloat(settings, exponentialKey, 0.0F);
    options.accumulator = settings.value(accumulatorKey, false).toBool();
    options.deadband = settings.value(deadbandKey, false).toBool();
    options.axisFrequencyHz = std::clamp(readFloat(settings, axisFrequencyKey, defaultAxisFrequencyHz),
                                         minAxisFrequencyHz, maxAxisFrequencyHz);
    options.buttonFrequencyHz = std::clamp(readFloat(settings, buttonFrequencyKey, defaultButtonFrequencyHz),
                                           minButtonFrequencyHz, maxButtonFrequencyHz);
    options.circleCorrection = settings.value(circleCorrectionKey, false).toBool();
    options.negativeThrust = settings.value(negativeThrustKey, false).toBool();
    const std::optional<int> throttleMode = readInt(settings, throttleModeKey, ThrottleModeDownZero);
    // Collects trouble from here on. A single bad value does not stop the load, but in the end it
    // marks the joystick as uncalibrated.
    bool badSettings = !throttleMode;
    // Any other mode would shape the throttle by neither rule.
    options.throttleMode =
        throttleMode && *throttleMode >= 0 && *throttleMode < ThrottleModeMax ? *throttleMode : ThrottleModeDownZero;
    qCDebug(JoystickLog) << "_loadSettings calibrated:txmode:throttlemode:exponential:deadband:badsettings"
                         << options.calibrated << _transmitterMode << options.throttleMode << options.exponential
                         << options.deadband << badSettings;

    for (int axis = 0; axis < _axisCount; ++axis) {
        AxisCalibration& calibration = options.calibrations[static_cast<size_t>(axis)];
        const std::optional<int> center = readInt(settings, axisTrimKey.arg(axis), 0);
        const std::optional<int> min = readInt(settings, axisMinKey.arg(axis), settingsAxisMin);
        const std::optional<int> max = readInt(settings, axisMaxKey.arg(axis), AxisCalibration().max);
        const std::optional<int> deadband = readInt(settings, axisDeadbandKey.arg(axis), 0);
        // Missing keys do not count as bad, because readInt returns their default; only stored
        // values that fail to convert do.
        badSettings |= !center || !min || !max || !deadband;
        calibration.center = center.value_or(calibration.center);
        calibration.min = min.value_or(calibration.min);
        calibration.max = max.value_or(calibration.max);
        calibration.deadband = deadband.value_or(calibration.deadband);
        calibration.reversed = settings.value(axisReversedKey.arg(axis), false).toBool();
        qCDebug(JoystickLog) << "_loadSettings axis:min:max:trim:reversed:deadband:badsettings" << axis
                             << calibration.min << calibration.max << calibration.center << calibration.reversed
                             << calibration.deadband << badSettings;
    }

    int workingFunctions = 0;
    for (size_t function = 0; function < maxFunction; ++function) {
        const std::optional<int> axis = readInt(settings, functionKeys[function], noAxis);
        // noAxis is accepted as "not assigned". An index beyond this device's axes is not, for
        // instance axis 6 stored for a device with 4 axes.
        const bool usable = axis && *axis >= noAxis && *axis < _axisCount;
        badSettings |= !usable;
        if (axis && *axis >= 0) {
            // Counts assigned functions only; a missing key reads as noAxis and is left out.
            ++workingFunctions;
        }
        if (usable) {
            options.functionAxes[function] = *axis;
        }
        qCDebug(JoystickLog) << "_loadSettings function:axis:badsettings" << function << axis.value_or(noAxis)
                             << badSettings;
    }
    constexpr int requiredFunctions = 4;
    // At least four functions need an axis. A joystick with no stored settings counts 0 here and
    // so ends up uncalibrated, without a value being malformed.
    badSettings |= workingFunctions < requiredFunctions;

    if (badSettings) {
        options.calibrated = false;
        // Written straight away, so the settings do not go on claiming a calibration that was just
        // refused.
        settings.setValue(calibratedKey, false);
    }
    {
        QMutexLocker locker(&_optionsMutex);
        // Swapped in as a whole under the lock, so other threads see either the old options or the
        // fully checked new ones.
        _options = std::move(options);
    }
    _loadButtonSettings(settings);
}

void Joystick::_saveSettings()
{
    // One snapshot is written, so a change made meanwhile cannot mix two states in the settings.
    const Options options = _optionsCopy();
    QSettings settings;
    settings.beginGroup(settingsGroup);
    if (!_txModeSettingsKey.isEmpty()) {
        // Stored beside the joystick groups, because the mode is shared by all joysticks and kept
        // per vehicle class.
        settings.setValue(_txModeSettingsKey, _transmitterMode.load());
    }

    settings.beginGroup(_name);
    settings.setValue(calibratedKey, options.calibrated);
    settings.setValue(exponentialKey, options.exponential);
    settings.setValue(accumulatorKey, options.accumulator);
    settings.setValue(deadbandKey, options.deadband);
    settings.setValue(axisFrequencyKey, options.axisFrequencyHz);
    settings.setValue(buttonFrequencyKey, options.buttonFrequencyHz);
    settings.setValue(throttleModeKey, options.throttleMode);
    settings.setValue(negativeThrustKey, options.negativeThrust);
    settings.setValue(circleCorrectionKey, options.circleCorrection);
    qCDebug(JoystickLog) << "_saveSettings calibrated:throttlemode:deadband:txmode" << options.calibrated
                         << options.throttleMode << options.deadband << options.circleCorrection << _transmitterMode;

    for (int axis = 0; axis < _axisCount; ++axis) {
        const AxisCalibration& calibration = options.calibrations[static_cast<size_t>(axis)];
        settings.setValue(axisTrimKey.arg(axis), calibration.center);
        settings.setValue(axisMinKey.arg(axis), calibration.min);
        settings.setValue(axisMaxKey.arg(axis), calibration.max);
        settings.setValue(axisReversedKey.arg(axis), calibration.reversed);
        settings.setValue(axisDeadbandKey.arg(axis), calibration.deadband);
        qCDebug(JoystickLog) << "_saveSettings name:axis:min:max:trim:reversed:deadband" << _name << axis
                             << calibration.min << calibration.max << calibration.center << calibration.reversed
                             << calibration.deadband;
    }

    for (size_t function = 0; function < maxFunction; ++function) {
        // Written in the stored layout without remapping, which keeps the saved axes valid when
        // the transmitter mode changes.
        settings.setValue(functionKeys[function], options.functionAxes[function]);
        qCDebug(JoystickLog) << "_saveSettings name:function:axis" << _name << function << functionKeys[function];
    }
    _saveButtonSettings(settings);
}

// ---------------------------------------------------------------------------
// Calibration hooks

void Joystick::setCalibrating(bool calibrating)
{
    // Set before the loop is started, so that no stick value reaches the vehicle during
    // calibration: _handleAxis returns early on this flag but still emits the raw axis values.
    _changeOptions([calibrating](Options& options) { options.calibrating = calibrating; });
    // A loop asked to end is as good as ended: the calibration starts its own.
    if (calibrating && (!isRunning() || _exitThread)) {
        _pollingForCalibration = true;
        // The active vehicle may be null; then the loop runs unbound and still delivers raw axis
        // and button signals.
        startPollingForVehicle(_multiVehicleManager->activeVehicle());
    } else if (_pollingForCalibration) {
        // Only the loop the calibration started: a later end of calibration
        // must not stop the joystick flying a vehicle.
        _pollingForCalibration = false;
        stopPollingForVehicle();
    }
}

bool Joystick::_validAxis(int axis) const
{
    if (axis >= 0 && axis < _axisCount) {
        return true;
    }
    qCWarning(JoystickLog) << "Invalid axis index" << axis;
    return false;
}

bool Joystick::_validButton(int button) const
{
    if (button >= 0 && button < _totalButtonCount) {
        return true;
    }
    qCWarning(JoystickLog) << "Invalid button index" << button;
    return false;
}

AxisCalibration Joystick::axisCalibration(int axis) const
{
    if (!_validAxis(axis)) {
        // A bad index gets a default calibration; the warning comes from _validAxis.
        return {};
    }
    QMutexLocker locker(&_optionsMutex);
    return _options.calibrations[static_cast<size_t>(axis)];
}

void Joystick::setAxisCalibration(int axis, const AxisCalibration& calibration)
{
    if (!_validAxis(axis)) {
        return;
    }
    _changeOptions([axis, calibration](Options& options) {
        // Storing the calibration of one axis marks the whole joystick as calibrated, in the same
        // locked change, so the loop does not see the flag without the values.
        options.calibrated = true;
        options.calibrations[static_cast<size_t>(axis)] = calibration;
    });
    _saveSettings();
    emit calibratedChanged(true);
}

int Joystick::functionAxis(AxisFunction_t function) const
{
    if (function < 0 || function >= maxFunction) {
        return noAxis;
    }
    // Callers see the layout of the current transmitter mode, not the stored one. An unassigned
    // function yields noAxis.
    return _liveFunctionAxes(_optionsCopy())[static_cast<size_t>(function)];
}

void Joystick::assignFunctionAxis(AxisFunction_t function, int axis)
{
    if (function < 0 || function >= maxFunction || !_validAxis(axis)) {
        return;
    }
    _changeOptions([function, axis](Options& options) {
        options.calibrated = true;
        // The caller names the function as it is in the current mode, so the table is converted to
        // that layout, changed, and converted back for storage. Writing into functionAxes directly
        // would hit the wrong slot whenever the mode differs from storedTXMode.
        FunctionAxes live = _liveFunctionAxes(options);
        live[static_cast<size_t>(function)] = axis;
        _remapFunctionAxes(_transmitterMode, storedTXMode, live);
        options.functionAxes = live;
    });
    _saveSettings();
    emit calibratedChanged(true);
}

void Joystick::_applyDefaults(const std::vector<AxisCalibration>& calibrations, const FunctionAxes& functionAxes,
                              bool calibrated)
{
    _changeOptions([&](Options& options) {
        options.calibrations = calibrations;
        // Fits the list to this device: extra entries are dropped and missing ones get default
        // calibrations, since other code indexes it up to _axisCount.
        options.calibrations.resize(static_cast<size_t>(_axisCount));
        options.functionAxes = functionAxes;
        // functionAxes is given in the layout of the current mode and has to be turned into the
        // stored one.
        _remapFunctionAxes(_transmitterMode, storedTXMode, options.functionAxes);
        options.exponential = 0.0F;
        options.accumulator = false;
        options.deadband = false;
        options.axisFrequencyHz = defaultAxisFrequencyHz;
        options.buttonFrequencyHz = defaultButtonFrequencyHz;
        options.throttleMode = ThrottleModeDownZero;
        options.circleCorrection = false;
        options.calibrated = calibrated;
    });
    _saveSettings();
}

bool Joystick::deadbandEnabled() const
{
    QMutexLocker locker(&_optionsMutex);
    return _options.deadband;
}

void Joystick::setDeadbandEnabled(bool enabled)
{
    _changeOptions([enabled](Options& options) { options.deadband = enabled; });
    _saveSettings();
}

// ---------------------------------------------------------------------------
// Binding

void Joystick::startPollingForVehicle(Vehicle* vehicle)
{
    // A null vehicle skips the binding and leaves an existing one alone; the loop is still started
    // below.
    if (vehicle) {
        // Removes the previous vehicle's connections first, so an action does not reach both
        // vehicles.
        _disconnectVehicle();
        {
            QMutexLocker locker(&_bindingMutex);
            _binding.vehicle = vehicle;
            // A newly bound vehicle starts from no throttle.
            _throttleAccumulator = 0.0F;
        }
        const bool isCalibrated = calibrated();
        // Uncalibrated sticks must not steer, so the vehicle's joystick is switched off. A device
        // without axes has nothing to calibrate and may stay enabled.
        if (_axisCount != 0 && !isCalibrated) {
            vehicle->setJoystickEnabled(false);
        }
        emit calibratedChanged(isCalibrated);
        // Connected before _updateBinding reads the vehicle, so a change cannot slip in between
        // unnoticed.
        _enabledConnection = connect(vehicle, &Vehicle::joystickEnabledChanged, this, &Joystick::_updateBinding);
        _typeConnection = connect(vehicle, &Vehicle::vehicleTypeChanged, this, &Joystick::_updateBinding);
        _updateBinding();
        _rebuildAssignableActions(vehicle);
        _connectActions(vehicle);
        // From here the loop serves a vehicle, so the end of a calibration must no longer stop it;
        // setCalibrating checks this flag.
        if (vehicle->joystickEnabled()) {
            _pollingForCalibration = false;
        }
    }
    // A loop asked to end finishes its pass first; a new one starts after it.
    if (_exitThread && isRunning()) {
        wait();
    }
    if (!isRunning()) {
        // Cleared only after the old loop has ended. Clearing it earlier could let that loop run
        // on, and wait() above would not return.
        _exitThread = false;
        start();
    }
}

void Joystick::stopPollingForVehicle()
{
    if (isRunning()) {
        // Only asks the loop to end and does not wait for it; the pass in progress finishes on its
        // own.
        _exitThread = true;
    }
    // Waits on the binding mutex for an axis pass that is using the vehicle, so once this returns
    // the loop no longer sends to it.
    _unbind();
}

Vehicle* Joystick::pollingVehicle() const
{
    QMutexLocker locker(&_bindingMutex);
    return _binding.vehicle;
}

void Joystick::_updateBinding()
{
    // Copies what the poll loop needs to know about the vehicle, so that thread reads plain fields
    // and calls nothing on the vehicle but sendJoystickDataThreadSafe. It runs again when the
    // vehicle's type or its joystick flag changes.
    QMutexLocker locker(&_bindingMutex);
    Vehicle* vehicle = _binding.vehicle;
    if (!vehicle) {
        return;
    }
    FirmwarePlugin* plugin = vehicle->firmwarePlugin();
    _binding.joystickEnabled = vehicle->joystickEnabled();
    _binding.supportsThrottleModeCenterZero = plugin && plugin->supportsThrottleModeCenterZero();
    _binding.supportsNegativeThrust = plugin && plugin->supportsNegativeThrust(vehicle);
}

// The connections are kept in a list so that _disconnectVehicle can remove exactly these and leave
// other listeners of the same signals connected. Without a bound vehicle the action signals have
// no receiver from here.
void Joystick::_connectActions(Vehicle* vehicle)
{
    // Every action is emitted on the GUI thread and only while the vehicle
    // takes the joystick, so the connections live as long as the binding.
    _actionConnections = {
        connect(this, &Joystick::setArmed, vehicle, &Vehicle::setArmed),
        connect(this, &Joystick::setVtolInFwdFlight, vehicle, &Vehicle::setVtolInFwdFlight),
        connect(this, &Joystick::setFlightMode, vehicle, &Vehicle::setFlightMode),
        connect(this, &Joystick::emergencyStop, vehicle, &Vehicle::emergencyStop),
        connect(this, &Joystick::gripperAction, vehicle, &Vehicle::applyGripperAction),
        connect(this, &Joystick::landingGearDeploy, vehicle, &Vehicle::landingGearDeploy),
        connect(this, &Joystick::landingGearRetract, vehicle, &Vehicle::landingGearRetract),
        connect(this, &Joystick::gimbalPitchStep, vehicle->gimbalController(), &GimbalController::gimbalPitchStep),
        connect(this, &Joystick::gimbalYawStep, vehicle->gimbalController(), &GimbalController::gimbalYawStep),
        connect(this, &Joystick::centerGimbal, vehicle->gimbalController(), &GimbalController::centerGimbal),
        connect(this, &Joystick::gimbalYawLock, vehicle->gimbalController(), &GimbalController::gimbalYawLock),
        connect(vehicle, &Vehicle::flightModesChanged, this, &Joystick::_flightModesChanged),
    };
}

void Joystick::_disconnectVehicle()
{
    for (const QMetaObject::Connection& connection : _actionConnections) {
        disconnect(connection);
    }
    _actionConnections.clear();
    // Disconnecting a default or already removed connection does nothing, so this also works
    // before the first binding.
    disconnect(_enabledConnection);
    disconnect(_typeConnection);
}

void Joystick::_unbind()
{
    _disconnectVehicle();
    // Taken after the connections are gone; it blocks while _handleAxis is sending to the vehicle.
    QMutexLocker locker(&_bindingMutex);
    // Resets the vehicle pointer and its copied flags together, so that no flag of the old vehicle
    // outlives it.
    _binding = Binding();
}

void Joystick::_vehicleCountChanged(int count)
{
    if (count == 0) {
        qCDebug(JoystickLog) << "Stopping joystick thread due to last active vehicle deletion";
        stopPollingForVehicle();
    }
}

void Joystick::_vehicleRemoved(Vehicle* vehicle)
{
    // Only the bound vehicle matters. The loop keeps running unbound afterwards; it ends when the
    // last vehicle is gone, through _vehicleCountChanged.
    if (pollingVehicle() == vehicle) {
        _unbind();
    }
}

// ---------------------------------------------------------------------------
// Poll loop, on the joystick's own thread

void Joystick::run()
{
    // A device that did not open reads as all sticks centred: none of that
    // may reach the vehicle. The layer said why; the next start tries again.
    if (!_open()) {
        return;
    }
    // Starts the pacing now, so the first axis pass comes one full delay after the device was
    // opened.
    _lastAxisPassMsecs = _clock();
    {
        QMutexLocker locker(&_assignmentsMutex);
        for (std::optional<AssignedButtonAction>& assigned : _assignedActions) {
            if (assigned) {
                // Without this, a timestamp from before the start would let a repeating button
                // that is already held fire at once.
                assigned->repeatStartMsecs = _lastAxisPassMsecs;
            }
        }
    }
    {
        QMutexLocker locker(&_bindingMutex);
        // The level may be left from an earlier run. It is guarded by the binding mutex, because
        // startPollingForVehicle resets it from another thread.
        _throttleAccumulator = 0.0F;
    }
    while (!_exitThread) {
        // The order within a pass matters: the device is refreshed first, and buttons are scanned
        // before the axes so that the mask sent with the sticks holds this pass's button states.
        _poll();
        _handleButtons();
        if (_axisCount != 0) {
            _handleAxis();
        }
        QThread::msleep(pollPeriodMsecs);
    }
    _close();
}

void Joystick::_handleButtons()
{
    // Must happen before the scan: a release is recognised by a button that was not up here and is
    // up afterwards.
    std::copy_n(_buttonStates.cbegin(), _previousButtonStates.size(), _previousButtonStates.begin());
    for (int button = 0; button < _buttonCount; ++button) {
        _scanButton(button, _readButton(button));
    }
    for (int hat = 0; hat < _hatCount; ++hat) {
        for (int direction = 0; direction < hatDirections; ++direction) {
            // Hat directions continue the button numbering. With 10 buttons, direction 2 of hat 0
            // has index 12.
            _scanButton(_buttonCount + hatDirections * hat + direction, _readHat(hat, direction));
        }
    }
    // Read before the assignments mutex is taken, so the options and assignments locks are not
    // held together.
    const float buttonFrequency = buttonFrequencyHz();
    // The frequency is clamped where it enters, so the delay lies within 20 to 4000 ms.
    const qint64 repeatDelayMsecs =
        Tav::checkedIntegral<qint64>(std::trunc(double(1000.0F / buttonFrequency)), 0, maxRepeatDelayMsecs)
            .value_or(maxRepeatDelayMsecs);
    // Scanning is finished for all buttons by now, so a chord is judged on the complete state of
    // this pass. The lock covers only the decisions, since the actions themselves are queued.
    QMutexLocker locker(&_assignmentsMutex);
    for (int button = 0; button < _totalButtonCount; ++button) {
        _handleButtonAction(button, repeatDelayMsecs);
    }
}

// ButtonDown marks a press that has not been handled yet and ButtonHeld one that has. A button
// that stays pressed keeps its state here, which is what makes a non-repeating action fire once;
// the signal is emitted on changes only.
void Joystick::_scanButton(int index, bool pressed)
{
    ButtonState& state = _buttonStates[static_cast<size_t>(index)];
    if (pressed && state == ButtonUp) {
        state = ButtonDown;
        emit rawButtonPressedChanged(index, true);
    } else if (!pressed && state != ButtonUp) {
        state = ButtonUp;
        emit rawButtonPressedChanged(index, false);
    }
}

// Needs _assignmentsMutex held by the caller. Decides for one button whether its action is
// released, repeated or triggered, and queues the result without running it.
void Joystick::_handleButtonAction(int index, qint64 repeatDelayMsecs)
{
    const auto slot = static_cast<size_t>(index);
    ButtonState& state = _buttonStates[slot];
    std::optional<AssignedButtonAction>& assigned = _assignedActions[slot];
    if (state == ButtonUp) {
        // Slots beyond the remembered states report no release.
        const bool released = slot < _previousButtonStates.size() && _previousButtonStates[slot] != ButtonUp;
        if (released && assigned && !isNoAction(assigned->action)) {
            qCDebug(JoystickLog) << "Button up" << index << assigned->action;
            _queueButtonAction(assigned->action, false);
        }
        return;
    }
    if (!assigned) {
        state = ButtonHeld;
        return;
    }
    if (isNoAction(assigned->action)) {
        return;
    }
    if (assigned->repeat) {
        const qint64 now = _clock();
        // The timestamp is the last trigger, not the moment of pressing. At 5 Hz the delay is 200
        // ms: after a trigger at 1000 the next needs a time later than 1200. A button left alone
        // for longer than that fires as soon as it is pressed, while quick tapping cannot beat the
        // delay.
        if (now - assigned->repeatStartMsecs > repeatDelayMsecs) {
            assigned->repeatStartMsecs = now;
            qCDebug(JoystickLog) << "Repeat button triggered" << index << assigned->action;
            _queueButtonAction(assigned->action, true);
        }
    } else if (state == ButtonDown) {
        // Buttons that share an action form a chord and must all be down. With "Arm" on buttons 2
        // and 5, pressing 2 alone does nothing; pressing 5 while 2 is still held triggers the
        // action once.
        QList<int> chord = {index};
        for (int other = 0; other < _totalButtonCount; ++other) {
            const std::optional<AssignedButtonAction>& otherAction = _assignedActions[static_cast<size_t>(other)];
            if (other == index || !otherAction || otherAction->action != assigned->action) {
                continue;
            }
            if (_buttonStates[static_cast<size_t>(other)] == ButtonUp) {
                // The press counts as handled although the chord is incomplete; the member pressed
                // last will trigger it.
                state = ButtonHeld;
                return;
            }
            chord.append(other);
        }
        qCDebug(JoystickLog) << "Action triggered" << chord << assigned->action;
        // One chord is one action, even when its buttons went down in the same pass.
        for (int member : qAsConst(chord)) {
            // Without this, a member with a higher index that is still ButtonDown would trigger
            // the same action again later in this pass.
            _buttonStates[static_cast<size_t>(member)] = ButtonHeld;
        }
        _queueButtonAction(assigned->action, true);
    }
    state = ButtonHeld;
}

// Hands the action to the event loop of the thread this object lives in. The lambda copies the
// name, because the assignment may change or vanish before it runs. Queuing also means the action
// runs without the assignments mutex.
void Joystick::_queueButtonAction(const QString& action, bool press)
{
    QMetaObject::invokeMethod(
        this, [this, action, press] { _runButtonAction(action, press); }, Qt::QueuedConnection);
}

// Looks the name up in order of priority: arming and VTOL entries, then the vehicle's flight
// modes, then the remaining fixed actions, then custom commands. A name matching none of them does
// nothing.
void Joystick::_runButtonAction(const QString& action, bool press)
{
    // Checked again at this point, because the vehicle may have been unbound or its joystick
    // disabled since the action was queued.
    Vehicle* vehicle = pollingVehicle();
    if (!vehicle || !vehicle->joystickEnabled() || isNoAction(action)) {
        return;
    }
    const FixedAction* fixed = findFixedAction(action, 1, matchedBeforeFlightModes);
    if (!fixed && vehicle->flightModes().contains(action)) {
        if (press) {
            emit setFlightMode(action);
        }
        // Also returns on release, so that letting go of a flight mode button does not fall
        // through to a later entry of the same name.
        return;
    }
    if (!fixed) {
        fixed = findFixedAction(action, matchedBeforeFlightModes, fixedActions.size());
    }
    if (fixed) {
        if (press) {
            // With repeat on, this runs once per repeat interval while the button is held; the
            // release handler runs once, when it goes up.
            fixed->press(*this, *vehicle);
        } else if (fixed->release) {
            fixed->release(*this);
        }
        return;
    }
    // Custom commands are sent on the press alone.
    if (!press) {
        return;
    }
    const auto command = std::find_if(_customCommands.cbegin(), _customCommands.cend(),
                                      [&action](const JoystickMavCommand& custom) { return custom.name() == action; });
    if (command != _customCommands.cend()) {
        command->send(vehicle);
    }
}

// ---------------------------------------------------------------------------
// Button assignments

QStringList Joystick::buttonActions() const
{
    QStringList actions;
    QMutexLocker locker(&_assignmentsMutex);
    for (const std::optional<AssignedButtonAction>& assigned : _assignedActions) {
        // Unassigned buttons get a placeholder, so the position in the list equals the button
        // index.
        actions.append(assigned ? assigned->action : buttonActionNone);
    }
    return actions;
}

void Joystick::setButtonAction(int button, const QString& action)
{
    if (!_validButton(button)) {
        return;
    }
    qCWarning(JoystickLog) << "setButtonAction:" << button << action;
    QSettings settings;
    settings.beginGroup(settingsGroup);
    settings.beginGroup(_name);
    {
        QMutexLocker locker(&_assignmentsMutex);
        std::optional<AssignedButtonAction>& assigned = _assignedActions[static_cast<size_t>(button)];
        if (isNoAction(action)) {
            // The keys are removed here because _saveButtonSettings skips unassigned buttons, and
            // an old action would otherwise return at the next load.
            assigned.reset();
            settings.remove(buttonActionNameKey.arg(button));
            settings.remove(buttonActionRepeatKey.arg(button));
        } else {
            if (!assigned) {
                // A new assignment starts without repeat, and its timer starts now.
                assigned = AssignedButtonAction{action, false, _clock()};
            } else {
                assigned->action = action;
                // Changing the action keeps the repeat flag unless the new one is known not to
                // repeat. For example, going from "Gimbal Up" with repeat to "Arm" clears it. A
                // name missing from the current list, such as another vehicle's flight mode,
                // leaves the flag alone.
                if (_assignableActionTitles.contains(action) && !_canRepeat(action)) {
                    assigned->repeat = false;
                }
            }
            settings.setValue(buttonActionNameKey.arg(button), action);
            settings.setValue(buttonActionRepeatKey.arg(button), assigned->repeat);
        }
    }
    emit buttonActionsChanged();
}

QString Joystick::getButtonAction(int button) const
{
    if (!_validButton(button)) {
        return buttonActionNone;
    }
    QMutexLocker locker(&_assignmentsMutex);
    const std::optional<AssignedButtonAction>& assigned = _assignedActions[static_cast<size_t>(button)];
    return assigned ? assigned->action : buttonActionNone;
}

void Joystick::setButtonRepeat(int button, bool repeat)
{
    if (!_validButton(button)) {
        return;
    }
    QMutexLocker locker(&_assignmentsMutex);
    std::optional<AssignedButtonAction>& assigned = _assignedActions[static_cast<size_t>(button)];
    if (!assigned) {
        // Repeat belongs to an assignment, so it is neither kept nor stored for a button without
        // one.
        return;
    }
    assigned->repeat = repeat;
    // Restarts the delay, so a button held during the change does not fire immediately.
    assigned->repeatStartMsecs = _clock();
    QSettings settings;
    settings.beginGroup(settingsGroup);
    settings.beginGroup(_name);
    settings.setValue(buttonActionRepeatKey.arg(button), repeat);
}

bool Joystick::getButtonRepeat(int button) const
{
    if (!_validButton(button)) {
        return false;
    }
    QMutexLocker locker(&_assignmentsMutex);
    const std::optional<AssignedButtonAction>& assigned = _assignedActions[static_cast<size_t>(button)];
    return assigned && assigned->repeat;
}

bool Joystick::_canRepeat(const QString& action) const
{
    // Only the fixed table can allow repeating; flight modes and custom commands are not found in
    // it and yield false, in line with the false they are listed with.
    const FixedAction* fixed = findFixedAction(action, 0, fixedActions.size());
    return fixed && fixed->canRepeat;
}

void Joystick::_rebuildAssignableActions(Vehicle* vehicle)
{
    _assignableActions.deleteAllAndClear();
    _assignableActionTitles.clear();
    // Adds to the list and to the titles together, as setButtonAction relies on the titles to tell
    // whether an action is currently offered.
    const auto append = [this](const QString& action, bool canRepeat) {
        _assignableActions.append(new AssignableButtonAction(action, canRepeat, this));
        _assignableActionTitles.append(action);
    };
    for (size_t index = 0; index < fixedActions.size(); ++index) {
        // Places the flight modes after "Toggle Arm" and before the VTOL entries. Without a
        // vehicle the list has none.
        if (index == listedBeforeFlightModes && vehicle) {
            for (const QString& mode : vehicle->flightModes()) {
                append(mode, false);
            }
        }
        append(QString::fromLatin1(fixedActions[index].name), fixedActions[index].canRepeat);
    }
    for (const JoystickMavCommand& command : _customCommands) {
        append(command.name(), false);
    }
    emit assignableActionsChanged();
}

void Joystick::_flightModesChanged()
{
    // Takes the bound vehicle, which may be null; the list is then built without flight modes.
    _rebuildAssignableActions(pollingVehicle());
}

// Expects settings to be inside the joystick's group already, as _loadSettings leaves it. Slots
// without a stored action are left untouched.
void Joystick::_loadButtonSettings(QSettings& settings)
{
    const qint64 now = _clock();
    QMutexLocker locker(&_assignmentsMutex);
    for (int button = 0; button < _totalButtonCount; ++button) {
        const QString action = settings.value(buttonActionNameKey.arg(button)).toString();
        if (isNoAction(action)) {
            continue;
        }
        const bool repeat = settings.value(buttonActionRepeatKey.arg(button), false).toBool();
        // The stored repeat flag is taken as it is, and its timer counts from the load.
        _assignedActions[static_cast<size_t>(button)] = AssignedButtonAction{action, repeat, now};
        qCDebug(JoystickLog) << "_loadSettings button:action" << button << action << repeat;
    }
}

void Joystick::_saveButtonSettings(QSettings& settings)
{
    QMutexLocker locker(&_assignmentsMutex);
    for (int button = 0; button < _totalButtonCount; ++button) {
        const std::optional<AssignedButtonAction>& assigned = _assignedActions[static_cast<size_t>(button)];
        if (!assigned) {
            // Leaves this button's keys alone; setButtonAction has already removed them when the
            // assignment was cleared.
            continue;
        }
        settings.setValue(buttonActionNameKey.arg(button), assigned->action);
        settings.setValue(buttonActionRepeatKey.arg(button), assigned->repeat);
        qCDebug(JoystickLog) << "_saveButtonSettings button:action" << button << assigned->action
                             << assigned->repeat;
    }
}

// Reads _buttonStates without a lock, because only the poll thread uses them once the loop is
// running.
uint16_t Joystick::_buttonMask() const
{
    uint16_t mask = 0;
    const int buttons = std::min(maskedButtons, _totalButtonCount);
    for (int button = 0; button < buttons; ++button) {
        if (_buttonStates[static_cast<size_t>(button)] != ButtonUp) {
            // Button n sets bit n, so buttons 0 and 3 together give 9. Newly pressed and held
            // buttons both count.
            mask |= static_cast<uint16_t>(1U << button);
        }
    }
    return mask;
}

void Joystick::_handleAxis()
{
    // One copy serves the whole pass, so a setter cannot change the rules halfway through.
    const Options options = _optionsCopy();
    // The frequency is clamped where it enters, so the delay lies within 5 to 4000 ms.
    const qint64 delayMsecs =
        Tav::checkedIntegral<qint64>(std::trunc(double(1000.0F / options.axisFrequencyHz)), 0, maxAxisPassDelayMsecs)
            .value_or(maxAxisPassDelayMsecs);
    const qint64 now = _clock();
    // The loop turns more often than axes are due. At 25 Hz the delay is 40 ms, and the pass runs
    // on the first turn after more than 40 ms.
    if (now - _lastAxisPassMsecs <= delayMsecs) {
        return;
    }
    // Counts from the actual time of this pass, so a stall is not followed by a burst of catch-up
    // passes.
    _lastAxisPassMsecs = now;

    for (int axis = 0; axis < _axisCount; ++axis) {
        const int value = _readAxis(axis);
        // Read and signalled before the checks below, so raw values keep arriving during
        // calibration and without a vehicle.
        _rawAxes[static_cast<size_t>(axis)] = value;
        emit rawAxisValueChanged(axis, value);
    }

    Shaped shaped;
    {
        // Held while the vehicle is used: unbinding waits for this pass.
        QMutexLocker locker(&_bindingMutex);
        // Nothing is shaped in these cases, so the throttle accumulator does not move either.
        if (!_binding.vehicle || !_binding.joystickEnabled || options.calibrating || !options.calibrated) {
            return;
        }
        shaped = _shape(options, _binding);
        qCDebug(JoystickValuesLog) << "name:roll:pitch:yaw:throttle:gimbalPitch:gimbalYaw" << _name << shaped.roll
                                   << -shaped.pitch << shaped.yaw << shaped.throttle << shaped.gimbalPitch
                                   << shaped.gimbalYaw;
        _binding.vehicle->sendJoystickDataThreadSafe(shaped.roll, shaped.pitch, shaped.yaw,
                                                     shaped.throttle, _buttonMask());
    }
    // Emitted after the binding lock is released, so a slot may call pollingVehicle(). It reports
    // just those values that were also sent to the vehicle.
    emit axisValues(shaped.roll, shaped.pitch, shaped.yaw, shaped.throttle);
}

float Joystick::_functionValue(const Options& options, const FunctionAxes& functionAxes, AxisFunction_t function,
                               bool withDeadband) const
{
    const int axis = functionAxes[static_cast<size_t>(function)];
    // A function without a usable axis reads as a centred stick; the check also keeps both index
    // operations in range.
    if (axis < 0 || axis >= _axisCount) {
        return 0.0F;
    }
    return _normalizeAxis(_rawAxes[static_cast<size_t>(axis)], options.calibrations[static_cast<size_t>(axis)],
                          withDeadband);
}

// Runs once per axis pass with _bindingMutex held, since it advances _throttleAccumulator. The
// steps build on one another: normalise, accumulate, correct, bend by the exponential, and finally
// map the throttle to the vehicle's range.
Joystick::Shaped Joystick::_shape(const Options& options, const Binding& binding)
{
    Shaped shaped;
    const FunctionAxes functionAxes = _liveFunctionAxes(options);
    shaped.roll = _functionValue(options, functionAxes, rollFunction, options.deadband);
    shaped.pitch = _functionValue(options, functionAxes, pitchFunction, options.deadband);
    shaped.yaw = _functionValue(options, functionAxes, yawFunction, options.deadband);
    // With zero at the bottom of the stick, the centre is an ordinary half-throttle position and a
    // deadband there would only flatten the middle.
    shaped.throttle = _functionValue(options, functionAxes, throttleFunction,
                                     options.deadband && options.throttleMode != ThrottleModeDownZero);
    constexpr int gimbalPitchAxes = 4;
    constexpr int gimbalYawAxes = 5;
    // The gimbal values need a device with more than four axes for pitch and more than five for
    // yaw; otherwise they stay at the initial value of Shaped.
    if (_axisCount > gimbalPitchAxes) {
        shaped.gimbalPitch = _functionValue(options, functionAxes, gimbalPitchFunction, options.deadband);
    }
    if (_axisCount > gimbalYawAxes) {
        shaped.gimbalYaw = _functionValue(options, functionAxes, gimbalYawFunction, options.deadband);
    }

    if (options.accumulator) {
        // The level is kept before circle correction is applied, so the correction does not feed
        // back into the next pass.
        _throttleAccumulator = _accumulate(_throttleAccumulator, shaped.throttle);
        shaped.throttle = _throttleAccumulator;
    }
    if (options.circleCorrection) {
        shaped.roll = _circleCorrection(shaped.roll);
        shaped.pitch = _circleCorrection(shaped.pitch);
        shaped.yaw = _circleCorrection(shaped.yaw);
        shaped.throttle = _circleCorrection(shaped.throttle);
    }
    shaped.roll = _exponential(shaped.roll, options.exponential);
    shaped.pitch = _exponential(shaped.pitch, options.exponential);
    shaped.yaw = _exponential(shaped.yaw, options.exponential);
    // The throttle skips the exponential. Centre-zero needs the option and the vehicle's support
    // together, and negative values likewise need both sides to agree.
    shaped.throttle = _throttleRange(shaped.throttle, options.throttleMode == ThrottleModeCenterZero,
                                     binding.supportsThrottleModeCenterZero,
                                     binding.supportsNegativeThrust && options.negativeThrust);
    return shaped;
}

// ---------------------------------------------------------------------------
// The axis chain

float Joystick::_normalizeAxis(int value, const AxisCalibration& calibration, bool withDeadband)
{
    float sign = 1.0F;
    float offset = 0.0F;
    float span = 0.0F;
    // Each side of the centre has its own span, so an off-centre trim still reaches full
    // deflection both ways. With centre 100, min -900 and max 2100, a reading of 1100 gives 0.5
    // and one of -400 gives -0.5. A reading equal to the centre takes the other branch with offset
    // 0.
    if (value > calibration.center) {
        offset = static_cast<float>(value) - static_cast<float>(calibration.center);
        span = static_cast<float>(calibration.max) - static_cast<float>(calibration.center);
    } else {
        sign = -1.0F;
        // Converted to float before subtracting, so extreme readings cannot overflow an int.
        offset = static_cast<float>(calibration.center) - static_cast<float>(value);
        span = static_cast<float>(calibration.center) - static_cast<float>(calibration.min);
    }

    float result = 0.0F;
    if (withDeadband) {
        const auto deadband = static_cast<float>(calibration.deadband);
        if (offset > deadband) {
            // The deadband is taken off both offset and span, so the output rises from 0 at its
            // edge without a jump and still reaches 1. With span 1000 and deadband 200, an offset
            // of 200 gives 0 and 600 gives 0.5.
            result = (offset - deadband) / (span - deadband);
        } else if (offset < -deadband) {
            result = (offset + deadband) / (span - deadband);
        }
    } else if (offset != 0.0F) {
        // A centred stick is no deflection, whatever the span: 0/0 would
        // otherwise command full deflection.
        result = offset / span;
    }

    result *= sign;
    if (calibration.reversed) {
        result = -result;
    }
    // Readings beyond the calibrated ends are held at full deflection.
    return std::max(-1.0F, std::min(result, 1.0F));
}

// Treats the stick as a rate: each pass adds a fraction of its deflection and a centred stick
// holds the level. Full deflection takes 25 passes to go from 0 to 1, and the clamp keeps the
// level from winding up beyond the range.
float Joystick::_accumulate(float level, float throttle)
{
    return std::clamp(level + throttle * accumulatorStep, -1.0F, 1.0F);
}

float Joystick::_circleCorrection(float value)
{
    const float limited = std::clamp(value, -circleCorrectionLimit, circleCorrectionLimit);
    // tan(asin(x)) equals x / sqrt(1 - x * x), so small values barely change and larger ones are
    // stretched: 0.5 becomes about 0.577. At the input limit it is about 1.27, which the clamp
    // brings down to 1.
    return std::clamp(std::tan(std::asin(limited)), -1.0F, 1.0F);
}

float Joystick::_exponential(float value, float exponential)
{
    if (exponential >= exponentialThreshold) {
        return value;
    }
    // Flattens the response around the centre while 0, 1 and -1 stay fixed. With an exponential of
    // -0.5, an input of 0.5 gives 0.5 * 0.5 + 0.5 * 0.125 = 0.3125.
    return (1.0F + exponential) * value - exponential * value * value * value;
}

float Joystick::_throttleRange(float throttle, bool centerZero, bool vehicleCenterZero, bool negativeAllowed)
{
    if (centerZero && vehicleCenterZero) {
        // The stick centre is zero throttle here. An input of -0.5 passes through when negative
        // thrust is allowed and becomes 0 otherwise.
        return negativeAllowed ? throttle : std::max(0.0F, throttle);
    }
    // Maps the whole travel onto 0 to 1, so -1 gives 0, the centre 0.5 and 1 gives 1. It also
    // applies when centre-zero is chosen but the vehicle does not support it.
    return (throttle + 1.0F) * 0.5F;
}
