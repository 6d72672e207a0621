#pragma once

#include "AutoPilotPlugin.h"
#include "Autotune.h"
#include "CompassMotorRun.h"
#include "EventHandler.h"
#include "Fact.h"
#include "FactGroup.h"
#include "GimbalController.h"
#include "LinkInterface.h"
#include "MAVLinkLib.h"
#include "MessageIntervalConfigurator.h"
#include "OwedCalibrationAnswers.h"
#include "ParameterManager.h"
#include "WaypointRules.h"
#include "PlanManager.h"
#include "QmlObjectListModel.h"
#include "RemoteIDManager.h"
#include "StatusTextAssembler.h"
#include "SysStatusSensorInfo.h"
#include "Tav.h"
#include "TavMapCircle.h"
#include "TerrainFactGroup.h"
#include "TrajectoryPoints.h"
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
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QGeoCoordinate>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(VehicleLog)

class Actuators;
class ComponentInformationManager;
class EventHandler;
class HealthAndArmingCheckReport;
class FTPManager;
class FirmwarePlugin;
class FirmwarePluginManager;
class GeoFenceManager;
class InitialConnectStateMachine;
class ImageProtocolManager;
class JoystickManager;
class LinkManager;
class MAVLinkProtocol;
class MissionManager;
class MultiVehicleManager;
class RallyPointManager;
class StandardModes;
class TavCameraManager;
class TavToolbox;
class TerrainAtCoordinateQuery;
class TerrainProtocolHandler;
class UAS;
class UASMessage;

