/*
 * Drives the simulated vehicle's FTP server over real UDP datagrams and checks what comes back.
 * init builds a vehicle with sample files and a socket that plays the ground station; _send packs
 * a request, and _receive parses arriving frames into _replies. _exchange joins the two for one
 * request and its reply, while burst tests call _send and then wait for a count or an end mark in
 * _replies. That list grows only while the event loop runs, so a test has to wait with a QTRY
 * macro or _exchange before it looks.
 */
#include "SimulatedFtpServer.h"
#include "SimulatedVehicle.h"

#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>

namespace {

constexpr uint8_t gcsSystemId = 255;
constexpr uint8_t gcsComponentId = 190;
constexpr int waitMs = TavTestWaits::arrivalMs;
// Repeated as numbers rather than taken from SimulatedFtpPacket, so that a wrong constant there
// fails the tests; 251 - 12 = 239.
constexpr int ftpPayloadSize = 251;
constexpr int ftpHeaderSize = 12;
constexpr int ftpMaxData = 239;
// Sequence numbers of the test's requests start far from 0 so that a
// reply numbered from anything but its request stands out.
constexpr uint16_t firstSeqNumber = 1000;

// A request, packed by the published byte layout rather than the server's
// own packing, so that both sides cannot share a mistake.
struct FtpRequest
{
    uint8_t opcode = MAV_FTP_OPCODE_NONE;
    uint8_t session = 0;
    uint32_t offset = 0;
    QByteArray data;
    // The size field; -1 takes the size of data.
    int size = -1;
    uint8_t targetSystem = 1;
    uint8_t targetComponent = 1;
};

FtpRequest openRequest(const QByteArray& path)
{
    FtpRequest request;
    request.opcode = MAV_FTP_OPCODE_OPENFILERO;
    request.data = path;
    return request;
}

FtpRequest listRequest(const QByteArray& path, uint32_t firstEntry = 0)
{
    FtpRequest request;
    request.opcode = MAV_FTP_OPCODE_LISTDIRECTORY;
    request.data = path;
    request.offset = firstEntry;
    return request;
}

// size goes into the header as given and data stays empty: in a read the size field names the
// bytes wanted. The default of 0, unlike -1, stays 0 even when a test adds data later.
FtpRequest sessionRequest(MAV_FTP_OPCODE opcode, uint8_t session, uint32_t offset = 0, int size = 0)
{
    FtpRequest request;
    request.opcode = opcode;
    request.session = session;
    request.offset = offset;
    request.size = size;
    return request;
}

// A received FILE_TRANSFER_PROTOCOL, its FTP packet read by the published offsets.
struct FtpReply
{
    mavlink_message_t message{};
    uint8_t targetSystem = 0;
    uint8_t targetComponent = 0;
    // The payload starts as zeros, so the accessors can read a default FtpReply, which _exchange
    // returns after a timeout. Its opcode is then 0, neither Ack nor Nak, and checks for either
    // fail.
    QByteArray payload = QByteArray(ftpPayloadSize, '\0');

    uint16_t seqNumber() const { return qFromLittleEndian<uint16_t>(payload.constData()); }
    uint8_t session() const { return uint8_t(payload.at(2)); }
    uint8_t opcode() const { return uint8_t(payload.at(3)); }
    uint8_t size() const { return uint8_t(payload.at(4)); }
    uint8_t reqOpcode() const { return uint8_t(payload.at(5)); }
    uint8_t burstComplete() const { return uint8_t(payload.at(6)); }
    uint32_t offset() const { return qFromLittleEndian<uint32_t>(payload.constData() + 8); }
    QByteArray data() const { return payload.mid(ftpHeaderSize, qMin<int>(size(), ftpMaxData)); }
    bool isNak(MAV_FTP_ERR error) const { return opcode() == MAV_FTP_OPCODE_NAK && uint8_t(payload.at(12)) == error; }
};

// "+2 ack 239" for the second packet after the request, an Ack at offset
// 239; "!" marks burst_complete.
QString describe(const FtpReply& reply, uint16_t requestSeqNumber)
{
    // The end-of-file Nak gets its own word because a burst without a packet limit finishes with
    // it. The distance is computed in int, so it can be negative and then prints its own minus
    // sign. Numbers that wrap past 65535 are not folded back, which requests starting at 1000 do
    // not reach.
    const QString kind = reply.opcode() == MAV_FTP_OPCODE_ACK ? QStringLiteral("ack")
                         : reply.isNak(MAV_FTP_ERR_EOF)       ? QStringLiteral("eof")
                                                              : QStringLiteral("nak");
    return QStringLiteral("%1%2 %3 %4%5")
        .arg(reply.seqNumber() >= requestSeqNumber ? QStringLiteral("+") : QString())
        .arg(int(reply.seqNumber()) - int(requestSeqNumber))
        .arg(kind)
        .arg(reply.offset())
        .arg(reply.burstComplete() != 0 ? QStringLiteral("!") : QString());
}

// Bytes without zeros, different at every offset within 250.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // 7 and 250 share no factor, so i * 7 runs through all 250 remainders before repeating:
        // the bytes start 1, 8, 15, and offset 250 is 1 again. A packet holds 239 bytes, so
        // neighbouring packets start with different values.
        bytes[i] = char(1 + (i * 7) % 250);
    }
    return bytes;
}

QByteArray lengthBytes(uint32_t length)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<uint32_t>(length, bytes.data());
    return bytes;
}

// A path of all 239 bytes that a request can carry.
QByteArray longPath()
{
    return "/long/" + QByteArray(233, 'L');
}

QMap<QString, QByteArray> sampleFiles()
{
    // The tests rely on these sizes: 1000 bytes make four full packets and one of 44, and the JSON
    // text is 14 bytes long. In the map, keys that start with "/" sort before the one that starts
    // with "@".
    return {{"@PARAM/param.pck", pattern(1000)},       {"/general.json", "{\"version\": 1}"},
            {"/fs/microsd/a.txt", pattern(5)},         {"/fs/microsd/log/1.ulg", pattern(3)},
            {QString::fromLatin1(longPath()), pattern(10)}};
}

} // namespace

