/*
 * Maintains the list of aircraft that reports describe. Reports arrive at adsbVehicleUpdate(),
 * from the server link through a queued connection, and either update a known aircraft or create
 * one. A list model for display and a hash for lookup by address hold the same objects, so
 * additions and removals must touch both. A repeating timer removes expired aircraft, and a full
 * list gives up its stalest entry before a new one goes in.
 */
#include "ADSBVehicleManager.h"

#include "ADSBTCPLink.h"
#include "ADSBVehicleManagerSettings.h"
#include "Fact.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QElapsedTimer>

#include <limits>

ADSBVehicleManager::ADSBVehicleManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _adsbVehicles(this)
    , _cleanupTimer(this)
{
    // The timer is shared because std::function copies its target: the copies of the clock handed
    // to the aircraft then read one common start time.
    auto monotonic = std::make_shared<QElapsedTimer>();
    monotonic->start();
    _clock = [monotonic] { return monotonic->elapsed(); };
}

void ADSBVehicleManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    connect(&_cleanupTimer, &QTimer::timeout, this, &ADSBVehicleManager::_cleanupStaleVehicles);
    _cleanupTimer.setSingleShot(false);
    _cleanupTimer.start(cleanupIntervalMs);

    ADSBVehicleManagerSettings* const settings = toolbox->settingsManager()->adsbVehicleManagerSettings();
    if (settings->adsbServerConnectEnabled()->rawValue().toBool()) {
        _connectToServer();
    }
}

void ADSBVehicleManager::setClock(ADSBVehicle::Clock clock)
{
    _clock = std::move(clock);
}

void ADSBVehicleManager::_connectToServer()
{
    ADSBVehicleManagerSettings* const settings = _toolbox->settingsManager()->adsbVehicleManagerSettings();
    const QString portText = settings->adsbServerPort()->rawValue().toString();
    bool ok = false;
    const int port = portText.toInt(&ok);
    constexpr int maxPort = std::numeric_limits<quint16>::max();
    // The link narrows the port to 16 bits, so a value outside 1 to 65535 has to stop here; 65537
    // would otherwise turn into port 1.
    if (!ok || port < 1 || port > maxPort) {
        _tcpError(tr("Invalid server port: %1").arg(portText));
        return;
    }
    // A queued connection stores its arguments by metatype, so the type is registered before the
    // connection is made.
    qRegisterMetaType<ADSBVehicle::ADSBVehicleInfo_t>("ADSBVehicle::ADSBVehicleInfo_t");
    _tcpLink = new ADSBTCPLink(settings->adsbServerHostAddress()->rawValue().toString(), port, this);
    connect(_tcpLink, &ADSBTCPLink::adsbVehicleUpdate, this, &ADSBVehicleManager::adsbVehicleUpdate,
            Qt::QueuedConnection);
    connect(_tcpLink, &ADSBTCPLink::error, this, &ADSBVehicleManager::_tcpError, Qt::QueuedConnection);
}

void ADSBVehicleManager::adsbVehicleUpdate(const ADSBVehicle::ADSBVehicleInfo_t& report)
{
    // Both feeds carry altitudes no aircraft reports (a field's extreme
    // value, a unit mix-up); the rest of such a report still holds.
    ADSBVehicle::ADSBVehicleInfo_t vehicleInfo = report;
    // The range test is negated so that a NaN altitude, for which both comparisons are false, is
    // rejected as well.
    if ((vehicleInfo.availableMask & ADSBVehicle::AltitudeValid)
        && !(vehicleInfo.altitude >= ADSBVehicle::minAltitudeMetres
             && vehicleInfo.altitude <= ADSBVehicle::maxAltitudeMetres)) {
        vehicleInfo.availableMask &= ~uint32_t(ADSBVehicle::AltitudeValid);
    }
    const uint32_t icaoAddress = vehicleInfo.icaoAddress;
    if (ADSBVehicle* const known = _adsbVehicleMap.value(icaoAddress)) {
        known->update(vehicleInfo);
        return;
    }
    // An unknown address enters the list with a position; a call sign or track alone does not
    // create an aircraft.
    if (!(vehicleInfo.availableMask & ADSBVehicle::LocationValid)) {
        return;
    }
    if (_adsbVehicles.count() >= maxVehicles) {
        _dropStalestVehicle();
    }
    auto* const adsbVehicle = new ADSBVehicle(icaoAddress, _clock, this);
    // Updating before the append means the model receives a filled object, and its time stamp is
    // set before _dropStalestVehicle() can compare it.
    adsbVehicle->update(vehicleInfo);
    _adsbVehicleMap.insert(icaoAddress, adsbVehicle);
    _adsbVehicles.append(adsbVehicle);
    qCDebug(ADSBVehicleManagerLog) << "Added " << QString::number(icaoAddress, 16);
}

void ADSBVehicleManager::_tcpError(const QString& errorMsg)
{
    _app->showAppMessage(tr("ADSB Server Error: %1").arg(errorMsg));
}

void ADSBVehicleManager::_cleanupStaleVehicles()
{
    // Runs backwards because a removal shifts the later rows down, which would make a forward loop
    // skip one.
    for (int i = _adsbVehicles.count() - 1; i >= 0; --i) {
        auto* const adsbVehicle = _adsbVehicles.value<ADSBVehicle>(i);
        if (!adsbVehicle->expired()) {
            continue;
        }
        qCDebug(ADSBVehicleManagerLog) << "Expired " << QString::number(adsbVehicle->icaoAddress(), 16);
        _removeVehicle(i);
    }
    if (_adsbVehicles.count() < maxVehicles) {
        _fullReported = false;
    }
}

void ADSBVehicleManager::_dropStalestVehicle()
{
    if (!_fullReported) {
        qCWarning(ADSBVehicleManagerLog) << "ADSB traffic holds" << maxVehicles
                                         << "aircraft, the ones heard of longest ago make room for new ones";
        _fullReported = true;
    }
    // Row 0 must exist, which holds because the caller comes here with a full list. On equal times
    // the lower row goes.
    int stalest = 0;
    qint64 stalestUpdateMs = _adsbVehicles.value<ADSBVehicle>(0)->lastUpdateMs();
    for (int i = 1; i < _adsbVehicles.count(); ++i) {
        const qint64 lastUpdateMs = _adsbVehicles.value<ADSBVehicle>(i)->lastUpdateMs();
        if (lastUpdateMs < stalestUpdateMs) {
            stalest = i;
            stalestUpdateMs = lastUpdateMs;
        }
    }
    _removeVehicle(stalest);
}

void ADSBVehicleManager::_removeVehicle(int index)
{
    auto* const adsbVehicle = _adsbVehicles.value<ADSBVehicle>(index);
    // The pointer is fetched first, as the row is gone afterwards. An entry left in the hash would
    // hand a deleted object to the next report, and deleteLater() puts off the deletion until
    // control returns to the event loop.
    _adsbVehicles.removeAt(index);
    _adsbVehicleMap.remove(static_cast<uint32_t>(adsbVehicle->icaoAddress()));
    adsbVehicle->deleteLater();
}
