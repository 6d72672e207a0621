/*
 * Plays a Septentrio receiver behind a pseudo-terminal. Text from the station goes through
 * answer(), which records the commands and builds the replies, while a timer streams a DOP block
 * on its own. The stream looks through the recorded commands for the one that turns RTCM output
 * on. The static builders fill a block's body and pass it to block(), which adds header, padding
 * and CRC, so they can be used without a link.
 */
#include "SimulatedSeptentrioReceiver.h"

#include "RTCMTestFrames.h"
#include "SimulatedPtyLink.h"

#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace {

// The block number takes the low 13 bits and the revision the three above: 4007 + 16384 = 20391.
constexpr uint16_t pvtGeodeticId = 4007 | (2 << 13); // revision 2
constexpr uint16_t dopId = 4001;
constexpr uint16_t velCovGeodeticId = 5908;

template<typename T>
void put(QByteArray& bytes, int offset, T value)
{
    // Copied as bytes because the fields are not aligned: a double may start at offset 2.
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

} // namespace

SimulatedSeptentrioReceiver::SimulatedSeptentrioReceiver(const QByteArray& port, QObject* parent)
    : QObject(parent)
    , _port(port)
{
}

SimulatedSeptentrioReceiver::~SimulatedSeptentrioReceiver() = default;

bool SimulatedSeptentrioReceiver::open(QString& errorString)
{
    _link = new SimulatedPtyLink(this);
    if (!_link->open(errorString)) {
        return false;
    }
    connect(_link, &SimulatedPtyLink::bytesReceived, this, &SimulatedSeptentrioReceiver::_bytesReceived);
    _streamTimer = new QTimer(this);
    connect(_streamTimer, &QTimer::timeout, this, &SimulatedSeptentrioReceiver::_stream);
    _streamTimer->start(_streamIntervalMs);
    return true;
}

QString SimulatedSeptentrioReceiver::portName() const
{
    return _link ? _link->portName() : QString();
}

void SimulatedSeptentrioReceiver::_bytesReceived(const QByteArray& bytes)
{
    const QByteArray reply = answer(bytes);
    if (!reply.isEmpty()) {
        _link->writeBytes(reply);
    }
}

void SimulatedSeptentrioReceiver::_stream()
{
    QByteArray bytes = dop(120, 180);
    // The text must equal a recorded command exactly, with "COM1" in it for the default port.
    // Recorded commands are kept, so the output stays on once asked for.
    if (_commands.contains("setDataInOut, " + _port + ", Auto, RTCMv3")) {
        const QByteArray frame = RTCMTestFrames::frame(30 + _framesSent % 11, _framesSent);
        ++_framesSent;
        bytes += frame;
        emit rtcmFrameSent(frame);
    }
    _link->writeBytes(bytes);
}

uint16_t SimulatedSeptentrioReceiver::crc16(const QByteArray& bytes)
{
    uint16_t crc = 0;
    for (const char byte : bytes) {
        crc ^= uint16_t(uint8_t(byte) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // Top bit first, from a start value of 0: the single byte 0x01 is shifted up to
            // 0x8000, and the last step then gives 0x1021.
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
        }
    }
    return crc;
}

QByteArray SimulatedSeptentrioReceiver::block(uint16_t id, uint32_t tow, uint16_t wnc, const QByteArray& body)
{
    // Header, TOW and WNc, the body, padded to a multiple of four.
    int length = 14 + body.size();
    // The outer remainder leaves a length that already fits alone: 32 gets no more bytes, 29 gets
    // 3.
    length += (4 - length % 4) % 4;
    QByteArray bytes(length, '\0');
    bytes[0] = '$';
    bytes[1] = '@';
    qToLittleEndian<uint16_t>(id, bytes.data() + 4);
    qToLittleEndian<uint16_t>(uint16_t(length), bytes.data() + 6);
    qToLittleEndian<uint32_t>(tow, bytes.data() + 8);
    qToLittleEndian<uint16_t>(wnc, bytes.data() + 12);
    bytes.replace(14, body.size(), body);
    // Must come last: the CRC covers everything from the ID on, length and padding included.
    qToLittleEndian<uint16_t>(crc16(bytes.mid(4)), bytes.data() + 2);
    return bytes;
}

QByteArray SimulatedSeptentrioReceiver::pvtGeodetic(const Pvt& pvt)
{
    // From Mode (offset 14) to Misc (94), relative to the body's start.
    QByteArray body(82, '\0');
    body[0] = char(pvt.mode);
    body[1] = char(pvt.error);
    put<double>(body, 2, pvt.latitude);
    put<double>(body, 10, pvt.longitude);
    put<double>(body, 18, pvt.height);
    put<float>(body, 26, pvt.undulation);
    put<float>(body, 30, pvt.vn);
    put<float>(body, 34, pvt.ve);
    put<float>(body, 38, pvt.vu);
    put<float>(body, 42, pvt.cog);
    body[60] = char(pvt.nrSV);
    put<uint16_t>(body, 76, pvt.hAccuracy);
    put<uint16_t>(body, 78, pvt.vAccuracy);
    return block(pvtGeodeticId, pvt.tow, pvt.wnc, body);
}

QByteArray SimulatedSeptentrioReceiver::dop(uint16_t hdop, uint16_t vdop)
{
    QByteArray body(18, '\0');
    body[0] = 12;
    put<uint16_t>(body, 6, hdop);
    put<uint16_t>(body, 8, vdop);
    return block(dopId, 0, 0, body);
}

QByteArray SimulatedSeptentrioReceiver::velCovGeodetic(float vnvn, float veve, float vuvu)
{
    QByteArray body(42, '\0');
    put<float>(body, 2, vnvn);
    put<float>(body, 6, veve);
    put<float>(body, 10, vuvu);
    return block(velCovGeodeticId, 0, 0, body);
}

QByteArray SimulatedSeptentrioReceiver::answer(const QByteArray& written)
{
    const QByteArray prompt = _port + '>';
    // Only a write of exactly these two bytes asks for the prompt; a command half received in
    // _pending is left as it is.
    if (written == "\n\r") {
        return _promptShown ? "\r\n" + prompt : QByteArray();
    }
    _pending += written;
    QByteArray reply;
    int end = 0;
    while ((end = _pending.indexOf('\n')) >= 0) {
        const QByteArray command = _pending.left(end).trimmed();
        _pending.remove(0, end + 1);
        if (command.isEmpty() || command == "SSSSSSSSSS") {
            continue;
        }
        // Recorded before the check below, so commands() also lists those left unanswered.
        _commands.append(command);
        if (!_unanswered.isEmpty() && command.startsWith(_unanswered)) {
            continue;
        }
        reply += "$R: " + command + "\r\n  done\r\n" + prompt;
    }
    return reply;
}