// The FTP server of the simulated vehicle against a raw MAVLink peer on a
// loopback UDP socket.
class SimulatedFtpServerTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and each of its data rows, so a row
    // starts with a fresh vehicle, a fresh socket and an empty _replies.
    void init();
    void cleanup();

    void openFileAnswersSessionAndSize_data();
    void openFileAnswersSessionAndSize();
    void oneSessionAtATime();
    void readFileServesTheRequestedRange_data();
    void readFileServesTheRequestedRange();
    void burstStreamsTheFileThenEof_data();
    void burstStreamsTheFileThenEof();
    void burstPacketLimitCompletesEachBurst();
    void stoppingTheSessionStopsTheBurst_data();
    void stoppingTheSessionStopsTheBurst();
    void listDirectoryNamesFilesAndFolders_data();
    void listDirectoryNamesFilesAndFolders();
    void listDirectoryPagesLongListings();
    void otherOpcodesAreUnknownCommands_data();
    void otherOpcodesAreUnknownCommands();
    void answersOnlyForItsComponent_data();
    void answersOnlyForItsComponent();
    void lossDropsOnlyFtpPackets_data();
    void lossDropsOnlyFtpPackets();
    void reorderingSwapsBurstPairs_data();
    void reorderingSwapsBurstPairs();
    void forcedNakReplacesTheService_data();
    void forcedNakReplacesTheService();
    void sequenceNumbersCanBeWrongPerOpcode();
    void truncatedRepliesLoseTheirTail_data();
    void truncatedRepliesLoseTheirTail();
    void fileThatNeverEndsKeepsStreaming();
    void stalledOpcodeIsNeitherServedNorAnswered();

private:
    // Sends the request numbered as a client numbers them and answers its number.
    uint16_t _send(const FtpRequest& request);
    // Sends the request and waits for the reply to it.
    FtpReply _exchange(const FtpRequest& request);
    // Opens the path and answers the session, failing the test without an Ack.
    uint8_t _open(const QByteArray& path);
    // The replies from the given index on.
    QList<FtpReply> _repliesFrom(int first) const { return _replies.mid(first); }
    // Appends to _replies in order of arrival. The tests index into that list, so replies to a
    // helper's request count too, such as the Ack that _open leaves at index 0 when it runs first.
    void _receive();

    SimulatedVehicle* _vehicle = nullptr;
    SimulatedFtpServer* _server = nullptr;
    QUdpSocket* _socket = nullptr;
    mavlink_status_t _receiveStatus{};
    mavlink_message_t _receiveBuffer{};
    QList<FtpReply> _replies;
    uint16_t _nextSeqNumber = firstSeqNumber;
};

void SimulatedFtpServerTest::init()
{
    _vehicle = new SimulatedVehicle(this);
    _vehicle->setHeartbeatInterval(0);
    _server = _vehicle->ftpServer();
    _server->setFiles(sampleFiles());
    _socket = new QUdpSocket(this);
    // Port 0 lets the system choose a free port. It is known only after bind, so the vehicle is
    // told its peer last.
    QVERIFY(_socket->bind(QHostAddress(QHostAddress::LocalHost), 0));
    connect(_socket, &QUdpSocket::readyRead, this, &SimulatedFtpServerTest::_receive);
    QVERIFY2(_vehicle->startUdp(), qPrintable(_vehicle->errorString()));
    _vehicle->addUdpPeer(QHostAddress::LocalHost, _socket->localPort());
}

// Nulling the pointers matters where a test calls cleanup itself and then fails before it has
// built replacements: the call that Qt Test makes afterwards deletes null. The parser state is
// cleared too, so bytes of an unfinished frame do not spill into the next test.
void SimulatedFtpServerTest::cleanup()
{
    delete _socket;
    _socket = nullptr;
    delete _vehicle;
    _vehicle = nullptr;
    _server = nullptr;
    _replies.clear();
    _receiveStatus = {};
    _receiveBuffer = {};
    _nextSeqNumber = firstSeqNumber;
}

void SimulatedFtpServerTest::_receive()
{
    // One readyRead may stand for several datagrams, so the loop drains the socket; a datagram
    // left unread would hold back later signals.
    while (_socket->hasPendingDatagrams()) {
        QByteArray datagram(int(_socket->pendingDatagramSize()), '\0');
        _socket->readDatagram(datagram.data(), datagram.size());
        mavlink_message_t message;
        for (const char byte : qAsConst(datagram)) {
            // The parser reports MAVLINK_FRAMING_OK only at the byte that completes a valid frame.
            // Its buffer and status are members of the test rather than one of the library's
            // channels, so other parsing in the process does not disturb it.
            if (mavlink_frame_char_buffer(&_receiveBuffer, &_receiveStatus, uint8_t(byte), &message, nullptr) !=
                    MAVLINK_FRAMING_OK ||
                message.msgid != MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL) {
                continue;
            }
            mavlink_file_transfer_protocol_t ftp;
            mavlink_msg_file_transfer_protocol_decode(&message, &ftp);
            // The decoded struct has its full length: trailing zeros that MAVLink 2 left off the
            // wire are filled in again, which lets the accessors read fixed offsets.
            _replies.append({message, ftp.target_system, ftp.target_component,
                             QByteArray(reinterpret_cast<const char*>(ftp.payload), ftpPayloadSize)});
        }
    }
}

uint16_t SimulatedFtpServerTest::_send(const FtpRequest& request)
{
    const uint16_t seqNumber = _nextSeqNumber;
    // Steps of 2 leave room for the reply: request 1000 is answered by 1001, and the next request
    // is 1002.
    _nextSeqNumber = uint16_t(_nextSeqNumber + 2);
    uint8_t payload[ftpPayloadSize] = {};
    qToLittleEndian<uint16_t>(seqNumber, payload);
    payload[2] = request.session;
    payload[3] = request.opcode;
    // The size byte may disagree with data: -1 gives the real length, while a value such as 240 is
    // sent as it is to provoke a size error.
    payload[4] = uint8_t(request.size >= 0 ? request.size : request.data.size());
    qToLittleEndian<uint32_t>(request.offset, payload + 8);
    std::memcpy(payload + ftpHeaderSize, request.data.constData(), size_t(qMin(request.data.size(), ftpMaxData)));
    mavlink_message_t message;
    mavlink_msg_file_transfer_protocol_pack(gcsSystemId, gcsComponentId, &message, 0, request.targetSystem,
                                            request.targetComponent, payload);
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    _socket->writeDatagram(reinterpret_cast<const char*>(buffer), length, QHostAddress::LocalHost, _vehicle->port());
    return seqNumber;
}

