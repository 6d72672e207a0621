#pragma once

#include "APMModeRecord.h"
#include "FirmwarePlugin.h"

#include <QAbstractSocket>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>
#include <QVariantList>

#include <functional>
#include <initializer_list>

Q_DECLARE_LOGGING_CATEGORY(APMFirmwarePluginLog)

class APMFirmwarePluginInstanceData;
class Fact;

// The base of the ArduPilot plugins, one object per vehicle kind, shared by
// every vehicle of that kind: per-vehicle state lives in the vehicle's
// APMFirmwarePluginInstanceData. Lives on the GUI thread; only
// adjustOutgoingMavlinkMessageThreadSafe runs on sending threads.
class APMFirmwarePlugin : public FirmwarePlugin
{
    Q_OBJECT

public:
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    static constexpr quint16 soloControllerPort = 5502;
    // The major version whose parameter renames every vehicle type lists by
    // minor version.
    static constexpr int renamedMajorVersion = 3;

    ~APMFirmwarePlugin() override;

    AutoPilotPlugin* autopilotPlugin(Vehicle* vehicle) override;
    void initializeVehicle(Vehicle* vehicle) override;
    bool isCapable(const Vehicle* vehicle, uint32_t capabilities) const override;

    QStringList flightModes(Vehicle* vehicle) override;
    QString flightMode(uint8_t baseMode, uint32_t customMode) const override;
    bool setFlightMode(const QString& flightMode, uint8_t* baseMode, uint32_t* customMode) override;
    bool doSetModeCommandSupported() const override;
    QString missionFlightMode() const override;
    QString rtlFlightMode() const override;
    QString smartRTLFlightMode() const override;
    bool isGuidedMode(const Vehicle* vehicle) const override;
    QString gotoFlightMode() const override;

    void setGuidedMode(Vehicle* vehicle, bool guidedMode) override;
    void pauseVehicle(Vehicle* vehicle) override;
    void guidedModeRTL(Vehicle* vehicle, bool smartRTL) override;
    void guidedModeTakeoff(Vehicle* vehicle, double takeoffAltRel) override;
    double minimumTakeoffAltitude(Vehicle* vehicle) override;
    double maximumEquivalentAirspeed(Vehicle* vehicle) override;
    double minimumEquivalentAirspeed(Vehicle* vehicle) override;
    bool hasGripper(const Vehicle* vehicle) const override;
    bool fixedWingAirSpeedLimitsAvailable(Vehicle* vehicle) override;
    void startMission(Vehicle* vehicle) override;
    void guidedModeGotoLocation(Vehicle* vehicle, const QGeoCoordinate& gotoCoord) override;
    void guidedModeChangeAltitude(Vehicle* vehicle, double altitudeChange, bool pauseVehicle) override;
    void guidedModeChangeEquivalentAirspeedMetersSecond(Vehicle* vehicle, double airspeed) override;

    bool adjustIncomingMavlinkMessage(Vehicle* vehicle, mavlink_message_t* message) override;
    void adjustOutgoingMavlinkMessageThreadSafe(Vehicle* vehicle, LinkInterface* link,
                                                mavlink_message_t* message) override;
    bool sendHomePositionToVehicle() const override;
    bool waypointHeadingKept() const override;
    double waypointHoldMaximum() const override;
    bool waypointHoldWholeSeconds() const override;
    QStringList airspeedLimitParameters(const Vehicle* vehicle) const override;

