#pragma once

#include "SimulatedVehicleLink.h"

class QSocketNotifier;

// The master side of a pseudo-terminal in raw mode; the ground station opens
// portName() as its serial port.
class SimulatedPtyLink : public SimulatedVehicleLink
{
    Q_OBJECT

public:
    explicit SimulatedPtyLink(QObject* parent = nullptr);
    ~SimulatedPtyLink() override;

    bool open(QString& errorString);
    QString portName() const { return _portName; }

    // The line speed the other side set on the terminal, in baud; 0 when
    // unknown.
    unsigned lineSpeed() const;

    // Bytes the terminal cannot take at once are lost, as on a serial line.
    void writeBytes(const QByteArray& bytes) override;
    // Closes both ends, as when the device is unplugged: the ground
    // station's port then fails every read and write.
    void hangUp();

private slots:
    void _readBytes();

private:
    int _masterFd = -1;
    // Held open so that the master never reads end-of-file while the ground
    // station has the port closed.
    int _slaveFd = -1;
    QString _portName;
    QSocketNotifier* _notifier = nullptr;
};
