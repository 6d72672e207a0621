/*
 * Turns the raw bytes of a link into packets and takes each one through loss counting, forwarding,
 * the telemetry log and finally the signals. receiveBytes drives this; the private steps share
 * _message, so one packet must be finished before the next is parsed. The log has its own cycle: a
 * heartbeat opens a temporary file, records are appended, and a failed write or the last vehicle
 * leaving ends it, after which it is offered for saving or removed. setToolbox must run before
 * bytes arrive, because it fetches the managers and the forwarding setting used on the way.
 */
#include "MAVLinkProtocol.h"

#include "AppSettings.h"
#include "Fact.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>
#include <unistd.h>

TAV_LOGGING_CATEGORY(MAVLinkProtocolLog, "MAVLinkProtocolLog")

namespace {

const QString settingsGroup = QStringLiteral("Tav_MAVLINK_PROTOCOL");
const QString versionCheckKey = QStringLiteral("VERSION_CHECK_ENABLED");
const QString systemIdKey = QStringLiteral("GCS_SYSTEM_ID");
// Mirrors the name in logFileTemplate, six ? for its six X. The two must change together, or
// leftover logs are no longer found or deleted.
const QString logFileNamePattern = QStringLiteral("FlightData??????.mavlink");
constexpr int timestampBytes = 8;
// A MAVLink system id is one byte, and 0 addresses all systems, so a station's own id starts at 1.
constexpr int minSystemId = 1;
constexpr int maxSystemId = 255;

QString logFileTemplate()
{
    return QStringLiteral("%1/%2.%3")
        .arg(MAVLinkProtocol::tempLogFolder(), QStringLiteral("FlightDataXXXXXX"), QStringLiteral("mavlink"));
}

// The folder must be ours alone: a log holds the whole flight, and a file
// planted there would be offered to the user as one of ours.
bool prepareTempLogFolder()
{
    const QString folder = MAVLinkProtocol::tempLogFolder();
    // Succeeds for an existing folder too, which may have wider permissions; that is why they are
    // set on each call.
    if (!QDir().mkpath(folder)) {
        return false;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo info(folder);
    const QFile::Permissions othersAccess = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Judges the state read back from the disk, so a setPermissions call that failed shows up
    // here. Mode 0700 passes; 0750 does not, because the group may read and enter.
    return info.isDir() && !info.isSymLink() && info.ownerId() == ::geteuid() && !(info.permissions() & othersAccess);
}

// Builds one log record: eight bytes of big-endian microseconds since the epoch, then the packet.
// A 12-byte packet makes a 20-byte record.
QByteArray timestampedRecord(const char* data, int length)
{
    QByteArray record(timestampBytes + length, Qt::Uninitialized);
    // The clock gives milliseconds, so the last three digits of the stamp are always 0.
    const quint64 timestamp = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()) * 1000;
    qToBigEndian(timestamp, record.data());
    std::memcpy(record.data() + timestampBytes, data, static_cast<size_t>(length));
    return record;
}

AppSettings* appSettings(TavToolbox* toolbox)
{
    return toolbox->settingsManager()->appSettings();
}

} // namespace

MAVLinkProtocol::MAVLinkProtocol(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _tempLogFile(logFileTemplate())
{
    std::memset(_lastSeq, 0, sizeof(_lastSeq));
    // The elements are single bytes, so memset sets each flag to 1: no sender has been heard yet
    // on any channel.
    std::memset(_firstSeen, 1, sizeof(_firstSeen));
}

// Ends the log with _closeLogFile, not _stopLogging, so no saveTelemetryLog goes out during
// shutdown and a recorded flight is not removed by the save settings.
MAVLinkProtocol::~MAVLinkProtocol()
{
    storeSettings();
    // A log that holds something stays, to be offered at the next start.
    _closeLogFile();
}

QString MAVLinkProtocol::tempLogFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/FlightData");
}

