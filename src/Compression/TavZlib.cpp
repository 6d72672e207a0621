#include "TavZlib.h"

#include "InflateFiles.h"

#include <QDebug>
#include <QString>

#include <zlib.h>

#include <array>

namespace TavZlib {

namespace {

constexpr qint64 bufferSize = 5120;
// A 32 KiB window (15) plus 16: the gzip wrapper only, so a zlib-wrapped or
// raw deflate stream is refused as a data error.
constexpr int gzipOnlyWindowBits = 15 + 16;

// Ends the inflation however decoding ends.
struct GzipInflater {
    GzipInflater() = default;
    ~GzipInflater() { inflateEnd(&stream); }
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    z_stream stream = {};
};

} // namespace

bool inflateGzipFile(const QString& inputFile, const QString& outputFile)
{
    InflateFiles files("TavZlib::inflateGzipFile", maxOutputBytes);
    if (!files.open(inputFile, outputFile)) {
        return false;
    }

    GzipInflater inflater;
    z_stream& stream = inflater.stream;
    const int initResult = inflateInit2(&stream, gzipOnlyWindowBits);
    if (initResult != Z_OK) {
        qWarning() << "TavZlib::inflateGzipFile: inflateInit2 failed:" << initResult;
        return false;
    }

    std::array<unsigned char, bufferSize> input;
    std::array<unsigned char, bufferSize> output;
    int result = Z_OK;

    while (result != Z_STREAM_END) {
        const qint64 count = files.read(input.data(), bufferSize);
        if (count < 0) {
            return false;
        }
        // Only the stream's own end proves that nothing is missing.
        if (count == 0) {
            qWarning() << "TavZlib::inflateGzipFile: input ended before the end of the gzip stream:" << inputFile;
            return false;
        }
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(count);

        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(bufferSize);
            result = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible: the output
            // filled up exactly as the input ran out, and more input is needed.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                qWarning() << "TavZlib::inflateGzipFile: inflate failed:" << result;
                return false;
            }
            if (!files.write(output.data(), bufferSize - static_cast<qint64>(stream.avail_out))) {
                return false;
            }
        } while (stream.avail_out == 0);
    }
    return files.commit();
}

} // namespace TavZlib
