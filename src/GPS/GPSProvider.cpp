/*
 * Serves a receiver in cycles: run() opens the port once, then builds a driver, gives it the fixed
 * position or the survey-in limits, configures the receiver and receives until several reads in a
 * row bring nothing. The driver reaches the port through _callbackEntry(), and its results leave
 * as signals that carry copies. The driver fills the position and satellite records in place, and
 * the same thread reads them between receive() calls, so they need no lock. A stop request is
 * noticed by the loops, by reads and by pauses.
 */
#include "GPSProvider.h"

#include "GPSDriverAshtech.h"
#include "GPSDriverSBF.h"
#include "GPSDriverUBX.h"
#include "GPSTiming.h"
#include "Tav.h"
#include "TavLoggingCategory.h"

#include <QSerialPort>

#include <cmath>
#include <cstring>

GPSProvider::GPSProvider(const QString& device, GPSType type, bool wantSatellites, const BaseStation& baseStation)
    : _device(device)
    , _type(type)
    , _baseStation(baseStation)
{
    qCDebug(RTKGPSLog) << "Survey in accuracy:duration" << baseStation.surveyInAccuracy
                       << baseStation.surveyInDuration;
    // Without this record the drivers get a null satellite pointer and no satellite signal is
    // emitted.
    if (wantSatellites) {
        _satellites = std::make_unique<GPSSatelliteRecord>();
        std::memset(_satellites.get(), 0, sizeof(GPSSatelliteRecord));
    }
}

GPSProvider::~GPSProvider() = default;

void GPSProvider::requestStop()
{
    {
        // The flag is atomic, yet it is set under the mutex: otherwise the wake-up could fall
        // between the check in _pause() and its wait, and the pause would run its full length.
        QMutexLocker locker(&_stopMutex);
        _requestStop = true;
    }
    _stopRequested.wakeAll();
}

void GPSProvider::_pause(int milliseconds)
{
    QMutexLocker locker(&_stopMutex);
    if (!_requestStop) {
        _stopRequested.wait(&_stopMutex, QDeadlineTimer(milliseconds));
    }
}

bool GPSProvider::_openPort()
{
    _serial = std::make_unique<QSerialPort>();
    _serial->setPortName(_device);
    if (!_serial->open(QIODevice::ReadWrite)) {
        // A receiver that has just appeared may refuse to open for a while.
        const GPSTiming& timing = GPSTiming::current();
        // Only a refused permission is retried; another error ends the loop at once. With the
        // default timing, 60 tries 500 ms apart give the port about 30 seconds.
        for (int retry = 0; retry < timing.openRetries && _serial->error() == QSerialPort::PermissionError; ++retry) {
            qCDebug(RTKGPSLog) << "Cannot open device... retrying";
            _pause(timing.openRetryPauseMs);
            if (_requestStop) {
                break;
            }
            if (_serial->open(QIODevice::ReadWrite)) {
                // The check after the loop goes by error(), so nothing from the refused attempts
                // may remain.
                _serial->clearError();
                break;
            }
        }
    }
    if (_serial->error() != QSerialPort::NoError) {
        qWarning() << "GPS: Failed to open Serial Device" << _device << _serial->errorString();
        return false;
    }
    // Only the starting rate: a driver changes it through the SetBaudRate callback.
    _serial->setBaudRate(QSerialPort::Baud9600);
    _serial->setDataBits(QSerialPort::Data8);
    _serial->setParity(QSerialPort::NoParity);
    _serial->setStopBits(QSerialPort::OneStop);
    _serial->setFlowControl(QSerialPort::NoFlowControl);
    return true;
}

void GPSProvider::run()
{
    _serial.reset();
    if (!_openPort()) {
        _serial.reset();
        return;
    }
    std::unique_ptr<GPSBaseStationSupport> driver;
    while (!_requestStop) {
        // The old driver is gone before the next one is built, so two drivers never share the port
        // and the records.
        driver.reset();
        unsigned baudRate = 0;
        driver = _createDriver(baudRate);
        if (_baseStation.useFixedBase) {
            // Metres become millimetres: an accuracy of 0.05 m is passed as 50.
            driver->setBasePosition(_baseStation.fixedLatitude, _baseStation.fixedLongitude, _baseStation.fixedAltitude,
                                    _baseStation.fixedAccuracy * 1000.0f);
        } else {
            // The settings bound both values; 0.1 mm units, truncated.
            const auto accuracy
                = Tav::checkedIntegral<uint32_t>(std::trunc(_baseStation.surveyInAccuracy * 10000.0)).value_or(0);
            const auto duration = Tav::checkedIntegral<uint32_t>(_baseStation.surveyInDuration).value_or(0);
            driver->setSurveyInSpecs(accuracy, duration);
        }
        GPSHelper::GPSConfig config;
        config.outputMode = GPSHelper::GPSConfig::OutputMode::CorrectionsOnly;
        if (driver->configure(baudRate, config) != 0) {
            qCWarning(RTKGPSLog) << "GPS: Configuring the receiver on" << _device << "failed, trying again";
            // After a stop request this returns at once and the loop condition then ends the
            // thread.
            _pause(GPSTiming::current().configureRetryPauseMs);
            continue;
        }
        // The driver writes into this record through the pointer it got in _createDriver(), so
        // values from an earlier cycle must not show up in the next one.
        std::memset(&_position, 0, sizeof(_position));
        _receiveLoop(*driver);
        // A timeout is what a silent receiver leaves behind, and it leads to a new configuration.
        // Any other port error ends the thread, and its finished signal tells the manager.
        if (_serial->error() != QSerialPort::NoError && _serial->error() != QSerialPort::TimeoutError) {
            break;
        }
    }
    // The driver goes before the port, which its callback uses.
    driver.reset();
    // The port belongs to this thread: it is closed here, not by the
    // destructor on the GUI thread.
    _serial.reset();
    qCDebug(RTKGPSLog) << "Exiting GPS thread";
}

