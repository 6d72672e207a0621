/*
 * Writes small JSON files to a temporary directory, feeds them to CompInfoGeneral::setJson and
 * compares what supportedTypes() then holds. Every row starts with a new holder and a new
 * directory from init(), so types read in one row cannot reach the next. The tests go from single
 * entries, through how checksums are reduced to 32 bits, to files refused as a whole, which must
 * give a warning and leave the earlier types in place.
 */
#include "CompInfoGeneral.h"

#include "TavTestRegistry.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr uint8_t generalAutopilotCompId = 1;
constexpr int generalType = 0;
constexpr int generalParameterType = 1;
constexpr int eventsType = 4;

// Puts the text in as it stands, so a row can give malformed entries inside an otherwise valid
// version 1 document.
QByteArray generalJson(const QByteArray& metadataTypes)
{
    return "{\"version\": 1, \"metadataTypes\": " + metadataTypes + "}";
}

} // namespace

class CompInfoGeneralTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entriesNeedUriAndCrc_data();
    void entriesNeedUriAndCrc();
    void crcKeepsItsLow32Bits_data();
    void crcKeepsItsLow32Bits();
    void everyFieldOfAnEntryIsRead();
    void unusableFileLeavesTypesUnchanged_data();
    void unusableFileLeavesTypesUnchanged();
    void emptyFileNameChangesNothing();

private:
    QString _writeFile(const QByteArray& content);

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<CompInfoGeneral> _general;
    // Not reset between rows; a test that writes two files gets two names, so the second does not
    // overwrite the first.
    int _fileCount = 0;
};

void CompInfoGeneralTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    // A failure here returns before the holder is made, and Qt Test then skips the test function,
    // so no test meets a null _general.
    QVERIFY(_dir->isValid());
    _general = std::make_unique<CompInfoGeneral>(generalType, generalAutopilotCompId, nullptr, CompInfo::VehicleAccess(),
                                                 nullptr);
}

void CompInfoGeneralTest::cleanup()
{
    _general.reset();
    _dir.reset();
}

QString CompInfoGeneralTest::_writeFile(const QByteArray& content)
{
    const QString path = _dir->filePath(QStringLiteral("general%1.json").arg(_fileCount++));
    QFile file(path);
    // A short write counts as a failure too. The empty path then returned is what setJson takes as
    // no file at all.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return QString();
    }
    // The QFile closes as it goes out of scope, which flushes its buffer before the caller hands
    // the path to setJson.
    return path;
}

