/*
 * Talks to a u-blox receiver in its UBX binary protocol: finds the baud rate, identifies the
 * board, sets up its output and decodes what comes back into the caller's position and satellite
 * records. Bytes pass from receive() through the state machine in _decodeByte(), which asks
 * _payloadRxInit() for a verdict once a header is complete and calls _payloadRxDone() when both
 * checksum bytes match. Configuration uses the same path, as _waitForAcknowledge() runs receive()
 * until a decoded answer changes _ackState. configure() settles _board, _useKeyValue and _usePvt,
 * which decide what is later sent and accepted. For a base station it also starts the survey-in or
 * sets the fixed position, and the RTCM corrections follow from there.
 */
#include "GPSDriverUBX.h"

#include "GPSRecords.h"
#include "GPSTiming.h"
#include "RTCM3FrameParser.h"
#include "Tav.h"
#include "TavLoggingCategory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <type_traits>

namespace {

constexpr uint8_t ubxSync1 = 0xB5;
constexpr uint8_t ubxSync2 = 0x62;
// Two sync bytes, class, id and a two-byte length. The checksum leaves out the sync bytes, so it
// starts at index 2 of these six.
constexpr int headerLength = 6;
// The terminating zero goes to index _rxLength, at most 91, so the receive buffer needs at least
// 92 bytes.
constexpr int infTextLimit = 91;

// The class has to end up in the low byte and the id in the high byte, because _decodeByte()
// builds _rxMessage that way and _sendUbxMessage() sends the low byte first. NAV-PVT, class 0x01
// and id 0x07, is therefore 0x0701.
constexpr uint16_t id(uint8_t messageClass, uint8_t messageId)
{
    return GPSDriverUBX::messageId(messageClass, messageId);
}

// Messages, as one identifier each.
constexpr uint16_t infError = id(0x04, 0x00);
constexpr uint16_t infWarning = id(0x04, 0x01);
constexpr uint16_t infNotice = id(0x04, 0x02);
constexpr uint16_t infDebug = id(0x04, 0x04);
constexpr uint16_t ackNak = id(0x05, 0x00);
constexpr uint16_t ackAck = id(0x05, 0x01);
constexpr uint16_t navPosLlh = id(0x01, 0x02);
constexpr uint16_t navStatus = id(0x01, 0x03);
constexpr uint16_t navDop = id(0x01, 0x04);
constexpr uint16_t navSol = id(0x01, 0x06);
constexpr uint16_t navPvt = id(0x01, 0x07);
constexpr uint16_t navVelNed = id(0x01, 0x12);
constexpr uint16_t navHpPosLlh = id(0x01, 0x14);
constexpr uint16_t navTimeGps = id(0x01, 0x20);
constexpr uint16_t navTimeUtc = id(0x01, 0x21);
constexpr uint16_t navSvInfo = id(0x01, 0x30);
constexpr uint16_t navSat = id(0x01, 0x35);
constexpr uint16_t navSvin = id(0x01, 0x3B);
constexpr uint16_t navRelPosNed = id(0x01, 0x3C);
constexpr uint16_t rxmSfrbx = id(0x02, 0x13);
constexpr uint16_t rxmRawx = id(0x02, 0x15);
constexpr uint16_t rxmRtcm = id(0x02, 0x32);
constexpr uint16_t monVer = id(0x0A, 0x04);
constexpr uint16_t monHw = id(0x0A, 0x09);
constexpr uint16_t monRf = id(0x0A, 0x38);
constexpr uint16_t cfgPrt = id(0x06, 0x00);
constexpr uint16_t cfgMsg = id(0x06, 0x01);
constexpr uint16_t cfgRst = id(0x06, 0x04);
constexpr uint16_t cfgRate = id(0x06, 0x08);
constexpr uint16_t cfgNav5 = id(0x06, 0x24);
constexpr uint16_t cfgTmode3 = id(0x06, 0x71);
constexpr uint16_t cfgValset = id(0x06, 0x8A);
constexpr uint16_t rtcm1005 = id(0xF5, 0x05);
constexpr uint16_t rtcm1077 = id(0xF5, 0x4D);
constexpr uint16_t rtcm1087 = id(0xF5, 0x57);
constexpr uint16_t rtcm1230 = id(0xF5, 0xE6);
constexpr uint16_t rtcm1097 = id(0xF5, 0x61);
constexpr uint16_t rtcm1127 = id(0xF5, 0x7F);
// Walked as a whole to switch the corrections off before a survey and on after it, so a correction
// message added here takes part in both.
constexpr uint16_t legacyRtcmMessages[] = {rtcm1005, rtcm1077, rtcm1087, rtcm1230, rtcm1097, rtcm1127};

// Payload offsets, as u-blox publishes the layouts.
namespace Ack {
// The two identifier bytes are read together as one 16-bit value from classId, which gives the
// same byte order as the identifiers above.
constexpr int classId = 0, messageId = 1, length = 2;
}
namespace NavPvt {
constexpr int year = 4, month = 6, day = 7, hour = 8, minute = 9, second = 10, valid = 11, nano = 16, fixType = 20,
              flags = 21, numSV = 23, lon = 24, lat = 28, height = 32, hMSL = 36, hAcc = 40, vAcc = 44, velN = 48,
              velE = 52, velD = 56, gSpeed = 60, headMot = 64, sAcc = 68, headAcc = 72, length = 84, longLength = 92;
// carrSolnShift leaves the top two bits of the flags byte, so no mask is needed after the shift.
// validDateTimeResolved joins three bits that must be set together.
constexpr uint8_t gnssFixOk = 0x01, diffSoln = 0x02, carrSolnShift = 6, validDateTimeResolved = 0x07;
} // namespace NavPvt
namespace NavHpPosLlh {
constexpr int flags = 3, lon = 8, lat = 12, height = 16, hMSL = 20, lonHp = 24, latHp = 25, heightHp = 26,
              hMSLHp = 27, hAcc = 28, vAcc = 32, length = 36;
}
namespace NavPosLlh {
constexpr int lon = 4, lat = 8, height = 12, hMSL = 16, hAcc = 20, vAcc = 24, length = 28;
}
namespace NavStatus {
constexpr int flags2 = 7, length = 16;
constexpr uint8_t spoofShift = 3, spoofMask = 0x03;
} // namespace NavStatus
namespace NavDop {
constexpr int vDOP = 10, hDOP = 12, length = 18;
}
namespace NavSol {
constexpr int gpsFix = 10, sAcc = 40, numSV = 47, length = 52;
}
namespace NavVelNed {
constexpr int velN = 4, velE = 8, velD = 12, gSpeed = 20, heading = 24, cAcc = 32, length = 36;
}
namespace NavTimeUtc {
constexpr int nano = 8, year = 12, month = 14, day = 15, hour = 16, minute = 17, second = 18, valid = 19, length = 20;
constexpr uint8_t validUtc = 0x04;
} // namespace NavTimeUtc
namespace NavSatellites {
// Header: the count sits at 4 in NAV-SVINFO (numCh), at 5 in NAV-SAT (numSvs).
constexpr int svInfoCount = 4, satCount = 5;
// Blocks, NAV-SVINFO.
constexpr int svInfoSvid = 1, svInfoFlags = 2, svInfoCno = 4, svInfoElev = 5, svInfoAzim = 6;
constexpr uint8_t svInfoUsed = 0x01;
// Blocks, NAV-SAT.
constexpr int satGnssId = 0, satSvId = 1, satCno = 2, satElev = 3, satAzim = 4, satFlags = 8;
constexpr uint8_t satUsed = 0x08;
} // namespace NavSatellites
namespace NavSvin {
constexpr int dur = 8, meanX = 12, meanY = 16, meanZ = 20, meanXHP = 24, meanYHP = 25, meanZHP = 26, meanAcc = 28,
              valid = 36, active = 37, length = 40;
}
namespace NavRelPosNed {
constexpr int length = 64;
}
namespace RxmRtcm {
constexpr int flags = 1, minimumLength = 6;
constexpr uint8_t crcFailed = 0x01, usedShift = 1, usedMask = 0x03;
} // namespace RxmRtcm
namespace MonHw {
constexpr int noisePerMS = 16, agcCnt = 18, jamIndShort = 45, jamIndLong = 53;
constexpr int lengthNoJamming = 56, lengthShort = 60, lengthLong = 68;
} // namespace MonHw
namespace MonRf {
// First block, after the 4-byte header.
constexpr int flags = 5, noisePerMS = 16, jamInd = 20, header = 4, block = 24;
} // namespace MonRf
namespace MonVer {
constexpr int hwVersion = 30, hwVersionLength = 10;
}
namespace CfgPrt {
constexpr int portId = 0, mode = 4, baudRate = 8, inProtoMask = 12, outProtoMask = 14, block = 20;
constexpr uint8_t uart1 = 1, usb = 3;
constexpr uint32_t mode8N1 = 0x000008D0;
// The receiver is told to accept UBX alone but to send UBX and RTCM3, the second value being the
// UBX bit plus 0x0020.
constexpr uint16_t protoUbx = 0x0001, protoUbxRtcm3 = 0x0021;
} // namespace CfgPrt
namespace CfgRate {
constexpr int measRate = 0, navRate = 2, timeRef = 4, length = 6;
}
namespace CfgNav5 {
constexpr int mask = 0, dynModel = 2, fixMode = 3, length = 36;
// Bit 0 covers the dynamic model and bit 2 the fix mode. The receiver applies just the masked
// fields, so the zeros in the rest of the payload leave its other settings alone.
constexpr uint16_t maskDynModelFixMode = 0x0005;
constexpr uint8_t fix3dOnly = 2;
} // namespace CfgNav5
namespace CfgMsg {
constexpr int length = 3;
}
namespace CfgRst {
constexpr int navBbrMask = 0, resetMode = 2, length = 4;
constexpr uint8_t controlledSoftwareReset = 1;
} // namespace CfgRst
namespace CfgTmode3 {
constexpr int flags = 2, ecefXOrLat = 4, ecefYOrLon = 8, ecefZOrAlt = 12, ecefXOrLatHP = 16, ecefYOrLonHP = 17,
              ecefZOrAltHP = 18, fixedPosAcc = 20, svinMinDur = 24, svinAccLimit = 28, length = 40;
// The low byte holds the mode, 1 for survey-in and 2 for a fixed position. Bit 0x0100 makes the
// receiver read the coordinates as latitude, longitude and height instead of ECEF.
constexpr uint16_t surveyIn = 0x0001, fixedLla = 0x0102;
} // namespace CfgTmode3
namespace CfgValset {
constexpr int header = 4, layer = 1;
// Settings go to the RAM layer, so they are lost at a power cycle and configure() has to run
// again.
constexpr uint8_t ram = 1;
} // namespace CfgValset

// Configuration keys, as u-blox names them.
namespace Key {
constexpr uint32_t uart1Baudrate = 0x40520001, uart1Stopbits = 0x20520002, uart1Databits = 0x20520003,
                   uart1Parity = 0x20520004;
constexpr uint32_t uart1InProtUbx = 0x10730001, uart1InProtNmea = 0x10730002, uart1InProtRtcm3x = 0x10730004;
constexpr uint32_t uart1OutProtUbx = 0x10740001, uart1OutProtNmea = 0x10740002, uart1OutProtRtcm3x = 0x10740004;
constexpr uint32_t usbInProtUbx = 0x10770001, usbInProtNmea = 0x10770002, usbInProtRtcm3x = 0x10770004;
constexpr uint32_t usbOutProtUbx = 0x10780001, usbOutProtNmea = 0x10780002, usbOutProtRtcm3x = 0x10780004;
constexpr uint32_t i2cInProtUbx = 0x10710001, i2cInProtNmea = 0x10710002, i2cInProtRtcm3x = 0x10710004;
constexpr uint32_t i2cOutProtUbx = 0x10720001, i2cOutProtNmea = 0x10720002, i2cOutProtRtcm3x = 0x10720004;
constexpr uint32_t navSpgFixMode = 0x20110011, navSpgUtcStandard = 0x2011001c, navSpgDynModel = 0x20110021;
constexpr uint32_t odoUseOdo = 0x10220001, odoUseCog = 0x10220002, odoOutLpVel = 0x10220003,
                   odoOutLpCog = 0x10220004;
constexpr uint32_t rateMeas = 0x30210001, rateNav = 0x30210002, rateTimeRef = 0x20210003;
constexpr uint32_t navHpgDgnssMode = 0x20140011, itfmEnable = 0x1041000d;
constexpr uint32_t tmodeMode = 0x20030001, tmodePosType = 0x20030002, tmodeLat = 0x40030009, tmodeLon = 0x4003000a,
                   tmodeHeight = 0x4003000b, tmodeLatHp = 0x2003000c, tmodeLonHp = 0x2003000d,
                   tmodeHeightHp = 0x2003000e, tmodeFixedPosAcc = 0x4003000f, tmodeSvinMinDur = 0x40030010,
                   tmodeSvinAccLimit = 0x40030011;

// Output rates, UART1 and USB.
struct PortKeys {
    uint32_t uart1;
    uint32_t usb;
};
// In each of these pairs the USB key is the UART1 key plus 2.
constexpr PortKeys msgNavPvt{0x20910007, 0x20910009};
constexpr PortKeys msgNavHpPosLlh{0x20910034, 0x20910036};
constexpr PortKeys msgNavRelPosNed{0x2091008e, 0x20910090};
constexpr PortKeys msgNavDop{0x20910039, 0x2091003b};
constexpr PortKeys msgNavSat{0x20910016, 0x20910018};
constexpr PortKeys msgNavStatus{0x2091001b, 0x2091001d};
constexpr PortKeys msgMonRf{0x2091035a, 0x2091035c};
constexpr PortKeys msgRxmRtcm{0x20910269, 0x2091026b};
constexpr PortKeys msgNavSvin{0x20910089, 0x2091008b};
constexpr PortKeys msgRxmSfrbx{0x20910232, 0x20910234};
constexpr PortKeys msgRxmRawx{0x209102a5, 0x209102a7};
constexpr PortKeys msgNavTimeGps{0x20910048, 0x2091004a};
constexpr PortKeys rtcm1005{0x209102be, 0x209102c0};
constexpr PortKeys rtcm1077{0x209102cd, 0x209102cf};
constexpr PortKeys rtcm1087{0x209102d2, 0x209102d4};
constexpr PortKeys rtcm1230{0x20910304, 0x20910306};
constexpr PortKeys rtcm1097{0x20910319, 0x2091031b};
constexpr PortKeys rtcm1127{0x209102d7, 0x209102d9};
constexpr PortKeys rtcmMessages[] = {rtcm1005, rtcm1077, rtcm1087, rtcm1230, rtcm1097, rtcm1127};
} // namespace Key

// Tried in this order by _detectBaudRate(). A wrong candidate costs the flush time and up to two
// acknowledgement timeouts, so the order decides how long detection takes.
constexpr unsigned candidateBaudRates[] = {38400, 57600, 9600, 115200, 230400, 460800, 921600};
constexpr unsigned keyValueBaudRate = 115200;
constexpr unsigned legacyBaudRate = 38400;
// Applied by configure() after MON-VER has named the board, since detection alone cannot tell an
// M8 from the older receivers.
constexpr unsigned m8BaudRate = 115200;
constexpr uint8_t stationaryModel = 2;
constexpr uint8_t automatic2D3D = 3;
constexpr uint8_t utcAutomatic = 3;
constexpr uint8_t rtkFixed = 3;
// Milliseconds between measurements: 100 gives 10 Hz, 125 gives 8 Hz, 200 gives 5 Hz and 1000
// gives 1 Hz.
constexpr uint16_t fastMeasRateMs = 100;
constexpr uint16_t measRateMs = 125;
constexpr uint16_t legacyMeasRateMs = 200;
constexpr uint16_t reducedMeasRateMs = 1000;
// Message rates count navigation solutions, not time. At 125 ms the satellite list comes every
// 1.25 s, and with the legacy values 5 times 200 ms it comes every second.
constexpr uint8_t satelliteRate = 10;
constexpr uint8_t legacySatelliteRate = 5;
constexpr uint8_t svinRate = 5;
constexpr uint8_t stationPositionRate = 5;
// 64-bit on purpose: split() multiplies it by INT32_MAX, and 214748364700 would overflow a 32-bit
// integer.
constexpr int64_t highPrecisionSteps = 100;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of the offset
// matters. The work is done unsigned and converted at the end: the bytes D6 FF read as int16_t
// become 0xFFD6 and then -42. Nothing is checked against the buffer's size, so the message length
// must have been verified first.
template<typename T>
T readLittleEndian(const uint8_t* buffer, int offset)
{
    static_assert(std::is_integral_v<T>, "little-endian integers only");
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<Unsigned>(static_cast<Unsigned>(buffer[offset + static_cast<int>(i)]) << (8 * i));
    }
    return static_cast<T>(value);
}

