/*
 * Turns changes in the vehicle's state into speech and into values for the user interface.
 * _initNotifications connects the sources: the vehicle's own signals, the MAVLink protocol's link
 * statistics and the mission manager. The slots then announce flight mode and arming, smooth the
 * radio signal strength, copy the loss counters and drop old camera trigger points. A pre-arm
 * error expires through a single-shot timer unless it is reported again.
 */
#include "Vehicle.h"

#include "AudioOutput.h"
#include "FirmwarePlugin.h"
#include "MAVLinkProtocol.h"
#include "MissionManager.h"
#include "TavToolbox.h"

#include <cmath>
#include <iterator>

namespace {

constexpr int prearmErrorTimeoutMs = 35000;
constexpr uint8_t maxValidRssi = 100;
constexpr double rssiNewWeight = 0.1;
// Single precision, as the filter has always weighed its history.
constexpr float rssiHistoryWeight = 0.9f;
// The filtered value shrinks by a tenth per zero reading without reaching zero, and rounding up
// would show 1 for a long time; below this floor it counts as 0. From 1, the 22nd zero reading
// gets there (about 0.098).
constexpr double rssiFloor = 0.1;

// By MAV_TYPE, 0 to 27.
const char* const vehicleTypeNames[] = {
    QT_TRANSLATE_NOOP("Vehicle", "Generic micro air vehicle"),
    QT_TRANSLATE_NOOP("Vehicle", "Fixed wing aircraft"),
    QT_TRANSLATE_NOOP("Vehicle", "Quadrotor"),
    QT_TRANSLATE_NOOP("Vehicle", "Coaxial helicopter"),
    QT_TRANSLATE_NOOP("Vehicle", "Normal helicopter with tail rotor."),
    QT_TRANSLATE_NOOP("Vehicle", "Ground installation"),
    QT_TRANSLATE_NOOP("Vehicle", "Operator control unit / ground control station"),
    QT_TRANSLATE_NOOP("Vehicle", "Airship, controlled"),
    QT_TRANSLATE_NOOP("Vehicle", "Free balloon, uncontrolled"),
    QT_TRANSLATE_NOOP("Vehicle", "Rocket"),
    QT_TRANSLATE_NOOP("Vehicle", "Ground rover"),
    QT_TRANSLATE_NOOP("Vehicle", "Surface vessel, boat, ship"),
    QT_TRANSLATE_NOOP("Vehicle", "Submarine"),
    QT_TRANSLATE_NOOP("Vehicle", "Hexarotor"),
    QT_TRANSLATE_NOOP("Vehicle", "Octorotor"),
    QT_TRANSLATE_NOOP("Vehicle", "Tricopter"),
    QT_TRANSLATE_NOOP("Vehicle", "Flapping wing"),
    QT_TRANSLATE_NOOP("Vehicle", "Kite"),
    QT_TRANSLATE_NOOP("Vehicle", "Onboard companion controller"),
    QT_TRANSLATE_NOOP("Vehicle",
                      "Two-rotor VTOL using control surfaces in vertical operation in addition. Tailsitter"),
    QT_TRANSLATE_NOOP("Vehicle", "Quad-rotor VTOL using a V-shaped quad config in vertical operation. Tailsitter"),
    QT_TRANSLATE_NOOP("Vehicle", "Tiltrotor VTOL"),
    QT_TRANSLATE_NOOP("Vehicle", "VTOL Fixedrotor"),
    QT_TRANSLATE_NOOP("Vehicle", "VTOL Tailsitter"),
    QT_TRANSLATE_NOOP("Vehicle", "VTOL Tiltwing"),
    QT_TRANSLATE_NOOP("Vehicle", "VTOL reserved 5"),
    QT_TRANSLATE_NOOP("Vehicle", "Onboard gimbal"),
    QT_TRANSLATE_NOOP("Vehicle", "Onboard ADSB peripheral"),
};

} // namespace

QString Vehicle::vehicleTypeName() const
{
    // The type indexes the table directly, so a value such as -1 or 28 must stop here; it gives an
    // empty name.
    if (_vehicleType < 0 || _vehicleType >= static_cast<int>(std::size(vehicleTypeNames))) {
        return QString();
    }
    // The table holds untranslated text, marked under the context "Vehicle" that this tr() looks
    // up; translating on each call follows the current language.
    return tr(vehicleTypeNames[_vehicleType]);
}