void MAVLinkProtocol::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    _linkManager = toolbox->linkManager();
    _multiVehicleManager = toolbox->multiVehicleManager();
    _forwardMavlinkFact = appSettings(toolbox)->forwardMavlink();

    // Queued connections copy their arguments by registered type; without this, messageReceived
    // could not be delivered to a slot in another thread.
    qRegisterMetaType<mavlink_message_t>("mavlink_message_t");
    loadSettings();

    connect(this, &MAVLinkProtocol::protocolStatusMessage, _app, &TavApplication::criticalMessageBoxOnMainThread);
    connect(this, &MAVLinkProtocol::saveTelemetryLog, _app, &TavApplication::saveTelemetryLogOnMainThread);
    connect(this, &MAVLinkProtocol::checkTelemetrySavePath, _app,
            &TavApplication::checkTelemetrySavePathOnMainThread);
    // The list changes exactly when vehicles come and go.
    connect(_multiVehicleManager->vehicles(), &QmlObjectListModel::countChanged, this,
            &MAVLinkProtocol::_vehicleCountChanged);

    emit versionCheckChanged(_versionCheck);
}

void MAVLinkProtocol::receiveBytes(LinkInterface* link, const QByteArray& bytes)
{
    // Held until the bytes are parsed: a listener may close the link.
    const SharedLinkInterfacePtr linkPtr = _linkManager->sharedLinkInterfacePointerForLink(link, true);
    // The pointer is tested first, so a link the manager no longer knows is not dereferenced.
    if (!linkPtr || !link->mavlinkChannelIsSet()) {
        qCDebug(MAVLinkProtocolLog) << "receiveBytes: link gone!" << bytes.size() << " bytes arrived too late";
        return;
    }
    const uint8_t channel = link->mavlinkChannel();

    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const auto size = static_cast<size_t>(bytes.size());
    size_t offset = 0;
    for (;;) {
        size_t consumed = 0;
        const bool received =
            mavlink_parse_buffer(channel, data + offset, size - offset, &consumed, &_message, &_parseStatus);
        // Moves past the bytes this call used, so the next parse starts behind the packet just
        // handled. With packets of 20 and 30 bytes in one buffer, offset goes 0, 20, 50, and the
        // last call gets an empty range.
        offset += consumed;
        if (!received) {
            return;
        }
        _handlePacket(link, channel);
        if (!_linkManager->sharedLinkInterfacePointerForLink(link, true)) {
            // Dropped while the packet was handled: the rest is of no use.
            return;
        }
        // Cleared only now, since _handlePacket and its helpers read _message.
        _parseStatus = {};
        _message = {};
    }
}

// The order matters. The version switch comes first, so a listener's reply already goes out in the
// new version; the counts come before the status report that uses them; messageReceived comes
// last, because a listener may close the link.
void MAVLinkProtocol::_handlePacket(LinkInterface* link, uint8_t channel)
{
    _switchToMavlink2IfFirstPacket(link, channel);
    _updateLossStatistics(channel);

    // Never back to where a packet came from: the forwarding target would
    // get its own packets echoed.
    SharedLinkInterfacePtr forwardingLink;
    if (_forwardMavlinkFact->rawValue().toBool()) {
        forwardingLink = _linkManager->mavlinkForwardingLink();
    }
    SharedLinkInterfacePtr supportLink;
    if (_linkManager->mavlinkSupportForwardingEnabled()) {
        supportLink = _linkManager->mavlinkForwardingSupportLink();
    }
    if (forwardingLink.get() == link) {
        forwardingLink.reset();
    }
    if (supportLink.get() == link) {
        supportLink.reset();
    }
    // Decided before _emitHeartbeatInfo, which is what opens the file. The heartbeat that starts a
    // log is therefore not in it; recording begins with the packet after it.
    const bool logging = !_logSuspendedByError && !_logSuspendedByReplay && _tempLogFile.isOpen();

    if (forwardingLink || supportLink || logging) {
        uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
        // Serialized once for up to three takers, and not at all when there is none.
        const uint16_t length = mavlink_msg_to_send_buffer(buffer, &_message);
        const auto* packet = reinterpret_cast<const char*>(buffer);
        if (forwardingLink) {
            forwardingLink->writeBytesThreadSafe(packet, length);
        }
        if (supportLink) {
            supportLink->writeBytesThreadSafe(packet, length);
        }
        if (logging) {
            _logPacket(packet, length);
        }
    }

    _emitHeartbeatInfo(link);

    // The count already includes this packet, so the first report comes with the 32nd packet, not
    // the first. With 32 received and 3 lost, the total sent is given as 35.
    if ((_receivedCount[channel] % _statusReportInterval) == 0) {
        emit mavlinkMessageStatus(_message.sysid, _receivedCount[channel] + _lostCount[channel],
                                  _receivedCount[channel], _lostCount[channel], _lossPercent[channel]);
    }

    emit messageReceived(link, _message);
}

