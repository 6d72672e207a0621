#pragma once

#include "SimulatedBootloaderDevice.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <memory>

class SimulatedPtyLink;

// A board in its bootloader at the far end of a pseudo-terminal, answering
// on a thread of its own so that the ground station may block while it
// waits for the answers.
class SimulatedBootloader : public QObject
{
    Q_OBJECT

public:
    explicit SimulatedBootloader(const SimulatedBootloaderDevice::Config& config, QObject* parent = nullptr);
    ~SimulatedBootloader() override;

    // Null, after a warning that says why, when the board could not start.
    static std::unique_ptr<SimulatedBootloader> started(const SimulatedBootloaderDevice::Config& config);

    bool start(QString& errorString);
    // The terminal the ground station opens as its serial port.
    QString portName() const { return _portName; }

    QByteArray flash() const;
    QList<SimulatedBootloaderDevice::Command> commands() const;
    // Every byte the board was sent, in order.
    QByteArray received() const;
    int bootCount() const;
    int radioRebootCount() const;

private:
    void _receive(const QByteArray& bytes);
    void _stream();

    QThread _thread;
    SimulatedPtyLink* _link = nullptr;
    QString _portName;
    const bool _streaming;
    mutable QMutex _mutex;
    // Guarded by _mutex: the device answers on the board's thread and is
    // inspected from the test's.
    SimulatedBootloaderDevice _device;
};
