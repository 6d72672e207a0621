/*
 * Declares a calibration that runs as a table of steps: each entry names the function it is about,
 * its text and picture, and the member functions that handle RC input and the Next and Skip
 * buttons. _currentStep selects the step and is also what tells a running calibration from an idle
 * page. Results collect in two places that describe the same assignment from opposite sides, per
 * channel in _rgChannelInfo and per function in _rgFunctionChannelMapping. The page's mapped,
 * value and reversed properties are computed through the function side on each read, so they show
 * a change only after the matching signal is emitted.
 */
#pragma once

#include "FactPanelController.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVector>

#include <array>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(RadioComponentControllerLog)
Q_DECLARE_LOGGING_CATEGORY(RadioComponentControllerVerboseLog)

class Fact;

// The controller of the radio calibration page, for PX4 and ArduPilot alike:
// it walks the user through the stick and switch steps, finds which channel
// carries which attitude control and whether it is reversed, records each
// channel's range and trim from the reported RC values and writes them as
// parameters. GUI thread.
class RadioComponentController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(int minChannelCount READ minChannelCount CONSTANT)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY channelCountChanged)
    Q_PROPERTY(QQuickItem* statusText READ statusText WRITE setStatusText NOTIFY statusTextChanged)
    Q_PROPERTY(QQuickItem* cancelButton READ cancelButton WRITE setCancelButton NOTIFY cancelButtonChanged)
    Q_PROPERTY(QQuickItem* nextButton READ nextButton WRITE setNextButton NOTIFY nextButtonChanged)
    Q_PROPERTY(QQuickItem* skipButton READ skipButton WRITE setSkipButton NOTIFY skipButtonChanged)
    Q_PROPERTY(bool rollChannelMapped READ rollChannelMapped NOTIFY rollChannelMappedChanged)
    Q_PROPERTY(bool pitchChannelMapped READ pitchChannelMapped NOTIFY pitchChannelMappedChanged)
    Q_PROPERTY(bool yawChannelMapped READ yawChannelMapped NOTIFY yawChannelMappedChanged)
    Q_PROPERTY(bool throttleChannelMapped READ throttleChannelMapped NOTIFY throttleChannelMappedChanged)
    Q_PROPERTY(int rollChannelRCValue READ rollChannelRCValue NOTIFY rollChannelRCValueChanged)
    Q_PROPERTY(int pitchChannelRCValue READ pitchChannelRCValue NOTIFY pitchChannelRCValueChanged)
    Q_PROPERTY(int yawChannelRCValue READ yawChannelRCValue NOTIFY yawChannelRCValueChanged)
    Q_PROPERTY(int throttleChannelRCValue READ throttleChannelRCValue NOTIFY throttleChannelRCValueChanged)
    Q_PROPERTY(int rollChannelReversed READ rollChannelReversed NOTIFY rollChannelReversedChanged)
    Q_PROPERTY(int pitchChannelReversed READ pitchChannelReversed NOTIFY pitchChannelReversedChanged)
    Q_PROPERTY(int yawChannelReversed READ yawChannelReversed NOTIFY yawChannelReversedChanged)
    Q_PROPERTY(int throttleChannelReversed READ throttleChannelReversed NOTIFY throttleChannelReversedChanged)
    Q_PROPERTY(int transmitterMode READ transmitterMode WRITE setTransmitterMode NOTIFY transmitterModeChanged)
    Q_PROPERTY(bool directStickModeAvailable READ directStickModeAvailable CONSTANT)
    Q_PROPERTY(bool stickModeSwitchAllowed READ stickModeSwitchAllowed NOTIFY stickModeSwitchAllowedChanged)
    Q_PROPERTY(QString imageHelp READ imageHelp WRITE setImageHelp NOTIFY imageHelpChanged)

