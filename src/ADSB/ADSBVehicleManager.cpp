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
    if (!ok || port < 1 || port > maxPort) {
        _tcpError(tr("Invalid server port: %1").arg(portText));
        return;
    }
    qRegisterMetaType<ADSBVehicle::ADSBVehicleInfo_t>("ADSBVehicle::ADSBVehicleInfo_t");
    _tcpLink = new ADSBTCPLink(settings->adsbServerHostAddress()->rawValue().toString(), port, this);
    connect(_tcpLink, &ADSBTCPLink::adsbVehicleUpdate, this, &ADSBVehicleManager::adsbVehicleUpdate,
            Qt::QueuedConnection);
    connect(_tcpLink, &ADSBTCPLink::error, this, &ADSBVehicleManager::_tcpError, Qt::QueuedConnection);
}

void ADSBVehicleManager::adsbVehicleUpdate(const ADSBVehicle::ADSBVehicleInfo_t& vehicleInfo)
{
    const uint32_t icaoAddress = vehicleInfo.icaoAddress;
    if (ADSBVehicle* const known = _adsbVehicleMap.value(icaoAddress)) {
        known->update(vehicleInfo);
        return;
    }
    if (!(vehicleInfo.availableMask & ADSBVehicle::LocationValid)) {
        return;
    }
    auto* const adsbVehicle = new ADSBVehicle(icaoAddress, _clock, this);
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
    for (int i = _adsbVehicles.count() - 1; i >= 0; --i) {
        auto* const adsbVehicle = _adsbVehicles.value<ADSBVehicle>(i);
        if (!adsbVehicle->expired()) {
            continue;
        }
        qCDebug(ADSBVehicleManagerLog) << "Expired " << QString::number(adsbVehicle->icaoAddress(), 16);
        _adsbVehicles.removeAt(i);
        _adsbVehicleMap.remove(static_cast<uint32_t>(adsbVehicle->icaoAddress()));
        adsbVehicle->deleteLater();
    }
}
