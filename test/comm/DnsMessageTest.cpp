/*
 * Tests the DNS message parser and query writer on datagrams assembled from small builders, so
 * that each byte is under the test's control. One complete answer with compressed names is read
 * whole, cut at every length and damaged at random, while a table adds single well-formed and
 * malformed cases. Queries are tested the other way, written and then parsed back. The remaining
 * tests cover TXT attributes, name comparison and header flags. Each test uses its own message
 * object, so none depends on another.
 */
#include "DnsMessage.h"
#include "DnsPacket.h"
#include "TavTestRegistry.h"

#include <QRandomGenerator>
#include <QTest>

using namespace DnsPacket;

namespace {

// The two bytes differ, so an id read in the wrong byte order would not compare equal.
constexpr quint16 answerId = 0x1234;

// A complete answer: the question, then PTR, SRV, TXT and A records whose
// names point back at earlier names, as responders compress them.
QByteArray fullAnswer()
{
    // The counts announce one question and four answers, and must match what is joined at the end.
    const QByteArray head = header(answerId, responseFlags, 1, 4);
    const int typeOffset = head.size();
    const QByteArray typeQuestion = question(name(QStringLiteral("_mavlink._udp.local.")), typePtr);
    // The label "Vehicle" followed by a pointer to the question's name, which spells
    // Vehicle._mavlink._udp.local. in 10 bytes.
    const QByteArray instance = QByteArray("\x07Vehicle") + pointer(typeOffset);
    const QByteArray ptr = record(pointer(typeOffset), typePtr, instance);
    // The instance name sits in the PTR's data: its offset within the record
    // is the compressed name (2), type, class, ttl (8) and length (2).
    const int instanceOffset = typeOffset + typeQuestion.size() + 12;
    // "local." is the last label of the type name.
    const int localOffset = typeOffset + 1 + 8 + 1 + 4;
    // The 12-byte header, then "_mavlink" and "_udp" with their length bytes, put "local." at
    // offset 26. Changing the service name means changing this sum.
    const QByteArray host = QByteArray("\x07vehicle") + pointer(localOffset);
    const QByteArray srv = record(pointer(instanceOffset), typeSrv, srvData(5760, host), 120, classIn | cacheFlush);
    const QByteArray txt = record(pointer(instanceOffset), typeTxt, txtData({"version=2", "flag"}));
    // The SRV record starts after the PTR record. Its compressed name and fixed fields take 12
    // bytes, and priority, weight and port another 6, so the host name begins at 12 + 25 + 22 + 12
    // + 6 = 77.
    const int hostOffset = typeOffset + typeQuestion.size() + ptr.size() + 12 + 6;
    const QByteArray a = record(pointer(hostOffset), typeA, aData(QHostAddress(QStringLiteral("192.168.4.7"))));
    return head + typeQuestion + ptr + srv + txt + a;
}

QList<QByteArray> repeated(int count, const QByteArray& bytes)
{
    QList<QByteArray> list;
    for (int i = 0; i < count; ++i) {
        list.append(bytes);
    }
    return list;
}

// Announces exactly one answer and no question, so the record's name starts directly after the
// header.
QByteArray oneRecord(const QByteArray& record)
{
    return header(answerId, responseFlags, 0, 1) + record;
}

} // namespace

class DnsMessageTest : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryRecordKind();
    void parse_data();
    void parse();
    void everyTruncationIsRefused();
    void corruptedBytesNeverReadOutOfBounds();
    void queryRoundTrips();
    void unwritableNamesGiveNoQuery_data();
    void unwritableNamesGiveNoQuery();
    void attributes_data();
    void attributes();
    void namesCompareWithoutCase();
    void flagsTellResponsesAndErrors_data();
    void flagsTellResponsesAndErrors();
};

