/*
 * Configures a Septentrio receiver with text commands and turns the byte stream it then sends into
 * updates of the caller's position and satellite records. configure() has to succeed before
 * receive() decodes anything, because the port name found during setup goes into the later
 * commands. receive() feeds each byte to a small state machine that separates SBF blocks from
 * RTCM3 frames; a finished block is checked and its fields are written to the records. Bits in
 * _blockStatus remember which kinds of block have been decoded, and a position is reported once
 * PVT, velocity covariance and DOP have all been seen.
 */
#include "GPSDriverSBF.h"

#include "GPSRecords.h"
#include "GPSTiming.h"
#include "RTCM3FrameParser.h"
#include "TavLoggingCategory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

constexpr uint8_t sbfSync1 = '$';
constexpr uint8_t sbfSync2 = '@';
constexpr double pi = 3.14159265358979323846;
// Earlier receiver times are the receiver's own start-up guesses.
constexpr int64_t receiverTimeAfter = 1234567890;
// GPS time starts on 6 January 1980; the week number counts from there.
constexpr int gpsEpochYear = 1980;
// Becomes the day of the month in January 1980, to which whole weeks are added as days.
constexpr int gpsEpochDay = 6;

// Block layout, as Septentrio publishes it: a header, then TOW and WNc,
// then the body.
namespace Header {
// Offsets count from the first sync byte. The checksum covers everything from id onwards, and size
// is the number of bytes needed before the length field can be read.
constexpr int crc = 2, id = 4, length = 6, tow = 8, wnc = 12, size = 8;
// The upper three bits of the ID hold the block revision. ID 0x4FA7 masks to 0x0FA7, which is
// 4007, so a newer revision still matches.
constexpr uint16_t blockNumberMask = 0x1FFF;
} // namespace Header
namespace Dop {
constexpr uint16_t number = 4001;
// Here and in the namespaces below, length is the end of the last field read, not the size of the
// whole block: vdop at 22 takes two bytes, giving 24. Reading a further field means raising it.
constexpr int hdop = 20, vdop = 22, length = 24;
} // namespace Dop
namespace PvtGeodetic {
constexpr uint16_t number = 4007;
constexpr int mode = 14, error = 15, latitude = 16, longitude = 24, height = 32, undulation = 40, vn = 44, ve = 48,
              vu = 52, cog = 56, nrSV = 74, hAccuracy = 90, vAccuracy = 92, length = 94;
constexpr uint8_t modeMask = 0x0F;
constexpr uint8_t nrSVUnknown = 255;
constexpr float maxVelocity = 600.0f;
// Slightly above pi / 2, as maxLongitude is slightly above pi, so a value exactly at the pole or
// the date line still passes.
constexpr double maxLatitude = 1.5707963705062866;
constexpr double maxLongitude = 3.1415927410125732;
constexpr double maxHeight = 100000.0;
constexpr float maxCog = 360.0f;
} // namespace PvtGeodetic
namespace VelCovGeodetic {
constexpr uint16_t number = 5908;
constexpr int covVnVn = 16, covVeVe = 20, covVuVu = 24, length = 28;
} // namespace VelCovGeodetic
namespace AttEuler {
constexpr uint16_t number = 5938;
constexpr int error = 15, heading = 20, length = 24;
} // namespace AttEuler
namespace AttCovEuler {
constexpr uint16_t number = 5939;
constexpr int error = 15, covHeadHead = 16, length = 20;
} // namespace AttCovEuler
// Error bit 7 and bits 0-3 clear: an attitude to use.
constexpr uint8_t attitudeErrorMask = 0x8F;

constexpr uint8_t statusPvt = 0x01;
constexpr uint8_t statusVelCov = 0x02;
constexpr uint8_t statusDop = 0x04;
constexpr uint8_t statusAll = statusPvt | statusVelCov | statusDop;

