#pragma once

#include "SensorsCalibrationController.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QQuickItem>
#include <QTimer>

#include <array>

Q_DECLARE_LOGGING_CATEGORY(SensorsComponentControllerLog)

// The controller of the PX4 sensor calibration page: starts a calibration on
// the vehicle and follows it through the vehicle's "[cal] " status texts,
// which it turns into the state of the sides, the progress, the help text
// and the log of the items the page hands it.
class SensorsComponentController : public SensorsCalibrationController {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* compassButton MEMBER _compassButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* gyroButton MEMBER _gyroButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* accelButton MEMBER _accelButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* airspeedButton MEMBER _airspeedButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* levelButton MEMBER _levelButton NOTIFY calibrationItemsChanged)
    Q_PROPERTY(QQuickItem* setOrientationsButton MEMBER _setOrientationsButton NOTIFY calibrationItemsChanged)

public:
    enum CalibrationOutcome { OutcomeSucceeded = 0, OutcomeFailed = 1, OutcomeCancelled = 2 };
    Q_ENUM(CalibrationOutcome)

    // How long a calibration start waits for the vehicle to say it started;
    // a refusal, which the vehicle's answer alone tells, ends the wait at once.
    struct Timing {
        int startAnswerMsecs = 5000;
    };

    SensorsComponentController();

    void setTiming(const Timing& timing) { _timing = timing; }
    // Whether a calibration start waits for the vehicle to say it started;
    // the expiry ends the wait at once as its deadline would. Tests of the
    // deadline hold the timing long and expire the wait once the vehicle has
    // had the start, rather than race a short deadline against the vehicle.
    bool startAnswerPending() const { return _startAnswerTimer.isActive(); }
    void expireStartAnswer();

    Q_INVOKABLE void calibrateCompass();
    Q_INVOKABLE void calibrateGyro();
    Q_INVOKABLE void calibrateAccel();
    Q_INVOKABLE void calibrateLevel();
    Q_INVOKABLE void calibrateAirspeed();
    Q_INVOKABLE void cancelCalibration();
    Q_INVOKABLE void resetFactoryParameters();

signals:
    void magCalComplete();

private slots:
    void _calibrationAnswered(int request, int result, int failureCode);

private:
    void _handleStatusText(int uasId, int severity, const QString& text) override;

    // The four flags of one side.
    struct Side {
        bool* done;
        bool* visible;
        bool* inProgress;
        bool* rotate;
    };

    void _startCalibration(Vehicle::CalibrationType type);
    void _startSent() override;
    void _beginStatusCapture();
    void _startAnswerTimedOut();
    void _handleCalibrationStarted(const QString& arguments);
    void _handleSideStarted(const QString& text);
    void _handleSideDone(const QString& text);
    void _finishCalibration(CalibrationOutcome outcome);
    void _clearSideFlags();
    static void _rereadCalibrationParameters(ParameterManager* parameters);
    static void _resetResult(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
        Vehicle::MavCmdResultFailureCode_t failureCode);
    std::array<Side, 6> _sides();
    // The side a text of the vehicle names with its first word; null for another word.
    const Side* _sideOfText(const QString& text, const std::array<Side, 6>& sides) const;

    void _setCalibrationButtonsEnabled(bool enabled);

    static constexpr int _rereadDelayMsecs = 1000;

    QQuickItem* _compassButton = nullptr;
    QQuickItem* _gyroButton = nullptr;
    QQuickItem* _accelButton = nullptr;
    QQuickItem* _airspeedButton = nullptr;
    QQuickItem* _levelButton = nullptr;
    QQuickItem* _setOrientationsButton = nullptr;

    bool _gyroCalRunning = false;
    bool _magCalRunning = false;
    bool _accelCalRunning = false;
    bool _airspeedCalRunning = false;
    bool _levelCalRunning = false;
    bool _unsupportedCalVersion = false;

    QTimer _startAnswerTimer;
    Timing _timing;
};
