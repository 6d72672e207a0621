#include "GPSDriverAshtech.h"
#include "GPSRecords.h"
#include "RTCM3FrameParser.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

// The receiver's byte stream decoded at top speed: a second of an MB-Two
// base station (positions at 20 Hz, satellites, the RTCM3 corrections) fed
// to the driver from memory. The line it normally arrives on carries
// 115200 baud, 11520 bytes a second; the ratio is how far the decoding
// outruns it.
namespace {

constexpr double lineBytesPerSecond = 115200.0 / 10.0;

QByteArray sentence(const QByteArray& body)
{
    uint8_t checksum = 0;
    for (int i = 1; i < body.size(); ++i) {
        checksum ^= uint8_t(body[i]);
    }
    return body + '*' + QByteArray::number(checksum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

QByteArray rtcmFrame(int payloadSize, int seed)
{
    QByteArray bytes;
    bytes.append(char(0xD3));
    bytes.append(char((payloadSize >> 8) & 0x03));
    bytes.append(char(payloadSize & 0xFF));
    for (int i = 0; i < payloadSize; ++i) {
        bytes.append(char((seed * 31 + i * 7) & 0xFF));
    }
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
    int position = 0;
    int64_t bytesRead = 0;
    int frames = 0;

    static int callback(GPSCallbackType type, void* data, int length, void* user)
    {
        auto* port = static_cast<MemoryPort*>(user);
        switch (type) {
        case GPSCallbackType::ReadData: {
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
    port.position = 0;
    port.bytesRead = 0;

    for (auto _ : state) {
        benchmark::DoNotOptimize(driver.receive(1000));
    }
    const int64_t bytes = port.bytesRead;
    state.SetBytesProcessed(bytes);
    state.counters["xLineRate"]
        = benchmark::Counter(double(bytes) / lineBytesPerSecond, benchmark::Counter::kIsRate);
}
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

} // namespace
