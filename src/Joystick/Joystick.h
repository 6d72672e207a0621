#pragma once

#include "JoystickMavCommand.h"
#include "MAVLinkLib.h"
#include "QmlObjectListModel.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class MultiVehicleManager;
class QSettings;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(JoystickValuesLog)

// The calibration of one axis, as the settings store it.
struct AxisCalibration
{
    int min = -32767;
    int max = 32767;
    int center = 0;
    int deadband = 0;
    bool reversed = false;
};

// One hand-held input device. The object lives on the GUI thread; while it
// is bound to a vehicle, or calibration needs live values, its own thread
// polls the device and hands the shaped stick values to the bound vehicle.
// The device access is the subclass's.
class Joystick : public QThread
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool calibrated READ calibrated WRITE setCalibrated NOTIFY calibratedChanged)
    Q_PROPERTY(int totalButtonCount READ totalButtonCount CONSTANT)
    Q_PROPERTY(int axisCount READ axisCount CONSTANT)
    Q_PROPERTY(bool requiresCalibration READ requiresCalibration CONSTANT)
    Q_PROPERTY(int throttleMode READ throttleMode WRITE setThrottleMode NOTIFY throttleModeChanged)
    Q_PROPERTY(float axisFrequencyHz READ axisFrequencyHz WRITE setAxisFrequencyHz NOTIFY axisFrequencyHzChanged)
    Q_PROPERTY(float minAxisFrequencyHz MEMBER minAxisFrequencyHz CONSTANT)
    Q_PROPERTY(float maxAxisFrequencyHz MEMBER maxAxisFrequencyHz CONSTANT)
    Q_PROPERTY(float buttonFrequencyHz READ buttonFrequencyHz WRITE setButtonFrequencyHz NOTIFY buttonFrequencyHzChanged)
    Q_PROPERTY(float minButtonFrequencyHz MEMBER minButtonFrequencyHz CONSTANT)
    Q_PROPERTY(float maxButtonFrequencyHz MEMBER maxButtonFrequencyHz CONSTANT)
    Q_PROPERTY(bool negativeThrust READ negativeThrust WRITE setNegativeThrust NOTIFY negativeThrustChanged)
    Q_PROPERTY(float exponential READ exponential WRITE setExponential NOTIFY exponentialChanged)
    Q_PROPERTY(bool accumulator READ accumulator WRITE setAccumulator NOTIFY accumulatorChanged)
    Q_PROPERTY(bool circleCorrection READ circleCorrection WRITE setCircleCorrection NOTIFY circleCorrectionChanged)
    Q_PROPERTY(QStringList buttonActions READ buttonActions NOTIFY buttonActionsChanged)
    Q_PROPERTY(QmlObjectListModel* assignableActions READ assignableActions NOTIFY assignableActionsChanged)
    Q_PROPERTY(QStringList assignableActionTitles READ assignableActionTitles NOTIFY assignableActionsChanged)
    Q_PROPERTY(QString disabledActionName READ disabledActionName CONSTANT)

