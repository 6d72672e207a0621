/*
 * Answers MAVLink FTP requests from an in-memory file tree. handleMessage filters a request,
 * applies the fault set for its opcode and passes it to _serve, whose handlers make their checks
 * and reply. Single replies leave at once, while a burst is only recorded and then sent in slices
 * by a zero-interval timer. Outgoing packets pass through _send, where loss, sequence offset and
 * truncation are applied. A running burst reads from _session, so the burst must be stopped before
 * the session is dropped.
 */
#include "SimulatedFtpServer.h"
#include "SimulatedMavlinkEndpoint.h"

#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace {

// Enough to stream fast, few enough that a receiver on the same thread
// empties its socket between two slices.
constexpr int burstPacketsPerSlice = 16;
// What a file that never ends holds past its real end.
constexpr char endlessFiller = 'Z';

// The number wraps as a 16-bit value, so request 65535 gets reply 0. Session and offset are echoed
// from the request; _openFileRO and _nextBurstPacket overwrite what differs for them.
SimulatedFtpPacket replyTo(const SimulatedFtpPacket& request, MAV_FTP_OPCODE opcode, const QByteArray& data)
{
    SimulatedFtpPacket reply;
    reply.seqNumber = uint16_t(request.seqNumber + 1);
    reply.session = request.session;
    reply.opcode = uint8_t(opcode);
    reply.size = uint8_t(data.size());
    reply.reqOpcode = request.opcode;
    reply.offset = request.offset;
    reply.data = data;
    return reply;
}

QByteArray nakData(MAV_FTP_ERR error, uint8_t errorNumber)
{
    QByteArray data(1, char(error));
    if (error == MAV_FTP_ERR_FAILERRNO) {
        data.append(char(errorNumber));
    }
    return data;
}

// A request's path ends at its size or at a zero byte, whichever is first.
QString requestPath(const SimulatedFtpPacket& request)
{
    const int end = request.data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? request.data : request.data.left(end));
}

} // namespace

SimulatedFtpServer::SimulatedFtpServer(SimulatedMavlinkEndpoint& endpoint, QObject* parent)
    : QObject(parent)
    , _endpoint(endpoint)
    , _burstTimer(new QTimer(this))
{
    connect(_burstTimer, &QTimer::timeout, this, &SimulatedFtpServer::_sendBurstSlice);
}

void SimulatedFtpServer::setComponentId(uint8_t componentId)
{
    _ownComponentId = componentId;
}

void SimulatedFtpServer::setFiles(const QMap<QString, QByteArray>& files)
{
    _files.clear();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // Keys are stored in the form that _openFileRO and _listDirectory look up. Two paths that
        // normalize alike, such as "/a" and "//a", end as one entry, and the later one in map
        // order wins.
        _files.insert(_normalizedPath(it.key()), it.value());
    }
}

void SimulatedFtpServer::setLoss(const SimulatedPacketLoss& loss)
{
    _loss = loss;
}

void SimulatedFtpServer::setBurstReordering(bool reorder)
{
    _reorderBursts = reorder;
}

void SimulatedFtpServer::setBurstPacketLimit(int packets)
{
    _burstPacketLimit = packets;
}

// Takes effect at the next open, since _openFileRO copies the flag into the session.
void SimulatedFtpServer::setFileNeverEnds(const QString& path, bool neverEnds)
{
    if (neverEnds) {
        _endlessFiles.insert(_normalizedPath(path));
    } else {
        _endlessFiles.remove(_normalizedPath(path));
    }
}

void SimulatedFtpServer::setAnnouncedSize(const QString& path, uint32_t announcedSize)
{
    _announcedSizes.insert(_normalizedPath(path), announcedSize);
}

void SimulatedFtpServer::setFault(MAV_FTP_OPCODE opcode, const SimulatedFtpFault& fault)
{
    _faults.insert(uint8_t(opcode), fault);
}

void SimulatedFtpServer::reset()
{
    _stopBurst();
    _session.reset();
    _ownComponentId.reset();
    _files.clear();
    _endlessFiles.clear();
    _announcedSizes.clear();
    _loss = SimulatedPacketLoss::none();
    _reorderBursts = false;
    _burstPacketLimit = 0;
    _faults.clear();
}

