/*
 * Writes ULog files in memory and checks what ULogParser makes of their camera_capture messages.
 * The parser has to combine three kinds of message: the format gives the field offsets, the
 * subscription ties an id to the name, and the data carries that id and the payload. The tables
 * change one of these at a time, covering good logs, refused logs with their error text, and logs
 * whose sizes or offsets point beyond the data. A read succeeds only if it finds at least one
 * capture, and it adds to the records already in the list.
 */
#include "ULogParser.h"

#include "TavTestRegistry.h"
#include "ULogTestWriter.h"

#include <QTest>

namespace {

constexpr quint16 captureId = 7;
constexpr quint16 otherId = 3;

// A field starts where the ones before it end: seq is at 8 + 8 = 16, lat at 20, lon at 28 and alt
// at 36.
const QString standardFields = QStringLiteral(
    "uint64_t timestamp;uint64_t timestamp_utc;uint32_t seq;double lat;double lon;float alt;"
    "float ground_distance;float[4] q;uint8_t result;uint8_t[3] _padding0;");

struct Capture {
    quint64 timestampUs = 0;
    quint32 seq = 0;
    double lat = 0;
    double lon = 0;
    float alt = 0;
};

// A payload in the layout of standardFields; the trailing padding is not
// logged, as in real files.
QByteArray standardPayload(const Capture& capture)
{
    QByteArray payload;
    ULogTestWriter::appendValue<quint64>(payload, capture.timestampUs);
    // One second later than the timestamp, so a parser that picked the wrong one of the two would
    // be noticed.
    ULogTestWriter::appendValue<quint64>(payload, capture.timestampUs + 1000000);
    ULogTestWriter::appendValue<quint32>(payload, capture.seq);
    ULogTestWriter::appendDouble(payload, capture.lat);
    ULogTestWriter::appendDouble(payload, capture.lon);
    ULogTestWriter::appendFloat(payload, capture.alt);
    // The ground distance differs from every altitude used here, for the same reason.
    ULogTestWriter::appendFloat(payload, 12.5f);
    for (int i = 0; i < 4; ++i) ULogTestWriter::appendFloat(payload, 0.5f);
    payload.append(char(1));
    return payload;
}

ULogTestWriter standardLog(const QList<Capture>& captures)
{
    ULogTestWriter writer;
    writer.addFormat(QStringLiteral("camera_capture"), standardFields);
    writer.addSubscription(otherId, QStringLiteral("vehicle_status"));
    writer.addSubscription(captureId, QStringLiteral("camera_capture"));
    for (const Capture& capture : captures) {
        // A message with another id stands before each capture, and the parser has to step over it
        // by its size.
        writer.addData(otherId, QByteArray(40, '\x11'));
        writer.addData(captureId, standardPayload(capture));
    }
    return writer;
}

// These coordinates and altitudes have exact binary forms, so writing and reading them back loses
// nothing.
const Capture firstCapture{5000000, 1, 47.25, 8.5, 430.5f};
const Capture secondCapture{6500000, 2, 47.5, 8.75, 431.0f};

} // namespace

Q_DECLARE_METATYPE(Capture)

class ULogParserTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTriggers_data();
    void readsTriggers();
    void refusesLog_data();
    void refusesLog();
    void keepsEarlierRecords();
    void readsWithinBounds_data();
    void readsWithinBounds();
};