// Names are compared as text after decompression, so a wrong offset in following a pointer shows
// up as a wrong name.
void DnsMessageTest::readsEveryRecordKind()
{
    DnsMessage message;
    QString errorString;
    QVERIFY2(message.parse(fullAnswer(), errorString), qPrintable(errorString));

    QCOMPARE(message.id(), answerId);
    QVERIFY(message.isResponse());
    QCOMPARE(message.questions().size(), 1);
    QCOMPARE(DnsMessage::nameText(message.questions().first().name), QStringLiteral("_mavlink._udp.local."));
    QCOMPARE(message.records().size(), 4);

    const DnsMessage::Record& ptr = message.records().at(0);
    QCOMPARE(ptr.type, DnsMessage::RecordType::PTR);
    QCOMPARE(DnsMessage::nameText(ptr.name), QStringLiteral("_mavlink._udp.local."));
    QCOMPARE(DnsMessage::nameText(ptr.target), QStringLiteral("Vehicle._mavlink._udp.local."));
    // fullAnswer() passes no time to live for this record, so 120 is the builder's default.
    QCOMPARE(ptr.ttl, 120u);

    const DnsMessage::Record& srv = message.records().at(1);
    QCOMPARE(srv.type, DnsMessage::RecordType::SRV);
    QCOMPARE(DnsMessage::nameText(srv.name), QStringLiteral("Vehicle._mavlink._udp.local."));
    // 5760 is 0x1680. Read in the wrong byte order it would be 32790.
    QCOMPARE(srv.port, quint16(5760));
    QCOMPARE(DnsMessage::nameText(srv.target), QStringLiteral("vehicle.local."));

    const DnsMessage::Record& txt = message.records().at(2);
    QCOMPARE(txt.type, DnsMessage::RecordType::TXT);
    QCOMPARE(txt.texts, (QList<QByteArray>{"version=2", "flag"}));

    const DnsMessage::Record& a = message.records().at(3);
    QCOMPARE(a.type, DnsMessage::RecordType::A);
    QCOMPARE(DnsMessage::nameText(a.name), QStringLiteral("vehicle.local."));
    QCOMPARE(a.address, QHostAddress(QStringLiteral("192.168.4.7")));
}

