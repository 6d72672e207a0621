/*
 * Exercises ComponentInformationTranslation with throwaway files and a local HTTP server: picking
 * a translation url from a summary, applying a TS file to metadata json, and doing both after a
 * download. The synchronous tests write their inputs to disk, call the object and check the
 * returned path, where an empty path means failure. The download tests start a request and wait
 * for the downloadComplete signal, which carries the path of the translated file and an error
 * text. Expected warnings are announced before the call that causes them, because
 * QTest::ignoreMessage covers later messages only.
 */
#include "ComponentInformationTranslation.h"

#include "CompressionTestData.h"
#include "FileSizeLimit.h"
#include "TavCachedFileDownload.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TempTmpDir.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int waitMs = TavTestWaits::arrivalMs;
// 259200 s is three days. The cache folder is new for each test, so the age does not decide any
// result here.
constexpr int maxCacheAgeSec = 259200;

using Pairs = QList<QPair<QString, QString>>;

// A TS file with one message per context.
QByteArray tsFile(const Pairs& pairs)
{
    // The context name is the lookup key, for example "/v/s". The source text is the same in every
    // message, so a test can pass only if the lookup ignores it. Names and texts go in without XML
    // escaping, so a pair must not contain "<" or "&".
    QByteArray ts =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"de_DE\">\n";
    for (const auto& pair : pairs) {
        ts += "<context><name>" + pair.first.toUtf8() +
              "</name><message><location filename=\"x\"/>"
              "<source>untranslated</source><translation>" +
              pair.second.toUtf8() + "</translation></message></context>\n";
    }
    return ts + "</TS>\n";
}

// Comparing parsed objects ignores whitespace and key order. Text that is not valid json gives an
// empty object, so two broken inputs would compare equal; callers first check that a translated
// file exists and opens.
QJsonObject parsed(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// The "translation" part describes which fields may be translated: under "v", the field "s". That
// makes the path "/v/s", the key used in simplePairs, so "text" becomes "Text". The description
// itself stays in the output unchanged.
const QByteArray simpleJson = R"({"translation":{"items":{"v":{"translate":["s"]}}},"v":{"s":"text"}})";
const QByteArray simpleTranslatedJson = R"({"translation":{"items":{"v":{"translate":["s"]}}},"v":{"s":"Text"}})";
const Pairs simplePairs = {{"/v/s", "Text"}};

} // namespace

// Q_OBJECT in a .cpp file is why the .moc include at the end is needed. Qt Test runs each private
// slot as a test, and a slot with the suffix _data supplies the rows for the slot of the same
// name.
class ComponentInformationTranslationTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every data row, not just around every test function,
    // so no row sees files, cache entries or requests of another.
    void init();
    void cleanup();

    void getUrlFromSummaryJson_data();
    void getUrlFromSummaryJson();
    void translateJsonUsingTS_data();
    void translateJsonUsingTS();
    void hostileInputFailsTheTranslation_data();
    void hostileInputFailsTheTranslation();
    void oversizedFilesAreNotRead();
    void translatedCopyKeepsLayoutAndStaysPrivate();
    void fullDiskFailsTheTranslation();
    void downloadAndTranslate_data();
    void downloadAndTranslate();
    void refusedUrlsStartNothing_data();
    void refusedUrlsStartNothing();
    void unlistedLocaleStartsNothing();

private:
    QString _write(const QString& name, const QByteArray& content);
    QString _summary(const QString& locale, const QString& url);
    QStringList _leftoverDownloads() const;

    std::unique_ptr<TempTmpDir> _tmp;
    std::unique_ptr<QTemporaryDir> _files;
    // These three have the test object as parent, which outlives the single tests. They are
    // therefore deleted by hand in cleanup and not left to the parent.
    TestHttpServer* _server = nullptr;
    TavCachedFileDownload* _downloader = nullptr;
    ComponentInformationTranslation* _translation = nullptr;
};

void ComponentInformationTranslationTest::init()
{
    // First, so that the object's private folder lands in it too.
    _tmp = std::make_unique<TempTmpDir>();
    _files = std::make_unique<QTemporaryDir>();
    QVERIFY(_tmp->isValid() && _files->isValid());
    _server = new TestHttpServer(this);
    QVERIFY(_server->start());
    // The cache lies inside _files, so it disappears with it and a later test has to ask the
    // server again.
    _downloader = new TavCachedFileDownload(_files->filePath("http-cache"), this);
    _translation = new ComponentInformationTranslation(this, _downloader);
}

