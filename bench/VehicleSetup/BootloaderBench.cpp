#include "Bootloader.h"

#include "BootloaderCrc.h"
#include "FirmwareImage.h"
#include "SimulatedBootloader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <zlib.h>

// The image CRC the ground station folds while it programs, and a whole
// program-and-verify through the simulated board on a pseudo-terminal.
namespace {

constexpr int crcImageBytes = 1536 * 1024;
constexpr quint32 crcFlashBytes = 2 * 1024 * 1024;
constexpr int programImageBytes = 1024 * 1024;
constexpr quint32 programFlashBytes = 2 * 1024 * 1024;
constexpr quint8 erasedFlashByte = 0xFF;

// On the wire, each chunk of 64 data bytes costs 68 bytes sent and a 2-byte
// reply, at 10 bits per byte on a 115200-baud line.
constexpr double wireBitsPerSecond = 115200.0;
constexpr double wireBitsPerByte = 10.0;
constexpr double chunkDataBytes = 64.0;
constexpr double chunkWireBytes = 68.0 + 2.0;
constexpr double wireBoundBytesPerSecond = chunkDataBytes * wireBitsPerSecond / (chunkWireBytes * wireBitsPerByte);

// Short enough that the pause after the boot command barely counts, long
// enough for a busy machine to answer every command.
constexpr double benchTimeoutScale = 0.05;

QByteArray imageBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131) >> 3);
    }
    return bytes;
}

// The image CRC with its fill to the flash size, against zlib's crc32 over
// the same bytes: "ratio" is the image CRC's MB/s over zlib's.
void BM_BootloaderCrc_imageWithFill(benchmark::State& state)
{
    const QByteArray image = imageBytes(crcImageBytes);
    const QByteArray flash = image + QByteArray(static_cast<int>(crcFlashBytes) - crcImageBytes, '\xFF');
    double crcSeconds = 0;
    double zlibSeconds = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        BootloaderCrc crc;
        crc.add(image.constData(), image.size());
        crc.addRepeated(erasedFlashByte, crcFlashBytes - static_cast<quint32>(crcImageBytes));
        benchmark::DoNotOptimize(crc.value());
        crcSeconds += timer.nsecsElapsed() / 1.0e9;

        timer.start();
        const uLong zlibCrc =
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(flash.constData()), static_cast<uInt>(flash.size()));
        benchmark::DoNotOptimize(zlibCrc);
        zlibSeconds += timer.nsecsElapsed() / 1.0e9;
    }
    const double megabytes = double(crcFlashBytes) * double(state.iterations()) / 1.0e6;
    const double crcRate = crcSeconds > 0 ? megabytes / crcSeconds : 0;
    const double zlibRate = zlibSeconds > 0 ? megabytes / zlibSeconds : 0;
    state.counters["image_crc_MB_per_s"] = crcRate;
    state.counters["zlib_crc32_MB_per_s"] = zlibRate;
    state.counters["ratio"] = zlibRate > 0 ? crcRate / zlibRate : 0;
}

// Programs a 1 MB image into a fresh simulated board and verifies it by the
// board's CRC: "ratio" is the bytes/s achieved over what a 115200-baud line
// could carry of the same chunks.
void BM_Bootloader_programAndVerify(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.bin"));
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(imageBytes(programImageBytes)) != programImageBytes) {
        state.SkipWithError("the image file could not be written");
        return;
    }
    file.close();
    FirmwareImage image(FirmwareImage::MetaDataFiles{}, nullptr);
    if (!image.load(path, 0)) {
        state.SkipWithError("the image did not load");
        return;
    }
    Bootloader::setTimeoutScale(benchTimeoutScale);

    double seconds = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        SimulatedBootloaderDevice::Config config;
        config.flashSize = programFlashBytes;
        SimulatedBootloader board(config);
        QString errorString;
        Bootloader bootloader(false, nullptr);
        quint32 revision = 0;
        quint32 boardId = 0;
        quint32 flashSize = 0;
        if (!board.start(errorString) || !bootloader.open(board.portName()) ||
            !bootloader.getBoardInfo(revision, boardId, flashSize) || !bootloader.erase()) {
            state.SkipWithError("the simulated board was not ready");
            break;
        }
        timer.start();
        const bool flashed = bootloader.program(&image) && bootloader.verify(&image);
        seconds += timer.nsecsElapsed() / 1.0e9;
        if (!flashed) {
            state.SkipWithError(qPrintable(bootloader.errorString()));
            break;
        }
    }
    Bootloader::setTimeoutScale(1.0);
    const double rate = seconds > 0 ? double(programImageBytes) * double(state.iterations()) / seconds : 0;
    state.counters["bytes_per_s"] = rate;
    state.counters["wire_bound_bytes_per_s"] = wireBoundBytesPerSecond;
    state.counters["ratio"] = rate / wireBoundBytesPerSecond;
}

} // namespace

BENCHMARK(BM_BootloaderCrc_imageWithFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bootloader_programAndVerify)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
