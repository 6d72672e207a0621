#pragma once

#include "AutoPilotPlugin.h"
#include "Autotune.h"
#include "Fact.h"
#include "FactGroup.h"
#include "GimbalController.h"
#include "LinkInterface.h"
#include "MAVLinkLib.h"
#include "MessageIntervalConfigurator.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "RemoteIDManager.h"
#include "TavCameraManager.h"
#include "TerrainFactGroup.h"
#include "VehicleClockFactGroup.h"
#include "VehicleDistanceSensorFactGroup.h"
#include "VehicleEFIFactGroup.h"
#include "VehicleEscStatusFactGroup.h"
#include "VehicleEstimatorStatusFactGroup.h"
#include "VehicleGPS2FactGroup.h"
#include "VehicleGPSFactGroup.h"
#include "VehicleGeneratorFactGroup.h"
#include "VehicleHygrometerFactGroup.h"
#include "VehicleLinkManager.h"
#include "VehicleLocalPositionFactGroup.h"
#include "VehicleLocalPositionSetpointFactGroup.h"
#include "VehicleObjectAvoidance.h"
#include "VehicleSetpointFactGroup.h"
#include "VehicleTemperatureFactGroup.h"
#include "VehicleVibrationFactGroup.h"
#include "VehicleWindFactGroup.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QGeoCoordinate>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>

Q_DECLARE_LOGGING_CATEGORY(VehicleLog)

class ComponentInformationManager;
class FTPManager;
class FirmwarePlugin;
class FirmwarePluginManager;
class GeoFenceManager;
class ImageProtocolManager;
class JoystickManager;
class LinkManager;
class MAVLinkProtocol;
class MissionManager;
class MultiVehicleManager;
class RallyPointManager;
class TavToolbox;
class TerrainProtocolHandler;
class UAS;

// The model of one MAVLink vehicle: identity, telemetry facts and groups,
// and the per-vehicle managers. A live vehicle is made by the multi-vehicle
// manager from the first heartbeat of its system and lives until its last
// link goes; the offline-editing vehicle lives for the whole run and takes
// its firmware and vehicle class from the settings. Lives on the GUI thread;
// only sendMessageOnLinkThreadSafe may be called from other threads.
class Vehicle : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(bool isOfflineEditingVehicle READ isOfflineEditingVehicle CONSTANT)
    Q_PROPERTY(int firmwareType READ firmwareType NOTIFY firmwareTypeChanged)
    Q_PROPERTY(int vehicleType READ vehicleType NOTIFY vehicleTypeChanged)
    Q_PROPERTY(bool armed READ armed WRITE setArmed NOTIFY armedChanged)
    Q_PROPERTY(QString flightMode READ flightMode NOTIFY flightModeChanged)
    Q_PROPERTY(QStringList flightModes READ flightModes NOTIFY flightModesChanged)
    Q_PROPERTY(QGeoCoordinate coordinate READ coordinate NOTIFY coordinateChanged)
    Q_PROPERTY(int rcRSSI READ rcRSSI NOTIFY rcRSSIChanged)
    Q_PROPERTY(quint64 capabilityBits READ capabilityBits NOTIFY capabilityBitsChanged)
    Q_PROPERTY(QString hvkFirmwareVersion READ hvkFirmwareVersion NOTIFY hvkFirmwareVersionChanged)
    Q_PROPERTY(double defaultCruiseSpeed READ defaultCruiseSpeed NOTIFY defaultCruiseSpeedChanged)
    Q_PROPERTY(double defaultHoverSpeed READ defaultHoverSpeed NOTIFY defaultHoverSpeedChanged)
    Q_PROPERTY(quint32 messagesReceived READ messagesReceived NOTIFY messagesReceivedChanged)
    Q_PROPERTY(quint32 messagesSent READ messagesSent NOTIFY messagesSentChanged)
    Q_PROPERTY(quint32 messagesLost READ messagesLost NOTIFY messagesLostChanged)
    Q_PROPERTY(VehicleLinkManager* vehicleLinkManager READ vehicleLinkManager CONSTANT)
    Q_PROPERTY(ParameterManager* parameterManager READ parameterManager CONSTANT)
    Q_PROPERTY(AutoPilotPlugin* autopilot READ autopilotPlugin CONSTANT)
    Q_PROPERTY(VehicleObjectAvoidance* objectAvoidance READ objectAvoidance CONSTANT)
    Q_PROPERTY(Autotune* autotune READ autotune CONSTANT)
    Q_PROPERTY(RemoteIDManager* remoteIDManager READ remoteIDManager CONSTANT)
    Q_PROPERTY(GimbalController* gimbalController READ gimbalController CONSTANT)
    Q_PROPERTY(TavCameraManager* cameraManager READ cameraManager NOTIFY cameraManagerChanged)
    Q_PROPERTY(QmlObjectListModel* batteries READ batteries CONSTANT)
    Q_PROPERTY(FactGroup* gps READ gpsFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* gps2 READ gps2FactGroup CONSTANT)
    Q_PROPERTY(FactGroup* wind READ windFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* vibration READ vibrationFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* temperature READ temperatureFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* clock READ clockFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* setpoint READ setpointFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* distanceSensors READ distanceSensorFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* localPosition READ localPositionFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* localPositionSetpoint READ localPositionSetpointFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* escStatus READ escStatusFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* estimatorStatus READ estimatorStatusFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* hygrometer READ hygrometerFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* generator READ generatorFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* efi READ efiFactGroup CONSTANT)
    Q_PROPERTY(FactGroup* terrain READ terrainFactGroup CONSTANT)
    Q_PROPERTY(bool isROIEnabled READ isROIEnabled NOTIFY isROIEnabledChanged)

