#pragma once

#include "LinkInterface.h"
#include "MAVLinkLib.h"
#include "TavTemporaryFile.h"
#include "TavTool.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(MAVLinkProtocolLog)

class Fact;
class LinkManager;
class MultiVehicleManager;

// Every received MAVLink byte passes through here: packets are parsed on
// their link's channel, counted for loss, copied to the forwarding links and
// the telemetry log, and handed on as heartbeat information and messages.
// Lives on the GUI thread.
class MAVLinkProtocol : public TavTool
{
    Q_OBJECT

public:
    MAVLinkProtocol(TavApplication* app, TavToolbox* toolbox);
    ~MAVLinkProtocol() override;

    static constexpr int gcsComponentId = 190;
    static constexpr unsigned mavlink1Version = 100;
    static constexpr unsigned mavlink2Version = 200;

    void setToolbox(TavToolbox* toolbox) override;

    int gcsSystemId() const { return _systemId; }
    // Unchecked; stored in the settings when the handler goes.
    void setSystemId(int id) { _systemId = id; }
    unsigned currentVersion() const { return _currentVersion; }
    bool versionCheckEnabled() const { return _versionCheck; }

    // Where telemetry logs are recorded until they are saved; only this
    // user may enter it.
    static QString tempLogFolder();

signals:
    void vehicleHeartbeatInfo(LinkInterface* link, int vehicleId, int componentId, int vehicleFirmwareType,
                              int vehicleType);
    void messageReceived(LinkInterface* link, mavlink_message_t message);
    void versionCheckChanged(bool enabled);
    void protocolStatusMessage(const QString& title, const QString& message);
    void mavlinkMessageStatus(int uasId, quint64 totalSent, quint64 totalReceived, quint64 totalLoss,
                              float lossPercent);
    void saveTelemetryLog(const QString& tempLogfile);
    void checkTelemetrySavePath();

public slots:
    void receiveBytes(LinkInterface* link, const QByteArray& bytes);
    void logSentBytes(LinkInterface* link, const QByteArray& bytes);
    virtual void resetLinkStatistics(LinkInterface* link);
    void setVersion(unsigned version);
    void enableVersionCheck(bool enabled);
    void loadSettings();
    void storeSettings();
    void checkForLostLogFiles();
    void deleteTempLogFiles();
    void setLogSuspendedForReplay(bool suspended) { _logSuspendedByReplay = suspended; }
    void _vehicleCountChanged();

private:
    void _handlePacket(LinkInterface* link, uint8_t channel);
    void _switchToMavlink2IfFirstPacket(LinkInterface* link, uint8_t channel);
    void _updateLossStatistics(uint8_t channel);
    void _logPacket(const char* packet, int length);
    void _emitHeartbeatInfo(LinkInterface* link);
    void _writeLogRecord(const QByteArray& record);
    void _logWriteFailed();
    void _startLogging();
    bool _closeLogFile();
    void _stopLogging();
    bool _persistenceDisabled() const;

    static constexpr int _statusReportInterval = 32;

    bool _versionCheck = true;
    // Sequence tracking per link, so a vehicle heard on two links is not
    // counted as losing the packets that came over the other one.
    uint8_t _lastSeq[MAVLINK_COMM_NUM_BUFFERS][256][256];
    uint8_t _firstSeen[MAVLINK_COMM_NUM_BUFFERS][256][256];
    uint64_t _receivedCount[MAVLINK_COMM_NUM_BUFFERS] = {};
    uint64_t _lostCount[MAVLINK_COMM_NUM_BUFFERS] = {};
    float _lossPercent[MAVLINK_COMM_NUM_BUFFERS] = {};
    mavlink_message_t _message{};
    mavlink_status_t _parseStatus{};
    int _systemId = 255;
    unsigned _currentVersion = mavlink1Version;
    bool _logSuspendedByError = false;
    bool _logSuspendedByReplay = false;
    bool _vehicleWasArmed = false;
    TavTemporaryFile _tempLogFile;
    LinkManager* _linkManager = nullptr;
    MultiVehicleManager* _multiVehicleManager = nullptr;

    // Read on every packet.
    Fact* _forwardMavlinkFact = nullptr;
};
