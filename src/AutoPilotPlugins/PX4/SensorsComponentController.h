#pragma once

#include "FactPanelController.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QQuickItem>

#include <array>

Q_DECLARE_LOGGING_CATEGORY(SensorsComponentControllerLog)

// The controller of the PX4 sensor calibration page: starts a calibration on
// the vehicle and follows it through the vehicle's "[cal] " status texts,
// which it turns into the state of the sides, the progress, the help text
// and the log of the items the page hands it.
class SensorsComponentController : public FactPanelController {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* statusLog MEMBER _statusLog NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* progressBar MEMBER _progressBar NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* compassButton MEMBER _compassButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* gyroButton MEMBER _gyroButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* accelButton MEMBER _accelButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* airspeedButton MEMBER _airspeedButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* levelButton MEMBER _levelButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* cancelButton MEMBER _cancelButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* setOrientationsButton MEMBER _setOrientationsButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* orientationCalAreaHelpText MEMBER _orientationCalAreaHelpText NOTIFY calibrationItemsChanged)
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

public:
    enum CalibrationOutcome { OutcomeSucceeded = 0, OutcomeFailed = 1, OutcomeCancelled = 2 };
    Q_ENUM(CalibrationOutcome)

    SensorsComponentController();

    Q_INVOKABLE void calibrateCompass();
    Q_INVOKABLE void calibrateGyro();
    Q_INVOKABLE void calibrateAccel();
    Q_INVOKABLE void calibrateLevel();
    Q_INVOKABLE void calibrateAirspeed();
    Q_INVOKABLE void cancelCalibration();
    Q_INVOKABLE bool usingUDPLink() const;
    Q_INVOKABLE void resetFactoryParameters();

signals:
    void calibrationItemsChanged();
    // The page may clear its status log.
    void resetStatusTextArea();
    void magCalComplete();
    void showOrientationCalAreaChanged();
    void orientationCalSidesDoneChanged();
    void orientationCalSidesVisibleChanged();
    void orientationCalSidesInProgressChanged();
    void orientationCalSidesRotateChanged();
    void waitingForCancelChanged();

private slots:
    void _handleUASTextMessage(int uasId, int compId, int severity, QString text);
    void _handleParametersReset(bool success);

private:
    // The four flags of one side.
    struct Side {
        bool* done;
        bool* visible;
        bool* inProgress;
        bool* rotate;
    };

    void _startCalibration(Vehicle::CalibrationType type);
    void _beginStatusCapture();
    void _handleCalibrationStarted(const QString& arguments);
    void _handleSideStarted(const QString& text);
    void _handleSideDone(const QString& text);
    void _finishCalibration(CalibrationOutcome outcome);
    void _clearSideFlags();
    void _rereadCalibrationParameters();
    std::array<Side, 6> _sides();
    // The side a text of the vehicle names with its first word; null for another word.
    const Side* _sideOfText(const QString& text, const std::array<Side, 6>& sides) const;

    void _appendStatusLog(const QString& text);
    void _setProgress(const QVariant& value);
    void _setHelpText(const QString& text);
    void _setCalibrationButtonsEnabled(bool enabled);
    void _setShowOrientationCalArea(bool show);
    void _setWaitingForCancel(bool waiting);

    static constexpr int _rereadDelayMsecs = 1000;

    QQuickItem* _statusLog = nullptr;
    QQuickItem* _progressBar = nullptr;
    QQuickItem* _compassButton = nullptr;
    QQuickItem* _gyroButton = nullptr;
    QQuickItem* _accelButton = nullptr;
    QQuickItem* _airspeedButton = nullptr;
    QQuickItem* _levelButton = nullptr;
    QQuickItem* _cancelButton = nullptr;
    QQuickItem* _setOrientationsButton = nullptr;
    QQuickItem* _orientationCalAreaHelpText = nullptr;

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

    bool _gyroCalRunning = false;
    bool _magCalRunning = false;
    bool _accelCalRunning = false;
    bool _airspeedCalRunning = false;
    bool _levelCalRunning = false;
    bool _unsupportedCalVersion = false;
    QMetaObject::Connection _textMessageConnection;
};