void Vehicle::_initNotifications()
{
    _prearmErrorTimer.setSingleShot(true);
    _prearmErrorTimer.setInterval(prearmErrorTimeoutMs);
    connect(&_prearmErrorTimer, &QTimer::timeout, this, &Vehicle::_prearmErrorTimeout);
    connect(this, &Vehicle::flightModeChanged, this, &Vehicle::_handleFlightModeChanged);
    connect(this, &Vehicle::armedChanged, this, &Vehicle::_announceArmedChanged);
    connect(this, &Vehicle::remoteControlRSSIChanged, this, &Vehicle::_remoteControlRSSIChanged);
    connect(_mavlinkProtocol, &MAVLinkProtocol::mavlinkMessageStatus, this, &Vehicle::_mavlinkMessageStatus);
    connect(_missionManager, &MissionManager::newMissionItemsAvailable, this, &Vehicle::_clearCameraTriggerPoints);
    connect(_missionManager, &MissionManager::sendComplete, this, &Vehicle::_clearCameraTriggerPoints);
}

void Vehicle::_handleFlightModeChanged(const QString& flightMode)
{
    _toolbox->audioOutput()->say(tr("%1 %2 flight mode").arg(_vehicleIdSpeech(), flightMode).toLower());
    // Guided mode is derived from the flight mode, so its change is announced from here.
    emit guidedModeChanged(_firmwarePlugin->isGuidedMode(this));
}

void Vehicle::_announceArmedChanged(bool armed)
{
    _toolbox->audioOutput()->say(
        QStringLiteral("%1 %2").arg(_vehicleIdSpeech(), armed ? tr("armed") : tr("disarmed")).toLower());
    // Disarming keeps the position, which therefore stays that of the latest arming.
    if (armed) {
        _armedPosition = _coordinate;
        emit armedPositionChanged();
    }
}

// A repeated error restarts the timer: reported at 0 s and again at 20 s, it is cleared at 55 s.
// An empty text starts no timer, which is why the time-out can clear the error through this same
// method.
void Vehicle::setPrearmError(const QString& prearmError)
{
    _prearmError = prearmError;
    emit prearmErrorChanged(_prearmError);
    if (!_prearmError.isEmpty()) {
        _prearmErrorTimer.start();
    }
}

void Vehicle::_prearmErrorTimeout()
{
    setPrearmError(QString());
}

// A reading above 100 means none; the filter keeps its history through it.
void Vehicle::_remoteControlRSSIChanged(uint8_t rssi)
{
    int value = _unknownRcRSSI;
    if (rssi <= maxValidRssi) {
        // The first valid reading seeds the filter, so that the marker for "unknown" is never
        // averaged in as if it were a strength.
        if (_rcRSSIstore == _unknownRcRSSI) {
            _rcRSSIstore = rssi;
        }
        // A tenth of the new reading is added to nine tenths of the history: 50 after 80 gives
        // about 77. Rounding up also offsets the single-precision weight, which is slightly below
        // 0.9 and would otherwise let a steady 80 show as 79.
        _rcRSSIstore = rssi * rssiNewWeight + _rcRSSIstore * static_cast<double>(rssiHistoryWeight);
        value = _rcRSSIstore < rssiFloor ? 0 : static_cast<int>(std::ceil(_rcRSSIstore));
    }
    // Compares the rounded value, so small movements of the filter emit nothing.
    if (value != _rcRSSI) {
        _rcRSSI = value;
        emit rcRSSIChanged(_rcRSSI);
    }
}

void Vehicle::_mavlinkMessageStatus(int uasId, quint64 totalSent, quint64 totalReceived, quint64 totalLoss,
                                    float lossPercent)
{
    // The protocol's signal names the system it is about; figures of other vehicles are ignored.
    if (uasId != _id) {
        return;
    }
    _mavlinkSentCount = totalSent;
    _mavlinkReceivedCount = totalReceived;
    _mavlinkLossCount = totalLoss;
    _mavlinkLossPercent = lossPercent;
    // Emitted once, after all four values are stored, so that a listener reads a matching set.
    emit mavlinkStatusChanged();
}

// Runs both when new mission items are available and when a send completes, so points do not carry
// over from one mission to the next.
void Vehicle::_clearCameraTriggerPoints()
{
    _cameraTriggerPoints.deleteAllAndClear();
}

QVariantList Vehicle::staticCameraList() const
{
    return _firmwarePlugin ? _firmwarePlugin->cameraList(this) : QVariantList();
}