void ULogParserTest::readsTriggers_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QList<Capture>>("expected");

    QTest::newRow("two captures") << standardLog({firstCapture, secondCapture}).data() << QList<Capture>{firstCapture, secondCapture};

    // The header starts with something else; the magic turns up later in
    // the data.
    ULogTestWriter late = standardLog({firstCapture});
    // The magic now sits inside the last message, behind the capture. The capture is still
    // expected, so finding the magic late must not make the parser start reading there.
    late.addData(otherId, QByteArray("ULog\x01\x12\x35", 7));
    QByteArray lateMagic = late.data();
    lateMagic.replace(0, 7, QByteArray(7, 'z'));
    QTest::newRow("magic not at the start") << lateMagic << QList<Capture>{firstCapture};

    ULogTestWriter early;
    early.addFormat(QStringLiteral("camera_capture"), standardFields);
    // At this point no subscription has tied the id to camera_capture, so the first capture is
    // skipped.
    early.addData(captureId, standardPayload(firstCapture));
    early.addSubscription(captureId, QStringLiteral("camera_capture"));
    early.addData(captureId, standardPayload(secondCapture));
    QTest::newRow("data before the subscription") << early.data() << QList<Capture>{secondCapture};

    ULogTestWriter arrayFirst;
    // The array takes 4 * 4 bytes, which puts alt at 8 + 16 = 24. Counting it as a single float
    // would read one of its -1 values instead.
    arrayFirst.addFormat(QStringLiteral("camera_capture"),
                         QStringLiteral("uint64_t timestamp;float[4] q;float alt;uint32_t seq;double lat;double lon;"));
    arrayFirst.addSubscription(captureId, QStringLiteral("camera_capture"));
    QByteArray arrayPayload;
    ULogTestWriter::appendValue<quint64>(arrayPayload, firstCapture.timestampUs);
    for (int i = 0; i < 4; ++i) ULogTestWriter::appendFloat(arrayPayload, -1.0f);
    ULogTestWriter::appendFloat(arrayPayload, firstCapture.alt);
    ULogTestWriter::appendValue<quint32>(arrayPayload, firstCapture.seq);
    ULogTestWriter::appendDouble(arrayPayload, firstCapture.lat);
    ULogTestWriter::appendDouble(arrayPayload, firstCapture.lon);
    arrayFirst.addData(captureId, arrayPayload);
    QTest::newRow("float[4] before alt") << arrayFirst.data() << QList<Capture>{firstCapture};

    ULogTestWriter padded;
    padded.addFormat(QStringLiteral("camera_capture"),
                     QStringLiteral("uint64_t timestamp;uint8_t[3] _padding0;uint32_t seq;double lat;double lon;float alt;"));
    padded.addSubscription(captureId, QStringLiteral("camera_capture"));
    QByteArray paddedPayload;
    // The three padding bytes are left out of the payload, so seq follows at offset 8. The parser
    // must give padding fields no room even in the middle of the list.
    ULogTestWriter::appendValue<quint64>(paddedPayload, firstCapture.timestampUs);
    ULogTestWriter::appendValue<quint32>(paddedPayload, firstCapture.seq);
    ULogTestWriter::appendDouble(paddedPayload, firstCapture.lat);
    ULogTestWriter::appendDouble(paddedPayload, firstCapture.lon);
    ULogTestWriter::appendFloat(paddedPayload, firstCapture.alt);
    padded.addData(captureId, paddedPayload);
    QTest::newRow("padding inside the field list") << padded.data() << QList<Capture>{firstCapture};

    // Longitudes are brought back into range by a full turn: 190 becomes -170 and -190 becomes
    // 170.
    Capture east = firstCapture;
    east.lon = 190.0;
    Capture wrapped = firstCapture;
    wrapped.lon = -170.0;
    Capture west = secondCapture;
    west.lon = -190.0;
    Capture westWrapped = secondCapture;
    westWrapped.lon = 170.0;
    QTest::newRow("longitude beyond the antimeridian") << standardLog({east, west}).data()
                                                      << QList<Capture>{wrapped, westWrapped};
}

void ULogParserTest::readsTriggers()
{
    QFETCH(QByteArray, log);
    QFETCH(QList<Capture>, expected);

    ULogParser parser;
    QList<TriggerRecord> records;
    // Starts with a leftover text to show that a successful read clears it.
    QString error = QStringLiteral("stale");
    QVERIFY(parser.readTriggers(log, records, error));
    QVERIFY(error.isEmpty());
    QCOMPARE(records.size(), expected.size());
    for (int i = 0; i < records.size(); ++i) {
        // The log counts microseconds and the record seconds: 6500000 becomes 6.5.
        QCOMPARE(records[i].timestamp, expected[i].timestampUs / 1e6);
        QCOMPARE(records[i].imageSequence, expected[i].seq);
        QCOMPARE(records[i].latitude, expected[i].lat);
        QCOMPARE(records[i].longitude, expected[i].lon);
        QCOMPARE(records[i].altitude, expected[i].alt);
    }
}

void ULogParserTest::refusesLog_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("error");

    // Without its first byte the magic is no longer complete.
    QTest::newRow("no magic") << standardLog({firstCapture}).data().mid(1)
                              << QStringLiteral("Could not detect ULog file header magic");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Could not detect ULog file header magic");
    // The format and both subscriptions are there, but no data message follows.
    QTest::newRow("no captures") << standardLog({}).data()
                                 << QStringLiteral("Could not detect camera_capture packets in ULog");

    ULogTestWriter unsubscribed;
    unsubscribed.addFormat(QStringLiteral("camera_capture"), standardFields);
    unsubscribed.addData(captureId, standardPayload(firstCapture));
    QTest::newRow("data without a subscription") << unsubscribed.data()
                                                 << QStringLiteral("Could not detect camera_capture packets in ULog");

    ULogTestWriter longName;
    longName.addFormat(QStringLiteral("camera_capture"), standardFields);
    // The wanted name begins only after 255 other characters, so it must not be taken for a
    // camera_capture subscription.
    longName.addSubscription(captureId, QString(255, QLatin1Char('x')) + QStringLiteral("camera_capture"));
    longName.addData(captureId, standardPayload(firstCapture));
    QTest::newRow("subscription name beyond 255 bytes") << longName.data()
                                                        << QStringLiteral("Could not detect camera_capture packets in ULog");
}

