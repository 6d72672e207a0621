#pragma once

#include <QBitArray>
#include <QElapsedTimer>
#include <QFile>
#include <QPair>
#include <QPointer>
#include <QString>

#include "TavLogEntry.h"

// One onboard log being received: its output file, preallocated to the log's
// size, and which 90-byte blocks of the current 46080-byte chunk have arrived.
class LogTransfer
{
public:
    static constexpr int blockSize = 90;
    static constexpr int binsPerChunk = 512;
    static constexpr quint32 chunkSize = quint32(blockSize) * binsPerChunk;

    enum class BlockResult {
        Written,
        Misaligned,    // not at a block boundary
        BeyondLog,     // starts past the log's end
        OtherChunk,    // belongs to a chunk other than the current one
        Oversized,     // more than one block, or reaching past the log's end
        FileError,     // the file could not be positioned or written
    };

    enum class OpenResult {
        Opened,
        CreateFailed,    // the file could not be created
        AllocateFailed,  // the file could not be grown to the log's size; it is removed
    };

    // entryId is the log's id as the vehicle numbers it.
    LogTransfer(quint16 entryId, TavLogEntry* entry, quint32 logSize);

    // Creates the file, truncating any old one, at the log's size.
    OpenResult open(const QString& path, QString& errorString);
    // Closes the file once every byte is on the disk; false, with the
    // system's reason, when the last of them could not be written.
    bool finish(QString& errorString);
    // Closes and deletes the output file, as for a log not received whole.
    void discard();

    // Stores one block, marking it received only once it is on disk.
    BlockResult writeBlock(quint32 offset, int count, const char* data);

    bool chunkComplete() const;
    bool hasBin(int bin) const { return bin >= 0 && bin < _bins.size() && _bins.testBit(bin); }
    // An empty log is complete before any block arrives.
    bool complete() const;
    void advanceChunk();
    // The first run of missing blocks of the current chunk, [start, end).
    QPair<int, int> firstMissingBins() const;

    quint16 entryId() const { return _entryId; }
    // Null once the list the entry belonged to has been cleared.
    TavLogEntry* entry() const { return _entry; }
    // Shown on the entry while it still exists.
    void setStatus(const QString& status);
    quint32 currentChunk() const { return _currentChunk; }
    int bins() const { return _bins.size(); }
    quint32 written() const { return _written; }
    QString fileName() const { return _fileName; }
    QString filePath() const { return _file.fileName(); }
    // The system's reason for the last FileError.
    QString errorString() const { return _errorString; }

    // Rate bookkeeping for the progress text.
    quint64 rateBytes = 0;
    double rateAverage = 0;
    QElapsedTimer rateTimer;

private:
    int _binsInChunk(quint32 chunk) const;
    quint32 _chunkCount() const;

    quint16 _entryId = 0;
    QPointer<TavLogEntry> _entry;
    quint32 _logSize = 0;
    quint32 _currentChunk = 0;
    QBitArray _bins;
    QFile _file;
    QString _fileName;
    QString _errorString;
    quint32 _written = 0;
};
