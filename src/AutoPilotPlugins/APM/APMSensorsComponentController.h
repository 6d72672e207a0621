#pragma once

#include "FactPanelController.h"
#include "MAVLinkLib.h"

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
class APMSensorsComponentController : public FactPanelController
{
    Q_OBJECT
    // The page's own items, which it hands over once; they carry no signal.
    Q_PROPERTY(QQuickItem* statusLog MEMBER _statusLog)
    Q_PROPERTY(QQuickItem* progressBar MEMBER _progressBar)
    Q_PROPERTY(QQuickItem* nextButton MEMBER _nextButton)
    Q_PROPERTY(QQuickItem* cancelButton MEMBER _cancelButton)
    Q_PROPERTY(QQuickItem* orientationCalAreaHelpText MEMBER _orientationCalAreaHelpText)

    Q_PROPERTY(bool compassSetupNeeded READ compassSetupNeeded NOTIFY setupNeededChanged)
    Q_PROPERTY(bool accelSetupNeeded READ accelSetupNeeded NOTIFY setupNeededChanged)

    Q_PROPERTY(bool showOrientationCalArea MEMBER _showOrientationCalArea NOTIFY showOrientationCalAreaChanged)

    Q_PROPERTY(bool orientationCalDownSideDone MEMBER _orientationCalDownSideDone NOTIFY orientationCalSidesDoneChanged)
    Q_PROPERTY(bool orientationCalUpsideDownSideDone MEMBER _orientationCalUpsideDownSideDone NOTIFY
                   orientationCalSidesDoneChanged)
    Q_PROPERTY(bool orientationCalLeftSideDone MEMBER _orientationCalLeftSideDone NOTIFY orientationCalSidesDoneChanged)
    Q_PROPERTY(
        bool orientationCalRightSideDone MEMBER _orientationCalRightSideDone NOTIFY orientationCalSidesDoneChanged)
    Q_PROPERTY(bool orientationCalNoseDownSideDone MEMBER _orientationCalNoseDownSideDone NOTIFY
                   orientationCalSidesDoneChanged)
    Q_PROPERTY(bool orientationCalTailDownSideDone MEMBER _orientationCalTailDownSideDone NOTIFY
                   orientationCalSidesDoneChanged)

    Q_PROPERTY(bool orientationCalDownSideVisible MEMBER _orientationCalDownSideVisible NOTIFY
                   orientationCalSidesVisibleChanged)
    Q_PROPERTY(bool orientationCalUpsideDownSideVisible MEMBER _orientationCalUpsideDownSideVisible NOTIFY
                   orientationCalSidesVisibleChanged)
    Q_PROPERTY(bool orientationCalLeftSideVisible MEMBER _orientationCalLeftSideVisible NOTIFY
                   orientationCalSidesVisibleChanged)
    Q_PROPERTY(bool orientationCalRightSideVisible MEMBER _orientationCalRightSideVisible NOTIFY
                   orientationCalSidesVisibleChanged)
    Q_PROPERTY(bool orientationCalNoseDownSideVisible MEMBER _orientationCalNoseDownSideVisible NOTIFY
                   orientationCalSidesVisibleChanged)
    Q_PROPERTY(bool orientationCalTailDownSideVisible MEMBER _orientationCalTailDownSideVisible NOTIFY
                   orientationCalSidesVisibleChanged)

    Q_PROPERTY(bool orientationCalDownSideInProgress MEMBER _orientationCalDownSideInProgress NOTIFY
                   orientationCalSidesInProgressChanged)
    Q_PROPERTY(bool orientationCalUpsideDownSideInProgress MEMBER _orientationCalUpsideDownSideInProgress NOTIFY
                   orientationCalSidesInProgressChanged)
    Q_PROPERTY(bool orientationCalLeftSideInProgress MEMBER _orientationCalLeftSideInProgress NOTIFY
                   orientationCalSidesInProgressChanged)
    Q_PROPERTY(bool orientationCalRightSideInProgress MEMBER _orientationCalRightSideInProgress NOTIFY
                   orientationCalSidesInProgressChanged)
    Q_PROPERTY(bool orientationCalNoseDownSideInProgress MEMBER _orientationCalNoseDownSideInProgress NOTIFY
                   orientationCalSidesInProgressChanged)
    Q_PROPERTY(bool orientationCalTailDownSideInProgress MEMBER _orientationCalTailDownSideInProgress NOTIFY
                   orientationCalSidesInProgressChanged)

    Q_PROPERTY(
        bool orientationCalDownSideRotate MEMBER _orientationCalDownSideRotate NOTIFY orientationCalSidesRotateChanged)
    Q_PROPERTY(bool orientationCalUpsideDownSideRotate MEMBER _orientationCalUpsideDownSideRotate NOTIFY
                   orientationCalSidesRotateChanged)
    Q_PROPERTY(
        bool orientationCalLeftSideRotate MEMBER _orientationCalLeftSideRotate NOTIFY orientationCalSidesRotateChanged)
    Q_PROPERTY(bool orientationCalRightSideRotate MEMBER _orientationCalRightSideRotate NOTIFY
                   orientationCalSidesRotateChanged)
    Q_PROPERTY(bool orientationCalNoseDownSideRotate MEMBER _orientationCalNoseDownSideRotate NOTIFY
                   orientationCalSidesRotateChanged)
    Q_PROPERTY(bool orientationCalTailDownSideRotate MEMBER _orientationCalTailDownSideRotate NOTIFY
                   orientationCalSidesRotateChanged)