std::unique_ptr<GPSBaseStationSupport> GPSProvider::_createDriver(unsigned& baudRate)
{
    switch (_type) {
    case GPSType::Trimble:
        baudRate = _trimbleBaudRate;
        return std::make_unique<GPSDriverAshtech>(&GPSProvider::_callbackEntry, this, &_position, _satellites.get());
    case GPSType::UBlox:
        // Found by trying the rates the receivers use.
        baudRate = 0;
        return std::make_unique<GPSDriverUBX>(&GPSProvider::_callbackEntry, this, &_position, _satellites.get());
    case GPSType::Septentrio:
        baudRate = GPSDriverSBF::baudRate;
        return std::make_unique<GPSDriverSBF>(&GPSProvider::_callbackEntry, this, &_position, _satellites.get());
    }
    Q_UNREACHABLE();
    return nullptr;
}

void GPSProvider::_receiveLoop(GPSHelper& driver)
{
    const unsigned receiveTimeout = static_cast<unsigned>(GPSTiming::current().receiveTimeoutMs);
    int failedReceives = 0;
    while (!_requestStop && failedReceives < _failedReceivesBeforeReconfigure) {
        const int result = driver.receive(receiveTimeout);
        // Zero counts as a failure too, and one useful result clears the count. Three failures in
        // a row, about 3.6 seconds if each uses up the default 1200 ms, send run() back to
        // configuring.
        if (result <= 0) {
            ++failedReceives;
            continue;
        }
        failedReceives = 0;
        if (result & GPSHelper::positionUpdated) {
            emit positionUpdate(GPSPositionMessage{_position});
        }
        if ((result & GPSHelper::satellitesUpdated) && _satellites) {
            emit satelliteInfoUpdate(GPSSatelliteMessage{*_satellites});
        }
    }
}

int GPSProvider::_callbackEntry(GPSCallbackType type, void* data, int length, void* user)
{
    return static_cast<GPSProvider*>(user)->callback(type, data, length);
}

int GPSProvider::_readData(uint8_t* data, int length)
{
    // A driver in the middle of a long wait sees a read error and gives up,
    // so that the thread ends within the manager's wait.
    if (_requestStop) {
        return -1;
    }
    int timeoutMs = 0;
    // The wait must be taken out before the read below overwrites it. The buffer therefore needs
    // room for an int even when fewer bytes are wanted.
    std::memcpy(&timeoutMs, data, sizeof(timeoutMs));
    // Bytes already buffered are handed over without waiting.
    if (_serial->bytesAvailable() == 0 && !_serial->waitForReadyRead(timeoutMs)) {
        return 0;
    }
    return static_cast<int>(_serial->read(reinterpret_cast<char*>(data), length));
}

int GPSProvider::_writeData(const char* data, int length)
{
    const qint64 written = _serial->write(data, length);
    if (written < 0) {
        return -1;
    }
    // write() only queues the bytes; this wait pushes them out to the port.
    if (!_serial->waitForBytesWritten(GPSTiming::current().writeTimeoutMs)) {
        // What the receiver did not take is dropped, not sent in front of
        // the next message.
        _serial->clear(QSerialPort::Output);
        return -1;
    }
    return static_cast<int>(written);
}

int GPSProvider::callback(GPSCallbackType type, void* data, int length)
{
    switch (type) {
    case GPSCallbackType::ReadData:
        return _readData(static_cast<uint8_t*>(data), length);
    case GPSCallbackType::WriteData:
        return _writeData(static_cast<const char*>(data), length);
    case GPSCallbackType::SetBaudRate:
        return _serial->setBaudRate(length) ? 0 : -1;
    case GPSCallbackType::RTCMMessage:
        // The byte array copies the frame, so the queued signal does not depend on the driver's
        // buffer, which the next frame may overwrite.
        emit RTCMDataUpdate(QByteArray(static_cast<const char*>(data), length));
        return 0;
    case GPSCallbackType::SurveyInStatus: {
        const auto* status = static_cast<const SurveyInStatusRecord*>(data);
        const bool valid = status->flags & SurveyInStatusRecord::flagValid;
        const bool active = status->flags & SurveyInStatusRecord::flagActive;
        qCDebug(RTKGPSLog) << "Position: " << status->latitude << status->longitude << status->altitude;
        qCDebug(RTKGPSLog) << QStringLiteral("Survey-in status: %1s cur accuracy: %2mm valid: %3 active: %4")
                                  .arg(status->duration)
                                  .arg(status->meanAccuracy)
                                  .arg(int(valid))
                                  .arg(int(active));
        emit surveyInStatus(static_cast<float>(status->duration), static_cast<float>(status->meanAccuracy),
                            status->latitude, status->longitude, status->altitude, valid, active);
        return 0;
    }
    case GPSCallbackType::RelativePosition:
    // Answered with success and otherwise ignored; the system clock is not set from the receiver.
    case GPSCallbackType::SetClock:
        return 0;
    }
    return 0;
}
