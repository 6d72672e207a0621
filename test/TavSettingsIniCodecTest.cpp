/*
 * Sets the INI codec's text and values against those of QSettings, then feeds the codec damaged
 * lines. Qt Test hands each test the rows of its _data slot one by one, and init() makes a
 * temporary folder before each row. The first test goes from a map through Qt's file and the
 * codec's write() and read(); the other two start from raw bytes and follow the faults that read()
 * fills in. A fault carries the left-out line's text, key, section line and reason, and write()
 * takes the faults to put such lines back.
 */
#include "TavSettingsIniCodec.h"

#include "FileContents.h"
#include "NextStartSettings.h"
#include "TavTestRegistry.h"

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Copies the codec's map into a QVariantMap, so that QCOMPARE can set it against the maps written
// in the tests and those from nextStartSettings.
QVariantMap toVariantMap(const TavSettingsIniCodec::Map& map)
{
    QVariantMap values;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        values.insert(it.key(), it.value());
    }
    return values;
}

} // namespace

// The program's settings text against Qt's own INI format, both ways, and
// the lines a file cut or edited by hand may hold.
class TavSettingsIniCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sameTextAndValuesAsQt_data();
    void sameTextAndValuesAsQt();
    void linesQtCannotHaveWrittenAreLeftOut_data();
    void linesQtCannotHaveWrittenAreLeftOut();
    void leftOutLinesAreWrittenBackAsTheyWere_data();
    void leftOutLinesAreWrittenBackAsTheyWere();

private:
    std::unique_ptr<QTemporaryDir> _dir;
};

