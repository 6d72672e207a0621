/*
 * Simulates a u-blox receiver with a baud rate of its own, which the link's speed has to match
 * before anything is read or streamed. answer() cuts the input into checked messages and hands
 * them to _handle(), which records them and has configuration stored and acknowledged. A timer
 * calls epoch(), which turns the stored settings into output: navigation messages, plus RTCM
 * frames and survey reports once they are switched on. Configuration comes as key-value items or
 * as older fixed messages, each with its own store, and _keyValueDialect() decides which store is
 * looked up.
 */
#include "SimulatedUbloxReceiver.h"

#include "RTCMTestFrames.h"
#include "SimulatedPtyLink.h"

#include <QTimer>
#include <QtEndian>

namespace {

constexpr uint8_t classNav = 0x01;
constexpr uint8_t classAck = 0x05;
constexpr uint8_t classCfg = 0x06;
constexpr uint8_t classMon = 0x0A;
constexpr uint8_t cfgPrt = 0x00;
constexpr uint8_t cfgMsg = 0x01;
constexpr uint8_t cfgTmode3 = 0x71;
constexpr uint8_t cfgValset = 0x8A;
constexpr uint8_t monVerId = 0x04;

constexpr uint32_t keyUart1Baudrate = 0x40520001;
constexpr uint32_t keyTmodeMode = 0x20030001;
constexpr uint32_t keyRtcm1005Uart1 = 0x209102be;
constexpr uint32_t keyNavSvinUart1 = 0x20910089;
// These are key16() values, message class in the high byte and id in the low one: 0xF5 and 0x05,
// then 0x01 and 0x3B.
constexpr uint16_t rateRtcm1005 = 0xF505;
constexpr uint16_t rateNavSvin = 0x013B;

// A position near Zurich, in ECEF.
constexpr int32_t baseEcef[3] = {427999640, 65980370, 467816850}; // cm
// The fine part to add to the centimetres: 427999640 cm and 12 give 4279996.4012 m.
constexpr int8_t baseEcefHp[3] = {12, -7, 33};                      // 0.1 mm

uint16_t key16(uint8_t messageClass, uint8_t id)
{
    return uint16_t(messageClass << 8 | id);
}

template<typename T>
void putLittleEndian(QByteArray& payload, int offset, T value)
{
    qToLittleEndian<T>(value, payload.data() + offset);
}

// Bits 28 to 30 of a key tell how wide its value is: 0x40520001 gives 4 and so four bytes,
// 0x20030001 gives 2 and so one. -1 means the size is unknown, and with it the place where the
// next item starts.
int valueBytes(uint32_t key)
{
    switch ((key >> 28) & 0x07) {
    case 1:
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 4;
    case 5:
        return 8;
    }
    return -1;
}

// Gives exactly size bytes: longer text is cut, shorter text filled up with zeros. "FWVER=HPG
// 1.32" has 14 characters and gets 16 zeros in a field of 30; text that fills the field has no
// zero at its end.
QByteArray field(const QByteArray& text, int size)
{
    QByteArray bytes = text.left(size);
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

} // namespace

SimulatedUbloxReceiver::SimulatedUbloxReceiver(Generation generation, unsigned baudRate, QObject* parent)
    : QObject(parent)
    , _generation(generation)
    , _baudRate(baudRate)
{
}

SimulatedUbloxReceiver::~SimulatedUbloxReceiver() = default;

bool SimulatedUbloxReceiver::open(QString& errorString)
{
    _link = new SimulatedPtyLink(this);
    if (!_link->open(errorString)) {
        return false;
    }
    connect(_link, &SimulatedPtyLink::bytesReceived, this, &SimulatedUbloxReceiver::_bytesReceived);
    _epochTimer = new QTimer(this);
    connect(_epochTimer, &QTimer::timeout, this, &SimulatedUbloxReceiver::_stream);
    _epochTimer->start(_epochIntervalMs);
    return true;
}

QString SimulatedUbloxReceiver::portName() const
{
    return _link ? _link->portName() : QString();
}

void SimulatedUbloxReceiver::_bytesReceived(const QByteArray& bytes)
{
    const QByteArray reply = answer(bytes, _link->lineSpeed());
    if (!reply.isEmpty()) {
        _link->writeBytes(reply);
    }
}

void SimulatedUbloxReceiver::_stream()
{
    // At another speed the station would read noise: nothing is sent.
    if (_link->lineSpeed() != _baudRate) {
        return;
    }
    // epoch() appends the frames it makes to _rtcmFrames, so the entries past the old size are the
    // ones in this write. They are signalled after the bytes are written.
    const int framesBefore = _rtcmFrames.size();
    _link->writeBytes(epoch());
    for (const QByteArray& frame : _rtcmFrames.mid(framesBefore)) {
        emit rtcmFrameSent(frame);
    }
}

// The rule looks at the first item alone, whose key follows four header bytes; a message with the
// key further back is acknowledged as usual. It keeps no count, so a repeated message gets the
// same answer again.
SimulatedUbloxReceiver::AnswerRule SimulatedUbloxReceiver::firstKeyAnswered(uint32_t key, Answer answer)
{
    return [key, answer](const Message& message) {
        const bool matches = message.messageClass == classCfg && message.id == cfgValset && message.payload.size() >= 8
                             && qFromLittleEndian<uint32_t>(message.payload.constData() + 4) == key;
        return matches ? answer : Answer::Acknowledge;
    };
}

SimulatedUbloxReceiver::AnswerRule SimulatedUbloxReceiver::rateAnswered(uint8_t messageClass, uint8_t id,
                                                                        Answer answer)
{
    return [messageClass, id, answer](const Message& message) {
        const bool matches = message.messageClass == classCfg && message.id == cfgMsg && message.payload.size() == 3
                             && uint8_t(message.payload[0]) == messageClass && uint8_t(message.payload[1]) == id;
        return matches ? answer : Answer::Acknowledge;
    };
}

// The length goes low byte first. The checksum runs over class, id, length and payload but not the
// two sync bytes; b sums the successive values of a, both modulo 256. Acknowledging class 0x06, id
// 0x8A sums 05 01 02 00 06 8A to a = 0x98 and b = 0xC1.
QByteArray SimulatedUbloxReceiver::frame(uint8_t messageClass, uint8_t id, const QByteArray& payload)
{
    QByteArray bytes;
    bytes.append(char(0xB5)).append(char(0x62)).append(char(messageClass)).append(char(id));
    bytes.append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8));
    bytes.append(payload);
    uint8_t a = 0;
    uint8_t b = 0;
    for (int i = 2; i < bytes.size(); ++i) {
        a = uint8_t(a + uint8_t(bytes[i]));
        b = uint8_t(b + a);
    }
    return bytes.append(char(a)).append(char(b));
}

