/*
 * Decodes an .xz file through liblzma in small fixed pieces, so neither file is ever held whole in
 * memory. InflateFiles reads the input and writes the size-limited output, while the loop in
 * inflateLZMAFile refills one buffer, runs the decoder and drains the other. The loop ends on a
 * read or write failure or on a final decoder result, and only a fully decoded stream reaches
 * commit().
 */
#include "TavLZMA.h"

#include "InflateFiles.h"

#include <QDebug>
#include <QString>

#include <lzma.h>

#include <array>

namespace TavLZMA {

namespace {

constexpr qint64 bufferSize = 4096;

// Ends the decoder however decoding ends.
struct XzDecoder {
    XzDecoder() = default;
    ~XzDecoder() { lzma_end(&stream); }
    // A copy would share the decoder's internal state, and both destructors would free it.
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;

    // This initial value makes lzma_end() valid even when setting up the decoder failed.
    lzma_stream stream = LZMA_STREAM_INIT;
};

// The outcome of a decoder result that ends decoding, with its warning.
bool finalResult(lzma_ret result)
{
    switch (result) {
    case LZMA_STREAM_END:
        return true;
    case LZMA_MEM_ERROR:
        qWarning() << "TavLZMA::inflateLZMAFile: Memory allocation failed";
        break;
    case LZMA_MEMLIMIT_ERROR:
        qWarning() << "TavLZMA::inflateLZMAFile: Memory usage limit reached";
        break;
    case LZMA_FORMAT_ERROR:
        qWarning() << "TavLZMA::inflateLZMAFile: Not a .xz file";
        break;
    case LZMA_OPTIONS_ERROR:
        qWarning() << "TavLZMA::inflateLZMAFile: Unsupported options in the .xz headers";
        break;
    case LZMA_DATA_ERROR:
    case LZMA_BUF_ERROR: // no progress possible: the input ended inside the stream
        qWarning() << "TavLZMA::inflateLZMAFile: File is corrupt";
        break;
    // LZMA_OK would land here too, so both callers handle it before calling.
    default:
        qWarning() << "TavLZMA::inflateLZMAFile: Bug!";
        break;
    }
    return false;
}

} // namespace

bool inflateLZMAFile(const QString& inputFile, const QString& outputFile)
{
    InflateFiles files("TavLZMA::inflateLZMAFile", maxOutputBytes);
    if (!files.open(inputFile, outputFile)) {
        return false;
    }

    XzDecoder decoder;
    lzma_stream& stream = decoder.stream;
    // Told about an unknown check type, the decoder goes on without verifying.
    const lzma_ret initResult = lzma_stream_decoder(&stream, memoryLimitBytes, LZMA_TELL_UNSUPPORTED_CHECK);
    if (initResult != LZMA_OK) {
        return finalResult(initResult);
    }

    std::array<uint8_t, bufferSize> input;
    std::array<uint8_t, bufferSize> output;
    stream.next_out = output.data();
    stream.avail_out = output.size();
    lzma_action action = LZMA_RUN;

    for (;;) {
        // Refills only once the decoder has used up the buffer, as reading earlier would overwrite
        // bytes it still needs.
        if (stream.avail_in == 0 && action == LZMA_RUN) {
            const qint64 count = files.read(input.data(), bufferSize);
            if (count < 0) {
                return false;
            }
            stream.next_in = input.data();
            stream.avail_in = static_cast<size_t>(count);
            // LZMA_FINISH tells the decoder that no more input follows, so a truncated file ends
            // in an error instead of waiting for more.
            if (count == 0) {
                action = LZMA_FINISH;
            }
        }

        const lzma_ret result = lzma_code(&stream, action);

        // Drained before the result is examined, so the next call has room. An output of 10000
        // bytes leaves here as two full buffers of 4096, and the remaining 1808 are written as
        // pending below.
        if (stream.avail_out == 0) {
            if (!files.write(output.data(), bufferSize)) {
                return false;
            }
            stream.next_out = output.data();
            stream.avail_out = output.size();
        }

        if (result == LZMA_UNSUPPORTED_CHECK) {
            qWarning() << "TavLZMA::inflateLZMAFile: Unsupported check; not verifying file integrity";
        } else if (result != LZMA_OK) {
            const qint64 pending = bufferSize - static_cast<qint64>(stream.avail_out);
            if (!files.write(output.data(), pending)) {
                return false;
            }
            // The order matters: after a decoding error commit() is not called, so the bytes
            // written so far never replace the target.
            return finalResult(result) && files.commit();
        }
    }
}

} // namespace TavLZMA