// Runs before each data row, not once per test. Replacing the pointer deletes the last row's
// folder with its qt.ini, so no keys of an earlier row mix into the next. If the folder cannot be
// made, the row's test body is not run.
void TavSettingsIniCodecTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void TavSettingsIniCodecTest::sameTextAndValuesAsQt_data()
{
    QTest::addColumn<QVariantMap>("settings");

    // The file keeps digits without a type, so 42 is read back as the text "42". The big number
    // does not fit in 32 bits.
    QTest::newRow("plain text and numbers")
        << QVariantMap{{"name", "Orvane"}, {"count", 42}, {"big", 1234567890131LL}, {"negative", -7},
                       {"ratio", 0.1}, {"enabled", true}, {"port", 14550u}};
    QTest::newRow("Chinese text") << QVariantMap{{"route", QStringLiteral("航线规划 默认")}};
    QTest::newRow("text Qt quotes") << QVariantMap{{"list-like", "a, b"}, {"assign", "x=1"},
                                                   {"comment", "before;after"}, {"padded", "  spaced  "}};
    // An escaped quote inside quotes neither ends them nor makes the comma
    // after it part a list.
    QTest::newRow("comma after an escaped quote")
        << QVariantMap{{"text", "x\", y"}, {"list", QStringList{"x\", y", "z"}}, {"comma first", ",x"}};
    // A hex escape runs on over hex digits, so a digit right after one is escaped too: 0x7F then
    // "7" becomes \x7f\x37, since \x7f7 would be one character. C++ has the same rule, which is
    // why "\x01" and "abc" are two literals.
    QTest::newRow("text Qt escapes")
        << QVariantMap{{"quote", "say \"hi\""}, {"backslash", "C:\\path\\file"}, {"lines", "one\ntwo\r\tend"},
                       {"control", QString(QChar(0x01)) + "x" + QChar(0x7F) + "7"}, {"hex after escape", "\x01" "abc"}};
    // Qt writes the zero as \0, so the "1" after it must be escaped as well, or \01 would be read
    // as one octal escape.
    QTest::newRow("text holding a zero character") << QVariantMap{{"zero", QString("a") + QChar(0) + "1b"}};
    // A leading @ marks typed values such as @Rect(...), so Qt doubles it in plain text: "@home"
    // is stored as "@@home".
    QTest::newRow("texts beginning with @") << QVariantMap{{"at", "@home"}, {"double at", "@@x"}, {"bare", "@"}};
    QTest::newRow("empty text") << QVariantMap{{"empty", ""}};
    // Qt stores an empty list as @Invalid(), which keeps it apart from a list of one empty text. A
    // one-item string list is stored as bare text and read back as text, not as a list.
    QTest::newRow("string lists")
        << QVariantMap{{"two", QStringList{"a", "b,c"}}, {"with at", QStringList{"@x", "y"}},
                       {"empty items", QStringList{"", ""}}, {"one item", QStringList{"only"}},
                       {"none", QStringList{}}};
    // The length is passed because the bytes begin with a zero, where a C string would end. Nine
    // bytes are spelled out; the tenth is the literal's own closing zero.
    QTest::newRow("byte array") << QVariantMap{{"bytes", QByteArray("\x00\x01 abc\x7f\x80\xff", 10)}};
    QTest::newRow("geometry") << QVariantMap{{"rect", QRect(1, -2, 30, 40)}, {"size", QSize(640, 480)},
                                             {"point", QPoint(-5, 6)}};
    // Values with no plain text form, such as the map, are stored as QDataStream bytes inside
    // @Variant(...). So is the one-item list, while the mixed list is written as its three items
    // with commas.
    QTest::newRow("stored variants")
        << QVariantMap{{"map", QVariantMap{{"a", 1}, {"b", "two"}}},
                       {"mixed list", QVariantList{1, "two", 3.5}},
                       {"one-item list", QVariantList{QStringLiteral("single")}},
                       {"time", QDateTime(QDate(2026, 12, 18), QTime(7, 30), Qt::UTC)},
                       {"float", QVariant(1.5f)}};
    QTest::newRow("no value") << QVariantMap{{"invalid", QVariant()}};
    // Keys without a group go under [General], so a group of that name needs another section line:
    // Qt writes [%General] for "General/y" and [General] for "top". The first slash splits section
    // from key; a later one is written as a backslash, as in Link0\name.
    QTest::newRow("groups and keys Qt escapes")
        << QVariantMap{{"LinkConfigurations/Link0/name", "TCP 127.0.0.1"}, {"LinkConfigurations/count", 1},
                       {"General/y", "a group named as the first section"},
                       {"with space/key one", 1}, {"中文组/键", "值"}, {"per%cent", 2}, {"top", "in [General]"}};
}

// Qt 5.15 writes the keys of a new file sorted, as the program does, so the
// texts are the same byte for byte.
void TavSettingsIniCodecTest::sameTextAndValuesAsQt()
{
    QFETCH(QVariantMap, settings);
    const QString qtFile = _dir->filePath(QStringLiteral("qt.ini"));
    {
        // The block ends the QSettings object, whose destructor writes the pending changes;
        // fileContents below would otherwise find no finished file.
        QSettings qt(qtFile, QSettings::IniFormat);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            qt.setValue(it.key(), it.value());
        }
    }
    const QByteArray qtText = fileContents(qtFile);
    const QVariantMap qtReadsQt = nextStartSettings(qtText);
    // Only the keys are set against the input, since a value may come back in another form, as the
    // one-item string list does.
    QCOMPARE(qtReadsQt.keys(), settings.keys());

    TavSettingsIniCodec::Map map;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        map.insert(it.key(), it.value());
    }
    const QByteArray ourText = TavSettingsIniCodec::write(map);
    QCOMPARE(ourText, qtText);
    QCOMPARE(nextStartSettings(ourText), qtReadsQt);

    // The codec reads Qt's text here, not its own, so a mistake shared by its write() and read()
    // cannot cancel itself out.
    QList<TavSettingsIniCodec::Fault> faults;
    QCOMPARE(toVariantMap(TavSettingsIniCodec::read(qtText, faults)), qtReadsQt);
    QVERIFY(faults.isEmpty());
}

