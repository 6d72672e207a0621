/*
 * Exercises the JsonHelper functions with small documents that are held as literals or written to
 * disk, and compares both the results and the exact error texts. Data-driven methods take their
 * rows from the method of the same name ending in _data; where a row has an error column, an empty
 * text there means the call should succeed. Tests that need a file put it in the temporary
 * directory that init() renews, so they don't see each other's files. The localization test also
 * installs a translator for the length of one load, because translations are looked up through the
 * application object and not passed in.
 */
#include "JsonHelper.h"
#include "TavTestRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cmath>

namespace {

// Answers from a fixed table of (context, disambiguation, source) and
// records what it was asked, standing in for a loaded translation file.
class TableTranslator : public QTranslator
{
public:
    // An entry that isn't in the table comes back as a null string, which
    // QCoreApplication::translate() takes as "not found" and answers with the source text. A null
    // disambiguation turns into empty text, so plain texts have two bars in a row in their key, as
    // in "Speed.FactMetaData.json||Ground speed".
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int /*n*/) const override
    {
        // The three parts go into a single arg() call, so a percent sign with a digit inside a
        // source text can't be mistaken for a later placeholder.
        const QString key = QStringLiteral("%1|%2|%3")
                                .arg(QString::fromUtf8(context), QString::fromUtf8(disambiguation),
                                     QString::fromUtf8(sourceText));
        // Recorded before the lookup, so misses are noted as well as hits.
        asked.append(key);
        return translations.value(key);
    }
    // A QTranslator with nothing loaded reports itself as empty, and installTranslator() returns
    // false for an empty one. Without this override the QVERIFY around the installation would
    // fail.
    bool isEmpty() const override { return false; }

    // Keyed by the "context|disambiguation|source" text that translate() builds; a key written in
    // another order would simply not be found.
    QHash<QString, QString> translations;
    // Mutable because translate() is a const override but still has to note what it was asked.
    mutable QStringList asked;
};

// Text that doesn't parse gives an empty object and no complaint, so a typo in a literal shows up
// as missing keys in the test that uses it.
QJsonObject parseObject(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// Qt Test runs the private slots as tests, apart from init() and the _data methods, which it calls
// itself. Since Q_OBJECT stands in a .cpp file, the .moc include at the end has to stay: it brings
// in the generated meta-object code through which the slots are found.
class JsonHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void missingRequiredKeysAreListedInOrder();
    void successLeavesErrorStringAlone();
    void keyTypes_data();
    void keyTypes();
    void validateKeysChecksPresenceBeforeTypes();
    void parseErrorLogsContextAroundOffset_data();
    void parseErrorLogsContextAroundOffset();
    void openJsonFileReportsUnreadableFile();
    void externalEnvelope_data();
    void externalEnvelope();
    void internalFileFailures_data();
    void internalFileFailures();
    void internalFileGetsLocalizationDefaults_data();
    void internalFileGetsLocalizationDefaults();
    void internalFileTextsAreLocalized();
    void loadGeoCoordinate_data();
    void loadGeoCoordinate();
    void geoCoordinateRoundTrip();
    void coordinateArrayKeepsElementsReadBeforeError();
    void coordinateListIsAllOrNothing();
    void doubleOrNaN();

private:
    // Returns the full path of the new file, or a null string if it couldn't be opened or written
    // in full.
    QString _writeFile(const QString& name, const QByteArray& contents);

    // Holds the directory of the test that is running; deleting the object also removes the
    // directory and what is in it.
    QScopedPointer<QTemporaryDir> _dir;
};

// Qt Test calls this before each test function and, for data-driven ones, before each row. A
// failed check here keeps the test itself from running.
void JsonHelperTest::init()
{
    // The old directory is removed from disk as its object is deleted, so rows can reuse a name
    // such as file.json and still start from nothing.
    _dir.reset(new QTemporaryDir);
    QVERIFY(_dir->isValid());
}

QString JsonHelperTest::_writeFile(const QString& name, const QByteArray& contents)
{
    const QString path = _dir->filePath(name);
    QFile file(path);
    // A short write counts as a failure too, so a test can't go on with a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        return QString();
    }
    // The QFile is closed and flushed when it goes out of scope on return, so the caller can read
    // the full contents through the path.
    return path;
}