// Rows with ok set give the number of records kept. Refused rows expect 0, even where a valid
// record comes before the fault.
void DnsMessageTest::parse_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("records");

    const QByteArray local = name(QStringLiteral("vehicle.local."));
    const QByteArray address = aData(QHostAddress(QStringLiteral("10.0.0.2")));
    const QByteArray head = header(answerId, responseFlags, 0, 1);
    // Offset of the first record's name, which the pointer rows aim at or around.
    const int firstName = head.size();

    QTest::newRow("complete answer") << fullAnswer() << true << 4;
    QTest::newRow("header only") << header(answerId, responseFlags, 0, 0) << true << 0;
    // Multicast DNS uses the top bit of the class as a cache-flush mark, so it must be masked off
    // before the class is compared.
    QTest::newRow("cache-flush bit") << oneRecord(record(local, typeA, address, 120, classIn | cacheFlush)) << true
                                     << 1;
    // A record of a class or type the parser does not use is stepped over by its data length. The
    // message stays valid and the record is not counted.
    QTest::newRow("other class is skipped") << oneRecord(record(local, typeA, address, 120, 3)) << true << 0;
    QTest::newRow("other type is skipped") << oneRecord(record(local, typeAaaa, QByteArray(16, '\1'))) << true << 0;
    QTest::newRow("empty TXT") << oneRecord(record(local, typeTxt, QByteArray())) << true << 1;
    // The three record sections have separate counts in the header, and records from all of them
    // end up in one list.
    QTest::newRow("authority and additional records")
        << header(answerId, responseFlags, 0, 1, 1, 1) + record(local, typeA, address) + record(local, typeA, address) +
               record(local, typeA, address)
        << true << 3;

    QTest::newRow("shorter than a header") << QByteArray("\x12\x34\x84", 3) << false << 0;
    QTest::newRow("question count beyond the message") << header(answerId, responseFlags, 1, 0) << false << 0;
    // The three counts add up to 196605 with a single record behind them. The sum does not fit in
    // 16 bits, and the counts say nothing about how much data there is.
    QTest::newRow("record counts of 65535")
        << header(answerId, responseFlags, 0, 0xFFFF, 0xFFFF, 0xFFFF) + record(local, typeA, address) << false << 0;
    // The second record is only a label of 10 bytes, after which the message ends without closing
    // the name.
    QTest::newRow("fewer records than counted")
        << header(answerId, responseFlags, 0, 2) + record(local, typeA, address) + QByteArray("\x0A") +
               QByteArray(10, 'z')
        << false << 0;
    // Announces 400 bytes of data where 4 follow.
    QTest::newRow("data length beyond the message")
        << head + local + u16(typeA) + u16(classIn) + u32(120) + u16(400) + address << false << 0;
    QTest::newRow("name cut off") << head + QByteArray("\x07veh") << false << 0;
    QTest::newRow("pointer to itself") << head + pointer(firstName) + u16(typeA) + u16(classIn) + u32(1) + u16(4) +
                                              address
                                       << false << 0;
    // The second name jumps back into data the first record's type leaves
    // unread, where a label and a pointer lead round in a circle.
    const int skippedData = firstName + local.size() + 10;
    // The data begins at 12 + 15 + 10 = 37 with the label "x", followed by a pointer back to 37.
    // The first record's type is skipped, so only the second record's name leads into the circle.
    // Each jump goes backwards from where it stands, so the backward direction alone does not end
    // the walk.
    const QByteArray circle = QByteArray("\x01x") + pointer(skippedData) + QByteArray(12, '\0');
    QTest::newRow("pointers in a loop") << header(answerId, responseFlags, 0, 2) + record(local, typeAaaa, circle) +
                                               record(pointer(skippedData), typeA, address)
                                        << false << 0;
    QTest::newRow("pointer forward")
        << head + pointer(firstName + 2) + local + u16(typeA) + u16(classIn) + u32(1) + u16(4) + address << false << 0;
    // 0x3FFF is the largest offset the 14 bits of a pointer can hold.
    QTest::newRow("pointer past the end") << head + pointer(0x3FFF) + u16(typeA) + u16(classIn) + u32(1) + u16(4) +
                                                 address
                                          << false << 0;
    // The pointer at offset 14 leads back to the label at 12, which runs into the same pointer
    // again.
    QTest::newRow("pointer back into its own label")
        << head + QByteArray("\x01x") + pointer(firstName) + u16(typeA) + u16(classIn) + u32(1) + u16(4) + address
        << false << 0;
    // The top two bits of a length byte tell its kind: 00 is a label, 11 a pointer. 0x41 has 01,
    // so it must not be read as a label of 65 bytes.
    QTest::newRow("extended label type") << oneRecord(record(QByteArray("\x41x\0", 3), typeA, address)) << false << 0;
    QByteArray longName;
    // Each label has the permitted maximum of 63 bytes, so only the total breaks a limit: 5 * 64 +
    // 1 = 321 bytes.
    for (int i = 0; i < 5; ++i) {
        longName += QByteArray(1, '\x3F') + QByteArray(63, 'a');
    }
    QTest::newRow("name over 255 bytes") << oneRecord(record(longName + '\0', typeA, address)) << false << 0;
    // An IPv4 address is exactly 4 bytes, so a longer record is refused rather than cut.
    QTest::newRow("A of 5 bytes") << oneRecord(record(local, typeA, address + '\0')) << false << 0;
    // Priority, weight and port need 6 bytes before the target name, and only 4 are given.
    QTest::newRow("SRV shorter than its fixed part") << oneRecord(record(local, typeSrv, u16(0) + u16(0))) << false
                                                     << 0;
    // The data length says 3 while the name takes 15 bytes. The bytes are there in the message,
    // but a name may not run past the record it belongs to.
    QTest::newRow("PTR name beyond its data")
        << head + local + u16(typePtr) + u16(classIn) + u32(1) + u16(3) + local << false << 0;
    // The opposite case: two bytes are left over after the name, so name and data length must
    // agree exactly.
    QTest::newRow("PTR data beyond its name") << oneRecord(record(local, typePtr, local + "xx")) << false << 0;
    // The string announces 9 bytes and 5 follow.
    QTest::newRow("TXT string beyond its data") << oneRecord(record(local, typeTxt, QByteArray("\x09short"))) << false
                                                << 0;
    // Forty strings of 250 bytes, each with its length byte, make 10040 bytes of data. Each string
    // is valid by itself.
    QTest::newRow("larger than 9000 bytes")
        << oneRecord(record(local, typeTxt, txtData(repeated(40, QByteArray(250, 't'))))) << false << 0;
}

