#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Joins the chunks of long STATUSTEXT messages per sending component.
// Chunks stay bytes until the text is complete and are decoded as UTF-8
// once, so a character split across two chunks arrives whole. Each open
// text has its own deadline, so traffic from one component never delays or
// hastens the closing of another's text. Plain code, driven by its caller's
// clock.
class StatusTextAssembler
{
public:
    using Clock = std::function<qint64()>; // monotonic ms

    static constexpr int chunkTimeoutMs = 1000;
    // The text field of STATUSTEXT; a chunk that fills it may be followed by more.
    static constexpr int chunkBytes = 50;

    struct CompletedText {
        uint8_t componentId = 0;
        uint8_t severity = 0;
        QString text;
    };

    explicit StatusTextAssembler(Clock clock);

    // Returns the texts this chunk completes, oldest first: an open text of
    // the same component under another id, then the chunk's own text.
    QList<CompletedText> addChunk(uint8_t componentId, uint8_t severity, uint16_t chunkId, uint8_t chunkSequence,
                                  const QByteArray& chunk);
    // Closes, with a missing-chunk mark at their end, the texts whose last
    // chunk is chunkTimeoutMs old; ascending component id.
    QList<CompletedText> expire();
    // Until the next deadline; -1 when no text is open.
    qint64 msecsToNextDeadline() const;

    // The bytes of the text field up to the first zero byte.
    static QByteArray textBytes(const char* field, int fieldLength);

private:
    struct ChunkedStatusTextInfo {
        uint16_t chunkId = 0;
        uint8_t severity = 0;
        // An empty slot is a chunk that never arrived.
        std::vector<std::optional<QByteArray>> chunks;
        qint64 deadline = 0;
    };

    CompletedText _complete(uint8_t componentId, bool markMissingEnd);
    static QString _joinedText(const ChunkedStatusTextInfo& info);

    Clock _clock;
    QMap<uint8_t, ChunkedStatusTextInfo> _openTexts;
};