// The error follows the order of the requested list and not the alphabet: asking for c, b, a when
// just b exists gives "c, a".
void JsonHelperTest::missingRequiredKeysAreListedInOrder()
{
    const QJsonObject object = parseObject(R"({"b": 1})");
    QString error;
    QVERIFY(!JsonHelper::validateRequiredKeys(object, {"c", "b", "a"}, error));
    QCOMPARE(error, QStringLiteral("The following required keys are missing: c, a"));
}

// On success these functions leave the error text as it was instead of clearing it. Callers must
// therefore go by the return value, or start with an empty string, before they read anything into
// the text.
void JsonHelperTest::successLeavesErrorStringAlone()
{
    const QJsonObject object = parseObject(R"({"fileType": "Plan", "version": 1, "n": null})");
    QString error = QStringLiteral("earlier failure");
    int version = 0;
    QVERIFY(JsonHelper::validateRequiredKeys(object, {"fileType"}, error));
    // The value of n is null, yet it passes as a Double; the row "null where Double expected" in
    // keyTypes_data() covers the same rule.
    QVERIFY(JsonHelper::validateKeyTypes(object, {"n"}, {QJsonValue::Double}, error));
    QVERIFY(JsonHelper::validateExternalJsonFile(object, "Plan", 1, version, error));
    QGeoCoordinate coordinate;
    QVERIFY(JsonHelper::loadGeoCoordinate(QJsonArray{1, 2}, false, coordinate, error));
    QCOMPARE(error, QStringLiteral("earlier failure"));
}

// Type checks tolerate two things: a key that is absent, because presence is the concern of
// validateRequiredKeys(), and a null where a number is expected, because the coordinate and
// doubleOrNaN() tests read null as NaN. Null is still an error where a string is expected.
void JsonHelperTest::keyTypes_data()
{
    QTest::addColumn<QByteArray>("json");
    // Stored as int so that a row can carry 42, a number that no QJsonValue::Type enumerator has.
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<QString>("error");

    QTest::newRow("null where Double expected") << QByteArray(R"({"k": null})") << int(QJsonValue::Double) << "";
    QTest::newRow("absent key is skipped") << QByteArray(R"({})") << int(QJsonValue::String) << "";
    QTest::newRow("right type") << QByteArray(R"({"k": [1]})") << int(QJsonValue::Array) << "";
    QTest::newRow("null where String expected")
        << QByteArray(R"({"k": null})") << int(QJsonValue::String)
        << "Incorrect value type - key:type:expected k:NULL:String";
    QTest::newRow("number where String expected")
        << QByteArray(R"({"k": 5})") << int(QJsonValue::String)
        << "Incorrect value type - key:type:expected k:Double:String";
    QTest::newRow("string where Bool expected")
        << QByteArray(R"({"k": "true"})") << int(QJsonValue::Bool)
        << "Incorrect value type - key:type:expected k:String:Bool";
    QTest::newRow("object where Array expected")
        << QByteArray(R"({"k": {}})") << int(QJsonValue::Array)
        << "Incorrect value type - key:type:expected k:Object:Array";
    QTest::newRow("array where Object expected")
        << QByteArray(R"({"k": []})") << int(QJsonValue::Object)
        << "Incorrect value type - key:type:expected k:Array:Object";
    // An expected type outside the enumeration is reported by its number instead of a name, while
    // the actual type is still named.
    QTest::newRow("unknown expected type")
        << QByteArray(R"({"k": 1})") << 42 << "Incorrect value type - key:type:expected k:Double:Unknown type: 42";
}

void JsonHelperTest::keyTypes()
{
    QFETCH(QByteArray, json);
    QFETCH(int, expectedType);
    QFETCH(QString, error);

    QString actualError;
    const bool ok = JsonHelper::validateKeyTypes(QJsonDocument::fromJson(json).object(), {"k"},
                                                 {static_cast<QJsonValue::Type>(expectedType)}, actualError);
    // Ties the return value to the text: false must come with a message and true without one.
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(actualError, error);
}