FtpReply SimulatedFtpServerTest::_exchange(const FtpRequest& request)
{
    const int before = _replies.size();
    const uint16_t seqNumber = _send(request);
    const auto answered = [this, before, seqNumber, &request] {
        for (int i = before; i < _replies.size(); ++i) {
            const FtpReply& reply = _replies.at(i);
            // The number alone is ambiguous while a burst runs. With a burst requested as 1002 and
            // a stop as 1004, the burst's third packet and the stop's reply both carry 1005; the
            // opcode tells them apart.
            if (reply.seqNumber() == uint16_t(seqNumber + 1) && reply.reqOpcode() == request.opcode) {
                return i;
            }
        }
        return -1;
    };
    // The wait macro leaves its function with a plain return on failure, which does not fit a
    // function that returns a value, so it sits in a void lambda. After a timeout the failure is
    // recorded and execution goes on to the next line, hence the second test of answered().
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answered() >= 0, waitMs); }();
    return answered() >= 0 ? _replies.at(answered()) : FtpReply{};
}

uint8_t SimulatedFtpServerTest::_open(const QByteArray& path)
{
    const FtpReply reply = _exchange(openRequest(path));
    // The lambda serves the same purpose here. A failed comparison does not stop the caller, which
    // carries on with the session byte of whatever came back.
    [&] { QCOMPARE(int(reply.opcode()), int(MAV_FTP_OPCODE_ACK)); }();
    return reply.session();
}

void SimulatedFtpServerTest::openFileAnswersSessionAndSize_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("fileLength");

    // A size of -1 sends the real length of the path, and an error of -1 means that an Ack is
    // expected.
    QTest::newRow("parameter package") << QByteArray("@PARAM/param.pck") << -1 << -1 << 1000;
    QTest::newRow("file at the root") << QByteArray("/general.json") << -1 << -1 << 14;
    QTest::newRow("doubled slashes") << QByteArray("//fs//microsd/a.txt") << -1 << -1 << 5;
    QTest::newRow("path of all 239 bytes, no zero") << longPath() << -1 << -1 << 10;
    // The explicit length of 18 keeps the zero byte and the four bytes after it; without it the
    // QByteArray would end at the zero.
    QTest::newRow("zero byte ends the path") << QByteArray("/general.json\0junk", 18) << -1 << -1 << 14;
    QTest::newRow("no such file") << QByteArray("/missing.json") << -1 << int(MAV_FTP_ERR_FILENOTFOUND) << 0;
    QTest::newRow("folder") << QByteArray("/fs/microsd") << -1 << int(MAV_FTP_ERR_FILENOTFOUND) << 0;
    QTest::newRow("size above 239") << QByteArray("/general.json") << 240 << int(MAV_FTP_ERR_INVALIDDATASIZE) << 0;
}

void SimulatedFtpServerTest::openFileAnswersSessionAndSize()
{
    QFETCH(QByteArray, path);
    QFETCH(int, size);
    QFETCH(int, error);
    QFETCH(int, fileLength);

    FtpRequest request = openRequest(path);
    request.size = size;
    // Read before the exchange, because _send takes this number and moves the counter on.
    const uint16_t seqNumber = _nextSeqNumber;
    const FtpReply reply = _exchange(request);

    QCOMPARE(int(reply.message.sysid), 1);
    QCOMPARE(int(reply.message.compid), 1);
    QCOMPARE(int(reply.targetSystem), int(gcsSystemId));
    QCOMPARE(int(reply.targetComponent), int(gcsComponentId));
    QCOMPARE(int(reply.seqNumber()), seqNumber + 1);
    QCOMPARE(int(reply.reqOpcode()), int(MAV_FTP_OPCODE_OPENFILERO));
    QCOMPARE(_server->hasOpenSession(), error < 0);
    if (error >= 0) {
        QVERIFY(reply.isNak(MAV_FTP_ERR(error)));
        QCOMPARE(int(reply.size()), 1);
        return;
    }
    QCOMPARE(int(reply.opcode()), int(MAV_FTP_OPCODE_ACK));
    QCOMPARE(reply.data(), lengthBytes(uint32_t(fileLength)));
}

void SimulatedFtpServerTest::oneSessionAtATime()
{
    const uint8_t first = _open("@PARAM/param.pck");
    // The path exists, so the refusal comes from the open session, which _openFileRO checks before
    // it looks up the file.
    QVERIFY(_exchange(openRequest("/general.json")).isNak(MAV_FTP_ERR_NOSESSIONSAVAILABLE));

    const FtpReply terminated = _exchange(sessionRequest(MAV_FTP_OPCODE_TERMINATESESSION, first));
    QCOMPARE(int(terminated.opcode()), int(MAV_FTP_OPCODE_ACK));
    QCOMPARE(int(terminated.session()), int(first));
    QVERIFY(!_server->hasOpenSession());
    QVERIFY(_exchange(sessionRequest(MAV_FTP_OPCODE_TERMINATESESSION, first)).isNak(MAV_FTP_ERR_INVALIDSESSION));

    // A new open gets a new id: a client that kept the old one is caught.
    const uint8_t second = _open("/general.json");
    QVERIFY(second != first);
    QVERIFY(_exchange(sessionRequest(MAV_FTP_OPCODE_READFILE, first, 0, 10)).isNak(MAV_FTP_ERR_INVALIDSESSION));

    // ResetSessions carries 0 here and is acknowledged without any comparison with the open
    // session's id.
    QCOMPARE(int(_exchange(sessionRequest(MAV_FTP_OPCODE_RESETSESSION, 0)).opcode()), int(MAV_FTP_OPCODE_ACK));
    QVERIFY(!_server->hasOpenSession());
    QVERIFY(_exchange(sessionRequest(MAV_FTP_OPCODE_READFILE, second, 0, 10)).isNak(MAV_FTP_ERR_INVALIDSESSION));
}