// Counterpart of readLittleEndian(). T fixes how many bytes are written, which is why the callers
// name it instead of leaving it to the argument: 0x0102 as uint16_t becomes 02 01.
template<typename T>
void write(uint8_t* buffer, int offset, T value)
{
    using Unsigned = std::make_unsigned_t<T>;
    const auto bits = static_cast<Unsigned>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        buffer[offset + static_cast<int>(i)] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

// Bytes a key's value takes, from its size class (bits 28-30).
int valueSize(uint32_t key)
{
    // Key 0x40520001 has size class 4 and takes four bytes, 0x30210001 has class 3 and takes two,
    // 0x10730001 has class 1 and takes one.
    switch ((key >> 28) & 0x07) {
    // A one-bit setting still occupies a whole byte in the message.
    case 1:
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 4;
    case 5:
        return 8;
    default:
        // Zero marks a key with no known size, which _cfgValset() refuses.
        return 0;
    }
}

// Folds the constellation and satellite number of NAV-SAT into the single number that the
// satellite record holds. Galileo satellite 5 falls in the range 1 to 36 with offset 210 and
// becomes 215; GPS numbers stay as they are.
uint8_t satelliteId(uint8_t gnssId, uint8_t svId)
{
    struct Range {
        // Both ends of the range are included.
        uint8_t gnss, first, last;
        int offset;
    };
    static constexpr Range ranges[] = {
        {0, 1, 32, 0},     // GPS
        {1, 120, 158, 0},  // SBAS
        {2, 1, 36, 210},   // Galileo
        {3, 1, 4, 158},    // BeiDou
        {3, 5, 37, 28},    // BeiDou
        {4, 1, 10, 172},   // IMES
        {5, 1, 10, 192},   // QZSS
        {6, 1, 32, 64},    // GLONASS
    };
    for (const Range& range : ranges) {
        if (gnssId == range.gnss && svId >= range.first && svId <= range.last) {
            return static_cast<uint8_t>(svId + range.offset);
        }
    }
    // No range above yields 255, the highest result being 246, so it stands for a satellite that
    // matches none of them.
    return 255;
}

float degreesToRadians(double degrees)
{
    return static_cast<float>(degrees / GPSHelper::degreesPerRadian);
}

// A degree value as 1e-7 degrees and the 1e-9 remainder; a height in metres
// as centimetres and the 0.1 mm remainder. Only finite values within the
// receiver's fields reach here.
struct SplitValue {
    int32_t main;
    int8_t highPrecision;
};

// Scales to the receiver's finest step and cuts the result into the two fields it expects. The
// result is empty when the main part would not fit 32 bits, so callers must test it before use.
std::optional<SplitValue> split(double value, double scale)
{
    // Anything finer than the receiver's smallest step is cut off towards zero, not rounded.
    const double scaled = std::trunc(value * scale);
    const auto whole = Tav::checkedIntegral<int64_t>(scaled, -highPrecisionSteps * INT32_MAX,
                                                     highPrecisionSteps * INT32_MAX);
    if (!whole) {
        return std::nullopt;
    }
    // Division and remainder both truncate towards zero, so the two parts have the same sign and
    // add up again. A scaled value of 47397742123 gives 473977421 and 23; -123 gives -1 and -23.
    return SplitValue{static_cast<int32_t>(*whole / highPrecisionSteps),
                      static_cast<int8_t>(*whole % highPrecisionSteps)};
}

// The messages of one length that are handled whenever the receiver is
// configured; some are only the older form of what NAV-PVT carries.
struct FixedLengthMessage {
    uint16_t message;
    int length;
    // Once NAV-PVT is in use such a message is no longer wanted, and its arrival leads to
    // _switchOff().
    bool olderThanPvt;
};

// Looked up by _payloadRxInit() for messages without a case of their own. A message missing from
// both is treated as unwanted, so a new fixed-length message needs a row here as well as a case in
// _payloadRxDone().
constexpr FixedLengthMessage fixedLengthMessages[] = {
    {navPosLlh, NavPosLlh::length, true},      {navStatus, NavStatus::length, false},
    {navDop, NavDop::length, false},           {navSol, NavSol::length, true},
    {navVelNed, NavVelNed::length, true},      {navHpPosLlh, NavHpPosLlh::length, false},
    {navTimeUtc, NavTimeUtc::length, true},    {navSvin, NavSvin::length, false},
    {navRelPosNed, NavRelPosNed::length, false},
};

} // namespace

// The driver writes straight into the two records, so they have to exist for as long as it
// receives. The position is used without a check and must not be null. A null satellite record is
// allowed and makes the driver ask for no satellite list.
GPSDriverUBX::GPSDriverUBX(GPSCallbackPtr callback, void* callbackUser, GPSPositionRecord* position,
                           GPSSatelliteRecord* satellites, uint8_t dynamicModel)
    : GPSBaseStationSupport(callback, callbackUser)
    , _position(position)
    , _satellites(satellites)
    , _dynamicModel(dynamicModel)
{
    _resetDecoder();
}

