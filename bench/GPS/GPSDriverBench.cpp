/*
 * Times how fast three GPS drivers, and the RTCM3 frame parser alone, decode synthetic receiver
 * output held in memory. Builder functions assemble about a second of framed, checksummed
 * messages, and MemoryPort hands them to a driver through its callback, starting over at the end.
 * Each driver benchmark runs configure first, then calls receive in the timed loop and relates the
 * bytes served to the rate of a serial line. For UBX and SBF the port must answer the
 * configuration before it streams, and the replaced operator new supplies the allocations per
 * message.
 */
#include "GPSDriverAshtech.h"
#include "GPSDriverSBF.h"
#include "GPSDriverUBX.h"
#include "GPSRecords.h"
#include "GPSTiming.h"
#include "RTCM3FrameParser.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

// Every allocation of the process, so that a decoder's own can be counted
// over its loop.
namespace {
// Atomic because operator new can be entered from several threads at once. It is never reset, so
// users take the difference of two readings.
std::atomic<int64_t> allocations{0};
}

void* operator new(std::size_t size)
{
    ++allocations;
    // malloc(0) may return null, which would look like exhaustion here, so an empty request takes
    // one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// Has to be replaced together with operator new, since that memory comes from malloc and must go
// back through free.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

// The sized form, which compilers may call when the size is known; it has to release the memory
// the same way.
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

// The receiver's byte stream decoded at top speed: a second of an MB-Two
// base station (positions at 20 Hz, satellites, the RTCM3 corrections) fed
// to the driver from memory. The line it normally arrives on carries
// 115200 baud, 11520 bytes a second; the ratio is how far the decoding
// outruns it.
namespace {

// A byte takes ten bits on the line: a start bit, eight data bits and a stop bit.
constexpr double lineBytesPerSecond = 115200.0 / 10.0;

QByteArray sentence(const QByteArray& body)
{
    uint8_t checksum = 0;
    // The checksum is the XOR of what stands between '$' and '*', hence the start at index 1. It
    // is written as two uppercase digits: 0x0A becomes "0A", not "a".
    for (int i = 1; i < body.size(); ++i) {
        checksum ^= uint8_t(body[i]);
    }
    return body + '*' + QByteArray::number(checksum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// Three header bytes, the payload and a 24-bit CRC, so payloadSize + 6 bytes in all. The length
// field has ten bits, so payloadSize may not exceed 1023; 300 (0x12C) is stored as 0x01, 0x2C.
QByteArray rtcmFrame(int payloadSize, int seed)
{
    QByteArray bytes;
    bytes.append(char(0xD3));
    bytes.append(char((payloadSize >> 8) & 0x03));
    bytes.append(char(payloadSize & 0xFF));
    for (int i = 0; i < payloadSize; ++i) {
        // The seed makes frames of one stream differ. As 7 is odd, any 256 successive bytes take
        // every value once, so long payloads also contain the preamble byte 0xD3.
        bytes.append(char((seed * 31 + i * 7) & 0xFF));
    }
    // The CRC covers header and payload, so it is taken before its own three bytes are appended,
    // highest byte first.
    const uint32_t crc
        = RTCM3FrameParser::crc24q(reinterpret_cast<const uint8_t*>(bytes.constData()), uint16_t(bytes.size()));
    bytes.append(char(crc >> 16));
    bytes.append(char(crc >> 8));
    bytes.append(char(crc));
    return bytes;
}

QByteArray receiverSecond()
{
    QByteArray stream;
    for (int i = 0; i < 20; ++i) {
        stream += sentence("$PASHR,POS,0,12,120000.00,4730.0000000,N,00830.0000000,E,500.000,,90.0,1.944,0.5,1.5,0.9,"
                           "1.2,1.0,");
    }
    stream += sentence("$GPGSV,3,1,12,05,45,180,40,13,30,90,35,21,60,270,42,02,10,20,30");
    stream += sentence("$GPGSV,3,2,12,06,45,180,40,14,30,90,35,22,60,270,42,03,10,20,30");
    stream += sentence("$GPGSV,3,3,12,07,45,180,40,15,30,90,35,23,60,270,42,04,10,20,30");
    stream += sentence("$GPZDA,123456.25,02,03,2024,00,00");
    int seed = 0;
    for (int size : {19, 150, 180, 240, 300, 420, 600, 25}) {
        stream += rtcmFrame(size, seed++);
    }
    return stream;
}

struct MemoryPort {
    QByteArray stream;
    // Served before the stream: what the receiver answered while being
    // configured.
    QByteArray replies;
    // While set, the port plays a receiver under configuration: writes are answered and the stream
    // is held back. Clearing it lets the stream flow.
    std::function<QByteArray(const uint8_t* data, int length)> answer;
    int position = 0;
    // Counts bytes of the stream only, not those of replies.
    int64_t bytesRead = 0;
    int frames = 0;

    static int callback(GPSCallbackType type, void* data, int length, void* user)
    {
        auto* port = static_cast<MemoryPort*>(user);
        switch (type) {
        case GPSCallbackType::ReadData: {
            if (!port->replies.isEmpty()) {
                // A reply longer than the caller's buffer is handed out over several reads.
                const int count = std::min(length, int(port->replies.size()));
                std::memcpy(data, port->replies.constData(), size_t(count));
                port->replies.remove(0, count);
                return count;
            }
            if (port->answer) {
                // Reports that nothing has arrived, so configuring does not use up the stream.
                return 0;
            }
            // Wraps only between reads: with 100 bytes left and room for 256, this read returns
            // 100 and the next starts at the beginning.
            if (port->position >= port->stream.size()) {
                port->position = 0;
            }
            const int count = std::min(length, int(port->stream.size()) - port->position);
            std::memcpy(data, port->stream.constData() + port->position, size_t(count));
            port->position += count;
            port->bytesRead += count;
            return count;
        }
        case GPSCallbackType::RTCMMessage:
            ++port->frames;
            return 0;
        case GPSCallbackType::WriteData:
            if (port->answer) {
                // Appended, not assigned, so that answers to several writes queue up in order.
                port->replies += port->answer(static_cast<const uint8_t*>(data), length);
            }
            return length;
        default:
            return length;
        }
    }
};

void BM_GPSDriverAshtech_decodeStream(benchmark::State& state)
{
    MemoryPort port;
    port.stream = receiverSecond();
    GPSPositionRecord position{};
    GPSSatelliteRecord satellites{};
    GPSDriverAshtech driver(&MemoryPort::callback, &port, &position, &satellites);
    // Corrections mode, so that the frame parser runs; no receiver answers,
    // so the configuration fails at once after its first query.
    unsigned baudRate = 0;
    GPSHelper::GPSConfig config;
    config.outputMode = GPSHelper::GPSConfig::OutputMode::CorrectionsOnly;
    driver.configure(baudRate, config);
    // With no answer function set, the reads made by configure were served from the stream, so
    // rewind it and drop them from the count.
    port.position = 0;
    port.bytesRead = 0;

    for (auto _ : state) {
        benchmark::DoNotOptimize(driver.receive(1000));
    }
    const int64_t bytes = port.bytesRead;
    state.SetBytesProcessed(bytes);
    // kIsRate divides by the elapsed seconds: 1,152,000 bytes in one second give 100, a hundred
    // times the line's speed.
    state.counters["xLineRate"]
        = benchmark::Counter(double(bytes) / lineBytesPerSecond, benchmark::Counter::kIsRate);
}
// With UseRealTime the rates are based on wall-clock time, not processor time.
BENCHMARK(BM_GPSDriverAshtech_decodeStream)->UseRealTime();

void BM_RTCM3FrameParser_parseStream(benchmark::State& state)
{
    QByteArray stream;
    int seed = 0;
    for (int size : {19, 150, 180, 240, 300, 420, 600, 1023}) {
        stream += rtcmFrame(size, seed++);
    }
    RTCM3FrameParser parser;
    int frames = 0;
    for (auto _ : state) {
        for (char byte : stream) {
            // Any result but Incomplete ends a frame and is counted, whichever it is; the reset
            // readies the parser for the next one.
            if (parser.addByte(uint8_t(byte)) != RTCM3FrameParser::Result::Incomplete) {
                ++frames;
                parser.reset();
            }
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    state.counters["xLineRate"] = benchmark::Counter(double(state.iterations()) * stream.size() / lineBytesPerSecond,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RTCM3FrameParser_parseStream)->UseRealTime();

// u-blox and Septentrio receivers at the fastest line they are driven on.
constexpr double fastLineBytesPerSecond = 921600.0 / 10.0;

QByteArray ubxFrame(uint8_t messageClass, uint8_t id, const QByteArray& payload)
{
    QByteArray bytes;
    bytes.append(char(0xB5)).append(char(0x62)).append(char(messageClass)).append(char(id));
    bytes.append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8)).append(payload);
    // Two running 8-bit sums from the class byte to the end of the payload, skipping the two sync
    // bytes. For 05 01 02 00 06 01 they end at 0x0F and 0x38.
    uint8_t a = 0;
    uint8_t b = 0;
    for (int i = 2; i < bytes.size(); ++i) {
        a = uint8_t(a + uint8_t(bytes[i]));
        b = uint8_t(b + a);
    }
    return bytes.append(char(a)).append(char(b));
}

// A second of an F9P base at 10 Hz: NAV-PVT, NAV-HPPOSLLH, NAV-DOP each
// epoch, NAV-SAT with 20 satellites once, and its RTCM3 corrections.
QByteArray ubloxSecond()
{
    QByteArray pvt(92, '\0');
    pvt[20] = 3;    // fixType
    pvt[21] = 0x01; // gnssFixOK
    pvt[23] = 14;   // numSV
    // An 8-byte head and 12 bytes per satellite, 248 in all; the count at offset 5 must match the
    // blocks that follow.
    QByteArray sat(8 + 12 * 20, '\0');
    sat[5] = 20;
    for (int i = 0; i < 20; ++i) {
        sat[8 + 12 * i + 1] = char(i + 1);
    }
    QByteArray stream;
    int seed = 0;
    for (int epoch = 0; epoch < 10; ++epoch) {
        stream += ubxFrame(0x01, 0x07, pvt);
        stream += ubxFrame(0x01, 0x14, QByteArray(36, '\0'));
        stream += ubxFrame(0x01, 0x04, QByteArray(18, '\0'));
        if (epoch == 0) {
            stream += ubxFrame(0x01, 0x35, sat);
        }
        // Payloads are 19 bytes in the first epoch, then grow from 140 to 300 in steps of 20.
        stream += rtcmFrame(epoch == 0 ? 19 : 120 + epoch * 20, seed++);
    }
    return stream;
}

// Three NAV messages and one RTCM3 frame per epoch, plus the single NAV-SAT: 41. It must follow
// changes to ubloxSecond, or allocsPerFrame is skewed.
constexpr int ubloxMessagesPerSecond = 10 * 4 + 1;

// Acknowledges every configuration message and names an F9P.
QByteArray ubloxAnswer(const uint8_t* data, int length)
{
    // Reacts only to a write of exactly the six header bytes, so payload and checksum written
    // separately draw no second answer. The length test comes first and guards the indexing below.
    if (length != 6 || data[0] != 0xB5) {
        return {};
    }
    if (data[2] == 0x0A && data[3] == 0x04) {
        QByteArray monVer(30 + 10 + 30, '\0');
        // Both replacements are as long as the text they overwrite, 8 and 11 bytes, so the payload
        // keeps its 70 bytes and its field offsets.
        monVer.replace(30, 8, "00190000");
        monVer.replace(40, 11, "MOD=ZED-F9P");
        return ubxFrame(0x0A, 0x04, monVer);
    }
    if (data[2] == 0x06) {
        // The acknowledgement carries the class and id of the message it confirms.
        return ubxFrame(0x05, 0x01, QByteArray().append(char(data[2])).append(char(data[3])));
    }
    return {};
}

void reportDecoding(benchmark::State& state, int64_t bytes, int64_t allocated, double messages)
{
    state.SetBytesProcessed(bytes);
    state.counters["xLineRate"]
        = benchmark::Counter(double(bytes) / fastLineBytesPerSecond, benchmark::Counter::kIsRate);
    // Zero messages, when nothing was decoded, would otherwise divide by zero.
    state.counters["allocsPerFrame"] = messages > 0 ? double(allocated) / messages : 0.0;
}

// Configures the driver to send corrections while the port answers for the
// receiver, then decodes the port's stream over and over; the first pass
// sizes the buffers and stays out of the measurement.
void measureDecoding(benchmark::State& state, MemoryPort& port, GPSHelper& driver, int messagesPerStream)
{
    unsigned baudRate = 0;
    GPSHelper::GPSConfig config;
    config.outputMode = GPSHelper::GPSConfig::OutputMode::CorrectionsOnly;
    if (driver.configure(baudRate, config) != 0) {
        state.SkipWithError("the driver was not configured");
        return;
    }
    // Switches the port from answering to streaming; leftover replies are dropped, as they would
    // be served ahead of the stream.
    port.answer = nullptr;
    port.replies.clear();
    // Ends only if receive keeps reading from the port, as bytesRead advances nowhere else.
    while (port.bytesRead < port.stream.size()) {
        driver.receive(1000);
    }
    // Only the count restarts. The position stays, so the driver carries on without a break in the
    // data.
    port.bytesRead = 0;
    const int64_t allocatedBefore = allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(driver.receive(1000));
    }
    const int64_t allocated = allocations - allocatedBefore;
    // Messages are inferred from the bytes served: two and a half passes over a 41-message stream
    // count as 102.5.
    reportDecoding(state, port.bytesRead, allocated, double(port.bytesRead) / port.stream.size() * messagesPerStream);
}

void BM_GPSDriverUBX_decodeStream(benchmark::State& state)
{
    GPSTiming timing;
    timing.ubxFlushMs = 0;
    GPSTiming::set(timing);
    MemoryPort port;
    port.stream = ubloxSecond();
    port.answer = ubloxAnswer;
    GPSPositionRecord position{};
    GPSSatelliteRecord satellites{};
    GPSDriverUBX driver(&MemoryPort::callback, &port, &position, &satellites);
    driver.setSurveyInSpecs(20000, 180);
    measureDecoding(state, port, driver, ubloxMessagesPerSecond);
}
BENCHMARK(BM_GPSDriverUBX_decodeStream)->UseRealTime();

// A 16-bit CRC with polynomial 0x1021, start value 0, highest bit first. The single byte 0x01 is
// shifted up to 0x8000 and on the eighth step gives 0x1021.
uint16_t sbfCrc(const QByteArray& bytes)
{
    uint16_t crc = 0;
    for (const char byte : bytes) {
        // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the CRC.
        crc ^= uint16_t(uint8_t(byte) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
        }
    }
    return crc;
}

// The length counts the whole block, header included, and must be at least 15 because byte 14 is
// written. Numbers are stored low byte first: id 4007 (0x0FA7) becomes A7, 0F.
QByteArray sbfBlock(uint16_t id, int length)
{
    QByteArray bytes(length, '\0');
    bytes[0] = '$';
    bytes[1] = '@';
    bytes[4] = char(id & 0xFF);
    bytes[5] = char(id >> 8);
    bytes[6] = char(length & 0xFF);
    bytes[7] = char(length >> 8);
    bytes[14] = 4; // RTK fixed
    // Covers everything after the sync and CRC bytes, so it has to come after the other fields are
    // filled in.
    const uint16_t crc = sbfCrc(bytes.mid(4));
    bytes[2] = char(crc & 0xFF);
    bytes[3] = char(crc >> 8);
    return bytes;
}

// A second of a Septentrio receiver at 10 Hz: PVTGeodetic and DOP each
// epoch, VelCovGeodetic, and RTCM3 corrections.
QByteArray septentrioSecond()
{
    QByteArray stream;
    int seed = 0;
    for (int epoch = 0; epoch < 10; ++epoch) {
        stream += sbfBlock(4001, 32);
        stream += sbfBlock(5908, 56);
        stream += sbfBlock(4007, 96);
        stream += rtcmFrame(epoch == 0 ? 19 : 120 + epoch * 20, seed++);
    }
    return stream;
}

// Three blocks and one RTCM3 frame per epoch; keep it in step with septentrioSecond.
constexpr int septentrioMessagesPerSecond = 10 * 4;

void BM_GPSDriverSBF_decodeStream(benchmark::State& state)
{
    GPSTiming timing;
    timing.sbfReplyWindowMs = 1;
    GPSTiming::set(timing);
    MemoryPort port;
    port.stream = septentrioSecond();
    // Every write gets the same approval and prompt, whatever the command was.
    port.answer = [](const uint8_t*, int) { return QByteArray("$R: ok\r\nCOM1>"); };
    GPSPositionRecord position{};
    GPSSatelliteRecord satellites{};
    GPSDriverSBF driver(&MemoryPort::callback, &port, &position, &satellites);
    measureDecoding(state, port, driver, septentrioMessagesPerSecond);
}
BENCHMARK(BM_GPSDriverSBF_decodeStream)->UseRealTime();

} // namespace