// The model of one MAVLink vehicle: identity, telemetry facts and groups,
// and the per-vehicle managers. A live vehicle is made by the multi-vehicle
// manager from the first heartbeat of its system and lives until its last
// link goes; the offline-editing vehicle lives for the whole run and takes
// its firmware and vehicle class from the settings. Lives on the GUI thread;
// only the sendMessage...ThreadSafe operations may be called from other
// threads.
class Vehicle : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(bool isOfflineEditingVehicle READ isOfflineEditingVehicle CONSTANT)
    Q_PROPERTY(int firmwareType READ firmwareType NOTIFY firmwareTypeChanged)
    Q_PROPERTY(int vehicleType READ vehicleType NOTIFY vehicleTypeChanged)
    Q_PROPERTY(WaypointRules* waypointRules READ waypointRules CONSTANT)
    Q_PROPERTY(bool armed READ armed WRITE setArmed NOTIFY armedChanged)
    Q_PROPERTY(QString flightMode READ flightMode WRITE setFlightMode NOTIFY flightModeChanged)
    Q_PROPERTY(bool flightModeSetAvailable READ flightModeSetAvailable CONSTANT)
    Q_PROPERTY(bool pauseVehicleSupported READ pauseVehicleSupported CONSTANT)
    Q_PROPERTY(bool guidedModeSupported READ guidedModeSupported CONSTANT)
    Q_PROPERTY(bool orbitModeSupported READ orbitModeSupported CONSTANT)
    Q_PROPERTY(bool takeoffVehicleSupported READ takeoffVehicleSupported CONSTANT)
    Q_PROPERTY(bool roiModeSupported READ roiModeSupported CONSTANT)
    Q_PROPERTY(bool vtolInFwdFlight READ vtolInFwdFlight WRITE setVtolInFwdFlight NOTIFY vtolInFwdFlightChanged)
    Q_PROPERTY(QStringList flightModes READ flightModes NOTIFY flightModesChanged)
    Q_PROPERTY(QGeoCoordinate coordinate READ coordinate NOTIFY coordinateChanged)
    Q_PROPERTY(int rcRSSI READ rcRSSI NOTIFY rcRSSIChanged)
    Q_PROPERTY(int flowImageIndex READ flowImageIndex NOTIFY flowImageIndexChanged)
    Q_PROPERTY(quint64 capabilityBits READ capabilityBits NOTIFY capabilityBitsChanged)
    Q_PROPERTY(bool capabilitiesKnown READ capabilitiesKnown NOTIFY capabilitiesKnownChanged)
    Q_PROPERTY(quint64 vehicleUID READ vehicleUID NOTIFY vehicleUIDChanged)
    Q_PROPERTY(int firmwareCustomMajorVersion READ firmwareCustomMajorVersion NOTIFY firmwareCustomVersionChanged)
    Q_PROPERTY(int firmwareCustomMinorVersion READ firmwareCustomMinorVersion NOTIFY firmwareCustomVersionChanged)
    Q_PROPERTY(int firmwareCustomPatchVersion READ firmwareCustomPatchVersion NOTIFY firmwareCustomVersionChanged)
    Q_PROPERTY(QString gitHash READ gitHash NOTIFY gitHashChanged)
    Q_PROPERTY(float loadProgress READ loadProgress NOTIFY loadProgressChanged)
    Q_PROPERTY(bool haveMRSpeedLimits READ haveMRSpeedLimits NOTIFY haveMRSpeedLimChanged)
    Q_PROPERTY(bool haveFWSpeedLimits READ haveFWSpeedLimits NOTIFY haveFWSpeedLimChanged)
    Q_PROPERTY(bool autoDisarm READ autoDisarm NOTIFY autoDisarmChanged)
    Q_PROPERTY(bool initialConnectComplete READ isInitialConnectComplete NOTIFY initialConnectComplete)
    Q_PROPERTY(bool initialPlanRequestComplete READ initialPlanRequestComplete NOTIFY
                   initialPlanRequestCompleteChanged)
    // The last mission upload was cut: the vehicle holds a mission other
    // than the one the plan sent, until a transfer ends whole.
    Q_PROPERTY(bool missionUploadCut READ missionUploadCut NOTIFY missionUploadCutChanged)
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
    Q_PROPERTY(Actuators* actuators READ actuators NOTIFY actuatorsChanged)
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
    Q_PROPERTY(QGeoCoordinate homePosition READ homePosition NOTIFY homePositionChanged)
    Q_PROPERTY(bool flying READ flying NOTIFY flyingChanged)
    Q_PROPERTY(bool landing READ landing NOTIFY landingChanged)
    Q_PROPERTY(int telemetryLRSSI READ telemetryLRSSI NOTIFY telemetryLRSSIChanged)
    Q_PROPERTY(int telemetryRRSSI READ telemetryRRSSI NOTIFY telemetryRRSSIChanged)
    Q_PROPERTY(unsigned telemetryRXErrors READ telemetryRXErrors NOTIFY telemetryRXErrorsChanged)
    Q_PROPERTY(unsigned telemetryFixed READ telemetryFixed NOTIFY telemetryFixedChanged)
    Q_PROPERTY(unsigned telemetryTXBuffer READ telemetryTXBuffer NOTIFY telemetryTXBufferChanged)
    Q_PROPERTY(int telemetryLNoise READ telemetryLNoise NOTIFY telemetryLNoiseChanged)
    Q_PROPERTY(int telemetryRNoise READ telemetryRNoise NOTIFY telemetryRNoiseChanged)
    Q_PROPERTY(QmlObjectListModel* cameraTriggerPoints READ cameraTriggerPoints CONSTANT)
    Q_PROPERTY(bool orbitActive READ orbitActive NOTIFY orbitActiveChanged)
    Q_PROPERTY(TavMapCircle* orbitMapCircle READ orbitMapCircle CONSTANT)
    Q_PROPERTY(int motorCount READ motorCount CONSTANT)
    Q_PROPERTY(TrajectoryPoints* trajectoryPoints READ trajectoryPoints CONSTANT)
    Q_PROPERTY(quint32 sensorsPresentBits READ sensorsPresentBits NOTIFY sensorsPresentBitsChanged)
    Q_PROPERTY(quint32 sensorsEnabledBits READ sensorsEnabledBits NOTIFY sensorsEnabledBitsChanged)
    Q_PROPERTY(quint32 sensorsHealthBits READ sensorsHealthBits NOTIFY sensorsHealthBitsChanged)
    Q_PROPERTY(quint32 sensorsUnhealthyBits READ sensorsUnhealthyBits NOTIFY sensorsUnhealthyBitsChanged)
    Q_PROPERTY(bool readyToFlyAvailable READ readyToFlyAvailable NOTIFY readyToFlyAvailableChanged)
    Q_PROPERTY(bool readyToFly READ readyToFly NOTIFY readyToFlyChanged)
    Q_PROPERTY(bool allSensorsHealthy READ allSensorsHealthy NOTIFY allSensorsHealthyChanged)
    Q_PROPERTY(bool requiresGpsFix READ requiresGpsFix NOTIFY requiresGpsFixChanged)
    Q_PROPERTY(SysStatusSensorInfo* sysStatusSensorInfo READ sysStatusSensorInfo CONSTANT)
    Q_PROPERTY(int newMessageCount READ newMessageCount NOTIFY newMessageCountChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messageCountChanged)
    Q_PROPERTY(bool messageTypeNone READ messageTypeNone NOTIFY messageTypeChanged)
    Q_PROPERTY(bool messageTypeNormal READ messageTypeNormal NOTIFY messageTypeChanged)
    Q_PROPERTY(bool messageTypeWarning READ messageTypeWarning NOTIFY messageTypeChanged)
    Q_PROPERTY(bool messageTypeError READ messageTypeError NOTIFY messageTypeChanged)
    Q_PROPERTY(QString formattedMessages READ formattedMessages NOTIFY formattedMessagesChanged)
    Q_PROPERTY(QString prearmError READ prearmError WRITE setPrearmError NOTIFY prearmErrorChanged)
    Q_PROPERTY(QGeoCoordinate armedPosition READ armedPosition NOTIFY armedPositionChanged)
    Q_PROPERTY(quint64 mavlinkSentCount READ mavlinkSentCount NOTIFY mavlinkStatusChanged)
    Q_PROPERTY(quint64 mavlinkReceivedCount READ mavlinkReceivedCount NOTIFY mavlinkStatusChanged)
    Q_PROPERTY(quint64 mavlinkLossCount READ mavlinkLossCount NOTIFY mavlinkStatusChanged)
    Q_PROPERTY(float mavlinkLossPercent READ mavlinkLossPercent NOTIFY mavlinkStatusChanged)
    Q_PROPERTY(QVariantList staticCameraList READ staticCameraList CONSTANT)
    Q_PROPERTY(HealthAndArmingCheckReport* healthAndArmingCheckReport READ healthAndArmingCheckReport CONSTANT)
    Q_PROPERTY(bool joystickEnabled READ joystickEnabled WRITE setJoystickEnabled NOTIFY joystickEnabledChanged)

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

    // A fixed underlying type: QML hands over any whole number, and a value outside
    // the enumerators must reach the calibration's refusal, not undefined behaviour.
    enum CalibrationType : int {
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

    // How an ArduCopter compass-motor run ended: the vehicle computed the
    // compensation, computed nothing (the throttle never rose), or its
    // closing answer or the outcome never came; or, a run given up so while
    // the link was lost, the station ended it once the link returned.
    enum CompassMotorRunOutcome : int {
        CompassMotorCalibrated = 0,
        CompassMotorNotCalibrated = 1,
        CompassMotorRunUnanswered = 2,
        CompassMotorRunEndedAfterLinkReturned = 3,
    };
    Q_ENUM(CompassMotorRunOutcome)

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
        // A command's answer may come after its asker has gone (a page
        // closed): bound to the asker, the handlers run only while it lives,
        // and a refusal to be shown is then told by the queue.
        void bindTo(QObject* receiver)
        {
            _receiver = receiver;
            _bound = true;
        }
        bool handlersLive() const { return !_bound || _receiver; }
        QPointer<QObject> _receiver;
        bool _bound = false;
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
        // Pause before a message-interval command without acknowledgement
        // goes out again.
        int messageIntervalRepeatMsecs = 1000;
        // Pause between two copies of the repeated data-stream requests.
        int repeatedSendIntervalMsecs = 500;
    };
    // How long a calibration start may wait for the vehicle's answer: its
    // slowest honest answer of the kind, with room for the link on top.
    // ArduPilot answers only once its work is done: gyro, level and six-side
    // first run its gyro routine, about a second on a still vehicle and up to
    // 30 s on one that moves; its simple accelerometer calibration takes up
    // to 10 s. Every other start, and every start to PX4, is answered at once.
    // A compass-motor run counts as going on while the vehicle's status
    // reports come within the prompt answer's time. Once the station ended
    // it, ArduCopter leaves the run within tenths of a second and sends its
    // closing answer and outcome: a slow radio's round trip on top. A status
    // report of the run later than a round trip and that leave after the
    // station's end shows that the end did not reach the vehicle.
    struct CalibrationTiming {
        int gyroFirstAnswerMsecs = 45000;
        int simpleAccelAnswerMsecs = 20000;
        int promptAnswerMsecs = 5000;
        int closingAnswerMsecs = 5000;
        int runLeaveMsecs = 2000;
    };
    // Sends allowed for the commands the queue repeats; every other command
    // is sent once.
    static constexpr int retryableCommandTryLimit = 3;

    int id() const { return _id; }
    int defaultComponentId() const { return _defaultComponentId; }
    bool isOfflineEditingVehicle() const { return _offlineEditingVehicle; }
    int firmwareType() const { return _firmwareType; }
    int vehicleType() const { return _vehicleType; }
    FirmwarePlugin* firmwarePlugin() const { return _firmwarePlugin; }
    WaypointRules* waypointRules() const { return _waypointRules; }
    // The plugin's own per-vehicle object, a child of the vehicle; the
    // vehicle never reads it.
    QObject* pluginInstanceData() const { return _pluginInstanceData; }
    void setPluginInstanceData(QObject* pluginInstanceData) { _pluginInstanceData = pluginInstanceData; }
    Fact* altitudeRelative() { return &_altitudeRelativeFact; }
    Fact* altitudeAMSL() { return &_altitudeAMSLFact; }
    bool armed() const { return _armed; }
    // The mode numbers of the last HEARTBEAT.
    uint8_t baseMode() const { return _baseMode; }
    uint32_t customMode() const { return _customMode; }
    QString flightMode() const;
    QStringList flightModes();
    QGeoCoordinate coordinate() const { return _coordinate; }
    int rcRSSI() const { return _rcRSSI; }
    int flowImageIndex() const { return _flowImageIndex; }
    quint64 capabilityBits() const { return _capabilityBits; }
    bool capabilitiesKnown() const { return _capabilityBitsKnown; }
    quint64 vehicleUID() const { return _vehicleUID; }
    int firmwareCustomMajorVersion() const { return _firmwareCustomMajorVersion; }
    int firmwareCustomMinorVersion() const { return _firmwareCustomMinorVersion; }
    int firmwareCustomPatchVersion() const { return _firmwareCustomPatchVersion; }
    QString gitHash() const { return _gitHash; }
    float loadProgress() const { return _loadProgress; }
    bool haveMRSpeedLimits() const { return _haveMRSpeedLimits; }
    bool haveFWSpeedLimits() const { return _haveFWSpeedLimits; }
    // The firmware's auto-disarm parameter exists and is not 0.
    bool autoDisarm();
    bool isInitialConnectComplete() const;
    bool initialPlanRequestComplete() const { return _initialPlanRequestComplete; }
    bool missionUploadCut() const;
    // A plan shown while no plan transfer runs is all the vehicle will
    // deliver: its initial plan request counts as complete from now on.
    void forceInitialPlanRequestComplete();
    StandardModes* standardModes() const { return _standardModes; }
    InitialConnectStateMachine* initialConnectStateMachine() const { return _initialConnectStateMachine; }
    QString hvkFirmwareVersion() const { return _hvkFirmwareVersion; }
    double defaultCruiseSpeed() const { return _defaultCruiseSpeed; }
    double defaultHoverSpeed() const { return _defaultHoverSpeed; }
    unsigned maxProtoVersion() const { return _maxProtoVersion; }
    int firmwareMajorVersion() const { return _firmwareMajorVersion; }
    int firmwareMinorVersion() const { return _firmwareMinorVersion; }
    int firmwarePatchVersion() const { return _firmwarePatchVersion; }
    int firmwareVersionType() const { return _firmwareVersionType; }
    void setFirmwareVersion(int majorVersion, int minorVersion, int patchVersion, int versionType);
    // Negative when the vehicle's firmware is older than the version given,
    // 0 when equal, positive when newer; major first, an unknown version
    // counting as older than any.
    int versionCompare(int majorVersion, int minorVersion, int patchVersion) const;
    // Whether the firmware's setup offers a radio.
    bool supportsRadio() const;
    quint32 messagesReceived() const { return _messagesReceived; }
    quint32 messagesSent() const { return _messagesSent; }
    quint32 messagesLost() const { return _messagesLost; }
    bool isROIEnabled() const { return _isROIEnabled; }
    bool vtolInFwdFlight() const { return _vtolInFwdFlight; }

    // Telemetry, VehicleTelemetry.cpp.
    QGeoCoordinate homePosition() const { return _homePosition; }
    bool flying() const { return _flying; }
    // ArduPilot's plugin derives flying from the autopilot's heartbeat.
    void setFlying(bool flying)
    {
        if (flying == _flying) {
            return;
        }
        _flying = flying;
        emit flyingChanged(flying);
    }
    bool landing() const { return _landing; }
    int telemetryLRSSI() const { return _telemetryLRSSI; }
    int telemetryRRSSI() const { return _telemetryRRSSI; }
    unsigned telemetryRXErrors() const { return _telemetryRXErrors; }
    unsigned telemetryFixed() const { return _telemetryFixed; }
    unsigned telemetryTXBuffer() const { return _telemetryTXBuffer; }
    int telemetryLNoise() const { return _telemetryLNoise; }
    int telemetryRNoise() const { return _telemetryRNoise; }
    QmlObjectListModel* cameraTriggerPoints() { return &_cameraTriggerPoints; }
    bool orbitActive() const { return _orbitActive; }
    TavMapCircle* orbitMapCircle() { return &_orbitMapCircle; }
    // -1 when the vehicle type (or a submarine's frame) has no known motor count.
    int motorCount();
    TrajectoryPoints* trajectoryPoints() const { return _trajectoryPoints; }

    // Sensors, VehicleSensors.cpp.
    quint32 sensorsPresentBits() const { return _sensorsPresentBits; }
    quint32 sensorsEnabledBits() const { return _sensorsEnabledBits; }
    quint32 sensorsHealthBits() const { return _sensorsHealthBits; }
    quint32 sensorsUnhealthyBits() const { return _sensorsUnhealthyBits; }
    bool readyToFlyAvailable() const { return _readyToFlyAvailable; }
    bool readyToFly() const { return _readyToFly; }
    bool allSensorsHealthy() const { return _allSensorsHealthy; }
    bool requiresGpsFix() const { return _sensorsPresentBits & MAV_SYS_STATUS_SENSOR_GPS; }
    SysStatusSensorInfo* sysStatusSensorInfo() { return &_sysStatusSensorInfo; }

    VehicleLinkManager* vehicleLinkManager() const { return _vehicleLinkManager; }
    ParameterManager* parameterManager() const { return _parameterManager; }
    AutoPilotPlugin* autopilotPlugin() const { return _autopilotPlugin; }
    VehicleObjectAvoidance* objectAvoidance() const { return _objectAvoidance; }
    Autotune* autotune() const { return _autotune; }
    RemoteIDManager* remoteIDManager() const { return _remoteIDManager; }
    GimbalController* gimbalController() const { return _gimbalController; }
    TavCameraManager* cameraManager() const { return _cameraManager; }
    // The tools this vehicle works with, for the per-vehicle managers it makes.
    TavToolbox* toolbox() const { return _toolbox; }
    MissionManager* missionManager() const { return _missionManager; }
    GeoFenceManager* geoFenceManager() const { return _geoFenceManager; }
    RallyPointManager* rallyPointManager() const { return _rallyPointManager; }
    FTPManager* ftpManager() const { return _ftpManager; }
    ComponentInformationManager* componentInformationManager() const { return _componentInformationManager; }
    // The actuator model; null until the vehicle served its actuator
    // metadata. Its area sits above this one, so it is made elsewhere, as a
    // child of this vehicle, and handed in once.
    Actuators* actuators() const { return _actuators; }
    void setActuators(Actuators* actuators);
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

    // The vehicle's class: "Fixed Wing", "Multi-Rotor", ... or "Unknown".
    Q_INVOKABLE QString vehicleTypeString() const;
    // The vehicle's MAV_TYPE in words; empty for a type without a name.
    Q_INVOKABLE QString vehicleTypeName() const;
    // Drops every link, upon which the vehicle is removed.
    Q_INVOKABLE void closeVehicle();

    // Fills in one message with the ground station's ids on the channel
    // given, the channel of the link it goes out on.
    using MessagePacker = std::function<void(uint8_t channel, mavlink_message_t& message)>;
    // The only path by which a message leaves for this vehicle; any thread
    // may call it. The message is packed under the link's send lock (see
    // LinkInterface::writeMavlinkMessageThreadSafe). False when the link is
    // not connected or has no channel.
    bool sendMessageOnLinkThreadSafe(LinkInterface* link, const MessagePacker& pack);
    // The same on the primary link at the moment of sending; without one,
    // false after a debug line that names the sender.
    bool sendMessageOnPrimaryLinkThreadSafe(const MessagePacker& pack, const char* sender);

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
    const CommandTiming& commandTiming() const { return _commandTiming; }
    // The command queue's waits are timed on this monotonic clock (ms);
    // tests move it by hand.
    using CommandClock = std::function<qint64()>;
    void setCommandClock(CommandClock clock) { _commandClock = std::move(clock); }
    // Whether a command of this id to the component still waits for its
    // answer: a second one is refused until then.
    bool isMavCommandPending(int componentId, MAV_CMD command) const
    {
        return _findQueuedMavCommand(componentId, command) != -1;
    }
    // Tells a command's refusal in the queue's own words, for a result
    // handler, which takes the place of the queue's message.
    static void showMavCommandRefusal(MAV_CMD command, uint8_t result);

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
    // The number the vehicle itself gives the plan's mission item seq: the
    // one it reports and is sent.
    Q_INVOKABLE int missionSequenceOnVehicle(int seq) const;
    // Returns the request of the start, which calibrationAnswered names. The
    // start goes out at once, or, while the vehicle owes an earlier
    // calibration answer, is held and goes out once no answer is owed
    // (heldCalibrationStartSent); a held start goes out only while its asker
    // lives. The vehicle keeps the answer owed, whoever asked: a page closed
    // meanwhile leaves it with the vehicle.
    int startCalibration(CalibrationType calibrationType, QObject* asker);
    bool calibrationStartHeld(int request) const;
    // The start of the request, while still held, never goes out; one sent
    // stays owed.
    void dropCalibrationStart(int request);
    // The user's Next during the calibration the start numbered request
    // began (0 for none): the station's bare COMMAND_ACK, which confirms the
    // side a six-side calibration asked for, and ends a compass-motor run,
    // whose closing answer is then owed; it goes out again while the
    // vehicle still runs the run, up to the run's bound, and a few times
    // while the closing answer does not come. False when no link took it.
    bool sendCalibrationNext(int request);
    // Whether the vehicle is known to be in a compass-motor run, whoever
    // began it: from its acceptance or first report until the run is over
    // or given up.
    bool inCompassMotorRun() const { return _inCompassMotorRun; }
    void setCalibrationTiming(const CalibrationTiming& timing);
    // Whether the vehicle owes the answer of a calibration start, the
    // closing answer of a compass-motor run the station ended, or the
    // answer of the command queue's calibration command: as it answers in
    // order, a new start sent now would have that answer first.
    bool calibrationAnswerOwed() const;
    // Every owed start and the compass-motor run end at once, told as
    // unanswered; no end of the run goes out.
    void expireCalibrationAnswers();
    // What the user is told of a calibration start's answer.
    static QString calibrationAnswerText(int result, int failureCode);
    // What the user is told of a failed transfer of a plan list.
    static QString planTransferFailure(MAV_MISSION_TYPE planType, const QString& errorMsg);
    Q_INVOKABLE void sendParamMapRC(const QString& paramName, double scale, double centerValue, int tuningID,
                                    double minValue, double maxValue);
    Q_INVOKABLE void clearAllParamMapRC();
    // Any thread.
    void sendJoystickDataThreadSafe(float roll, float pitch, float yaw, float thrust, uint16_t buttons);
    Q_INVOKABLE void setPIDTuningTelemetryMode(PIDTuningTelemetryMode mode);
    // The on-screen thumb-sticks; ignored while a joystick flies the vehicle.
    Q_INVOKABLE void virtualTabletJoystickValue(double roll, double pitch, double yaw, double thrust);

    // Flight modes and guided actions, VehicleGuided.cpp. Actions the
    // firmware does not offer are refused with a message to the user.
    void setFlightMode(const QString& flightMode);
    // Asks for the mode by its numbers, as the firmware plugin knows them.
    void setFlightModeNumbers(uint8_t baseMode, uint32_t customMode);
    // False when the vehicle listed its own modes and this one is not among them.
    bool flightModeOffered(uint32_t customMode) const;
    bool flightModeSetAvailable() const;
    bool pauseVehicleSupported() const;
    bool guidedModeSupported() const;
    bool orbitModeSupported() const;
    bool takeoffVehicleSupported() const;
    bool roiModeSupported() const;
    Q_INVOKABLE void guidedModeRTL(bool smartRTL);
    Q_INVOKABLE void guidedModeLand();
    Q_INVOKABLE void guidedModeTakeoff(double altitudeRelative);
    Q_INVOKABLE void guidedModeGotoLocation(const QGeoCoordinate& gotoCoord);
    Q_INVOKABLE void guidedModeChangeAltitude(double altitudeChange, bool pauseVehicle);
    Q_INVOKABLE void guidedModeChangeGroundSpeedMetersSecond(double groundspeed);
    Q_INVOKABLE void guidedModeChangeEquivalentAirspeedMetersSecond(double airspeed);
    Q_INVOKABLE void guidedModeOrbit(const QGeoCoordinate& centerCoord, double radius, double amslAltitude);
    Q_INVOKABLE void guidedModeROI(const QGeoCoordinate& centerCoord);
    Q_INVOKABLE void stopGuidedModeROI();
    Q_INVOKABLE void pauseVehicle();
    Q_INVOKABLE void startMission();
    Q_INVOKABLE double minimumTakeoffAltitude();
    Q_INVOKABLE double maximumHorizontalSpeedMultirotor();
    Q_INVOKABLE double maximumEquivalentAirspeed();
    Q_INVOKABLE double minimumEquivalentAirspeed();
    Q_INVOKABLE void emergencyStop();
    Q_INVOKABLE void forceArm();
    Q_INVOKABLE void landingGearDeploy();
    Q_INVOKABLE void landingGearRetract();
    void applyGripperAction(GRIPPER_ACTIONS action);
    Q_INVOKABLE void abortLanding(double climbOutAltitude);
    Q_INVOKABLE void motorTest(int motor, int percent, int timeoutSecs, bool showError);
    Q_INVOKABLE void triggerSimpleCamera();
    Q_INVOKABLE void flashBootloader();
    // Asks for the transition only; vtolInFwdFlight follows the vehicle's report.
    void setVtolInFwdFlight(bool vtolInFwdFlight);
    Q_INVOKABLE void rebootVehicle();
    void stopMavlinkLog();

    // "Vehicle <id> " in front of spoken texts while two or more vehicles are connected.
    QString _vehicleIdSpeech() const;
    // The HVK firmware version a PX4 vehicle's default component announces in
    // a single-chunk status text, or an empty text.
    static QString _hvkFirmwareVersionFromStatusText(const QString& text, bool px4, int senderComponentId,
                                                     int defaultComponentId, uint16_t statusTextId,
                                                     uint8_t chunkSequence);

    // Status texts and message counts, VehicleStatusTexts.cpp. The clock
    // (monotonic ms) times chunked texts and repeated pre-arm texts; tests
    // move it by hand.
    using StatusTextClock = StatusTextAssembler::Clock;
    void setStatusTextClock(StatusTextClock clock);
    // The altitude above terrain is asked at most every 500 ms of this
    // monotonic clock; tests move it by hand.
    void setAltitudeAboveTerrainClock(StatusTextClock clock) { _altitudeAboveTerrClock = std::move(clock); }
    int newMessageCount() const { return _newMessageCount; }
    int messageCount() const { return _messageCount; }
    bool messageTypeNone() const { return _messageType == MessageType::None; }
    bool messageTypeNormal() const { return _messageType == MessageType::Normal; }
    bool messageTypeWarning() const { return _messageType == MessageType::Warning; }
    bool messageTypeError() const { return _messageType == MessageType::Error; }
    QString formattedMessages() const;

    // Notifications, VehicleNotifications.cpp.
    QString prearmError() const { return _prearmError; }
    // A non-empty text clears itself after a while.
    void setPrearmError(const QString& prearmError);
    QGeoCoordinate armedPosition() const { return _armedPosition; }
    quint64 mavlinkSentCount() const { return _mavlinkSentCount; }
    quint64 mavlinkReceivedCount() const { return _mavlinkReceivedCount; }
    quint64 mavlinkLossCount() const { return _mavlinkLossCount; }
    float mavlinkLossPercent() const { return _mavlinkLossPercent; }
    // The cameras the firmware knows for survey patterns.
    QVariantList staticCameraList() const;

    // Events, VehicleEvents.cpp. Each component that sends events gets its
    // own handler on first use.
    HealthAndArmingCheckReport* healthAndArmingCheckReport() const { return _healthAndArmingCheckReport; }
    EventHandler* _eventHandler(uint8_t componentId);
    void setEventsMetadata(uint8_t componentId, const QString& metadataJsonFileName);

    // Joystick enablement, VehicleJoystick.cpp; stored per vehicle id.
    bool joystickEnabled() const { return _joystickEnabled; }
    void setJoystickEnabled(bool enabled);
    Q_INVOKABLE void saveJoystickSettings();

    // Home, terrain and navigation values, VehicleNavigation.cpp. The new
    // home lies at the terrain height of the coordinate.
    Q_INVOKABLE void doSetHome(const QGeoCoordinate& coordinate);

    // Sends the plan of a plan, mission or waypoint file to this vehicle
    // through a plan controller that goes once its send has ended.
    Q_INVOKABLE void sendPlan(const QString& planFile);

