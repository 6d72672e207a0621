/*
 * Measures the paths that read and store onboard logs, each as a multiple of the speed of its
 * source. Generated logs are written to a temporary file and parsed for camera triggers, with the
 * plain read of the file as the reference. The download and stream benchmarks write blocks to real
 * files and compare the throughput with the share of a serial link left after framing. Large
 * inputs are static, because the framework may call a benchmark function several times while it
 * settles on an iteration count.
 */
#include "LogTransfer.h"
#include "MAVLinkLogFiles.h"
#include "MAVLinkLogProcessor.h"
#include "PX4LegacyLogParser.h"
#include "PX4LegacyLogTestWriter.h"
#include "TriggerRecord.h"
#include "ULogParser.h"
#include "ULogTestWriter.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The onboard-log paths against the bounds they must outrun: the trigger
// parsers over a 100 MB log against reading that file into memory (the
// rate is reported as a multiple of the read rate measured in the same
// run), and the download and the stream recording against what a
// 921600-baud link can carry (10 bits a byte on the wire).
namespace {

constexpr qint64 logBytes = 100 * 1024 * 1024;
// 92,160 bytes per second.
constexpr double linkBytesPerSecond = 921600.0 / 10.0;
// A LOG_DATA frame: MAVLink 2 header 10, payload 97, checksum 2.
constexpr double logDataFrameBytes = 10 + 97 + 2;
// A LOGGING_DATA frame carries 249 log bytes in 255 of payload.
constexpr double loggingDataFrameBytes = 10 + 255 + 2;
constexpr int loggingDataBytes = 249;

// Writes one camera capture for every 19 sensor records and stops at the first record that reaches
// the size, so the result can exceed it slightly.
QByteArray uLogOfSize(qint64 size)
{
    ULogTestWriter writer;
    writer.addFormat(QStringLiteral("camera_capture"),
                     QStringLiteral("uint64_t timestamp;uint64_t timestamp_utc;uint32_t seq;double lat;double lon;"
                                    "float alt;float ground_distance;float[4] q;int8_t result;uint8_t[7] _padding0;"));
    writer.addFormat(QStringLiteral("sensor"), QStringLiteral("uint64_t timestamp;float[16] values;"));
    writer.addSubscription(1, QStringLiteral("camera_capture"));
    writer.addSubscription(2, QStringLiteral("sensor"));
    for (quint32 i = 0; writer.data().size() < size; ++i) {
        QByteArray payload;
        ULogTestWriter::appendValue<quint64>(payload, quint64(i) * 1000);
        if (i % 20 == 0) {
            // From here the values must follow the field order of the camera_capture format above,
            // as the payload carries no names.
            ULogTestWriter::appendValue<quint64>(payload, quint64(i) * 1000);
            ULogTestWriter::appendValue<quint32>(payload, i / 20);
            ULogTestWriter::appendDouble(payload, 47.3 + i * 1e-7);
            ULogTestWriter::appendDouble(payload, 8.5 + i * 1e-7);
            ULogTestWriter::appendFloat(payload, 500.0f);
            // Zeros for ground_distance, q, result and the padding. With the 40 bytes before them
            // the payload has 68.
            payload.append(QByteArray(4 + 16 + 1 + 7, '\0'));
            writer.addData(1, payload);
        } else {
            // 64 bytes fill the 16 floats of the sensor format.
            payload.append(QByteArray(64, char(i)));
            writer.addData(2, payload);
        }
    }
    return writer.data();
}

// One trigger for every 19 pairs of a position and another record, so the parser has to pass over
// far more than it collects.
QByteArray legacyLogOfSize(qint64 size)
{
    PX4LegacyLogTestWriter writer;
    for (qint32 i = 0; writer.data().size() < size; ++i) {
        if (i % 20 == 0) {
            writer.addTrigger(quint64(i) * 1000, i / 20);
        } else {
            writer.addPosition(473000000 + i, 85000000 + i, 500.0f);
            writer.addOther(40);
        }
    }
    return writer.data();
}

// One generated log on disk with the rate at which it is read back whole.
struct LogOnDisk {
    explicit LogOnDisk(const QByteArray& contents)
        : path(QDir(folder.path()).filePath(QStringLiteral("log")))
    {
        QFile file(path);
        // Stops the whole run, since a missing or short file would make every rate derived from it
        // meaningless.
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) std::abort();
        file.close();
        QElapsedTimer timer;
        timer.start();
        constexpr int reads = 3;
        for (int i = 0; i < reads; ++i) benchmark::DoNotOptimize(read().size());
        // Three reads of 100 MB in 0.15 s give 2000 MB per second.
        readBytesPerSecond = double(contents.size()) * reads / (double(timer.nsecsElapsed()) / 1e9);
    }