// reset() carries the same line at the head of its own commands, so a change here has to be
// repeated there.
const char* const wake = "SSSSSSSSSS\n";
const char* const prompt = "\n\r";
const char* const acknowledgement = "$R: ";

// Copies instead of casting the pointer, since a field may lie at an address unsuited to its type.
// The bytes are taken in host order, which matches SBF on little-endian machines.
template<typename T>
T readBlockField(const uint8_t* buffer, int offset)
{
    T value;
    std::memcpy(&value, buffer + offset, sizeof(T));
    return value;
}

// CRC with polynomial 0x1021, start value 0, highest bit first. The casts drop what the shifts
// push above 16 bits. The single byte 0x01 is shifted up to 0x8000 and then yields 0x1021.
uint16_t crc16(const uint8_t* data, int length)
{
    uint16_t crc = 0;
    for (int i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// Looks at the low four bits alone, so a mode byte of 0x44 counts as 4 and gives 6. Modes without
// a case give 3, and 2 is never returned.
uint8_t fixTypeOf(uint8_t mode)
{
    switch (mode & PvtGeodetic::modeMask) {
    case 0:
        return 1;
    case 6:
        return 4;
    case 5:
    case 8:
        return 5;
    case 4:
    case 7:
        return 6;
    default:
        return 3;
    }
}

// Plain text replacement, not printf: each "%s" becomes the port name, and other percent signs
// would stay as they are.
QByteArray format(const char* text, const QByteArray& port)
{
    return QByteArray(text).replace("%s", port);
}

} // namespace

GPSDriverSBF::GPSDriverSBF(GPSCallbackPtr callback, void* callbackUser, GPSPositionRecord* position,
                           GPSSatelliteRecord* satellites)
    : GPSBaseStationSupport(callback, callbackUser)
    , _position(position)
    , _satellites(satellites)
{
    _resetDecoder();
}

GPSDriverSBF::~GPSDriverSBF() = default;

// Takes the whole reply window even when the acknowledgement comes at once, so configure() lasts
// at least one window per command. A short write fails without waiting, and a read error fails
// even after an acknowledgement was seen.
bool GPSDriverSBF::sendMessageAndWaitForAck(const QByteArray& command)
{
    if (_write(command.constData(), command.size()) != command.size()) {
        return false;
    }
    const int windowMs = GPSTiming::current().sbfReplyWindowMs;
    const uint64_t window = static_cast<uint64_t>(windowMs) * 1000;
    const uint64_t start = _now();
    const int acknowledgementLength = static_cast<int>(std::strlen(acknowledgement));
    QByteArray replies;
    bool acknowledged = false;
    uint8_t buffer[_replyBufferSize];
    // Replies still arriving belong to this command: the window runs out.
    while (_now() - start < window) {
        const int count = _read(buffer, _replyBufferSize - 1, windowMs);
        if (count < 0 || count >= _replyBufferSize) {
            qCWarning(RTKGPSLog) << "sbf read err";
            return false;
        }
        // Replies may be split between reads: with "$R" at the end of one and ": " at the start of
        // the next, the kept tail of three bytes completes the match. Three bytes are too few to
        // match again by themselves.
        replies.append(reinterpret_cast<const char*>(buffer), count);
        acknowledged = acknowledged || replies.contains(acknowledgement);
        // Only the tail can still begin an acknowledgement.
        replies = replies.right(acknowledgementLength - 1);
    }
    return acknowledged;
}

// Returns -2 both for a restart type without a command and for a command that was not
// acknowledged.
int GPSDriverSBF::reset(int restartType)
{
    const char* command = nullptr;
    switch (restartType) {
    case 1:
        command = "SSSSSSSSSS\nExeResetReceiver, soft, none\n";
        break;
    case 2:
        command = "SSSSSSSSSS\nExeResetReceiver, soft, PVTData\n";
        break;
    case 3:
        command = "SSSSSSSSSS\nExeResetReceiver, hard, SatData\n";
        break;
    default:
        return -2;
    }
    return sendMessageAndWaitForAck(command) ? 0 : -2;
}

// Learns the port name from the prompt the receiver sends back and leaves it in _port, which
// configure() needs for its port-specific commands. Text is gathered over several reads, so a
// prompt may arrive in pieces.
bool GPSDriverSBF::_detectPort()
{
    if (_write(prompt, static_cast<int>(std::strlen(prompt))) < 0) {
        return false;
    }
    const int windowMs = GPSTiming::current().sbfReplyWindowMs;
    const uint64_t start = _now();
    QByteArray text;
    uint8_t buffer[_replyBufferSize];
    while (_now() - start < static_cast<uint64_t>(windowMs) * 1000) {
        const int count = _read(buffer, _replyBufferSize - 1, windowMs);
        if (count < 0 || count >= _replyBufferSize) {
            qCWarning(RTKGPSLog) << "sbf read err";
            return false;
        }
        text.append(reinterpret_cast<const char*>(buffer), count);
        // In "COM1>" the mark is at index 4, so the four characters from index 0 are the name. A
        // mark with fewer than four characters before it cannot end a port name.
        const int end = text.indexOf('>');
        if (end >= _portNameLength) {
            // The prompt, such as "COM1>", ends what was read.
            _port = text.mid(end - _portNameLength, _portNameLength);
            qCInfo(RTKGPSLog, "Septentrio GNSS receiver COM port: %s", _port.constData());
            return true;
        }
        if (end >= 0 || text.size() >= _replyBufferSize) {
            // Not a prompt: what came was noise.
            text.clear();
        }
    }
    qCWarning(RTKGPSLog) << "No COM port detected";
    return false;
}

int GPSDriverSBF::configure(unsigned& baudRateInUse, const GPSConfig& config)
{
    // Cleared first, so that a setup that fails part way leaves receive() idle.
    _configured = false;
    _setBaudRate(baudRate);
    baudRateInUse = baudRate;
    _outputMode = config.outputMode;
    // Has to follow the assignment of _outputMode, which the RTCM parser is reset with.
    _resetDecoder();

    _write(wake, static_cast<int>(std::strlen(wake)));
    // Corrections are switched off before the port is looked up, because a 0x3E byte inside a
    // binary frame would read as the '>' of a prompt. The results are ignored, so a port that
    // refuses does not end the setup.
    for (int port = 1; port <= 2; ++port) {
        sendMessageAndWaitForAck(QByteArray("setDataInOut,COM") + QByteArray::number(port) + ",,-RTCMv3\n");
    }
    for (int port = 1; port <= 4; ++port) {
        sendMessageAndWaitForAck(QByteArray("setDataInOut,USB") + QByteArray::number(port) + ",,-RTCMv3\n");
    }
    if (!_detectPort()) {
        return -1;
    }
    if (!sendMessageAndWaitForAck(format("setSBFOutput, Stream1, %s, none, off\n", _port))) {
        return -1;
    }
    // The USB ports have no line settings.
    if (!_port.startsWith("USB1") && !_port.startsWith("USB2")
        && !sendMessageAndWaitForAck(format("setCOMSettings, %s, baud115200\n", _port))) {
        return -1;
    }
    // Tried up to five times, stopping at the first acknowledgement; without one the setup fails.
    // In corrections-only mode a later command for the same port names RTCMv3 in place of SBF.
    const QByteArray lastCommand = format("setDataInOut, %s, Auto, SBF\n", _port);
    bool acknowledged = false;
    for (int attempt = 0; attempt < _lastCommandAttempts && !acknowledged; ++attempt) {
        acknowledged = sendMessageAndWaitForAck(lastCommand);
    }
    if (!acknowledged) {
        return -1;
    }

    // The replies to the base station commands do not influence the return value; by this point
    // the steps that can fail the setup are done.
    if (_outputMode == GPSConfig::OutputMode::CorrectionsOnly) {
        if (_baseSettingsType == BaseSettingsType::FixedPosition) {
            const FixedPositionSettings& fixed = _baseSettings.fixedPosition;
            char position[160];
            std::snprintf(position, sizeof(position), "setStaticPosGeodetic, Geodetic1, %f, %f, %f\n",
                          fixed.latitude, fixed.longitude, static_cast<double>(fixed.altitude));
            sendMessageAndWaitForAck(position);
            sendMessageAndWaitForAck("setAntennaOffset, Main, 0.000000, 0.000000, 0.000000\n");
            sendMessageAndWaitForAck("setReceiverDynamics, Low, Static\n");
            sendMessageAndWaitForAck("setPVTMode, Static, , Geodetic1\n");
            // The corrections leave on the port the driver reads.
            sendMessageAndWaitForAck(format("setDataInOut, %s, Auto, RTCMv3\n", _port));
        } else {
            sendMessageAndWaitForAck(format("setDataInOut, %s, Auto, RTCMv3\nsetPVTMode, Static, All, auto\n", _port));
        }
    }
    _configured = true;
    return 0;
}

// Returns the combined update flags, or -1 on a read error or when the time ran out without an
// update. The time is checked after decoding, so at least one read happens even with a timeout of
// 0.
int GPSDriverSBF::receive(unsigned timeoutMs)
{
    if (!_configured) {
        // Waits out the timeout so that a caller polling in a loop does not spin while the
        // receiver is not set up.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return 0;
    }
    const uint64_t start = _now();
    for (;;) {
        if (_readInput(static_cast<int>(timeoutMs)) < 0) {
            qCWarning(RTKGPSLog) << "ubx read err";
            return -1;
        }
        int result = 0;
        uint8_t byte = 0;
        // Uses up all buffered bytes before returning, so one call may cover several blocks; later
        // ones overwrite the record fields of earlier ones.
        while (_nextByte(byte)) {
            result |= _decodeByte(byte);
        }
        if (result > 0) {
            return result;
        }
        if (_now() - start > static_cast<uint64_t>(timeoutMs) * 1000) {
            return -1;
        }
    }
}

// Leaves _blockStatus alone, since it has to last from one block to the next. Old bytes also stay
// in _block, which is why _decodeBlock() checks lengths before reading.
void GPSDriverSBF::_resetDecoder()
{
    _decodeState = DecodeState::Idle;
    _blockIndex = 0;
    _resetRtcmParser(_outputMode);
}

int GPSDriverSBF::_decodeByte(uint8_t byte)
{
    switch (_decodeState) {
    case DecodeState::Idle:
        if (byte == sbfSync1) {
            _block[0] = byte;
            _blockIndex = 1;
            _decodeState = DecodeState::Sync2;
        } else if (byte == RTCM3FrameParser::preamble && _lookingForRtcm()) {
            _decodeState = DecodeState::Rtcm;
            return _decodeRtcmByte(byte);
        }
        return 0;
    case DecodeState::Sync2:
        if (byte == sbfSync2) {
            _block[_blockIndex++] = byte;
            _decodeState = DecodeState::Block;
        } else {
            _resetDecoder();
        }
        return 0;
    case DecodeState::Block: {
        // The index is below blockBufferSize here, because reaching it forces a decode and a reset
        // below.
        _block[_blockIndex++] = byte;
        const bool complete = _blockIndex > Header::size - 1
                              && _blockIndex >= readBlockField<uint16_t>(_block, Header::length);
        // A block announcing more than 111 bytes ends here when the buffer is full; _decodeBlock()
        // then refuses it, as its length exceeds the bytes held.
        if (!complete && _blockIndex < blockBufferSize) {
            return 0;
        }
        const int result = _decodeBlock();
        _resetDecoder();
        return result;
    }
    case DecodeState::Rtcm:
        return _decodeRtcmByte(byte);
    }
    return 0;
}

int GPSDriverSBF::_decodeRtcmByte(uint8_t byte)
{
    switch (_addRtcmByte(byte)) {
    case RTCM3FrameParser::Result::Incomplete:
        return 0;
    case RTCM3FrameParser::Result::Frame:
        _resetDecoder();
        // Corrections alone keep the receive loop satisfied.
        return 1;
    case RTCM3FrameParser::Result::Corrupt:
    case RTCM3FrameParser::Result::Refused:
        // The bytes behind the preamble come again from _nextByte().
        _resetDecoder();
        return 0;
    }
    return 0;
}

// Checks length and checksum before any field is used. Blocks of other kinds, or too short for the
// fields wanted, are dropped with 0, and blocks other than PVTGeodetic update the record without
// reporting anything themselves.
int GPSDriverSBF::_decodeBlock()
{
    const uint16_t length = readBlockField<uint16_t>(_block, Header::length);
    // The checksum runs over length - 4 bytes, so the length must exceed 4 and must not reach past
    // the bytes received.
    if (length <= 4 || length > _blockIndex) {
        return 0;
    }
    if (crc16(_block + Header::id, length - 4) != readBlockField<uint16_t>(_block, Header::crc)) {
        return 0;
    }
    const auto has = [length](int bodyLength) { return length >= bodyLength; };
    switch (readBlockField<uint16_t>(_block, Header::id) & Header::blockNumberMask) {
    case Dop::number:
        if (has(Dop::length)) {
            _blockStatus |= statusDop;
            // Sent as hundredths: a raw 120 becomes 1.2.
            _position->hdop = static_cast<float>(readBlockField<uint16_t>(_block, Dop::hdop) * 0.01);
            _position->vdop = static_cast<float>(readBlockField<uint16_t>(_block, Dop::vdop) * 0.01);
        }
        return 0;
    case PvtGeodetic::number:
        return has(PvtGeodetic::length) ? _handlePvtGeodetic() : 0;
    case VelCovGeodetic::number:
        if (has(VelCovGeodetic::length)) {
            _blockStatus |= statusVelCov;
            _position->speedAccuracy = std::max({readBlockField<float>(_block, VelCovGeodetic::covVeVe),
                                                 readBlockField<float>(_block, VelCovGeodetic::covVnVn),
                                                 readBlockField<float>(_block, VelCovGeodetic::covVuVu)});
        }
        return 0;
    case AttEuler::number:
        if (has(AttEuler::length) && (_block[AttEuler::error] & attitudeErrorMask) == 0) {
            float heading = static_cast<float>(readBlockField<float>(_block, AttEuler::heading) / degreesPerRadian);
            // Brings the upper half of the circle to negative angles: 270 degrees is 4.712 rad and
            // becomes -1.571.
            if (heading > static_cast<float>(pi)) {
                heading -= static_cast<float>(2 * pi);
            }
            _position->heading = heading;
        }
        return 0;
    case AttCovEuler::number:
        if (has(AttCovEuler::length) && (_block[AttCovEuler::error] & attitudeErrorMask) == 0) {
            _position->headingAccuracy
                = static_cast<float>(readBlockField<float>(_block, AttCovEuler::covHeadHead) * pi / 180.0);
        }
        return 0;
    default:
        return 0;
    }
}

// Fills the position record from one PVTGeodetic block. The satellite and position flags are
// independent, so a block arriving before the DOP or covariance block can still report satellites.
int GPSDriverSBF::_handlePvtGeodetic()
{
    using namespace PvtGeodetic;
    _blockStatus |= statusPvt;
    int result = 0;
    const double latitudeRad = readBlockField<double>(_block, PvtGeodetic::latitude);
    const double longitudeRad = readBlockField<double>(_block, PvtGeodetic::longitude);
    const double heightM = readBlockField<double>(_block, PvtGeodetic::height);
    const float undulationM = readBlockField<float>(_block, PvtGeodetic::undulation);
    const float north = readBlockField<float>(_block, vn);
    const float east = readBlockField<float>(_block, ve);
    const float up = readBlockField<float>(_block, vu);
    const float course = readBlockField<float>(_block, cog);

    _position->fixType = fixTypeOf(_block[mode]);
    // Judged by the receiver's mode, before an unusable position sets fixType to 0 below. A
    // velocity that is not a number fails the comparisons.
    _position->velocityValid = _position->fixType >= 2 && _block[error] == 0 && std::fabs(north) <= maxVelocity
                               && std::fabs(east) <= maxVelocity && std::fabs(up) <= maxVelocity;
    // The receiver's do-not-use values are far outside these bounds; a
    // value that is not a number is no position either.
    const bool usable = std::fabs(latitudeRad) <= maxLatitude && std::fabs(longitudeRad) <= maxLongitude
                        && std::fabs(heightM) <= maxHeight && std::fabs(undulationM) <= maxHeight;
    if (!usable) {
        _position->fixType = 0;
    }
    // An unknown count is stored as 0 and leaves the satellite record untouched, with no satellite
    // update reported.
    if (_block[nrSV] == nrSVUnknown) {
        _position->satellitesUsed = 0;
    } else {
        _position->satellitesUsed = _block[nrSV];
        if (_satellites) {
            _satellites->timestamp = _systemTimeUsec();
            _satellites->count = _block[nrSV];
            result |= satellitesUpdated;
        }
    }
    _position->latitude = latitudeRad * degreesPerRadian;
    _position->longitude = longitudeRad * degreesPerRadian;
    _position->altitudeEllipsoid = heightM;
    _position->altitudeMsl = heightM - undulationM;
    // A raw 250 becomes 1.25.
    _position->horizontalAccuracy = static_cast<float>(readBlockField<uint16_t>(_block, hAccuracy) / 200.0);
    _position->verticalAccuracy = static_cast<float>(readBlockField<uint16_t>(_block, vAccuracy) / 200.0);
    _position->velocityNorth = north;
    _position->velocityEast = east;
    // The block gives velocity upwards, the record wants it downwards.
    _position->velocityDown = -up;
    _position->groundSpeed = std::sqrt(north * north + east * east);
    _position->courseOverGround
        = course > maxCog ? std::nanf("") : static_cast<float>(course / degreesPerRadian);
    _position->courseAccuracy = static_cast<float>(pi / 180.0);

    // Receiver time is GPS week and time of week: converted as UTC.
    const uint32_t tow = readBlockField<uint32_t>(_block, Header::tow);
    // timegm() carries the surplus days into months and years. Week 2300 gives 6 + 16100, the
    // 16106th of January 1980, which is 1707004800 s. A time of week of 345600500 ms then adds
    // 345600 s and leaves 500 ms for the fraction.
    std::tm epoch{};
    epoch.tm_year = gpsEpochYear - 1900;
    epoch.tm_mday = gpsEpochDay + readBlockField<uint16_t>(_block, Header::wnc) * 7;
    const int64_t seconds = static_cast<int64_t>(timegm(&epoch)) + tow / 1000;
    if (seconds > receiverTimeAfter) {
        // The clock takes nanoseconds and the record microseconds: 500 ms is passed as 500000000
        // and added as 500000. The largest fraction, 999000000, fits in 32 signed bits.
        _setClock(seconds, static_cast<int32_t>((tow % 1000) * 1000000));
        _position->timeUtcUsec = static_cast<uint64_t>(seconds) * usecPerSec + (tow % 1000) * 1000;
    } else {
        _position->timeUtcUsec = 0;
    }
    _position->timestamp = _systemTimeUsec();
    ++_positionUpdates;
    ++_velocityUpdates;
    _lastPvtTime = _position->timestamp;

    // The bits are not cleared afterwards, so once all three kinds have been seen each further
    // PVTGeodetic block reports a position.
    if (_blockStatus == statusAll) {
        result |= positionUpdated;
    }
    if (result != 0) {
        _position->timeMessageOffset = static_cast<int32_t>(static_cast<uint32_t>(_lastPvtTime - _position->timestamp));
    }
    return result;
}
