#include "TavPositionManager.h"

#include "TavLoggingCategory.h"

#include <QGeoPositionInfo>
#include <QIODevice>
#include <QNmeaPositionInfoSource>

TAV_LOGGING_CATEGORY(TavPositionManagerLog, "TavPositionManagerLog")

TavPositionManager::TavPositionManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void TavPositionManager::setNmeaDevice(QIODevice* device)
{
    _dropNmeaSource();
    if (!device) {
        return;
    }
    _nmeaSource = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode, this);
    _nmeaSource->setDevice(device);
    // The source would read a device that no longer exists.
    connect(device, &QObject::destroyed, _nmeaSource, [this] { _dropNmeaSource(); });
    connect(_nmeaSource, &QNmeaPositionInfoSource::positionUpdated, this, &TavPositionManager::_positionUpdated);
    connect(_nmeaSource, QOverload<QGeoPositionInfoSource::Error>::of(&QGeoPositionInfoSource::error), this,
            [device](QGeoPositionInfoSource::Error error) {
                qCWarning(TavPositionManagerLog) << "NMEA position source failed:" << error << device->errorString();
            });
    _nmeaSource->startUpdates();
}

QIODevice* TavPositionManager::nmeaDevice() const
{
    return _nmeaSource ? _nmeaSource->device() : nullptr;
}

void TavPositionManager::_dropNmeaSource()
{
    if (!_nmeaSource) {
        return;
    }
    _nmeaSource->stopUpdates();
    delete _nmeaSource;
    _nmeaSource = nullptr;
}

void TavPositionManager::_positionUpdated(const QGeoPositionInfo& update)
{
    if (update.isValid()) {
        emit gcsPositionChanged(update.coordinate());
    }
}