void SimulatedFtpServerTest::readFileServesTheRequestedRange_data()
{
    QTest::addColumn<uint32_t>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("ownSession");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("served");

    QTest::newRow("first packet") << 0u << 239 << true << -1 << 239;
    QTest::newRow("a few bytes inside") << 500u << 10 << true << -1 << 10;
    // 900 + 239 runs past 1000, so the Ack holds the 100 bytes that are left; the end-of-file Nak
    // starts at offset 1000 itself.
    QTest::newRow("cut at the end") << 900u << 239 << true << -1 << 100;
    QTest::newRow("last byte") << 999u << 1 << true << -1 << 1;
    QTest::newRow("at the end") << 1000u << 239 << true << int(MAV_FTP_ERR_EOF) << 0;
    QTest::newRow("past the end") << 50000u << 239 << true << int(MAV_FTP_ERR_EOF) << 0;
    QTest::newRow("nothing wanted") << 0u << 0 << true << int(MAV_FTP_ERR_INVALIDDATASIZE) << 0;
    QTest::newRow("more than a packet") << 0u << 240 << true << int(MAV_FTP_ERR_INVALIDDATASIZE) << 0;
    QTest::newRow("another session") << 0u << 239 << false << int(MAV_FTP_ERR_INVALIDSESSION) << 0;
}

void SimulatedFtpServerTest::readFileServesTheRequestedRange()
{
    QFETCH(uint32_t, offset);
    QFETCH(int, size);
    QFETCH(bool, ownSession);
    QFETCH(int, error);
    QFETCH(int, served);

    const uint8_t session = _open("@PARAM/param.pck");
    const uint8_t sent = ownSession ? session : uint8_t(session + 1);
    const FtpReply reply = _exchange(sessionRequest(MAV_FTP_OPCODE_READFILE, sent, offset, size));

    QCOMPARE(int(reply.reqOpcode()), int(MAV_FTP_OPCODE_READFILE));
    // The reply repeats the session byte that was sent, even in the Nak for a session that does
    // not exist.
    QCOMPARE(int(reply.session()), int(sent));
    QCOMPARE(reply.offset(), offset);
    if (error >= 0) {
        QVERIFY(reply.isNak(MAV_FTP_ERR(error)));
        return;
    }
    QCOMPARE(int(reply.opcode()), int(MAV_FTP_OPCODE_ACK));
    QCOMPARE(int(reply.size()), served);
    QCOMPARE(reply.data(), pattern(1000).mid(int(offset), served));
}

void SimulatedFtpServerTest::burstStreamsTheFileThenEof_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<uint32_t>("start");

    // The rows sit on the packet boundaries: a file of 239 bytes gives one data packet and then
    // the Nak, with no empty data packet between. 100000 bytes make 419 data packets and the Nak,
    // so 420 packets in slices of 16 need 27 timer passes.
    QTest::newRow("empty file") << 0 << 0u;
    QTest::newRow("one byte") << 1 << 0u;
    QTest::newRow("exactly one packet") << 239 << 0u;
    QTest::newRow("exactly two packets") << 478 << 0u;
    QTest::newRow("1000 bytes") << 1000 << 0u;
    QTest::newRow("1000 bytes from the middle") << 1000 << 500u;
    QTest::newRow("from the end") << 1000 << 1000u;
    QTest::newRow("100 kB, many slices") << 100000 << 0u;
}

void SimulatedFtpServerTest::burstStreamsTheFileThenEof()
{
    QFETCH(int, fileSize);
    QFETCH(uint32_t, start);

    const QByteArray contents = pattern(fileSize);
    _server->setFiles({{"/fs/file.bin", contents}});
    const uint8_t session = _open("/fs/file.bin");
    const int first = _replies.size();
    const uint16_t seqNumber = _send(sessionRequest(MAV_FTP_OPCODE_BURSTREADFILE, session, start, ftpMaxData));

    QTRY_VERIFY_WITH_TIMEOUT(!_replies.isEmpty() && _replies.last().isNak(MAV_FTP_ERR_EOF), waitMs);
    const QList<FtpReply> burst = _repliesFrom(first);
    QByteArray received;
    for (int i = 0; i < burst.size(); ++i) {
        const FtpReply& packet = burst.at(i);
        QCOMPARE(int(packet.seqNumber()), int(uint16_t(seqNumber + 1 + i)));
        QCOMPARE(int(packet.session()), int(session));
        QCOMPARE(int(packet.reqOpcode()), int(MAV_FTP_OPCODE_BURSTREADFILE));
        // The bytes collected so far give the expected offset, so a gap, a repeat or a swap fails
        // here.
        QCOMPARE(packet.offset(), start + uint32_t(received.size()));
        const bool last = i == burst.size() - 1;
        QCOMPARE(packet.burstComplete() != 0, last);
        QCOMPARE(int(packet.opcode()), int(last ? MAV_FTP_OPCODE_NAK : MAV_FTP_OPCODE_ACK));
        if (!last) {
            received.append(packet.data());
        }
    }
    QCOMPARE(received, contents.mid(int(start)));
    // Rounded-up division counts the data packets, plus one for the Nak: 1000 bytes from 500 give
    // (500 + 238) / 239 + 1 = 4, and an empty file gives 1.
    QCOMPARE(burst.size(), (fileSize - int(start) + ftpMaxData - 1) / ftpMaxData + 1);
}

void SimulatedFtpServerTest::burstPacketLimitCompletesEachBurst()
{
    _server->setBurstPacketLimit(3);
    const uint8_t session = _open("@PARAM/param.pck");

    const uint16_t firstBurst = _send(sessionRequest(MAV_FTP_OPCODE_BURSTREADFILE, session, 0, ftpMaxData));
    QTRY_COMPARE_WITH_TIMEOUT(_replies.size(), 4, waitMs);
    QStringList packets;
    for (const FtpReply& reply : _repliesFrom(1)) {
        packets.append(describe(reply, firstBurst));
    }
    QCOMPARE(packets, (QStringList{"+1 ack 0", "+2 ack 239", "+3 ack 478!"}));

    // The next burst goes on from where a client's next request says, and
    // one that meets the end within its limit ends with the end of file.
    const uint16_t secondBurst = _send(sessionRequest(MAV_FTP_OPCODE_BURSTREADFILE, session, 717, ftpMaxData));
    QTRY_COMPARE_WITH_TIMEOUT(_replies.size(), 7, waitMs);
    packets.clear();
    for (const FtpReply& reply : _repliesFrom(4)) {
        packets.append(describe(reply, secondBurst));
    }
    // The third packet meets both the limit and the end of the file, since 956 + 44 = 1000. It is
    // the Nak, and it carries burst_complete.
    QCOMPARE(packets, (QStringList{"+1 ack 717", "+2 ack 956", "+3 eof 1000!"}));
}

