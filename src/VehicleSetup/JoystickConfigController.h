/*
 * Drives a calibration as a walk through a fixed table: _currentStep picks a row of _steps, and
 * that row names the text, the stick picture, the handler for incoming axis values and the action
 * of the Next button. Values come in through the slots, and the setup page sees the outcome
 * through properties and their notify signals. The per-axis records in _axes and the per-function
 * lookup in _functionAxis describe one mapping from two sides, so they have to change together.
 */
#pragma once

#include "FactPanelController.h"
#include "Joystick.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class JoystickManager;

Q_DECLARE_LOGGING_CATEGORY(JoystickConfigControllerLog)

// The stick calibration of the active joystick, step by step from the setup
// page: finds the axis and direction of each stick function, records each
// axis's extremes, centre and deadband, and writes them to the joystick.
class JoystickConfigController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool rollAxisMapped READ rollAxisMapped NOTIFY rollAxisMappedChanged)
    Q_PROPERTY(bool pitchAxisMapped READ pitchAxisMapped NOTIFY pitchAxisMappedChanged)
    Q_PROPERTY(bool yawAxisMapped READ yawAxisMapped NOTIFY yawAxisMappedChanged)
    Q_PROPERTY(bool throttleAxisMapped READ throttleAxisMapped NOTIFY throttleAxisMappedChanged)
    Q_PROPERTY(int rollAxisReversed READ rollAxisReversed NOTIFY rollAxisReversedChanged)
    Q_PROPERTY(int pitchAxisReversed READ pitchAxisReversed NOTIFY pitchAxisReversedChanged)
    Q_PROPERTY(int yawAxisReversed READ yawAxisReversed NOTIFY yawAxisReversedChanged)
    Q_PROPERTY(int throttleAxisReversed READ throttleAxisReversed NOTIFY throttleAxisReversedChanged)
    Q_PROPERTY(bool deadbandToggle READ deadbandToggle WRITE setDeadbandToggle NOTIFY deadbandToggled)
    Q_PROPERTY(int transmitterMode READ transmitterMode WRITE setTransmitterMode NOTIFY transmitterModeChanged)
    Q_PROPERTY(bool calibrating READ calibrating NOTIFY calibratingChanged)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY nextEnabledChanged)
    Q_PROPERTY(bool skipEnabled READ skipEnabled NOTIFY skipEnabledChanged)
    Q_PROPERTY(QList<qreal> stickPositions READ stickPositions NOTIFY stickPositionsChanged)

public:
    // One axis for each of the four stick functions: roll, pitch, yaw and throttle.
    static constexpr int minAxisCount = 4;
    // A stick counts as held once it stays this long within the settle tolerance.
    static constexpr qint64 settleTimeMsecs = 500;

    // The page creates the controller from QML, so the constructor takes no arguments.
    JoystickConfigController();
    ~JoystickConfigController() override;

    // What is written to the joystick for an axis's recorded extremes and
    // centre: extremes beyond 16 bits become the full range, and the centre
    // lies within the extremes.
    static AxisCalibration validatedCalibration(AxisCalibration recorded, bool hasFunction);

    // Milliseconds on a steady clock for the settle wait; tests hold it still.
    using Clock = std::function<qint64()>;
    // The function must be callable: calling an empty std::function throws std::bad_function_call.
    void setClock(Clock clock) { _clock = std::move(clock); }

    QString statusText() const { return _statusText; }
    // The mapped and reversed getters work out their answer on each call and cache nothing. QML
    // reads them again only after the matching notify signal, so whatever changes the mapping has
    // to emit those signals too.
    bool rollAxisMapped() const { return _mapped(Joystick::rollFunction); }
    bool pitchAxisMapped() const { return _mapped(Joystick::pitchFunction); }
    bool yawAxisMapped() const { return _mapped(Joystick::yawFunction); }
    bool throttleAxisMapped() const { return _mapped(Joystick::throttleFunction); }
    int rollAxisReversed() const { return _reversed(Joystick::rollFunction); }
    int pitchAxisReversed() const { return _reversed(Joystick::pitchFunction); }
    int yawAxisReversed() const { return _reversed(Joystick::yawFunction); }
    int throttleAxisReversed() const { return _reversed(Joystick::throttleFunction); }
    bool deadbandToggle() const;
    void setDeadbandToggle(bool enabled);
    int transmitterMode() const { return _transmitterMode; }
    void setTransmitterMode(int mode);
    // Derived from _currentStep, so no separate flag can disagree with it. A change of
    // _currentStep to or from noStep changes this property and calls for calibratingChanged().
    bool calibrating() const { return _currentStep != noStep; }
    bool nextEnabled() const;
    bool skipEnabled() const { return false; }
    QList<qreal> stickPositions() const { return _currentStickPositions; }
    int currentStep() const { return _currentStep; }

    // Does not enter the first step: it takes the same path as a cancel, so the page opens in the
    // state that a broken-off calibration leaves behind.
    Q_INVOKABLE void start() { _endCalibration(); }
    Q_INVOKABLE void cancelButtonClicked() { _endCalibration(); }
    Q_INVOKABLE void nextButtonClicked();
    Q_INVOKABLE void skipButtonClicked() {}
    Q_INVOKABLE void setDeadbandValue(int axis, int value);

