#pragma once

#include "FactPanelController.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(ESP8266ComponentControllerLog)

// The controller of the Wi-Fi bridge page: the bridge's network names,
// passwords, serial rate and version, which it keeps as parameters of its
// own component, and its reboot and factory reset. Passwords are never
// logged.
class ESP8266ComponentController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(int componentID READ componentID CONSTANT)
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(QString wifiIPAddress READ wifiIPAddress CONSTANT)
    Q_PROPERTY(QString wifiSSID READ wifiSSID WRITE setWifiSSID NOTIFY wifiSSIDChanged)
    Q_PROPERTY(QString wifiPassword READ wifiPassword WRITE setWifiPassword NOTIFY wifiPasswordChanged)
    Q_PROPERTY(QString wifiSSIDSta READ wifiSSIDSta WRITE setWifiSSIDSta NOTIFY wifiSSIDStaChanged)
    Q_PROPERTY(QString wifiPasswordSta READ wifiPasswordSta WRITE setWifiPasswordSta NOTIFY wifiPasswordStaChanged)
    Q_PROPERTY(QStringList wifiChannels READ wifiChannels CONSTANT)
    Q_PROPERTY(QStringList baudRates READ baudRates CONSTANT)
    Q_PROPERTY(int baudIndex READ baudIndex WRITE setBaudIndex NOTIFY baudIndexChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(Vehicle* vehicle READ vehicle CONSTANT)

public:
    ESP8266ComponentController();

    int componentID() const;
    QString version();
    QString wifiIPAddress();
    QString wifiSSID();
    QString wifiPassword();
    QString wifiSSIDSta();
    QString wifiPasswordSta();
    QStringList wifiChannels() const { return _channels; }
    QStringList baudRates() const { return _baudRates; }
    int baudIndex();
    // From a reboot or reset until the bridge accepted every one asked; a
    // refusal leaves the page busy.
    bool busy() const { return _requestsWaiting > 0 || _refused; }
    Vehicle* vehicle() const { return _vehicle; }

    void setWifiSSID(const QString& text);
    void setWifiPassword(const QString& text);
    void setWifiSSIDSta(const QString& text);
    void setWifiPasswordSta(const QString& text);
    void setBaudIndex(int index);

    Q_INVOKABLE void reboot();
    Q_INVOKABLE void restoreDefaults();

signals:
    void versionChanged();
    void wifiSSIDChanged();
    void wifiPasswordChanged();
    void wifiSSIDStaChanged();
    void wifiPasswordStaChanged();
    void baudIndexChanged();
    void busyChanged();

private slots:
    void _ssidChanged(QVariant value);
    void _passwordChanged(QVariant value);
    void _baudChanged(QVariant value);
    void _versionChanged(QVariant value);

private:
    // A text kept in four 32-bit parameters named prefix1 to prefix4.
    QString _readText(const QString& prefix, bool optional);
    void _writeText(const QString& prefix, bool optional, const QString& text);
    void _sendCommand(MAV_CMD command, float param1, float param2);
    static void _commandResult(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                               Vehicle::MavCmdResultFailureCode_t failureCode);
    void _commandAnswered(const mavlink_command_ack_t& ack, Vehicle::MavCmdResultFailureCode_t failureCode);

    QStringList _channels;
    QStringList _baudRates;
    QString _ipAddress;
    // This page's reboots and resets still waiting for their answer.
    int _requestsWaiting = 0;
    bool _refused = false;
};