void SimulatedFtpServerTest::stoppingTheSessionStopsTheBurst_data()
{
    QTest::addColumn<int>("opcode");

    QTest::newRow("TerminateSession") << int(MAV_FTP_OPCODE_TERMINATESESSION);
    QTest::newRow("ResetSessions") << int(MAV_FTP_OPCODE_RESETSESSION);
}

void SimulatedFtpServerTest::stoppingTheSessionStopsTheBurst()
{
    QFETCH(int, opcode);

    // A million bytes make over 4000 packets, so the burst is far from its end when the third
    // reply has arrived.
    _server->setFiles({{"/big.bin", pattern(1000000)}});
    const uint8_t session = _open("/big.bin");
    _send(sessionRequest(MAV_FTP_OPCODE_BURSTREADFILE, session, 0, ftpMaxData));
    QTRY_VERIFY_WITH_TIMEOUT(_replies.size() > 2, waitMs);

    const FtpReply stopped = _exchange(sessionRequest(MAV_FTP_OPCODE(opcode), session));
    QCOMPARE(int(stopped.opcode()), int(MAV_FTP_OPCODE_ACK));
    QVERIFY(!_server->hasOpenSession());
    // Whatever the server sent after its answer arrived before the answer
    // to a later request.
    const int afterStop = _replies.size();
    const FtpReply listed = _exchange(listRequest("/"));
    QCOMPARE(int(listed.opcode()), int(MAV_FTP_OPCODE_ACK));
    QCOMPARE(_replies.size(), afterStop + 1);
    // An end-of-file Nak would mean that the burst had run out by itself before the stop.
    for (const FtpReply& reply : qAsConst(_replies)) {
        QVERIFY(!reply.isNak(MAV_FTP_ERR_EOF));
    }
}

void SimulatedFtpServerTest::listDirectoryNamesFilesAndFolders_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<uint32_t>("firstEntry");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("entries");

    // Lengths are given because the entries hold zero bytes: 4 + 17 + 6 = 27. Entries come in key
    // order, and "@PARAM" is missing since its key has no leading slash.
    const QByteArray root("Dfs\0Fgeneral.json\t14\0Dlong\0", 27);
    QTest::newRow("root") << QByteArray("/") << 0u << -1 << root;
    QTest::newRow("empty path is the root") << QByteArray() << 0u << -1 << root;
    QTest::newRow("parameter folder") << QByteArray("@PARAM") << 0u << -1 << QByteArray("Fparam.pck\t1000\0", 16);
    QTest::newRow("nested, trailing slash")
        << QByteArray("/fs/microsd/") << 0u << -1 << QByteArray("Fa.txt\t5\0Dlog\0", 14);
    // Appending "\t10\0" stops at its zero, leaving 237 bytes; the length of 238 takes in the
    // terminator that QByteArray keeps behind its data. The limit for a listing is 239.
    QTest::newRow("name filling the packet")
        << QByteArray("/long") << 0u << -1 << QByteArray("F" + QByteArray(233, 'L') + "\t10\0", 238);
    QTest::newRow("from the second entry") << QByteArray("/") << 1u << -1 << root.mid(4);
    QTest::newRow("past the last entry") << QByteArray("/") << 3u << int(MAV_FTP_ERR_EOF) << QByteArray();
    QTest::newRow("no such folder") << QByteArray("/nothing") << 0u << int(MAV_FTP_ERR_FILENOTFOUND) << QByteArray();
    // A file's path becomes the prefix "/general.json/", which no key starts with.
    QTest::newRow("a file") << QByteArray("/general.json") << 0u << int(MAV_FTP_ERR_FILENOTFOUND) << QByteArray();
}

void SimulatedFtpServerTest::listDirectoryNamesFilesAndFolders()
{
    QFETCH(QByteArray, path);
    QFETCH(uint32_t, firstEntry);
    QFETCH(int, error);
    QFETCH(QByteArray, entries);

    const FtpReply reply = _exchange(listRequest(path, firstEntry));

    QCOMPARE(int(reply.reqOpcode()), int(MAV_FTP_OPCODE_LISTDIRECTORY));
    QCOMPARE(reply.offset(), firstEntry);
    if (error >= 0) {
        QVERIFY(reply.isNak(MAV_FTP_ERR(error)));
        return;
    }
    QCOMPARE(int(reply.opcode()), int(MAV_FTP_OPCODE_ACK));
    QCOMPARE(reply.data(), entries);
}