void ComponentInformationTranslationTest::cleanup()
{
    // Reverse order of init: the translation object was given the downloader and goes before it,
    // and the folders go last, once nothing that may still use them is left.
    delete _translation;
    delete _downloader;
    delete _server;
    _translation = nullptr;
    _downloader = nullptr;
    _server = nullptr;
    _files.reset();
    _tmp.reset();
}

// Returns the full path, or an empty string if writing failed, so the call can stand directly as
// an argument. The same name gives the same path within one test.
QString ComponentInformationTranslationTest::_write(const QString& name, const QByteArray& content)
{
    const QString path = _files->filePath(name);
    return CompressionTestData::writeFile(path, content) ? path : QString();
}

QString ComponentInformationTranslationTest::_summary(const QString& locale, const QString& url)
{
    // The xx_XX entry is a decoy: choosing an entry other than the one for the given locale would
    // lead to an unusable url and fail the test.
    const QJsonObject summary{{locale, QJsonObject{{"url", url}}}, {"xx_XX", QJsonObject{{"url", "http://x/y.ts"}}}};
    return _write("summary.json", QJsonDocument(summary).toJson());
}

QStringList ComponentInformationTranslationTest::_leftoverDownloads() const
{
    // Looks in the redirected temporary folder for files as well as folders, so an emptied
    // download folder that was not removed still counts as a leftover.
    return QDir(_tmp->path()).entryList({"TavDownload-*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
}

void ComponentInformationTranslationTest::getUrlFromSummaryJson_data()
{
    QTest::addColumn<QByteArray>("summary");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("warning");

    QTest::newRow("listed locale") << QByteArray(R"({"de_AT":{"url":"a"},"de_DE":{"url":"https://x/de.ts","v":1}})")
                                   << "https://x/de.ts" << QString();
    // de_AT does not stand in for de_DE: there is no fallback to another locale of the same
    // language.
    QTest::newRow("only another locale of the language")
        << QByteArray(R"({"de_AT":{"url":"https://x/de_AT.ts"}})") << QString() << "^Locale de_DE not found in json$";
    QTest::newRow("entry without url") << QByteArray(R"({"de_DE":{"file":"de.ts"}})") << QString()
                                       << "^Locale de_DE: no url set$";
    // A bare string is treated like a missing locale, although the key exists, so the warning is
    // the same as in the row above the previous one.
    QTest::newRow("entry that is no object")
        << QByteArray(R"({"de_DE":"https://x/de.ts"})") << QString() << "^Locale de_DE not found in json$";
    QTest::newRow("not json") << QByteArray("{\"de_DE\": ") << QString()
                              << "^Metadata translation summary json file open failed: ";
}

void ComponentInformationTranslationTest::getUrlFromSummaryJson()
{
    QFETCH(QByteArray, summary);
    QFETCH(QString, url);
    QFETCH(QString, warning);

    // ignoreMessage does more than silence the warning: the test also fails if no matching message
    // arrives.
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    }
    QCOMPARE(_translation->getUrlFromSummaryJson(_write("summary.json", summary), "de_DE"), url);
}

void ComponentInformationTranslationTest::translateJsonUsingTS_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("ts");
    QTest::addColumn<QByteArray>("expected");

    // The path is built from the key under "items", the value of the element's key field and the
    // field name: "parameters", then "BAT_CAPACITY", then "shortDesc".
    QTest::newRow("list element named by its key field")
        << QByteArray(R"({"translation":{"items":{"parameters":{"list":{"key":"name","translate":["shortDesc"]}}}},
                          "parameters":[{"name":"BAT_CAPACITY","shortDesc":"Battery capacity"}]})")
        << tsFile({{"/parameters/BAT_CAPACITY/shortDesc", "Akkukapazität"}})
        << QByteArray(R"({"translation":{"items":{"parameters":{"list":{"key":"name","translate":["shortDesc"]}}}},
                          "parameters":[{"name":"BAT_CAPACITY","shortDesc":"Akkukapazität"}]})");
    // The third element has no "name" and is therefore addressed as "/p/2/d". The second one is
    // named B, so "/p/1/d" does not reach it and its "b" stays.
    QTest::newRow("list element without key field named by its index")
        << QByteArray(R"({"translation":{"items":{"p":{"list":{"key":"name","translate":["d"]}}}},
                          "p":[{"name":"A","d":"a"},{"name":"B","d":"b"},{"d":"c"}]})")
        << tsFile({{"/p/A/d", "AA"}, {"/p/2/d", "CC"}, {"/p/1/d", "not by index"}})
        << QByteArray(R"({"translation":{"items":{"p":{"list":{"key":"name","translate":["d"]}}}},
                          "p":[{"name":"A","d":"AA"},{"name":"B","d":"b"},{"d":"CC"}]})");
    QTest::newRow("star stands for every key")
        << QByteArray(R"({"translation":{"items":{"*":{"translate":["t"]}}},"b":{"t":"b"},"a":{"t":"a"}})")
        << tsFile({{"/a/t", "A"}, {"/b/t", "B"}})
        << QByteArray(R"({"translation":{"items":{"*":{"translate":["t"]}}},"b":{"t":"B"},"a":{"t":"A"}})");
    QTest::newRow("nested items")
        << QByteArray(R"({"translation":{"items":{"g":{"items":{"h":{"translate":["l"]}}}}},"g":{"h":{"l":"x"}}})")
        << tsFile({{"/g/h/l", "X"}})
        << QByteArray(R"({"translation":{"items":{"g":{"items":{"h":{"translate":["l"]}}}}},"g":{"h":{"l":"X"}}})");
    // A number directly in a listed field stays, so "n" remains 5 in spite of its pair. Array
    // elements are replaced by index whatever their type: index 1 becomes "zwei", the number 3 at
    // index 2 becomes "drei", and index 0 has no pair and stays "one".
    QTest::newRow("translate keeps numbers, replaces array elements by index")
        << QByteArray(R"({"translation":{"items":{"v":{"translate":["n","o"]}}},"v":{"n":5,"o":["one","two",3]}})")
        << tsFile({{"/v/n", "fünf"}, {"/v/o/1", "zwei"}, {"/v/o/2", "drei"}})
        << QByteArray(
               R"({"translation":{"items":{"v":{"translate":["n","o"]}}},"v":{"n":5,"o":["one","zwei","drei"]}})");
    // Global keys consist of the field name and the present text, without the element's path. One
    // pair thus serves "u" in both A and B, while the same "Yes" under "vs" has its own
    // translation, "Ja!". The number 1 has no text to look up and stays.
    QTest::newRow("translate-global by the field's text")
        << QByteArray(R"({"translation":{"items":{"p":{"list":{"key":"name","translate-global":["u","vs"]}}}},
                          "p":[{"name":"A","u":"Yes","vs":["Yes","No",1]},{"name":"B","u":"Yes"}]})")
        << tsFile({{"$globals/u/Yes", "Ja"}, {"$globals/vs/Yes", "Ja!"}, {"$globals/vs/No", "Nein"}})
        << QByteArray(R"({"translation":{"items":{"p":{"list":{"key":"name","translate-global":["u","vs"]}}}},
                          "p":[{"name":"A","u":"Ja","vs":["Ja!","Nein",1]},{"name":"B","u":"Ja"}]})");
    // The reference is resolved from the "translation" object, where $defs lies, not from the root
    // of the document. At this level the definition takes the place of the "items" map.
    QTest::newRow("$ref at the top level")
        << QByteArray(R"({"translation":{"$defs":{"top":{"v":{"translate":["s"]}}},"$ref":"#/$defs/top"},
                          "v":{"s":"x"}})")
        << tsFile({{"/v/s", "X"}})
        << QByteArray(R"({"translation":{"$defs":{"top":{"v":{"translate":["s"]}}},"$ref":"#/$defs/top"},
                          "v":{"s":"X"}})");
    // The referenced definition adds to the keys beside it: "list" still takes "key" from its own
    // object and "translate" from the definition.
    QTest::newRow("$ref inside a description")
        << QByteArray(R"({"translation":{"$defs":{"param":{"translate":["s"]}},
                                         "items":{"p":{"list":{"key":"name","$ref":"#/$defs/param"}}}},
                          "p":[{"name":"P","s":"x"}]})")
        << tsFile({{"/p/P/s", "X"}}) << QByteArray(R"({"translation":{"$defs":{"param":{"translate":["s"]}},
                                         "items":{"p":{"list":{"key":"name","$ref":"#/$defs/param"}}}},
                          "p":[{"name":"P","s":"X"}]})");
    // Here "a" is described as a list but is an object, "b" as an object but is a string, and "c"
    // as an object but is an array. Such parts are passed over without failing the translation,
    // and pairs that match nothing do no harm.
    QTest::newRow("description that does not fit the value")
        << QByteArray(
               R"({"translation":{"items":{"a":{"list":{"translate":["s"]}},"b":{"items":{"c":{"translate":["s"]}}},
                                                   "c":{"translate":["s"]}}},"a":{"s":"x"},"b":"plain","c":[1,2]})")
        << tsFile({{"/a/s", "no"}, {"/a/0/s", "no"}, {"/c/s", "no"}, {"/unreached", "no"}})
        << QByteArray(
               R"({"translation":{"items":{"a":{"list":{"translate":["s"]}},"b":{"items":{"c":{"translate":["s"]}}},
                                                   "c":{"translate":["s"]}}},"a":{"s":"x"},"b":"plain","c":[1,2]})");

    const QByteArray twoFields = R"({"translation":{"items":{"v":{"translate":["s","t"]}}},"v":{"s":"s","t":"t"}})";
    QTest::newRow("unfinished translation is not applied")
        << twoFields
        << QByteArray("<TS><context><name>/v/s</name><message><translation type=\"unfinished\"></translation>"
                      "</message></context><context><name>/v/t</name><message><translation>T</translation>"
                      "</message></context></TS>")
        << QByteArray(R"({"translation":{"items":{"v":{"translate":["s","t"]}}},"v":{"s":"s","t":"T"}})");
    // "first" and "second" share the context "/v/s"; the later one replaces the earlier.
    QTest::newRow("last message of a context wins")
        << twoFields
        << QByteArray("<TS><context><name>/v/s</name><message><translation>first</translation></message>"
                      "<message><translation>second</translation></message></context></TS>")
        << QByteArray(R"({"translation":{"items":{"v":{"translate":["s","t"]}}},"v":{"s":"second","t":"t"}})");
    // The empty message does not merely get skipped, which would leave "first" in force. It
    // removes the earlier text, so "s" keeps its original value.
    QTest::newRow("empty last message drops the context")
        << twoFields
        << QByteArray("<TS><context><name>/v/s</name><message><translation>first</translation></message>"
                      "<message><translation></translation></message></context>"
                      "<context><name>/v/t</name><message><translation>T</translation></message></context></TS>")
        << QByteArray(R"({"translation":{"items":{"v":{"translate":["s","t"]}}},"v":{"s":"s","t":"T"}})");
    // The second translation is never closed, so "T" is not taken over. The finished context
    // before it still counts, and the call succeeds with that part.
    QTest::newRow("TS that breaks off keeps what came before")
        << twoFields
        << QByteArray("<TS><context><name>/v/s</name><message><translation>S</translation></message></context>"
                      "<context><name>/v/t</name><message><translation>T")
        << QByteArray(R"({"translation":{"items":{"v":{"translate":["s","t"]}}},"v":{"s":"S","t":"t"}})");
}