// The root "/" becomes an empty string, and "//fs//microsd/" becomes "/fs/microsd".
// _directoryEntries adds the slash back to form its prefix, so the root lists keys that start with
// "/" and leaves out "@PARAM/param.pck".
QString SimulatedFtpServer::_normalizedPath(const QString& path)
{
    QString normalized;
    for (const QChar c : path) {
        if (c != QLatin1Char('/') || !normalized.endsWith(QLatin1Char('/'))) {
            normalized.append(c);
        }
    }
    if (normalized.endsWith(QLatin1Char('/'))) {
        normalized.chop(1);
    }
    return normalized;
}

uint8_t SimulatedFtpServer::_componentId() const
{
    return _ownComponentId.value_or(_endpoint.componentId());
}

void SimulatedFtpServer::handleMessage(const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL) {
        return;
    }
    mavlink_file_transfer_protocol_t ftp;
    mavlink_msg_file_transfer_protocol_decode(&message, &ftp);
    // Both ids must match exactly; a target of 0 gets no treatment as a broadcast.
    if (ftp.target_system != _endpoint.systemId() || ftp.target_component != _componentId()) {
        return;
    }
    const SimulatedFtpPacket request = SimulatedFtpPacket::fromPayload(ftp.payload);
    // Another server's answers are no requests; answering them would never end.
    if (request.opcode == MAV_FTP_OPCODE_ACK || request.opcode == MAV_FTP_OPCODE_NAK) {
        return;
    }
    const SimulatedFtpFault fault = _faults.value(request.opcode);
    if (fault.stall) {
        return;
    }
    // The peer is stored only after the filters, so ignored or stalled requests do not redirect
    // the answers. A burst in progress follows it too: its remaining packets go to the sender of
    // the latest request that got this far.
    _peerSystemId = message.sysid;
    _peerComponentId = message.compid;
    if (fault.nak != MAV_FTP_ERR_NONE) {
        _sendNak(request, fault.nak, fault.nakErrno);
        return;
    }
    _serve(request);
}

void SimulatedFtpServer::_serve(const SimulatedFtpPacket& request)
{
    switch (request.opcode) {
    case MAV_FTP_OPCODE_LISTDIRECTORY:
        _listDirectory(request);
        return;
    case MAV_FTP_OPCODE_OPENFILERO:
        _openFileRO(request);
        return;
    case MAV_FTP_OPCODE_READFILE:
        _readFile(request);
        return;
    case MAV_FTP_OPCODE_BURSTREADFILE:
        _burstReadFile(request);
        return;
    case MAV_FTP_OPCODE_TERMINATESESSION:
        _terminateSession(request);
        return;
    case MAV_FTP_OPCODE_RESETSESSION:
        _resetSessions(request);
        return;
    default:
        _sendNak(request, MAV_FTP_ERR_UNKNOWNCOMMAND);
        return;
    }
}

void SimulatedFtpServer::_listDirectory(const SimulatedFtpPacket& request)
{
    if (request.size > SimulatedFtpPacket::maxDataSize) {
        _sendNak(request, MAV_FTP_ERR_INVALIDDATASIZE);
        return;
    }
    const QList<QByteArray> entries = _directoryEntries(_normalizedPath(requestPath(request)));
    if (entries.isEmpty()) {
        _sendNak(request, MAV_FTP_ERR_FILENOTFOUND);
        return;
    }
    // offset counts entries here, not bytes. A client pages by asking for the index after the last
    // entry it got; an index equal to the count ends the listing with the end-of-file Nak.
    if (request.offset >= uint32_t(entries.size())) {
        _sendNak(request, MAV_FTP_ERR_EOF);
        return;
    }
    // The entries from the requested index on, as many as fit, each ended by a zero byte.
    QByteArray data;
    for (int i = int(request.offset); i < entries.size(); ++i) {
        if (data.size() + entries.at(i).size() + 1 > SimulatedFtpPacket::maxDataSize) {
            break;
        }
        data.append(entries.at(i)).append('\0');
    }
    if (data.isEmpty()) {
        // A name too long for one packet: the listing could never move past it.
        _sendNak(request, MAV_FTP_ERR_FAIL);
        return;
    }
    _sendAck(request, data);
}

