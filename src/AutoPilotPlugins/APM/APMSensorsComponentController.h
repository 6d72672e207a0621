#pragma once

#include "MAVLinkLib.h"
#include "SensorsCalibrationController.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QQuickItem>
#include <QTimer>

#include <array>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(APMSensorsComponentControllerLog)
Q_DECLARE_LOGGING_CATEGORY(APMSensorsComponentControllerVerboseLog)

class APMSensorsComponent;
class LinkInterface;

// The controller of the ArduPilot sensors page: starts the calibrations,
// follows each through the vehicle's answers and status texts, and drives
// the items the page hands it (log, progress bar, Next and Cancel buttons,
// help text).
class APMSensorsComponentController : public SensorsCalibrationController
{
    Q_OBJECT
    // The page's own Next button, which it hands over once.
    Q_PROPERTY(QQuickItem* nextButton MEMBER _nextButton)

    Q_PROPERTY(bool compassSetupNeeded READ compassSetupNeeded NOTIFY setupNeededChanged)
    Q_PROPERTY(bool accelSetupNeeded READ accelSetupNeeded NOTIFY setupNeededChanged)

    Q_PROPERTY(bool compass1CalSucceeded READ compass1CalSucceeded NOTIFY compass1CalSucceededChanged)
    Q_PROPERTY(bool compass2CalSucceeded READ compass2CalSucceeded NOTIFY compass2CalSucceededChanged)
    Q_PROPERTY(bool compass3CalSucceeded READ compass3CalSucceeded NOTIFY compass3CalSucceededChanged)
    Q_PROPERTY(double compass1CalFitness READ compass1CalFitness NOTIFY compass1CalFitnessChanged)
    Q_PROPERTY(double compass2CalFitness READ compass2CalFitness NOTIFY compass2CalFitnessChanged)
    Q_PROPERTY(double compass3CalFitness READ compass3CalFitness NOTIFY compass3CalFitnessChanged)

public:
    enum CalType_t {
        CalTypeAccel,
        CalTypeGyro,
        CalTypeOnboardCompass,
        CalTypeLevelHorizon,
        CalTypeCompassMot,
        CalTypePressure,
        CalTypeAccelFast,
        CalTypeNone,
    };
    Q_ENUM(CalType_t)

    // How long a calibration start waits for the vehicle's answer. ArduPilot
    // answers only once its work is done: gyro, level and six-side first run
    // its gyro routine, about a second on a still vehicle and up to 30 s on
    // one that moves; the simple accelerometer calibration takes up to 10 s;
    // compass-motor and pressure are answered at once. Each deadline leaves
    // room for the link on top.
    struct Timing {
        int gyroFirstAnswerMsecs = 45000;
        int simpleAccelAnswerMsecs = 20000;
        int promptAnswerMsecs = 5000;
        // How long after a start ended without its answer that answer may
        // still arrive; a new start waits for it meanwhile.
        int earlierAnswerMsecs = 10000;
    };

    APMSensorsComponentController();
    ~APMSensorsComponentController() override;

    void setTiming(const Timing& timing) { _timing = timing; }
    // Whether a calibration start waits for its answer; the expiry ends the
    // wait at once as its deadline would. Tests of the deadline hold the
    // timing long and expire the wait once the vehicle has had the start,
    // rather than race a short deadline against a busy vehicle.
    bool startAnswerPending() const { return _startAnswerTimer.isActive(); }
    void expireStartAnswer();
    // A start waits, unsent, for the answer of an earlier calibration command.
    bool startHeld() const { return _heldStart.has_value(); }
    // Whether the answer of an earlier start of this page, ended without it,
    // is still awaited; the expiry gives it up at once.
    bool earlierAnswerAwaited() const { return _earlierAnswerTimer.isActive(); }
    void expireEarlierAnswer();

    Q_INVOKABLE void calibrateAccel(bool doSimpleAccelCal);
    Q_INVOKABLE void calibrateCompass();
    Q_INVOKABLE void calibrateCompassNorth(float lat, float lon, int mask);
    Q_INVOKABLE void calibrateGyro();
    Q_INVOKABLE void calibrateMotorInterference();
    Q_INVOKABLE void levelHorizon();
    Q_INVOKABLE void calibratePressure();
    Q_INVOKABLE void cancelCalibration();
    Q_INVOKABLE void nextClicked();