    // Returns an empty array if the file cannot be opened.
    QByteArray read() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Must stay declared before path, whose initializer uses it. The directory and the log in it
    // are removed with this object.
    QTemporaryDir folder;
    QString path;
    double readBytesPerSecond = 0;
};

// The read is part of the timed loop, so the result compares read plus parse with read alone. A
// parse that takes as long as the read gives about 0.5, and a parse that costs nothing gives about
// 1.
template<typename Parse>
void parseFromDisk(benchmark::State& state, const LogOnDisk& log, Parse parse)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray contents = log.read();
        // A fresh list for each pass keeps records from piling up across iterations.
        QList<TriggerRecord> records;
        benchmark::DoNotOptimize(parse(contents, records));
        benchmark::DoNotOptimize(records.size());
        bytes += contents.size();
    }
    state.SetBytesProcessed(bytes);
    state.counters["xFileRead"] =
        benchmark::Counter(double(bytes) / log.readBytesPerSecond, benchmark::Counter::kIsRate);
}

void BM_ULogParser_readTriggers(benchmark::State& state)
{
    static const LogOnDisk log(uLogOfSize(logBytes));
    parseFromDisk(state, log, [](const QByteArray& contents, QList<TriggerRecord>& records) {
        QString errorString;
        return ULogParser().readTriggers(contents, records, errorString);
    });
}
BENCHMARK(BM_ULogParser_readTriggers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PX4LegacyLogParser_readTriggers(benchmark::State& state)
{
    static const LogOnDisk log(legacyLogOfSize(logBytes));
    parseFromDisk(state, log, [](const QByteArray& contents, QList<TriggerRecord>& records) {
        return PX4LegacyLogParser::readTriggers(contents, records);
    });
}
BENCHMARK(BM_PX4LegacyLogParser_readTriggers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each received LOG_DATA: checked, placed and written at its offset in the
// preallocated file, in chunk after chunk of a 4.6 MB log.
void BM_LogTransfer_writeBlock(benchmark::State& state)
{
    constexpr quint32 logSize = 100 * LogTransfer::chunkSize;
    const QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("log_0.ulg"));
    const QByteArray block(LogTransfer::blockSize, 'L');
    auto transfer = std::make_unique<LogTransfer>(0, nullptr, logSize);
    QString errorString;
    // After SkipWithError the loop below runs no iteration, so no block goes to a file that failed
    // to open.
    if (transfer->open(path, errorString) != LogTransfer::OpenResult::Opened) {
        state.SkipWithError("cannot create the log file");
    }
    quint32 offset = 0;
    for (auto _ : state) {
        // Blocks arrive in order and without gaps, so each chunk fills before the next begins.
        benchmark::DoNotOptimize(transfer->writeBlock(offset, LogTransfer::blockSize, block.constData()));
        offset += LogTransfer::blockSize;
        // Whether the whole log is complete matters only at the end of a chunk. An unfinished log
        // moves on to its next chunk, while a finished one starts over.
        if (!transfer->chunkComplete()) continue;
        if (transfer->complete()) {
            // The assignment destroys the finished transfer before the same path is opened again.
            // The offset has to return to zero with it. This restart is timed too, spread over the
            // blocks of 100 chunks.
            transfer = std::make_unique<LogTransfer>(0, nullptr, logSize);
            transfer->open(path, errorString);
            offset = 0;
        } else {
            transfer->advanceChunk();
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the whole frame of 109 bytes and not just its log data, because the link has to carry
    // all of it. The link can bring about 845 such frames per second, which corresponds to 1.
    state.counters["xLinkRate"] = benchmark::Counter(
        double(state.iterations()) * logDataFrameBytes / linkBytesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogTransfer_writeBlock)->UseRealTime();

// A recorded stream: a ULog cut into 249-byte payloads, numbered, each with
// the offset of its first message start, written to a file.
struct RecordedPayload {
    // The position of the first message start is counted from the beginning of data, or is the
    // noMessageStart marker if no message begins there.
    quint16 sequence;
    quint8 firstMessage;
    QByteArray data;
};

// Walks the log's message headers alongside the cuts. A ULog message has 3 bytes of header, the
// first two giving the size of what follows, and the messages begin after the 16-byte file header.
QList<RecordedPayload> recordedStream(const QByteArray& ulog)
{
    constexpr int fileHeaderSize = 16;
    QList<RecordedPayload> payloads;
    int nextMessage = fileHeaderSize;
    for (int at = 0; at < ulog.size(); at += loggingDataBytes) {
        const int end = qMin(at + loggingDataBytes, int(ulog.size()));
        // Moves to the first message that starts at or after this cut. With the cut at 249 and a
        // message of size 74 at 240, the next one starts at 240 + 3 + 74 = 317, so the payload
        // records 68. The second condition keeps the size from being read past the end of the log.
        while (nextMessage < at && nextMessage + 3 <= ulog.size()) {
            nextMessage += 3 + qFromLittleEndian<quint16>(ulog.constData() + nextMessage);
        }
        // A message that covers the whole payload leaves no start in it. Real offsets reach 248 at
        // most, so they fit in one byte.
        const quint8 first = nextMessage < end ? quint8(nextMessage - at) : MAVLinkLogProcessor::noMessageStart;
        // 8 MB makes about 33,700 payloads, so the 16-bit number does not wrap within the stream.
        payloads.append({quint16(payloads.size()), first, ulog.mid(at, end - at)});
    }
    return payloads;
}

void BM_MAVLinkLogProcessor_processStreamData(benchmark::State& state)
{
    static const QList<RecordedPayload> stream = recordedStream(uLogOfSize(8 * 1024 * 1024));
    const QTemporaryDir folder;
    int64_t bytes = 0;
    for (auto _ : state) {
        // Creating the file is kept out of the measurement, while the writes and the close are
        // timed.
        state.PauseTiming();
        MAVLinkLogProcessor processor;
        if (!processor.create(nullptr, folder.path(), 1)) state.SkipWithError("cannot create the log file");
        // Takes ownership of the record, which is then deleted at the end of each iteration,
        // before the processor.
        std::unique_ptr<MAVLinkLogFiles> record(processor.record());
        state.ResumeTiming();
        for (const RecordedPayload& payload : stream) {
            benchmark::DoNotOptimize(processor.processStreamData(payload.sequence, payload.firstMessage, payload.data));
            bytes += payload.data.size();
        }
        processor.close();
    }
    state.SetBytesProcessed(bytes);
    // 92,160 / 267 * 249 is about 85,900 log bytes per second. Only log bytes are counted on both
    // sides, so the framing reduces what the link can deliver.
    const double linkLogBytesPerSecond = linkBytesPerSecond / loggingDataFrameBytes * loggingDataBytes;
    state.counters["xLinkRate"] =
        benchmark::Counter(double(bytes) / linkLogBytesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MAVLinkLogProcessor_processStreamData)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