// Required keys are looked for first, and types are checked once all of them are there. One call
// therefore reports one kind of problem, not a mix of both.
void JsonHelperTest::validateKeysChecksPresenceBeforeTypes()
{
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {"name", QJsonValue::String, true},
        {"size", QJsonValue::Double, false},
        {"kind", QJsonValue::String, true},
        {"id", QJsonValue::Double, true},
    };
    QString error;
    // Here name and size both have the wrong type, but kind and id are absent, and just those two
    // are reported.
    QVERIFY(!JsonHelper::validateKeys(parseObject(R"({"name": 1, "size": "big"})"), keyInfo, error));
    QCOMPARE(error, QStringLiteral("The following required keys are missing: kind, id"));

    // With all required keys present, the optional size is still checked for its type: optional
    // means it may be left out, not that it may hold anything.
    QVERIFY(!JsonHelper::validateKeys(parseObject(R"({"name": "n", "kind": "k", "id": 1, "size": "big"})"),
                                      keyInfo, error));
    QCOMPARE(error, QStringLiteral("Incorrect value type - key:type:expected size:String:Double"));
}

// The two paddings put the error on either side of the 100 byte mark. With 48 letters the stray x
// is at index 52, so the logged part starts at 0; with 498 it is at index 502, so the part starts
// about 100 bytes before the error.
void JsonHelperTest::parseErrorLogsContextAroundOffset_data()
{
    QTest::addColumn<int>("padding");
    QTest::newRow("error near the start") << 48;
    QTest::newRow("error far in") << 498;
}

// When parsing fails, isJsonFile() logs up to 200 bytes of the input, beginning 100 bytes before
// the error or at the start of the input if the error comes earlier. The expected text is worked
// out from Qt's own parse result.
void JsonHelperTest::parseErrorLogsContextAroundOffset()
{
    QFETCH(int, padding);
    // A valid string of the given length, then a stray letter: the error
    // sits right after the string; text and tail tell bytes apart.
    QByteArray text;
    for (int i = 0; i < padding; ++i) {
        text.append(char('a' + i % 26));
    }
    QByteArray tail;
    // The 300 digits leave enough bytes behind the error for a full 200 byte slice in both rows,
    // so the end of the slice is checked as well as its start.
    for (int i = 0; i < 300; ++i) {
        tail.append(char('0' + i % 10));
    }
    const QByteArray bytes = "[\"" + text + "\" x" + tail;

    QJsonParseError parseError;
    // The offset and message come from parsing the same bytes here, so the test doesn't depend on
    // which exact position Qt reports for the stray letter.
    QJsonDocument::fromJson(bytes, &parseError);
    QVERIFY(parseError.error != QJsonParseError::NoError);
    const int start = parseError.offset > 100 ? parseError.offset - 100 : 0;
    const QString expectedLog = QStringLiteral("Json read error '%1'").arg(QString::fromUtf8(bytes.mid(start, 200)));

    // This has to be set up before the call that logs. It does more than silence the message: Qt
    // Test fails the test if the expected message doesn't arrive.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(expectedLog));
    QJsonDocument document;
    QString error;
    QVERIFY(!JsonHelper::isJsonFile(bytes, document, error));
    QCOMPARE(error, parseError.errorString());
}

void JsonHelperTest::openJsonFileReportsUnreadableFile()
{
    const QString missing = _dir->filePath(QStringLiteral("missing.json"));
    QJsonDocument document;
    QString error;
    QVERIFY(!JsonHelper::openJsonFile(missing, document, error));
    // Just the beginning is compared, because the rest of the message comes from the operating
    // system and differs between platforms.
    QVERIFY2(error.startsWith(QStringLiteral("File open failed: file:error %1 ").arg(missing)), qPrintable(error));

    const QString good = _writeFile(QStringLiteral("good.json"), R"({"a": [1, 2]})");
    QVERIFY(JsonHelper::openJsonFile(good, document, error));
    QCOMPARE(document.object().value("a").toArray().count(), 2);
}

