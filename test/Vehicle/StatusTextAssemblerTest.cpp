/*
 * Feeds status text chunks to a StatusTextAssembler and checks when a text is handed out and what
 * it then contains. addChunk() takes component, severity, text id, chunk sequence and bytes, and
 * returns the texts which that call completed, possibly none or two; expire() returns those whose
 * time has run out. The tests share a hand-moved clock, _now, which the assembler reads through a
 * callback, so time-outs are checked to the millisecond without waiting.
 */
#include "StatusTextAssembler.h"

#include "MAVLinkLib.h"
#include "TavTestRegistry.h"

#include <QTest>

#include <cstring>
#include <memory>

namespace {

using Completed = QList<StatusTextAssembler::CompletedText>;

QByteArray repeated(char character, int count)
{
    return QByteArray(count, character);
}

// Stands in the joined text once for each chunk that did not arrive, including one still due when
// a text is closed early.
const QString missingChunk = QStringLiteral(" ... ");

} // namespace

// Chunked status texts, driven by a clock that moves only when told.
class StatusTextAssemblerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void unchunkedTextCompletesAtOnce();
    void chunksJoinUntilAShortChunk();
    void missingChunksAreMarked_data();
    void missingChunksAreMarked();
    void openTextClosesAfterTheChunkTimeout();
    void newIdClosesTheOpenTextFirst();
    void unchunkedTextClosesAnOpenChunkedOne();
    void characterSplitAcrossChunksArrivesWhole();
    void shortnessCountsBytesNotCharacters();
    void otherComponentsDoNotMoveATextsDeadline();
    void repeatedChunkChangesNothing();
    void textBytesStopAtTheFirstZeroByte();

private:
    // Milliseconds. Declared before _assembler, whose clock callback reads it, so it is destroyed
    // after the assembler.
    qint64 _now = 0;
    std::unique_ptr<StatusTextAssembler> _assembler;
};

// QTest calls this before every test function and data row, so no open text or moved clock carries
// over.
void StatusTextAssemblerTest::init()
{
    _now = 1000;
    _assembler = std::make_unique<StatusTextAssembler>([this] { return _now; });
}

// Text id 0 marks a text that is not chunked: it comes back from the same call and leaves nothing
// open, hence the deadline of -1.
void StatusTextAssemblerTest::unchunkedTextCompletesAtOnce()
{
    const Completed completed = _assembler->addChunk(1, MAV_SEVERITY_WARNING, 0, 0, repeated('a', 40));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().componentId, uint8_t(1));
    QCOMPARE(completed.first().severity, uint8_t(MAV_SEVERITY_WARNING));
    QCOMPARE(completed.first().text, QString(40, QLatin1Char('a')));
    QCOMPARE(_assembler->msecsToNextDeadline(), qint64(-1));
}

// A chunk of 50 bytes is full and means that more may follow, so the first two calls return
// nothing. The third has 10 bytes, which ends the text at 110 characters.
void StatusTextAssemblerTest::chunksJoinUntilAShortChunk()
{
    QVERIFY(_assembler->addChunk(1, 4, 7, 0, repeated('a', 50)).isEmpty());
    QVERIFY(_assembler->addChunk(1, 4, 7, 1, repeated('b', 50)).isEmpty());
    const Completed completed = _assembler->addChunk(1, 4, 7, 2, repeated('c', 10));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().text, QString(50, 'a') + QString(50, 'b') + QString(10, 'c'));
    QCOMPARE(_assembler->msecsToNextDeadline(), qint64(-1));
}

void StatusTextAssemblerTest::missingChunksAreMarked_data()
{
    QTest::addColumn<QList<int>>("sequences");
    QTest::addColumn<QString>("expected");
    // Gaps are found from the sequence numbers: after 0 comes 2, so one marker stands for chunk 1.
    // A text that begins at 1 starts with a marker, and a jump from 0 to 3 gives two in a row.
    QTest::newRow("middle missing") << QList<int>{0, 2} << QString(50, 'a') + missingChunk + QString(10, 'c');
    QTest::newRow("first missing") << QList<int>{1, 2} << missingChunk + QString(50, 'b') + QString(10, 'c');
    QTest::newRow("two missing") << QList<int>{0, 3}
                                 << QString(50, 'a') + missingChunk + missingChunk + QString(10, 'd');
}