public:
    // Mode 2: throttle and yaw on the left stick.
    static constexpr int defaultTransmitterMode = 2;

    // spektrumBindMode() takes the mode as a plain int, so these numbers are its interface to QML;
    // they are written out so that reordering the names cannot shift them.
    enum BindModes { DSM2 = 0, DSMX7 = 1, DSMX8 = 2 };
    Q_ENUM(BindModes)

    enum rcCalFunctions {
        // The values are used as indexes into _rgFunctionChannelMapping, which has
        // rcCalFunctionMax, that is 4, elements. A new attitude function therefore belongs before
        // rcCalFunctionMax, and the numbering must stay without gaps.
        rcCalFunctionRoll = 0,
        rcCalFunctionPitch,
        rcCalFunctionYaw,
        rcCalFunctionThrottle,
        // No attitude function: a switch or dial, or a step about none.
        rcCalFunctionMax,
    };

    // Monotonic milliseconds; the settle test reads "now" from it.
    using Clock = std::function<qint64()>;

    // Both the size of the per-channel arrays and the mark for "no channel". Valid channels are 0
    // to 17, so 18 lies one past the end and has to be ruled out before a channel is used as an
    // index.
    static constexpr int chanMax = 18;
    static constexpr int chanMinimum = 5;
    // In milliseconds, the unit that Clock returns and _stickDetectSettleStartMs is kept in.
    static constexpr int settleTimeMsecs = 500;

    RadioComponentController();
    ~RadioComponentController() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void nextButtonClicked();
    Q_INVOKABLE void skipButtonClicked();
    Q_INVOKABLE void cancelButtonClicked();
    Q_INVOKABLE void copyTrims();
    Q_INVOKABLE void spektrumBindMode(int mode);

    // Replaces the time source as a whole. Calling an empty std::function throws, so the clock
    // handed in must hold a target, and whatever it captures by reference must live as long as it
    // stays installed here.
    void setSettleClock(Clock clock) { _clock = std::move(clock); }

    int minChannelCount() const { return chanMinimum; }
    int channelCount() const { return _chanCount; }

    // The items are held in QPointers, so these getters return null, not a dangling pointer, once
    // QML has destroyed the item.
    QQuickItem* statusText() const { return _statusText; }
    QQuickItem* cancelButton() const { return _cancelButton; }
    QQuickItem* nextButton() const { return _nextButton; }
    QQuickItem* skipButton() const { return _skipButton; }
    void setStatusText(QQuickItem* item);
    void setCancelButton(QQuickItem* item);
    void setNextButton(QQuickItem* item);
    void setSkipButton(QQuickItem* item);

    // Nothing is cached behind these twelve getters: each one looks its function up in the mapping
    // through a shared helper. A remapping changes all three values of a function at once, so each
    // of its three signals matters to the page.
    bool rollChannelMapped() const { return _mapped(rcCalFunctionRoll); }
    bool pitchChannelMapped() const { return _mapped(rcCalFunctionPitch); }
    bool yawChannelMapped() const { return _mapped(rcCalFunctionYaw); }
    bool throttleChannelMapped() const { return _mapped(rcCalFunctionThrottle); }
    int rollChannelRCValue() const { return _functionRCValue(rcCalFunctionRoll); }
    int pitchChannelRCValue() const { return _functionRCValue(rcCalFunctionPitch); }
    int yawChannelRCValue() const { return _functionRCValue(rcCalFunctionYaw); }
    int throttleChannelRCValue() const { return _functionRCValue(rcCalFunctionThrottle); }
    // The property is an int, so the flag is given as 0 or 1, whereas the notify signal carries it
    // as a bool.
    int rollChannelReversed() const { return _functionReversed(rcCalFunctionRoll) ? 1 : 0; }
    int pitchChannelReversed() const { return _functionReversed(rcCalFunctionPitch) ? 1 : 0; }
    int yawChannelReversed() const { return _functionReversed(rcCalFunctionYaw) ? 1 : 0; }
    int throttleChannelReversed() const { return _functionReversed(rcCalFunctionThrottle) ? 1 : 0; }

    int transmitterMode() const { return _transmitterMode; }
    void setTransmitterMode(int mode);
    // The property is CONSTANT, so a binding does not read it again: _stickModeFact has to be set
    // before the page first asks.
    bool directStickModeAvailable() const { return _stickModeFact != nullptr; }
    bool stickModeSwitchAllowed() const;
    QString imageHelp() const { return _imageHelp; }
    void setImageHelp(const QString& source);