// The rows use 2 as the highest supported version. The version column holds what the out parameter
// should contain afterwards, with -1 for the cases that fail before the version is stored.
void JsonHelperTest::externalEnvelope_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("error");

    QTest::newRow("supported") << QByteArray(R"({"fileType": "Plan", "version": 2})") << 2 << "";
    // A rejected version is still handed back to the caller: 3 is stored first and then found to
    // be above 2.
    QTest::newRow("newer") << QByteArray(R"({"fileType": "Plan", "version": 3})") << 3
                           << "File version 3 is newer than current supported version 2";
    QTest::newRow("zero") << QByteArray(R"({"fileType": "Plan", "version": 0})") << 0
                          << "File version 0 is no longer supported";
    // 1.5 passes the type check, since JSON has one number type, but QJsonValue::toInt() gives its
    // default of 0 for a number that isn't whole. The error therefore speaks of version 0. The
    // same happens to 1e300, which doesn't fit an int.
    QTest::newRow("fraction reads as zero") << QByteArray(R"({"fileType": "Plan", "version": 1.5})") << 0
                                            << "File version 0 is no longer supported";
    QTest::newRow("huge reads as zero") << QByteArray(R"({"fileType": "Plan", "version": 1e300})") << 0
                                        << "File version 0 is no longer supported";
    QTest::newRow("no fileType") << QByteArray(R"({"version": 1})") << -1
                                 << "The following required keys are missing: fileType";
    // The file type is compared before the version is stored, which is why a valid version of 1
    // still leaves -1.
    QTest::newRow("wrong fileType") << QByteArray(R"({"fileType": "Mission", "version": 1})") << -1
                                    << "Incorrect file type key expected:Plan actual:Mission";
    QTest::newRow("fileType is case sensitive") << QByteArray(R"({"fileType": "plan", "version": 1})") << -1
                                                << "Incorrect file type key expected:Plan actual:plan";
    QTest::newRow("version as text") << QByteArray(R"({"fileType": "Plan", "version": "1"})") << -1
                                     << "Incorrect value type - key:type:expected version:String:Double";
}

void JsonHelperTest::externalEnvelope()
{
    QFETCH(QByteArray, json);
    QFETCH(int, version);
    QFETCH(QString, error);

    // No row expects -1 from a stored version, so finding it afterwards shows that the function
    // didn't write to the variable.
    int actualVersion = -1;
    QString actualError;
    const bool ok = JsonHelper::validateExternalJsonFile(QJsonDocument::fromJson(json).object(), "Plan", 2,
                                                         actualVersion, actualError);
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(actualError, error);
    QCOMPARE(actualVersion, version);
}

// An empty contents column means that no file is written. The patterns hold %1 where the path
// belongs, and use .+ and \d+ for the parts that come from the system or from Qt's parser.
void JsonHelperTest::internalFileFailures_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("errorPattern");

    QTest::newRow("missing") << QByteArray() << "^Unable to open file: '%1', error: .+$";
    QTest::newRow("broken json") << QByteArray(R"({"fileType": )")
                                 << "^Unable to parse json file: %1 error: .+ offset: \\d+$";
    QTest::newRow("root is array") << QByteArray("[]") << "^Root of json file is not object: %1$";
    // The caller passes no version limit to openInternalJsonFile(); the 1 in the message is the
    // function's own.
    QTest::newRow("version 2") << QByteArray(R"({"fileType": "FactMetaData", "version": 2})")
                               << "^Json file: '%1'. File version 2 is newer than current supported version 1$";
    QTest::newRow("other type") << QByteArray(R"({"fileType": "Plan", "version": 1})")
                                << "^Json file: '%1'. Incorrect file type key expected:FactMetaData actual:Plan$";
}

// openInternalJsonFile() returns the object itself and no success flag, so a failure shows as an
// empty object together with an error text.
void JsonHelperTest::internalFileFailures()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, errorPattern);

    const QString path = contents.isEmpty() ? _dir->filePath(QStringLiteral("missing.json"))
                                            : _writeFile(QStringLiteral("file.json"), contents);
    int version = 0;
    QString error;
    const QJsonObject object = JsonHelper::openInternalJsonFile(path, "FactMetaData", version, error);
    QVERIFY(object.isEmpty());
    // The path is escaped because it goes into a regular expression, where the dot in "file.json"
    // and some separators have a meaning of their own.
    const QRegularExpression pattern(errorPattern.arg(QRegularExpression::escape(path)));
    QVERIFY2(pattern.match(error).hasMatch(), qPrintable(error));
}