signals:
    void firmwareTypeChanged();
    void vehicleTypeChanged();
    void armedChanged(bool armed);
    void flightModeChanged(const QString& flightMode);
    void flightModesChanged();
    void coordinateChanged(const QGeoCoordinate& coordinate);
    void rcRSSIChanged(int rcRSSI);
    void flowImageIndexChanged();
    void capabilityBitsChanged(quint64 capabilityBits);
    void hvkFirmwareVersionChanged();
    void defaultCruiseSpeedChanged(double cruiseSpeed);
    void defaultHoverSpeedChanged(double hoverSpeed);
    void messagesReceivedChanged();
    void messagesSentChanged();
    void messagesLostChanged();
    void cameraManagerChanged();
    void actuatorsChanged();
    void toolIndicatorsChanged();
    void modeIndicatorsChanged();
    void requestProtocolVersion(unsigned version);
    void capabilitiesKnownChanged(bool capabilitiesKnown);
    void vehicleUIDChanged();
    void firmwareVersionChanged();
    void firmwareCustomVersionChanged();
    void gitHashChanged(const QString& gitHash);
    void loadProgressChanged(float value);
    void haveMRSpeedLimChanged();
    void haveFWSpeedLimChanged();
    void autoDisarmChanged();
    void initialConnectComplete();
    void initialPlanRequestCompleteChanged(bool initialPlanRequestComplete);
    void missionUploadCutChanged(bool missionUploadCut);
    void mavlinkMessageReceived(const mavlink_message_t& message);
    // text and description are HTML-escaped, ready for the message lists.
    void textMessageReceived(int vehicleId, int componentId, int severity, const QString& text,
                             const QString& description);
    void mavlinkRawImu(const mavlink_message_t& message);
    void mavlinkScaledImu1(const mavlink_message_t& message);
    void mavlinkScaledImu2(const mavlink_message_t& message);
    void mavlinkScaledImu3(const mavlink_message_t& message);
    void mavlinkSerialControl(uint8_t device, uint8_t flags, uint16_t timeout, uint32_t baudrate,
                              const QByteArray& data);
    void mavCommandResult(int vehicleId, int targetComponent, int command, int ackResult, int failureCode);
    // The answer to the calibration start numbered request: the vehicle's
    // result (MAV_RESULT_IN_PROGRESS keeps it owed), or
    // MavCmdFailureNoResponse once it can no longer come. A compass-motor
    // start accepted begins a run, which ends with compassMotorRunEnded; a
    // report of the run stands for an acceptance that was lost.
    void calibrationAnswered(int request, int result, int failureCode);
    // The held start of the request went out.
    void heldCalibrationStartSent(int request);
    // The compass-motor run that the start numbered request began is over;
    // outcome is a CompassMotorRunOutcome.
    void compassMotorRunEnded(int request, int outcome);
    void inCompassMotorRunChanged(bool inCompassMotorRun);
    void isROIEnabledChanged();
    void roiCoordChanged(const QGeoCoordinate& centerCoord);
    void vtolInFwdFlightChanged(bool vtolInFwdFlight);
    void homePositionChanged(const QGeoCoordinate& homePosition);
    void flyingChanged(bool flying);
    void landingChanged(bool landing);
    void telemetryLRSSIChanged(int value);
    void telemetryRRSSIChanged(int value);
    void telemetryRXErrorsChanged(unsigned value);
    void telemetryFixedChanged(unsigned value);
    void telemetryTXBufferChanged(unsigned value);
    void telemetryLNoiseChanged(int value);
    void telemetryRNoiseChanged(int value);
    void orbitActiveChanged(bool orbitActive);
    void remoteControlRSSIChanged(uint8_t rssi);
    // One PWM value per channel, -1 for a channel the receiver does not send.
    void rcChannelsChanged(int channelCount, const QVector<int>& pwmValues);
    void sensorsPresentBitsChanged(quint32 value);
    void sensorsEnabledBitsChanged(quint32 value);
    void sensorsHealthBitsChanged(quint32 value);
    void sensorsUnhealthyBitsChanged(quint32 value);
    void requiresGpsFixChanged();
    void readyToFlyAvailableChanged(bool readyToFlyAvailable);
    void readyToFlyChanged(bool readyToFly);
    void allSensorsHealthyChanged(bool allSensorsHealthy);
    void mavlinkLogData(Vehicle* vehicle, uint8_t targetSystem, uint8_t targetComponent, uint16_t sequence,
                        uint8_t firstMessage, const QByteArray& data, bool acked);

    void newMessageCountChanged();
    void messageCountChanged();
    void messageTypeChanged();
    void formattedMessagesChanged();
    void newFormattedMessage(const QString& formattedMessage);
    void prearmErrorChanged(const QString& prearmError);
    void armedPositionChanged();
    void mavlinkStatusChanged();
    void guidedModeChanged(bool guidedMode);
    void calibrationEventReceived(int vehicleId, int componentId, int severity,
                                  QSharedPointer<events::parser::ParsedEvent> event);
    void joystickEnabledChanged(bool joystickEnabled);
    void hobbsMeterChanged();