void ComponentInformationTranslationTest::translateJsonUsingTS()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, ts);
    QFETCH(QByteArray, expected);

    // The returned path is checked before opening, so a failed translation shows up as such and
    // not as a difference in content.
    const QString translated = _translation->translateJsonUsingTS(_write("metadata.json", json), _write("de.ts", ts));
    QVERIFY(!translated.isEmpty());
    QFile file(translated);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(parsed(file.readAll()), parsed(expected));
}

void ComponentInformationTranslationTest::hostileInputFailsTheTranslation_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("ts");
    QTest::addColumn<QString>("warning");

    QTest::newRow("no translation object") << QByteArray(R"({"v":{"s":"text"}})") << tsFile(simplePairs)
                                           << "^json file does not contain 'translation' object$";
    QTest::newRow("empty translation object")
        << QByteArray(R"({"translation":{},"v":{"s":"text"}})") << tsFile(simplePairs)
        << "^json file does not contain 'translation' object$";
    QTest::newRow("metadata is not json")
        << QByteArray("{\"translation\":") << tsFile(simplePairs) << "^Metadata json file to translate open failed: ";
    // tsFile({}) is well-formed XML without a context, so this row tests the lack of pairs, not a
    // parse error.
    QTest::newRow("TS without pairs") << simpleJson << tsFile({}) << "^No translations found in TS file$";
    // The explicit length 10 is needed because the data starts with a zero byte, at which a length
    // taken from the string would stop with nothing.
    QTest::newRow("TS that is not XML") << simpleJson << QByteArray("\x00\xff garbage", 10)
                                        << "^No translations found in TS file$";
    // The definition refers to itself, so following it would not end. The limit of 64 levels stops
    // it, and the warning names the place in the metadata, "/v".
    QTest::newRow("description referring to itself")
        << QByteArray(
               R"({"translation":{"$defs":{"loop":{"$ref":"#/$defs/loop"}},"items":{"v":{"$ref":"#/$defs/loop"}}},
                          "v":{"s":"text"}})")
        << tsFile(simplePairs) << "^Translation descriptions nested deeper than 64 at /v$";

    // One long text named by every field would multiply into a huge file.
    const QString longText(1024 * 1024, QLatin1Char('x'));
    QJsonArray elements;
    // 17 is the smallest count that exceeds the bound: 16 texts of 1048576 characters make exactly
    // 16777216, the 17th makes 17825792. The TS file holds the text just once, so its own size
    // stays modest.
    for (int i = 0; i < 17; ++i) {
        elements.append(QJsonObject{{"u", "Yes"}});
    }
    const QJsonObject manyFields{
        {"translation",
         QJsonObject{
             {"items", QJsonObject{{"p", QJsonObject{{"list", QJsonObject{{"translate-global", QJsonArray{"u"}}}}}}}}}},
        {"p", elements}};
    QTest::newRow("translation repeated beyond the bound")
        << QJsonDocument(manyFields).toJson() << tsFile({{"$globals/u/Yes", longText}})
        << "^Translated texts longer than 16777216 characters$";
}

