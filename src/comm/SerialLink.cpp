#include "SerialLink.h"

#include "SerialConfiguration.h"
#include "TavLoggingCategory.h"
#include "TavSerialPortInfo.h"

#include <QCoreApplication>
#include <QThread>

TAV_LOGGING_CATEGORY(SerialLinkLog, "SerialLinkLog")

namespace {

// Descriptions under which boards announce their bootloader.
const char* const bootloaderMarkers[] = {"bootloader", "px4 bl", "px4 fmu v1.6"};

constexpr int pauseStepMs = 5;

SerialLink::Timing& timing()
{
    static SerialLink::Timing current;
    return current;
}

} // namespace

void SerialLink::setTiming(const Timing& newTiming)
{
    timing() = newTiming;
}

SerialLink::SerialLink(const std::shared_ptr<LinkConfiguration>& config, bool isPX4Flow)
    : LinkInterface(config, isPX4Flow)
    , _serialConfig(qobject_cast<SerialConfiguration*>(config.get()))
{
    if (!_serialConfig) {
        qWarning() << "Internal error";
        return;
    }
    qCDebug(SerialLinkLog) << "Create SerialLink portName:baud:flowControl:parity:dataButs:stopBits"
                           << _serialConfig->portName() << _serialConfig->baud() << _serialConfig->flowControl()
                           << _serialConfig->parity() << _serialConfig->dataBits() << _serialConfig->stopBits();
}

SerialLink::~SerialLink()
{
    disconnect();
}

bool SerialLink::isConnected() const
{
    return _port && _port->isOpen();
}

void SerialLink::disconnect()
{
    if (!_port) {
        return;
    }
    QObject::disconnect(_port, &QSerialPort::readyRead, this, &SerialLink::_readBytes);
    _port->close();
    _port->deleteLater();
    _port = nullptr;
    emit disconnected();
}

void SerialLink::_connect()
{
    qCDebug(SerialLinkLog) << "CONNECT CALLED";
    if (_port) {
        qCWarning(SerialLinkLog) << "connect called while already connected";
        return;
    }
    QSerialPort::SerialPortError error = QSerialPort::NoError;
    QString errorString;
    if (_hardwareConnect(error, errorString)) {
        return;
    }
    // A connect closed while it waited was meant to end, and has ended.
    if (error == QSerialPort::NotOpenError) {
        return;
    }
    const QString text = tr("Error connecting: Could not create port. %1").arg(errorString);
    qCDebug(SerialLinkLog) << text;
    emit openFailed(tr("Link Error"), _linkErrorText(text));
}

bool SerialLink::_hardwareConnect(QSerialPort::SerialPortError& error, QString& errorString)
{
    qCDebug(SerialLinkLog) << "SerialLink: hardwareConnect to " << _serialConfig->portName();

    if (!_waitForFirmware()) {
        error = QSerialPort::TimeoutError;
        errorString = tr("The board did not leave its bootloader.");
        return false;
    }

    _port = new QSerialPort(_serialConfig->portName(), this);
    connect(_port, &QSerialPort::readyRead, this, &SerialLink::_readBytes);

    for (int attempt = 0; attempt < _openAttempts && !_port->open(QIODevice::ReadWrite); ++attempt) {
        qCDebug(SerialLinkLog) << "Port open failed, retrying";
        _pause(timing().openRetryPauseMs);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!_port) {
            // Closed by an event handled during the pause.
            error = QSerialPort::NotOpenError;
            return false;
        }
    }

    if (_port->isOpen()) {
        // Only now: failed tries are reported once, below.
        connect(_port, &QSerialPort::errorOccurred, this, &SerialLink::linkError);
        _configurePort();
        emit connected();
        qCDebug(SerialLinkLog) << "Connection SeriaLink: "
                               << "with settings" << _serialConfig->portName() << _serialConfig->baud()
                               << _serialConfig->dataBits() << _serialConfig->parity() << _serialConfig->stopBits();
        return true;
    }

    error = _port->error();
    errorString = _port->errorString();
    qCDebug(SerialLinkLog) << "open failed" << errorString << error << _serialConfig->name() << "autconnect:"
                           << _serialConfig->isAutoConnect();
    // Whatever the closing port still says is no longer news for the user.
    _port->QObject::disconnect(this);
    _port->close();
    _port->deleteLater();
    _port = nullptr;
    return false;
}