void CompInfoGeneralTest::entriesNeedUriAndCrc_data()
{
    QTest::addColumn<QByteArray>("metadataTypes");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QString>("parameterUri");

    QTest::newRow("uri and crc") << QByteArray(R"([{"type": 1, "uri": "mftp://p.json", "fileCrc": 7}])")
                                 << QList<int>{generalParameterType} << "mftp://p.json";
    // Whether a checksum is known depends on the key being present, not on its value, so zero must
    // not drop the entry.
    QTest::newRow("crc of zero counts as given")
        << QByteArray(R"([{"type": 1, "uri": "mftp://p.json", "fileCrc": 0}])") << QList<int>{generalParameterType}
        << "mftp://p.json";
    QTest::newRow("uri without crc") << QByteArray(R"([{"type": 1, "uri": "mftp://p.json"}])") << QList<int>()
                                     << QString();
    QTest::newRow("crc without uri") << QByteArray(R"([{"type": 1, "fileCrc": 7}])") << QList<int>() << QString();
    QTest::newRow("uri that is no string") << QByteArray(R"([{"type": 1, "uri": 5, "fileCrc": 7}])")
                                           << QList<int>() << QString();
    // One entry is kept per type: "first" is read, then overwritten by "second".
    QTest::newRow("later entry of a type replaces an earlier one")
        << QByteArray(R"([{"type": 1, "uri": "first", "fileCrc": 1}, {"type": 1, "uri": "second", "fileCrc": 2}])")
        << QList<int>{generalParameterType} << "second";
    QTest::newRow("entry without type") << QByteArray(R"([{"uri": "a", "fileCrc": 1}])") << QList<int>()
                                        << QString();
    QTest::newRow("type written as text") << QByteArray(R"([{"type": "1", "uri": "a", "fileCrc": 1}])")
                                          << QList<int>() << QString();
    // The fraction must not be cut off, or 1.5 would pass as type 1.
    QTest::newRow("type with a fraction") << QByteArray(R"([{"type": 1.5, "uri": "a", "fileCrc": 1}])")
                                          << QList<int>() << QString();
    // The three odd elements must not end the reading of the array: the type 4 entry behind them
    // still counts. No type 1 is present, hence the empty parameter URI.
    QTest::newRow("entries that are no objects are skipped")
        << QByteArray(R"([3, "x", null, {"type": 4, "uri": "e", "fileCrc": 1}])") << QList<int>{eventsType}
        << QString();
    // Listed as 4, then 1, but expected as 1, then 4: the keys come in ascending order, not in
    // file order.
    QTest::newRow("several types") << QByteArray(R"([{"type": 4, "uri": "e", "fileCrc": 1},
                                                     {"type": 1, "uri": "p", "fileCrc": 2}])")
                                   << QList<int>{generalParameterType, eventsType} << "p";
}

void CompInfoGeneralTest::entriesNeedUriAndCrc()
{
    QFETCH(QByteArray, metadataTypes);
    QFETCH(QList<int>, types);
    QFETCH(QString, parameterUri);

    _general->setJson(_writeFile(generalJson(metadataTypes)));

    QCOMPARE(_general->supportedTypes().keys(), types);
    // For an absent type, value() gives a default entry with an empty uri, which equals the
    // QString() of the rows that expect none.
    QCOMPARE(_general->supportedTypes().value(generalParameterType).uri, parameterUri);
}

void CompInfoGeneralTest::crcKeepsItsLow32Bits_data()
{
    QTest::addColumn<QByteArray>("crc");
    QTest::addColumn<uint>("expected");

    QTest::newRow("number") << QByteArray("305419896") << 305419896u;
    // Above 2147483647, the largest signed 32-bit value, so a conversion through int would lose
    // it.
    QTest::newRow("decimal text") << QByteArray("\"4000000000\"") << 4000000000u;
    // 4294967301 is 2^32 + 5, so the low 32 bits are 5; the text in the next row is 2^32 + 6 and
    // leaves 6.
    QTest::newRow("above 32 bits") << QByteArray("4294967301") << 5u;
    QTest::newRow("text above 32 bits") << QByteArray("\"4294967302\"") << 6u;
    // In two's complement -1 has all bits set, so its low 32 bits are 0xffffffff.
    QTest::newRow("minus one") << QByteArray("-1") << 0xffffffffu;
    // Fits no 64-bit integer, so there are no low bits to keep and the result is 0.
    QTest::newRow("beyond 64 bits") << QByteArray("1e300") << 0u;
    // The whole text has to be a number: the leading 12 is not taken on its own.
    QTest::newRow("text that is no number") << QByteArray("\"12ab\"") << 0u;
    QTest::newRow("null") << QByteArray("null") << 0u;
    QTest::newRow("object") << QByteArray("{}") << 0u;
}

void CompInfoGeneralTest::crcKeepsItsLow32Bits()
{
    QFETCH(QByteArray, crc);
    QFETCH(uint, expected);

    // The value goes in unquoted, so rows that carry their own quotes become JSON strings and the
    // others numbers, null or an object.
    _general->setJson(_writeFile(generalJson(R"([{"type": 1, "uri": "u", "fileCrc": )" + crc + "}]")));

    // Present, so known, whatever its value.
    QVERIFY(_general->supportedTypes().contains(generalParameterType));
    QVERIFY(_general->supportedTypes().value(generalParameterType).fileCrcValid);
    QCOMPARE(_general->supportedTypes().value(generalParameterType).fileCrc, expected);
}

void CompInfoGeneralTest::everyFieldOfAnEntryIsRead()
{
    // Each field has a value of its own, so two fields swapped in reading would show. The unknown
    // key "ignored" must not cost the entry, and @PARAM is expected back unreplaced.
    _general->setJson(_writeFile(generalJson(R"([{"type": 1, "uri": "mftp://@PARAM/p.json.xz", "fileCrc": 11,
                                                 "uriFallback": "https://example.com/p.json", "fileCrcFallback": 22,
                                                 "translationUri": "https://example.com/s.json",
                                                 "translationUriFallback": "https://example.com/s2.json",
                                                 "ignored": true},
                                                {"type": 4, "uri": "mftp://e.json", "fileCrc": 33}])")));

    const CompInfo::MetaDataUris parameter = _general->supportedTypes().value(generalParameterType);
    QVERIFY(parameter.fileCrcValid);
    QVERIFY(parameter.fileCrcFallbackValid);
    QCOMPARE(parameter.fileCrc, 11u);
    QCOMPARE(parameter.fileCrcFallback, 22u);
    QCOMPARE(parameter.uri, QStringLiteral("mftp://@PARAM/p.json.xz"));
    QCOMPARE(parameter.uriFallback, QStringLiteral("https://example.com/p.json"));
    QCOMPARE(parameter.translationUri, QStringLiteral("https://example.com/s.json"));
    QCOMPARE(parameter.translationUriFallback, QStringLiteral("https://example.com/s2.json"));

    // The second entry has no fallbacks or translations; finding them empty shows that nothing
    // carries over from the first entry.
    const CompInfo::MetaDataUris events = _general->supportedTypes().value(eventsType);
    QCOMPARE(events.uri, QStringLiteral("mftp://e.json"));
    QVERIFY(!events.fileCrcFallbackValid);
    QCOMPARE(events.fileCrcFallback, 0u);
    QVERIFY(events.uriFallback.isEmpty());
    QVERIFY(events.translationUri.isEmpty());
}

void CompInfoGeneralTest::unusableFileLeavesTypesUnchanged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");

    // The space after the 1 keeps the pattern from also matching ids such as 10 or 12.
    const QString openFailed = QStringLiteral("^Metadata json file open failed: compid: 1 ");
    const QString validationFailed = QStringLiteral("^Metadata json validation failed: compid: 1 ");
    const QString badVersion = QStringLiteral("^Metadata json unsupported version ");

    QTest::newRow("no JSON") << QByteArray("{\"version\": 1, \"metadataTypes\": [") << openFailed;
    QTest::newRow("empty file") << QByteArray() << openFailed;
    // The length is given because the first byte is zero: without it the array would end there and
    // repeat the empty file row.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe{", 4) << openFailed;
    // Well-formed JSON from here on, so the file gets past parsing and is refused for its
    // structure instead.
    QTest::newRow("top level array") << QByteArray("[1, 2]") << validationFailed;
    QTest::newRow("version missing") << QByteArray("{\"metadataTypes\": []}") << validationFailed;
    QTest::newRow("types missing") << QByteArray("{\"version\": 1}") << validationFailed;
    QTest::newRow("types not an array") << QByteArray("{\"version\": 1, \"metadataTypes\": {}}")
                                        << validationFailed;
    QTest::newRow("version as text") << QByteArray("{\"version\": \"1\", \"metadataTypes\": []}")
                                     << validationFailed;
    QTest::newRow("version 2") << QByteArray("{\"version\": 2, \"metadataTypes\": []}") << badVersion;
    // A number, so it passes validation, and is then refused by the version check: 1.5 must not be
    // rounded down to 1.
    QTest::newRow("version with a fraction") << QByteArray("{\"version\": 1.5, \"metadataTypes\": []}")
                                             << badVersion;
    // Spaces after the array keep the JSON valid, so size alone is the reason for refusal. The
    // padding already equals the limit, and the text around it takes the file over.
    QTest::newRow("larger than allowed")
        << generalJson("[]" + QByteArray(static_cast<int>(CompInfo::maxMetaDataFileBytes), ' ')) << openFailed;
}

void CompInfoGeneralTest::unusableFileLeavesTypesUnchanged()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    // A good file first, so that there is a type to lose when the unusable one follows.
    _general->setJson(_writeFile(generalJson(R"([{"type": 1, "uri": "u", "fileCrc": 1}])")));

    // Announced only after the good file and before the bad one. Qt Test fails the row if the
    // warning does not come, so a silent refusal does not pass.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    _general->setJson(_writeFile(content));

    QCOMPARE(_general->supportedTypes().keys(), QList<int>{generalParameterType});
    QCOMPARE(_general->supportedTypes().value(generalParameterType).uri, QStringLiteral("u"));
}

void CompInfoGeneralTest::emptyFileNameChangesNothing()
{
    _general->setJson(QString());
    QVERIFY(_general->supportedTypes().isEmpty());

    // A file name that does not exist is an error, unlike an empty one.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Metadata json file open failed")));
    _general->setJson(_dir->filePath(QStringLiteral("missing.json")));
    QVERIFY(_general->supportedTypes().isEmpty());
}

TAV_REGISTER_TEST(CompInfoGeneralTest)
#include "CompInfoGeneralTest.moc"