void ComponentInformationTranslationTest::hostileInputFailsTheTranslation()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, ts);
    QFETCH(QString, warning);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    // The warning pattern matters as much as the empty path: it shows that the input failed for
    // the reason the row is about.
    QVERIFY(_translation->translateJsonUsingTS(_write("metadata.json", json), _write("de.ts", ts)).isEmpty());
}

void ComponentInformationTranslationTest::oversizedFilesAreNotRead()
{
    // One byte above the limit, the smallest size that must be refused.
    const qint64 oversize = ComponentInformationTranslation::maxInputFileBytes + 1;
    const QString json = _write("metadata.json", simpleJson);
    const QString ts = _write("de.ts", tsFile(simplePairs));
    const QString huge = _write("huge", QByteArray());
    // Resizing sets the size without building the content in memory. What the file contains would
    // fail to parse too, so the patterns below insist on "larger than" to show that the size was
    // the reason.
    QVERIFY(QFile::resize(huge, oversize));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Metadata json file to translate open failed: .* larger than"));
    QVERIFY(_translation->translateJsonUsingTS(huge, ts).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TS file .* is larger than"));
    QVERIFY(_translation->translateJsonUsingTS(json, huge).isEmpty());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Metadata translation summary json file open failed: .* larger than"));
    QVERIFY(_translation->getUrlFromSummaryJson(huge, "de_DE").isEmpty());
}

void ComponentInformationTranslationTest::translatedCopyKeepsLayoutAndStaysPrivate()
{
    const QByteArray indented = QJsonDocument(parsed(simpleJson)).toJson(QJsonDocument::Indented);
    const QString translated =
        _translation->translateJsonUsingTS(_write("metadata.json", indented), _write("de.ts", tsFile(simplePairs)));
    QVERIFY(!translated.isEmpty());

    QFile file(translated);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, unlike in translateJsonUsingTS, so indentation and line breaks
    // count. The quotes in the search text limit the replacement to the whole value "text".
    QCOMPARE(file.readAll(), QByteArray(indented).replace("\"text\"", "\"Text\""));

    // Not in the shared temporary folder itself, but in a folder only we
    // may enter.
    const QFileInfo folder(QFileInfo(translated).absolutePath());
    QCOMPARE(QFileInfo(translated).fileName(), QStringLiteral("tav_translated_metadata.json"));
    // Together the two checks place the folder exactly one level below the temporary folder.
    QVERIFY(folder.absoluteFilePath() != QDir(_tmp->path()).absolutePath());
    QCOMPARE(folder.absolutePath(), QDir(_tmp->path()).absolutePath());
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // No bit for group or others may be set: mode 0700 passes, 0750 does not.
    QCOMPARE(folder.permissions() & others, QFile::Permissions());
}

void ComponentInformationTranslationTest::fullDiskFailsTheTranslation()
{
    // The first translation succeeds and leaves a file behind. The second one, by the same object,
    // must fail without damaging it.
    const QString earlierFile =
        _translation->translateJsonUsingTS(_write("metadata.json", simpleJson), _write("de.ts", tsFile(simplePairs)));
    QVERIFY(!earlierFile.isEmpty());
    QFile file(earlierFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray earlier = file.readAll();
    file.close();

    QJsonObject larger = parsed(simpleJson);
    // The padding is copied into the output, which therefore needs more than 20000 bytes and
    // cannot fit into the size of the earlier file.
    larger.insert("padding", QString(20000, QLatin1Char('p')));
    // Both inputs are written before the limit is set, since larger.json would itself be too big
    // for it.
    const QString json = _write("larger.json", QJsonDocument(larger).toJson());
    const QString ts = _write("de2.ts", tsFile(simplePairs));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Writing translated json failed .* File too large"));
    QString translated;
    {
        // The limit lives only in this block, so the checks below run without it.
        const FileSizeLimit diskFull(earlier.size());
        translated = _translation->translateJsonUsingTS(json, ts);
    }

    QVERIFY(translated.isEmpty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
    // Hidden files are listed as well, so a partly written file left beside the earlier one would
    // be noticed.
    QCOMPARE(QFileInfo(earlierFile).dir().entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(earlierFile).fileName()});
}

void ComponentInformationTranslationTest::downloadAndTranslate_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    // If false, the server is not given the body and answers that the path is missing; the body
    // column then has no effect.
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("scheme");
    // An error text may contain %1, which the test replaces with the url, because the server's
    // address is known only at run time.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("warning");

    const QByteArray ts = tsFile(simplePairs);
    const QByteArray xz = CompressionTestData::xzCompress(ts);
    QTest::newRow("plain TS") << QByteArray("/de.ts") << ts << true << "http" << QString() << QString();
    QTest::newRow("xz compressed TS") << QByteArray("/de.ts.xz") << xz << true << "http" << QString() << QString();
    QTest::newRow("upper-case suffix and scheme")
        << QByteArray("/de.TS.XZ") << xz << true << "HTTP" << QString() << QString();
    QTest::newRow("corrupt xz") << QByteArray("/de.ts.xz") << QByteArray("not xz at all") << true << "http"
                                << "Inflate of compressed json failed, %1"
                                << "^TavLZMA::inflateLZMAFile: ";
    QTest::newRow("TS missing on the server") << QByteArray("/de.ts") << ts << false << "http"
                                              << "Error: File Not Found" << QString();
    QTest::newRow("TS without pairs") << QByteArray("/de.ts") << tsFile({}) << true << "http"
                                      << "Failed to translate json file"
                                      << "^No translations found in TS file$";
}

void ComponentInformationTranslationTest::downloadAndTranslate()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, served);
    QFETCH(QString, scheme);
    QFETCH(QString, error);
    QFETCH(QString, warning);

    if (served) {
        _server->setBody(path, body);
    }
    const QString url = _server->url(QString::fromLatin1(path));
    // The summary uses the system's locale name because downloadAndTranslate takes no locale
    // argument. Replacing the first four characters swaps "http" for the row's scheme; it is done
    // on a copy so that url stays as it is for the error text.
    const QString summary = _summary(QLocale::system().name(), QString(url).replace(0, 4, scheme));
    QSignalSpy completeSpy(_translation, &ComponentInformationTranslation::downloadComplete);

    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    }
    // True means only that the download has started; failures such as a missing file or corrupt
    // data come later through the signal.
    QVERIFY(_translation->downloadAndTranslate(summary, _write("metadata.json", simpleJson), maxCacheAgeSec));
    // The spy waits for a new signal, so this would time out if downloadComplete were emitted
    // before downloadAndTranslate returned.
    QVERIFY(completeSpy.wait(waitMs));
    QCOMPARE(completeSpy.count(), 1);
    // Holds for the failing rows too: a missing file is asked for once, without a second try.
    QCOMPARE(_server->requestCount(path), 1);

    const QString translated = completeSpy.first().at(0).toString();
    QCOMPARE(completeSpy.first().at(1).toString(), error.contains("%1") ? error.arg(url) : error);
    if (error.isEmpty()) {
        QFile file(translated);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(parsed(file.readAll()), parsed(simpleTranslatedJson));
        // The decompressed TS file is gone from the private folder.
        const QFileInfo info(translated);
        QCOMPARE(QDir(info.absolutePath()).entryList(QDir::Files), QStringList({info.fileName()}));
    } else {
        QVERIFY(translated.isEmpty());
    }
    // So are the downloaded files, with the folders the downloader made.
    QCOMPARE(_leftoverDownloads(), QStringList());
}