    Q_PROPERTY(bool waitingForCancel MEMBER _waitingForCancel NOTIFY waitingForCancelChanged)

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

    Q_INVOKABLE void calibrateAccel(bool doSimpleAccelCal);
    Q_INVOKABLE void calibrateCompass();
    Q_INVOKABLE void calibrateCompassNorth(float lat, float lon, int mask);
    Q_INVOKABLE void calibrateGyro();
    Q_INVOKABLE void calibrateMotorInterference();
    Q_INVOKABLE void levelHorizon();
    Q_INVOKABLE void calibratePressure();
    Q_INVOKABLE void cancelCalibration();
    Q_INVOKABLE void nextClicked();
    Q_INVOKABLE bool usingUDPLink() const;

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
    void showOrientationCalAreaChanged();
    void orientationCalSidesDoneChanged();
    void orientationCalSidesVisibleChanged();
    void orientationCalSidesInProgressChanged();
    void orientationCalSidesRotateChanged();
    void resetStatusTextArea();
    void waitingForCancelChanged();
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
    void _handleUASTextMessage(int uasId, int compId, int severity, const QString& text);
    void _mavlinkMessageReceived(LinkInterface* link, mavlink_message_t message);
    void _mavCommandResult(int vehicleId, int component, int command, int result, int failureCode);

private:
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
    void _startOnboardCompassCalibration();
    void _stopCalibration(StopReason reason);
    void _handleCommandAck(const mavlink_message_t& message);
    void _handleSideRequest(const mavlink_message_t& message);
    void _handleMagCalProgress(const mavlink_message_t& message);
    void _handleMagCalReport(const mavlink_message_t& message);
    void _reportCompassResults();
    void _restoreCompassCalFitness();
    void _refreshCalibrationParameters();
    void _setCommunicationLostEnabled(bool enabled);
    void _connectMavlinkMessages();
    void _connectTextMessages();
    void _resetSidesToDone();
    std::array<SideFlags, _sideCount> _sidesInRequestOrder();
    std::array<bool*, _sideCount> _sideVisibleFlags();
    std::array<bool*, _sideCount> _sideRotateFlags();
    void _setShowOrientationCalArea(bool show);
    void _setWaitingForCancel(bool waiting);

    void _appendStatusLog(const QString& text);
    void _setButtonEnabled(QQuickItem* button, bool enabled);
    void _setProgress(double value);
    void _setHelpText(const QString& text);

    APMSensorsComponent* _sensorsComponent = nullptr;

    QQuickItem* _statusLog = nullptr;
    QQuickItem* _progressBar = nullptr;
    QQuickItem* _nextButton = nullptr;
    QQuickItem* _cancelButton = nullptr;
    QQuickItem* _orientationCalAreaHelpText = nullptr;

    CalType_t _calTypeInProgress = CalTypeNone;
    QMetaObject::Connection _mavlinkMessageConnection;
    QMetaObject::Connection _textMessageConnection;
    QMetaObject::Connection _commandResultConnection;

    bool _showOrientationCalArea = false;
    bool _orientationCalDownSideDone = false;
    bool _orientationCalUpsideDownSideDone = false;
    bool _orientationCalLeftSideDone = false;
    bool _orientationCalRightSideDone = false;
    bool _orientationCalNoseDownSideDone = false;
    bool _orientationCalTailDownSideDone = false;
    bool _orientationCalDownSideVisible = false;
    bool _orientationCalUpsideDownSideVisible = false;
    bool _orientationCalLeftSideVisible = false;
    bool _orientationCalRightSideVisible = false;
    bool _orientationCalNoseDownSideVisible = false;
    bool _orientationCalTailDownSideVisible = false;
    bool _orientationCalDownSideInProgress = false;
    bool _orientationCalUpsideDownSideInProgress = false;
    bool _orientationCalLeftSideInProgress = false;
    bool _orientationCalRightSideInProgress = false;
    bool _orientationCalNoseDownSideInProgress = false;
    bool _orientationCalTailDownSideInProgress = false;
    bool _orientationCalDownSideRotate = false;
    bool _orientationCalUpsideDownSideRotate = false;
    bool _orientationCalLeftSideRotate = false;
    bool _orientationCalRightSideRotate = false;
    bool _orientationCalNoseDownSideRotate = false;
    bool _orientationCalTailDownSideRotate = false;
    bool _waitingForCancel = false;

    std::array<CompassState, _compassCount> _compasses{};
    bool _restoreCompassCalFitnessPending = false;
    float _previousCompassCalFitness = 0.0f;
};
