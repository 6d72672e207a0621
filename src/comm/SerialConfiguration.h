#pragma once

#include "LinkConfiguration.h"

#include <QSerialPort>
#include <QString>
#include <QStringList>

// The port and line settings of a serial connection. The numbers are the
// serial port's own values for data bits, flow control, stop bits and parity.
class SerialConfiguration : public LinkConfiguration
{
    Q_OBJECT
    Q_PROPERTY(int baud READ baud WRITE setBaud NOTIFY baudChanged)
    Q_PROPERTY(int dataBits READ dataBits WRITE setDataBits NOTIFY dataBitsChanged)
    Q_PROPERTY(int flowControl READ flowControl WRITE setFlowControl NOTIFY flowControlChanged)
    Q_PROPERTY(int stopBits READ stopBits WRITE setStopBits NOTIFY stopBitsChanged)
    Q_PROPERTY(int parity READ parity WRITE setParity NOTIFY parityChanged)
    Q_PROPERTY(QString portName READ portName WRITE setPortName NOTIFY portNameChanged)
    Q_PROPERTY(QString portDisplayName READ portDisplayName NOTIFY portDisplayNameChanged)
    Q_PROPERTY(bool usbDirect READ usbDirect WRITE setUsbDirect NOTIFY usbDirectChanged)

public:
    static constexpr int defaultBaud = 57600;

    explicit SerialConfiguration(const QString& name);
    SerialConfiguration(const SerialConfiguration& source);

    int baud() const { return _baud; }
    int dataBits() const { return _dataBits; }
    int flowControl() const { return _flowControl; }
    int stopBits() const { return _stopBits; }
    int parity() const { return _parity; }
    QString portName() const { return _portName; }
    QString portDisplayName() const { return _portDisplayName; }
    bool usbDirect() const { return _usbDirect; }

    // Store without a signal: the editor page binds once.
    void setBaud(int baud) { _baud = baud; }
    void setDataBits(int dataBits) { _dataBits = dataBits; }
    void setFlowControl(int flowControl) { _flowControl = flowControl; }
    void setStopBits(int stopBits) { _stopBits = stopBits; }
    void setParity(int parity) { _parity = parity; }
    // A blank name leaves the port as it is.
    void setPortName(const QString& name);
    void setUsbDirect(bool usbDirect);

    // The name without the Windows device-namespace prefix.
    static QString displayNameForPort(const QString& name);
    static QStringList standardBaudRates();

    LinkType type() const override { return LinkType::TypeSerial; }
    void loadSettings(QSettings& settings, const QString& root) override;
    void saveSettings(QSettings& settings, const QString& root) const override;
    QString settingsURL() const override { return QStringLiteral("SerialSettings.qml"); }
    QString settingsTitle() const override { return tr("Serial Link Settings"); }
    void copyFrom(const LinkConfiguration* source) override;

signals:
    void baudChanged();
    void dataBitsChanged();
    void flowControlChanged();
    void stopBitsChanged();
    void parityChanged();
    void portNameChanged();
    void portDisplayNameChanged();
    void usbDirectChanged(bool usbDirect);

private:
    int _baud = defaultBaud;
    int _dataBits = QSerialPort::Data8;
    int _flowControl = QSerialPort::NoFlowControl;
    int _stopBits = QSerialPort::OneStop;
    int _parity = QSerialPort::NoParity;
    QString _portName;
    QString _portDisplayName;
    // Set for boards that are connected directly over USB; never saved.
    bool _usbDirect = false;
};
