/*
 * Receives one onboard log into its output file, chunk by chunk. After open has sized the file,
 * writeBlock takes the current chunk's blocks in any order and sets one bit for each.
 * firstMissingBins shows which blocks are still wanted. advanceChunk does not check that the chunk
 * is full, so callers test chunkComplete first. finish or discard ends the transfer.
 */
#include "LogTransfer.h"

#include "TavStreamedFile.h"

#include <QFileInfo>

LogTransfer::LogTransfer(quint16 entryId, TavLogEntry* entry, quint32 logSize)
    : _entryId(entryId)
    , _entry(entry)
    , _logSize(logSize)
{
}

LogTransfer::OpenResult LogTransfer::open(const QString& path, QString& errorString)
{
    _file.setFileName(path);
    _fileName = QFileInfo(path).fileName();
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        errorString = _file.errorString();
        return OpenResult::CreateFailed;
    }
    if (!_file.resize(_logSize)) {
        errorString = _file.errorString();
        discard();
        return OpenResult::AllocateFailed;
    }
    _bins = QBitArray(_binsInChunk(_currentChunk));
    rateTimer.start();
    return OpenResult::Opened;
}

void LogTransfer::setStatus(const QString& status)
{
    if (_entry) _entry->setStatus(status);
}

bool LogTransfer::finish(QString& errorString)
{
    return TavStreamedFile::finish(_file, errorString);
}

void LogTransfer::discard()
{
    _file.close();
    if (_file.exists()) _file.remove();
}

int LogTransfer::_binsInChunk(quint32 chunk) const
{
    const quint64 chunkStart = quint64(chunk) * chunkSize;
    // Returning here also keeps the subtraction below from wrapping.
    if (chunkStart >= _logSize) return binsPerChunk;
    // Rounds up so that a partial last block gets a bit. A log of 46180 bytes leaves 100 for chunk
    // 1, and (100 + 89) / 90 gives 2 blocks.
    const quint64 blocksToEnd = (_logSize - chunkStart + blockSize - 1) / blockSize;
    return int(qMin<quint64>(blocksToEnd, binsPerChunk));
}

quint32 LogTransfer::_chunkCount() const
{
    return quint32((quint64(_logSize) + chunkSize - 1) / chunkSize);
}

bool LogTransfer::chunkComplete() const
{
    // Also true before open, while the array is still empty.
    return _bins.count(true) == _bins.size();
}

bool LogTransfer::complete() const
{
    if (_logSize == 0) return true;
    return chunkComplete() && _currentChunk + 1 == _chunkCount();
}

void LogTransfer::advanceChunk()
{
    ++_currentChunk;
    _bins = QBitArray(_binsInChunk(_currentChunk));
}

QPair<int, int> LogTransfer::firstMissingBins() const
{
    int start = 0;
    while (start < _bins.size() && _bins.testBit(start)) ++start;
    // Bits 1, 1, 0, 0, 1 give {2, 4}. A full chunk gives an empty range, with both ends at the
    // array's size.
    int end = start;
    while (end < _bins.size() && !_bins.testBit(end)) ++end;
    return {start, end};
}

LogTransfer::BlockResult LogTransfer::writeBlock(quint32 offset, int count, const char* data)
{
    if (offset % blockSize != 0) return BlockResult::Misaligned;
    // A block that starts at the end holds nothing of the log either.
    if (offset >= _logSize) return BlockResult::BeyondLog;
    const quint32 chunk = offset / chunkSize;
    if (chunk != _currentChunk) return BlockResult::OtherChunk;
    // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap past this test.
    if (count <= 0 || count > blockSize || quint64(offset) + quint64(count) > _logSize) return BlockResult::Oversized;

    // Offset 46260 lies in chunk 1, 180 bytes in, which is bin 2.
    const int bin = int((offset - chunk * chunkSize) / blockSize);
    if (_file.pos() != offset && !_file.seek(offset)) {
        _errorString = TavStreamedFile::writeError(_file);
        return BlockResult::FileError;
    }
    if (!TavStreamedFile::write(_file, data, count, _errorString)) return BlockResult::FileError;

    rateBytes += quint64(count);
    // A repeated block is on disk already and adds nothing to the file.
    if (!_bins.testBit(bin)) _written += quint32(count);
    // Set last, because the test above needs the old bit and a failed write must leave the block
    // missing.
    _bins.setBit(bin);
    return BlockResult::Written;
}
