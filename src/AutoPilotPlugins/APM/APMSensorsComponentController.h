#pragma once

#include "MAVLinkLib.h"
#include "SensorsCalibrationController.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QQuickItem>

#include <array>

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
    Q_PROPERTY(QQuickItem* nextButton MEMBER _nextButton WRITE _setNextButton)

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

    APMSensorsComponentController();
    ~APMSensorsComponentController() override;

    // Whether a calibration start went out and waits for the vehicle to take
    // it; the vehicle keeps its deadline.
    bool startAnswerPending() const { return _request != 0 && !_startTaken && !startHeld(); }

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
    void _calibrationAnswered(int request, int result, int failureCode);
    void _compassMotorRunEnded(int request, int outcome);
    void _inCompassMotorRunChanged(bool inCompassMotorRun);

private:
    void _handleStatusText(int uasId, int severity, const QString& text) override;
    void _setNextButton(QQuickItem* nextButton);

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

    // Other pages on the vehicle send the same commands, and an answer names
    // only its command: the command queue hands this page its own answers,
    // and none once it has gone.
    void _sendOwnCommand(MAV_CMD command, bool showError, Vehicle::MavCmdResultHandler onResult, float param1 = 0.0f,
                         float param2 = 0.0f, float param3 = 0.0f, float param4 = 0.0f);
    static void _compassCommandResult(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                                      Vehicle::MavCmdResultFailureCode_t failureCode);
    static void _cancelCommandResult(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                                     Vehicle::MavCmdResultFailureCode_t failureCode);
    void _startLoggedCalibration();
    // A new start takes the place of the page's own: its run ends as Next
    // ends it, and its held start never goes out.
    void _sendCalibrationStart(Vehicle::CalibrationType type);
    void _startSent() override;
    void _dropHeldStart();
    // A compass-motor run this page began and leaves is ended as Next ends
    // it: nothing else would stop the motors.
    void _endCompassMotorRun();
    // The kinds whose answer waits for ArduPilot's gyro routine.
    bool _startsWithGyroRoutine() const;
    // The vehicle showed that it took the start.
    void _takeStart();
    void _startOnboardCompassCalibration();
    void _stopCalibration(StopReason reason);
    // Ends the calibration as failed, with the reason in the log.
    void _failCalibration(const QString& reason);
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
    void _resetSidesToDone();
    std::array<SideFlags, _sideCount> _sidesInRequestOrder();
    std::array<bool*, _sideCount> _sideVisibleFlags();
    std::array<bool*, _sideCount> _sideRotateFlags();

    // Owned by the vehicle's plugin, which may go before this controller.
    QPointer<APMSensorsComponent> _sensorsComponent;

    QQuickItem* _nextButton = nullptr;

    CalType_t _calTypeInProgress = CalTypeNone;
    QMetaObject::Connection _mavlinkMessageConnection;
    // The vehicle took the start of a six-side or compass-motor calibration:
    // it acknowledged the start (a report of the run that the vehicle counts
    // as the start's stands for a lost acknowledgement) or asked for a side.
    // A six-side result before that is an earlier calibration's.
    // Cleared when a start is asked for, so that a held one is not taken.
    bool _startTaken = false;
    // The compass-motor start that went out and whose run this page has not
    // yet ended; 0 for none.
    int _runRequest = 0;
    // The compass-motor start whose run this page told as unanswered: the
    // vehicle may still run it, and ends it once the link returns.
    int _lostRunRequest = 0;

    std::array<CompassState, _compassCount> _compasses{};
    bool _restoreCompassCalFitnessPending = false;
    float _previousCompassCalFitness = 0.0f;
};
