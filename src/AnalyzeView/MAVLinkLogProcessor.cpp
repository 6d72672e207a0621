/*
 * Turns the numbered payloads of a vehicle's log stream into a valid ULog file. The caller runs
 * create, then processStreamData per payload, then finish. Payload borders do not match message
 * borders, so an incomplete message waits in _pending until its rest arrives. Where payloads were
 * lost, a dropout message is written and the cut message dropped.
 */
#include "MAVLinkLogProcessor.h"

#include "MAVLinkLogFiles.h"
#include "MAVLinkLogManager.h"
#include "TavStreamedFile.h"
#include "ULogParser.h"

#include <QDateTime>
#include <QtEndian>

#include <limits>

namespace {

// Half the sequence space: a payload further ahead than this is taken for an
// old one that arrived late.
constexpr int sequenceHalfRange = 32768;
constexpr int sequenceMax = 65535;
constexpr int maxDropoutCount = 25;
constexpr int dropoutMsPerMessage = 10;
constexpr int maxMessageSize = std::numeric_limits<quint16>::max() + ULogParser::messageHeaderSize;

} // namespace

MAVLinkLogProcessor::~MAVLinkLogProcessor()
{
    close();
}

// The millisecond time keeps names of one vehicle apart, and padding turns vehicle 7 into 007 so
// that names sort correctly. The record is made only once the file is open.
bool MAVLinkLogProcessor::create(MAVLinkLogManager* manager, const QString& folder, quint8 vehicleId)
{
    _fileName = QStringLiteral("%1/%2-%3.ulg")
                    .arg(folder)
                    .arg(vehicleId, 3, 10, QLatin1Char('0'))
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz")));
    _file.setFileName(_fileName);
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(MAVLinkLogManagerLog) << "Could not open" << _fileName << _file.errorString();
        return false;
    }
    _record = new MAVLinkLogFiles(manager, _fileName, true);
    _record->setWriting(true);
    _lastSequence = -1;
    return true;
}

void MAVLinkLogProcessor::close()
{
    if (_file.isOpen()) _file.close();
}

// Unlike close(), this reports errors that show only when the file is completed. A file already
// closed without a write failure counts as finished.
bool MAVLinkLogProcessor::finish()
{
    if (writeFailed()) return false;
    return !_file.isOpen() || TavStreamedFile::finish(_file, _errorString);
}

// Returns how many payloads are missing, or nothing for a repeated or late one. After 10, number
// 13 gives 2 and number 8 gives nothing. Across the wrap, 1 after 65534 gives 65535 - 65534 + 1 =
// 2, namely 65535 and 0.
std::optional<int> MAVLinkLogProcessor::_lostBefore(quint16 sequence) const
{
    if (_lastSequence < 0) return 0;
    if (sequence == _lastSequence) return std::nullopt;
    if (sequence > _lastSequence) {
        if (sequence - _lastSequence > sequenceHalfRange) return std::nullopt;
        return sequence - _lastSequence - 1;
    }
    if (_lastSequence - sequence <= sequenceHalfRange) return std::nullopt;
    return sequenceMax - _lastSequence + sequence;
}

bool MAVLinkLogProcessor::processStreamData(quint16 sequence, quint8 firstMessage, QByteArray data)
{
    _error = false;

    const std::optional<int> lost = _lostBefore(sequence);
    // A repeated or late payload is no error: it is skipped and the recording goes on.
    if (!lost) return true;
    _dropped += *lost;
    _lastSequence = sequence;

    if (!_headerWritten) {
        if (data.size() < fileHeaderSize) {
            qCWarning(MAVLinkLogManagerLog) << "Corrupt log header. Canceling log download.";
            return false;
        }
        _writeData(data.left(fileHeaderSize));
        data.remove(0, fileHeaderSize);
        _headerWritten = true;
        // The offset counted the header bytes just taken away.
        if (firstMessage != noMessageStart) firstMessage = quint8(qMax(0, firstMessage - fileHeaderSize));
    }

    if (*lost > 0) {
        _writeDropout(*lost);
        // The held bytes may include a message that ended exactly at a payload's end. That one is
        // kept; an incomplete rest can no longer be completed.
        _writeWholeMessages(_pending);
        _pending.clear();
        if (firstMessage == noMessageStart) return !_error;
        data.remove(0, firstMessage);
        firstMessage = 0;
    } else if (firstMessage == noMessageStart && !_pending.isEmpty()) {
        _pending.append(data);
        // Its 16-bit length field bounds every message: an opening that runs
        // on past that is no message at all, and would grow for as long as
        // the vehicle streams.
        if (_pending.size() > maxMessageSize) {
            qCWarning(MAVLinkLogManagerLog) << "Dropped a corrupt log message longer than" << maxMessageSize
                                            << "bytes in" << _fileName;
            _pending.clear();
        }
        return !_error;
    }

    if (!_pending.isEmpty()) {
        _writeData(_pending);
        // The bytes before firstMessage complete the held message: with 12, the first 12 bytes
        // belong to it.
        _writeData(data.left(firstMessage));
        _pending.clear();
    }
    data.remove(0, firstMessage);
    _pending = _writeWholeMessages(data);
    return !_error;
}

// Estimates the gap at 10 ms per lost payload, capped at 25: 3 lost give 30 ms, 40 give 250 ms.
// The length 3 is explicit because the literal contains a zero byte.
void MAVLinkLogProcessor::_writeDropout(int lost)
{
    QByteArray dropout("\x02\x00O", 3);
    char duration[2];
    qToLittleEndian<quint16>(quint16(qMin(lost, maxDropoutCount) * dropoutMsPerMessage), duration);
    dropout.append(duration, sizeof duration);
    _writeData(dropout);
}

// Writes complete messages and returns the unfinished tail, which becomes the next _pending. The
// length field excludes the message header, so that size is added.
QByteArray MAVLinkLogProcessor::_writeWholeMessages(const QByteArray& data)
{
    int start = 0;
    while (data.size() - start > 2) {
        const int length = qFromLittleEndian<quint16>(data.constData() + start) + ULogParser::messageHeaderSize;
        if (data.size() - start < length) break;
        _writeData(data.constData() + start, length);
        start += length;
    }
    return data.mid(start);
}

void MAVLinkLogProcessor::_writeData(const char* data, qint64 length)
{
    // After a failed write the rest of the payload is skipped, so nothing lands behind a gap.
    if (_error || length == 0) return;
    if (!TavStreamedFile::write(_file, data, length, _errorString)) {
        _error = true;
        qCWarning(MAVLinkLogManagerLog) << "Could not write" << length << "bytes into" << _fileName << _errorString;
        return;
    }
    _written += length;
    if (_record) _record->setSize(uint(qMin<qint64>(_written, std::numeric_limits<uint>::max())));
}