void TavSettingsIniCodecTest::linesQtCannotHaveWrittenAreLeftOut_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("reason");
    // As the file writes it.
    QTest::addColumn<QString>("key");

    QTest::newRow("quote open to the end")
        << QByteArray("cut=\"a, b") << "a quote is open to the end of the line" << QString("Group/cut");
    // The length 8 takes in the "b" after the zero byte, where a C string would end.
    QTest::newRow("raw zero byte") << QByteArray("zero=a\0b", 8) << "a raw zero byte" << QString("Group/zero");
    QTest::newRow("raw control character")
        << QByteArray("bell=a\ab") << "a raw control character" << QString("Group/bell");
    QTest::newRow("empty key") << QByteArray("=5") << "an empty key" << QString("Group/");
    // Without '=' nothing marks where a key ends, so the expected key is empty and lacks even the
    // section that "=5" gets.
    QTest::newRow("no equals sign") << QByteArray("key00") << "a line holds no '='" << QString("");
    QTest::newRow("key with a raw space")
        << QByteArray("my key=1") << "a key holds a character that is always escaped" << QString("Group/my key");
    QTest::newRow("key with a broken escape")
        << QByteArray("a%G1=1") << "a key holds a broken escape" << QString("Group/a%G1");
    QTest::newRow("unknown escape") << QByteArray("esc=a\\qb") << "an unknown escape" << QString("Group/esc");
    QTest::newRow("line ends in a backslash")
        << QByteArray("esc=abc\\") << "a line ends in a backslash" << QString("Group/esc");
    // 0x12345 is above 0xFFFF, the most a 16-bit QChar holds.
    QTest::newRow("escape beyond a character")
        << QByteArray("wide=\\x12345") << "an escaped character out of range" << QString("Group/wide");
    // The first four bytes are the type, 2 for an int; only two of the int's four bytes follow.
    QTest::newRow("variant cut short")
        << QByteArray("v=@Variant(\\0\\0\\0\\x2\\0\\0)") << "a stored value does not decode whole"
        << QString("Group/v");
    // Here the int is whole, with the value 5, but one more byte follows it.
    QTest::newRow("variant with bytes left over")
        << QByteArray("v=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5\\0)") << "a stored value does not decode whole"
        << QString("Group/v");
    // The type bytes \x3\xe7 make 999, which names no type, so the four bytes after them cannot be
    // read as a value.
    QTest::newRow("variant of an unknown type")
        << QByteArray("v=@Variant(\\0\\0\\x3\\xe7\\0\\0\\0\\x5)") << "a stored value does not decode whole"
        << QString("Group/v");
    // Type 9 is a list; its count of 0x7fffffff, over two thousand million items, is followed by
    // no item at all.
    QTest::newRow("list claiming more items than its bytes")
        << QByteArray("v=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)")
        << "a stored value claims more items than it holds" << QString("Group/v");
    QTest::newRow("typed value not closed")
        << QByteArray("v=@Rect(1 2 3 4") << "a typed value is not closed" << QString("Group/v");
    QTest::newRow("rectangle of three numbers")
        << QByteArray("v=@Rect(1 2 3)") << "a geometry value has 3 numbers instead of 4" << QString("Group/v");
    QTest::newRow("size of words") << QByteArray("v=@Size(a b)")
                                   << "a geometry value holds something other than whole numbers" << QString("Group/v");
    QTest::newRow("unknown type") << QByteArray("v=@Colour(1)") << "an unknown typed value" << QString("Group/v");
    QTest::newRow("byte array beyond bytes") << QByteArray("v=@ByteArray(\\x4e2d)")
                                             << "a byte array holds a character that is no byte" << QString("Group/v");
}