    bool compassSetupNeeded() const;
    bool accelSetupNeeded() const;
    bool compass1CalSucceeded() const { return _compasses[0].succeeded; }
    bool compass2CalSucceeded() const { return _compasses[1].succeeded; }
    bool compass3CalSucceeded() const { return _compasses[2].succeeded; }
    double compass1CalFitness() const { return _compasses[0].fitness; }
    double compass2CalFitness() const { return _compasses[1].fitness; }
    double compass3CalFitness() const { return _compasses[2].fitness; }

signals:
    // Kept for pages written against it; this controller has no gyro area.
    void showGyroCalAreaChanged();
    void setupNeededChanged();
    void calibrationComplete(APMSensorsComponentController::CalType_t calType);
    void compass1CalSucceededChanged(bool compass1CalSucceeded);
    void compass2CalSucceededChanged(bool compass2CalSucceeded);
    void compass3CalSucceededChanged(bool compass3CalSucceeded);
    void compass1CalFitnessChanged(double compass1CalFitness);
    void compass2CalFitnessChanged(double compass2CalFitness);
    void compass3CalFitnessChanged(double compass3CalFitness);
    void setAllCalButtonsEnabled(bool enabled);

private slots:
    void _mavlinkMessageReceived(LinkInterface* link, mavlink_message_t message);
    void _mavCommandResult(int vehicleId, int component, int command, int result, int failureCode);
    void _cancelCommandResult(int vehicleId, int component, int command, int result, int failureCode);
    void _queuedCalibrationCommandResult(int vehicleId, int component, int command, int result, int failureCode);

private:
    void _handleStatusText(int uasId, int severity, const QString& text) override;

    enum class StopReason { Success, SuccessShowLog, Failed, Cancelled };

    struct CompassState {
        uint8_t progress = 0;
        bool complete = false;
        bool succeeded = false;
        float fitness = 0.0f;
    };

    // The Done and InProgress flags of a side, in the order the vehicle asks for the sides.
    struct SideFlags {
        bool* done;
        bool* inProgress;
    };
    static constexpr int _sideCount = 6;
    static constexpr int _compassCount = 3;

    void _startLoggedCalibration();
    // Sends the start, or holds it while an earlier calibration command may
    // still be answered.
    void _sendCalibrationStart(Vehicle::CalibrationType type);
    void _sendHeldStart();
    // An earlier calibration command's answer may still come: the vehicle
    // answers in order, so it would come before a new start's own.
    bool _earlierAnswerOwed() const;
    void _earlierAnswerEnded();
    int _startAnswerMsecs() const;
    // The kinds whose answer waits for ArduPilot's gyro routine.
    bool _startsWithGyroRoutine() const;
    // The vehicle took the start: its deadline is over.
    void _takeStart();
    void _startAnswerTimedOut();
    void _startOnboardCompassCalibration();
    void _stopCalibration(StopReason reason);
    void _handleCommandAck(const mavlink_message_t& message);
    void _handleStartAnswer(uint8_t result);
    // Ends the calibration as failed, with the reason in the log.
    void _failCalibration(const QString& reason);
    static QString _vehicleAnswer(int result, int failureCode);
    void _handleSideRequest(const mavlink_message_t& message);
    void _handleAccelCalResult(bool succeeded);
    void _handleMagCalProgress(const mavlink_message_t& message);
    void _handleMagCalReport(const mavlink_message_t& message);
    void _reportCompassResults();
    void _restoreCompassCalFitness();
    void _refreshCalibrationParameters();
    // Detection is switched off only when it was on, and back on only
    // when this controller switched it off.
    void _suspendCommunicationLost();
    void _resumeCommunicationLost();
    // The kinds that a COMMAND_ACK for the calibration command ends.
    bool _endsOnCalibrationAck() const;
    void _connectMavlinkMessages();
    // Kept past a calibration's end while an earlier answer is awaited.
    void _disconnectMavlinkMessagesWhenIdle();
    void _resetSidesToDone();
    std::array<SideFlags, _sideCount> _sidesInRequestOrder();
    std::array<bool*, _sideCount> _sideVisibleFlags();
    std::array<bool*, _sideCount> _sideRotateFlags();

    // Owned by the vehicle's plugin, which may go before this controller.
    QPointer<APMSensorsComponent> _sensorsComponent;

    QQuickItem* _nextButton = nullptr;

    CalType_t _calTypeInProgress = CalTypeNone;
    QMetaObject::Connection _mavlinkMessageConnection;
    QMetaObject::Connection _commandResultConnection;
    QMetaObject::Connection _cancelResultConnection;
    // The vehicle took the start of a six-side or compass-motor calibration:
    // it acknowledged the start, asked for a side or reported compass-motor
    // status. A six-side result before that is an earlier calibration's; a
    // refusal after the start's own answer answers a cancel. Cleared when a
    // start is asked for, so that a held one is not taken.
    bool _startTaken = false;
    // Runs from a start until the vehicle takes it or, for the kinds that end
    // on their answer, until that answer.
    QTimer _startAnswerTimer;
    Timing _timing;
    // The start went out and its final answer has not come: when the
    // calibration ends without it, that answer is still owed.
    bool _startUnanswered = false;
    // Runs while the answer of a start that ended without it may still come.
    // A COMMAND_ACK carries no request number: the next calibration answer
    // that the command queue does not take is that one. No start goes out
    // while it, or the answer of a calibration command of the command queue
    // (another page's, or this page's cancel), is owed.
    QTimer _earlierAnswerTimer;
    std::optional<Vehicle::CalibrationType> _heldStart;
    // The COMMAND_ACK being handled is the one the command queue just took.
    bool _queueTookAnswer = false;

    std::array<CompassState, _compassCount> _compasses{};
    bool _restoreCompassCalFitnessPending = false;
    float _previousCompassCalFitness = 0.0f;
};