void ComponentInformationTranslationTest::refusedUrlsStartNothing_data()
{
    QTest::addColumn<QString>("url");

    QTest::newRow("local file url") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("plain path") << QStringLiteral("/etc/hostname");
    QTest::newRow("resource") << QStringLiteral("qrc:/json/de.ts");
    QTest::newRow("MAVLink FTP") << QStringLiteral("mftp://[;comp=1]/de.ts");
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/de.ts");
    // The scheme is acceptable here, but the host is empty, so checking the scheme alone would not
    // be enough.
    QTest::newRow("http without host") << QStringLiteral("http:///de.ts");
}

void ComponentInformationTranslationTest::refusedUrlsStartNothing()
{
    QFETCH(QString, url);

    QSignalSpy completeSpy(_translation, &ComponentInformationTranslation::downloadComplete);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refusing translation url "));
    QVERIFY(!_translation->downloadAndTranslate(_summary(QLocale::system().name(), url),
                                                _write("metadata.json", simpleJson), maxCacheAgeSec));
    // Refusal is reported by the return value and the warning alone, without a signal.
    QCOMPARE(completeSpy.count(), 0);

    // The downloader is not left connected: a later translation reports once.
    _server->setBody("/de.ts", tsFile(simplePairs));
    // Uses the same object on purpose: a connection left over from the refused call would deliver
    // a second signal and make the count 2.
    QVERIFY(_translation->downloadAndTranslate(_summary(QLocale::system().name(), _server->url("/de.ts")),
                                               _write("metadata.json", simpleJson), maxCacheAgeSec));
    QVERIFY(completeSpy.wait(waitMs));
    QCOMPARE(completeSpy.count(), 1);
    QCOMPARE(completeSpy.first().at(1).toString(), QString());
}

void ComponentInformationTranslationTest::unlistedLocaleStartsNothing()
{
    // The url would work if it were requested, so the empty request list below shows that the
    // missing locale alone stopped the download.
    const QJsonObject summary{{"xx_XX", QJsonObject{{"url", _server->url("/de.ts")}}}};
    QSignalSpy completeSpy(_translation, &ComponentInformationTranslation::downloadComplete);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(" not found in json$"));
    QVERIFY(!_translation->downloadAndTranslate(_write("summary.json", QJsonDocument(summary).toJson()),
                                                _write("metadata.json", simpleJson), maxCacheAgeSec));
    QCOMPARE(completeSpy.count(), 0);
    QCOMPARE(_server->requests().size(), 0);
}

TAV_REGISTER_TEST(ComponentInformationTranslationTest)
#include "ComponentInformationTranslationTest.moc"