// Chunk n holds 50 of letter n, the last one 10 of its letter.
void StatusTextAssemblerTest::missingChunksAreMarked()
{
    QFETCH(QList<int>, sequences);
    QFETCH(QString, expected);
    Completed completed;
    for (int sequence : sequences) {
        // Comparing values finds the last chunk because no row repeats a sequence number. Only
        // that chunk is short, so the text stays open until the loop ends.
        const int length = sequence == sequences.last() ? 10 : 50;
        // Overwritten on each pass: what is checked below is the result of the last call alone.
        completed = _assembler->addChunk(1, 4, 7, static_cast<uint8_t>(sequence),
                                         repeated(char('a' + sequence), length));
    }
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().text, expected);
}

void StatusTextAssemblerTest::openTextClosesAfterTheChunkTimeout()
{
    QVERIFY(_assembler->addChunk(1, 4, 7, 0, repeated('a', 50)).isEmpty());
    _now += 400;
    QVERIFY(_assembler->addChunk(1, 4, 7, 1, repeated('b', 50)).isEmpty());
    // The second chunk came 400 ms after the first, yet the full time-out remains: a new chunk
    // starts the wait again.
    QCOMPARE(_assembler->msecsToNextDeadline(), qint64(StatusTextAssembler::chunkTimeoutMs));

    // One millisecond early nothing expires; at exactly chunkTimeoutMs the text does.
    _now += StatusTextAssembler::chunkTimeoutMs - 1;
    QVERIFY(_assembler->expire().isEmpty());
    _now += 1;
    const Completed completed = _assembler->expire();
    QCOMPARE(completed.size(), 1);
    // The last chunk received was full, so another was due, and the marker at the end stands for
    // it.
    QCOMPARE(completed.first().text, QString(50, 'a') + QString(50, 'b') + missingChunk);
    QCOMPARE(_assembler->msecsToNextDeadline(), qint64(-1));
}

void StatusTextAssemblerTest::newIdClosesTheOpenTextFirst()
{
    QVERIFY(_assembler->addChunk(1, 4, 7, 0, repeated('a', 50)).isEmpty());
    // The same component starts text 8 while text 7 is open. The call returns text 7 with its own
    // severity 4, not the 6 that came with the new chunk, while text 8 stays open.
    const Completed completed = _assembler->addChunk(1, 6, 8, 0, repeated('x', 50));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().severity, uint8_t(4));
    QCOMPARE(completed.first().text, QString(50, 'a') + missingChunk);

    const Completed second = _assembler->addChunk(1, 6, 8, 1, repeated('y', 3));
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first().severity, uint8_t(6));
    QCOMPARE(second.first().text, QString(50, 'x') + QStringLiteral("yyy"));
}

void StatusTextAssemblerTest::unchunkedTextClosesAnOpenChunkedOne()
{
    QVERIFY(_assembler->addChunk(1, 4, 7, 0, repeated('a', 50)).isEmpty());
    const Completed completed = _assembler->addChunk(1, 6, 0, 0, QByteArrayLiteral("plain"));
    // Both texts come from one call, the interrupted one first, so the order in which they began
    // is kept.
    QCOMPARE(completed.size(), 2);
    QCOMPARE(completed.at(0).text, QString(50, 'a') + missingChunk);
    QCOMPARE(completed.at(1).text, QStringLiteral("plain"));
}