signals:
    void statusTextChanged();
    void cancelButtonChanged();
    void nextButtonChanged();
    void skipButtonChanged();
    void channelCountChanged(int channelCount);
    // Carries the channel index along with the value because the raw channel values have no
    // property that a page could read instead.
    void channelRCValueChanged(int channel, int rcValue);
    void rollChannelMappedChanged(bool mapped);
    void pitchChannelMappedChanged(bool mapped);
    void yawChannelMappedChanged(bool mapped);
    void throttleChannelMappedChanged(bool mapped);
    void rollChannelRCValueChanged(int rcValue);
    void pitchChannelRCValueChanged(int rcValue);
    void yawChannelRCValueChanged(int rcValue);
    void throttleChannelRCValueChanged(int rcValue);
    void rollChannelReversedChanged(bool reversed);
    void pitchChannelReversedChanged(bool reversed);
    void yawChannelReversedChanged(bool reversed);
    void throttleChannelReversedChanged(bool reversed);
    void imageHelpChanged(QString source);
    void transmitterModeChanged(int mode);
    void stickModeSwitchAllowedChanged();
    void nextButtonMessageBoxDisplayed();
    void functionMappingChangedAPMReboot();
    void throttleReversedCalFailure();

private slots:
    void _rcChannelsChanged(int channelCount, const QVector<int>& pwmValues);
    void _stickModeParameterChanged(const QVariant& value);
    void _reloadUnlessCalibrating();