void SimulatedFtpServerTest::listDirectoryPagesLongListings()
{
    QMap<QString, QByteArray> files;
    QStringList expected;
    for (int i = 0; i < 30; ++i) {
        // Two digits with a leading zero make the map's text order agree with the counting order
        // of expected; without it file10 would sort before file2.
        const QString name = QStringLiteral("file%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        files.insert(QStringLiteral("/many/") + name, pattern(1000));
        expected.append(QStringLiteral("F%1\t1000").arg(name));
    }
    _server->setFiles(files);

    QStringList listed;
    int pages = 0;
    for (;;) {
        // The number of entries received is the index to ask for next. The pages bring it to 14,
        // 28 and 30, and the fourth request gets the Nak.
        const FtpReply reply = _exchange(listRequest("/many", uint32_t(listed.size())));
        if (reply.isNak(MAV_FTP_ERR_EOF)) {
            break;
        }
        QCOMPARE(int(reply.opcode()), int(MAV_FTP_OPCODE_ACK));
        QVERIFY(reply.data().endsWith('\0'));
        // Dropping the last zero byte keeps split from adding an empty entry at the end.
        for (const QByteArray& entry : reply.data().chopped(1).split('\0')) {
            listed.append(QString::fromUtf8(entry));
        }
        // Bounds the loop: a server that kept answering with Acks would otherwise hold the test
        // here forever.
        QVERIFY(++pages <= 30);
    }
    QCOMPARE(listed, expected);
    // 17 bytes an entry: 14 fit in 239.
    QCOMPARE(pages, 3);
}

void SimulatedFtpServerTest::otherOpcodesAreUnknownCommands_data()
{
    QTest::addColumn<int>("opcode");

    // These opcodes have no case in _serve, None included. Ack and Nak have no row because
    // handleMessage drops them without an answer.
    QTest::newRow("None") << int(MAV_FTP_OPCODE_NONE);
    QTest::newRow("CreateFile") << int(MAV_FTP_OPCODE_CREATEFILE);
    QTest::newRow("WriteFile") << int(MAV_FTP_OPCODE_WRITEFILE);
    QTest::newRow("RemoveFile") << int(MAV_FTP_OPCODE_REMOVEFILE);
    QTest::newRow("CalcFileCRC32") << int(MAV_FTP_OPCODE_CALCFILECRC);
    QTest::newRow("ListDirectoryWithTime") << int(MAV_FTP_OPCODE_LISTDIRECTORYWITHTIME);
}

void SimulatedFtpServerTest::otherOpcodesAreUnknownCommands()
{
    QFETCH(int, opcode);

    const uint8_t session = _open("/general.json");
    FtpRequest request = sessionRequest(MAV_FTP_OPCODE(opcode), session);
    request.data = "/general.json";
    const FtpReply reply = _exchange(request);

    QVERIFY(reply.isNak(MAV_FTP_ERR_UNKNOWNCOMMAND));
    QCOMPARE(int(reply.reqOpcode()), opcode);
}

void SimulatedFtpServerTest::answersOnlyForItsComponent_data()
{
    QTest::addColumn<int>("vehicleComponent");
    QTest::addColumn<int>("serverComponent");
    QTest::addColumn<int>("answeringComponent");

    // The first row uses component 2 so that an answer from a fixed 1 would show. In the second
    // the server speaks as 100 while the vehicle itself is 1.
    QTest::newRow("the vehicle's own component") << 2 << -1 << 2;
    QTest::newRow("a camera's component") << 1 << 100 << 100;
}

void SimulatedFtpServerTest::answersOnlyForItsComponent()
{
    QFETCH(int, vehicleComponent);
    QFETCH(int, serverComponent);
    QFETCH(int, answeringComponent);

    // init has already started a vehicle with the default ids; it is replaced by one whose ids are
    // set before startUdp.
    cleanup();
    _vehicle = new SimulatedVehicle(this);
    _vehicle->setIds(7, uint8_t(vehicleComponent));
    _server = _vehicle->ftpServer();
    _server->setFiles(sampleFiles());
    if (serverComponent >= 0) {
        _server->setComponentId(uint8_t(serverComponent));
    }
    _socket = new QUdpSocket(this);
    QVERIFY(_socket->bind(QHostAddress(QHostAddress::LocalHost), 0));
    connect(_socket, &QUdpSocket::readyRead, this, &SimulatedFtpServerTest::_receive);
    QVERIFY(_vehicle->startUdp());
    _vehicle->addUdpPeer(QHostAddress::LocalHost, _socket->localPort());

    FtpRequest otherSystem = openRequest("/general.json");
    otherSystem.targetSystem = 1;
    otherSystem.targetComponent = uint8_t(answeringComponent);
    FtpRequest otherComponent = openRequest("/general.json");
    otherComponent.targetSystem = 7;
    otherComponent.targetComponent = uint8_t(answeringComponent + 1);
    FtpRequest broadcast = openRequest("/general.json");
    broadcast.targetSystem = 7;
    broadcast.targetComponent = MAV_COMP_ID_ALL;
    // An answer that reaches the server is no request.
    FtpRequest answer = sessionRequest(MAV_FTP_OPCODE_NAK, 0);
    answer.targetSystem = 7;
    answer.targetComponent = uint8_t(answeringComponent);
    FtpRequest right = openRequest("/general.json");
    right.targetSystem = 7;
    right.targetComponent = uint8_t(answeringComponent);
    // These four go first, so an answer to one of them would come in ahead of the last request's
    // and raise the count above 1.
    for (const FtpRequest& request : {otherSystem, otherComponent, broadcast, answer}) {
        _send(request);
    }
    const FtpReply reply = _exchange(right);

    QCOMPARE(_replies.size(), 1);
    QCOMPARE(int(reply.opcode()), int(MAV_FTP_OPCODE_ACK));
    QCOMPARE(int(reply.message.sysid), 7);
    QCOMPARE(int(reply.message.compid), answeringComponent);
    // All five requests reached the vehicle, so the four silent ones were ignored rather than lost
    // on the way.
    QCOMPARE(_vehicle->receivedMessages(MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL).size(), 5);
}

void SimulatedFtpServerTest::lossDropsOnlyFtpPackets_data()
{
    QTest::addColumn<int>("everyNth");
    QTest::addColumn<double>("probability");
    QTest::addColumn<quint32>("seed");

    QTest::newRow("every third") << 3 << 0.0 << 0u;
    QTest::newRow("seeded random") << 0 << 0.25 << 7u;
}

void SimulatedFtpServerTest::lossDropsOnlyFtpPackets()
{
    QFETCH(int, everyNth);
    QFETCH(double, probability);
    QFETCH(quint32, seed);

    const auto makeLoss = [&] {
        return everyNth > 0 ? SimulatedPacketLoss::everyNth(everyNth) : SimulatedPacketLoss::random(probability, seed);
    };
    // Heartbeats go out all the while and must not count.
    _vehicle->setHeartbeatInterval(1);
    _server->setFiles({{"/file.bin", pattern(20 * ftpMaxData + 10)}});
    const uint8_t session = _open("/file.bin");
    // Set after the open, so the Ack is neither lost nor counted, and the first packet of the
    // burst is the first one that the loss decides on.
    _server->setLoss(makeLoss());
    const uint16_t seqNumber = _send(sessionRequest(MAV_FTP_OPCODE_BURSTREADFILE, session, 0, ftpMaxData));

    // The burst has 21 data packets and the end of file; the same loss
    // applied to them tells which arrive.
    SimulatedPacketLoss oracle = makeLoss();
    QStringList expected;
    for (int i = 0; i < 22; ++i) {
        const QString packet = i < 21 ? QStringLiteral("+%1 ack %2").arg(i + 1).arg(i * ftpMaxData)
                                      : QStringLiteral("+22 eof %1!").arg(20 * ftpMaxData + 10);
        // dropNext is asked once per packet in sending order, lost ones included, just as _send
        // does; skipping a call would shift the later answers.
        if (!oracle.dropNext()) {
            expected.append(packet);
        }
    }
    QVERIFY(expected.size() < 22);
    QVERIFY(expected.size() > 11);
    // The wait is for a count because the end-of-file Nak may itself be among the lost packets.
    QTRY_COMPARE_WITH_TIMEOUT(_replies.size(), 1 + expected.size(), waitMs);
    QStringList received;
    for (const FtpReply& reply : _repliesFrom(1)) {
        received.append(describe(reply, seqNumber));
    }
    QCOMPARE(received, expected);
}

void SimulatedFtpServerTest::reorderingSwapsBurstPairs_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<QStringList>("expected");

    // 1000 bytes give five data packets and the Nak, three full pairs, so the Nak overtakes the
    // last data packet. 900 bytes give four and the Nak, which has no partner and stays last.
    QTest::newRow("five packets and the end")
        << 1000 << QStringList{"+2 ack 239", "+1 ack 0", "+4 ack 717", "+3 ack 478", "+6 eof 1000!", "+5 ack 956"};
    QTest::newRow("four packets and the end")
        << 900 << QStringList{"+2 ack 239", "+1 ack 0", "+4 ack 717", "+3 ack 478", "+5 eof 900!"};
}