// Files of the types FactMetaData and MavCmdInfo may leave out the keys that steer their
// translation, and loading fills in defaults for the type. The expected values are QVariants so
// that an invalid one can stand for a key that isn't there.
void JsonHelperTest::internalFileGetsLocalizationDefaults_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QVariant>("translateKeys");
    QTest::addColumn<QVariant>("arrayIDKeys");

    QTest::newRow("fact metadata")
        << QByteArray(R"({"fileType": "FactMetaData", "version": 1})") << "FactMetaData"
        << QVariant("shortDescription,longDescription,enumStrings") << QVariant("name");
    QTest::newRow("mission commands")
        << QByteArray(R"({"fileType": "MavCmdInfo", "version": 1})") << "MavCmdInfo"
        << QVariant("label,enumStrings,friendlyName,description,category") << QVariant("rawName,comment");
    // The two defaults are independent: the file's own translateKeys stays as it is, while the
    // absent _arrayIDKeys is still filled in.
    QTest::newRow("own keys are kept")
        << QByteArray(R"({"fileType": "FactMetaData", "version": 1, "translateKeys": "shortDesc"})")
        << "FactMetaData" << QVariant("shortDesc") << QVariant("name");
    QTest::newRow("other file types get nothing")
        << QByteArray(R"({"fileType": "Plan", "version": 1})") << "Plan" << QVariant() << QVariant();
}

void JsonHelperTest::internalFileGetsLocalizationDefaults()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, fileType);
    QFETCH(QVariant, translateKeys);
    QFETCH(QVariant, arrayIDKeys);

    const QString path = _writeFile(QStringLiteral("file.json"), contents);
    int version = 0;
    QString error;
    const QJsonObject object = JsonHelper::openInternalJsonFile(path, fileType, version, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(version, 1);
    // A missing key gives an undefined QJsonValue, whose toVariant() is an invalid QVariant, equal
    // to the QVariant() in the last row.
    QCOMPARE(object.value("translateKeys").toVariant(), translateKeys);
    QCOMPARE(object.value("_arrayIDKeys").toVariant(), arrayIDKeys);
}

// Loads a file while a translator is installed and checks which texts change. Keys named in
// translateKeys are translated inside the facts array and the defines object alike. A text can
// start with "#loc.disambiguation#", a disambiguation and another "#"; that part is split off for
// the lookup, so "#loc.disambiguation#unit#m/s" is looked up as "m/s" with "unit".
void JsonHelperTest::internalFileTextsAreLocalized()
{
    // Serves as both the file's name and the translation context. The lookups succeed only if the
    // loader uses the name without its directory, since the file lies in a temporary one.
    const QString context = QStringLiteral("Speed.FactMetaData.json");
    TableTranslator translator;
    // Two entries have the wrong number of labels on purpose: "Aus,An" has two for three values,
    // and "Langsam,Schnell,Extra" has three for two. "Niedrig,Hoch" matches its source and is
    // accepted.
    translator.translations = {
        {context + "||Ground speed", "Grundgeschwindigkeit"},
        {context + "||Off,On,Auto", "Aus,An"},
        {context + "||Low,High", "Niedrig,Hoch"},
        {context + "|unit|m/s", "Meter pro Sekunde"},
        {context + "||Define text", "Definitionstext"},
        {context + "|x|Slow,Fast", "Langsam,Schnell,Extra"},
    };
    QVERIFY(QCoreApplication::installTranslator(&translator));

    const QString path = _writeFile(context, R"({
        "fileType": "FactMetaData", "version": 1,
        "translateKeys": "shortDescription,enumStrings,labels",
        "Tav.MetaData.Defines": {"labels": "Define text"},
        "facts": [
            {"shortDescription": "Ground speed", "longDescription": "Not listed",
             "enumStrings": "Off,On,Auto"},
            {"shortDescription": "#loc.disambiguation#unit#m/s", "enumStrings": "Low,High"},
            {"shortDescription": "#loc.disambiguation#none#Untranslated",
             "enumStrings": "#loc.disambiguation#x#Slow,Fast"}
        ]
    })");
    int version = 0;
    QString error;
    const QJsonObject object = JsonHelper::openInternalJsonFile(path, "FactMetaData", version, error);
    // Taken out right after the load, so the list of lookups covers the load and the checks run
    // without it, even if one of them fails and leaves the method early.
    QCoreApplication::removeTranslator(&translator);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QJsonArray facts = object.value("facts").toArray();
    QCOMPARE(facts.at(0)["shortDescription"].toString(), QStringLiteral("Grundgeschwindigkeit"));
    QCOMPARE(facts.at(0)["longDescription"].toString(), QStringLiteral("Not listed"));
    // A translation with fewer labels would pair labels with wrong values.
    QCOMPARE(facts.at(0)["enumStrings"].toString(), QStringLiteral("Off,On,Auto"));
    QCOMPARE(facts.at(1)["shortDescription"].toString(), QStringLiteral("Meter pro Sekunde"));
    QCOMPARE(facts.at(1)["enumStrings"].toString(), QStringLiteral("Niedrig,Hoch"));
    // With no translation in the table, the text stays exactly as written in the file, marker
    // included.
    QCOMPARE(facts.at(2)["shortDescription"].toString(), QStringLiteral("#loc.disambiguation#none#Untranslated"));
    // Here a translation was found but refused for its label count, and the result is the source
    // text without the marker.
    QCOMPARE(facts.at(2)["enumStrings"].toString(), QStringLiteral("Slow,Fast"));
    QCOMPARE(object.value("Tav.MetaData.Defines")["labels"].toString(), QStringLiteral("Definitionstext"));
    // Shows that the unchanged text above was really looked up, with its marker split off, and not
    // just passed over.
    QVERIFY(translator.asked.contains(context + "|none|Untranslated"));
}