public slots:
    // The vehicle's single entry for inbound traffic.
    void _mavlinkMessageReceived(LinkInterface* link, mavlink_message_t message);
    // Telemetry CSV log, VehicleCsvLog.cpp; the log timer's slot, once a second.
    void _writeCsvTelemetryLine();

private slots:
    void _imageProtocolImageReady();
    void _offlineFirmwareTypeSettingChanged(const QVariant& value);
    void _offlineVehicleTypeSettingChanged(const QVariant& value);
    void _offlineCruiseSpeedSettingChanged(const QVariant& value);
    void _offlineHoverSpeedSettingChanged(const QVariant& value);
    void _missionManagerError(int errorCode, const QString& errorMsg, PlanManager::WriteReach writeReach);
    void _geoFenceManagerError(int errorCode, const QString& errorMsg);
    void _rallyPointManagerError(int errorCode, const QString& errorMsg, PlanManager::WriteReach writeReach);
    void _sendMavCommandResponseTimeoutCheck();
    void _sendMessageMultipleNext();
    void _sendTavTimeToVehicle();
    void _parametersReady(bool parametersReady);
    void _firstMissionLoadComplete();
    void _firstGeoFenceLoadComplete();
    void _firstRallyPointLoadComplete();
    void _gotProgressUpdate(float progressValue);
    void _orbitTelemetryTimeout();
    void _updateFlightTime();
    void _chunkedStatusTextTimeout();
    void _handleTextMessage(int newCount);
    void _handletextMessageReceived(UASMessage* message);
    void _prearmErrorTimeout();
    void _handleFlightModeChanged(const QString& flightMode);
    void _announceArmedChanged(bool armed);
    void _remoteControlRSSIChanged(uint8_t rssi);
    void _mavlinkMessageStatus(int uasId, quint64 totalSent, quint64 totalReceived, quint64 totalLoss,
                               float lossPercent);
    void _clearCameraTriggerPoints();
    void _loadJoystickSettings();
    void _activeVehicleChanged(Vehicle* vehicle);
    void _doSetHomeTerrainReceived(bool success, QList<double> heights);
    void _updateAltAboveTerrain();
    void _altitudeAboveTerrainReceived(bool success, QList<double> heights);
    void _updateHomepoint(const QGeoCoordinate& gcsPosition);
    void _updateDistanceHeadingToHome();
    void _updateDistanceToGCS();
    void _vehicleParamLoaded(bool ready);
    void _updateHobbsMeter();