void MAVLinkProtocol::_switchToMavlink2IfFirstPacket(LinkInterface* link, uint8_t channel)
{
    if (link->decodedFirstMavlinkPacket()) {
        return;
    }
    // Marked before the flags are looked at, so only the first packet decides. A peer that opens
    // with MAVLink 1 does not trigger the switch with later MAVLink 2 packets, until
    // resetLinkStatistics clears the mark.
    link->setDecodedFirstMavlinkPacket(true);
    mavlink_status_t* status = mavlink_get_channel_status(channel);
    const uint8_t flags = MAVLinkChannels::flags(status);
    if (!(flags & MAVLINK_STATUS_FLAG_IN_MAVLINK1) && (flags & MAVLINK_STATUS_FLAG_OUT_MAVLINK1)) {
        qCDebug(MAVLinkProtocolLog) << "Switching outbound to mavlink 2.0 due to incoming mavlink 2.0 packet:"
                                    << status << channel << flags;
        MAVLinkChannels::clearFlags(status, MAVLINK_STATUS_FLAG_OUT_MAVLINK1);
        // Carries the change to every link that has a channel, not just this one.
        setVersion(mavlink2Version);
    }
}

void MAVLinkProtocol::_updateLossStatistics(uint8_t channel)
{
    uint8_t& lastSeq = _lastSeq[channel][_message.sysid][_message.compid];
    uint8_t& firstSeen = _firstSeen[channel][_message.sysid][_message.compid];
    // The cast wraps the sequence: after 255 comes 0, not 256.
    const uint8_t expectedSeq = static_cast<uint8_t>(lastSeq + 1);
    ++_receivedCount[channel];
    // A sender's first packet has no predecessor to compare with; it only sets the starting point.
    if (firstSeen) {
        firstSeen = 0;
    } else if (_message.seq != expectedSeq) {
        // The gap is taken modulo 256. If 254 was expected and 1 arrives, 3 are lost: 254, 255 and
        // 0.
        _lostCount[channel] += static_cast<uint8_t>(_message.seq - expectedSeq);
    }
    lastSeq = _message.seq;

    const uint64_t lost = _lostCount[channel];
    // At least 1, as this packet has just been counted, so the division below never meets zero.
    const uint64_t sent = _receivedCount[channel] + lost;
    const float packetLossPercent = static_cast<float>(static_cast<double>(lost) / static_cast<double>(sent)) * 100.0f;
    // Averages the channel's overall loss with the previous figure to smooth it. At a steady 10
    // percent, starting from 0, the result runs 5, 7.5, 8.75.
    _lossPercent[channel] = packetLossPercent * 0.5f + _lossPercent[channel] * 0.5f;
}

void MAVLinkProtocol::_logPacket(const char* packet, int length)
{
    _writeLogRecord(timestampedRecord(packet, length));
    // Once an armed heartbeat has been seen, no more are decoded. The flag holds until
    // _stopLogging, so a flight that ends disarmed still counts as armed.
    if (_vehicleWasArmed || _message.msgid != MAVLINK_MSG_ID_HEARTBEAT) {
        return;
    }
    mavlink_heartbeat_t heartbeat;
    mavlink_msg_heartbeat_decode(&_message, &heartbeat);
    if (heartbeat.base_mode & MAV_MODE_FLAG_SAFETY_ARMED) {
        _vehicleWasArmed = true;
    }
}