// Arrays hold latitude, longitude and, if asked for, altitude, and the length must match exactly:
// an altitude that wasn't requested is an error just like a missing one. In the failing rows the
// last two columns are fillers that the test doesn't read.
void JsonHelperTest::loadGeoCoordinate_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("altitudeRequired");
    QTest::addColumn<QString>("error");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("altitude");

    const double nan = std::nan("");
    QTest::newRow("two values") << QByteArray("[47.5, 8.25]") << false << "" << 47.5 << nan;
    QTest::newRow("three values") << QByteArray("[47.5, 8.25, 400]") << true << "" << 47.5 << 400.0;
    // Null stands for NaN, which JSON can't express as a number.
    QTest::newRow("null latitude is NaN") << QByteArray("[null, 8.25]") << false << "" << nan << nan;
    QTest::newRow("null altitude is NaN") << QByteArray("[47.5, 8.25, null]") << true << "" << 47.5 << nan;
    QTest::newRow("altitude missing") << QByteArray("[47.5, 8.25]") << true
                                      << "Coordinate array must contain 3 values" << 0.0 << 0.0;
    QTest::newRow("altitude not wanted") << QByteArray("[47.5, 8.25, 400]") << false
                                         << "Coordinate array must contain 2 values" << 0.0 << 0.0;
    // The 3 at the end of the message is the numeric value of QJsonValue::String, the type of the
    // offending element.
    QTest::newRow("text element") << QByteArray(R"([47.5, "8.25"])") << false
                                  << "Coordinate array may only contain double values, found: 3" << 0.0 << 0.0;
    QTest::newRow("not an array") << QByteArray(R"({"lat": 1})") << false << "value for coordinate is not array"
                                  << 0.0 << 0.0;
}

void JsonHelperTest::loadGeoCoordinate()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, altitudeRequired);
    QFETCH(QString, error);
    QFETCH(double, latitude);
    QFETCH(double, altitude);

    // Wrapping the row in an array lets the test take out one QJsonValue, whether the row itself
    // is an array or an object.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    QGeoCoordinate coordinate;
    QString actualError;
    const bool ok = JsonHelper::loadGeoCoordinate(document.array().at(0), altitudeRequired, coordinate, actualError);
    QCOMPARE(actualError, error);
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
        return;
    }
    // NaN doesn't compare equal to itself, so the test first compares whether both are NaN and
    // looks at the values just when they are numbers.
    QCOMPARE(std::isnan(coordinate.latitude()), std::isnan(latitude));
    if (!std::isnan(latitude)) {
        QCOMPARE(coordinate.latitude(), latitude);
    }
    // All the rows that succeed use this longitude, so it needs no column.
    QCOMPARE(coordinate.longitude(), 8.25);
    QCOMPARE(std::isnan(coordinate.altitude()), std::isnan(altitude));
    if (!std::isnan(altitude)) {
        QCOMPARE(coordinate.altitude(), altitude);
    }
}

