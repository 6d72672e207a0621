/*
 * Sends the ground station's position to vehicles at the pace of one repeating timer. The
 * followTarget setting chooses the mode: in ModeAlways the timer simply runs, in
 * ModeFollowFlightMode it runs while at least one vehicle is in its firmware's follow mode, which
 * is checked again as vehicles come, go or signal a new flight mode. On a timeout,
 * _sendGCSMotionReport() takes the current position, builds one report with motionReport() and
 * passes it to the firmware plugin of each vehicle the mode admits.
 */
#include "FollowMe.h"

#include "AppSettings.h"
#include "Fact.h"
#include "FirmwarePlugin.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavLoggingCategory.h"
#include "TavPositionManager.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QGeoPositionInfo>

#include <algorithm>
#include <cmath>
#include <functional>

TAV_LOGGING_CATEGORY(FollowMeLog, "FollowMeLog")

namespace {

constexpr double degreesE7 = 1.0e7;
constexpr double pi = 3.141592653589793;
constexpr double degreesPerHalfTurn = 180;

// Degrees times 1e7, cut toward zero; a valid coordinate always fits.
int32_t degreesE7TowardZero(double degrees)
{
    // A latitude of 47.39774251 becomes 473977425.1 and then 473977425. The largest longitude,
    // 180, gives 1800000000, still below the int32_t limit of 2147483647; a value that does not
    // convert ends up as 0.
    return Tav::checkedIntegral<int32_t>(std::trunc(degrees * degreesE7)).value_or(0);
}

} // namespace

FollowMe::FollowMe(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _gcsMotionReportTimer(this)
{
    _gcsMotionReportTimer.setSingleShot(false);
}

void FollowMe::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    connect(&_gcsMotionReportTimer, &QTimer::timeout, this, &FollowMe::_sendGCSMotionReport);
    connect(toolbox->settingsManager()->appSettings()->followTarget(), &Fact::rawValueChanged, this,
            &FollowMe::_settingsChanged);
    // The signal above reports only later changes, so the stored setting is applied once by hand.
    _settingsChanged();
}

void FollowMe::_settingsChanged()
{
    _currentMode = _toolbox->settingsManager()->appSettings()->followTarget()->rawValue().toUInt();
    MultiVehicleManager* const multiVehicleManager = _toolbox->multiVehicleManager();
    switch (_currentMode) {
    case ModeNever:
        disconnect(multiVehicleManager, &MultiVehicleManager::vehicleAdded, this, &FollowMe::_vehicleAdded);
        disconnect(multiVehicleManager, &MultiVehicleManager::vehicleRemoved, this, &FollowMe::_vehicleRemoved);
        _stopReportTimer();
        break;
    case ModeAlways:
    case ModeFollowFlightMode:
        // Switching between the two following modes runs this again; without Qt::UniqueConnection
        // the slot would then be called twice per added vehicle.
        connect(multiVehicleManager, &MultiVehicleManager::vehicleAdded, this, &FollowMe::_vehicleAdded,
                Qt::UniqueConnection);
        connect(multiVehicleManager, &MultiVehicleManager::vehicleRemoved, this, &FollowMe::_vehicleRemoved,
                Qt::UniqueConnection);
        if (_currentMode == ModeAlways) {
            _startReportTimer();
        } else {
            // Coming from ModeAlways the timer may be running, and this stops it when no vehicle
            // is in its follow mode.
            _enableIfVehicleInFollow();
        }
        break;
    default:
        break;
    }
}

void FollowMe::_startReportTimer()
{
    // Flight mode changes call this repeatedly. A running timer is left alone, so its countdown is
    // not restarted; it also keeps its interval until it is stopped and started again.
    if (_gcsMotionReportTimer.isActive()) {
        return;
    }
    // A source that has not started yet reports an interval of 0, and a 0 ms
    // timer would fire at every pass of the event loop.
    const int sourceIntervalMs = _toolbox->positionManager()->updateInterval();
    // A source updating at 100 ms gives 100, one at 1000 ms gives 250, and one reporting 0 gives
    // 250 too.
    const int intervalMs = sourceIntervalMs > 0 ? std::min(sourceIntervalMs, maxReportIntervalMs)
                                                : maxReportIntervalMs;
    _gcsMotionReportTimer.start(intervalMs);
}

void FollowMe::_stopReportTimer()
{
    if (_gcsMotionReportTimer.isActive()) {
        _gcsMotionReportTimer.stop();
    }
}

void FollowMe::_vehicleAdded(Vehicle* vehicle)
{
    // Connected in ModeAlways as well, so the flight mode signals are already in place if the
    // setting later changes to ModeFollowFlightMode.
    connect(vehicle, &Vehicle::flightModeChanged, this, &FollowMe::_enableIfVehicleInFollow, Qt::UniqueConnection);
    _enableIfVehicleInFollow();
}