public:
    // A live vehicle; made by the multi-vehicle manager only, without a parent.
    Vehicle(LinkInterface* link, int vehicleId, int defaultComponentId, int firmwareType, int vehicleType,
            FirmwarePluginManager* firmwarePluginManager, JoystickManager* joystickManager);
    // The offline-editing vehicle; firmware and vehicle type -1 follow the settings.
    Vehicle(int firmwareType, int vehicleType, FirmwarePluginManager* firmwarePluginManager, QObject* parent);
    ~Vehicle() override;

    static constexpr int vehicleUpdateRateMsecs = 100;

    enum MavCmdResultFailureCode_t {
        MavCmdFailureNone = 0,
        MavCmdFailureNoResponse = 1,
        MavCmdFailureDuplicate = 2,
    };
    Q_ENUM(MavCmdResultFailureCode_t)

    enum RequestMessageResultHandlerFailureCode_t {
        RequestMessageOk = 0,
        RequestMessageCommandFailed = 1,
        RequestMessageCommandNoAck = 2,
        RequestMessageNotReceived = 3,
        RequestMessageCommandDuplicate = 4,
    };
    Q_ENUM(RequestMessageResultHandlerFailureCode_t)

    enum CalibrationType {
        CalibrationRadio = 0,
        CalibrationGyro = 1,
        CalibrationMag = 2,
        CalibrationAccel = 3,
        CalibrationLevel = 4,
        CalibrationEsc = 5,
        CalibrationCopyTrims = 6,
        CalibrationAPMCompassMot = 7,
        CalibrationAPMPressureAirspeed = 8,
        CalibrationAPMPreFlight = 9,
        CalibrationPX4Airspeed = 10,
        CalibrationPX4Pressure = 11,
        CalibrationAPMAccelSimple = 12,
    };
    Q_ENUM(CalibrationType)

    enum PIDTuningTelemetryMode {
        ModeDisabled = 0,
        ModeRateAndAttitude = 1,
        ModeVelocityAndPosition = 2,
        ModeAltitudeAndAirspeed = 3,
    };
    Q_ENUM(PIDTuningTelemetryMode)

    using MavCmdResultHandler = void (*)(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                                         MavCmdResultFailureCode_t failureCode);
    using MavCmdProgressHandler = void (*)(void* progressContext, int componentId, const mavlink_command_ack_t& ack);
    struct MavCmdAckHandlerInfo_s {
        MavCmdResultHandler onResult = nullptr;
        void* resultContext = nullptr;
        MavCmdProgressHandler onProgress = nullptr;
        void* progressContext = nullptr;
    };
    using RequestMessageResultHandler = void (*)(void* resultContext, MAV_RESULT result,
                                                 RequestMessageResultHandlerFailureCode_t failureCode,
                                                 const mavlink_message_t& message);
    using WaitForMavlinkMessageHandler = void (*)(void* context, bool timedOut, const mavlink_message_t& message);

    // The command queue's and the message wait's time-outs; tests shorten them.
    struct CommandTiming {
        int ackTimeoutMsecs = 3000;
        int highLatencyAckTimeoutMsecs = 120000;
        int checkIntervalMsecs = 500;
        int messageWaitMsecs = 1000;
    };

    int id() const { return _id; }
    int defaultComponentId() const { return _defaultComponentId; }
    bool isOfflineEditingVehicle() const { return _offlineEditingVehicle; }
    int firmwareType() const { return _firmwareType; }
    int vehicleType() const { return _vehicleType; }
    FirmwarePlugin* firmwarePlugin() const { return _firmwarePlugin; }
    bool armed() const { return _armed; }
    QString flightMode() const;
    QStringList flightModes();
    QGeoCoordinate coordinate() const { return _coordinate; }
    int rcRSSI() const { return _rcRSSI; }
    quint64 capabilityBits() const { return _capabilityBits; }
    QString hvkFirmwareVersion() const { return _hvkFirmwareVersion; }
    double defaultCruiseSpeed() const { return _defaultCruiseSpeed; }
    double defaultHoverSpeed() const { return _defaultHoverSpeed; }
    unsigned maxProtoVersion() const { return _maxProtoVersion; }
    int firmwareMajorVersion() const { return _firmwareMajorVersion; }
    int firmwareMinorVersion() const { return _firmwareMinorVersion; }
    int firmwarePatchVersion() const { return _firmwarePatchVersion; }
    int firmwareVersionType() const { return _firmwareVersionType; }
    quint32 messagesReceived() const { return _messagesReceived; }
    quint32 messagesSent() const { return _messagesSent; }
    quint32 messagesLost() const { return _messagesLost; }
    bool isROIEnabled() const { return _isROIEnabled; }

    VehicleLinkManager* vehicleLinkManager() const { return _vehicleLinkManager; }
    ParameterManager* parameterManager() const { return _parameterManager; }
    AutoPilotPlugin* autopilotPlugin() const { return _autopilotPlugin; }
    VehicleObjectAvoidance* objectAvoidance() const { return _objectAvoidance; }
    Autotune* autotune() const { return _autotune; }
    RemoteIDManager* remoteIDManager() const { return _remoteIDManager; }
    GimbalController* gimbalController() const { return _gimbalController; }
    TavCameraManager* cameraManager() const { return _cameraManager; }
    MissionManager* missionManager() const { return _missionManager; }
    GeoFenceManager* geoFenceManager() const { return _geoFenceManager; }
    RallyPointManager* rallyPointManager() const { return _rallyPointManager; }
    FTPManager* ftpManager() const { return _ftpManager; }
    ComponentInformationManager* componentInformationManager() const { return _componentInformationManager; }
    ImageProtocolManager* imageProtocolManager() const { return _imageProtocolManager; }
    TerrainProtocolHandler* terrainProtocolHandler() const { return _terrainProtocolHandler; }
    // Null on the offline-editing vehicle.
    UAS* uas() const { return _uas; }
    QmlObjectListModel* batteries() { return &_batteries; }

    FactGroup* gpsFactGroup() { return &_gpsFactGroup; }
    FactGroup* gps2FactGroup() { return &_gps2FactGroup; }
    FactGroup* windFactGroup() { return &_windFactGroup; }
    FactGroup* vibrationFactGroup() { return &_vibrationFactGroup; }
    FactGroup* temperatureFactGroup() { return &_temperatureFactGroup; }
    FactGroup* clockFactGroup() { return &_clockFactGroup; }
    FactGroup* setpointFactGroup() { return &_setpointFactGroup; }
    FactGroup* distanceSensorFactGroup() { return &_distanceSensorFactGroup; }
    FactGroup* localPositionFactGroup() { return &_localPositionFactGroup; }
    FactGroup* localPositionSetpointFactGroup() { return &_localPositionSetpointFactGroup; }
    FactGroup* escStatusFactGroup() { return &_escStatusFactGroup; }
    FactGroup* estimatorStatusFactGroup() { return &_estimatorStatusFactGroup; }
    FactGroup* hygrometerFactGroup() { return &_hygrometerFactGroup; }
    FactGroup* generatorFactGroup() { return &_generatorFactGroup; }
    FactGroup* efiFactGroup() { return &_efiFactGroup; }
    FactGroup* terrainFactGroup() { return &_terrainFactGroup; }

    // Arms or disarms through a command to the default component.
    void setArmed(bool armed);
    // Only on the offline-editing vehicle, whose parameters may come from a file.
    void setOfflineEditingDefaultComponentId(int defaultComponentId);
    // The offline-editing vehicle follows the offline firmware and vehicle class settings.
    void trackFirmwareVehicleTypeChanges();
    void stopTrackingFirmwareVehicleTypeChanges();

    Q_INVOKABLE QString vehicleTypeName() const;
    // Drops every link, upon which the vehicle is removed.
    Q_INVOKABLE void closeVehicle();

    // The only path by which a packed message leaves for this vehicle; any
    // thread may call it. False when the link is not connected.
    bool sendMessageOnLinkThreadSafe(LinkInterface* link, mavlink_message_t message);

    // Command queue, VehicleCommands.cpp. The outcome of a command without a
    // result handler is reported by mavCommandResult.
    void sendMavCommand(int componentId, MAV_CMD command, bool showError, float param1 = 0.0f, float param2 = 0.0f,
                        float param3 = 0.0f, float param4 = 0.0f, float param5 = 0.0f, float param6 = 0.0f,
                        float param7 = 0.0f);
    void sendMavCommandAsInt(int componentId, MAV_CMD command, MAV_FRAME frame, bool showError, float param1,
                             float param2, float param3, float param4, double param5, double param6, float param7);
    Q_INVOKABLE void sendCommand(int componentId, int command, bool showError, double param1 = 0.0,
                                 double param2 = 0.0, double param3 = 0.0, double param4 = 0.0, double param5 = 0.0,
                                 double param6 = 0.0, double param7 = 0.0);
    void _sendMavCommandWorker(bool commandInt, bool showError, const MavCmdAckHandlerInfo_s* ackHandlerInfo,
                               int targetCompId, MAV_CMD command, MAV_FRAME frame, float param1, float param2,
                               float param3, float param4, double param5, double param6, float param7);
    void setCommandTiming(const CommandTiming& timing);

    // Message requests, VehicleMessageRequests.cpp. Requests are answered one
    // after the other, each exactly once.
    void requestMavlinkMessage(RequestMessageResultHandler onResult, void* resultContext, int messageId,
                               float param1 = 0.0f, float param2 = 0.0f, float param3 = 0.0f, float param4 = 0.0f,
                               float param5 = 0.0f);
    void _waitForMavlinkMessage(WaitForMavlinkMessageHandler handler, void* context, int messageId,
                                int timeoutMsecs);
    void _waitForMavlinkMessageClear();

    // Direct messages, VehicleDirectMessages.cpp.
    void requestDataStream(MAV_DATA_STREAM stream, uint16_t rate);
    Q_INVOKABLE void setCurrentMissionSequence(int seq);
    void startCalibration(CalibrationType calibrationType);
    Q_INVOKABLE void sendParamMapRC(const QString& paramName, double scale, double centerValue, int tuningID,
                                    double minValue, double maxValue);
    Q_INVOKABLE void clearAllParamMapRC();
    // Any thread.
    void sendJoystickDataThreadSafe(float roll, float pitch, float yaw, float thrust, uint16_t buttons);
    Q_INVOKABLE void setPIDTuningTelemetryMode(PIDTuningTelemetryMode mode);

    // "Vehicle <id> " in front of spoken texts while two or more vehicles are connected.
    QString _vehicleIdSpeech() const;
    // The HVK firmware version a PX4 vehicle's default component announces in
    // a single-chunk status text, or an empty text.
    static QString _hvkFirmwareVersionFromStatusText(const QString& text, bool px4, int senderComponentId,
                                                     int defaultComponentId, uint16_t statusTextId,
                                                     uint8_t chunkSequence);