signals:
    void statusTextChanged();
    void rollAxisMappedChanged(bool mapped);
    void pitchAxisMappedChanged(bool mapped);
    void yawAxisMappedChanged(bool mapped);
    void throttleAxisMappedChanged(bool mapped);
    void rollAxisReversedChanged(bool reversed);
    void pitchAxisReversedChanged(bool reversed);
    void yawAxisReversedChanged(bool reversed);
    void throttleAxisReversedChanged(bool reversed);
    void deadbandToggled(bool value);
    void transmitterModeChanged(int mode);
    void calibratingChanged();
    void nextEnabledChanged();
    void skipEnabledChanged();
    void stickPositionsChanged();
    void axisValueChanged(int axis, int value);
    void axisDeadbandChanged(int axis, int value);
    void nextButtonMessageBoxDisplayed();

public slots:
    void _activeJoystickChanged(Joystick* joystick);
    // Differs from the signal axisValueChanged() only by the leading underscore: this slot is the
    // inbound side, the signal the outbound one. The same holds for _axisDeadbandChanged().
    void _axisValueChanged(int axis, int value);
    void _axisDeadbandChanged(int axis, int value);

private:
    // Lies outside the indices of _steps, which run from 0 to 10, so _currentStep must be compared
    // with it before it is used as an index.
    static constexpr int noStep = -1;
    static constexpr int noAxis = -1;

    // What is known of one axis while it is being calibrated. The defaults describe an axis
    // without a function and with an empty range, where minimum, maximum and centre are all 0.
    struct AxisCalibrationState
    {
        // maxFunction stands for no function. It is also the size of _functionAxis, so it is one
        // past the last valid index there and must not be used to look up an axis.
        Joystick::AxisFunction_t function = Joystick::maxFunction;
        bool reversed = false;
        int axisMin = 0;
        int axisMax = 0;
        int axisTrim = 0;
        int deadband = 0;
    };
    using StickPositions = std::array<qreal, 4>;
    // The values index _pictures, so they have to stay consecutive from 0.
    enum Picture {
        centeredPicture,
        throttleUpPicture,
        throttleDownPicture,
        yawLeftPicture,
        yawRightPicture,
        rollLeftPicture,
        rollRightPicture,
        pitchUpPicture,
        pitchDownPicture,
        // Has to stay last, since it gives the number of pictures, 9 at present. A picture added
        // after it would fall outside _pictures.
        pictureCount
    };
    using StickInput = void (JoystickConfigController::*)(Joystick::AxisFunction_t function, int axis, int value);
    using ButtonAction = void (JoystickConfigController::*)();
    // One row of the table. Both handlers are member function pointers, so they are called on the
    // controller itself, and a new kind of step needs only a method with the fitting signature.
    struct Step
    {
        Joystick::AxisFunction_t function;
        // Only the pointer is kept, so the text must live as long as the program, as a string
        // literal does.
        const char* instructions;
        Picture picture;
        StickInput input;
        ButtonAction next;
    };
    // The size is fixed at 11 and should match the rows given. With fewer rows the code still
    // compiles, and the rest are filled with null text and null handlers.
    static const std::array<Step, 11> _steps;

    bool _mapped(Joystick::AxisFunction_t function) const;
    int _reversed(Joystick::AxisFunction_t function) const;
    bool _validAxis(int axis) const;
    void _computeStickPositions();
    void _resetAxisCalibration();
    void _signalMappingChanges();
    void _setInternalCalibrationValuesFromSettings();
    void _beginCalibration();
    void _endCalibration();
    void _enterCurrentStep();
    void _nextStep();
    void _saveAllTrims();
    void _storeCalibration();
    void _inputCenterHold(Joystick::AxisFunction_t function, int axis, int value);
    void _inputStickDetect(Joystick::AxisFunction_t function, int axis, int value);
    void _inputStickMin(Joystick::AxisFunction_t function, int axis, int value);
    void _inputCenterWait(Joystick::AxisFunction_t function, int axis, int value);
    // Takes part in the settle wait, whose progress lies in the _stickDetect and _settle members,
    // so the answer depends on earlier calls and not on the arguments alone.
    bool _stickSettleComplete(int axis, int value);
    void _startDetect(int axis, int value);

    JoystickManager* const _joystickManager;
    Joystick* _activeJoystick = nullptr;
    int _transmitterMode = Joystick::storedTXMode;
    int _currentStep = noStep;
    std::array<StickPositions, pictureCount> _pictures{};
    QList<qreal> _currentStickPositions;
    // The axis of each function, the reverse of AxisCalibrationState::function. The braces fill it
    // with 0, which is an axis number and not noAxis, so an entry says nothing until it has been
    // assigned.
    std::array<int, Joystick::maxFunction> _functionAxis{};
    int _axisCount = 0;
    std::vector<AxisCalibrationState> _axes;
    std::vector<int> _savedValues;
    std::vector<int> _rawValues;
    int _stickDetectAxis = noAxis;
    int _stickDetectInitialValue = 0;
    int _stickDetectValue = 0;
    // Kept apart from the start time because 0 is a valid clock reading, for instance from a test
    // clock, and so cannot mean that no wait is running.
    bool _settleStarted = false;
    qint64 _settleStartMsecs = 0;
    QString _statusText;
    QElapsedTimer _steadyClock;
    Clock _clock;
    // Handle of a single connection, so that it can be cut without touching other connections
    // between the same objects.
    QMetaObject::Connection _axisConnection;
};