private:
    // Status texts, VehicleStatusTexts.cpp.
    enum class MessageType { None = 0, Normal = 1, Warning = 2, Error = 3 };
    void _initStatusTexts();
    void _handleStatusText(const mavlink_message_t& message);
    void _armChunkedStatusTextTimer();
    void _chunkedStatusTextCompleted(const StatusTextAssembler::CompletedText& completed);

    // Notifications, VehicleNotifications.cpp.
    void _initNotifications();

    // Events, VehicleEvents.cpp.
    void _handleEvent(uint8_t componentId, std::unique_ptr<events::parser::ParsedEvent> event);
    void _sendEventRequest(const mavlink_request_event_t& request);
    void _updateHealthAndArmingCheckReport(uint8_t componentId);

    // Joystick enablement, VehicleJoystick.cpp.
    void _initJoystick();
    void _captureJoystick();

    // Telemetry CSV log, VehicleCsvLog.cpp.
    void _initCsvLog();
    void _initializeCsv();
    // Stops the log for good when a line cannot be written whole.
    void _writeCsvLine(const QString& line);
    void _stopCsvLog(const QString& errorString);
    QStringList _csvColumnNames();

    // Home, terrain and navigation values, VehicleNavigation.cpp.
    void _initNavigation();
    void _handleFenceStatus(const mavlink_message_t& message);

    // Construction, Vehicle.cpp.
    void _commonInit();
    void _registerFacts();
    void _registerFactGroups();
    void _adjustSubVideoSettings();
    void _loadDefaultSpeeds();
    void _updateTerrainCapability();
    void _pickOfflineFirmwarePlugin();
    // A plan transfer's failure, with what a write the vehicle may have begun
    // to take left on it when the pilot must hear of that.
    void _showPlanTransferFailure(const QString& failure, MAV_MISSION_TYPE planType,
                                  PlanManager::WriteReach writeReach);
    // What this vehicle's firmware holds of a plan type after a write whose
    // count went out failed; empty when it keeps its old list without a
    // word needed.
    QString _heldAfterCutWrite(MAV_MISSION_TYPE planType, PlanManager::WriteReach writeReach) const;
    // What ArduPilot holds of its mission after a write cut part way; empty
    // when the write brought no item.
    static QString _missionHeldAfterCutWrite(const PlanManager::WriteExtent& extent);

    // Dispatch, VehicleDispatch.cpp.
    bool _acceptsMessage(LinkInterface* link, const mavlink_message_t& message) const;
    void _countMessage(const mavlink_message_t& message);
    bool _handleTerrainMessage(const mavlink_message_t& message);
    void _feedProtocolManagers(const mavlink_message_t& message);
    void _feedFactGroups(const mavlink_message_t& message);
    void _handleMessageById(LinkInterface* link, const mavlink_message_t& message);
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
    void _handleAttitude(const mavlink_message_t& message);
    void _handleHomePosition(const mavlink_message_t& message);

    // Telemetry, VehicleTelemetry.cpp.
    void _initTelemetry();
    void _handleVfrHud(const mavlink_message_t& message);
    void _handleNavControllerOutput(const mavlink_message_t& message);
    void _updateAttitude(double roll, double pitch, double yaw);
    void _handleAttitudeQuaternion(const mavlink_message_t& message);
    void _handleHighLatency(const mavlink_message_t& message);
    void _handleHighLatency2(const mavlink_message_t& message);
    void _applyHighLatencyState(uint32_t customMode, bool armed, const QGeoCoordinate& coordinate);
    void _handleExtendedSysState(const mavlink_message_t& message);
    void _handleBatteryStatus(const mavlink_message_t& message);
    void _setHomePosition(const QGeoCoordinate& homePosition);
    void _handleRadioStatus(const mavlink_message_t& message);
    void _handleRCChannels(const mavlink_message_t& message);
    void _handlePing(LinkInterface* link, const mavlink_message_t& message);
    void _handleCameraFeedback(const mavlink_message_t& message);
    void _handleCameraImageCaptured(const mavlink_message_t& message);
    void _addCameraTriggerPoint(const QGeoCoordinate& coordinate);
    void _handleOrbitExecutionStatus(const mavlink_message_t& message);
    void _updateArmed(bool armed);
    // Stores the armed state without the arming side effects; true on change.
    bool _storeArmed(bool armed);
    bool _apmArmingNotRequired();

    // Sensors, VehicleSensors.cpp.
    void _handleSysStatus(const mavlink_message_t& message);
    void _setSensorBits(quint32& bits, quint32 value, void (Vehicle::*changed)(quint32));

    // Sending, VehicleSending.cpp.
    void _ackMavlinkLogData(uint16_t sequence);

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
        // On the command clock: when the entry was queued and first sent,
        // the start of the time its progress is believed; and when its wait
        // for an answer began, restarted by progress within that time and
        // while the vehicle owes a calibration answer.
        qint64 queuedAt = 0;
        qint64 waitStartedAt = 0;
        int ackTimeout = 0;
    };
    void _startCommandTimers();
    int _findQueuedMavCommand(int targetCompId, MAV_CMD command) const;
    void _sendMavCommandFromList(int index);
    void _reportMavCommandFailure(const MavCmdAckHandlerInfo_s& ackHandlerInfo, int targetCompId, MAV_CMD command,
                                  MavCmdResultFailureCode_t failureCode);
    void _handleCommandAck(const mavlink_message_t& message);
    // Whether the answer is an owed calibration start's or a compass-motor
    // run's closing answer, which it then ends.
    bool _takeCalibrationAnswer(const mavlink_message_t& message, const mavlink_command_ack_t& ack);
    void _calibrationCommandEnded(int targetCompId, MAV_CMD command);
    void _handleCompassMotStatus(const mavlink_message_t& message);
    // A text of the vehicle that may name the outcome of a run followed.
    void _takeCompassMotorRunOutcome(int componentId, const QString& text);
    void _calibrationAnswersTimedOut();
    void _endCalibrationAnswers(const QList<int>& starts, std::optional<int> runGivenUp);
    void _compassMotorRunOver(const CompassMotorRun::Ended& ended);
    // Called whenever the run followed may have begun or ended.
    void _updateInCompassMotorRun();
    // A start's answer, or the closing answer of a run the station ended.
    bool _startAnswerOwed() const;
    void _armCalibrationAnswerTimer();
    int _calibrationAnswerMsecs(CalibrationType calibrationType) const;
    void _sendCalibrationStart(int request, CalibrationType calibrationType);
    bool _sendCalibrationNextAck();
    // A compass-motor run went silent, outlived its bound, or still goes
    // after its end was sent: only a COMMAND_ACK of the station stops the
    // motors.
    void _sendCompassMotorRunEnd();
    // Once the answer being handled is through, held starts go out while
    // nothing is owed.
    void _releaseHeldCalibrationStarts();
    void _sendHeldCalibrationStarts();
    // A held start whose asker has gone is nobody's to tell: it never goes out.
    void _dropCalibrationStartsOfGoneAskers();
    void _sendMessageIntervalCommand(int messageId, int interval);
    void _stepMessageIntervalConfigurator();
    void _repeatMessageIntervalCommand();
    static void _messageIntervalCommandResult(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                                              MavCmdResultFailureCode_t failureCode);

    // Initial connect, VehicleInitialConnect.cpp.
    void _initialConnectInit();
    void _setCapabilities(quint64 capabilityBits);
    void _setMaxProtoVersion(unsigned version);
    void _setMaxProtoVersionFromBothSources();
    Fact* _autoDisarmFact();

    // Flight modes and guided actions, VehicleGuided.cpp.
    bool _isCapable(uint32_t capability) const;
    bool _guidedModeAvailable() const;
    bool _commandIntSupported() const;
    bool _flightModeEncoding(const QString& flightMode, uint8_t& baseMode, uint32_t& customMode) const;
    void _sendSetMode(uint8_t baseMode, uint32_t customMode);
    static void _rebootCommandResultHandler(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                                            MavCmdResultFailureCode_t failureCode);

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
    void _waitForMavlinkMessageTimeout();
    void _endMessageWait(bool timedOut, const mavlink_message_t& message);
    static void _requestMessageAckHandler(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                                          MavCmdResultFailureCode_t failureCode);
    static void _requestMessageWaitHandler(void* context, bool timedOut, const mavlink_message_t& message);

    // Direct messages, VehicleDirectMessages.cpp.
    // At most one per stream, so the list stays as short as the streams
    // asked for however often they are asked for.
    struct RepeatedSendEntry {
        uint8_t stream;
        uint16_t rate;
        MessagePacker pack;
        int sendsLeft;
        // Another rate than the stream had: the vehicle's stream-rate
        // parameters change once it is out.
        bool changesRate;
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
    QObject* _pluginInstanceData = nullptr;
    FirmwarePluginManager* _firmwarePluginManager = nullptr;
    JoystickManager* _joystickManager = nullptr;
    TavToolbox* _toolbox = nullptr;
    LinkManager* _linkManager = nullptr;
    MAVLinkProtocol* _mavlinkProtocol = nullptr;
    MultiVehicleManager* _multiVehicleManager = nullptr;

    // State.
    int _rcRSSI = _unknownRcRSSI;
    int _flowImageIndex = 0;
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

    // Telemetry.
    QGeoCoordinate _homePosition;
    bool _flying = false;
    bool _landing = false;
    // Set by the first ATTITUDE_QUATERNION; ATTITUDE is ignored from then on.
    bool _attitudeQuaternionAvailable = false;
    // The first VFR_HUD altitude; altitudeTuning is relative to it.
    float _altitudeTuningOffset = std::numeric_limits<float>::quiet_NaN();
    int _telemetryLRSSI = 0;
    int _telemetryRRSSI = 0;
    unsigned _telemetryRXErrors = 0;
    unsigned _telemetryFixed = 0;
    unsigned _telemetryTXBuffer = 0;
    int _telemetryLNoise = 0;
    int _telemetryRNoise = 0;
    // Per battery id, the worst charge state announced since the last OK or arming.
    QMap<uint8_t, uint8_t> _lowestBatteryChargeStateAnnounced;
    QmlObjectListModel _cameraTriggerPoints;
    bool _orbitActive = false;
    TavMapCircle _orbitMapCircle{this};
    QTimer _orbitTelemetryTimer;
    QElapsedTimer _flightTimer;
    QTimer _flightTimeUpdater;

    // Sensors.
    quint32 _sensorsPresentBits = 0;
    quint32 _sensorsEnabledBits = 0;
    quint32 _sensorsHealthBits = 0;
    quint32 _sensorsUnhealthyBits = 0;
    bool _readyToFlyAvailable = false;
    bool _readyToFly = false;
    bool _allSensorsHealthy = true;
    SysStatusSensorInfo _sysStatusSensorInfo;

    // Command queue and message requests.
    CommandTiming _commandTiming;
    CommandClock _commandClock = Tav::monotonicMsecs;
    QList<MavCommandQueueEntry> _mavCommandQueue;
    QTimer _mavCommandResponseCheckTimer;
    CalibrationTiming _calibrationTiming;
    OwedCalibrationAnswers _owedCalibrationAnswers;
    CompassMotorRun _compassMotorRun;
    bool _inCompassMotorRun = false;
    QTimer _calibrationAnswerTimer;
    struct HeldCalibrationStart {
        int request = 0;
        CalibrationType calibrationType = CalibrationRadio;
        QPointer<QObject> asker;
    };
    // Starts asked while an answer was owed, oldest first.
    QList<HeldCalibrationStart> _heldCalibrationStarts;
    int _lastCalibrationRequest = 0;
    bool _isROIEnabled = false;
    // Follows the vehicle's EXTENDED_SYS_STATE.
    bool _vtolInFwdFlight = false;
    QTimer _messageIntervalRepeatTimer;
    MessageIntervalConfigurator _messageIntervalConfigurator{
        [this](int messageId, int interval) { _sendMessageIntervalCommand(messageId, interval); }};
    std::list<RequestMessageState> _messageRequests;
    bool _messageRequestRunning = false;
    WaitForMavlinkMessageHandler _waitHandler = nullptr;
    void* _waitContext = nullptr;
    int _waitMessageId = 0;
    int _waitTimeoutMsecs = 0;
    // Runs from the acceptance of a requested message's command. A child
    // named "messageWaitTimer", so a test can end the wait without waiting it out.
    QTimer _waitTimeoutTimer{this};

    // Repeated sends.
    QList<RepeatedSendEntry> _repeatedSends;
    int _nextRepeatIndex = 0;
    // The rate last asked for, by stream.
    QMap<uint8_t, uint16_t> _requestedStreamRates;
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
    Actuators* _actuators = nullptr;
    FTPManager* _ftpManager = nullptr;
    ImageProtocolManager* _imageProtocolManager = nullptr;
    VehicleLinkManager* _vehicleLinkManager = nullptr;
    WaypointRules* _waypointRules = nullptr;
    ParameterManager* _parameterManager = nullptr;
    VehicleObjectAvoidance* _objectAvoidance = nullptr;
    Autotune* _autotune = nullptr;
    GeoFenceManager* _geoFenceManager = nullptr;
    RallyPointManager* _rallyPointManager = nullptr;
    RemoteIDManager* _remoteIDManager = nullptr;
    GimbalController* _gimbalController = nullptr;
    TavCameraManager* _cameraManager = nullptr;
    StandardModes* _standardModes = nullptr;
    // Made without a parent; deleted by the destructor.
    InitialConnectStateMachine* _initialConnectStateMachine = nullptr;

    // What the initial-connect sequence learns.
    unsigned _mavlinkProtocolRequestMaxProtoVersion = 0;
    quint64 _vehicleUID = 0;
    uint16_t _vendorId = 0;
    uint16_t _productId = 0;
    QString _gitHash;
    bool _checkLatestStableFWDone = false;
    float _loadProgress = 0.0f;
    bool _haveMRSpeedLimits = false;
    bool _haveFWSpeedLimits = false;
    bool _initialPlanRequestComplete = false;
    TrajectoryPoints* _trajectoryPoints = nullptr;

    // Status texts and message counts.
    StatusTextClock _statusTextClock;
    StatusTextAssembler _statusTextAssembler{[this] { return _statusTextClock(); }};
    QTimer _chunkedStatusTextTimer;
    // When each pre-arm text last set the pre-arm error.
    QMap<QString, qint64> _preArmTextTimes;
    int _errorCount = 0;
    int _warningCount = 0;
    int _normalCount = 0;
    int _newMessageCount = 0;
    int _messageCount = 0;
    MessageType _messageType = MessageType::None;

    // Notifications.
    QString _prearmError;
    QTimer _prearmErrorTimer;
    QGeoCoordinate _armedPosition;
    quint64 _mavlinkSentCount = 0;
    quint64 _mavlinkReceivedCount = 0;
    quint64 _mavlinkLossCount = 0;
    float _mavlinkLossPercent = 0.0f;

    // Events; the handlers are children of the vehicle.
    QMap<uint8_t, EventHandler*> _eventHandlers;
    HealthAndArmingCheckReport* _healthAndArmingCheckReport = nullptr;

    // Joystick enablement.
    bool _joystickEnabled = false;

    // Telemetry CSV log; closed until logging starts.
    QFile _csvLogFile;
    // Where the last line written whole ends.
    qint64 _csvLogEnd = 0;
    QStringList _csvColumns;
    QTimer _csvLogTimer;
    // Set once the disk refused the file or a line; the log does not start again.
    bool _csvLogStopped = false;

    // Home, terrain and navigation values; the queries delete themselves.
    QPointer<TerrainAtCoordinateQuery> _doSetHomeTerrainQuery;
    QGeoCoordinate _doSetHomeCoordinate;
    QPointer<TerrainAtCoordinateQuery> _altitudeAboveTerrQuery;
    StatusTextClock _altitudeAboveTerrClock = [] { return QDeadlineTimer::current().deadline(); };
    qint64 _altitudeAboveTerrLastQueryMs = 0;
    bool _altitudeAboveTerrAsked = false;
    QGeoCoordinate _altitudeAboveTerrLastCoordinate;
    float _altitudeAboveTerrLastRelativeAltitude = std::numeric_limits<float>::quiet_NaN();
    QGeoCoordinate _gcsPosition;

    // The multi-vehicle manager clears the camera manager in deletion phase 1.
    friend class MultiVehicleManager;
    // A loaded mission sets the firmware and vehicle type of the plan's vehicle.
    friend class MissionController;
    // The initial-connect sequence settles identity and capabilities.
    friend class InitialConnectStateMachine;
    // ArduPilot announces a new home through the mission protocol.
    friend class PlanManager;
    // Each complete gimbal becomes one of the vehicle's fact groups.
    friend class GimbalController;
};