GPSDriverUBX::~GPSDriverUBX() = default;

// Useful after the MON-VER answer has been read, as that is what sets _board.
bool GPSDriverUBX::_boardIs(std::initializer_list<Board> boards) const
{
    return std::find(boards.begin(), boards.end(), _board) != boards.end();
}

// Wire layer ----------------------------------------------------------------

bool GPSDriverUBX::_sendUbxMessage(uint16_t message, const uint8_t* payload, uint16_t length)
{
    uint8_t header[headerLength] = {ubxSync1, ubxSync2, static_cast<uint8_t>(message & 0xFF),
                                    static_cast<uint8_t>(message >> 8), static_cast<uint8_t>(length & 0xFF),
                                    static_cast<uint8_t>(length >> 8)};
    uint8_t checksum[2] = {0, 0};
    // The 8-bit Fletcher sum over class, id, length and payload, wrapping at 256. The MON-VER poll
    // 0A 04 00 00 runs the first byte through 0A, 0E, 0E, 0E and the second through 0A, 18, 26,
    // 34, so 0E 34 is sent.
    const auto add = [&checksum](uint8_t byte) {
        checksum[0] = static_cast<uint8_t>(checksum[0] + byte);
        checksum[1] = static_cast<uint8_t>(checksum[1] + checksum[0]);
    };
    for (int i = 2; i < headerLength; ++i) {
        add(header[i]);
    }
    for (uint16_t i = 0; i < length; ++i) {
        add(payload[i]);
    }
    // A short write counts as a failure. Nothing is repeated here, so the receiver may be left
    // with part of a frame, which its own checksum test discards.
    if (_write(header, headerLength) != headerLength) {
        return false;
    }
    // An empty message skips this write, so the payload may then be null, as in the MON-VER poll.
    if (length != 0 && _write(payload, length) != length) {
        return false;
    }
    return _write(checksum, 2) == 2;
}

// Call it right after sending, with no receive() in between: an answer decoded while the state is
// not Waiting is passed over. A rejection, a timeout and a failed port all give -1. It works
// during configure(), because _payloadRxInit() ignores acknowledgements once _configured is set.
int GPSDriverUBX::_waitForAcknowledge(uint16_t message, int timeoutMs)
{
    _awaitedAck = message;
    _ackState = AckState::Waiting;
    const uint64_t start = _now();
    const uint64_t limit = static_cast<uint64_t>(timeoutMs) * 1000;
    // Before configuration ends receive() returns after any handled message, so other output
    // brings the loop round again. Each receive() is given the full timeout, so the whole wait can
    // run past the limit by about as much again.
    while (_ackState == AckState::Waiting && !_portFailed && _now() - start < limit) {
        receive(static_cast<unsigned>(timeoutMs));
    }
    const bool acknowledged = _ackState == AckState::Acknowledged;
    // Back to Idle, so that a late answer is not taken as the reply to a later message.
    _ackState = AckState::Idle;
    return acknowledged ? 0 : -1;
}

// Uses the three-byte form of CFG-MSG, which sets the rate for the port it arrives on. A rate of 0
// switches the message off.
bool GPSDriverUBX::_configureMessageRate(uint16_t message, uint8_t rate)
{
    const uint8_t payload[CfgMsg::length] = {static_cast<uint8_t>(message & 0xFF), static_cast<uint8_t>(message >> 8),
                                             rate};
    return _sendUbxMessage(cfgMsg, payload, CfgMsg::length);
}

// Starts a new VALSET in _txBuffer and sets length to the next free offset, which _cfgValset()
// moves on. The buffer is shared, so one message has to be sent before the next is begun.
void GPSDriverUBX::_cfgValsetBegin(int& length)
{
    std::memset(_txBuffer, 0, CfgValset::header);
    _txBuffer[CfgValset::layer] = CfgValset::ram;
    length = CfgValset::header;
}

