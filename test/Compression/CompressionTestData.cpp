/*
 * Builds compressed and plain byte buffers in memory and moves them to and from disk. Two
 * streaming encoders, one on liblzma and one on zlib, do the compression, while the public
 * functions choose the input chunk, total size and format. The encoders replay one chunk until the
 * size is reached, so a huge input of zeros costs one chunk of memory plus the compressed result.
 * Failure shows as an empty array or false.
 */
#include "CompressionTestData.h"

#include <QFile>

#include <zlib.h>

#include <array>

namespace CompressionTestData {

namespace {

constexpr qint64 chunkSize = 1024 * 1024;
constexpr uint32_t xzPreset = 1;

// Runs an xz encoder over `size` bytes taken from `chunk` again and again.
QByteArray xzEncode(const char* chunk, qint64 chunkBytes, qint64 size, lzma_check check)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_easy_encoder(&stream, xzPreset, check) != LZMA_OK) {
        return QByteArray();
    }
    QByteArray result;
    std::array<uint8_t, 64 * 1024> output;
    qint64 remaining = size;
    lzma_ret ret = LZMA_OK;
    while (ret != LZMA_STREAM_END) {
        // Refills only once the encoder has used up the last chunk. With 1 MiB chunks and a size
        // of 2.5 MiB, the refills are 1, 1 and 0.5 MiB.
        if (stream.avail_in == 0 && remaining > 0) {
            const qint64 count = qMin(remaining, chunkBytes);
            stream.next_in = reinterpret_cast<const uint8_t*>(chunk);
            stream.avail_in = static_cast<size_t>(count);
            remaining -= count;
        }
        stream.next_out = output.data();
        stream.avail_out = output.size();
        // The switch to LZMA_FINISH comes when no input is left and then holds, as liblzma
        // requires, while further passes drain the output.
        ret = lzma_code(&stream, remaining > 0 || stream.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
            result.clear();
            break;
        }
        result.append(reinterpret_cast<const char*>(output.data()), int(output.size() - stream.avail_out));
    }
    lzma_end(&stream);
    return result;
}

// Same loop as xzEncode; `windowBits` also selects the zlib, gzip or raw deflate wrapper.
QByteArray deflateEncode(const char* chunk, qint64 chunkBytes, qint64 size, int windowBits, int level)
{
    z_stream stream = {};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return QByteArray();
    }
    QByteArray result;
    std::array<unsigned char, 64 * 1024> output;
    qint64 remaining = size;
    int ret = Z_OK;
    while (ret != Z_STREAM_END) {
        if (stream.avail_in == 0 && remaining > 0) {
            const qint64 count = qMin(remaining, chunkBytes);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk));
            stream.avail_in = static_cast<uInt>(count);
            remaining -= count;
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        ret = deflate(&stream, remaining > 0 || stream.avail_in > 0 ? Z_NO_FLUSH : Z_FINISH);
        if (ret == Z_STREAM_ERROR) {
            result.clear();
            break;
        }
        result.append(reinterpret_cast<const char*>(output.data()), int(output.size() - stream.avail_out));
    }
    deflateEnd(&stream);
    return result;
}

} // namespace

QByteArray pseudoRandomBytes(int size)
{
    QByteArray bytes(size, '\0');
    // The fixed seed makes every call with the same size return identical bytes.
    quint32 state = 0x12345678;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of this kind of generator repeat after short
        // periods.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

QByteArray xzCompress(const QByteArray& data, lzma_check check)
{
    return xzEncode(data.constData(), data.size(), data.size(), check);
}

QByteArray xzOfZeros(qint64 size)
{
    const QByteArray zeros(chunkSize, '\0');
    return xzEncode(zeros.constData(), zeros.size(), size, LZMA_CHECK_CRC64);
}

QByteArray deflateCompress(const QByteArray& data, int windowBits, int level)
{
    return deflateEncode(data.constData(), data.size(), data.size(), windowBits, level);
}

QByteArray gzipOfZeros(qint64 size)
{
    const QByteArray zeros(chunkSize, '\0');
    // 31 is the largest window, 15, plus 16 to request a gzip wrapper.
    return deflateEncode(zeros.constData(), zeros.size(), size, 31, Z_BEST_COMPRESSION);
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // Replaces existing content; a short write also returns false.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unopenable file and an empty one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace CompressionTestData
