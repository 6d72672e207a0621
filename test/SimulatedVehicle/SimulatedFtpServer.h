#pragma once

#include "SimulatedFtpFault.h"
#include "SimulatedFtpPacket.h"
#include "SimulatedMessageHandler.h"
#include "SimulatedPacketLoss.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class QTimer;
class SimulatedMavlinkEndpoint;

// The vehicle side of MAVLink FTP (FILE_TRANSFER_PROTOCOL), read-only:
// ListDirectory, OpenFileRO, ReadFile, BurstReadFile, TerminateSession and
// ResetSessions over a file tree that the test sets, with the errors of the
// published protocol and faults to inject.
//
// Like PX4 and ArduPilot it keeps one session at a time; each open gets a
// new session id. A reply carries the number of its request plus one; the
// packets of a burst count on from there, and the burst ends with an
// end-of-file Nak, or with burst_complete on its last data packet when a
// packet limit is set. Burst packets carry 239 bytes whatever size the
// request names, as PX4 sends them. Bursts go out a slice per event-loop
// pass so that a receiver on the same thread keeps up; one burst runs at a
// time and a new burst request replaces it.
class SimulatedFtpServer : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    explicit SimulatedFtpServer(SimulatedMavlinkEndpoint& endpoint, QObject* parent = nullptr);

    // The component that requests must address and that answers come from;
    // the vehicle's own until set.
    void setComponentId(uint8_t componentId);
    // Path on the vehicle -> contents, such as "@PARAM/param.pck" or
    // "/general.json". Repeated slashes count as one and a trailing slash
    // is ignored, as in a vehicle's file system; directories exist through
    // the files in them. An open session keeps the contents it opened.
    void setFiles(const QMap<QString, QByteArray>& files);
    bool hasOpenSession() const { return _session.has_value(); }

    // Outgoing FTP packets lost, counted over FTP packets alone.
    void setLoss(const SimulatedPacketLoss& loss);
    // Each pair of consecutive burst packets goes out swapped, the second
    // first; every packet keeps its own sequence number.
    void setBurstReordering(bool reorder);
    // A burst stops after this many packets with burst_complete set on the
    // last (0: a burst runs to the end of the file).
    void setBurstPacketLimit(int packets);
    // The file announces its real size but reads past the end go on with
    // filler bytes and never meet the end of the file.
    void setFileNeverEnds(const QString& path, bool neverEnds);
    // The OpenFileRO Ack announces this size instead of the real one, as
    // ArduPilot announces an estimate for its parameter package (about 12
    // bytes a parameter); reads still run to the real end of the file.
    void setAnnouncedSize(const QString& path, uint32_t announcedSize);
    void setFault(MAV_FTP_OPCODE opcode, const SimulatedFtpFault& fault);
    // Back to a server that behaves, as new: no files, no session, no burst
    // running, and nothing lost, reordered, limited, announced or faulty.
    void reset();

    void handleMessage(const mavlink_message_t& message) override;

signals:
    // A reply has gone out, not lost; a receiver on the same thread has not
    // taken it yet.
    void replySent(const SimulatedFtpPacket& reply);

private slots:
    void _sendBurstSlice();

private:
    struct Session
    {
        uint8_t id = 0;
        QByteArray contents;
        bool neverEnds = false;
    };
    struct Burst
    {
        SimulatedFtpPacket request;
        uint32_t offset = 0;
        int packetsSent = 0;
    };

    static QString _normalizedPath(const QString& path);
    uint8_t _componentId() const;
    void _serve(const SimulatedFtpPacket& request);
    void _listDirectory(const SimulatedFtpPacket& request);
    void _openFileRO(const SimulatedFtpPacket& request);
    void _readFile(const SimulatedFtpPacket& request);
    void _burstReadFile(const SimulatedFtpPacket& request);
    void _terminateSession(const SimulatedFtpPacket& request);
    void _resetSessions(const SimulatedFtpPacket& request);
    bool _checkSession(const SimulatedFtpPacket& request);
    QList<QByteArray> _directoryEntries(const QString& directory) const;
    QByteArray _read(uint32_t offset, int count) const;
    bool _atEnd(uint32_t offset) const;
    SimulatedFtpPacket _nextBurstPacket();
    void _stopBurst();
    void _sendAck(const SimulatedFtpPacket& request, const QByteArray& data = QByteArray());
    void _sendNak(const SimulatedFtpPacket& request, MAV_FTP_ERR error, uint8_t errorNumber = 0);
    void _send(SimulatedFtpPacket reply);

    SimulatedMavlinkEndpoint& _endpoint;
    std::optional<uint8_t> _ownComponentId;
    QMap<QString, QByteArray> _files;
    QSet<QString> _endlessFiles;
    QHash<QString, uint32_t> _announcedSizes;
    std::optional<Session> _session;
    uint8_t _nextSessionId = 0;
    std::optional<Burst> _burst;
    QTimer* _burstTimer;
    // The sender of the latest request, whom every answer goes to.
    uint8_t _peerSystemId = 0;
    uint8_t _peerComponentId = 0;
    SimulatedPacketLoss _loss = SimulatedPacketLoss::none();
    bool _reorderBursts = false;
    int _burstPacketLimit = 0;
    QHash<uint8_t, SimulatedFtpFault> _faults;
};