// Appends the key in four bytes and the value in as many as its size class asks, so a one-byte
// setting adds five. Upper bytes of the value beyond that size are dropped. When the key is
// refused, nothing is written and length stays as it was.
bool GPSDriverUBX::_cfgValset(uint32_t key, uint64_t value, int& length)
{
    const int size = valueSize(key);
    if (size == 0 || length + 4 + size > bufferSize) {
        qCWarning(RTKGPSLog) << "buf for CFG_VALSET too small";
        return false;
    }
    write<uint32_t>(_txBuffer, length, key);
    for (int i = 0; i < size; ++i) {
        _txBuffer[length + 4 + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    length += 4 + size;
    return true;
}

// The receiver refuses a whole VALSET if it holds one key it does not know. The M10 has no USB
// port, so it gets just the UART1 key.
bool GPSDriverUBX::_cfgValsetPorts(uint32_t uart1Key, uint32_t usbKey, uint64_t value, int& length)
{
    const bool uart1 = _cfgValset(uart1Key, value, length);
    // The USB key is appended first and the UART1 result joined afterwards, so a failure of the
    // first does not keep the second out.
    return _board == Board::UBloxM10 ? uart1 : _cfgValset(usbKey, value, length) && uart1;
}

// Returns once the bytes are written. This is the form for code that runs inside the decoder,
// where waiting for an answer would enter the decoder again.
bool GPSDriverUBX::_sendValset(int length)
{
    return _sendUbxMessage(cfgValset, _txBuffer, static_cast<uint16_t>(length));
}

bool GPSDriverUBX::_sendValsetAcknowledged(int length)
{
    return _sendValset(length) && _waitForAcknowledge(cfgValset, GPSTiming::current().ubxAckTimeoutMs) == 0;
}

// Runs after every finished or abandoned UBX message. The message id, the length and the buffer
// keep their old contents, because the next header and payload overwrite them; the checksums and
// the index must start at zero.
void GPSDriverUBX::_resetDecoder()
{
    _decodeState = DecodeState::Idle;
    _checksumA = 0;
    _checksumB = 0;
    _rxIndex = 0;
    _resetRtcmParser(_outputMode);
}

// Types 1, 2 and 3 are a hot, warm and cold start: keep all stored navigation data, clear the
// ephemeris, or clear everything. An unknown type and a failed write both give -2.
int GPSDriverUBX::reset(int restartType)
{
    uint16_t navBbrMask = 0;
    switch (restartType) {
    case 1:
        navBbrMask = 0x0000;
        break;
    case 2:
        navBbrMask = 0x0001;
        break;
    case 3:
        navBbrMask = 0xFFFF;
        break;
    default:
        return -2;
    }
    uint8_t payload[CfgRst::length] = {};
    write<uint16_t>(payload, CfgRst::navBbrMask, navBbrMask);
    payload[CfgRst::resetMode] = CfgRst::controlledSoftwareReset;
    // No answer is awaited, since the receiver restarts instead of acknowledging.
    return _sendUbxMessage(cfgRst, payload, CfgRst::length) ? 0 : -2;
}

// Receiving -----------------------------------------------------------------

int GPSDriverUBX::receive(unsigned timeoutMs)
{
    // Reads and decodes until there is something to report. During configuration that is any
    // handled message; afterwards it is a position together with a velocity, so the caller sees a
    // matching pair. Results of other messages met on the way are joined into the returned bits,
    // and -1 stands for a timeout or a failed port.
    const uint64_t start = _now();
    const uint64_t limit = static_cast<uint64_t>(timeoutMs) * 1000;
    int result = 0;
    for (;;) {
        uint8_t byte = 0;
        while (_nextByte(byte)) {
            result |= _decodeByte(byte);
            if ((!_configured && result != 0) || (_configured && _positionReceived && _velocityReceived)) {
                _positionReceived = false;
                _velocityReceived = false;
                return result;
            }
        }
        // With one half of the pair in hand the other should follow closely, so the wait is
        // ubxPairWaitMs and not the caller's timeout.
        const bool half = _positionReceived != _velocityReceived;
        const int waitMs = half ? GPSTiming::current().ubxPairWaitMs : static_cast<int>(timeoutMs);
        if (_readInput(waitMs) < 0) {
            qCWarning(RTKGPSLog) << "ubx poll_or_read err";
            // Stops _waitForAcknowledge() and the baud rate search from going on with a dead port.
            // configure() clears it.
            _portFailed = true;
            return -1;
        }
        if (_now() - start > limit) {
            // What was read is still decoded on the next call.
            return -1;
        }
    }
}

// Takes one byte through sync, header, payload and checksum. The result is 0 except at the last
// checksum byte, where _payloadRxDone() may report an update.
int GPSDriverUBX::_decodeByte(uint8_t byte)
{
    const auto addChecksum = [this](uint8_t value) {
        _checksumA = static_cast<uint8_t>(_checksumA + value);
        _checksumB = static_cast<uint8_t>(_checksumB + _checksumA);
    };
    switch (_decodeState) {
    case DecodeState::Idle:
        if (byte == ubxSync1) {
            _decodeState = DecodeState::Sync2;
        } else if (byte == RTCM3FrameParser::preamble && _lookingForRtcm()) {
            // The RTCM preamble is recognised between UBX messages alone, so the same value inside
            // a UBX payload does not start a frame. The parser needs the preamble too, hence the
            // direct call with this byte.
            _decodeState = DecodeState::Rtcm;
            return _decodeRtcmByte(byte);
        }
        return 0;
    case DecodeState::Sync2:
        if (byte == ubxSync2) {
            _decodeState = DecodeState::Class;
        } else {
            _resetDecoder();
        }
        return 0;
    case DecodeState::Class:
        addChecksum(byte);
        _rxMessage = byte;
        _decodeState = DecodeState::Id;
        return 0;
    case DecodeState::Id:
        addChecksum(byte);
        // The bytes 01 07 on the wire become 0x0701, the form in which the identifiers above are
        // compared.
        _rxMessage = static_cast<uint16_t>(_rxMessage | (byte << 8));
        _decodeState = DecodeState::LengthLow;
        return 0;
    case DecodeState::LengthLow:
        addChecksum(byte);
        _rxLength = byte;
        _decodeState = DecodeState::LengthHigh;
        return 0;
    case DecodeState::LengthHigh:
        addChecksum(byte);
        _rxLength = static_cast<uint16_t>(_rxLength | (byte << 8));
        // Has to come before the length is tested, as it may shorten _rxLength for the text
        // messages.
        _verdict = _payloadRxInit();
        // A message that is switched off or has a bad length is dropped here, and the decoder
        // looks for the next sync in the bytes that follow. An ignored one is still read to its
        // end, so its payload is not searched.
        if (_verdict != Verdict::Ignore && _verdict != Verdict::Handle) {
            _resetDecoder();
        } else {
            // Without this choice an empty message would lose its first checksum byte to the
            // payload state.
            _decodeState = _rxLength == 0 ? DecodeState::ChecksumA : DecodeState::Payload;
        }
        return 0;
    case DecodeState::Payload:
        addChecksum(byte);
        if (_rxMessage == monVer) {
            // Version and satellite messages grow with their number of blocks and are worked off
            // as they arrive, so their length is not bound by the buffer.
            _payloadRxAddMonVer(byte);
        } else if (_rxMessage == navSvInfo || _rxMessage == navSat) {
            _payloadRxAddSatellite(byte);
        } else if (_rxIndex < bufferSize) {
            // Bytes past the buffer's end are not stored, but they still count for the length and
            // the checksum.
            _rxBuffer[_rxIndex] = byte;
        }
        if (++_rxIndex >= _rxLength) {
            _decodeState = DecodeState::ChecksumA;
        }
        return 0;
    case DecodeState::ChecksumA:
        if (byte == _checksumA) {
            _decodeState = DecodeState::ChecksumB;
        } else {
            _resetDecoder();
        }
        return 0;
    case DecodeState::ChecksumB: {
        // The handlers read _rxBuffer and _rxLength, so the decoder is reset after them and not
        // before.
        const int result = byte == _checksumB ? _payloadRxDone() : 0;
        _resetDecoder();
        return result;
    }
    case DecodeState::Rtcm:
        return _decodeRtcmByte(byte);
    }
    return 0;
}

// Feeds the RTCM parser until it has settled the frame one way or the other, then returns to
// looking for either protocol. The result stays 0, as a correction frame changes neither position
// nor satellites.
int GPSDriverUBX::_decodeRtcmByte(uint8_t byte)
{
    switch (_addRtcmByte(byte)) {
    case RTCM3FrameParser::Result::Incomplete:
        return 0;
    case RTCM3FrameParser::Result::Frame:
        _resetDecoder();
        return 0;
    case RTCM3FrameParser::Result::Corrupt:
    case RTCM3FrameParser::Result::Refused:
        // The bytes behind the preamble come again from _nextByte().
        _resetDecoder();
        return 0;
    }
    return 0;
}

// The length is judged first, so a malformed message is reported whether or not the receiver is
// configured. After that the verdict depends on the stage the driver is in.
GPSDriverUBX::Verdict GPSDriverUBX::_admit(bool lengthOk, Verdict configured, Verdict unconfigured) const
{
    if (!lengthOk) {
        return Verdict::BadLength;
    }
    return _configured ? configured : unconfigured;
}

// Decides from the header alone whether the payload is worth reading. The length checks made here
// are what the handlers rely on when they read fixed offsets without testing again.
GPSDriverUBX::Verdict GPSDriverUBX::_payloadRxInit()
{
    // Kept apart because the text messages change _rxLength, while the warning below should show
    // the length that was received.
    const uint16_t length = _rxLength;
    const Verdict olderOutput = _usePvt ? Verdict::SwitchOff : Verdict::Handle;
    // Whatever no case below recognises is unwanted output, and the receiver is asked to stop it.
    Verdict verdict = Verdict::SwitchOff;
    switch (_rxMessage) {
    case infError:
    case infWarning:
    case infNotice:
    case infDebug:
        // The text goes into the buffer with room for its end.
        _rxLength = std::min<uint16_t>(_rxLength, infTextLimit);
        verdict = Verdict::Handle;
        break;
    case ackNak:
    case ackAck:
        // Acknowledgements matter during configure() and are ignored afterwards. Code that runs
        // later, such as the switch-on in _handleNavSvin(), therefore cannot wait for one.
        verdict = _admit(length == Ack::length, Verdict::Ignore, Verdict::Handle);
        break;
    case navPvt:
        verdict = _admit(length == NavPvt::length || length == NavPvt::longLength,
                         _usePvt ? Verdict::Handle : Verdict::SwitchOff);
        break;
    case navSvInfo:
    case navSat:
        // Any length passes, as it varies with the number of satellites. With no record to fill,
        // the message is switched off.
        verdict = _admit(true, _satellites ? Verdict::Handle : Verdict::SwitchOff);
        if (verdict == Verdict::Handle) {
            // Clearing at the header keeps satellites of a longer earlier list from staying
            // behind. The count is filled in when the payload's own header has arrived.
            std::memset(_satellites, 0, sizeof(*_satellites));
        }
        break;
    case rxmRtcm:
        verdict = _admit(length >= RxmRtcm::minimumLength, Verdict::Handle);
        break;
    case monVer:
        verdict = Verdict::Handle;
        break;
    case monHw:
        verdict = _admit(length == MonHw::lengthNoJamming || length == MonHw::lengthShort
                             || length == MonHw::lengthLong,
                         Verdict::Handle);
        break;
    case monRf:
        // A four-byte header and one or more blocks of 24: 28 and 52 pass, 40 does not. At least
        // one block must be there, because _payloadRxDone() reads the first.
        verdict = _admit(length >= MonRf::header + MonRf::block && (length - MonRf::header) % MonRf::block == 0,
                         Verdict::Handle);
        break;
    default: {
        const uint16_t message = _rxMessage;
        const auto* fixed = std::find_if(std::begin(fixedLengthMessages), std::end(fixedLengthMessages),
                                         [message](const FixedLengthMessage& f) { return f.message == message; });
        if (fixed != std::end(fixedLengthMessages)) {
            verdict = _admit(length == fixed->length, fixed->olderThanPvt ? olderOutput : Verdict::Handle);
        }
        break;
    }
    }
    // The printed identifier has its bytes swapped to put the class first, so 0x0701 appears as
    // 0x0107.
    if (verdict == Verdict::BadLength) {
        qCWarning(RTKGPSLog, "ubx msg 0x%04x invalid len %u", (_rxMessage & 0xFF) << 8 | _rxMessage >> 8,
                  unsigned(length));
    } else if (verdict == Verdict::SwitchOff) {
        _switchOff();
    }
    return verdict;
}

// Asks the receiver to stop a message that is not wanted. It is called from inside the decoder, so
// it sends and does not wait.
void GPSDriverUBX::_switchOff()
{
    const uint64_t now = _now();
    // At most one request goes out per second, so a fast unwanted message does not fill the line
    // with them. Zero means none has been sent yet.
    if (_lastSwitchOff != 0 && now - _lastSwitchOff < usecPerSec) {
        return;
    }
    _lastSwitchOff = now;
    if (!_useKeyValue) {
        // The older protocol addresses a message by its identifier, so the very message that led
        // here can be named.
        _configureMessageRate(_rxMessage, 0);
        return;
    }
    // An acknowledgement names just the message type it answers. During configure() the reply to
    // this VALSET could not be told from the one being awaited.
    if (!_configured) {
        return;
    }
    // An identifier cannot be turned into a configuration key, so the same three messages are
    // switched off whichever one led here.
    int length = 0;
    _cfgValsetBegin(length);
    _cfgValsetPorts(Key::msgRxmSfrbx.uart1, Key::msgRxmSfrbx.usb, 0, length);
    _cfgValsetPorts(Key::msgRxmRawx.uart1, Key::msgRxmRawx.usb, 0, length);
    _cfgValsetPorts(Key::msgNavTimeGps.uart1, Key::msgNavTimeGps.usb, 0, length);
    _sendValset(length);
}

// The message header stays at the start of the buffer, and each satellite block overwrites the one
// before it, right behind the header. A block is evaluated when its last byte arrives. The
// timestamp of the list is set later in _payloadRxDone(), once the checksum has matched.
void GPSDriverUBX::_payloadRxAddSatellite(uint8_t byte)
{
    using namespace NavSatellites;
    if (_rxIndex < _satelliteHeader) {
        _rxBuffer[_rxIndex] = byte;
        if (_rxIndex == _satelliteHeader - 1 && _verdict == Verdict::Handle) {
            const uint8_t count = _rxBuffer[_rxMessage == navSat ? satCount : svInfoCount];
            // The count is limited to what the record can hold. Blocks beyond it are still read,
            // but the test against count below keeps them out.
            _satellites->count = std::min<uint8_t>(count, GPSSatelliteRecord::maxSatellites);
        }
        return;
    }
    // With the 8-byte header and 12-byte blocks of NAV-SAT, payload index 33 is byte 1 of block 2:
    // 25 / 12 and 25 % 12.
    const int blockIndex = (_rxIndex - _satelliteHeader) / _satelliteBlock;
    const int offset = (_rxIndex - _satelliteHeader) % _satelliteBlock;
    uint8_t* block = _rxBuffer + _satelliteHeader;
    block[offset] = byte;
    if (offset != _satelliteBlock - 1 || !_satellites || _verdict != Verdict::Handle
        || blockIndex >= _satellites->count) {
        return;
    }
    uint8_t svid = 0;
    bool used = false;
    uint8_t cno = 0;
    int8_t elevation = 0;
    int16_t azimuth = 0;
    if (_rxMessage == navSat) {
        // NAV-SAT names constellation and satellite separately and needs the mapping; NAV-SVINFO
        // already carries a single number.
        svid = satelliteId(block[satGnssId], block[satSvId]);
        used = readLittleEndian<uint32_t>(block, satFlags) & satUsed;
        cno = block[satCno];
        elevation = static_cast<int8_t>(block[satElev]);
        azimuth = readLittleEndian<int16_t>(block, satAzim);
    } else {
        svid = block[svInfoSvid];
        used = block[svInfoFlags] & svInfoUsed;
        cno = block[svInfoCno];
        elevation = static_cast<int8_t>(block[svInfoElev]);
        azimuth = readLittleEndian<int16_t>(block, svInfoAzim);
    }
    _satellites->satelliteId[blockIndex] = svid;
    _satellites->used[blockIndex] = used;
    _satellites->elevation[blockIndex] = elevation;
    // Squeezes 0 to 360 degrees into one byte, so 90 becomes 63 and 360 becomes 255. The product
    // is computed as int, as 360 * 255 would not fit 16 bits.
    _satellites->azimuth[blockIndex] = static_cast<uint8_t>(azimuth * 255 / 360);
    _satellites->signalStrength[blockIndex] = cno;
    _satellites->prn[blockIndex] = svid;
}

// Keeps the fixed part with the hardware version, then reuses one slot behind it for the extension
// strings, one after another.
void GPSDriverUBX::_payloadRxAddMonVer(uint8_t byte)
{
    if (_rxIndex < _monVerHeader) {
        _rxBuffer[_rxIndex] = byte;
        return;
    }
    // The first extension byte shows that the fixed part is complete. The board has to be known
    // before any extension is read, because _readExtension() refines it.
    if (_rxIndex == _monVerHeader) {
        _detectBoard();
    }
    const int offset = (_rxIndex - _monVerHeader) % _monVerExtension;
    char* extension = reinterpret_cast<char*>(_rxBuffer + _monVerHeader);
    extension[offset] = static_cast<char>(byte);
    if (offset == _monVerExtension - 1) {
        // The zero goes one byte past the extension, so the buffer must have room for the fixed
        // part, one extension and this byte.
        extension[_monVerExtension] = '\0';
        _readExtension(extension);
    }
}

// Sets the board family from the hardware version. An unknown version is logged and leaves _board
// as it was. The F9 is narrowed further by _readExtension().
void GPSDriverUBX::_detectBoard()
{
    struct Hardware {
        const char* version;
        Board board;
    };
    static constexpr Hardware boards[] = {
        {"00040005", Board::UBlox5}, {"00040007", Board::UBlox6},  {"00070000", Board::UBlox7},
        {"00080000", Board::UBloxM8}, {"00190000", Board::UBloxF9}, {"000A0000", Board::UBloxM10},
    };
    const char* hardware = reinterpret_cast<const char*>(_rxBuffer + MonVer::hwVersion);
    for (const Hardware& known : boards) {
        // The field holds the version and its terminating zero.
        if (std::strncmp(hardware, known.version, MonVer::hwVersionLength) == 0) {
            _board = known.board;
            return;
        }
    }
    // One byte longer than the field and zero-filled, so the text ends even if the receiver filled
    // the field completely.
    char text[MonVer::hwVersionLength + 1] = {};
    std::memcpy(text, hardware, MonVer::hwVersionLength);
    qCWarning(RTKGPSLog, "unknown board hw: %s", text);
}

// Looks for three labels in one extension string. Firmware and protocol go to the log; firmware
// and module can also narrow a plain F9 to a certain variant.
void GPSDriverUBX::_readExtension(const char* extension)
{
    static constexpr char firmware[] = "FWVER=";
    static constexpr char protocol[] = "PROTVER=";
    static constexpr char module[] = "MOD=";
    if (const char* rest = std::strstr(extension, firmware)) {
        // sizeof counts the literal's terminating zero, so "FWVER=" has size 7 and the text starts
        // 6 characters on.
        rest += sizeof(firmware) - 1;
        qCInfo(RTKGPSLog, "u-blox firmware version: %s", rest);
        if (_board == Board::UBloxF9 && std::strstr(rest, "HPGL1L5")) {
            _board = Board::UBloxF9PL1L5;
        }
    }
    if (const char* rest = std::strstr(extension, protocol)) {
        qCInfo(RTKGPSLog, "u-blox protocol version: %s", rest + sizeof(protocol) - 1);
    }
    if (const char* rest = std::strstr(extension, module)) {
        rest += sizeof(module) - 1;
        // Both refinements require the plain F9, so the first that matches stays. An F9 already
        // recognised as the L1/L5 variant is not turned into a UBloxF9P by its module name.
        if (_board == Board::UBloxF9 && std::strstr(rest, "F9P")) {
            _board = Board::UBloxF9P;
        }
        qCInfo(RTKGPSLog, "u-blox module: %s", rest);
    }
}

// Hands a message with a correct checksum to its handler. A result of 0 lets receive() read on,
// anything else is reported. An ignored message also gets this far and is dropped by the first
// test.
int GPSDriverUBX::_payloadRxDone()
{
    if (_verdict != Verdict::Handle) {
        return 0;
    }
    int result = 1;
    switch (_rxMessage) {
    case infError:
    case infWarning:
        _rxBuffer[_rxLength] = 0;
        qCWarning(RTKGPSLog, "ubx msg: %s", reinterpret_cast<const char*>(_rxBuffer));
        return 0;
    case infNotice:
    case infDebug:
        return 0;
    case ackAck:
    case ackNak:
        // An answer to some other message leaves the state alone. The result is 1 either way,
        // which ends receive() during configuration so that _waitForAcknowledge() looks at the
        // state at once.
        if (_ackState == AckState::Waiting && readLittleEndian<uint16_t>(_rxBuffer, Ack::classId) == _awaitedAck) {
            _ackState = _rxMessage == ackAck ? AckState::Acknowledged : AckState::Rejected;
        }
        break;
    case monVer:
        // MON-VER is a poll, and the receiver answers it with the message itself, so the reply
        // takes the place of an acknowledgement.
        if (_ackState == AckState::Waiting && _awaitedAck == monVer) {
            _ackState = AckState::Acknowledged;
        }
        break;
    case navPvt:
        result = _handleNavPvt();
        break;
    case navHpPosLlh:
        result = _handleNavHpPosLlh();
        break;
    case navPosLlh:
        _handleNavPosLlh();
        break;
    case navVelNed:
        _handleNavVelNed();
        break;
    case navSol:
        _position->fixType = _rxBuffer[NavSol::gpsFix];
        // NAV-SOL gives centimetres per second, so a raw 150 becomes 1.5 m/s.
        _position->speedAccuracy = static_cast<float>(readLittleEndian<uint32_t>(_rxBuffer, NavSol::sAcc) * 0.01);
        _position->satellitesUsed = _rxBuffer[NavSol::numSV];
        break;
    case navTimeUtc:
        if (_rxBuffer[NavTimeUtc::valid] & NavTimeUtc::validUtc) {
            _setUtcTime(readLittleEndian<uint16_t>(_rxBuffer, NavTimeUtc::year), _rxBuffer[NavTimeUtc::month],
                        _rxBuffer[NavTimeUtc::day], _rxBuffer[NavTimeUtc::hour], _rxBuffer[NavTimeUtc::minute],
                        _rxBuffer[NavTimeUtc::second], readLittleEndian<int32_t>(_rxBuffer, NavTimeUtc::nano));
        }
        _lastTimeMessage = _systemTimeUsec();
        break;
    case navStatus:
        _position->spoofingState
            = (_rxBuffer[NavStatus::flags2] >> NavStatus::spoofShift) & NavStatus::spoofMask;
        break;
    case navDop:
        // The receiver sends hundredths: a raw 123 is a dilution of 1.23.
        _position->hdop = static_cast<float>(readLittleEndian<uint16_t>(_rxBuffer, NavDop::hDOP) * 0.01);
        _position->vdop = static_cast<float>(readLittleEndian<uint16_t>(_rxBuffer, NavDop::vDOP) * 0.01);
        break;
    case monHw:
        _handleMonHw();
        // The short form changed nothing in the record, so there is nothing to report.
        if (_rxLength == MonHw::lengthNoJamming) {
            return 0;
        }
        break;
    case monRf:
        // Just the first RF block is used, even when the receiver sends several.
        _position->noisePerMs = readLittleEndian<uint16_t>(_rxBuffer, MonRf::noisePerMS);
        _position->jammingIndicator = _rxBuffer[MonRf::jamInd];
        _position->jammingState = _rxBuffer[MonRf::flags];
        break;
    case rxmRtcm:
        _position->correctionCrcFailed = _rxBuffer[RxmRtcm::flags] & RxmRtcm::crcFailed;
        _position->correctionMessageUsed = (_rxBuffer[RxmRtcm::flags] >> RxmRtcm::usedShift) & RxmRtcm::usedMask;
        break;
    case navSvInfo:
    case navSat:
        _satellites->timestamp = _systemTimeUsec();
        result = satellitesUpdated;
        break;
    case navSvin:
        result = _handleNavSvin();
        break;
    case navRelPosNed:
        // Only a moving-base rover uses the relative position.
        return 0;
    default:
        return 0;
    }
    if (result != 0) {
        // Microseconds from the position to the last time message. The unsigned difference is cut
        // to 32 bits and then read as signed, so a position stamped 100 after the time message
        // gives -100.
        _position->timeMessageOffset
            = static_cast<int32_t>(static_cast<uint32_t>(_lastTimeMessage - _position->timestamp));
    }
    return result;
}

// Fills fix type, position, velocity and time from one message. During an RTK fixed solution it
// leaves the position to _handleNavHpPosLlh(), which depends on the fix type set here.
int GPSDriverUBX::_handleNavPvt()
{
    using namespace NavPvt;
    const uint8_t flags = _rxBuffer[NavPvt::flags];
    if (flags & gnssFixOk) {
        uint8_t fixType = _rxBuffer[NavPvt::fixType];
        // The later tests override the earlier ones: differential gives 4, a floating carrier
        // solution 5, a fixed one 6. Flags of 0x83 have the fix and differential bits set and 2 in
        // the top bits, so the type goes to 4 and ends at 6.
        if (flags & diffSoln) {
            fixType = 4;
        }
        const int carrierSolution = flags >> carrSolnShift;
        if (carrierSolution == 1) {
            fixType = 5;
        } else if (carrierSolution == 2) {
            fixType = 6;
        }
        _position->fixType = fixType;
        _position->velocityValid = true;
    } else {
        // With type 0 the coordinates below are still copied, so readers have to look at the fix
        // type before using them.
        _position->fixType = 0;
        _position->velocityValid = false;
    }
    _position->satellitesUsed = _rxBuffer[numSV];
    // An RTK fixed position comes from NAV-HPPOSLLH at its full precision.
    if (_position->fixType < 6) {
        // Raw units are 1e-7 degrees and millimetres: 473977421 becomes 47.3977421 degrees.
        _position->latitude = readLittleEndian<int32_t>(_rxBuffer, lat) * 1e-7;
        _position->longitude = readLittleEndian<int32_t>(_rxBuffer, lon) * 1e-7;
        _position->altitudeMsl = readLittleEndian<int32_t>(_rxBuffer, hMSL) * 1e-3;
        _position->altitudeEllipsoid = readLittleEndian<int32_t>(_rxBuffer, height) * 1e-3;
        _position->horizontalAccuracy = static_cast<float>(readLittleEndian<uint32_t>(_rxBuffer, hAcc) * 1e-3);
        _position->verticalAccuracy = static_cast<float>(readLittleEndian<uint32_t>(_rxBuffer, vAcc) * 1e-3);
        ++_positionUpdates;
        // Not set for an RTK fixed solution. receive() then sees velocity without position and
        // waits ubxPairWaitMs for NAV-HPPOSLLH.
        _positionReceived = true;
    }
    _position->speedAccuracy = static_cast<float>(readLittleEndian<uint32_t>(_rxBuffer, sAcc) * 1e-3);
    _position->groundSpeed = static_cast<float>(readLittleEndian<int32_t>(_rxBuffer, gSpeed) * 1e-3);
    _position->velocityNorth = static_cast<float>(readLittleEndian<int32_t>(_rxBuffer, velN) * 1e-3);
    _position->velocityEast = static_cast<float>(readLittleEndian<int32_t>(_rxBuffer, velE) * 1e-3);
    _position->velocityDown = static_cast<float>(readLittleEndian<int32_t>(_rxBuffer, velD) * 1e-3);
    // Course comes in 1e-5 degrees and is stored in radians, so 9000000 is 90 degrees or about
    // 1.571.
    _position->courseOverGround = degreesToRadians(readLittleEndian<int32_t>(_rxBuffer, headMot) * 1e-5);
    _position->courseAccuracy = degreesToRadians(readLittleEndian<uint32_t>(_rxBuffer, headAcc) * 1e-5);
    // Date and time must both be valid and fully resolved. Otherwise timeUtcUsec keeps its former
    // value.
    if ((_rxBuffer[valid] & validDateTimeResolved) == validDateTimeResolved) {
        _setUtcTime(readLittleEndian<uint16_t>(_rxBuffer, year), _rxBuffer[month], _rxBuffer[day], _rxBuffer[hour],
                    _rxBuffer[minute], _rxBuffer[second], readLittleEndian<int32_t>(_rxBuffer, nano));
    }
    _position->timestamp = _systemTimeUsec();
    ++_velocityUpdates;
    // The same stamp as the position, which makes timeMessageOffset 0 for this message.
    _lastTimeMessage = _position->timestamp;
    _velocityReceived = true;
    return positionUpdated;
}

// Converts a calendar time to microseconds since 1970 and passes it on to _setClock(). 1700000000
// seconds with a nano of -250000 gives 1699999999999750.
void GPSDriverUBX::_setUtcTime(int year, int month, int day, int hour, int minute, int second, int32_t nano)
{
    std::tm brokenDown{};
    // std::tm counts years from 1900 and months from 0.
    brokenDown.tm_year = year - 1900;
    brokenDown.tm_mon = month - 1;
    brokenDown.tm_mday = day;
    brokenDown.tm_hour = hour;
    brokenDown.tm_min = minute;
    brokenDown.tm_sec = second;
    // The receiver's clock is UTC: converted as such, whatever the local zone.
    const int64_t seconds = static_cast<int64_t>(timegm(&brokenDown));
    // A time this early means the receiver does not know the date yet. The record gets 0 and the
    // clock is left alone.
    if (seconds < earliestValidTime) {
        _position->timeUtcUsec = 0;
        return;
    }
    _setClock(seconds, nano);
    // nano may be negative by up to a second while the time is resolved.
    _position->timeUtcUsec = static_cast<uint64_t>(seconds * static_cast<int64_t>(usecPerSec) + nano / 1000);
}

// Supplies the position of an RTK fixed solution. It relies on NAV-PVT having been handled first,
// as that message sets fix type 6. A non-zero flags byte marks the coordinates as invalid, and the
// record is then left untouched.
int GPSDriverUBX::_handleNavHpPosLlh()
{
    using namespace NavHpPosLlh;
    if (_rxBuffer[flags] != 0 || _position->fixType != 6) {
        return 0;
    }
    // Reverses what split() does. The second part is signed: 473977421 with 23 gives 47.397742123
    // degrees, with -23 it gives 47.397742077.
    const auto precise = [this](int main, int highPrecision, double scale, double highScale) {
        return readLittleEndian<int32_t>(_rxBuffer, main) * scale
               + static_cast<int8_t>(_rxBuffer[highPrecision]) * highScale;
    };
    _position->latitude = precise(lat, latHp, 1e-7, 1e-9);
    _position->longitude = precise(lon, lonHp, 1e-7, 1e-9);
    _position->altitudeMsl = precise(hMSL, hMSLHp, 1e-3, 1e-4);
    _position->altitudeEllipsoid = precise(height, heightHp, 1e-3, 1e-4);
    // Accuracies come in steps of 0.1 mm here, not in the millimetres of NAV-PVT.
    _position->horizontalAccuracy = static_cast<float>(readLittleEndian<uint32_t>(_rxBuffer, hAcc) * 1e-4);
    _position->verticalAccuracy = static_cast<float>(readLittleEndian<uint32_t>(_rxBuffer, vAcc) * 1e-4);
    _position->timestamp = _systemTimeUsec();
    ++_positionUpdates;
    _positionReceived = true;
    return positionUpdated;
}

// The position half for receivers without NAV-PVT. _handleNavVelNed() supplies the other half that
// receive() waits for, and NAV-SOL the fix type.
void GPSDriverUBX::_handleNavPosLlh()
{
    using namespace NavPosLlh;
    _position->latitude = readLittleEndian<int32_t>(_rxBuffer, lat) * 1e-7;
    _position->longitude = readLittleEndian<int32_t>(_rxBuffer, lon) * 1e-7;
    _position->altitudeMsl = readLittleEndian<int32_t>(_rxBuffer, hMSL) * 1e-3;
    _position->altitudeEllipsoid = readLittleEndian<int32_t>(_rxBuffer, height) * 1e-3;
    _position->horizontalAccuracy = static_cast<float>(readLittleEndian<uint32_t>(_rxBuffer, hAcc) * 1e-3);
    _position->verticalAccuracy = static_cast<float>(readLittleEndian<uint32_t>(_rxBuffer, vAcc) * 1e-3);
    _position->timestamp = _systemTimeUsec();
    ++_positionUpdates;
    _positionReceived = true;
}

// Speeds are in centimetres per second here, while NAV-PVT uses millimetres, hence the different
// factor.
void GPSDriverUBX::_handleNavVelNed()
{
    using namespace NavVelNed;
    _position->groundSpeed = static_cast<float>(readLittleEndian<uint32_t>(_rxBuffer, gSpeed) * 1e-2);
    _position->velocityNorth = static_cast<float>(readLittleEndian<int32_t>(_rxBuffer, velN) * 1e-2);
    _position->velocityEast = static_cast<float>(readLittleEndian<int32_t>(_rxBuffer, velE) * 1e-2);
    _position->velocityDown = static_cast<float>(readLittleEndian<int32_t>(_rxBuffer, velD) * 1e-2);
    _position->courseOverGround = degreesToRadians(readLittleEndian<int32_t>(_rxBuffer, heading) * 1e-5);
    _position->courseAccuracy = degreesToRadians(readLittleEndian<uint32_t>(_rxBuffer, cAcc) * 1e-5);
    _position->velocityValid = true;
    ++_velocityUpdates;
    _velocityReceived = true;
}

// The jamming indicator sits at a different offset in the 60-byte and the 68-byte form. The
// 56-byte form is accepted but not used.
void GPSDriverUBX::_handleMonHw()
{
    using namespace MonHw;
    if (_rxLength == lengthNoJamming) {
        return;
    }
    _position->noisePerMs = readLittleEndian<uint16_t>(_rxBuffer, noisePerMS);
    _position->automaticGainControl = readLittleEndian<uint16_t>(_rxBuffer, agcCnt);
    _position->jammingIndicator = _rxBuffer[_rxLength == lengthShort ? jamIndShort : jamIndLong];
}

// Reports the progress of a survey-in as latitude, longitude and height, and switches the
// corrections on when it is finished. The receiver sends the mean position in ECEF, so it is
// converted first.
int GPSDriverUBX::_handleNavSvin()
{
    using namespace NavSvin;
    // WGS-84, Bowring's closed form.
    constexpr double a = 6378137.0;
    constexpr double b = 6356752.314245179;
    // The squared first eccentricity, then that value times a, then the squared second
    // eccentricity times b. They belong to a and b above and must change together with them.
    constexpr double e2 = 0.0066943799901414;
    constexpr double ae2 = 42697.6727071805;
    constexpr double bep2 = 42841.311513313565;
    // Centimetres plus a signed part in hundredths of a centimetre: 123456789 with 50 gives
    // 1234567.895 m.
    const auto metres = [this](int main, int highPrecision) {
        return (readLittleEndian<int32_t>(_rxBuffer, main) + static_cast<int8_t>(_rxBuffer[highPrecision]) / 100.0)
               / 100.0;
    };
    const double x = metres(meanX, meanXHP);
    const double y = metres(meanY, meanYHP);
    const double z = metres(meanZ, meanZHP);
    const double p = std::sqrt(x * x + y * y);
    // An auxiliary angle that stands in for iteration. Using atan2 keeps the signs, so southern
    // latitudes come out negative.
    const double theta = std::atan2(z * a, p * b);
    const double sinTheta = std::sin(theta);
    const double cosTheta = std::cos(theta);
    const double latitude = std::atan2(z + bep2 * sinTheta * sinTheta * sinTheta,
                                       p - ae2 * cosTheta * cosTheta * cosTheta);
    const double longitude = std::atan2(y, x);
    const double sinLatitude = std::sin(latitude);
    // Radius of curvature at this latitude, needed for the height. On the equator it equals a, so
    // a point at a + 100 from the axis gets a height of 100 m.
    const double n = a / std::sqrt(1 - e2 * sinLatitude * sinLatitude);

    SurveyInStatusRecord status{};
    status.latitude = latitude * degreesPerRadian;
    status.longitude = longitude * degreesPerRadian;
    status.altitude = static_cast<float>(p / std::cos(latitude) - n);
    // From 0.1 mm to whole millimetres, the remainder cut off: 12345 becomes 1234.
    status.meanAccuracy = readLittleEndian<uint32_t>(_rxBuffer, meanAcc) / 10;
    status.duration = readLittleEndian<uint32_t>(_rxBuffer, dur);
    const bool valid = _rxBuffer[NavSvin::valid] == 1;
    const bool active = _rxBuffer[NavSvin::active] == 1;
    status.flags = static_cast<uint8_t>((valid ? SurveyInStatusRecord::flagValid : 0)
                                        | (active ? SurveyInStatusRecord::flagActive : 0));
    _surveyInStatus(status);
    // Valid and no longer active means the survey has finished. This runs inside the decoder with
    // acknowledgements ignored, so the second argument asks for no wait. _activatingCorrections
    // keeps a NAV-SVIN read during a waiting switch-on from starting another.
    if (valid && !active && !_activatingCorrections && _activateCorrectionOutput(true, false) != 0) {
        qCWarning(RTKGPSLog) << "Survey-in complete, switching the corrections on failed";
        return 0;
    }
    return 1;
}

// Configuration --------------------------------------------------------------

void GPSDriverUBX::_switchBaudRate(unsigned baudRate)
{
    _setBaudRate(baudRate);
    // Drops a half-read frame, which would otherwise swallow the first bytes at the new rate.
    _resetDecoder();
    // Whatever arrived at the old rate is noise at the new one.
    receive(static_cast<unsigned>(GPSTiming::current().ubxFlushMs));
    // receive() may stop early at a handled message and leave bytes unread, so the rest is thrown
    // away and the decoder reset once more.
    _dropInput();
    _resetDecoder();
}

// Sets UART1 and USB in a single CFG-PRT message made of two 20-byte blocks. It serves both as a
// probe at the current rate and as the request for a new one.
bool GPSDriverUBX::_sendLegacyPorts(unsigned baudRate)
{
    using namespace CfgPrt;
    uint8_t payload[2 * block] = {};
    const uint8_t ports[] = {uart1, usb};
    for (int i = 0; i < 2; ++i) {
        uint8_t* portBlock = payload + i * block;
        portBlock[portId] = ports[i];
        write<uint32_t>(portBlock, mode, mode8N1);
        write<uint32_t>(portBlock, CfgPrt::baudRate, baudRate);
        write<uint16_t>(portBlock, inProtoMask, protoUbx);
        write<uint16_t>(portBlock, outProtoMask, protoUbxRtcm3);
    }
    return _sendUbxMessage(cfgPrt, payload, sizeof(payload));
}

// Finds a rate at which the receiver answers and moves it to the wanted one. Without detection the
// given rate is the sole candidate and stays in use. baudRate is written on success alone, and
// _useKeyValue then says which configuration protocol the receiver understands.
bool GPSDriverUBX::_detectBaudRate(unsigned& baudRate, bool detect)
{
    const GPSTiming& timing = GPSTiming::current();
    unsigned desired = detect ? keyValueBaudRate : baudRate;
    const unsigned requested[] = {baudRate};
    const unsigned* begin = detect ? std::begin(candidateBaudRates) : std::begin(requested);
    const unsigned* end = detect ? std::end(candidateBaudRates) : std::end(requested);
    for (const unsigned* candidate = begin; candidate != end && !_portFailed; ++candidate) {
        _switchBaudRate(*candidate);

        int length = 0;
        _cfgValsetBegin(length);
        // The probe is a real setting: one stop bit, eight data bits, no parity, UBX instead of
        // NMEA. An acknowledgement proves both the rate and that the receiver knows configuration
        // keys.
        _cfgValset(Key::uart1Stopbits, 1, length);
        _cfgValset(Key::uart1Databits, 0, length);
        _cfgValset(Key::uart1Parity, 0, length);
        _cfgValset(Key::uart1InProtUbx, 1, length);
        _cfgValset(Key::uart1InProtNmea, 0, length);
        _cfgValset(Key::uart1OutProtUbx, 1, length);
        _cfgValset(Key::uart1OutProtNmea, 0, length);
        if (_sendValset(length) && _waitForAcknowledge(cfgValset, timing.ubxDetectionAckTimeoutMs) == 0) {
            _useKeyValue = true;
            _cfgValsetBegin(length);
            _cfgValset(Key::uart1Baudrate, desired, length);
            if (!_sendValset(length)) {
                continue;
            }
            // The result is not tested, because the receiver may already answer at the new rate,
            // where this side cannot read it yet.
            _waitForAcknowledge(cfgValset, timing.ubxAckTimeoutMs);
        } else {
            // Silence can mean a wrong rate or a receiver without keys. The older port message
            // tells them apart, and no answer to that either moves on to the next candidate.
            _useKeyValue = false;
            if (!_sendLegacyPorts(*candidate) || _waitForAcknowledge(cfgPrt, timing.ubxAckTimeoutMs) != 0) {
                continue;
            }
            if (detect) {
                // Known to be an older receiver by now, so the lower target rate replaces the one
                // for key-based receivers.
                desired = legacyBaudRate;
            }
            if (!_sendLegacyPorts(desired)) {
                continue;
            }
            _waitForAcknowledge(cfgPrt, timing.ubxAckTimeoutMs);
        }
        // Our side follows after the receiver has been told, since the request has to go out at
        // the old rate.
        if (desired != *candidate) {
            _switchBaudRate(desired);
        }
        baudRate = desired;
        return true;
    }
    return false;
}

// Brings the receiver from an unknown state to the wanted output. The order is fixed: the rate
// comes first, then the board, which decides the keys, then the messages, and the base station
// mode last. A baudRate of 0 asks for detection and returns the rate found.
int GPSDriverUBX::configure(unsigned& baudRate, const GPSConfig& config)
{
    const GPSTiming& timing = GPSTiming::current();
    // Must be false for the whole sequence: it makes the decoder accept acknowledgements and makes
    // receive() return after each handled message.
    _configured = false;
    _portFailed = false;
    _outputMode = config.outputMode;
    _interfaceProtocols = config.interfaceProtocols;
    _resetDecoder();

    const bool detect = baudRate == 0;
    if (!_detectBaudRate(baudRate, detect)) {
        return -1;
    }
    if (!_sendUbxMessage(monVer, nullptr, 0) || _waitForAcknowledge(monVer, timing.ubxAckTimeoutMs) != 0) {
        return -1;
    }
    // During detection an M8 was set to the legacy rate and is raised here. With a rate given by
    // the caller this step is skipped.
    if (detect && _board == Board::UBloxM8) {
        _sendLegacyPorts(m8BaudRate);
        _waitForAcknowledge(cfgPrt, timing.ubxAckTimeoutMs);
        _switchBaudRate(m8BaudRate);
        baudRate = m8BaudRate;
    }
    if (_outputMode == GPSConfig::OutputMode::CorrectionsOnly) {
        // A base station does not move, so the model given to the constructor is replaced.
        _dynamicModel = stationaryModel;
    }
    const int configured = _useKeyValue ? _configureKeyValue() : _configureLegacy();
    if (configured != 0) {
        return configured;
    }
    // Runs before _configured is set, because its steps wait for acknowledgements.
    if (_outputMode == GPSConfig::OutputMode::CorrectionsOnly && _restartSurveyIn() != 0) {
        return -1;
    }
    _configured = true;
    return 0;
}

// Sets up a receiver that knows configuration keys. The settings are spread over several messages,
// since one unknown key makes the receiver refuse everything sent with it. Keys that some boards
// lack are guarded by the board type.
int GPSDriverUBX::_configureKeyValue()
{
    const bool m10 = _board == Board::UBloxM10;
    int length = 0;
    if (!m10) {
        _cfgValsetBegin(length);
        _cfgValset(Key::uart1InProtRtcm3x, 0, length);
        _cfgValset(Key::uart1OutProtRtcm3x, 1, length);
        _cfgValset(Key::usbInProtUbx, 1, length);
        _cfgValset(Key::usbInProtRtcm3x, 0, length);
        _cfgValset(Key::usbInProtNmea, 0, length);
        _cfgValset(Key::usbOutProtUbx, 1, length);
        _cfgValset(Key::usbOutProtRtcm3x, 1, length);
        _cfgValset(Key::usbOutProtNmea, 0, length);
        if (!_sendValsetAcknowledged(length)) {
            return -1;
        }
    }

    _cfgValsetBegin(length);
    _cfgValset(Key::navSpgFixMode, automatic2D3D, length);
    _cfgValset(Key::navSpgUtcStandard, utcAutomatic, length);
    _cfgValset(Key::navSpgDynModel, _dynamicModel, length);
    _cfgValset(Key::odoUseOdo, 0, length);
    _cfgValset(Key::odoUseCog, 0, length);
    _cfgValset(Key::odoOutLpVel, 0, length);
    _cfgValset(Key::odoOutLpCog, 0, length);
    _cfgValset(Key::rateMeas, _boardIs({Board::UBloxF9P, Board::UBloxF9PL1L5}) ? fastMeasRateMs : measRateMs, length);
    // One solution per measurement, so the measurement period is also the output period.
    _cfgValset(Key::rateNav, 1, length);
    _cfgValset(Key::rateTimeRef, 0, length);
    if (!_sendValsetAcknowledged(length)) {
        return -1;
    }

    // Not every firmware knows these two: an answer is not required.
    const struct {
        uint32_t key;
        uint8_t value;
    } optional[] = {{Key::navHpgDgnssMode, rtkFixed}, {Key::itfmEnable, 1}};
    // One message per key, so a refusal of the first does not take the second with it.
    for (const auto& item : optional) {
        _cfgValsetBegin(length);
        _cfgValset(item.key, item.value, length);
        if (!_sendValset(length)) {
            return -1;
        }
        _waitForAcknowledge(cfgValset, GPSTiming::current().ubxAckTimeoutMs);
    }

    _cfgValsetBegin(length);
    _cfgValsetPorts(Key::msgNavPvt.uart1, Key::msgNavPvt.usb, 1, length);
    if (!_boardIs({Board::UBloxF9, Board::UBloxM10})) {
        _cfgValsetPorts(Key::msgNavHpPosLlh.uart1, Key::msgNavHpPosLlh.usb, 1, length);
        _cfgValsetPorts(Key::msgNavRelPosNed.uart1, Key::msgNavRelPosNed.usb, 0, length);
    }
    _cfgValsetPorts(Key::msgNavDop.uart1, Key::msgNavDop.usb, 1, length);
    // Rate 0 stops a list that nobody would store.
    _cfgValsetPorts(Key::msgNavSat.uart1, Key::msgNavSat.usb, _satellites ? satelliteRate : 0, length);
    _cfgValsetPorts(Key::msgNavStatus.uart1, Key::msgNavStatus.usb, 1, length);
    _cfgValsetPorts(Key::msgMonRf.uart1, Key::msgMonRf.usb, 1, length);
    if (_boardIs({Board::UBloxF9, Board::UBloxF9P, Board::UBloxF9PL1L5})) {
        _cfgValsetPorts(Key::msgRxmRtcm.uart1, Key::msgRxmRtcm.usb, 1, length);
    }
    if (!_sendValsetAcknowledged(length)) {
        return -1;
    }
    // Set after the receiver has accepted NAV-PVT. From here the older messages count as unwanted
    // in _payloadRxInit().
    _usePvt = true;

    // Bits 0 to 2 allow UBX, NMEA and RTCM3 as input on I2C, bits 3 to 5 the same as output. A
    // value of 9 has bits 0 and 3 set and leaves UBX in both directions.
    const auto bit = [this](int index) { return uint64_t{(_interfaceProtocols >> index) & 1u}; };
    _cfgValsetBegin(length);
    _cfgValset(Key::i2cInProtUbx, bit(0), length);
    _cfgValset(Key::i2cInProtNmea, bit(1), length);
    if (!m10) {
        _cfgValset(Key::i2cInProtRtcm3x, bit(2), length);
    }
    _cfgValset(Key::i2cOutProtUbx, bit(3), length);
    _cfgValset(Key::i2cOutProtNmea, bit(4), length);
    if (_boardIs({Board::UBloxF9P, Board::UBloxF9PL1L5})) {
        _cfgValset(Key::i2cOutProtRtcm3x, bit(5), length);
    }
    return _sendValsetAcknowledged(length) ? 0 : -1;
}

// Sets up a receiver without configuration keys, one setting per message and each one acknowledged
// before the next.
int GPSDriverUBX::_configureLegacy()
{
    const int ackMs = GPSTiming::current().ubxAckTimeoutMs;
    const auto rateAcknowledged = [this, ackMs](uint16_t message, uint8_t rate) {
        return _configureMessageRate(message, rate) && _waitForAcknowledge(cfgMsg, ackMs) == 0;
    };

    uint8_t rate[CfgRate::length] = {};
    write<uint16_t>(rate, CfgRate::measRate, legacyMeasRateMs);
    write<uint16_t>(rate, CfgRate::navRate, 1);
    if (!_sendUbxMessage(cfgRate, rate, sizeof(rate)) || _waitForAcknowledge(cfgRate, ackMs) != 0) {
        return -1;
    }

    uint8_t navigation[CfgNav5::length] = {};
    write<uint16_t>(navigation, CfgNav5::mask, CfgNav5::maskDynModelFixMode);
    navigation[CfgNav5::dynModel] = _dynamicModel;
    // Differs from the key-based setup, which lets the receiver choose between 2D and 3D.
    navigation[CfgNav5::fixMode] = CfgNav5::fix3dOnly;
    if (!_sendUbxMessage(cfgNav5, navigation, sizeof(navigation)) || _waitForAcknowledge(cfgNav5, ackMs) != 0) {
        return -1;
    }

    if (!_configureMessageRate(navPvt, 1)) {
        return -1;
    }
    // Doubles as a test: a refusal or no answer means the receiver lacks NAV-PVT, and the four
    // older messages below take its place.
    _usePvt = _waitForAcknowledge(cfgMsg, ackMs) == 0;
    if (!_usePvt) {
        const struct {
            uint16_t message;
            uint8_t rate;
        } olderOutput[] = {{navTimeUtc, 5}, {navPosLlh, 1}, {navSol, 1}, {navVelNed, 1}};
        for (const auto& output : olderOutput) {
            if (!rateAcknowledged(output.message, output.rate)) {
                return -1;
            }
        }
    }
    // Stops at the first message that is not acknowledged, and the whole setup then fails.
    const bool outputs = rateAcknowledged(navStatus, 1) && rateAcknowledged(navDop, 1)
                         && rateAcknowledged(navSvInfo, _satellites ? legacySatelliteRate : 0)
                         && rateAcknowledged(monHw, 1);
    return outputs ? 0 : -1;
}

// Starts the base station mode, either as a survey or with a known position. A survey returns
// while it is still running, and _handleNavSvin() switches the corrections on later. A fixed
// position switches them on right away.
int GPSDriverUBX::_restartSurveyIn()
{
    if (_outputMode != GPSConfig::OutputMode::CorrectionsOnly) {
        return -1;
    }
    if (!_useKeyValue) {
        return _restartSurveyInPreV27();
    }
    int length = 0;
    _cfgValsetBegin(length);
    // Corrections are switched off first, so that none go out for the former position while a new
    // one is being found. A missing acknowledgement does not stop the sequence.
    for (const Key::PortKeys& keys : Key::rtcmMessages) {
        _cfgValsetPorts(keys.uart1, keys.usb, 0, length);
    }
    if (_sendValset(length)) {
        _waitForAcknowledge(cfgValset, GPSTiming::current().ubxAckTimeoutMs);
    }

    _cfgValsetBegin(length);
    if (_baseSettingsType == BaseSettingsType::SurveyIn) {
        _cfgValset(Key::tmodeMode, 1, length);
        // Duration and accuracy limit are passed on unconverted, so they must already be in the
        // receiver's units, seconds and 0.1 mm.
        _cfgValset(Key::tmodeSvinMinDur, _baseSettings.surveyIn.minimumDuration, length);
        _cfgValset(Key::tmodeSvinAccLimit, _baseSettings.surveyIn.accuracyLimit, length);
        _cfgValsetPorts(Key::msgNavSvin.uart1, Key::msgNavSvin.usb, svinRate, length);
        return _sendValsetAcknowledged(length) ? 0 : -1;
    }
    const FixedPositionSettings& fixed = _baseSettings.fixedPosition;
    const auto latitude = split(fixed.latitude, 1e9);
    const auto longitude = split(fixed.longitude, 1e9);
    const auto height = split(fixed.altitude, 1e4);
    // Times ten turns millimetres into the receiver's 0.1 mm: 12.5 becomes 125.
    const auto accuracy = Tav::checkedIntegral<uint32_t>(std::trunc(fixed.positionAccuracy * 10.0));
    // All four values are checked before any of the new position is sent, so a bad one cannot lead
    // to a partly set position.
    if (!latitude || !longitude || !height || !accuracy) {
        qCWarning(RTKGPSLog) << "Fixed base position out of range" << fixed.latitude << fixed.longitude
                             << fixed.altitude << fixed.positionAccuracy;
        return -1;
    }
    // Keeps the bit pattern of negative numbers without filling the upper bytes: a high precision
    // part of -23 becomes 0xE9.
    const auto asUnsigned = [](int32_t value) { return static_cast<uint64_t>(static_cast<uint32_t>(value)); };
    const auto asByte = [](int8_t value) { return static_cast<uint64_t>(static_cast<uint8_t>(value)); };
    // Mode 2 is a fixed position, and position type 1 selects latitude, longitude and height.
    _cfgValset(Key::tmodeMode, 2, length);
    _cfgValset(Key::tmodePosType, 1, length);
    _cfgValset(Key::tmodeLat, asUnsigned(latitude->main), length);
    _cfgValset(Key::tmodeLatHp, asByte(latitude->highPrecision), length);
    _cfgValset(Key::tmodeLon, asUnsigned(longitude->main), length);
    _cfgValset(Key::tmodeLonHp, asByte(longitude->highPrecision), length);
    _cfgValset(Key::tmodeHeight, asUnsigned(height->main), length);
    _cfgValset(Key::tmodeHeightHp, asByte(height->highPrecision), length);
    _cfgValset(Key::tmodeFixedPosAcc, *accuracy, length);
    if (!_sendValsetAcknowledged(length)) {
        return -1;
    }
    return _activateCorrectionOutput(true, true);
}

// The same two ways into base station mode for receivers without configuration keys, using
// CFG-TMODE3. One payload is reused, so fields that are not written stay zero.
int GPSDriverUBX::_restartSurveyInPreV27()
{
    using namespace CfgTmode3;
    const int ackMs = GPSTiming::current().ubxAckTimeoutMs;
    for (const uint16_t message : legacyRtcmMessages) {
        _configureMessageRate(message, 0);
    }
    // All zeros means mode 0, which ends a running survey or fixed position so that the next
    // request starts afresh.
    uint8_t payload[length] = {};
    if (!_sendUbxMessage(cfgTmode3, payload, length)) {
        qCWarning(RTKGPSLog) << "TMODE3 failed. Device w/o base station support?";
        return -1;
    }
    if (_waitForAcknowledge(cfgTmode3, ackMs) != 0) {
        return -1;
    }
    if (_baseSettingsType == BaseSettingsType::SurveyIn) {
        // The survey fields are written into the zeroed payload. The corrections stay off until
        // _handleNavSvin() sees the survey finished.
        write<uint16_t>(payload, flags, surveyIn);
        write<uint32_t>(payload, svinMinDur, _baseSettings.surveyIn.minimumDuration);
        write<uint32_t>(payload, svinAccLimit, _baseSettings.surveyIn.accuracyLimit);
        if (!_sendUbxMessage(cfgTmode3, payload, length) || _waitForAcknowledge(cfgTmode3, ackMs) != 0) {
            return -1;
        }
        if (!_configureMessageRate(navSvin, svinRate) || _waitForAcknowledge(cfgMsg, ackMs) != 0) {
            return -1;
        }
        return 0;
    }
    const FixedPositionSettings& fixed = _baseSettings.fixedPosition;
    const auto latitude = split(fixed.latitude, 1e9);
    const auto longitude = split(fixed.longitude, 1e9);
    const auto height = split(fixed.altitude, 1e4);
    const auto accuracy = Tav::checkedIntegral<uint32_t>(std::trunc(fixed.positionAccuracy * 10.0));
    if (!latitude || !longitude || !height || !accuracy) {
        qCWarning(RTKGPSLog) << "Fixed base position out of range" << fixed.latitude << fixed.longitude
                             << fixed.altitude << fixed.positionAccuracy;
        return -1;
    }
    write<uint16_t>(payload, flags, fixedLla);
    write<int32_t>(payload, ecefXOrLat, latitude->main);
    write<int32_t>(payload, ecefYOrLon, longitude->main);
    write<int32_t>(payload, ecefZOrAlt, height->main);
    write<int8_t>(payload, ecefXOrLatHP, latitude->highPrecision);
    write<int8_t>(payload, ecefYOrLonHP, longitude->highPrecision);
    write<int8_t>(payload, ecefZOrAltHP, height->highPrecision);
    write<uint32_t>(payload, fixedPosAcc, *accuracy);
    if (!_sendUbxMessage(cfgTmode3, payload, length) || _waitForAcknowledge(cfgTmode3, ackMs) != 0) {
        return -1;
    }
    return _activateCorrectionOutput(true, true);
}

// Switches the RTCM messages on and the survey status off. Waiting for the answer is possible
// during configure() alone; _handleNavSvin() calls it without. On the legacy path the messages are
// just sent, whatever awaitAcknowledgement says.
int GPSDriverUBX::_activateCorrectionOutput(bool reduceRate, bool awaitAcknowledgement)
{
    // Waiting for the acknowledgement runs the decoder, where a NAV-SVIN could otherwise call this
    // method again.
    _activatingCorrections = true;
    int result = -1;
    if (_useKeyValue) {
        int length = 0;
        _cfgValsetBegin(length);
        if (reduceRate) {
            _cfgValset(Key::rateMeas, reducedMeasRateMs, length);
        }
        for (const Key::PortKeys& keys : Key::rtcmMessages) {
            const bool stationPosition = keys.uart1 == Key::rtcm1005.uart1;
            // The station position hardly changes and goes out with every fifth solution, which is
            // every 5 s at the reduced rate. The others come with each solution.
            _cfgValsetPorts(keys.uart1, keys.usb, stationPosition ? stationPositionRate : 1, length);
        }
        _cfgValsetPorts(Key::msgNavSvin.uart1, Key::msgNavSvin.usb, 0, length);
        const bool sent = awaitAcknowledgement ? _sendValsetAcknowledged(length) : _sendValset(length);
        result = sent ? 0 : -1;
    } else {
        uint8_t rate[CfgRate::length] = {};
        write<uint16_t>(rate, CfgRate::measRate, reducedMeasRateMs);
        write<uint16_t>(rate, CfgRate::navRate, 1);
        // When the rate is to stay, nothing is sent and the messages follow directly. If setting
        // it fails, none are switched on and the result remains -1.
        if (!reduceRate || _sendUbxMessage(cfgRate, rate, sizeof(rate))) {
            _configureMessageRate(navSvin, 0);
            result = 0;
            for (const uint16_t message : legacyRtcmMessages) {
                if (!_configureMessageRate(message, message == rtcm1005 ? stationPositionRate : 1)) {
                    // The loop goes on after a failure, so the remaining messages are still
                    // requested while the result reports the problem.
                    result = -1;
                }
            }
        }
    }
    _activatingCorrections = false;
    return result;
}
