#include "SimulatedBootloader.h"

#include "SimulatedPtyLink.h"

#include <QMutexLocker>

#include <memory>

SimulatedBootloader::SimulatedBootloader(const SimulatedBootloaderDevice::Config& config, QObject* parent)
    : QObject(parent)
    , _device(config)
{
    _thread.setObjectName(QStringLiteral("SimulatedBootloader"));
}

SimulatedBootloader::~SimulatedBootloader()
{
    _thread.quit();
    _thread.wait();
}

bool SimulatedBootloader::start(QString& errorString)
{
    auto link = std::make_unique<SimulatedPtyLink>();
    if (!link->open(errorString)) {
        return false;
    }
    _portName = link->portName();
    _link = link.release();
    connect(_link, &SimulatedVehicleLink::bytesReceived, _link, [this](const QByteArray& bytes) { _receive(bytes); });
    // The link is deleted on its thread once the thread's loop has ended.
    connect(&_thread, &QThread::finished, _link, &QObject::deleteLater);
    _link->moveToThread(&_thread);
    _thread.start();
    return true;
}

void SimulatedBootloader::_receive(const QByteArray& bytes)
{
    QByteArray answer;
    {
        QMutexLocker locker(&_mutex);
        answer = _device.receive(bytes);
    }
    if (!answer.isEmpty()) {
        _link->writeBytes(answer);
    }
}

QByteArray SimulatedBootloader::flash() const
{
    QMutexLocker locker(&_mutex);
    return _device.flash();
}

QList<SimulatedBootloaderDevice::Command> SimulatedBootloader::commands() const
{
    QMutexLocker locker(&_mutex);
    return _device.commands();
}

QByteArray SimulatedBootloader::received() const
{
    QMutexLocker locker(&_mutex);
    return _device.received();
}

int SimulatedBootloader::bootCount() const
{
    QMutexLocker locker(&_mutex);
    return _device.bootCount();
}

int SimulatedBootloader::radioRebootCount() const
{
    QMutexLocker locker(&_mutex);
    return _device.radioRebootCount();
}
