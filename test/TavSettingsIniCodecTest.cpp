#include "TavSettingsIniCodec.h"

#include "FileContents.h"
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

private:
    // What Qt's INI format reads from the text.
    QVariantMap _readByQt(const QByteArray& text);

    std::unique_ptr<QTemporaryDir> _dir;
    int _files = 0;
};

void TavSettingsIniCodecTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

QVariantMap TavSettingsIniCodecTest::_readByQt(const QByteArray& text)
{
    // A file name of its own each time: Qt caches what it read per file.
    const QString name = _dir->filePath(QStringLiteral("read%1.ini").arg(++_files));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        return {};
    }
    file.close();
    const QSettings settings(name, QSettings::IniFormat);
    QVariantMap values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

void TavSettingsIniCodecTest::sameTextAndValuesAsQt_data()
{
    QTest::addColumn<QVariantMap>("settings");

    QTest::newRow("plain text and numbers")
        << QVariantMap{{"name", "Orvane"}, {"count", 42}, {"big", 1234567890131LL}, {"negative", -7},
                       {"ratio", 0.1}, {"enabled", true}, {"port", 14550u}};
    QTest::newRow("Chinese text") << QVariantMap{{"route", QStringLiteral("航线规划 默认")}};
    QTest::newRow("text Qt quotes") << QVariantMap{{"list-like", "a, b"}, {"assign", "x=1"},
                                                   {"comment", "before;after"}, {"padded", "  spaced  "}};
    QTest::newRow("text Qt escapes")
        << QVariantMap{{"quote", "say \"hi\""}, {"backslash", "C:\\path\\file"}, {"lines", "one\ntwo\r\tend"},
                       {"control", QString(QChar(0x01)) + "x" + QChar(0x7F) + "7"}, {"hex after escape", "\x01" "abc"}};
    QTest::newRow("text holding a zero character") << QVariantMap{{"zero", QString("a") + QChar(0) + "1b"}};
    QTest::newRow("texts beginning with @") << QVariantMap{{"at", "@home"}, {"double at", "@@x"}, {"bare", "@"}};
    QTest::newRow("empty text") << QVariantMap{{"empty", ""}};
    QTest::newRow("string lists")
        << QVariantMap{{"two", QStringList{"a", "b,c"}}, {"with at", QStringList{"@x", "y"}},
                       {"empty items", QStringList{"", ""}}, {"one item", QStringList{"only"}},
                       {"none", QStringList{}}};
    QTest::newRow("byte array") << QVariantMap{{"bytes", QByteArray("\x00\x01 abc\x7f\x80\xff", 10)}};
    QTest::newRow("geometry") << QVariantMap{{"rect", QRect(1, -2, 30, 40)}, {"size", QSize(640, 480)},
                                             {"point", QPoint(-5, 6)}};
    QTest::newRow("stored variants")
        << QVariantMap{{"map", QVariantMap{{"a", 1}, {"b", "two"}}},
                       {"mixed list", QVariantList{1, "two", 3.5}},
                       {"one-item list", QVariantList{QStringLiteral("single")}},
                       {"time", QDateTime(QDate(2026, 12, 18), QTime(7, 30), Qt::UTC)},
                       {"float", QVariant(1.5f)}};
    QTest::newRow("no value") << QVariantMap{{"invalid", QVariant()}};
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
        QSettings qt(qtFile, QSettings::IniFormat);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            qt.setValue(it.key(), it.value());
        }
    }
    const QByteArray qtText = fileContents(qtFile);
    const QVariantMap qtReadsQt = _readByQt(qtText);
    QCOMPARE(qtReadsQt.keys(), settings.keys());

    TavSettingsIniCodec::Map map;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        map.insert(it.key(), it.value());
    }
    const QByteArray ourText = TavSettingsIniCodec::write(map);
    QCOMPARE(ourText, qtText);
    QCOMPARE(_readByQt(ourText), qtReadsQt);

    QList<TavSettingsIniCodec::Fault> faults;
    QCOMPARE(toVariantMap(TavSettingsIniCodec::read(qtText, faults)), qtReadsQt);
    QVERIFY(faults.isEmpty());
}

void TavSettingsIniCodecTest::linesQtCannotHaveWrittenAreLeftOut_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("reason");

    QTest::newRow("quote open to the end") << QByteArray("cut=\"a, b") << "a quote is open to the end of the line";
    QTest::newRow("raw zero byte") << QByteArray("zero=a\0b", 8) << "a raw zero byte";
    QTest::newRow("raw control character") << QByteArray("bell=a\ab") << "a raw control character";
    QTest::newRow("empty key") << QByteArray("=5") << "an empty key";
    QTest::newRow("no equals sign") << QByteArray("key00") << "a line holds no '='";
    QTest::newRow("key with a raw space") << QByteArray("my key=1") << "a key holds a character that is always escaped";
    QTest::newRow("key with a broken escape") << QByteArray("a%G1=1") << "a key holds a broken escape";
    QTest::newRow("unknown escape") << QByteArray("esc=a\\qb") << "an unknown escape";
    QTest::newRow("line ends in a backslash") << QByteArray("esc=abc\\") << "a line ends in a backslash";
    QTest::newRow("escape beyond a character") << QByteArray("wide=\\x12345") << "an escaped character out of range";
    QTest::newRow("variant cut short")
        << QByteArray("v=@Variant(\\0\\0\\0\\x2\\0\\0)") << "a stored value does not decode whole";
    QTest::newRow("variant with bytes left over")
        << QByteArray("v=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5\\0)") << "a stored value does not decode whole";
    QTest::newRow("variant of an unknown type")
        << QByteArray("v=@Variant(\\0\\0\\x3\\xe7\\0\\0\\0\\x5)") << "a stored value does not decode whole";
    QTest::newRow("list claiming more items than its bytes")
        << QByteArray("v=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)")
        << "a stored value claims more items than it holds";
    QTest::newRow("typed value not closed") << QByteArray("v=@Rect(1 2 3 4") << "a typed value is not closed";
    QTest::newRow("rectangle of three numbers")
        << QByteArray("v=@Rect(1 2 3)") << "a geometry value has 3 numbers instead of 4";
    QTest::newRow("size of words") << QByteArray("v=@Size(a b)")
                                   << "a geometry value holds something other than whole numbers";
    QTest::newRow("unknown type") << QByteArray("v=@Colour(1)") << "an unknown typed value";
    QTest::newRow("byte array beyond bytes") << QByteArray("v=@ByteArray(\\x4e2d)")
                                             << "a byte array holds a character that is no byte";
}

// Each bad line sits between two good ones, which are read: a line is left
// out, never its neighbours nor the file.
void TavSettingsIniCodecTest::linesQtCannotHaveWrittenAreLeftOut()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, reason);
    const QByteArray text = "[Group]\nbefore=1\n" + line + "\nafter=2\n";

    QList<TavSettingsIniCodec::Fault> faults;
    const TavSettingsIniCodec::Map read = TavSettingsIniCodec::read(text, faults);
    QCOMPARE(toVariantMap(read), (QVariantMap{{"Group/before", "1"}, {"Group/after", "2"}}));
    QCOMPARE(faults.size(), 1);
    QCOMPARE(faults.first().line, 3);
    QCOMPARE(faults.first().reason, reason);
}

TAV_REGISTER_TEST(TavSettingsIniCodecTest)
#include "TavSettingsIniCodecTest.moc"