signals:
    void firmwareTypeChanged();
    void vehicleTypeChanged();
    void armedChanged(bool armed);
    void flightModeChanged(const QString& flightMode);
    void flightModesChanged();
    void coordinateChanged(const QGeoCoordinate& coordinate);
    void rcRSSIChanged(int rcRSSI);
    void capabilityBitsChanged(quint64 capabilityBits);
    void hvkFirmwareVersionChanged();
    void defaultCruiseSpeedChanged(double cruiseSpeed);
    void defaultHoverSpeedChanged(double hoverSpeed);
    void messagesReceivedChanged();
    void messagesSentChanged();
    void messagesLostChanged();
    void cameraManagerChanged();
    void toolIndicatorsChanged();
    void modeIndicatorsChanged();
    void requestProtocolVersion(unsigned version);
    void mavlinkMessageReceived(const mavlink_message_t& message);
    void textMessageReceived(int vehicleId, int componentId, int severity, const QString& text,
                             const QString& description);
    void mavlinkRawImu(const mavlink_message_t& message);
    void mavlinkScaledImu1(const mavlink_message_t& message);
    void mavlinkScaledImu2(const mavlink_message_t& message);
    void mavlinkScaledImu3(const mavlink_message_t& message);
    void mavlinkSerialControl(uint8_t device, uint8_t flags, uint16_t timeout, uint32_t baudrate,
                              const QByteArray& data);
    void mavCommandResult(int vehicleId, int targetComponent, int command, int ackResult, int failureCode);
    void isROIEnabledChanged();
    void sensorsParametersResetAck(bool success);
    void mavlinkLogData(Vehicle* vehicle, uint8_t targetSystem, uint8_t targetComponent, uint16_t sequence,
                        uint8_t firstMessage, const QByteArray& data, bool acked);

