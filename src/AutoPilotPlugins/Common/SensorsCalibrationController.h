#pragma once

#include "FactPanelController.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QQuickItem>

Q_DECLARE_LOGGING_CATEGORY(SensorsCalibrationControllerLog)

// What the PX4 and the ArduPilot sensors pages share: the items the page
// hands over (log, progress bar, Cancel button, help text), the six-side
// orientation picture, the wait for a cancel, the link check, the vehicle's
// status texts, shown as plain text, and the calibration start the vehicle
// may hold. GUI thread.
class SensorsCalibrationController : public FactPanelController
{
    Q_OBJECT
    // The page's own items, which it hands over once.
    Q_PROPERTY(QQuickItem* statusLog MEMBER _statusLog NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* progressBar MEMBER _progressBar NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* cancelButton MEMBER _cancelButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* orientationCalAreaHelpText MEMBER _orientationCalAreaHelpText NOTIFY calibrationItemsChanged)

    Q_PROPERTY(bool showOrientationCalArea MEMBER _showOrientationCalArea NOTIFY showOrientationCalAreaChanged)
    Q_PROPERTY(bool waitingForCancel MEMBER _waitingForCancel NOTIFY waitingForCancelChanged)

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

public:
    SensorsCalibrationController();

    // True exactly when the vehicle's primary link is a UDP link.
    Q_INVOKABLE bool usingUDPLink() const;
    // A start waits, unsent, for the answer of an earlier calibration command.
    bool startHeld() const;

signals:
    void calibrationItemsChanged();
    // The page may clear its status log.
    void resetStatusTextArea();
    void showOrientationCalAreaChanged();
    void waitingForCancelChanged();
    void orientationCalSidesDoneChanged();
    void orientationCalSidesVisibleChanged();
    void orientationCalSidesInProgressChanged();
    void orientationCalSidesRotateChanged();

protected:
    // A status text of the vehicle, unescaped, while the capture runs.
    virtual void _handleStatusText(int uasId, int severity, const QString& text) = 0;
    // Asks the vehicle for the start, which it holds, and the log says so,
    // while it owes the answer of an earlier calibration command: as the
    // vehicle answers in order, that answer would come first.
    void _askCalibrationStart(Vehicle::CalibrationType type);
    // The start asked for went out.
    virtual void _startSent() = 0;
    void _startStatusTextCapture();
    void _stopStatusTextCapture();

    void _appendStatusLog(const QString& text);
    void _setProgress(double value);
    void _setHelpText(const QString& text);
    void _setButtonEnabled(QQuickItem* button, bool enabled);
    void _setShowOrientationCalArea(bool show);
    void _setWaitingForCancel(bool waiting);

    // The start asked for, whose answer the vehicle still owes this page; 0
    // for none. An answer to any other request is not this page's.
    int _request = 0;

    QQuickItem* _statusLog = nullptr;
    QQuickItem* _progressBar = nullptr;
    QQuickItem* _cancelButton = nullptr;
    QQuickItem* _orientationCalAreaHelpText = nullptr;

    bool _showOrientationCalArea = false;
    bool _waitingForCancel = false;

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

private slots:
    void _heldStartSent(int request);

private:
    QMetaObject::Connection _textMessageConnection;
};