// Each bad line sits between two good ones, which are read: a line is left
// out, never its neighbours nor the file.
void TavSettingsIniCodecTest::linesQtCannotHaveWrittenAreLeftOut()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, reason);
    QFETCH(QString, key);
    // The bad line is the third of the text, which is the line number expected below: faults count
    // from 1.
    const QByteArray text = "[Group]\nbefore=1\n" + line + "\nafter=2\n";

    QList<TavSettingsIniCodec::Fault> faults;
    const TavSettingsIniCodec::Map read = TavSettingsIniCodec::read(text, faults);
    // The parentheses keep the preprocessor from taking the commas inside the braces as further
    // arguments of QCOMPARE.
    QCOMPARE(toVariantMap(read), (QVariantMap{{"Group/before", "1"}, {"Group/after", "2"}}));
    QCOMPARE(faults.size(), 1);
    QCOMPARE(faults.first().line, 3);
    QCOMPARE(faults.first().reason, reason);
    QCOMPARE(faults.first().key, key);
    QCOMPARE(faults.first().text, line);
    QCOMPARE(faults.first().sectionLine, QByteArray("[Group]"));
}

// Hand-edited lines the program leaves out, in the middle of sections it
// writes: after a write the program leaves out the same lines again, a second
// write changes nothing, and Qt reads the file as it read the hand-edited one
// where it reads the lines themselves alike in any place.
void TavSettingsIniCodecTest::leftOutLinesAreWrittenBackAsTheyWere_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readByQtAlike");

    QTest::newRow("key with raw spaces") << QByteArray("[General]\na=1\nraw space key=1\nz=2\n") << true;
    QTest::newRow("unknown escape") << QByteArray("[General]\na=1\nunknownEscape=a\\qb\n[Group]\nb=2\n") << true;
    QTest::newRow("key with a broken escape") << QByteArray("[Group]\nb=2\nper%Gcent=3\n[Other]\nc=4\n") << true;
    QTest::newRow("lines above the first section")
        << QByteArray("top key=1\n  indented key=2\r\n[Group]\nb=2\n") << true;
    // Keys stand under the first unclosed section line and none under the second, so both kinds
    // must come back in place.
    QTest::newRow("section line not closed")
        << QByteArray("[General]\na=1\n[Unclosed\nk=1\nl=2\n[Group]\nb=2\n[Empty unclosed\n[Last]\nc=3\n") << true;
    // Qt reads the lines after it as part of the value.
    QTest::newRow("quote open to the end of the line")
        << QByteArray("[Group]\nb=2\ncut=\"open\nc=3\n[Other]\nd=4\n") << false;
}

void TavSettingsIniCodecTest::leftOutLinesAreWrittenBackAsTheyWere()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readByQtAlike);

    QList<TavSettingsIniCodec::Fault> faults;
    const TavSettingsIniCodec::Map read = TavSettingsIniCodec::read(text, faults);
    // A row whose lines were all accepted would prove nothing about writing them back.
    QVERIFY(!faults.isEmpty());
    const QByteArray written = TavSettingsIniCodec::write(read, faults);
    if (readByQtAlike) {
        QCOMPARE(nextStartSettings(written), nextStartSettings(text));
    }

    QList<TavSettingsIniCodec::Fault> faultsAgain;
    QCOMPARE(TavSettingsIniCodec::read(written, faultsAgain), read);
    // Comes before the loop because a failed QCOMPARE leaves the function, so at(i) cannot run
    // past a shorter list.
    QCOMPARE(faultsAgain.size(), faults.size());
    for (int i = 0; i < faults.size(); ++i) {
        // Line numbers are not compared, since a write may move a left-out line to another place.
        QCOMPARE(faultsAgain.at(i).key, faults.at(i).key);
        QCOMPARE(faultsAgain.at(i).reason, faults.at(i).reason);
        QCOMPARE(faultsAgain.at(i).text, faults.at(i).text);
    }
    // Writing what was just read back gives the same bytes, so left-out lines neither pile up nor
    // wander from one write to the next.
    QCOMPARE(TavSettingsIniCodec::write(read, faultsAgain), written);
}

TAV_REGISTER_TEST(TavSettingsIniCodecTest)
#include "TavSettingsIniCodecTest.moc"