QByteArray SimulatedUbloxReceiver::ack(bool acknowledged, uint8_t messageClass, uint8_t id)
{
    return frame(classAck, acknowledged ? 0x01 : 0x00, QByteArray().append(char(messageClass)).append(char(id)));
}

// Gives the payload alone, unlike the nav builders; _handle() frames it. 30 + 10 bytes and 30 for
// each extension make 160 bytes when there are four.
QByteArray SimulatedUbloxReceiver::monVer(const QByteArray& hardware, const QByteArrayList& extensions)
{
    QByteArray payload = field("ROM CORE 1.00 (59842)", 30) + field(hardware, 10);
    for (const QByteArray& extension : extensions) {
        payload += field(extension, 30);
    }
    return payload;
}

QByteArray SimulatedUbloxReceiver::monVer(Generation generation)
{
    switch (generation) {
    case Generation::F9P:
        return monVer("00190000", {"ROM BASE 0x118B2060", "FWVER=HPG 1.32", "PROTVER=27.31", "MOD=ZED-F9P"});
    case Generation::F9:
        return monVer("00190000", {"ROM BASE 0x118B2060", "FWVER=HPS 1.21", "PROTVER=33.21", "MOD=ZED-F9R"});
    case Generation::M10:
        return monVer("000A0000", {"ROM BASE 0xDD3FE36C", "FWVER=SPG 5.10", "PROTVER=34.10", "MOD=MAX-M10S"});
    case Generation::M8:
        return monVer("00080000", {"ROM BASE 0x118B2060", "FWVER=HPG 1.12", "PROTVER=20.30", "MOD=NEO-M8P-2"});
    }
    return {};
}

