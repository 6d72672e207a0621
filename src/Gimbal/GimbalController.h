#pragma once

#include "MAVLinkLib.h"
#include "QmlObjectListModel.h"

#include <QLoggingCategory>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

class Gimbal;
class GimbalControllerSettings;
class MAVLinkProtocol;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(GimbalLog)

// The vehicle's client of the gimbal protocol: finds the gimbal managers
// among the vehicle's components, keeps one Gimbal per manager and device,
// negotiates which station controls a gimbal and sends it angles. The
// vehicle deletes it; QML never owns it.
class GimbalController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Gimbal* activeGimbal READ activeGimbal WRITE setActiveGimbal NOTIFY activeGimbalChanged)
    Q_PROPERTY(QmlObjectListModel* gimbals READ gimbals CONSTANT)

public:
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    struct GimbalPairId {
        uint8_t managerCompid = 0;
        uint8_t deviceId = 0;
        bool operator<(const GimbalPairId& other) const;
    };

    GimbalController(MAVLinkProtocol* mavlinkProtocol, Vehicle* vehicle, GimbalControllerSettings* settings);
    ~GimbalController() override;

    Gimbal* activeGimbal() const { return _activeGimbal; }
    void setActiveGimbal(Gimbal* gimbal);
    QmlObjectListModel* gimbals() { return &_gimbals; }

    // The status-interval requests of all gimbals of all vehicles are paced
    // by one clock; a new clock starts the pacing afresh. An empty clock is
    // the system's.
    static void setClock(Clock clock);

    Q_INVOKABLE void gimbalOnScreenControl(float panpct, float tiltpct, bool clickAndPoint, bool clickAndDrag,
                                           bool rateControl, bool retract = false, bool neutral = false,
                                           bool yawlock = false);
    Q_INVOKABLE void sendPitchBodyYaw(float pitch, float yaw, bool showError = true);
    Q_INVOKABLE void sendPitchAbsoluteYaw(float pitch, float yaw, bool showError = true);
    Q_INVOKABLE void toggleGimbalRetracted(bool set = false);
    Q_INVOKABLE void toggleGimbalYawLock(bool set = false);
    Q_INVOKABLE void acquireGimbalControl();
    Q_INVOKABLE void releaseGimbalControl();

signals:
    void activeGimbalChanged();
    // A command needs the control another station holds.
    void showAcquireGimbalControlPopup();

public slots:
    void gimbalYawLock(bool yawLock);
    void centerGimbal();
    void gimbalPitchStep(int direction);
    void gimbalYawStep(int direction);
    // Connected to the vehicle's mavlinkMessageReceived.
    void _mavlinkMessageReceived(const mavlink_message_t& message);

private:
    struct GimbalManagerCandidate {
        int informationRequestsLeft = 6;
        bool informationReceived = false;
    };

    void _handleHeartbeat(const mavlink_message_t& message);
    void _handleGimbalManagerInformation(const mavlink_message_t& message);
    void _handleGimbalManagerStatus(const mavlink_message_t& message);
    void _handleGimbalDeviceAttitudeStatus(const mavlink_message_t& message);
    // The pair an attitude message speaks of; none when it is dropped.
    bool _attitudePair(const mavlink_message_t& message, uint8_t deviceId, GimbalPairId& pair) const;
    Gimbal& _gimbalOf(const GimbalPairId& pair);
    void _checkComplete(Gimbal& gimbal, const GimbalPairId& pair);
    void _requestGimbalManagerInformation(uint8_t componentId);
    bool _tryGetGimbalControl();
    void _sendPitchYaw(float pitch, float yaw, uint32_t flags, bool showError);
    void _sendPitchYawWithFlags(uint32_t flags);
    void _sendConfigure(float sysid, float compid);
    // With an active gimbal; else logs that the named operation did nothing.
    bool _haveActiveGimbal(const char* operation) const;

    MAVLinkProtocol* _mavlinkProtocol;
    Vehicle* _vehicle;
    GimbalControllerSettings* _settings;
    Gimbal* _activeGimbal = nullptr;
    std::map<uint8_t, GimbalManagerCandidate> _potentialGimbalManagers;
    std::map<GimbalPairId, std::unique_ptr<Gimbal>> _potentialGimbals;
    // Owns nothing: the gimbals live in the map above.
    QmlObjectListModel _gimbals;

    static Clock _clock;
    static qint64 _lastStatusIntervalRequestMs;
};
