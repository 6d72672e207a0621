/*
 * Feeds made-up log payloads one by one into a MAVLinkLogProcessor and compares the file it leaves
 * on disk, byte for byte, with the expected one. Small helpers build the header, the messages and
 * the dropout marks, so a table row can state both its payloads and its result as sums of the same
 * pieces. A run creates the processor, streams, closes, and only then reads the file back. A
 * second test checks how the file is named and what a missing folder does.
 */
#include "MAVLinkLogProcessor.h"

#include "MAVLinkLogFiles.h"
#include "TavTestRegistry.h"
#include "ULogTestWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// firstMessage is the offset in data at which the first new message starts, or noMessageStart when
// data only carries on an earlier one.
struct Packet {
    quint16 sequence = 0;
    quint8 firstMessage = 0;
    QByteArray data;
};

// The 16-byte file header of a stream.
QByteArray fileHeader()
{
    return ULogTestWriter().data();
}

// A ULog message of its own content, to tell messages apart in the file.
QByteArray message(char fill, int size = 10)
{
    // The length field counts the content alone, not itself or the type byte, so the default
    // message is 2 + 1 + 10 = 13 bytes long.
    QByteArray bytes;
    ULogTestWriter::appendValue<quint16>(bytes, quint16(size));
    bytes.append('I');
    bytes.append(QByteArray(size, fill));
    return bytes;
}

QByteArray dropout(quint16 durationMs)
{
    // The explicit length 3 keeps the zero byte of the length field, at which the literal would
    // otherwise end.
    QByteArray bytes("\x02\x00O", 3);
    ULogTestWriter::appendValue<quint16>(bytes, durationMs);
    return bytes;
}

// The first payload of every stream: the header, whose bytes the offset of
// the first message counts, then the message.
Packet first(quint16 sequence, const QByteArray& data)
{
    return {sequence, quint8(MAVLinkLogProcessor::fileHeaderSize), fileHeader() + data};
}

// The payloads that carry the rest of a message begun before them, at most
// the 249 bytes a vehicle sends at once, none holding a message start; the
// last one ends with the message that follows.
QList<Packet> continuation(quint16 sequence, const QByteArray& rest, const QByteArray& next)
{
    constexpr int payloadSize = 249;
    QList<Packet> packets;
    int offset = 0;
    // For a rest that is not empty the loop leaves 1 to 249 bytes, so the offset in the last
    // packet fits its quint8.
    for (; rest.size() - offset > payloadSize; offset += payloadSize) {
        packets.append({sequence++, MAVLinkLogProcessor::noMessageStart, rest.mid(offset, payloadSize)});
    }
    packets.append({sequence, quint8(rest.size() - offset), rest.mid(offset) + next});
    return packets;
}

const QByteArray m1 = message('a');
const QByteArray m2 = message('b');
const QByteArray m3 = message('c');

} // namespace

Q_DECLARE_METATYPE(Packet)

class MAVLinkLogProcessorTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesStream_data();
    void writesStream();
    void namesFileAfterVehicle();

private:
    QTemporaryDir _dir;
};

void MAVLinkLogProcessorTest::init()
{
    QVERIFY(_dir.isValid());
}

