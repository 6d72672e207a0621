/*
 * Builds small legacy PX4 logs in memory, has PX4LegacyLogParser read the camera triggers from
 * them and compares the records field by field. The rows cover repeated and jumping sequence
 * numbers, missing positions, damaged records and logs without formats. In all of them the parser
 * must report success, even where it finds nothing.
 */
#include "PX4LegacyLogParser.h"

#include "PX4LegacyLogTestWriter.h"
#include "TavTestRegistry.h"

#include <QTest>

namespace {

// A trigger without a position keeps zeros for lat, lon and alt.
struct Expected {
    quint32 seq = 0;
    double timestamp = 0;
    double lat = 0;
    double lon = 0;
    float alt = 0;
};

} // namespace

Q_DECLARE_METATYPE(Expected)

class PX4LegacyLogParserTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTriggers_data();
    void readsTriggers();
};

void PX4LegacyLogParserTest::readsTriggers_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QList<Expected>>("expected");

    PX4LegacyLogTestWriter sequences;
    // The second 2 repeats an image and 30 jumps too far ahead of 3, so both are dropped. The 3 is
    // the fourth trigger, hence its time of 4.0 s.
    const QList<qint32> sequenceNumbers{1, 2, 2, 3, 30};
    for (int i = 0; i < sequenceNumbers.size(); ++i) {
        sequences.addTrigger(quint64(1000000 * (i + 1)), sequenceNumbers[i]);
        sequences.addOther();
        // Positions are written in units of 1e-7 degrees: 472500000 is 47.25. Adding i shows that
        // each trigger gets the position that follows it and not a neighbour's.
        sequences.addPosition(472500000 + i, 85000000, 400.0f + i);
        sequences.addOther();
    }
    QTest::newRow("sequences 1, 2, 2, 3, 30")
        << sequences.data()
        << QList<Expected>{{1, 1.0, 47.25, 8.5, 400.0f},
                           {2, 2.0, 47.2500001, 8.5, 401.0f},
                           {3, 4.0, 47.2500003, 8.5, 403.0f}};

    PX4LegacyLogTestWriter noPosition;
    noPosition.addTrigger(2500000, 1);
    noPosition.addOther();
    QTest::newRow("trigger without position") << noPosition.data() << QList<Expected>{{1, 2.5, 0, 0, 0}};

    PX4LegacyLogTestWriter wrapped;
    wrapped.addTrigger(1000000, 1);
    // 1900000000 is 190 degrees, which must come out as 190 - 360 = -170.
    wrapped.addPosition(-335000000, 1900000000, 12.5f);
    wrapped.addOther();
    QTest::newRow("longitude 190") << wrapped.data() << QList<Expected>{{1, 1.0, -33.5, -170.0, 12.5f}};

    // A trigger header whose next record does not start where the trigger
    // length says is a chance byte pattern, not a record.
    PX4LegacyLogTestWriter chance;
    chance.addTrigger(1000000, 1);
    chance.addOther();
    QByteArray chanceLog = chance.data();
    chanceLog.chop(8);
    chanceLog.append(QByteArray(3, '\x01'));
    chanceLog.append(PX4LegacyLogTestWriter().data().mid(1));
    QTest::newRow("trigger pattern without a record") << chanceLog << QList<Expected>{};

    // Without format records the parser cannot know the layout of the others, so it finds no
    // triggers but does not fail.
    PX4LegacyLogTestWriter withoutFormats(false);
    withoutFormats.addTrigger(1000000, 1);
    withoutFormats.addPosition(472500000, 85000000, 1.0f);
    withoutFormats.addOther();
    QTest::newRow("no format records") << withoutFormats.data() << QList<Expected>{};

    // The last record ends with the data: its fields must not be read past it.
    PX4LegacyLogTestWriter cut;
    cut.addTrigger(1000000, 1);
    QByteArray cutLog = cut.data();
    cutLog.append(QByteArray("\xA3\x95\x10", 3));
    // The copy has no spare capacity behind the header, so a read beyond the data does not land in
    // memory that belongs to it.
    QTest::newRow("position header at the end") << QByteArray(cutLog.constData(), cutLog.size())
                                                << QList<Expected>{{1, 1.0, 0, 0, 0}};

    QTest::newRow("empty") << QByteArray() << QList<Expected>{};
}

void PX4LegacyLogParserTest::readsTriggers()
{
    QFETCH(QByteArray, log);
    QFETCH(QList<Expected>, expected);

    QList<TriggerRecord> records;
    QVERIFY(PX4LegacyLogParser::readTriggers(log, records));
    // A mismatch ends the test here, which keeps the loop from indexing past the shorter list.
    QCOMPARE(records.size(), expected.size());
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].imageSequence, expected[i].seq);
        QCOMPARE(records[i].timestamp, expected[i].timestamp);
        QCOMPARE(records[i].latitude, expected[i].lat);
        QCOMPARE(records[i].longitude, expected[i].lon);
        QCOMPARE(records[i].altitude, expected[i].alt);
    }
}

TAV_REGISTER_TEST(PX4LegacyLogParserTest)
#include "PX4LegacyLogParserTest.moc"