// The numbers are exact in binary, so they can be compared without rounding trouble. The extra
// parentheses around braced lists keep their commas from splitting the macro's arguments.
void JsonHelperTest::geoCoordinateRoundTrip()
{
    const QGeoCoordinate coordinate(-33.5, 151.25, 12.5);
    QJsonValue withAltitude;
    JsonHelper::saveGeoCoordinate(coordinate, true, withAltitude);
    QCOMPARE(withAltitude.toArray(), (QJsonArray{-33.5, 151.25, 12.5}));
    QJsonValue withoutAltitude;
    JsonHelper::saveGeoCoordinate(coordinate, false, withoutAltitude);
    QCOMPARE(withoutAltitude.toArray(), (QJsonArray{-33.5, 151.25}));

    QGeoCoordinate loaded;
    QString error;
    QVERIFY(JsonHelper::loadGeoCoordinate(withAltitude, true, loaded, error));
    QCOMPARE(loaded, coordinate);

    QJsonValue array;
    JsonHelper::saveGeoCoordinateArray({QVariant::fromValue(coordinate), QVariant::fromValue(QGeoCoordinate(1, 2))},
                                       array);
    // The array form writes two values per point, so the altitude of 12.5 in the first coordinate
    // is dropped.
    QCOMPARE(array.toArray(), (QJsonArray{QJsonArray{-33.5, 151.25}, QJsonArray{1.0, 2.0}}));
}

// A failed array load can leave a partial result: [1, 2] is read, [3] stops the loop, and [5, 6]
// isn't reached. The earlier (9, 9) is gone as well, so callers shouldn't use the list after a
// failure.
void JsonHelperTest::coordinateArrayKeepsElementsReadBeforeError()
{
    QVariantList coordinates{QVariant::fromValue(QGeoCoordinate(9, 9))};
    QString error;
    QVERIFY(!JsonHelper::loadGeoCoordinateArray(QJsonValue(5), false, coordinates, error));
    QCOMPARE(error, QStringLiteral("value for coordinate array is not array"));

    const QJsonArray json{QJsonArray{1, 2}, QJsonArray{3}, QJsonArray{5, 6}};
    QVERIFY(!JsonHelper::loadGeoCoordinateArray(json, false, coordinates, error));
    QCOMPARE(error, QStringLiteral("Coordinate array must contain 2 values"));
    QCOMPARE(coordinates.count(), 1);
    QCOMPARE(coordinates.first().value<QGeoCoordinate>(), QGeoCoordinate(1, 2));
}

// Unlike loadGeoCoordinateArray(), this function leaves the caller's list untouched when an
// element is bad, even though [1, 2, 3] before it was fine. It also expects an altitude in each
// element without being asked.
void JsonHelperTest::coordinateListIsAllOrNothing()
{
    const QList<QGeoCoordinate> before{QGeoCoordinate(9, 9, 9)};
    QList<QGeoCoordinate> coordinates = before;
    QString error;
    QVERIFY(!JsonHelper::loadGeoCoordinateList(QJsonArray{QJsonArray{1, 2, 3}, QJsonArray{4, 5}}, coordinates,
                                               error));
    QCOMPARE(error, QStringLiteral("Coordinate array must contain 3 values"));
    QCOMPARE(coordinates, before);

    // A successful load replaces the old contents instead of adding to them.
    QVERIFY(JsonHelper::loadGeoCoordinateList(QJsonArray{QJsonArray{1, 2, 3}, QJsonArray{4, 5, 6}}, coordinates,
                                              error));
    QCOMPARE(coordinates, (QList<QGeoCoordinate>{QGeoCoordinate(1, 2, 3), QGeoCoordinate(4, 5, 6)}));
}

// Null alone becomes NaN here; a value of another type, such as text, falls back to 0.0.
void JsonHelperTest::doubleOrNaN()
{
    QVERIFY(std::isnan(JsonHelper::doubleOrNaN(QJsonValue(QJsonValue::Null))));
    QCOMPARE(JsonHelper::doubleOrNaN(QJsonValue(2.5)), 2.5);
    QCOMPARE(JsonHelper::doubleOrNaN(QJsonValue("text")), 0.0);
}

TAV_REGISTER_TEST(JsonHelperTest)
#include "JsonHelperTest.moc"