// length has to be at least 76, where the last field ends, as the writes do not check it. Bytes
// not set here stay zero.
QByteArray SimulatedUbloxReceiver::navPvt(const Pvt& pvt, int length)
{
    QByteArray p(length, '\0');
    putLittleEndian<uint16_t>(p, 4, uint16_t(pvt.year));
    p[6] = char(pvt.month);
    p[7] = char(pvt.day);
    p[8] = char(pvt.hour);
    p[9] = char(pvt.minute);
    p[10] = char(pvt.second);
    p[11] = char(pvt.valid);
    putLittleEndian<int32_t>(p, 16, pvt.nano);
    p[20] = char(pvt.fixType);
    p[21] = char(pvt.flags);
    p[23] = char(pvt.numSV);
    putLittleEndian<int32_t>(p, 24, pvt.lon);
    putLittleEndian<int32_t>(p, 28, pvt.lat);
    putLittleEndian<int32_t>(p, 32, pvt.height);
    putLittleEndian<int32_t>(p, 36, pvt.hMSL);
    putLittleEndian<uint32_t>(p, 40, pvt.hAcc);
    putLittleEndian<uint32_t>(p, 44, pvt.vAcc);
    putLittleEndian<int32_t>(p, 48, pvt.velN);
    putLittleEndian<int32_t>(p, 52, pvt.velE);
    putLittleEndian<int32_t>(p, 56, pvt.velD);
    putLittleEndian<int32_t>(p, 60, pvt.gSpeed);
    putLittleEndian<int32_t>(p, 64, pvt.headMot);
    putLittleEndian<uint32_t>(p, 68, pvt.sAcc);
    putLittleEndian<uint32_t>(p, 72, pvt.headAcc);
    return frame(classNav, 0x07, p);
}

QByteArray SimulatedUbloxReceiver::navHpPosLlh(const HpPosLlh& position)
{
    QByteArray p(36, '\0');
    p[3] = char(position.flags);
    putLittleEndian<int32_t>(p, 8, position.lon);
    putLittleEndian<int32_t>(p, 12, position.lat);
    putLittleEndian<int32_t>(p, 16, position.height);
    putLittleEndian<int32_t>(p, 20, position.hMSL);
    p[24] = char(position.lonHp);
    p[25] = char(position.latHp);
    p[26] = char(position.heightHp);
    p[27] = char(position.hMSLHp);
    putLittleEndian<uint32_t>(p, 28, position.hAcc);
    putLittleEndian<uint32_t>(p, 32, position.vAcc);
    return frame(classNav, 0x14, p);
}

QByteArray SimulatedUbloxReceiver::navDop(uint16_t hDop, uint16_t vDop)
{
    QByteArray p(18, '\0');
    // In the message the vertical value comes before the horizontal one, the other way round from
    // the arguments.
    putLittleEndian<uint16_t>(p, 10, vDop);
    putLittleEndian<uint16_t>(p, 12, hDop);
    return frame(classNav, 0x04, p);
}