void MAVLinkProtocol::_emitHeartbeatInfo(LinkInterface* link)
{
    switch (_message.msgid) {
    case MAVLINK_MSG_ID_HEARTBEAT: {
        // Called for every heartbeat, and returns at once while a log is open. It precedes the
        // signal, so listeners hear of the vehicle after the attempt to open one.
        _startLogging();
        mavlink_heartbeat_t heartbeat;
        mavlink_msg_heartbeat_decode(&_message, &heartbeat);
        emit vehicleHeartbeatInfo(link, _message.sysid, _message.compid, heartbeat.autopilot, heartbeat.type);
        break;
    }
    case MAVLINK_MSG_ID_HIGH_LATENCY:
        _startLogging();
        // HIGH_LATENCY has no fields for autopilot and vehicle type, so generic values stand in.
        // HIGH_LATENCY2 below carries both.
        emit vehicleHeartbeatInfo(link, _message.sysid, _message.compid, MAV_AUTOPILOT_GENERIC, MAV_TYPE_GENERIC);
        break;
    case MAVLINK_MSG_ID_HIGH_LATENCY2: {
        _startLogging();
        mavlink_high_latency2_t highLatency2;
        mavlink_msg_high_latency2_decode(&_message, &highLatency2);
        emit vehicleHeartbeatInfo(link, _message.sysid, _message.compid, highLatency2.autopilot, highLatency2.type);
        break;
    }
    default:
        break;
    }
}

// Sent bytes join the received packets in the same log, with one timestamp per call however many
// packets the bytes hold. They are not searched for an armed heartbeat.
void MAVLinkProtocol::logSentBytes(LinkInterface* /*link*/, const QByteArray& bytes)
{
    if (_logSuspendedByError || _logSuspendedByReplay || !_tempLogFile.isOpen()) {
        return;
    }
    _writeLogRecord(timestampedRecord(bytes.constData(), bytes.size()));
}

void MAVLinkProtocol::_writeLogRecord(const QByteArray& record)
{
    // Catches both an error, -1, and a short write. As writes are buffered, a full disk may show
    // up only at a later record or at the flush in _closeLogFile.
    if (_tempLogFile.write(record) != record.size()) {
        // Must precede _stopLogging: it sets the flag that keeps a failing flush there from
        // raising a second message.
        _logWriteFailed();
        _stopLogging();
    }
}

void MAVLinkProtocol::_logWriteFailed()
{
    // Ending a log whose write failed flushes its tail again: one failure,
    // one message.
    if (_logSuspendedByError) {
        return;
    }
    emit protocolStatusMessage(tr("MAVLink Protocol"),
                               tr("MAVLink Logging failed. Could not write to file %1, logging disabled.")
                                   .arg(_tempLogFile.fileName()));
    // Holds until _startLogging next opens a file.
    _logSuspendedByError = true;
}

void MAVLinkProtocol::resetLinkStatistics(LinkInterface* link)
{
    const uint8_t channel = link->mavlinkChannel();
    // The number indexes the arrays below, so one beyond their end is turned away.
    if (channel >= MAVLINK_COMM_NUM_BUFFERS) {
        return;
    }
    _receivedCount[channel] = 0;
    _lostCount[channel] = 0;
    _lossPercent[channel] = 0;
    // The systems heard on the channel's previous link start afresh.
    std::memset(_firstSeen[channel], 1, sizeof(_firstSeen[channel]));
    // Lets the next packet on this link decide about MAVLink 2 again.
    link->setDecodedFirstMavlinkPacket(false);
}

void MAVLinkProtocol::setVersion(unsigned version)
{
    for (const SharedLinkInterfacePtr& link : _linkManager->links()) {
        if (!link->mavlinkChannelIsSet()) {
            continue;
        }
        mavlink_status_t* status = mavlink_get_channel_status(link->mavlinkChannel());
        // MAVLink 2 is the default of the protocol library, so version 1 is requested by setting a
        // flag and version 2 by clearing it.
        if (version < mavlink2Version) {
            MAVLinkChannels::setFlags(status, MAVLINK_STATUS_FLAG_OUT_MAVLINK1);
        } else {
            MAVLinkChannels::clearFlags(status, MAVLINK_STATUS_FLAG_OUT_MAVLINK1);
        }
    }
    _currentVersion = version;
}

void MAVLinkProtocol::enableVersionCheck(bool enabled)
{
    _versionCheck = enabled;
    emit versionCheckChanged(enabled);
}

void MAVLinkProtocol::loadSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup);
    enableVersionCheck(settings.value(versionCheckKey, _versionCheck).toBool());
    bool ok = false;
    const int systemId = settings.value(systemIdKey, _systemId).toInt(&ok);
    // A stored value that is not a number, or is out of range such as 0 or 300, leaves the current
    // id in place. setSystemId does not check, so this is where the range is applied.
    if (ok && systemId >= minSystemId && systemId <= maxSystemId) {
        _systemId = systemId;
    }
}