void DnsMessageTest::parse()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, ok);
    QFETCH(int, records);

    DnsMessage message;
    QString errorString;
    QCOMPARE(message.parse(datagram, errorString), ok);
    // An error text is given exactly when parsing fails, so callers can show it without a
    // fallback.
    QCOMPARE(errorString.isEmpty(), ok);
    QCOMPARE(message.records().size(), records);
}

// The header's counts promise more than any shorter datagram holds, so every cut must be noticed,
// including one that falls exactly between two records.
void DnsMessageTest::everyTruncationIsRefused()
{
    const QByteArray datagram = fullAnswer();
    for (int length = 0; length < datagram.size(); ++length) {
        DnsMessage message;
        QString errorString;
        QVERIFY2(!message.parse(datagram.left(length), errorString), qPrintable(QString::number(length)));
        QVERIFY(!errorString.isEmpty());
        // Records read before the cut must not remain, or a caller could act on half an answer.
        QVERIFY(message.records().isEmpty());
    }
}

void DnsMessageTest::corruptedBytesNeverReadOutOfBounds()
{
    // The sanitizers watch every read; a result is not expected.
    QRandomGenerator random(7);
    const QByteArray original = fullAnswer();
    // The generator has a fixed seed, so a failing round comes back on the next run.
    for (int round = 0; round < 5000; ++round) {
        QByteArray datagram = original;
        // One to four bytes are overwritten. Most of the message stays intact, so the parser gets
        // past the header and deep into names and records.
        const int flips = 1 + random.bounded(4);
        for (int i = 0; i < flips; ++i) {
            datagram[random.bounded(datagram.size())] = static_cast<char>(random.bounded(256));
        }
        DnsMessage message;
        QString errorString;
        // The cut is chosen anew each round, from an empty datagram up to the full length, so
        // damage and truncation occur together.
        message.parse(datagram.left(random.bounded(datagram.size() + 1)), errorString);
    }
}

void DnsMessageTest::queryRoundTrips()
{
    const QList<DnsMessage::Question> questions{
        {DnsMessage::nameFromText(QStringLiteral("_mavlink._udp.local.")), DnsMessage::RecordType::PTR},
        {DnsMessage::nameFromText(QStringLiteral("Vehicle._mavlink._tcp.local.")), DnsMessage::RecordType::SRV},
    };
    const QByteArray query = DnsMessage::query(0xBEEF, questions);

    // Standard query flags, no records.
    QCOMPARE(query.mid(2, 2), QByteArray(2, '\0'));
    DnsMessage message;
    QString errorString;
    QVERIFY2(message.parse(query, errorString), qPrintable(errorString));
    QCOMPARE(message.id(), quint16(0xBEEF));
    QVERIFY(!message.isResponse());
    QCOMPARE(message.questions().size(), 2);
    for (int i = 0; i < questions.size(); ++i) {
        // Compared with sameName() rather than byte by byte, as the case of a name carries no
        // meaning in DNS.
        QVERIFY(DnsMessage::sameName(message.questions().at(i).name, questions.at(i).name));
        QCOMPARE(message.questions().at(i).type, questions.at(i).type);
    }
    QVERIFY(message.records().isEmpty());
}

// A name that cannot be put on the wire must give an empty query instead of a cut or altered name.
// The limits are 63 bytes for a label and 255 for the whole name.
void DnsMessageTest::unwritableNamesGiveNoQuery_data()
{
    QTest::addColumn<DnsMessage::Name>("name");
    QTest::newRow("label of 64 bytes") << DnsMessage::Name{QByteArray(64, 'a'), "local"};
    // A zero length byte ends a name on the wire, so an empty label in the middle would cut this
    // one down to "a".
    QTest::newRow("empty label") << DnsMessage::Name{"a", QByteArray(), "local"};
    // Every label is short enough, but 5 * 61 + 1 = 306 bytes are too many together.
    QTest::newRow("name over 255 bytes") << repeated(5, QByteArray(60, 'a'));
}