// QMap iterates in key order, so an entry keeps its index from page to page as long as setFiles is
// not called in between. A folder is listed once, at its first file: "/fs/microsd/a.txt" and
// "/fs/microsd/log/1.ulg" give a single "Dfs" under the root.
QList<QByteArray> SimulatedFtpServer::_directoryEntries(const QString& directory) const
{
    const QString prefix = directory + QLatin1Char('/');
    QList<QByteArray> entries;
    QSet<QString> subdirectories;
    for (auto it = _files.cbegin(); it != _files.cend(); ++it) {
        if (!it.key().startsWith(prefix)) {
            continue;
        }
        const QString rest = it.key().mid(prefix.size());
        const int slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            entries.append('F' + rest.toUtf8() + '\t' + QByteArray::number(it.value().size()));
            continue;
        }
        const QString subdirectory = rest.left(slash);
        if (!subdirectories.contains(subdirectory)) {
            subdirectories.insert(subdirectory);
            entries.append('D' + subdirectory.toUtf8());
        }
    }
    return entries;
}

void SimulatedFtpServer::_openFileRO(const SimulatedFtpPacket& request)
{
    if (request.size > SimulatedFtpPacket::maxDataSize) {
        _sendNak(request, MAV_FTP_ERR_INVALIDDATASIZE);
        return;
    }
    if (_session) {
        _sendNak(request, MAV_FTP_ERR_NOSESSIONSAVAILABLE);
        return;
    }
    const QString path = _normalizedPath(requestPath(request));
    if (!_files.contains(path)) {
        _sendNak(request, MAV_FTP_ERR_FILENOTFOUND);
        return;
    }
    // The id counter is one byte wide, so ids repeat after 256 opens.
    _session = Session{_nextSessionId++, _files.value(path), _endlessFiles.contains(path)};
    QByteArray fileLength(sizeof(uint32_t), '\0');
    qToLittleEndian<uint32_t>(_announcedSizes.value(path, uint32_t(_session->contents.size())), fileLength.data());
    SimulatedFtpPacket reply = replyTo(request, MAV_FTP_OPCODE_ACK, fileLength);
    // replyTo echoed the session byte of the request; the client learns its new id from this
    // field.
    reply.session = _session->id;
    _send(reply);
}

void SimulatedFtpServer::_readFile(const SimulatedFtpPacket& request)
{
    // The session check comes first because _atEnd and _read dereference _session without testing
    // it.
    if (!_checkSession(request)) {
        return;
    }
    if (request.size == 0 || request.size > SimulatedFtpPacket::maxDataSize) {
        _sendNak(request, MAV_FTP_ERR_INVALIDDATASIZE);
        return;
    }
    if (_atEnd(request.offset)) {
        _sendNak(request, MAV_FTP_ERR_EOF);
        return;
    }
    _sendAck(request, _read(request.offset, request.size));
}

void SimulatedFtpServer::_burstReadFile(const SimulatedFtpPacket& request)
{
    if (!_checkSession(request)) {
        return;
    }
    // No reply is sent here: the first packet leaves from the event loop. The request is kept
    // whole since each packet takes its number, session and opcode from it.
    _burst = Burst{request, request.offset, 0};
    _burstTimer->start(0);
}

void SimulatedFtpServer::_terminateSession(const SimulatedFtpPacket& request)
{
    if (!_checkSession(request)) {
        return;
    }
    _stopBurst();
    _session.reset();
    _sendAck(request);
}

// Has no session check, so a client that lost its id can still free the server, and the Ack comes
// even when nothing was open.
void SimulatedFtpServer::_resetSessions(const SimulatedFtpPacket& request)
{
    _stopBurst();
    _session.reset();
    _sendAck(request);
}

bool SimulatedFtpServer::_checkSession(const SimulatedFtpPacket& request)
{
    if (!_session || request.session != _session->id) {
        _sendNak(request, MAV_FTP_ERR_INVALIDSESSION);
        return false;
    }
    return true;
}

bool SimulatedFtpServer::_atEnd(uint32_t offset) const
{
    return !_session->neverEnds && offset >= uint32_t(_session->contents.size());
}