private:
    using InputFn = void (RadioComponentController::*)(rcCalFunctions function, int channel, int value);
    using ButtonFn = void (RadioComponentController::*)();

    // The texts are plain pointers that the entry does not own, so they must outlive it, as string
    // literals do. The handlers are pointers to member functions and need an object to be called
    // on; the input handler is given a function as an argument, so that one handler can serve the
    // steps of several sticks.
    struct stateMachineEntry {
        rcCalFunctions function;
        const char* instructions;
        const char* image;
        InputFn rcInputFn;
        ButtonFn nextFn;
        ButtonFn skipFn;
    };

    // A fresh entry has no function and a range of zero width at 1500, so a first reading of 1100
    // or 1900 already lies outside it.
    struct ChannelInfo {
        rcCalFunctions function = rcCalFunctionMax;
        bool reversed = false;
        // centerPwm is declared further down; this compiles because default member initializers
        // are evaluated only once the enclosing class is complete.
        int rcMin = centerPwm;
        int rcMax = centerPwm;
        int rcTrim = centerPwm;
    };

    static constexpr int centerPwm = 1500;
    // The three tolerances are far apart on purpose of use: jitter within 20 or an offset of 50
    // from the centre stays well below the 300 that stands for a deliberate movement.
    static constexpr int moveDelta = 300;
    static constexpr int settleDelta = 20;
    static constexpr int roughCenterDelta = 50;
    // The three pairs that follow lie symmetrically around centerPwm and enclose one another: 1300
    // to 1700 is 200 to each side, 1100 to 1900 is 400 and 1000 to 2000 is 500.
    static constexpr int validMinimum = 1300;
    static constexpr int validMaximum = 1700;
    static constexpr int resetMinimum = 1000;
    static constexpr int resetMaximum = 2000;
    static constexpr int defaultMinimum = 1100;
    static constexpr int defaultMaximum = 1900;
    // Lies outside the step numbers 0 to 11 that stepCount allows, so it can never be taken for a
    // step.
    static constexpr int noStep = -1;
    static constexpr int stepCount = 12;

    const stateMachineEntry* _getStateMachineEntry(int step) const;
    QString _stepInstructions(int step, const stateMachineEntry* entry) const;
    QString _stepImage(int step, const stateMachineEntry* entry) const;
    // There is no separate flag for a running calibration, so whatever sets _currentStep also
    // starts or ends it for the callers of this test.
    bool _calibrating() const { return _currentStep != noStep; }
    bool _px4() const;
    bool _multiRotor() const;
    bool _live() const;

    void _startCalibration();
    void _stopCalibration();
    void _setupCurrentState();
    void _advanceState();
    void _resetStickDetect();
    bool _stickSettleComplete(int value);

    // These five share the signature of InputFn so that their addresses fit into a step entry; a
    // change of the parameters has to be made in all of them and in InputFn.
    void _inputEnableNext(rcCalFunctions function, int channel, int value);
    void _inputStickDetect(rcCalFunctions function, int channel, int value);
    void _inputStickMin(rcCalFunctions function, int channel, int value);
    void _inputCenterWait(rcCalFunctions function, int channel, int value);
    void _inputSwitchMinMax(rcCalFunctions function, int channel, int value);

    void _saveAllTrims();
    void _validateCalibration();
    void _writeCalibration();
    void _writeReversal(int channel, bool reversed);
    void _resetInternalCalibrationValues();
    void _setInternalCalibrationValuesFromParameters();
    void _signalAllAttitudeValueChanges();
    void _setHelpImage(const QString& imageFile);

    // A parameter of the default component read as an integer; absent or
    // not a whole number in range: the fallback (an absent one is reported).
    int _intParameter(const QString& name, int fallback);
    QString _functionParameterName(rcCalFunctions function) const;
    // Indexes without a check, so the function must be a real one, below rcCalFunctionMax. A
    // stored 0 counts as mapped, since it is the first channel; only 18 means unmapped.
    bool _mapped(rcCalFunctions function) const { return _rgFunctionChannelMapping[function] != chanMax; }
    int _functionRCValue(rcCalFunctions function) const;
    bool _functionReversed(rcCalFunctions function) const;

    // Writes a property of one of the page's items; a missing item is an
    // error of the page while a calibration runs, and is only logged.
    void _setItemProperty(QQuickItem* item, const char* name, const QVariant& value);

    Clock _clock;

    std::array<ChannelInfo, chanMax> _rgChannelInfo{};
    // The reverse of ChannelInfo::function, so both must be changed together. The braces fill it
    // with 0, which is a valid channel: an entry reads as unmapped only after chanMax has been
    // stored in it.
    std::array<int, rcCalFunctionMax> _rgFunctionChannelMapping{};
    std::array<int, chanMax> _rcRawValue{};
    std::array<int, chanMax> _rcValueSave{};
    int _chanCount = 0;
    int _currentStep = noStep;
    // The calibration start last asked of the vehicle, which may hold it.
    int _startRequest = 0;

    // The detection spans several RC reports, so its progress is kept here between calls. The
    // separate started flag is needed because 0 is a possible clock reading and could not mark
    // "not started".
    int _stickDetectChannel = chanMax;
    int _stickDetectValue = 0;
    bool _stickDetectSettleStarted = false;
    qint64 _stickDetectSettleStartMs = 0;

    int _transmitterMode = defaultTransmitterMode;
    // The vehicle's parameter; the page may outlive the vehicle.
    QPointer<Fact> _stickModeFact;
    QString _revParamFormat;
    bool _revParamIsBool = false;

    QPointer<QQuickItem> _statusText;
    QPointer<QQuickItem> _cancelButton;
    QPointer<QQuickItem> _nextButton;
    QPointer<QQuickItem> _skipButton;
    QString _imageHelp;
};