void DnsMessageTest::unwritableNamesGiveNoQuery()
{
    QFETCH(DnsMessage::Name, name);
    QVERIFY(DnsMessage::query(1, {{name, DnsMessage::RecordType::A}}).isEmpty());
}

void DnsMessageTest::attributes_data()
{
    using Attributes = QMap<QByteArray, QByteArray>;
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<Attributes>("attributes");

    QTest::newRow("pairs") << QList<QByteArray>{"a=1", "b=2"} << Attributes{{"a", "1"}, {"b", "2"}};
    // Keys are stored in lower case, and a later string with the same key is ignored, so the value
    // is 1 and not 2.
    QTest::newRow("first of a key wins, without case") << QList<QByteArray>{"Key=1", "key=2"}
                                                       << Attributes{{"key", "1"}};
    // A key without "=" is present with an empty value, and so looks the same in the map as "k="
    // in the next row.
    QTest::newRow("key alone") << QList<QByteArray>{"flag"} << Attributes{{"flag", ""}};
    QTest::newRow("empty value") << QList<QByteArray>{"k="} << Attributes{{"k", ""}};
    // Only the first "=" separates key and value.
    QTest::newRow("value holding =") << QList<QByteArray>{"k=v=w"} << Attributes{{"k", "v=w"}};
    // Strings without a key are dropped silently, as is one whose key holds a control character.
    // The valid strings beside them are kept.
    QTest::newRow("empty key") << QList<QByteArray>{"=x"} << Attributes{};
    QTest::newRow("empty string") << QList<QByteArray>{QByteArray()} << Attributes{};
    QTest::newRow("unprintable key") << QList<QByteArray>{"\x01k=1", "ok=1"} << Attributes{{"ok", "1"}};
}

void DnsMessageTest::attributes()
{
    using Attributes = QMap<QByteArray, QByteArray>;
    QFETCH(QList<QByteArray>, texts);
    // The alias keeps the comma of the map type out of the macro's argument list, and it must name
    // the same type as the column.
    QFETCH(Attributes, attributes);

    DnsMessage::Record record;
    record.texts = texts;
    QCOMPARE(record.attributes(), attributes);
}

void DnsMessageTest::namesCompareWithoutCase()
{
    // Besides the case, the final dot makes no difference: both texts give the same labels.
    QVERIFY(DnsMessage::sameName(DnsMessage::nameFromText(QStringLiteral("Vehicle.LOCAL.")),
                                 DnsMessage::nameFromText(QStringLiteral("vehicle.local"))));
    // A name that merely begins with the other is a different name, so the number of labels counts
    // too.
    QVERIFY(!DnsMessage::sameName(DnsMessage::nameFromText(QStringLiteral("vehicle.local.")),
                                  DnsMessage::nameFromText(QStringLiteral("vehicle.local.local."))));
    // A name without labels is the DNS root, written as a single dot.
    QCOMPARE(DnsMessage::nameText({}), QStringLiteral("."));
}

void DnsMessageTest::flagsTellResponsesAndErrors_data()
{
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<bool>("response");
    QTest::addColumn<bool>("standardNoError");
    QTest::newRow("answer") << responseFlags << true << true;
    QTest::newRow("query") << quint16(0) << false << true;
    // The low four bits of the flags are the response code, so 3 marks an error while the message
    // is still a response.
    QTest::newRow("name error") << quint16(responseFlags | 3) << true << false;
    // The operation code lies in the bits 0x7800, so 0x2000 sets it to 4 where a standard query
    // has 0.
    QTest::newRow("other opcode") << quint16(responseFlags | 0x2000) << true << false;
}

void DnsMessageTest::flagsTellResponsesAndErrors()
{
    QFETCH(quint16, flags);
    QFETCH(bool, response);
    QFETCH(bool, standardNoError);

    DnsMessage message;
    QString errorString;
    // A header without questions or records is a valid message, so the flags are all that varies
    // between rows, and an error code does not make parsing fail.
    QVERIFY(message.parse(header(1, flags, 0, 0), errorString));
    QCOMPARE(message.isResponse(), response);
    QCOMPARE(message.isStandardNoError(), standardNoError);
}

TAV_REGISTER_TEST(DnsMessageTest)
#include "DnsMessageTest.moc"
