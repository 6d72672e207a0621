#pragma once

#include <QString>
#include <QThread>

// The thread that serves one RTK base-station receiver: the serial port it
// sits on and the protocol the receiver speaks. The receiver's driver runs
// on this thread, never on the GUI thread.
class GPSProvider : public QThread
{
    Q_OBJECT

public:
    enum class GPSType {
        UBlox,
        Ashtech,
        Septentrio,
    };
    Q_ENUM(GPSType)

    GPSProvider(const QString& device, GPSType type);

    QString device() const { return _device; }
    GPSType type() const { return _type; }

private:
    const QString _device;
    const GPSType _type;
};