void FollowMe::_vehicleRemoved(Vehicle* vehicle)
{
    disconnect(vehicle, &Vehicle::flightModeChanged, this, &FollowMe::_enableIfVehicleInFollow);
    _enableIfVehicleInFollow();
}

void FollowMe::_enableIfVehicleInFollow()
{
    // In ModeAlways the timer runs whatever the flight modes are, so a vehicle leaving its follow
    // mode must not stop it.
    if (_currentMode == ModeAlways) {
        return;
    }
    const QList<Vehicle*> vehicles = _vehicles();
    if (std::any_of(vehicles.cbegin(), vehicles.cend(), &FollowMe::_isFollowFlightMode)) {
        _startReportTimer();
    } else {
        _stopReportTimer();
    }
}

bool FollowMe::_isFollowFlightMode(const Vehicle* vehicle)
{
    // A firmware without a follow mode names none, which no flight mode is.
    const QString followFlightMode = vehicle->firmwarePlugin()->followFlightMode();
    return !followFlightMode.isEmpty() && vehicle->flightMode() == followFlightMode;
}

QList<Vehicle*> FollowMe::_vehicles() const
{
    QList<Vehicle*> vehicles;
    const QmlObjectListModel* const model = _toolbox->multiVehicleManager()->vehicles();
    for (int i = 0; i < model->count(); ++i) {
        vehicles.append(model->value<Vehicle>(i));
    }
    return vehicles;
}

FollowMe::GCSMotionReport FollowMe::motionReport(const QGeoPositionInfo& positionInfo,
                                                 uint8_t& estimationCapabilities)
{
    GCSMotionReport report;
    // Assigned, not added to, so bits the caller left in the byte are dropped. An attribute the
    // source lacks leaves its report fields at 0, and the heading and velocity bits tell a
    // receiver whether those zeros are measurements.
    estimationCapabilities = EstimationPosition;
    const QGeoCoordinate coordinate = positionInfo.coordinate();
    report.latInt = degreesE7TowardZero(coordinate.latitude());
    report.lonInt = degreesE7TowardZero(coordinate.longitude());
    report.altMetersAMSL = coordinate.altitude();

    const bool hasDirection = positionInfo.hasAttribute(QGeoPositionInfo::Direction);
    if (hasDirection) {
        report.heading = positionInfo.attribute(QGeoPositionInfo::Direction);
        estimationCapabilities |= EstimationHeading;
    }
    // Ground speed can be split into north and east only with a direction. A speed of 5 m/s at 90
    // degrees gives a velocityX of about 0 and a velocityY of 5.
    if (hasDirection && positionInfo.hasAttribute(QGeoPositionInfo::GroundSpeed)) {
        const double groundSpeed = positionInfo.attribute(QGeoPositionInfo::GroundSpeed);
        const double directionRadians = report.heading * pi / degreesPerHalfTurn;
        report.velocityX = groundSpeed * std::cos(directionRadians);
        report.velocityY = groundSpeed * std::sin(directionRadians);
        estimationCapabilities |= EstimationVelocity;
    }
    if (positionInfo.hasAttribute(QGeoPositionInfo::VerticalSpeed)) {
        report.velocityZ = positionInfo.attribute(QGeoPositionInfo::VerticalSpeed);
    }
    if (positionInfo.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
        report.positionStdDev[0] = positionInfo.attribute(QGeoPositionInfo::HorizontalAccuracy);
        report.positionStdDev[1] = report.positionStdDev[0];
    }
    if (positionInfo.hasAttribute(QGeoPositionInfo::VerticalAccuracy)) {
        report.positionStdDev[2] = positionInfo.attribute(QGeoPositionInfo::VerticalAccuracy);
    }
    return report;
}

void FollowMe::_sendGCSMotionReport()
{
    const QGeoPositionInfo positionInfo = _toolbox->positionManager()->positionInfo();
    if (!positionInfo.isValid()) {
        return;
    }
    const QList<Vehicle*> vehicles = _vehicles();
    // The same predicate serves the early exit and the sending loop, so both agree on who
    // receives. The report is built once, which gives all receivers of one timeout identical data.
    std::function<bool(const Vehicle*)> receives;
    if (_currentMode == ModeAlways) {
        receives = [](const Vehicle*) { return true; };
    } else if (_currentMode == ModeFollowFlightMode) {
        receives = &FollowMe::_isFollowFlightMode;
    } else {
        return;
    }
    if (std::none_of(vehicles.cbegin(), vehicles.cend(), receives)) {
        return;
    }
    uint8_t estimationCapabilities = 0;
    const GCSMotionReport report = motionReport(positionInfo, estimationCapabilities);
    for (Vehicle* const vehicle : vehicles) {
        if (!receives(vehicle)) {
            continue;
        }
        qCDebug(FollowMeLog) << "sendGCSMotionReport latInt:lonInt:altMetersAMSL" << report.latInt << report.lonInt
                             << report.altMetersAMSL;
        vehicle->firmwarePlugin()->sendGCSMotionReport(vehicle, report, estimationCapabilities);
    }
}