void SimulatedFtpServerTest::reorderingSwapsBurstPairs()
{
    QFETCH(int, fileSize);
    QFETCH(QStringList, expected);

    _server->setBurstReordering(true);
    _server->setFiles({{"/file.bin", pattern(fileSize)}});
    const uint8_t session = _open("/file.bin");
    const uint16_t seqNumber = _send(sessionRequest(MAV_FTP_OPCODE_BURSTREADFILE, session, 0, ftpMaxData));

    QTRY_COMPARE_WITH_TIMEOUT(_replies.size(), 1 + expected.size(), waitMs);
    QStringList received;
    for (const FtpReply& reply : _repliesFrom(1)) {
        received.append(describe(reply, seqNumber));
        if (reply.opcode() == MAV_FTP_OPCODE_ACK) {
            // The data must match the packet's own offset, so the swap has to move whole packets
            // and not just their numbers.
            QCOMPARE(reply.data(), pattern(fileSize).mid(int(reply.offset()), reply.size()));
        }
    }
    QCOMPARE(received, expected);
}

void SimulatedFtpServerTest::forcedNakReplacesTheService_data()
{
    QTest::addColumn<int>("opcode");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QByteArray>("nakData");

    // nakData is the expected data field: the error code, and for errno 13 the byte 0x0d after it.
    QTest::newRow("OpenFileRO, file protected")
        << int(MAV_FTP_OPCODE_OPENFILERO) << int(MAV_FTP_ERR_FILEPROTECTED) << 0 << QByteArray("\x09");
    QTest::newRow("ReadFile, fail") << int(MAV_FTP_OPCODE_READFILE) << int(MAV_FTP_ERR_FAIL) << 0
                                    << QByteArray("\x01");
    QTest::newRow("BurstReadFile, errno 13")
        << int(MAV_FTP_OPCODE_BURSTREADFILE) << int(MAV_FTP_ERR_FAILERRNO) << 13 << QByteArray("\x02\x0d");
    QTest::newRow("ResetSessions, unknown command")
        << int(MAV_FTP_OPCODE_RESETSESSION) << int(MAV_FTP_ERR_UNKNOWNCOMMAND) << 0 << QByteArray("\x07");
}

void SimulatedFtpServerTest::forcedNakReplacesTheService()
{
    QFETCH(int, opcode);
    QFETCH(int, error);
    QFETCH(int, errorNumber);
    QFETCH(QByteArray, nakData);

    const bool opening = opcode == MAV_FTP_OPCODE_OPENFILERO;
    // For OpenFileRO nothing is opened beforehand, or hasOpenSession could not show that the
    // refused open left no session. In the other rows the session is opened before the fault is
    // set.
    const uint8_t session = opening ? 0 : _open("@PARAM/param.pck");
    SimulatedFtpFault fault;
    fault.nak = MAV_FTP_ERR(error);
    fault.nakErrno = uint8_t(errorNumber);
    _server->setFault(MAV_FTP_OPCODE(opcode), fault);
    FtpRequest request = sessionRequest(MAV_FTP_OPCODE(opcode), session, 0, ftpMaxData);
    if (opening) {
        request = openRequest("@PARAM/param.pck");
    }
    const int before = _replies.size();
    const FtpReply reply = _exchange(request);

    QCOMPARE(int(reply.opcode()), int(MAV_FTP_OPCODE_NAK));
    QCOMPARE(int(reply.reqOpcode()), opcode);
    QCOMPARE(reply.data(), nakData);
    // Not served: no session opened or closed, no burst.
    QCOMPARE(_server->hasOpenSession(), !opening);
    _exchange(listRequest("/"));
    // Two new replies, the Nak and the listing; burst packets would add to the count.
    QCOMPARE(_replies.size(), before + 2);
    // Other opcodes are served as before.
    QCOMPARE(int(_exchange(listRequest("@PARAM")).opcode()), int(MAV_FTP_OPCODE_ACK));
}