public slots:
    // The vehicle's single entry for inbound traffic.
    void _mavlinkMessageReceived(LinkInterface* link, mavlink_message_t message);

private slots:
    void _offlineFirmwareTypeSettingChanged(const QVariant& value);
    void _offlineVehicleTypeSettingChanged(const QVariant& value);
    void _offlineCruiseSpeedSettingChanged(const QVariant& value);
    void _offlineHoverSpeedSettingChanged(const QVariant& value);
    void _missionManagerError(int errorCode, const QString& errorMsg);
    void _geoFenceManagerError(int errorCode, const QString& errorMsg);
    void _rallyPointManagerError(int errorCode, const QString& errorMsg);
    void _sendMavCommandResponseTimeoutCheck();
    void _sendMessageMultipleNext();
    void _sendTavTimeToVehicle();

private:
    // Construction, Vehicle.cpp.
    void _commonInit();
    void _registerFacts();
    void _registerFactGroups();
    void _adjustSubVideoSettings();
    void _loadDefaultSpeeds();
    void _updateTerrainCapability();

    // Dispatch, VehicleDispatch.cpp.
    bool _acceptsMessage(LinkInterface* link, const mavlink_message_t& message) const;
    void _countMessage(const mavlink_message_t& message);
    bool _handleTerrainMessage(const mavlink_message_t& message);
    void _feedProtocolManagers(const mavlink_message_t& message);
    void _feedFactGroups(const mavlink_message_t& message);
    void _handleMessageById(const mavlink_message_t& message);
    void _handleHeartbeat(const mavlink_message_t& message);
    void _handleGpsRawInt(const mavlink_message_t& message);
    void _handleRawImu(const mavlink_message_t& message);
    void _handleGlobalPositionInt(const mavlink_message_t& message);
    void _handleSerialControl(const mavlink_message_t& message);
    void _handleAltitude(const mavlink_message_t& message);
    void _handleRangefinder(const mavlink_message_t& message);
    void _handleADSBVehicle(const mavlink_message_t& message);
    void _handleLoggingData(const mavlink_message_t& message);
    void _handleLoggingDataAcked(const mavlink_message_t& message);
    void _handleObstacleDistance(const mavlink_message_t& message);
    void _emitLogData(uint8_t targetSystem, uint8_t targetComponent, uint16_t sequence, uint8_t firstMessage,
                      const uint8_t* data, uint8_t length, const char* messageName);
    void _setCoordinate(const QGeoCoordinate& coordinate);
    void _updateArmed(bool armed);

    // Sending, VehicleSending.cpp.
    void _ackMavlinkLogData(uint16_t sequence);
    bool _sendOnPrimaryLink(const std::function<void(uint8_t channel, mavlink_message_t& message)>& pack,
                            const char* sender);

    // Command queue, VehicleCommands.cpp.
    struct MavCommandQueueEntry {
        int targetComponent = MAV_COMP_ID_ALL;
        bool asCommandInt = false;
        MAV_CMD command = MAV_CMD_ENUM_END;
        MAV_FRAME frame = MAV_FRAME_GLOBAL;
        float param1 = 0.0f;
        float param2 = 0.0f;
        float param3 = 0.0f;
        float param4 = 0.0f;
        double param5 = 0.0;
        double param6 = 0.0;
        float param7 = 0.0f;
        bool showError = false;
        MavCmdAckHandlerInfo_s ackHandlerInfo;
        int tryLimit = 1;
        int sendCount = 0;
        QElapsedTimer sinceQueued;
        int ackTimeout = 0;
    };
    void _startCommandTimers();
    int _findQueuedMavCommand(int targetCompId, MAV_CMD command) const;
    void _sendMavCommandFromList(int index);
    void _reportMavCommandFailure(const MavCmdAckHandlerInfo_s& ackHandlerInfo, int targetCompId, MAV_CMD command,
                                  MavCmdResultFailureCode_t failureCode);
    void _handleCommandAck(const mavlink_message_t& message);
    void _sendMessageIntervalCommand(int messageId, int interval);

    // Message requests, VehicleMessageRequests.cpp.
    struct RequestMessageState {
        Vehicle* vehicle = nullptr;
        int messageId = 0;
        int componentId = MAV_COMP_ID_AUTOPILOT1;
        float params[5] = {};
        RequestMessageResultHandler onResult = nullptr;
        void* resultContext = nullptr;
        bool ackSeen = false;
        bool messageSeen = false;
        mavlink_message_t message{};
    };
    void _startMessageRequest();
    void _finishMessageRequest(MAV_RESULT result, RequestMessageResultHandlerFailureCode_t failureCode,
                               const mavlink_message_t& message);
    void _waitForMavlinkMessageMessageReceived(const mavlink_message_t& message);
    static void _requestMessageAckHandler(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                                          MavCmdResultFailureCode_t failureCode);
    static void _requestMessageWaitHandler(void* context, bool timedOut, const mavlink_message_t& message);

    // Direct messages, VehicleDirectMessages.cpp.
    struct RepeatedSendEntry {
        mavlink_message_t message;
        int sendsLeft;
    };

    static constexpr int _unknownFirmwareVersion = -1;
    static constexpr uint8_t _unknownRcRSSI = 255;

    // Identity.
    int _id = 0;
    int _defaultComponentId = MAV_COMP_ID_ALL;
    bool _offlineEditingVehicle = false;
    int _firmwareType = MAV_AUTOPILOT_GENERIC;
    int _vehicleType = MAV_TYPE_GENERIC;
    FirmwarePlugin* _firmwarePlugin = nullptr;
    FirmwarePluginManager* _firmwarePluginManager = nullptr;
    JoystickManager* _joystickManager = nullptr;
    TavToolbox* _toolbox = nullptr;
    LinkManager* _linkManager = nullptr;
    MAVLinkProtocol* _mavlinkProtocol = nullptr;
    MultiVehicleManager* _multiVehicleManager = nullptr;

    // State.
    int _rcRSSI = _unknownRcRSSI;
    double _rcRSSIstore = _unknownRcRSSI;
    double _defaultCruiseSpeed = 0;
    double _defaultHoverSpeed = 0;
    bool _mavlinkProtocolRequestComplete = false;
    unsigned _maxProtoVersion = 0;
    bool _capabilityBitsKnown = false;
    quint64 _capabilityBits = 0;
    int _firmwareMajorVersion = _unknownFirmwareVersion;
    int _firmwareMinorVersion = _unknownFirmwareVersion;
    int _firmwarePatchVersion = _unknownFirmwareVersion;
    int _firmwareCustomMajorVersion = _unknownFirmwareVersion;
    int _firmwareCustomMinorVersion = _unknownFirmwareVersion;
    int _firmwareCustomPatchVersion = _unknownFirmwareVersion;
    int _firmwareVersionType = FIRMWARE_VERSION_TYPE_OFFICIAL;
    QString _hvkFirmwareVersion;
    bool _armed = false;
    uint8_t _baseMode = 0;
    uint32_t _customMode = 0;
    QGeoCoordinate _coordinate;

    // Dispatch bookkeeping.
    quint32 _messagesReceived = 0;
    std::atomic<quint32> _messagesSent{0};
    quint32 _messagesLost = 0;
    bool _heardFrom = false;
    uint8_t _trackedComponentId = 0;
    uint8_t _nextExpectedSequence = 0;
    bool _globalPositionIntMessageAvailable = false;
    bool _altitudeMessageAvailable = false;

    // Command queue and message requests.
    CommandTiming _commandTiming;
    QList<MavCommandQueueEntry> _mavCommandQueue;
    QTimer _mavCommandResponseCheckTimer;
    bool _isROIEnabled = false;
    MessageIntervalConfigurator _messageIntervalConfigurator{
        [this](int messageId, int interval) { _sendMessageIntervalCommand(messageId, interval); }};
    std::list<RequestMessageState> _messageRequests;
    bool _messageRequestRunning = false;
    WaitForMavlinkMessageHandler _waitHandler = nullptr;
    void* _waitContext = nullptr;
    int _waitMessageId = 0;
    bool _waitTimeoutActive = false;
    int _waitTimeoutMsecs = 0;
    QElapsedTimer _waitElapsed;

    // Repeated sends.
    QList<RepeatedSendEntry> _repeatedSends;
    int _nextRepeatIndex = 0;
    QTimer _sendMultipleTimer;

    // Facts.
    Fact _rollFact{0, QStringLiteral("roll"), FactMetaData::ValueType_t::Double, this};
    Fact _pitchFact{0, QStringLiteral("pitch"), FactMetaData::ValueType_t::Double, this};
    Fact _headingFact{0, QStringLiteral("heading"), FactMetaData::ValueType_t::Double, this};
    Fact _rollRateFact{0, QStringLiteral("rollRate"), FactMetaData::ValueType_t::Double, this};
    Fact _pitchRateFact{0, QStringLiteral("pitchRate"), FactMetaData::ValueType_t::Double, this};
    Fact _yawRateFact{0, QStringLiteral("yawRate"), FactMetaData::ValueType_t::Double, this};
    Fact _groundSpeedFact{0, QStringLiteral("groundSpeed"), FactMetaData::ValueType_t::Double, this};
    Fact _airSpeedFact{0, QStringLiteral("airSpeed"), FactMetaData::ValueType_t::Double, this};
    Fact _airSpeedSetpointFact{0, QStringLiteral("airSpeedSetpoint"), FactMetaData::ValueType_t::Double, this};
    Fact _climbRateFact{0, QStringLiteral("climbRate"), FactMetaData::ValueType_t::Double, this};
    Fact _altitudeRelativeFact{0, QStringLiteral("altitudeRelative"), FactMetaData::ValueType_t::Double, this};
    Fact _altitudeAMSLFact{0, QStringLiteral("altitudeAMSL"), FactMetaData::ValueType_t::Double, this};
    Fact _altitudeAboveTerrFact{0, QStringLiteral("altitudeAboveTerr"), FactMetaData::ValueType_t::Double, this};
    Fact _altitudeTuningFact{0, QStringLiteral("altitudeTuning"), FactMetaData::ValueType_t::Double, this};
    Fact _altitudeTuningSetpointFact{0, QStringLiteral("altitudeTuningSetpoint"), FactMetaData::ValueType_t::Double,
                                     this};
    Fact _xTrackErrorFact{0, QStringLiteral("xTrackError"), FactMetaData::ValueType_t::Double, this};
    Fact _rangeFinderDistFact{0, QStringLiteral("rangeFinderDist"), FactMetaData::ValueType_t::Float, this};
    Fact _flightDistanceFact{0, QStringLiteral("flightDistance"), FactMetaData::ValueType_t::Double, this};
    Fact _flightTimeFact{0, QStringLiteral("flightTime"), FactMetaData::ValueType_t::ElapsedSeconds, this};
    Fact _distanceToHomeFact{0, QStringLiteral("distanceToHome"), FactMetaData::ValueType_t::Double, this};
    Fact _timeToHomeFact{0, QStringLiteral("timeToHome"), FactMetaData::ValueType_t::Double, this};
    Fact _missionItemIndexFact{0, QStringLiteral("missionItemIndex"), FactMetaData::ValueType_t::Uint16, this};
    Fact _headingToNextWPFact{0, QStringLiteral("headingToNextWP"), FactMetaData::ValueType_t::Double, this};
    Fact _distanceToNextWPFact{0, QStringLiteral("distanceToNextWP"), FactMetaData::ValueType_t::Double, this};
    Fact _headingToHomeFact{0, QStringLiteral("headingToHome"), FactMetaData::ValueType_t::Double, this};
    Fact _distanceToGCSFact{0, QStringLiteral("distanceToGCS"), FactMetaData::ValueType_t::Double, this};
    Fact _hobbsFact{0, QStringLiteral("hobbs"), FactMetaData::ValueType_t::String, this};
    Fact _throttlePctFact{0, QStringLiteral("throttlePct"), FactMetaData::ValueType_t::Uint16, this};
    Fact _imuTempFact{0, QStringLiteral("imuTemp"), FactMetaData::ValueType_t::Int16, this};

    // Fact groups.
    VehicleGPSFactGroup _gpsFactGroup{this};
    VehicleGPS2FactGroup _gps2FactGroup{this};
    VehicleWindFactGroup _windFactGroup{this};
    VehicleVibrationFactGroup _vibrationFactGroup{this};
    VehicleTemperatureFactGroup _temperatureFactGroup{this};
    VehicleClockFactGroup _clockFactGroup{this};
    VehicleSetpointFactGroup _setpointFactGroup{this};
    VehicleDistanceSensorFactGroup _distanceSensorFactGroup{this};
    VehicleLocalPositionFactGroup _localPositionFactGroup{this};
    VehicleLocalPositionSetpointFactGroup _localPositionSetpointFactGroup{this};
    VehicleEscStatusFactGroup _escStatusFactGroup{this};
    VehicleEstimatorStatusFactGroup _estimatorStatusFactGroup{this};
    VehicleHygrometerFactGroup _hygrometerFactGroup{this};
    VehicleGeneratorFactGroup _generatorFactGroup{this};
    VehicleEFIFactGroup _efiFactGroup{this};
    TerrainFactGroup _terrainFactGroup{this};
    QmlObjectListModel _batteries{this};

    // Owned objects; those parented to the vehicle die with it.
    TerrainProtocolHandler* _terrainProtocolHandler = nullptr;
    UAS* _uas = nullptr;
    AutoPilotPlugin* _autopilotPlugin = nullptr;
    MissionManager* _missionManager = nullptr;
    ComponentInformationManager* _componentInformationManager = nullptr;
    FTPManager* _ftpManager = nullptr;
    ImageProtocolManager* _imageProtocolManager = nullptr;
    VehicleLinkManager* _vehicleLinkManager = nullptr;
    ParameterManager* _parameterManager = nullptr;
    VehicleObjectAvoidance* _objectAvoidance = nullptr;
    Autotune* _autotune = nullptr;
    GeoFenceManager* _geoFenceManager = nullptr;
    RallyPointManager* _rallyPointManager = nullptr;
    RemoteIDManager* _remoteIDManager = nullptr;
    GimbalController* _gimbalController = nullptr;
    TavCameraManager* _cameraManager = nullptr;

    // The multi-vehicle manager clears the camera manager in deletion phase 1.
    friend class MultiVehicleManager;
};
