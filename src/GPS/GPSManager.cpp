/*
 * Turns the stored RTK settings into a base-station description, starts a GPSProvider with it and
 * links the provider's signals to a new RTCMMavlink and to the manager itself. connectGPS() runs
 * disconnectGPS() first, so the manager holds one receiver at most. Provider and forwarder are
 * created and given up as a pair, through raw pointers that disconnectGPS() clears. A provider
 * that does not end in time is cut loose and deletes itself later.
 */
#include "GPSManager.h"

#include "Fact.h"
#include "GPSProvider.h"
#include "RTCMMavlink.h"
#include "RTKSettings.h"
#include "SettingsManager.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <cmath>

namespace {

// Matches on part of the name in any letter case; a name that matches neither brand, an empty one
// included, is served as u-blox.
GPSProvider::GPSType typeForBoard(const QString& boardName)
{
    if (boardName.contains(QLatin1String("trimble"), Qt::CaseInsensitive)) {
        qCDebug(RTKGPSLog) << "Connecting Trimble device";
        return GPSProvider::GPSType::Trimble;
    }
    if (boardName.contains(QLatin1String("septentrio"), Qt::CaseInsensitive)) {
        qCDebug(RTKGPSLog) << "Connecting Septentrio device";
        return GPSProvider::GPSType::Septentrio;
    }
    qCDebug(RTKGPSLog) << "Connecting U-blox device";
    return GPSProvider::GPSType::UBlox;
}

} // namespace

GPSManager::GPSManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
    // The provider emits these types from its own thread, and a queued connection can only carry
    // types that are registered.
    qRegisterMetaType<GPSPositionMessage>("GPSPositionMessage");
    qRegisterMetaType<GPSSatelliteMessage>("GPSSatelliteMessage");
}

GPSManager::~GPSManager()
{
    disconnectGPS();
}

bool GPSManager::isConnected() const
{
    // A thread that ended by itself leaves the pointer set until the next disconnectGPS(), so the
    // pointer alone does not prove a connection.
    return _gpsProvider && _gpsProvider->isRunning();
}

double GPSManager::_settingValue(Fact* fact)
{
    bool ok = false;
    const double value = fact->rawValue().toDouble(&ok);
    const QVariant min = fact->rawMin();
    const QVariant max = fact->rawMax();
    // A bound that is not set is not checked. NaN and infinity are refused first, since a setting
    // without bounds would let them through.
    if (ok && std::isfinite(value) && (!min.isValid() || value >= min.toDouble())
        && (!max.isValid() || value <= max.toDouble())) {
        return value;
    }
    qCWarning(RTKGPSLog) << "RTK setting" << fact->name() << "holds" << fact->rawValue()
                         << "which is out of range, using" << fact->rawDefaultValue();
    return fact->rawDefaultValue().toDouble();
}

void GPSManager::connectGPS(const QString& device, const QString& gpsType)
{
    const GPSProvider::GPSType type = typeForBoard(gpsType);
    disconnectGPS();

    RTKSettings* settings = _toolbox->settingsManager()->rtkSettings();
    GPSProvider::BaseStation baseStation;
    baseStation.fixedAccuracy = static_cast<float>(_settingValue(settings->fixedBasePositionAccuracy()));
    baseStation.fixedAltitude = static_cast<float>(_settingValue(settings->fixedBasePositionAltitude()));
    // Kept as double: near 150 degrees a float moves in steps of about 0.000015 degrees, some 1.7
    // m at the equator.
    baseStation.fixedLongitude = _settingValue(settings->fixedBasePositionLongitude());
    baseStation.fixedLatitude = _settingValue(settings->fixedBasePositionLatitude());
    baseStation.useFixedBase = settings->useFixedBasePosition()->rawValue().toBool();
    baseStation.surveyInDuration = static_cast<int>(_settingValue(settings->surveyInMinObservationDuration()));
    baseStation.surveyInAccuracy = _settingValue(settings->surveyInAccuracyLimit());

    _gpsProvider = new GPSProvider(device, type, true, baseStation);
    _rtcmMavlink = new RTCMMavlink(_toolbox);

    // Wired before it starts: a port that fails at once still reports the disconnect.
    connect(_gpsProvider, &GPSProvider::RTCMDataUpdate, _rtcmMavlink, &RTCMMavlink::RTCMDataUpdate);
    connect(_gpsProvider, &GPSProvider::positionUpdate, this, &GPSManager::GPSPositionUpdate);
    connect(_gpsProvider, &GPSProvider::satelliteInfoUpdate, this, &GPSManager::GPSSatelliteUpdate);
    connect(_gpsProvider, &QThread::finished, this, &GPSManager::onDisconnect);
    connect(_gpsProvider, &GPSProvider::surveyInStatus, this, &GPSManager::surveyInStatus);
    _gpsProvider->start();

    // Tells that the thread was started, not that the port opened or the receiver answered. If the
    // port fails, onDisconnect() follows through the event loop, hence after this signal.
    emit onConnect();
}

void GPSManager::disconnectGPS()
{
    if (_gpsProvider) {
        GPSProvider* const provider = _gpsProvider;
        // Cleared before the wait, so a slot that runs on the onDisconnect() below finds no
        // receiver here.
        _gpsProvider = nullptr;
        provider->requestStop();
        // Blocks the calling thread for up to two seconds; the stop must be requested before it,
        // or run() would have no reason to end.
        if (!provider->wait(_threadExitWaitMs)) {
            qWarning() << "Failed to wait for GPS thread exit. Consider increasing the timeout";
            // It is no longer this manager's receiver: what it still says,
            // its end included, would be taken for the next one's.
            disconnect(provider, nullptr, this, nullptr);
            emit onDisconnect();
            // Deleting a thread that still runs aborts the program: it goes once
            // it has ended, also when that happened just now.
            connect(provider, &QThread::finished, provider, &QObject::deleteLater);
            if (provider->isFinished()) {
                provider->deleteLater();
            }
        } else {
            delete provider;
        }
    }
    // Runs on the GUI thread like the forwarder's slot; frames still queued
    // for it go with it.
    delete _rtcmMavlink;
    _rtcmMavlink = nullptr;
}

void GPSManager::GPSPositionUpdate(const GPSPositionMessage& message)
{
    qCDebug(RTKGPSLog) << QStringLiteral("GPS: got position update: alt=%1, long=%2, lat=%3")
                              .arg(message.position.altitudeMsl)
                              .arg(message.position.longitude)
                              .arg(message.position.latitude);
}

void GPSManager::GPSSatelliteUpdate(const GPSSatelliteMessage& message)
{
    qCDebug(RTKGPSLog) << QStringLiteral("GPS: got satellite info update, %1 satellites").arg(message.satellites.count);
    emit satelliteUpdate(message.satellites.count);
}