void SimulatedFtpServerTest::sequenceNumbersCanBeWrongPerOpcode()
{
    SimulatedFtpFault ahead;
    ahead.sequenceOffset = 5;
    _server->setFault(MAV_FTP_OPCODE_OPENFILERO, ahead);
    SimulatedFtpFault behind;
    behind.sequenceOffset = -1;
    _server->setFault(MAV_FTP_OPCODE_BURSTREADFILE, behind);

    // _exchange would time out here, since it looks for the request's number plus one; the reply
    // to 1000 comes as 1000 + 1 + 5 = 1006.
    const uint16_t opened = _send(openRequest("@PARAM/param.pck"));
    QTRY_COMPARE_WITH_TIMEOUT(_replies.size(), 1, waitMs);
    QCOMPARE(int(_replies.first().seqNumber()), opened + 6);
    const uint8_t session = _replies.first().session();

    const uint16_t read = _send(sessionRequest(MAV_FTP_OPCODE_READFILE, session, 0, 10));
    const uint16_t burst = _send(sessionRequest(MAV_FTP_OPCODE_BURSTREADFILE, session, 500, ftpMaxData));
    // Six replies: the Ack of the open, one for the read and four burst packets at 500, 739, 978
    // and 1000. The read has no fault and stays at +1, while the burst is shifted by -1 and starts
    // at the request's own number.
    QTRY_COMPARE_WITH_TIMEOUT(_replies.size(), 6, waitMs);
    QStringList received;
    received.append(describe(_replies.at(1), read));
    for (const FtpReply& reply : _repliesFrom(2)) {
        received.append(describe(reply, burst));
    }
    QCOMPARE(received, (QStringList{"+1 ack 0", "+0 ack 500", "+1 ack 739", "+2 ack 978", "+3 eof 1000!"}));
}

void SimulatedFtpServerTest::truncatedRepliesLoseTheirTail_data()
{
    QTest::addColumn<int>("kept");

    // 3 keeps the number and the session but loses the opcode; 20 keeps the 12-byte header and 8
    // of the 100 data bytes.
    QTest::newRow("cut inside the header") << 3;
    QTest::newRow("cut after 8 data bytes") << 20;
    QTest::newRow("nothing kept") << 0;
}

void SimulatedFtpServerTest::truncatedRepliesLoseTheirTail()
{
    QFETCH(int, kept);

    const uint8_t session = _open("@PARAM/param.pck");
    SimulatedFtpFault fault;
    fault.truncatedLength = kept;
    _server->setFault(MAV_FTP_OPCODE_READFILE, fault);
    // Sent with _send because the cut reply may lack the fields that _exchange matches on.
    const uint16_t seqNumber = _send(sessionRequest(MAV_FTP_OPCODE_READFILE, session, 100, 100));
    QTRY_COMPARE_WITH_TIMEOUT(_replies.size(), 2, waitMs);
    // The frame length checked next also counts the three target bytes that stand ahead of the FTP
    // payload.
    const FtpReply reply = _replies.last();

    // The frame ends with the kept bytes (MAVLink 2 drops the zeros after them).
    QVERIFY(int(reply.message.len) <= 3 + qMax(kept, 1));
    QCOMPARE(reply.payload.mid(kept), QByteArray(ftpPayloadSize - kept, '\0'));
    // The reply as it would be without the fault, written field by field. Only its first kept
    // bytes are compared, so with kept at 0 both sides are empty.
    uint8_t whole[ftpPayloadSize] = {};
    qToLittleEndian<uint16_t>(uint16_t(seqNumber + 1), whole);
    whole[2] = session;
    whole[3] = MAV_FTP_OPCODE_ACK;
    whole[4] = 100;
    whole[5] = MAV_FTP_OPCODE_READFILE;
    qToLittleEndian<uint32_t>(100, whole + 8);
    std::memcpy(whole + ftpHeaderSize, pattern(1000).constData() + 100, 100);
    QCOMPARE(reply.payload.left(kept), QByteArray(reinterpret_cast<const char*>(whole), kept));
}

void SimulatedFtpServerTest::fileThatNeverEndsKeepsStreaming()
{
    const QByteArray contents = pattern(100);
    _server->setFiles({{"/endless.bin", contents}});
    _server->setFileNeverEnds("/endless.bin", true);
    const FtpReply opened = _exchange(openRequest("/endless.bin"));
    QCOMPARE(opened.data(), lengthBytes(100));
    const uint8_t session = opened.session();

    const FtpReply pastTheEnd = _exchange(sessionRequest(MAV_FTP_OPCODE_READFILE, session, 5000, ftpMaxData));
    QCOMPARE(int(pastTheEnd.opcode()), int(MAV_FTP_OPCODE_ACK));
    QCOMPARE(int(pastTheEnd.size()), ftpMaxData);

    const int first = _replies.size();
    _send(sessionRequest(MAV_FTP_OPCODE_BURSTREADFILE, session, 0, ftpMaxData));
    // 100 packets are more than six slices of 16, while the 100 real bytes would have fitted into
    // one packet.
    QTRY_VERIFY_WITH_TIMEOUT(_replies.size() >= first + 100, waitMs);
    // The first packet holds 100 real bytes and 139 fillers, hence startsWith.
    QVERIFY(_replies.at(first).data().startsWith(contents));
    for (const FtpReply& reply : _repliesFrom(first)) {
        QCOMPARE(int(reply.opcode()), int(MAV_FTP_OPCODE_ACK));
        QCOMPARE(int(reply.size()), ftpMaxData);
        QCOMPARE(int(reply.burstComplete()), 0);
    }
    // The file gives this burst no end, so it runs until the session is reset; the Ack shows that
    // requests still get through while it streams.
    QCOMPARE(int(_exchange(sessionRequest(MAV_FTP_OPCODE_RESETSESSION, 0)).opcode()), int(MAV_FTP_OPCODE_ACK));
}

void SimulatedFtpServerTest::stalledOpcodeIsNeitherServedNorAnswered()
{
    SimulatedFtpFault stall;
    stall.stall = true;
    _server->setFault(MAV_FTP_OPCODE_OPENFILERO, stall);

    _send(openRequest("/general.json"));
    // The listing serves as a marker: it is sent after the stalled open, so once its reply is in,
    // an answer to the open would have been in too.
    const FtpReply listed = _exchange(listRequest("/"));

    QCOMPARE(_replies.size(), 1);
    QCOMPARE(int(listed.reqOpcode()), int(MAV_FTP_OPCODE_LISTDIRECTORY));
    // Both requests arrived, so the missing answer is the server's silence and not a lost
    // datagram.
    QCOMPARE(_vehicle->receivedMessages(MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL).size(), 2);
    QVERIFY(!_server->hasOpenSession());

    // A default fault replaces the stall, and the same open now succeeds.
    _server->setFault(MAV_FTP_OPCODE_OPENFILERO, SimulatedFtpFault());
    _open("/general.json");
    QVERIFY(_server->hasOpenSession());
}

TAV_REGISTER_TEST(SimulatedFtpServerTest)
#include "SimulatedFtpServerTest.moc"
