#pragma once

#include "FactPanelController.h"
#include "MAVLinkLib.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <optional>

// The controller of the PX4 power setup page: the live pack voltage, the
// voltage-divider calibration and the two-level voltage alarm, each written
// as a batch that counts only once the vehicle reports the values back, and
// the ESC calibration and actuator bus configuration the vehicle drives
// through its "[cal] " texts.
class PowerComponentController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(double liveVoltage READ liveVoltage NOTIFY voltageChanged)
    Q_PROPERTY(bool voltageFresh READ voltageFresh NOTIFY voltageChanged)
    Q_PROPERTY(bool powerWritePending READ powerWritePending NOTIFY powerWritePendingChanged)

public:
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    static constexpr int writeTimeoutMs = 10000;
    static constexpr int refreshIntervalMs = 250;
    static constexpr int freshVoltageMs = 3000;

    PowerComponentController();

    double liveVoltage() const { return _liveVoltage; }
    bool voltageFresh() const;
    bool powerWritePending() const { return !_pendingWrites.isEmpty(); }

    // Each returns an empty text when the write began, else why it did not.
    Q_INVOKABLE QString calibrateVoltage(double measuredVoltage);
    Q_INVOKABLE QString saveVoltageAlarms(double firstLevel, double secondLevel, int firstAction, int secondAction,
                                          bool enabled);
    Q_INVOKABLE void calibrateEsc();
    Q_INVOKABLE void startBusConfigureActuators();
    Q_INVOKABLE void stopBusConfigureActuators();

    // The age of the voltage is read from this clock.
    void setClock(Clock clock) { _clock = std::move(clock); }
    // The write batch's time-out, for tests that let it run out.
    bool writeTimeoutPending() const { return _writeTimeout.isActive(); }
    void expireWriteTimeout();

signals:
    void voltageChanged();
    void powerWritePendingChanged();
    void powerSettingsResult(const QString& message);
    void connectBattery();
    void disconnectBattery();
    void batteryConnected();
    void incorrectFirmwareRevReporting();
    void calibrationFailed(const QString& errorMessage);
    void calibrationSuccess(const QStringList& warningMessages);
    void oldFirmware();
    void newerFirmware();

public slots:
    void _handleVehicleTextMessage(int vehicleId, int compId, int severity, const QString& text);

private:
    void _handleMessage(const mavlink_message_t& message);
    void _handleArmed(bool armed);
    // Why a write may not begin now; empty when it may.
    QString _writeRefusal(const QString& armedOrLostText) const;
    bool _armedOrCommunicationLost() const;
    void _beginPowerWrite(const QMap<QString, double>& values, bool enableAfter, const QString& successText);
    void _write(const QString& name, double value);
    void _checkPowerWriteAck(const QString& name, const QVariant& reported);
    void _completePowerWrite();
    void _abortPowerWrite(const QString& message);
    void _listenToTexts(bool listen);
    void _escCalibrationAnswered(int request, int result, int failureCode);
    void _heldEscStartSent(int request);
    double _rawValue(const QString& name);

    QMap<QString, double> _pendingWrites;
    bool _enableAfter = false;
    QString _successText;
    QTimer _writeTimeout;
    QTimer _refreshTimer;
    double _liveVoltage;
    std::optional<qint64> _voltageTime;
    Clock _clock;
    QStringList _escWarnings;
    QMetaObject::Connection _textConnection;
    // The ESC calibration start whose answer the vehicle still owes; 0 for none.
    int _escRequest = 0;
};
