#include "GPSManager.h"

#include "GPSProvider.h"
#include "TavLoggingCategory.h"

namespace {

GPSProvider::GPSType typeForBoard(const QString& boardName)
{
    if (boardName.contains(QLatin1String("trimble"), Qt::CaseInsensitive)) {
        return GPSProvider::GPSType::Ashtech;
    }
    if (boardName.contains(QLatin1String("septentrio"), Qt::CaseInsensitive)) {
        return GPSProvider::GPSType::Septentrio;
    }
    return GPSProvider::GPSType::UBlox;
}

} // namespace

GPSManager::GPSManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

GPSManager::~GPSManager()
{
    disconnectGPS();
}

bool GPSManager::connected() const
{
    return _gpsProvider && _gpsProvider->isRunning();
}

void GPSManager::connectGPS(const QString& device, const QString& gpsType)
{
    disconnectGPS();
    qCDebug(RTKGPSLog) << "Connecting RTK GPS on" << device << gpsType;
    _gpsProvider = new GPSProvider(device, typeForBoard(gpsType));
    _gpsProvider->start();
}

void GPSManager::disconnectGPS()
{
    if (!_gpsProvider) {
        return;
    }
    GPSProvider* const provider = _gpsProvider;
    _gpsProvider = nullptr;
    provider->quit();
    if (!provider->wait(_threadExitWaitMs)) {
        qCWarning(RTKGPSLog) << "Failed to wait for GPS thread exit. Consider increasing the timeout";
        // Deleting a thread that still runs aborts the program: it goes once
        // it has ended, also when that happened just now.
        connect(provider, &QThread::finished, provider, &QObject::deleteLater);
        if (provider->isFinished()) {
            provider->deleteLater();
        }
        return;
    }
    delete provider;
}