public:
    enum AxisFunction_t {
        rollFunction,
        pitchFunction,
        yawFunction,
        throttleFunction,
        gimbalPitchFunction,
        gimbalYawFunction,
        maxFunction
    };
    enum ThrottleMode_t { ThrottleModeCenterZero, ThrottleModeDownZero, ThrottleModeMax };
    using FunctionAxes = std::array<int, maxFunction>;

    static constexpr float minAxisFrequencyHz = 0.25F;
    static constexpr float maxAxisFrequencyHz = 200.0F;
    static constexpr float minButtonFrequencyHz = 0.25F;
    static constexpr float maxButtonFrequencyHz = 50.0F;
    static constexpr int pollPeriodMsecs = 2;
    static constexpr int minTXMode = 1;
    static constexpr int maxTXMode = 4;
    // Up, down, left and right: each hat counts as that many buttons.
    static constexpr int hatDirections = 4;
    // The layout the function table is stored in.
    static constexpr int storedTXMode = 2;

    static const QString settingsGroup;
    static const QString buttonActionNone;

    // The manager is not owned; settings are loaded here.
    Joystick(const QString& name, int axisCount, int buttonCount, int hatCount,
             MultiVehicleManager* multiVehicleManager);
    // The device layer has stopped the poll thread (_stopPollThread) by now.
    ~Joystick() override;

    QString name() const { return _name; }
    int axisCount() const { return _axisCount; }
    int totalButtonCount() const { return _totalButtonCount; }
    virtual bool requiresCalibration() const { return true; }

    bool calibrated() const;
    void setCalibrated(bool calibrated);
    int throttleMode() const;
    void setThrottleMode(int mode);
    float axisFrequencyHz() const;
    void setAxisFrequencyHz(float hertz);
    float buttonFrequencyHz() const;
    void setButtonFrequencyHz(float hertz);
    bool negativeThrust() const;
    void setNegativeThrust(bool allowed);
    float exponential() const;
    void setExponential(float exponential);
    bool accumulator() const;
    void setAccumulator(bool on);
    bool circleCorrection() const;
    void setCircleCorrection(bool on);

    QStringList buttonActions() const;
    QmlObjectListModel* assignableActions() { return &_assignableActions; }
    QStringList assignableActionTitles() const { return _assignableActionTitles; }
    QString disabledActionName() const { return buttonActionNone; }
    Q_INVOKABLE void setButtonAction(int button, const QString& action);
    Q_INVOKABLE QString getButtonAction(int button) const;
    Q_INVOKABLE void setButtonRepeat(int button, bool repeat);
    Q_INVOKABLE bool getButtonRepeat(int button) const;

    // Binds the vehicle (or none) and starts the poll thread when it is not
    // running. Binding waits for a pass in progress to end.
    void startPollingForVehicle(Vehicle* vehicle);
    // Unbinds, waiting for a pass in progress, and asks the loop to end
    // after its current pass; the caller that must know it ended waits.
    void stopPollingForVehicle();
    // The bound vehicle, GUI thread.
    Vehicle* pollingVehicle() const;
    // Ends the loop after its current pass without unbinding.
    void requestExit() { _exitThread = true; }

    // The transmitter mode, one for all joysticks.
    static int txMode();
    void setTXMode(int mode);

    // Calibration hooks.
    void setCalibrating(bool calibrating);
    AxisCalibration axisCalibration(int axis) const;
    void setAxisCalibration(int axis, const AxisCalibration& calibration);
    // The function's axis in the class-wide transmitter mode.
    int functionAxis(AxisFunction_t function) const;
    void assignFunctionAxis(AxisFunction_t function, int axis);
    void setDeadbandEnabled(bool enabled);
    bool deadbandEnabled() const;
    bool _validAxis(int axis) const;
    bool _validButton(int button) const;
    void _saveSettings();

    // The axis chain's pieces, single precision as the sticks are read.
    static float _normalizeAxis(int value, const AxisCalibration& calibration, bool withDeadband);
    static float _exponential(float value, float exponential);
    static float _circleCorrection(float value);
    // The throttle level after one more pass of the accumulator.
    static float _accumulate(float level, float throttle);
    // The throttle as the vehicle takes it: 0..1, or -1..1 when it may reverse.
    static float _throttleRange(float throttle, bool centerZero, bool vehicleCenterZero, bool negativeAllowed);
    static void _remapFunctionAxes(int fromMode, int toMode, FunctionAxes& table);

signals:
    void rawAxisValueChanged(int index, int value);
    void rawButtonPressedChanged(int index, bool pressed);
    void calibratedChanged(bool calibrated);
    void throttleModeChanged(int mode);
    void negativeThrustChanged(bool allowed);
    void exponentialChanged(float exponential);
    void accumulatorChanged(bool on);
    void circleCorrectionChanged(bool on);
    void axisValues(float roll, float pitch, float yaw, float throttle);
    void axisFrequencyHzChanged();
    void buttonFrequencyHzChanged();
    void buttonActionsChanged();
    void assignableActionsChanged();

    // The button actions, emitted on the GUI thread.
    void setArmed(bool armed);
    void setVtolInFwdFlight(bool fixedWing);
    void setFlightMode(const QString& flightMode);
    void emergencyStop();
    void gripperAction(GRIPPER_ACTIONS action);
    void landingGearDeploy();
    void landingGearRetract();
    void gimbalPitchStep(int direction);
    void gimbalYawStep(int direction);
    void centerGimbal();
    void gimbalYawLock(bool lock);
    void stepZoom(int direction);
    void startContinuousZoom(int direction);
    void stopContinuousZoom();
    void stepCamera(int direction);
    void stepStream(int direction);
    void triggerCamera();
    void startVideoRecord();
    void stopVideoRecord();
    void toggleVideoRecord();

protected:
    // The device layer, called on the poll thread only.
    virtual bool _open() = 0;
    virtual void _close() = 0;
    virtual bool _poll() = 0;
    virtual bool _readButton(int button) = 0;
    virtual int _readAxis(int axis) = 0;
    virtual bool _readHat(int hat, int direction) = 0;

    void run() override;
    // One pass of the loop after the device was refreshed.
    void _handleButtons();
    void _handleAxis();
    // Bit n while button n (n < 16) is down or held.
    uint16_t _buttonMask() const;
    // Ends the poll loop and waits for it. Each device layer calls it in its
    // own destructor: the loop calls the layer, which is gone by the time
    // this class's destructor runs.
    void _stopPollThread();
    // Replaces the calibration and options with a ready-made set and saves it;
    // the function table is given in the class-wide mode.
    void _applyDefaults(const std::vector<AxisCalibration>& calibrations, const FunctionAxes& functionAxes,
                        bool calibrated);
    // Milliseconds on a steady clock; tests hold it still.
    void _setClock(std::function<qint64()> clock) { _clock = std::move(clock); }

    // The bound vehicle's state decides Toggle Arm, the flight modes and the
    // custom commands, so the poll thread hands every action to the GUI thread.
    void _runButtonAction(const QString& action, bool press);