void ULogParserTest::refusesLog()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, error);

    ULogParser parser;
    QList<TriggerRecord> records;
    QString errorString;
    QVERIFY(!parser.readTriggers(log, records, errorString));
    QCOMPARE(errorString, error);
    // A refused log leaves the list as it was.
    QVERIFY(records.isEmpty());
}

void ULogParserTest::keepsEarlierRecords()
{
    // The list already holds one record; reading must append to it, not replace it.
    QList<TriggerRecord> records{TriggerRecord{}};
    QString error;
    QVERIFY(ULogParser().readTriggers(standardLog({firstCapture}).data(), records, error));
    QCOMPARE(records.size(), 2);
}

// Sizes and offsets in the file are not trusted: each case would read past
// the data or a stated length if they were (the sanitizer build catches it).
void ULogParserTest::readsWithinBounds_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("records");
    QTest::addColumn<quint32>("seq");

    QByteArray truncated = standardLog({firstCapture}).data();
    // Of the 61 payload bytes 31 remain. The seq at 16 to 19 is whole while lon is cut, and the
    // capture still counts.
    truncated.chop(30);
    QTest::newRow("truncated last capture") << truncated << 1 << firstCapture.seq;

    ULogTestWriter overlong;
    overlong.addFormat(QStringLiteral("camera_capture"), standardFields);
    overlong.addSubscription(captureId, QStringLiteral("camera_capture"));
    QByteArray body;
    ULogTestWriter::appendValue<quint16>(body, captureId);
    body.append(standardPayload(firstCapture));
    // The stated size is 65535, but only 2 + 61 bytes follow. The parser has to make do with
    // those.
    overlong.addMessage('D', body, 0xffff);
    QTest::newRow("size beyond the data") << overlong.data() << 1 << firstCapture.seq;

    ULogTestWriter farOffsets;
    // The blob pushes seq to offset 8 + 60000, far beyond the 61 bytes of payload. The record is
    // kept and its seq stays 0.
    farOffsets.addFormat(QStringLiteral("camera_capture"),
                         QStringLiteral("uint64_t timestamp;uint8_t[60000] blob;uint32_t seq;double lat;"));
    farOffsets.addSubscription(captureId, QStringLiteral("camera_capture"));
    farOffsets.addData(captureId, standardPayload(firstCapture));
    QTest::newRow("offsets beyond the payload") << farOffsets.data() << 1 << quint32(0);

    ULogTestWriter longFormat;
    longFormat.addFormat(QStringLiteral("camera_capture"),
                         QStringLiteral("uint32_t seq;") + QString(3000, QLatin1Char('y')));
    longFormat.addSubscription(captureId, QStringLiteral("camera_capture"));
    longFormat.addData(captureId, standardPayload(firstCapture));
    QTest::newRow("format text beyond 2096 bytes") << longFormat.data() << 1 << quint32(firstCapture.timestampUs);

    ULogTestWriter badCount;
    badCount.addFormat(QStringLiteral("camera_capture"),
                       QStringLiteral("uint8_t[99999999999] blob;uint32_t seq;"));
    badCount.addSubscription(captureId, QStringLiteral("camera_capture"));
    badCount.addData(captureId, standardPayload(firstCapture));
    QTest::newRow("array count out of range") << badCount.data() << 1 << quint32(firstCapture.timestampUs);

    QByteArray headerOnly = standardLog({}).data();
    // The two bytes form a size of 5, but the type byte is missing, so no message may be read from
    // them.
    headerOnly.append(char(5));
    headerOnly.append(char(0));
    QTest::newRow("two bytes of a header") << headerOnly << 0 << quint32(0);
}

void ULogParserTest::readsWithinBounds()
{
    QFETCH(QByteArray, log);
    QFETCH(int, records);
    QFETCH(quint32, seq);

    // A detached copy ends exactly where the log ends.
    const QByteArray exact(log.constData(), log.size());
    QList<TriggerRecord> read;
    QString error;
    QCOMPARE(ULogParser().readTriggers(exact, read, error), records > 0);
    QCOMPARE(read.size(), records);
    // With no records there is no first element to look at.
    if (records > 0) QCOMPARE(read.first().imageSequence, seq);
}

TAV_REGISTER_TEST(ULogParserTest)
#include "ULogParserTest.moc"