    void getParameterMetaDataVersionInfo(const QString& metaDataFile, int& majorVersion,
                                         int& minorVersion) const override;
    QString _internalParameterMetaDataFile(const Vehicle* vehicle) const override;
    QObject* _loadParameterMetaData(const QString& metaDataFile) override;
    FactMetaData* _getMetaDataForFact(QObject* parameterMetaData, const QString& name, FactMetaData::ValueType_t type,
                                      MAV_TYPE vehicleType) override;
    QList<MAV_CMD> supportedMissionCommands(VehicleClass_t vehicleClass) const override;
    QString missionCommandOverrides(VehicleClass_t vehicleClass) const override;
    QString brandImageIndoor(const Vehicle* vehicle) const override;
    QString brandImageOutdoor(const Vehicle* vehicle) const override;
    const QVariantList& toolIndicators(const Vehicle* vehicle) override;
    QString getHobbsMeter(Vehicle* vehicle) override;
    QString _getLatestVersionFileUrl(Vehicle* vehicle) override;
    QString _versionRegex() override;

    // Asks the vehicle for its telemetry streams; again whenever the
    // stream watchdog finds them silent.
    virtual void initializeStreamRates(Vehicle* vehicle);
    virtual bool _guidedModeTakeoff(Vehicle* vehicle, double takeoffAltRel);

    // Where the 3DR Solo video handshake connects: by default the Solo
    // controller's fixed address on the Solo's own Wi-Fi network.
    void setSoloControllerAddress(const QString& host, quint16 port);
    // An empty clock restores the steady system clock.
    void setMonotonicClock(Clock clock);

    // The one MAVLink channel, shared by all ArduPilot plugins, on which
    // rewritten incoming messages are re-packed; 255 while none is free.
    static uint8_t _reencodeChannel();
    // Held while a message is re-packed on that channel.
    static QMutex& _reencodeMutex();

protected:
    APMFirmwarePlugin();

    // One row of a kind's flight-mode table.
    struct ModeRow {
        uint32_t number;
        const char* name;
        bool settable;
    };
    // Installs the kind's modes, in the order of the rows.
    void _setModeTable(std::initializer_list<ModeRow> rows);
    bool _coaxialFrameSeen() const { return _coaxialFrame; }
    // The parameter of the vehicle's default component, or null when it has none.
    static Fact* _parameterOf(const Vehicle* vehicle, const QString& name);
    static APMFirmwarePluginInstanceData* _instanceData(Vehicle* vehicle);
    // Follow-me as ArduPilot takes it: GLOBAL_POSITION_INT of the ground station.
    void _sendGCSMotionReport(Vehicle* vehicle, const FollowMe::GCSMotionReport& motionReport,
                              uint8_t estimationCapabilities);

private slots:
    void _artooSocketError(QAbstractSocket::SocketError socketError);

private:
    // Message adjustments, APMFirmwarePluginMessages.cpp.
    void _handleIncomingHeartbeat(Vehicle* vehicle, const mavlink_message_t& message);
    bool _isArduPilotComponent(int systemId, int componentId) const;
    void _handleIncomingParamValue(Vehicle* vehicle, mavlink_message_t* message);
    bool _adjustIncomingStatusText(mavlink_message_t* message);
    void _adjustRCChannels(Vehicle* vehicle, mavlink_message_t* message);
    void _adjustRCChannelsRaw(Vehicle* vehicle, mavlink_message_t* message);
    void _handleOutgoingParamSetThreadSafe(Vehicle* vehicle, LinkInterface* link, mavlink_message_t* message);
    void _checkStreamWatchdog(Vehicle* vehicle, const APMFirmwarePluginInstanceData& instanceData);

    // Start-up, APMFirmwarePluginServices.cpp.
    void _startSoloVideoHandshake();

    bool _coaxialFrame = false;
    QVariantList _apmToolIndicatorUrls;
    QList<APMModeRecord> _modeRecords;
    Clock _clock;
    QString _soloControllerHost;
    quint16 _soloControllerPort = soloControllerPort;

    // Guards the component table: heartbeats write it on the GUI thread,
    // sending threads read it.
    mutable QReadWriteLock _componentTableLock;
    // System id -> component id -> whether its heartbeat names ArduPilot.
    QMap<int, QMap<int, bool>> _arduPilotComponents;

    // Serialises the re-packing of outgoing PARAM_SET.
    QMutex _outgoingAdjustMutex;
};