// "温度过高" is 12 bytes; 2 bytes of its third character end the first chunk.
void StatusTextAssemblerTest::characterSplitAcrossChunksArrivesWhole()
{
    const QString expected = QString(44, 'a') + QStringLiteral("温度过高");
    const QByteArray bytes = expected.toUtf8();
    QCOMPARE(bytes.size(), 56);
    QVERIFY(_assembler->addChunk(1, 4, 9, 0, bytes.left(50)).isEmpty());
    const Completed completed = _assembler->addChunk(1, 4, 9, 1, bytes.mid(50));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().text, expected);
}

// 17 characters of 3 bytes each fill 51 bytes: more than a chunk holds,
// though far fewer than 50 characters. A full 48-byte chunk of 16 such
// characters is followed by more.
void StatusTextAssemblerTest::shortnessCountsBytesNotCharacters()
{
    const QString first = QString(16, QChar(0x6E29));
    QCOMPARE(first.toUtf8().size(), 48);
    const QByteArray fullChunk = first.toUtf8() + QByteArrayLiteral("ab");
    QCOMPARE(fullChunk.size(), StatusTextAssembler::chunkBytes);
    // This chunk has 18 characters but 50 bytes, so it counts as full and stays open. Counted in
    // characters it would look short and close at once.
    QVERIFY(_assembler->addChunk(1, 4, 3, 0, fullChunk).isEmpty());
    const Completed completed = _assembler->addChunk(1, 4, 3, 1, QStringLiteral("度").toUtf8());
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().text, first + QStringLiteral("ab度"));
}

void StatusTextAssemblerTest::otherComponentsDoNotMoveATextsDeadline()
{
    QVERIFY(_assembler->addChunk(1, 4, 7, 0, repeated('a', 50)).isEmpty());
    _now += 600;
    // Another component's complete text, then its open one.
    QCOMPARE(_assembler->addChunk(2, 4, 0, 0, QByteArrayLiteral("other")).size(), 1);
    // Component 2 now has an open text of its own beside that of component 1; neither closes the
    // other.
    QVERIFY(_assembler->addChunk(2, 4, 5, 0, repeated('b', 50)).isEmpty());
    // The nearest deadline is reported. Component 1's text has already waited 600 ms, and the
    // traffic from component 2 has not restarted its wait.
    QCOMPARE(_assembler->msecsToNextDeadline(), qint64(StatusTextAssembler::chunkTimeoutMs - 600));

    _now += StatusTextAssembler::chunkTimeoutMs - 600;
    const Completed first = _assembler->expire();
    QCOMPARE(first.size(), 1);
    QCOMPARE(first.first().componentId, uint8_t(1));
    // Component 2's text began 600 ms after the first one, so it has that much time left.
    QCOMPARE(_assembler->msecsToNextDeadline(), qint64(600));

    _now += 600;
    const Completed second = _assembler->expire();
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first().componentId, uint8_t(2));
}

void StatusTextAssemblerTest::repeatedChunkChangesNothing()
{
    QVERIFY(_assembler->addChunk(1, 4, 7, 0, repeated('a', 50)).isEmpty());
    // Sequence 0 again, with other bytes: the chunk that came first is kept, and the repeat
    // neither replaces it nor starts a new text.
    QVERIFY(_assembler->addChunk(1, 4, 7, 0, repeated('z', 50)).isEmpty());
    const Completed completed = _assembler->addChunk(1, 4, 7, 1, QByteArrayLiteral("end"));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().text, QString(50, 'a') + QStringLiteral("end"));
}

void StatusTextAssemblerTest::textBytesStopAtTheFirstZeroByte()
{
    // The initializer fills the rest of the array with zeros, so the text ends after 5 of 50
    // bytes.
    char field[50] = "short";
    QCOMPARE(StatusTextAssembler::textBytes(field, sizeof(field)), QByteArrayLiteral("short"));
    // A full field has no closing zero, so the size passed in is what ends the read.
    char full[50];
    memset(full, 'x', sizeof(full));
    QCOMPARE(StatusTextAssembler::textBytes(full, sizeof(full)), QByteArray(50, 'x'));
}

TAV_REGISTER_TEST(StatusTextAssemblerTest)

#include "StatusTextAssemblerTest.moc"