void MAVLinkProtocol::storeSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup);
    settings.setValue(versionCheckKey, _versionCheck);
    settings.setValue(systemIdKey, _systemId);
}

bool MAVLinkProtocol::_persistenceDisabled() const
{
    return appSettings(_toolbox)->disableAllPersistence()->rawValue().toBool();
}

void MAVLinkProtocol::_startLogging()
{
    // An earlier error is not among the reasons to return, which is what lets a later heartbeat
    // try again.
    if (_persistenceDisabled() || _tempLogFile.isOpen() || _logSuspendedByReplay) {
        return;
    }
    if (prepareTempLogFolder() && _tempLogFile.open(QIODevice::ReadWrite)) {
        qCDebug(MAVLinkProtocolLog) << "Temp log" << _tempLogFile.fileName();
        emit checkTelemetrySavePath();
        _logSuspendedByError = false;
        return;
    }
    // Every heartbeat tries again; the user hears of the failure once.
    if (!_logSuspendedByError) {
        emit protocolStatusMessage(tr("MAVLink Protocol"),
                                   tr("Opening Flight Data file for writing failed. Unable to write to %1. Please "
                                      "choose a different file location.")
                                       .arg(_tempLogFile.fileName()));
    }
    _closeLogFile();
    _logSuspendedByError = true;
}

// True means that a log with content remains on disk under _tempLogFile.fileName(). False means
// that none was open or that it was empty and has been removed.
bool MAVLinkProtocol::_closeLogFile()
{
    if (!_tempLogFile.isOpen()) {
        return false;
    }
    // The buffered tail is written like any other record. What reached the
    // disk is the log: size() would retry a failed flush and answer 0.
    if (!_tempLogFile.flush()) {
        _logWriteFailed();
    }
    const bool empty = QFileInfo(_tempLogFile.fileName()).size() == 0;
    _tempLogFile.close();
    if (empty) {
        _tempLogFile.remove();
        return false;
    }
    return true;
}

void MAVLinkProtocol::_stopLogging()
{
    if (_tempLogFile.isOpen() && _closeLogFile()) {
        AppSettings* settings = appSettings(_toolbox);
        const bool saveUnarmed = settings->telemetrySaveNotArmed()->rawValue().toBool();
        // Both halves must agree: an unarmed log needs telemetrySaveNotArmed as well as
        // telemetrySave, and an armed one needs only the latter. Disabled persistence overrules
        // them, even if it was switched on while the log was running.
        const bool keep = (_vehicleWasArmed || saveUnarmed) && settings->telemetrySave()->rawValue().toBool() &&
                          !_persistenceDisabled();
        if (keep) {
            emit saveTelemetryLog(_tempLogFile.fileName());
        } else {
            _tempLogFile.remove();
        }
    }
    // Reset even when no file was open, so the next log starts as unarmed.
    _vehicleWasArmed = false;
}

void MAVLinkProtocol::_vehicleCountChanged()
{
    // One log covers all vehicles, so it ends only when the last one has gone.
    if (_multiVehicleManager->vehicles()->count() == 0) {
        _stopLogging();
    }
}

void MAVLinkProtocol::checkForLostLogFiles()
{
    if (!prepareTempLogFolder()) {
        return;
    }
    const QDir folder(tempLogFolder());
    const QFileInfoList logs = folder.entryInfoList({logFileNamePattern}, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& log : logs) {
        // The log being recorded now matches the pattern too, but it is not a leftover.
        if (_tempLogFile.isOpen() && log.absoluteFilePath() == _tempLogFile.fileName()) {
            continue;
        }
        if (log.size() == 0) {
            QFile::remove(log.absoluteFilePath());
            continue;
        }
        // The file stays where it is; only its path is handed on.
        emit saveTelemetryLog(log.absoluteFilePath());
    }
}

void MAVLinkProtocol::deleteTempLogFiles()
{
    const QDir folder(tempLogFolder());
    // Same pattern and filters as in checkForLostLogFiles, so other files in the folder and
    // symbolic links are left alone.
    const QFileInfoList logs = folder.entryInfoList({logFileNamePattern}, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& log : logs) {
        QFile::remove(log.absoluteFilePath());
    }
}