private slots:
    void _flightModesChanged();
    void _activeVehicleChanged(Vehicle* vehicle);
    void _vehicleCountChanged(int count);
    void _vehicleRemoved(Vehicle* vehicle);

private:
    enum ButtonState : unsigned char { ButtonUp, ButtonDown, ButtonHeld };

    // The action of one button; both threads read it under the assignments lock.
    struct AssignedButtonAction
    {
        QString action;
        bool repeat = false;
        // On the loop's clock: the last start of the repeat wait.
        qint64 repeatStartMsecs = 0;
    };

    // What the poll thread reads once per pass.
    struct Options
    {
        int throttleMode = ThrottleModeDownZero;
        bool negativeThrust = false;
        float exponential = 0.0F;
        bool accumulator = false;
        bool deadband = false;
        bool circleCorrection = true;
        float axisFrequencyHz = 25.0F;
        float buttonFrequencyHz = 5.0F;
        bool calibrated = false;
        bool calibrating = false;
        std::vector<AxisCalibration> calibrations;
        // In the stored layout (mode 2), whatever the class-wide mode: one
        // mode change then holds for every joystick.
        FunctionAxes functionAxes{};
    };
    // What the poll thread knows of the bound vehicle, kept current by the
    // GUI thread.
    struct Binding
    {
        Vehicle* vehicle = nullptr;
        bool joystickEnabled = false;
        bool supportsThrottleModeCenterZero = true;
        bool supportsNegativeThrust = false;
    };
    struct Shaped
    {
        float roll = 0.0F;
        float pitch = 0.0F;
        float yaw = 0.0F;
        float throttle = 0.0F;
        float gimbalPitch = 0.0F;
        float gimbalYaw = 0.0F;
    };

    Options _optionsCopy() const;
    template<typename Change>
    void _changeOptions(Change change);
    Shaped _shape(const Options& options, const Binding& binding);
    // The function table in the class-wide transmitter mode.
    static FunctionAxes _liveFunctionAxes(const Options& options);
    float _functionValue(const Options& options, const FunctionAxes& functionAxes, AxisFunction_t function,
                         bool withDeadband) const;
    void _scanButton(int index, bool pressed);
    void _handleButtonAction(int index, qint64 repeatDelayMsecs);
    void _queueButtonAction(const QString& action, bool press);
    void _rebuildAssignableActions(Vehicle* vehicle);
    void _saveButtonSettings(QSettings& settings);
    void _loadButtonSettings(QSettings& settings);
    bool _canRepeat(const QString& action) const;
    void _connectActions(Vehicle* vehicle);
    void _disconnectVehicle();
    void _updateBinding();
    void _unbind();
    void _loadSettings();
    void _updateTXModeSettingsKey(Vehicle* vehicle);
    int _vehicleDefaultTXMode(Vehicle* vehicle) const;

    const QString _name;
    const int _axisCount;
    const int _buttonCount;
    const int _hatCount;
    const int _totalButtonCount;
    MultiVehicleManager* const _multiVehicleManager;

    // Options, calibration and function table: written by the GUI thread,
    // copied by the poll thread once per pass.
    mutable QMutex _optionsMutex;
    Options _options;

    // The bound vehicle: held by the poll thread for the whole pass that
    // uses it, so unbinding and the vehicle's removal wait for that pass.
    mutable QMutex _bindingMutex;
    Binding _binding;
    // The throttle level while the accumulator is on; it starts at 0 for
    // every binding, so no vehicle inherits another's throttle.
    float _throttleAccumulator = 0.0F;

    QMetaObject::Connection _enabledConnection;
    QMetaObject::Connection _typeConnection;
    std::vector<QMetaObject::Connection> _actionConnections;

    // Button assignments: set on the GUI thread, used by the poll thread.
    mutable QMutex _assignmentsMutex;
    std::vector<std::optional<AssignedButtonAction>> _assignedActions;
    QmlObjectListModel _assignableActions;
    QStringList _assignableActionTitles;
    const QList<JoystickMavCommand> _customCommands;

    // Poll thread only.
    std::vector<int> _rawAxes;
    std::vector<ButtonState> _buttonStates;
    std::vector<ButtonState> _previousButtonStates;
    qint64 _lastAxisPassMsecs = 0;
    bool _axisPassStarted = false;

    std::atomic<bool> _exitThread{false};
    bool _pollingForCalibration = false;
    std::function<qint64()> _clock;
    QElapsedTimer _steadyClock;

    // Read by the poll threads' axis passes.
    static std::atomic<int> _transmitterMode;
    static QString _txModeSettingsKey;
};

Q_DECLARE_METATYPE(GRIPPER_ACTIONS)
