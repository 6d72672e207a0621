#pragma once

#include "LinkInterface.h"

#include <QLoggingCategory>
#include <QSerialPort>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(SerialLinkLog)

class SerialConfiguration;

// A serial port carrying MAVLink. Before opening the port it waits for a
// board that is still in its bootloader to start its firmware, and it tries
// the open a few times, since a freshly plugged board needs a moment.
//
// Thread: lives on the GUI thread, which a connect blocks for up to about
// 6.75 s while still processing events other than user input.
class SerialLink : public LinkInterface
{
    Q_OBJECT

public:
    // The pauses of a connect; tests shorten them.
    struct Timing {
        int bootloaderPollMs = 500;
        int openRetryPauseMs = 250;
    };
    static void setTiming(const Timing& timing);

    explicit SerialLink(const std::shared_ptr<LinkConfiguration>& config, bool isPX4Flow = false);
    ~SerialLink() override;

    void disconnect() override;
    bool isConnected() const override;

public slots:
    void linkError(QSerialPort::SerialPortError error);

protected slots:
    void _writeBytes(const QByteArray& bytes) override;

private slots:
    void _readBytes();

private:
    void _connect() override;
    bool _hardwareConnect(QSerialPort::SerialPortError& error, QString& errorString);
    bool _waitForFirmware();
    bool _isBootloader() const;
    void _configurePort();
    void _reportDeviceLost();
    void _emitLinkError(const QString& text);
    QString _linkErrorText(const QString& text) const;

    static void _pause(int milliseconds);

    static constexpr int _bootloaderChecks = 12;
    static constexpr int _openAttempts = 3;

    SerialConfiguration* _serialConfig = nullptr;
    QSerialPort* _port = nullptr;
    // The user hears once that the device went away.
    bool _deviceLostReported = false;
};