bool SerialLink::_waitForFirmware()
{
    if (!_isBootloader()) {
        return true;
    }
    qCDebug(SerialLinkLog) << "Not connecting to a bootloader, waiting for 2nd chance";
    for (int check = 0; check < _bootloaderChecks; ++check) {
        const bool stillInBootloader = _isBootloader();
        _pause(timing().bootloaderPollMs);
        if (!stillInBootloader) {
            return true;
        }
    }
    qCWarning(SerialLinkLog) << "Timeout waiting for something other than booloader";
    return false;
}

bool SerialLink::_isBootloader() const
{
    // Configurations name their port by its system location; a bare port
    // name typed by hand matches as well.
    const QString portName = _serialConfig->portName();
    for (const TavSerialPortInfo& info : TavSerialPortInfo::availablePorts()) {
        qCDebug(SerialLinkLog) << "PortName    : " << info.portName();
        qCDebug(SerialLinkLog) << "Description : " << info.description();
        qCDebug(SerialLinkLog) << "Manufacturer: " << info.manufacturer();
        if (info.systemLocation().trimmed() != portName && info.portName().trimmed() != portName) {
            continue;
        }
        const QString description = info.description().toLower();
        for (const char* marker : bootloaderMarkers) {
            if (description.contains(QLatin1String(marker))) {
                qCDebug(SerialLinkLog) << "BOOTLOADER FOUND";
                return true;
            }
        }
    }
    return false;
}

void SerialLink::_configurePort()
{
    _port->setDataTerminalReady(true);
    qCDebug(SerialLinkLog) << "Configuring port";
    _port->setBaudRate(_serialConfig->baud());
    _port->setDataBits(static_cast<QSerialPort::DataBits>(_serialConfig->dataBits()));
    _port->setFlowControl(static_cast<QSerialPort::FlowControl>(_serialConfig->flowControl()));
    _port->setStopBits(static_cast<QSerialPort::StopBits>(_serialConfig->stopBits()));
    _port->setParity(static_cast<QSerialPort::Parity>(_serialConfig->parity()));
}

void SerialLink::_pause(int milliseconds)
{
    // The window keeps drawing and queued signals keep flowing while the
    // GUI thread waits.
    for (int waited = 0; waited < milliseconds; waited += pauseStepMs) {
        QThread::msleep(pauseStepMs);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void SerialLink::_writeBytes(const QByteArray& bytes)
{
    if (!isConnected()) {
        qCWarning(SerialLinkLog) << "Serial port not writeable";
        _emitLinkError(tr("Could not send data - link %1 is disconnected!").arg(_serialConfig->name()));
        return;
    }
    emit bytesSent(this, bytes);
    _port->write(bytes);
}

void SerialLink::_readBytes()
{
    if (!isConnected()) {
        qCWarning(SerialLinkLog) << "Serial port not readable";
        _emitLinkError(tr("Could not read data - link %1 is disconnected!").arg(_serialConfig->name()));
        return;
    }
    const qint64 available = _port->bytesAvailable();
    if (available > 0) {
        emit bytesReceived(this, _port->read(available));
    }
}

void SerialLink::linkError(QSerialPort::SerialPortError error)
{
    if (!_port) {
        // A port already let go of has nothing more to say.
        return;
    }
    switch (error) {
    case QSerialPort::ResourceError:
        // Unplugged. The port has stopped reading; a vehicle still on the
        // link keeps it, so that its last state stays on show, and closes
        // it by letting it go.
        _reportDeviceLost();
        if (vehicleReferenceCount() == 0) {
            disconnect();
        }
        return;
    case QSerialPort::ReadError:
        // A device that hung up (as a terminal whose other end closed)
        // fails every read, and the port retries at once without end: only
        // closing stops it.
        _reportDeviceLost();
        disconnect();
        return;
    default:
        // The port stays usable.
        return;
    }
}

void SerialLink::_reportDeviceLost()
{
    if (_deviceLostReported) {
        return;
    }
    _deviceLostReported = true;
    _emitLinkError(tr("The device is no longer available: %1").arg(_port->errorString()));
}

void SerialLink::_emitLinkError(const QString& text)
{
    qCDebug(SerialLinkLog) << text;
    emit communicationError(tr("Link Error"), _linkErrorText(text));
}

QString SerialLink::_linkErrorText(const QString& text) const
{
    return tr("Error on link %1. %2").arg(_serialConfig->name(), text);
}
