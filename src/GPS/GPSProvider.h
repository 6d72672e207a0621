#pragma once

#include "GPSHelper.h"
#include "GPSPositionMessage.h"
#include "GPSSatelliteMessage.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class GPSBaseStationSupport;
class QSerialPort;

// The thread that serves one RTK base-station receiver: it owns the serial
// port and the receiver's driver, configures the receiver and runs its
// receive loop until asked to stop. The object lives on the GUI thread;
// run(), the driver, the port and every callback run on its own thread.
class GPSProvider : public QThread
{
    Q_OBJECT

public:
    enum class GPSType {
        UBlox,
        // Trimble receivers speak the Ashtech command set.
        Trimble,
        Septentrio,
    };
    Q_ENUM(GPSType)

    struct BaseStation {
        double surveyInAccuracy = 2.0; // m
        int surveyInDuration = 180;    // s
        bool useFixedBase = false;
        double fixedLatitude = 0;
        double fixedLongitude = 0;
        float fixedAltitude = 0;     // m, WGS84
        float fixedAccuracy = 0;     // m
    };

    GPSProvider(const QString& device, GPSType type, bool wantSatellites, const BaseStation& baseStation);
    ~GPSProvider() override;

    // Asks run() to end: a wait in progress ends at its next check or
    // deadline, a pause at once. Any thread.
    void requestStop();

    QString device() const { return _device; }
    GPSType type() const { return _type; }

    int callback(GPSCallbackType type, void* data, int length);

signals:
    void positionUpdate(const GPSPositionMessage& message);
    void satelliteInfoUpdate(const GPSSatelliteMessage& message);
    void RTCMDataUpdate(const QByteArray& message);
    void surveyInStatus(float duration, float accuracyMM, double latitude, double longitude, float altitude, bool valid,
                        bool active);

protected:
    void run() override;

private:
    static constexpr unsigned _trimbleBaudRate = 115200;
    static constexpr int _failedReceivesBeforeReconfigure = 3;

    bool _openPort();
    std::unique_ptr<GPSBaseStationSupport> _createDriver(unsigned& baudRate);
    void _receiveLoop(GPSHelper& driver);
    int _readData(uint8_t* data, int length);
    int _writeData(const char* data, int length);
    // Sleeps, or less when a stop is requested.
    void _pause(int milliseconds);
    static int _callbackEntry(GPSCallbackType type, void* data, int length, void* user);

    const QString _device;
    const GPSType _type;
    // This provider's own: a provider that outlives the manager's wait is
    // never revived by the next connection.
    std::atomic_bool _requestStop{false};
    QMutex _stopMutex;
    QWaitCondition _stopRequested;
    const BaseStation _baseStation;
    GPSPositionRecord _position{};
    std::unique_ptr<GPSSatelliteRecord> _satellites;
    // Exists only while run() does.
    std::unique_ptr<QSerialPort> _serial;
};