// The offset test also keeps the cast to int in range. With 100 bytes of contents that never end,
// a read of 239 at offset 0 gives 100 real bytes and 139 fillers; at 5000 it gives 239 fillers.
QByteArray SimulatedFtpServer::_read(uint32_t offset, int count) const
{
    const QByteArray& contents = _session->contents;
    QByteArray bytes = offset < uint32_t(contents.size()) ? contents.mid(int(offset), count) : QByteArray();
    if (_session->neverEnds) {
        bytes.append(QByteArray(count - bytes.size(), endlessFiller));
    }
    return bytes;
}

void SimulatedFtpServer::_sendBurstSlice()
{
    // _nextBurstPacket clears _burst with the last packet, so _burst is tested before each draw.
    // With reordering the second packet is drawn and sent ahead of the first and counted too,
    // which keeps the slice at 16 packets; a final packet without a partner goes out alone.
    for (int sent = 0; sent < burstPacketsPerSlice && _burst; ++sent) {
        const SimulatedFtpPacket packet = _nextBurstPacket();
        if (_reorderBursts && _burst) {
            _send(_nextBurstPacket());
            ++sent;
        }
        _send(packet);
    }
    if (!_burst) {
        _burstTimer->stop();
    }
}

SimulatedFtpPacket SimulatedFtpServer::_nextBurstPacket()
{
    // The reference is dead after _burst.reset(), so everything read from it comes before that.
    // packetsSent counts a packet even if _send then loses it, which leaves a gap in the numbers
    // for the receiver to notice.
    Burst& burst = *_burst;
    const bool atEnd = _atEnd(burst.offset);
    SimulatedFtpPacket packet = atEnd ? replyTo(burst.request, MAV_FTP_OPCODE_NAK, nakData(MAV_FTP_ERR_EOF, 0))
                                      : replyTo(burst.request, MAV_FTP_OPCODE_ACK,
                                                _read(burst.offset, SimulatedFtpPacket::maxDataSize));
    packet.seqNumber = uint16_t(burst.request.seqNumber + 1 + burst.packetsSent);
    packet.offset = burst.offset;
    if (!atEnd) {
        burst.offset += packet.size;
    }
    ++burst.packetsSent;
    // With a limit of 3 and a burst from offset 0 of a longer file, the packets start at 0, 239
    // and 478 and the third completes the burst; no end-of-file Nak follows.
    if (atEnd || (_burstPacketLimit > 0 && burst.packetsSent >= _burstPacketLimit)) {
        packet.burstComplete = 1;
        _burst.reset();
    }
    return packet;
}

void SimulatedFtpServer::_stopBurst()
{
    _burst.reset();
    _burstTimer->stop();
}

void SimulatedFtpServer::_sendAck(const SimulatedFtpPacket& request, const QByteArray& data)
{
    _send(replyTo(request, MAV_FTP_OPCODE_ACK, data));
}

void SimulatedFtpServer::_sendNak(const SimulatedFtpPacket& request, MAV_FTP_ERR error, uint8_t errorNumber)
{
    _send(replyTo(request, MAV_FTP_OPCODE_NAK, nakData(error, errorNumber)));
}

// Taken by value because the fault shifts the number. A lost packet returns before replySent. The
// fault is looked up at send time by the request's opcode, so it reaches burst packets and forced
// Naks alike. Truncation zeroes only the outgoing payload; replySent still carries the whole
// packet.
void SimulatedFtpServer::_send(SimulatedFtpPacket reply)
{
    if (_loss.dropNext()) {
        return;
    }
    const SimulatedFtpFault fault = _faults.value(reply.reqOpcode);
    reply.seqNumber = uint16_t(reply.seqNumber + fault.sequenceOffset);
    mavlink_file_transfer_protocol_t message{};
    message.target_system = _peerSystemId;
    message.target_component = _peerComponentId;
    reply.toPayload(message.payload);
    if (fault.truncatedLength >= 0 && fault.truncatedLength < SimulatedFtpPacket::payloadSize) {
        std::fill(std::begin(message.payload) + fault.truncatedLength, std::end(message.payload), uint8_t(0));
    }
    _endpoint.sendPayloadFrom(_componentId(), MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL, &message, sizeof(message));
    emit replySent(reply);
}