QByteArray SimulatedUbloxReceiver::navSat(const QList<Satellite>& satellites)
{
    QByteArray p(8 + 12 * satellites.size(), '\0');
    p[4] = 1;
    p[5] = char(satellites.size());
    for (int i = 0; i < satellites.size(); ++i) {
        // An 8-byte header, then 12 bytes for each satellite: the second starts at 20, and two
        // make 32 bytes.
        const int block = 8 + 12 * i;
        const Satellite& satellite = satellites[i];
        p[block] = char(satellite.gnssId);
        p[block + 1] = char(satellite.svId);
        p[block + 2] = char(satellite.cno);
        p[block + 3] = char(satellite.elevation);
        putLittleEndian<int16_t>(p, block + 4, satellite.azimuth);
        putLittleEndian<uint32_t>(p, block + 8, satellite.used ? 0x08 : 0x00);
    }
    return frame(classNav, 0x35, p);
}

QByteArray SimulatedUbloxReceiver::navSvin(uint32_t duration, const int32_t mean[3], const int8_t meanHp[3],
                                           uint32_t accuracy, bool valid, bool active)
{
    QByteArray p(40, '\0');
    putLittleEndian<uint32_t>(p, 8, duration);
    for (int i = 0; i < 3; ++i) {
        putLittleEndian<int32_t>(p, 12 + 4 * i, mean[i]);
        p[24 + i] = char(meanHp[i]);
    }
    putLittleEndian<uint32_t>(p, 28, accuracy);
    p[36] = char(valid);
    p[37] = char(active);
    return frame(classNav, 0x3B, p);
}

QByteArray SimulatedUbloxReceiver::answer(const QByteArray& written, unsigned lineRate)
{
    // An acknowledgement held back by Answer::Late goes out with the next write, ahead of that
    // write's replies and even if it comes at the wrong speed.
    QByteArray reply = _late;
    _late.clear();
    if (lineRate != _baudRate) {
        // Noise at the wrong speed: nothing the receiver can read.
        return reply;
    }
    _input += written;
    for (;;) {
        const int start = _input.indexOf("\xB5\x62");
        if (start < 0) {
            _input.clear();
            break;
        }
        _input.remove(0, start);
        // The shortest message has 8 bytes: sync, class, id and length make 6, the checksum 2.
        // Anything shorter waits in _input for the next write.
        if (_input.size() < 8) {
            break;
        }
        const int length = qFromLittleEndian<uint16_t>(_input.constData() + 4);
        if (_input.size() < 8 + length) {
            break;
        }
        const Message message{uint8_t(_input[2]), uint8_t(_input[3]), _input.mid(6, length)};
        const QByteArray whole = _input.left(8 + length);
        _input.remove(0, 8 + length);
        // Building the frame again from its parts and comparing checks both checksum bytes. A
        // damaged message is already removed from _input, so it gets no reply and the search goes
        // on behind it.
        if (frame(message.messageClass, message.id, message.payload) != whole) {
            continue;
        }
        _handle(message, reply);
    }
    // Changed only after the loop, so messages behind the port setting in the same write are still
    // read. From the next call on the line must run at the new speed; 0 means no change is
    // waiting.
    if (_nextBaudRate != 0) {
        _baudRate = _nextBaudRate;
        _nextBaudRate = 0;
    }
    return reply;
}

void SimulatedUbloxReceiver::_handle(const Message& message, QByteArray& reply)
{
    // Recorded before the answer is chosen, so rejected and unanswered messages are listed too.
    _received.append(message);
    if (message.messageClass == classMon && message.id == monVerId && message.payload.isEmpty()) {
        reply += frame(classMon, monVerId, monVer(_generation));
        return;
    }
    if (message.messageClass == classCfg) {
        _answerConfiguration(message, reply);
    }
}

