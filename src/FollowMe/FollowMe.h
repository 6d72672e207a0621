#pragma once

#include "TavTool.h"

#include <QLoggingCategory>
#include <QTimer>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(FollowMeLog)

class QGeoPositionInfo;
class Vehicle;

// Streams the ground station's own position to vehicles, so that a vehicle
// in its follow flight mode can follow the operator. The setting
// followTarget decides to which vehicles and when.
class FollowMe : public TavTool
{
    Q_OBJECT

public:
    // The ground station's position as handed to a vehicle's firmware plugin.
    struct GCSMotionReport {
        int32_t latInt = 0; // degrees * 1e7, cut toward zero
        int32_t lonInt = 0; // degrees * 1e7, cut toward zero
        double altMetersAMSL = 0;
        double heading = 0; // degrees
        double velocityX = 0; // north, m/s
        double velocityY = 0; // east, m/s
        double velocityZ = 0; // m/s
        double positionStdDev[3] = {};
    };

    // Estimation-capability bits sent with a report.
    enum EstimationCapability : uint8_t {
        EstimationPosition = 1 << 0,
        EstimationVelocity = 1 << 1,
        EstimationHeading = 1 << 4,
    };

    // Values of the setting followTarget.
    enum Mode : uint32_t {
        ModeNever = 0,
        ModeAlways = 1,
        ModeFollowFlightMode = 2,
    };

    FollowMe(TavApplication* app, TavToolbox* toolbox);

    void setToolbox(TavToolbox* toolbox) override;

    // The record of one ground-station report and its capability byte.
    static GCSMotionReport motionReport(const QGeoPositionInfo& positionInfo, uint8_t& estimationCapabilities);

    // The report interval when the position source updates no faster.
    static constexpr int maxReportIntervalMs = 250;

private slots:
    void _sendGCSMotionReport();
    void _settingsChanged();
    void _vehicleAdded(Vehicle* vehicle);
    void _vehicleRemoved(Vehicle* vehicle);
    void _enableIfVehicleInFollow();

private:
    void _startReportTimer();
    void _stopReportTimer();
    static bool _isFollowFlightMode(const Vehicle* vehicle);
    QList<Vehicle*> _vehicles() const;

    QTimer _gcsMotionReportTimer;
    uint32_t _currentMode = ModeNever;
};
