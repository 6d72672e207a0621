/*
 * Runs a simulated bootloader device behind a pseudo-terminal on its own thread. start() opens the
 * link, connects it and moves it to the thread; from then on received bytes go to the device, and
 * its answer goes back over the link. The test thread reads the device's records through the
 * accessors, which share one mutex with the receiving side.
 */
#include "SimulatedBootloader.h"

#include "SimulatedPtyLink.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

#include <memory>

namespace {

// One 72-byte sentence every 15 ms makes about 4800 bytes per second.
constexpr int streamIntervalMs = 15;

} // namespace

SimulatedBootloader::SimulatedBootloader(const SimulatedBootloaderDevice::Config& config, QObject* parent)
    : QObject(parent)
    , _streaming(config.fault == SimulatedBootloaderDevice::Fault::Streaming)
    , _device(config)
{
    _thread.setObjectName(QStringLiteral("SimulatedBootloader"));
}

SimulatedBootloader::~SimulatedBootloader()
{
    // The thread must have ended before the members go, because the link's callbacks use this
    // object's device and mutex. Both calls return at once if the thread never ran.
    _thread.quit();
    _thread.wait();
}

std::unique_ptr<SimulatedBootloader> SimulatedBootloader::started(const SimulatedBootloaderDevice::Config& config)
{
    auto board = std::make_unique<SimulatedBootloader>(config);
    QString errorString;
    if (!board->start(errorString)) {
        qWarning() << "The simulated board did not start:" << errorString;
        return nullptr;
    }
    return board;
}

bool SimulatedBootloader::start(QString& errorString)
{
    // Owned here until the terminal is open, so a failure deletes the link and leaves the thread
    // unstarted.
    auto link = std::make_unique<SimulatedPtyLink>();
    if (!link->open(errorString)) {
        return false;
    }
    _portName = link->portName();
    _link = link.release();
    // With the link as context the lambda runs on the link's thread, although it is connected
    // before the move.
    connect(_link, &SimulatedVehicleLink::bytesReceived, _link, [this](const QByteArray& bytes) { _receive(bytes); });
    // The link is deleted on its thread once the thread's loop has ended.
    connect(&_thread, &QThread::finished, _link, &QObject::deleteLater);
    if (_streaming) {
        // Some 5 kB/s of sentences, never a pause long enough to end a wait.
        auto* timer = new QTimer(_link);
        timer->setInterval(streamIntervalMs);
        connect(timer, &QTimer::timeout, _link, [this] { _stream(); });
        // A timer must be started from its own thread, hence the start on the thread's signal. As
        // the link's child it moves along with it.
        connect(&_thread, &QThread::started, timer, qOverload<>(&QTimer::start));
    }
    _link->moveToThread(&_thread);
    _thread.start();
    return true;
}

void SimulatedBootloader::_receive(const QByteArray& bytes)
{
    QByteArray answer;
    bool unplugged = false;
    {
        QMutexLocker locker(&_mutex);
        answer = _device.receive(bytes);
        unplugged = _device.unplugged();
    }
    // An unplugged board hangs up and drops even the answers to commands that came earlier in the
    // same bytes. The link is used after the lock is released, so the accessors wait only for the
    // device.
    if (unplugged) {
        _link->hangUp();
    } else if (!answer.isEmpty()) {
        _link->writeBytes(answer);
    }
}

void SimulatedBootloader::_stream()
{
    // Touches no device state, so it needs no lock.
    _link->writeBytes(QByteArrayLiteral("$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n"));
}

QByteArray SimulatedBootloader::flash() const
{
    // The copy is made under the lock, so the caller gets one consistent state while the board
    // goes on answering.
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
