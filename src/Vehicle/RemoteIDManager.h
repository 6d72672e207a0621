#pragma once

#include "MAVLinkLib.h"

#include <QDateTime>
#include <QGeoPositionInfo>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <functional>

class MAVLinkProtocol;
class RemoteIDSettings;
class TavPositionManager;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(RemoteIDManagerLog)

// Feeds the vehicle's Open Drone ID transmitter with what the operator
// entered and follows the transmitter's health. It never blocks arming: the
// flags report what the device says and what the station can supply.
// Parented to the vehicle.
class RemoteIDManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool armStatusGood READ armStatusGood NOTIFY armStatusGoodChanged)
    Q_PROPERTY(QString armStatusError READ armStatusError NOTIFY armStatusErrorChanged)
    Q_PROPERTY(bool commsGood READ commsGood NOTIFY commsGoodChanged)
    Q_PROPERTY(bool gcsGPSGood READ gcsGPSGood NOTIFY gcsGPSGoodChanged)
    Q_PROPERTY(bool basicIDGood READ basicIDGood NOTIFY basicIDGoodChanged)
    Q_PROPERTY(bool emergencyDeclared READ emergencyDeclared NOTIFY emergencyDeclaredChanged)
    Q_PROPERTY(bool operatorIDGood READ operatorIDGood NOTIFY operatorIDGoodChanged)

public:
    // The current time, UTC.
    using Clock = std::function<QDateTime()>;

    RemoteIDManager(Vehicle* vehicle, MAVLinkProtocol* mavlinkProtocol, RemoteIDSettings* settings,
                    TavPositionManager* positionManager);

    bool armStatusGood() const { return _armStatusGood; }
    QString armStatusError() const { return _armStatusError; }
    bool commsGood() const { return _commsGood; }
    bool gcsGPSGood() const { return _gcsGPSGood; }
    bool basicIDGood() const { return _basicIDGood; }
    bool emergencyDeclared() const { return _emergencyDeclared; }
    bool operatorIDGood() const { return _operatorIDGood; }

    void setClock(Clock clock) { _clock = std::move(clock); }

    // Live check of a European operator number being typed.
    Q_INVOKABLE void checkOperatorID(const QString& operatorID);
    // Accepts the operator number in the settings.
    Q_INVOKABLE void setOperatorID();
    Q_INVOKABLE void setEmergency(bool declare);

    // Called by the vehicle for each OPEN_DRONE_ID_ARM_STATUS.
    void _handleArmStatus(const mavlink_message_t& message);

    static bool _isEUOperatorIDValid(const QString& operatorID);

    static constexpr int odidTimeoutMs = 2500;
    static constexpr int sendIntervalMs = 1000;

signals:
    void armStatusGoodChanged();
    void armStatusErrorChanged();
    void commsGoodChanged();
    void gcsGPSGoodChanged();
    void basicIDGoodChanged();
    void emergencyDeclaredChanged();
    void operatorIDGoodChanged();

public slots:
    void _odidTimeout();
    void _sendMessages();
    void _updateLastGCSPositionInfo(const QGeoPositionInfo& update);
    void _checkGCSBasicID();

private:
    void _sendSystem();
    void _sendBasicID();
    void _sendSelfID();
    void _sendOperatorID();
    // The position SYSTEM carries; false when no SYSTEM goes out this cycle.
    bool _operatorPosition(QGeoCoordinate& position);
    void _setGcsGPSGood(bool good, const char* lostReason);
    QString _selfIDText() const;
    void _send(const std::function<void(uint8_t systemId, uint8_t channel, mavlink_message_t& message)>& pack);

    Vehicle* _vehicle;
    MAVLinkProtocol* _mavlinkProtocol;
    RemoteIDSettings* _settings;
    TavPositionManager* _positionManager;
    Clock _clock = [] { return QDateTime::currentDateTimeUtc(); };

    bool _armStatusGood = false;
    QString _armStatusError;
    bool _commsGood = false;
    bool _gcsGPSGood = false;
    bool _basicIDGood = true;
    bool _operatorIDGood = false;
    bool _emergencyDeclared = false;
    bool _gcsBasicIDValid = false;
    bool _selfIDForced = false;
    int _targetSystem;
    QDateTime _lastGcsPositionTime;
    QTimer _odidTimeoutTimer;
    QTimer _sendTimer;
};
