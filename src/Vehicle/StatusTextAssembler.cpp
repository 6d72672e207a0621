/*
 * Collects message chunks in one open text per component and hands back each text when it closes.
 * A text closes when a short chunk arrives, when its component starts another id, or when expire()
 * finds its deadline passed. The class has no timer of its own: the caller has to run expire(),
 * and can learn from msecsToNextDeadline() when that is due.
 */
#include "StatusTextAssembler.h"

#include <QCoreApplication>

#include <cstring>
#include <utility>

StatusTextAssembler::StatusTextAssembler(Clock clock)
    : _clock(std::move(clock))
{
}

QByteArray StatusTextAssembler::textBytes(const char* field, int fieldLength)
{
    // A full field has no terminator, so the search must stop at the field's length.
    return QByteArray(field, static_cast<int>(qstrnlen(field, static_cast<uint>(fieldLength))));
}

QList<StatusTextAssembler::CompletedText> StatusTextAssembler::addChunk(uint8_t componentId, uint8_t severity,
                                                                        uint16_t chunkId, uint8_t chunkSequence,
                                                                        const QByteArray& chunk)
{
    QList<CompletedText> completed;
    auto open = _openTexts.find(componentId);
    if (open != _openTexts.end() && open->chunkId != chunkId) {
        completed.append(_complete(componentId, true));
        // _complete() has removed the entry, so the old iterator must not be used again.
        open = _openTexts.end();
    }

    // Id 0 marks a message that is not chunked. It is complete at once, so its deadline of 0 is
    // not looked at.
    if (chunkId == 0) {
        ChunkedStatusTextInfo& info = _openTexts[componentId];
        info = ChunkedStatusTextInfo{0, severity, {chunk}, 0};
    } else {
        if (open == _openTexts.end()) {
            open = _openTexts.insert(componentId, ChunkedStatusTextInfo{chunkId, severity, {}, 0});
        }
        // Chunks before this one that never came stay empty slots, so the
        // text shows where it is incomplete; a repeated chunk changes nothing.
        auto& chunks = open->chunks;
        // If chunk 2 arrives first, the vector grows to three slots, with 0 and 1 empty.
        if (chunkSequence >= chunks.size()) {
            chunks.resize(chunkSequence + 1u);
        }
        if (!chunks[chunkSequence]) {
            chunks[chunkSequence] = chunk;
        }
        open->deadline = _clock() + chunkTimeoutMs;
    }

    // Only a chunk below 50 bytes proves the end: 120 bytes arrive as 50, 50 and 20. If the last
    // chunk is full and nothing follows, the text stays open until its deadline.
    if (chunkId == 0 || chunk.size() < chunkBytes) {
        completed.append(_complete(componentId, false));
    }
    return completed;
}

QList<StatusTextAssembler::CompletedText> StatusTextAssembler::expire()
{
    const qint64 now = _clock();
    // Keys are gathered first because _complete() removes entries, which would upset the loop over
    // the map.
    QList<uint8_t> expired;
    for (auto it = _openTexts.cbegin(); it != _openTexts.cend(); ++it) {
        if (it->deadline <= now) {
            expired.append(it.key());
        }
    }
    QList<CompletedText> completed;
    for (uint8_t componentId : expired) {
        completed.append(_complete(componentId, true));
    }
    return completed;
}

qint64 StatusTextAssembler::msecsToNextDeadline() const
{
    if (_openTexts.isEmpty()) {
        return -1;
    }
    qint64 nextDeadline = _openTexts.cbegin()->deadline;
    for (const ChunkedStatusTextInfo& info : _openTexts) {
        nextDeadline = qMin(nextDeadline, info.deadline);
    }
    // An overdue text gives 0, not a negative number, which keeps it distinct from the -1 for no
    // open text.
    return qMax<qint64>(0, nextDeadline - _clock());
}

StatusTextAssembler::CompletedText StatusTextAssembler::_complete(uint8_t componentId, bool markMissingEnd)
{
    ChunkedStatusTextInfo info = _openTexts.take(componentId);
    if (markMissingEnd) {
        // One more empty slot at the end makes _joinedText() put its mark there.
        info.chunks.emplace_back();
    }
    return CompletedText{componentId, info.severity, _joinedText(info)};
}

// Bytes of adjacent chunks are decoded together; only a missing chunk
// splits them, and its mark stands in its place.
QString StatusTextAssembler::_joinedText(const ChunkedStatusTextInfo& info)
{
    const QString missingChunk = QCoreApplication::translate(
        "Vehicle", " ... ", "Indicates missing chunk from chunked STATUS_TEXT");
    QString text;
    QByteArray pending;
    for (const std::optional<QByteArray>& chunk : info.chunks) {
        if (chunk) {
            pending.append(*chunk);
            continue;
        }
        // The gap forces the bytes gathered so far to be decoded: "abc", a missing chunk and "de"
        // give "abc ... de".
        text += QString::fromUtf8(pending) + missingChunk;
        pending.clear();
    }
    return text + QString::fromUtf8(pending);
}