void MAVLinkLogProcessorTest::writesStream_data()
{
    QTest::addColumn<QList<Packet>>("packets");
    QTest::addColumn<bool>("lastResult");
    QTest::addColumn<QByteArray>("file");

    const QByteArray header = fileHeader();

    QTest::newRow("10, 11, 11, 12")
        << QList<Packet>{first(10, m1), {11, 0, m2}, {11, 0, m2}, {12, 0, m3}} << true << header + m1 + m2 + m3;
    // 11, 12 and 13 are missing: three payloads at 10 ms each give a dropout of 30.
    QTest::newRow("10 then 14") << QList<Packet>{first(10, m1), {14, 0, m2}} << true << header + m1 + dropout(30) + m2;
    QTest::newRow("65534 then 1") << QList<Packet>{first(65534, m1), {1, 0, m2}} << true
                                  << header + m1 + dropout(20) + m2;
    // 39 payloads are missing, but the mark stops at 250 ms, the value for 25.
    QTest::newRow("more than 25 lost") << QList<Packet>{first(10, m1), {50, 0, m2}} << true
                                       << header + m1 + dropout(250) + m2;
    // The dropout for 11 is already in the file when 11 arrives, so the late payload is discarded,
    // which still counts as success.
    QTest::newRow("old payload arriving late") << QList<Packet>{first(10, m1), {12, 0, m3}, {11, 0, m2}} << true
                                               << header + m1 + dropout(10) + m3;
    QTest::newRow("65535 then 0 wraps without loss") << QList<Packet>{first(65535, m1), {0, 0, m2}} << true
                                                     << header + m1 + m2;

    const QByteArray split = m2 + m3;
    // m2 is 13 bytes long: 4 in the first payload, 5 in the second and 4 in the third, so m3
    // starts there at offset 13 - 9 = 4.
    QTest::newRow("message split over three payloads")
        << QList<Packet>{{0, quint8(header.size()), header + m1 + split.left(4)},
                         {1, MAVLinkLogProcessor::noMessageStart, split.mid(4, 5)},
                         {2, quint8(m2.size() - 9), split.mid(9)}}
        << true << header + m1 + m2 + m3;

    // The lost payload leaves m2 incomplete: its first 4 bytes stay out of the file, and the
    // offset 4 skips its tail.
    QTest::newRow("loss while a message is open")
        << QList<Packet>{{0, quint8(header.size()), header + m1 + m2.left(4)}, {2, quint8(m2.size() - 9), m2.mid(9) + m3}}
        << true << header + m1 + dropout(10) + m3;
    // With no message start after the loss there is nowhere to resume, so the file ends with the
    // dropout.
    QTest::newRow("loss inside a long message")
        << QList<Packet>{{0, quint8(header.size()), header + m1 + m2.left(4)},
                         {2, MAVLinkLogProcessor::noMessageStart, m2.mid(9)}}
        << true << header + m1 + dropout(10);
    QTest::newRow("header alone with a message start beyond it")
        << QList<Packet>{{0, quint8(header.size() + 3), header + QByteArray("xyz") + m1}} << true << header + m1;

    // The longest message its length field allows, over some 260 payloads.
    const QByteArray longest = message('d', 0xFFFF);
    // 65538 bytes in all: 100 go out in the first payload, 262 payloads of 249 follow, and the
    // last one brings 200 before m2.
    QTest::newRow("longest message")
        << QList<Packet>{first(0, m1 + longest.left(100))} + continuation(1, longest.mid(100), m2) << true
        << header + m1 + longest + m2;
    // No sequence number is missing, so the oversized message vanishes without a dropout and
    // writing resumes at m2.
    QTest::newRow("message running on past the longest")
        << QList<Packet>{first(0, m1 + longest.left(100))} +
               continuation(1, longest.mid(100) + QByteArray(300, 'x'), m2)
        << true << header + m1 + m2;

    QTest::newRow("short first payload") << QList<Packet>{{0, 0, header.left(10)}} << false << QByteArray();
}

void MAVLinkLogProcessorTest::writesStream()
{
    QFETCH(QList<Packet>, packets);
    QFETCH(bool, lastResult);
    QFETCH(QByteArray, file);

    MAVLinkLogProcessor processor;
    QVERIFY(processor.create(nullptr, _dir.path(), 1));
    // The test owns the record from here on and deletes it before the processor goes.
    const std::unique_ptr<MAVLinkLogFiles> record(processor.record());
    bool result = false;
    for (const Packet& packet : packets) {
        result = processor.processStreamData(packet.sequence, packet.firstMessage, packet.data);
    }
    QCOMPARE(result, lastResult);
    processor.close();

    QFile written(processor.fileName());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), file);
    QCOMPARE(record->size(), uint(file.size()));
    QVERIFY(record->writing());
}

void MAVLinkLogProcessorTest::namesFileAfterVehicle()
{
    MAVLinkLogProcessor processor;
    QVERIFY(processor.create(nullptr, _dir.path(), 7));
    const std::unique_ptr<MAVLinkLogFiles> record(processor.record());
    QVERIFY(QFile::exists(processor.fileName()));
    QVERIFY(processor.fileName().startsWith(_dir.path() + QStringLiteral("/007-")));
    QVERIFY(processor.fileName().endsWith(QStringLiteral(".ulg")));
    QCOMPARE(record->name() + QStringLiteral(".ulg"), processor.fileName().mid(_dir.path().size() + 1));

    // A folder that does not exist makes create() fail, and then there is no record to take over.
    MAVLinkLogProcessor nowhere;
    QVERIFY(!nowhere.create(nullptr, _dir.path() + QStringLiteral("/missing"), 7));
    QVERIFY(!nowhere.record());
}

TAV_REGISTER_TEST(MAVLinkLogProcessorTest)
#include "MAVLinkLogProcessorTest.moc"