void SimulatedUbloxReceiver::_answerConfiguration(const Message& message, QByteArray& reply)
{
    const Answer answer = _answerRule ? _answerRule(message) : Answer::Acknowledge;
    // The older receivers do not know the key-value message.
    const bool known = message.id != cfgValset || _keyValueDialect();
    const bool accepted = known && answer != Answer::Reject;
    // Late and Silent still count as accepted: the setting takes effect, and just the
    // acknowledgement is delayed or missing. A rejected message changes no setting and gets a
    // negative one.
    if (accepted) {
        if (message.id == cfgValset) {
            _recordKeyValues(message.payload);
        } else {
            _recordLegacy(message);
        }
    }
    const QByteArray acknowledgement = ack(accepted, message.messageClass, message.id);
    if (answer == Answer::Late) {
        _late += acknowledgement;
    } else if (answer != Answer::Silent) {
        reply += acknowledgement;
    }
}

void SimulatedUbloxReceiver::_recordKeyValues(const QByteArray& payload)
{
    QList<uint32_t> keys;
    int offset = 4;
    while (offset + 4 <= payload.size()) {
        const uint32_t key = qFromLittleEndian<uint32_t>(payload.constData() + offset);
        const int size = valueBytes(key);
        // Without a size the next key cannot be found, so reading ends here. Items before this one
        // stay stored, but the message's keys are not added to _keyValueMessages.
        if (size < 0 || offset + 4 + size > payload.size()) {
            return;
        }
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            // Low byte first: 00 C2 01 00 becomes 0x1C200, which is 115200.
            value |= uint64_t(uint8_t(payload[offset + 4 + i])) << (8 * i);
        }
        keys.append(key);
        _items.insert(key, value);
        offset += 4 + size;
        if (key == keyUart1Baudrate) {
            _nextBaudRate = unsigned(value);
        } else if (key == keyTmodeMode && value == 1) {
            _surveyEpochsLeft = _surveyEpochs;
        }
    }
    _keyValueMessages.append(keys);
}

void SimulatedUbloxReceiver::_recordLegacy(const Message& message)
{
    const QByteArray& p = message.payload;
    if (message.id == cfgMsg && p.size() == 3) {
        _messageRates.insert(key16(uint8_t(p[0]), uint8_t(p[1])), uint8_t(p[2]));
    } else if (message.id == cfgPrt && p.size() >= 20) {
        _nextBaudRate = qFromLittleEndian<uint32_t>(p.constData() + 8);
    } else if (message.id == cfgTmode3 && p.size() == 40 && (p[2] & 0xFF) == 1) {
        _surveyEpochsLeft = _surveyEpochs;
    }
}

bool SimulatedUbloxReceiver::correctionsOn() const
{
    // The 1005 message alone decides for all corrections. A key or rate that was never set reads
    // as zero, hence off.
    return _keyValueDialect() ? _items.value(keyRtcm1005Uart1) != 0 : _messageRates.value(rateRtcm1005) != 0;
}

QByteArray SimulatedUbloxReceiver::epoch()
{
    ++_epochs;
    QByteArray bytes = navPvt(Pvt{});
    if (correctionsOn()) {
        const QByteArray rtcm = RTCMTestFrames::frame(20 + _epochs % 7, _epochs);
        _rtcmFrames.append(rtcm);
        bytes += rtcm;
    }
    bytes += navHpPosLlh(HpPosLlh{});
    bytes += navDop(120, 180);
    bytes += navSat({{0, 5, 40, 45, 180, true}, {2, 11, 38, 30, 90, true}});
    const bool svinOn = _keyValueDialect() ? _items.value(keyNavSvinUart1) != 0 : _messageRates.value(rateNavSvin);
    // The countdown moves only while survey reports are switched on, so reports enabled late still
    // start from the beginning. With _surveyEpochs at 3 they show durations 0, 1 and 2 as active,
    // then 3 as valid, and -1 ends them.
    if (_surveyEpochsLeft >= 0 && svinOn) {
        const bool done = _surveyEpochsLeft == 0;
        bytes += navSvin(uint32_t(_surveyEpochs - _surveyEpochsLeft), baseEcef, baseEcefHp, 12000, done, !done);
        if (done) {
            _surveyEpochsLeft = -1;
        } else {
            --_surveyEpochsLeft;
        }
    }
    return bytes;
}
