/*
 * Checks how CompInfoParam answers for a parameter name and how it picks, caches or refuses PX4
 * metadata files. Lookup tests write a JSON file into a temporary directory, hand it to a holder
 * with setJson() and then ask for names; the firmware XML and plain defaults are the fallbacks
 * under test. File tests call the static cache functions against a fake plugin whose answers come
 * from fixture fields. init() must run before each test, since the plugin access is static and the
 * cache file lies outside the temporary directory, so both would carry over from one test to the
 * next.
 */
#include "CompInfoParam.h"

#include "FileSizeLimit.h"
#include "MAVLinkLib.h"
#include "PX4ParameterMetaData.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using ValueType = FactMetaData::ValueType_t;

// The component whose holder falls back on the firmware XML as long as no JSON was set; its
// default category is "Other".
constexpr uint8_t paramAutopilotCompId = 1;
// A holder for this component does not consult the firmware XML, so names without JSON get default
// metadata.
constexpr uint8_t otherCompId = 100;
constexpr int paramMetadataType = 1;
// A Qt resource path, so the file is compiled into the program and needs no copy on disk. Tests
// rely on it holding MPC_XY_VEL_MAX with the text "Maximum horizontal velocity", and
// MPC_Z_VEL_MAX_UP.
constexpr const char* builtInPX4MetaData = ":/FirmwarePlugin/PX4/PX4ParameterFactMetaData.xml";

// Wraps parameters in the object the reader accepts. The text goes in verbatim, so it must be a
// JSON array for a usable file; trailing spaces are harmless to the syntax, which the size test
// uses.
QByteArray parameterJson(const QByteArray& parameters)
{
    return "{\"version\": 1, \"parameters\": " + parameters + "}";
}

// A file with version stamps and no parameters. The marker ends up in an XML comment, so two files
// of equal version can still be told apart by their bytes. It comes after the stamps, which lets a
// test cut the file there and keep a readable version.
QByteArray px4MetaDataXml(int majorVersion, int minorVersion, const QByteArray& marker = QByteArray())
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n<parameters>\n  <version>3</version>\n"
           "  <parameter_version_major>" +
           QByteArray::number(majorVersion) + "</parameter_version_major>\n  <parameter_version_minor>" +
           QByteArray::number(minorVersion) + "</parameter_version_minor>\n  <!-- " + marker +
           " -->\n</parameters>\n";
}

// A file that can't be opened gives a placeholder instead of an empty array, so a missing cache
// file can't pass for expected content and shows up by name in the failure output.
QByteArray metadataFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each one, and again for each row of a slot that has a _data() partner. The fields are
// therefore reset in init() and not in a constructor.
class CompInfoParamTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void jsonParametersAreLookedUpByName();
    void unusableJsonGivesDefaultsNotFirmwareMetaData_data();
    void unusableJsonGivesDefaultsNotFirmwareMetaData();
    void nonObjectParameterEndsReading();
    void parametersBeyondTheMavlinkLimitAreIgnored();
    void indexedNamesMatchOnlyThemselves_data();
    void indexedNamesMatchOnlyThemselves();
    void indexedCopyKeepsTheEntrysMetaData();
    void lastMatchingIndexedNameWins();
    void indexedNameChoice_data();
    void indexedNameChoice();
    void indexedNameLookupCostsTheNamesLength();
    void defaultMetaDataTakesGroupFromName_data();
    void defaultMetaDataTakesGroupFromName();
    void firmwareMetaDataServesComponentOneUntilJson();
    void failedFirmwareLoadIsRetried();
    void metaDataFileChoice_data();
    void metaDataFileChoice();
    void metaDataFileComesFromPluginOfAnyVehicleClass_data();
    void metaDataFileComesFromPluginOfAnyVehicleClass();
    void px4CacheTakesOnlyNewerFiles();
    void px4CacheNeverTouchesThePluginsFile();
    void staleOrDamagedPX4CacheIsReplaced();
    void cutPX4CacheIsRefusedThenRebuilt();
    void px4CacheCopyOnFullDiskKeepsTheEarlierCache();
    // Boots the user interface, so it runs last.
    void px4FileOfWrongMajorVersionIsReported();

private:
    QString _writeFile(const QString& name, const QByteArray& content);
    QString _writeJson(const QByteArray& parameters) { return _writeFile(QString(), parameterJson(parameters)); }
    std::unique_ptr<CompInfoParam> _holder(uint8_t compId);
    // A holder whose JSON holds the names, in order, each of type Int32 with
    // the short description "entry <its number> {n}".
    std::unique_ptr<CompInfoParam> _holderOfNames(const QStringList& names);
    double _indexedNameStepsPerCharacter(int entries);
    // The PX4 plugin as the plugin manager hands it out, with its own file
    // replaced by a test file.
    void _installPX4Plugin();
    QString _cacheFile() const;

    // Held by pointer so that init() can put a new directory in its place and cleanup() can delete
    // it along with the files of the test.
    std::unique_ptr<QTemporaryDir> _dir;
    // Not reset between tests: it just has to keep the generated names "file0", "file1" and so on
    // distinct within one directory.
    int _fileCount = 0;
    // Counts attempts to load the firmware XML, failed ones included. Tests read it to prove that
    // the XML was left alone or loaded once.
    int _loadCount = 0;
    // Read on each load and not when the holder is made, so a test can let the first load fail and
    // the next succeed on the same holder.
    bool _loadFails = false;
    // The path the fake plugin gives out. It is read at the time of the call, so a test may change
    // it after init() has installed the plugin.
    QString _internalFile;
    // (firmware type, vehicle class) of each plugin asked for a file name.
    QList<QPair<int, int>> _pluginsAsked;
    // The argument of each supportedVehicleClasses call, in order.
    QList<int> _firmwareClassesAsked;
};

// A failed QVERIFY here makes Qt Test skip the test itself, so tests can use _dir without checking
// it. The plugin is installed after the fields its functions use have been reset.
void CompInfoParamTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _loadCount = 0;
    _loadFails = false;
    _internalFile = QString::fromLatin1(builtInPX4MetaData);
    _pluginsAsked.clear();
    _firmwareClassesAsked.clear();
    // The cache sits beside the settings file and not in _dir, so one left by an aborted run would
    // change which file is chosen. It is no error if there is none.
    QFile::remove(_cacheFile());
    _installPX4Plugin();
}

void CompInfoParamTest::cleanup()
{
    // The access functions capture this fixture but are set through a static function, so they
    // have to be replaced before the fixture goes away.
    CompInfoParam::setFirmwarePluginAccess({});
    QFile::remove(_cacheFile());
    _dir.reset();
}

// An empty name asks for a generated one, while a given name replaces a file already written under
// it. The result is an empty string if opening or writing fails; mind that setJson() takes an
// empty name to mean that no JSON arrived.
QString CompInfoParamTest::_writeFile(const QString& name, const QByteArray& content)
{
    const QString path = _dir->filePath(name.isEmpty() ? QStringLiteral("file%1").arg(_fileCount++) : name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return QString();
    }
    return path;
}

// Builds a holder without a real vehicle: the access functions play a PX4 quadrotor and load the
// XML through PX4ParameterMetaData. They capture this fixture, so a holder must not outlive it.
// Each holder loads its own XML object, while _loadCount adds up the loads of all holders in a
// test.
std::unique_ptr<CompInfoParam> CompInfoParamTest::_holder(uint8_t compId)
{
    CompInfo::VehicleAccess access;
    access.firmwareType = [] { return MAV_AUTOPILOT_PX4; };
    access.loadParameterMetaData = [this](const QString& metaDataFile) -> QObject* {
        // Counted before the failure check, so that a failed load is counted too.
        ++_loadCount;
        if (_loadFails) {
            return nullptr;
        }
        // Made without a parent. The holder is expected to adopt it, which
        // failedFirmwareLoadIsRetried() checks through the parent chain.
        auto* metaData = new PX4ParameterMetaData();
        metaData->loadParameterFactMetaDataFile(metaDataFile);
        return metaData;
    };
    // The cast result is used unchecked, so metaData has to be the object returned by the load
    // function above. The name is resolved for a quadrotor, whatever vehicle classes the fake
    // plugin lists.
    access.metaDataForFact = [](QObject* metaData, const QString& name, ValueType type) {
        return qobject_cast<PX4ParameterMetaData*>(metaData)->getMetaDataForFact(name, MAV_TYPE_QUADROTOR, type);
    };
    return std::make_unique<CompInfoParam>(paramMetadataType, compId, nullptr, access, nullptr);
}

std::unique_ptr<CompInfoParam> CompInfoParamTest::_holderOfNames(const QStringList& names)
{
    QJsonArray parameters;
    for (int entry = 0; entry < names.size(); ++entry) {
        // The entry number shows which entry won a lookup, and the text put in for {n} shows which
        // digits were taken as the index. "A12" answered by entry 1 with index 2 reads "entry 1
        // 2".
        parameters.append(QJsonObject{{QStringLiteral("name"), names.at(entry)},
                                      {QStringLiteral("type"), QStringLiteral("Int32")},
                                      {QStringLiteral("shortDesc"), QStringLiteral("entry %1 {n}").arg(entry)}});
    }
    auto holder = _holder(paramAutopilotCompId);
    // Compact output leaves out indentation and line breaks, which matters for the size of the
    // file with 30000 entries.
    holder->setJson(_writeJson(QJsonDocument(parameters).toJson(QJsonDocument::Compact)));
    return holder;
}

// Installs functions that record what they are asked, so a test can check not just the file chosen
// but also which plugin was consulted.
void CompInfoParamTest::_installPX4Plugin()
{
    CompInfoParam::FirmwarePluginAccess access;
    access.supportedVehicleClasses = [this](int firmwareClass) {
        _firmwareClassesAsked.append(firmwareClass);
        // The two lists share no class, and the PX4 list starts with a type other than the
        // quadrotor. A caller that assumed a quadrotor instead of taking the first class listed
        // would therefore be noticed.
        return firmwareClass == MAV_AUTOPILOT_PX4 ? QList<int>{MAV_TYPE_FIXED_WING, MAV_TYPE_GROUND_ROVER}
                                                  : QList<int>{MAV_TYPE_QUADROTOR};
    };
    access.internalParameterMetaDataFile = [this](int firmwareType, int vehicleClass, Vehicle*) {
        _pluginsAsked.append({firmwareType, vehicleClass});
        return _internalFile;
    };
    // The version comes from the XML file itself, so a test sets the plugin's version through the
    // stamps it writes into _internalFile.
    access.parameterMetaDataVersionInfo = [](int, int, const QString& file, int& majorVersion, int& minorVersion) {
        PX4ParameterMetaData::getParameterMetaDataVersionInfo(file, majorVersion, minorVersion);
    };
    CompInfoParam::setFirmwarePluginAccess(access);
}

// Has to agree with the path CompInfoParam works out for itself. The tests compare against it, and
// init() and cleanup() delete it, so a mismatch would leave cache files behind between tests.
QString CompInfoParamTest::_cacheFile() const
{
    return QFileInfo(QSettings().fileName()).dir().filePath(QStringLiteral("ParameterFactMetaData.12.1.xml"));
}

void CompInfoParamTest::jsonParametersAreLookedUpByName()
{
    auto holder = _holder(paramAutopilotCompId);
    // RTL_ALT appears twice to settle which entry counts: the later one replaces the earlier one
    // completely, type included.
    holder->setJson(_writeJson(R"([{"name": "RTL_ALT", "type": "Float", "shortDesc": "Return altitude",
                                    "units": "m", "min": 2, "max": 100},
                                   {"name": "RTL_ALT", "type": "Int32", "shortDesc": "Later one"},
                                   {"name": "MODE", "type": "Uint8", "shortDesc": "Mode"}])"));

    // The caller asks for Float and gets Int32, because the type in the JSON overrides the one
    // passed in. The passed type matters just for defaults.
    FactMetaData* rtl = holder->factMetaDataForName(QStringLiteral("RTL_ALT"), ValueType::Float);
    QCOMPARE(rtl->shortDescription(), QStringLiteral("Later one"));
    QCOMPARE(rtl->type(), ValueType::Int32);
    QCOMPARE(rtl->parent(), holder.get());
    QCOMPARE(holder->factMetaDataForName(QStringLiteral("MODE"), ValueType::Int32)->type(), ValueType::Uint8);
    // Repeated lookups must give the same object and not a new one each time.
    QCOMPARE(holder->factMetaDataForName(QStringLiteral("RTL_ALT"), ValueType::Float), rtl);
    // Given a JSON file, the firmware's XML is never loaded.
    QCOMPARE(_loadCount, 0);
}

// Each row pairs a file with the warning it must cause. There are three stages: the file can't be
// read as JSON, its keys or their types are wrong, or its version is not supported.
void CompInfoParamTest::unusableJsonGivesDefaultsNotFirmwareMetaData_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");

    const QString openFailed = QStringLiteral("^Metadata json file open failed: compid: 1 ");
    const QString validationFailed = QStringLiteral("^Metadata json validation failed: compid: 1 ");
    const QString badVersion = QStringLiteral("^Metadata json unsupported version ");
    const QByteArray goodParameters = R"([{"name": "MPC_XY_VEL_MAX", "type": "Float", "shortDesc": "From JSON"}])";

    // Dropping the last three characters removes the closing "}]}", so the text breaks off inside
    // the first parameter and is no valid JSON.
    QTest::newRow("cut off") << parameterJson(goodParameters).chopped(3) << openFailed;
    QTest::newRow("empty file") << QByteArray() << openFailed;
    QTest::newRow("top level array") << goodParameters << validationFailed;
    QTest::newRow("version missing") << "{\"parameters\": " + goodParameters + "}" << validationFailed;
    QTest::newRow("parameters missing") << QByteArray("{\"version\": 1}") << validationFailed;
    QTest::newRow("parameters not an array") << QByteArray("{\"version\": 1, \"parameters\": {\"a\": 1}}")
                                             << validationFailed;
    // The value would be right as a number; the row shows that text is not converted.
    QTest::newRow("version as text") << "{\"version\": \"1\", \"parameters\": " + goodParameters + "}"
                                     << validationFailed;
    QTest::newRow("version 2") << "{\"version\": 2, \"parameters\": " + goodParameters + "}" << badVersion;
    // The spaces go between the array and the closing brace, where JSON allows them. The file is
    // thus well formed and fails for its size alone: the padding by itself equals the limit, and
    // the rest takes the file past it.
    QTest::newRow("larger than allowed")
        << parameterJson(goodParameters + QByteArray(static_cast<int>(CompInfo::maxMetaDataFileBytes), ' '))
        << openFailed;
}

void CompInfoParamTest::unusableJsonGivesDefaultsNotFirmwareMetaData()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    auto holder = _holder(paramAutopilotCompId);

    // Must come before the call that warns. An announced message that does not arrive fails the
    // test, so this also checks that the warning is given.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    holder->setJson(_writeFile(QString(), content));

    // The vehicle claimed its own metadata, so the firmware XML, which knows
    // this name, is not consulted either.
    FactMetaData* metaData = holder->factMetaDataForName(QStringLiteral("MPC_XY_VEL_MAX"), ValueType::Double);
    // An empty description shows that neither the JSON entry nor the XML entry was used. The type
    // is then the one passed in, and the group is the text before the first underscore.
    QVERIFY(metaData->shortDescription().isEmpty());
    QCOMPARE(metaData->type(), ValueType::Double);
    QCOMPARE(metaData->group(), QStringLiteral("MPC"));
    QCOMPARE(_loadCount, 0);
}

// A broken element ends the reading instead of being skipped: the entries before it stay usable,
// the ones after it are lost. B{n} stands before the break to show that indexed names work after
// such an early end as well.
void CompInfoParamTest::nonObjectParameterEndsReading()
{
    auto holder = _holder(paramAutopilotCompId);
    QTest::ignoreMessage(QtWarningMsg, "Metadata json read failed: compid: 1 parameters array contains non-object");
    holder->setJson(_writeJson(R"([{"name": "A_ONE", "type": "Int32", "shortDesc": "one"},
                                   {"name": "B{n}", "type": "Int32", "shortDesc": "bee {n}"},
                                   "C_THREE",
                                   {"name": "D_FOUR", "type": "Int32", "shortDesc": "four"}])"));

    QCOMPARE(holder->factMetaDataForName(QStringLiteral("A_ONE"), ValueType::Int32)->shortDescription(),
             QStringLiteral("one"));
    QCOMPARE(holder->factMetaDataForName(QStringLiteral("B2"), ValueType::Int32)->shortDescription(),
             QStringLiteral("bee 2"));
    QVERIFY(holder->factMetaDataForName(QStringLiteral("D_FOUR"), ValueType::Int32)->shortDescription().isEmpty());
}

void CompInfoParamTest::parametersBeyondTheMavlinkLimitAreIgnored()
{
    QByteArray parameters = "[";
    // The bound is inclusive, which makes one entry more than allowed: with the limit of 65535,
    // the names run from P0 to P65535.
    for (int i = 0; i <= CompInfoParam::maxParameters; ++i) {
        parameters += "{\"name\":\"P" + QByteArray::number(i) + "\",\"type\":\"Int32\",\"shortDesc\":\"s\"},";
    }
    // Turns the comma after the last entry into the closing bracket, since JSON allows no trailing
    // comma.
    parameters.back() = ']';
    auto holder = _holder(paramAutopilotCompId);

    QTest::ignoreMessage(QtWarningMsg, "Metadata json read failed: compid: 1 parameters array holds more than 65535 "
                                       "entries");
    holder->setJson(_writeJson(parameters));

    // Names count from zero, so with a limit of 65535 the last one kept is P65534 and the first
    // one dropped is P65535.
    const QString lastKept = QStringLiteral("P%1").arg(CompInfoParam::maxParameters - 1);
    const QString firstDropped = QStringLiteral("P%1").arg(CompInfoParam::maxParameters);
    QCOMPARE(holder->factMetaDataForName(lastKept, ValueType::Int32)->shortDescription(), QStringLiteral("s"));
    QVERIFY(holder->factMetaDataForName(firstDropped, ValueType::Int32)->shortDescription().isEmpty());
}

// The tag {n} stands for one or more digits, and everything else in a pattern is plain text that
// must cover the whole name. Many rows hold characters with a meaning in regular expressions, so
// that a pattern used as an expression without quoting would give a wrong match or miss a right
// one.
void CompInfoParamTest::indexedNamesMatchOnlyThemselves_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    // Empty: the name must get default metadata.
    QTest::addColumn<QString>("index");

    QTest::newRow("plain index") << "MOT{n}_DIR" << "MOT3_DIR" << "3";
    QTest::newRow("several digits") << "MOT{n}_DIR" << "MOT12_DIR" << "12";
    // The name contains a match, but a match has to start at the first character and, in the next
    // row, end at the last.
    QTest::newRow("text before the name") << "MOT{n}_DIR" << "XMOT3_DIR" << "";
    QTest::newRow("text after the name") << "MOT{n}_DIR" << "MOT3_DIRX" << "";
    QTest::newRow("no digits") << "MOT{n}_DIR" << "MOT_DIR" << "";
    QTest::newRow("letter for digits") << "MOT{n}_DIR" << "MOTx_DIR" << "";
    QTest::newRow("index at the start") << "{n}_GAIN" << "7_GAIN" << "7";
    QTest::newRow("index alone") << "{n}" << "42" << "42";
    QTest::newRow("capital tag is no tag") << "MOT{N}" << "MOT1" << "";
    // A pattern with two tags is not read as text either; its names get default metadata.
    QTest::newRow("two tags never match") << "A{n}B{n}" << "A1B2" << "";
    QTest::newRow("two adjacent tags never match") << "{n}{n}" << "12" << "";
    QTest::newRow("dot is literal") << "A.B{n}" << "AXB1" << "";
    QTest::newRow("literal dot") << "A.B{n}" << "A.B1" << "1";
    QTest::newRow("group and star are literal") << "(.*){n}" << "anything5" << "";
    QTest::newRow("literal group and star") << "(.*){n}" << "(.*)5" << "5";
    // Read as an expression, the part after the bar would match any name at all.
    QTest::newRow("alternation is literal") << "X{n}|.*" << "ZZZ" << "";
    QTest::newRow("brackets around the tag") << "[{n}]" << "[7]" << "7";
    QTest::newRow("plus is literal") << "a+{n}" << "aaa1" << "";
    QTest::newRow("literal plus") << "a+{n}" << "a+1" << "1";
    QTest::newRow("backslash is literal") << "B\\{n}" << "B\\4" << "4";
    // In Perl-style expressions \Q and \E switch quoting on and off, so a pattern holding them
    // could break out of a quoted section. Here they have to count as ordinary characters.
    QTest::newRow("quoting escapes are literal") << "\\E.*\\Q{n}" << "anything3" << "";
    QTest::newRow("literal quoting escapes") << "\\E.*\\Q{n}" << "\\E.*\\Q3" << "3";
    QTest::newRow("anchors are literal") << "^{n}$" << "^9$" << "9";
    // As an expression A{2} would mean "AA" and accept this name. Braces around anything but n are
    // plain text.
    QTest::newRow("repetition is literal") << "A{2}{n}" << "AA1" << "";
}

void CompInfoParamTest::indexedNamesMatchOnlyThemselves()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(QString, index);
    // Built as a JSON object and not as text, so that the backslashes in some patterns are escaped
    // correctly. The long description has the tag twice to check that each occurrence is replaced.
    const QJsonObject parameter{{QStringLiteral("name"), pattern},
                                {QStringLiteral("type"), QStringLiteral("Int32")},
                                {QStringLiteral("shortDesc"), QStringLiteral("Item {n}")},
                                {QStringLiteral("longDesc"), QStringLiteral("Item {n} of {n}")}};
    auto holder = _holder(paramAutopilotCompId);
    holder->setJson(_writeJson(QJsonDocument(QJsonArray{parameter}).toJson()));

    // Float is asked for while the entry says Int32, so the type alone reveals whether the entry
    // or a default answered.
    FactMetaData* metaData = holder->factMetaDataForName(name, ValueType::Float);

    if (index.isEmpty()) {
        QVERIFY(metaData->shortDescription().isEmpty());
        QCOMPARE(metaData->type(), ValueType::Float);
        return;
    }
    // The result carries the name asked for and not the pattern: "MOT3_DIR", not "MOT{n}_DIR".
    QCOMPARE(metaData->name(), name);
    QCOMPARE(metaData->type(), ValueType::Int32);
    QCOMPARE(metaData->shortDescription(), QStringLiteral("Item %1").arg(index));
    QCOMPARE(metaData->longDescription(), QStringLiteral("Item %1 of %1").arg(index));
}

// An indexed name gets its own copy of the entry. Filling in the index must leave the other
// properties as they were, and must not show in the copies made for other indexes.
void CompInfoParamTest::indexedCopyKeepsTheEntrysMetaData()
{
    auto holder = _holder(paramAutopilotCompId);
    holder->setJson(_writeJson(R"([{"name": "SERVO{n}_MAX", "type": "Uint16", "shortDesc": "Servo {n} maximum",
                                    "units": "us", "min": 800, "max": 2200, "default": 1900,
                                    "category": "Standard", "group": "Servos"}])"));

    FactMetaData* servo = holder->factMetaDataForName(QStringLiteral("SERVO4_MAX"), ValueType::Float);
    QCOMPARE(servo->type(), ValueType::Uint16);
    QCOMPARE(servo->rawUnits(), QStringLiteral("us"));
    QCOMPARE(servo->rawMin().toInt(), 800);
    QCOMPARE(servo->rawMax().toInt(), 2200);
    QCOMPARE(servo->rawDefaultValue().toInt(), 1900);
    QCOMPARE(servo->category(), QStringLiteral("Standard"));
    QCOMPARE(servo->group(), QStringLiteral("Servos"));
    QCOMPARE(servo->parent(), holder.get());

    // The copy is made once for each name and then reused, so pointers handed out earlier keep
    // standing for the same parameter.
    QCOMPARE(holder->factMetaDataForName(QStringLiteral("SERVO4_MAX"), ValueType::Float), servo);
    FactMetaData* other = holder->factMetaDataForName(QStringLiteral("SERVO5_MAX"), ValueType::Float);
    QVERIFY(other != servo);
    QCOMPARE(other->shortDescription(), QStringLiteral("Servo 5 maximum"));
    // Checked after SERVO5_MAX was looked up, since filling in the 5 in a shared object would have
    // changed this text too.
    QCOMPARE(servo->shortDescription(), QStringLiteral("Servo 4 maximum"));
}

// Position in the file decides, not how specific a pattern is. "A12" fits A{n} with index 12 and
// A1{n} with index 2, and the latter stands later. For "B12" the general B{n} stands later and
// wins with index 12. "A22" fits A{n} alone.
void CompInfoParamTest::lastMatchingIndexedNameWins()
{
    auto holder = _holder(paramAutopilotCompId);
    holder->setJson(_writeJson(R"([{"name": "A{n}", "type": "Int32", "shortDesc": "general {n}"},
                                   {"name": "A1{n}", "type": "Int32", "shortDesc": "specific {n}"},
                                   {"name": "B1{n}", "type": "Int32", "shortDesc": "specific {n}"},
                                   {"name": "B{n}", "type": "Int32", "shortDesc": "general {n}"}])"));

    QCOMPARE(holder->factMetaDataForName(QStringLiteral("A12"), ValueType::Int32)->shortDescription(),
             QStringLiteral("specific 2"));
    QCOMPARE(holder->factMetaDataForName(QStringLiteral("A22"), ValueType::Int32)->shortDescription(),
             QStringLiteral("general 22"));
    QCOMPARE(holder->factMetaDataForName(QStringLiteral("B12"), ValueType::Int32)->shortDescription(),
             QStringLiteral("general 12"));
}

// Each row lists the patterns in file order, the name asked for, the position of the entry that
// must win and the digits that must become its index. Many rows are built so that a search which
// settles on the first or longest match gives the wrong entry or index.
void CompInfoParamTest::indexedNameChoice_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("name");
    // -1: the name must get default metadata.
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("index");

    // Half of a UTF-16 pair, which is no character by itself. The rows below expect an entry
    // holding it to match nothing, and an intact entry beside it to keep working.
    const QString loneSurrogate(QChar(0xD800));
    // A character outside the basic plane takes two QChars, so a comparison unit by unit has to
    // get past both of them.
    const QString surrogatePair = QString::fromUtf8("\U0001F600");

    QTest::newRow("later of two matches") << QStringList{"A{n}", "A1{n}"} << "A12" << 1 << "2";
    QTest::newRow("later match with the longer index") << QStringList{"A1{n}", "A{n}"} << "A12" << 1 << "12";
    QTest::newRow("later entry not matching") << QStringList{"A{n}", "B{n}"} << "A7" << 0 << "7";
    QTest::newRow("same name twice") << QStringList{"A{n}_X", "A{n}_X"} << "A3_X" << 1 << "3";
    // The fixed text claims the outer digits: "A1" and "2" are taken off "A1342", which leaves 34
    // as the index.
    QTest::newRow("digits on both sides of the index") << QStringList{"A1{n}2"} << "A1342" << 0 << "34";
    // On "A132" the first entry would give index 3, between its own digits, while the later one
    // takes all of 132. The next row swaps the order and so the result.
    QTest::newRow("later match takes all the digits") << QStringList{"A1{n}2", "A{n}"} << "A132" << 1 << "132";
    QTest::newRow("later match between digits") << QStringList{"A{n}", "A1{n}2"} << "A132" << 1 << "3";
    // "121_X" fits {n}_X with index 121 and {n}1_X with index 12. Where the index ends depends on
    // the text after it, so it can't be fixed by the run of digits alone.
    QTest::newRow("text after decides the index") << QStringList{"{n}_X", "{n}1_X"} << "121_X" << 1 << "12";
    // The name has two runs of digits and either may hold the index: A{n}B2 takes the 1 and A1B{n}
    // takes the 2. The search must not stop at the first run.
    QTest::newRow("later match in the second run of digits")
        << QStringList{"A{n}B2", "A1B{n}"} << "A1B2" << 1 << "2";
    QTest::newRow("later match in the first run of digits")
        << QStringList{"A1B{n}", "A{n}B2"} << "A1B2" << 1 << "1";
    // The three texts share "AB". After that, "AB1" goes on with neither C nor D, so the shorter
    // text, which ended on the way, has to be remembered.
    QTest::newRow("longer text before fails, shorter matches")
        << QStringList{"ABC{n}", "AB{n}", "ABD{n}"} << "AB1" << 1 << "1";
    QTest::newRow("shorter text before meets a letter")
        << QStringList{"ABC{n}", "AB{n}", "ABD{n}"} << "ABC7" << 0 << "7";
    QTest::newRow("shared text before, text after picks")
        << QStringList{"MOT{n}_DIR", "MOT{n}_MIN", "MOT{n}"} << "MOT2_MIN" << 1 << "2";
    // "55" fits {n} with index 55 and {n}5 with index 5. Both have no text before the tag.
    QTest::newRow("index alone before a longer text")
        << QStringList{"{n}", "{n}5"} << "55" << 1 << "5";
    QTest::newRow("index alone beside a longer text") << QStringList{"{n}", "A{n}"} << "5" << 0 << "5";
    // "A1" and "2" use up the whole of "A12", so no digit is left for the index.
    QTest::newRow("index never empty") << QStringList{"A1{n}2"} << "A12" << -1 << "";
    QTest::newRow("text only") << QStringList{"A{n}"} << "A" << -1 << "";
    // U+0661 is a digit in Unicode but not one of 0 to 9, and must not count as an index.
    QTest::newRow("digits of another script") << QStringList{"A{n}"} << QString::fromUtf8("A\u0661") << -1 << "";
    // In Perl-style expressions "$" also matches before a final line feed. Such a name must not be
    // accepted here.
    QTest::newRow("line feed after the index") << QStringList{"A{n}"} << "A1\n" << -1 << "";
    QTest::newRow("case matters") << QStringList{"mot{n}"} << "MOT1" << -1 << "";
    QTest::newRow("surrogate pair in the text")
        << QStringList{surrogatePair + "{n}"} << surrogatePair + "2" << 0 << "2";
    QTest::newRow("lone surrogate in the text")
        << QStringList{"A" + loneSurrogate + "{n}"} << "A" + loneSurrogate + "1" << -1 << "";
    QTest::newRow("lone surrogate in a later entry")
        << QStringList{"A{n}", "A{n}" + loneSurrogate} << "A4" << 0 << "4";
}

void CompInfoParamTest::indexedNameChoice()
{
    QFETCH(QStringList, names);
    QFETCH(QString, name);
    QFETCH(int, entry);
    QFETCH(QString, index);
    auto holder = _holderOfNames(names);

    FactMetaData* metaData = holder->factMetaDataForName(name, ValueType::Float);

    if (entry < 0) {
        QVERIFY(metaData->shortDescription().isEmpty());
        QCOMPARE(metaData->type(), ValueType::Float);
        return;
    }
    QCOMPARE(metaData->name(), name);
    // Entry and index are checked in one text, so the right entry with wrongly chosen digits fails
    // as well.
    QCOMPARE(metaData->shortDescription(), QStringLiteral("entry %1 %2").arg(entry).arg(index));
}

// Steps per character of a set of names looked up against as many indexed
// names of three kinds: texts before the tag that differ, texts after it
// that differ, and texts of digits that end where the index starts.
double CompInfoParamTest::_indexedNameStepsPerCharacter(int entries)
{
    QStringList names;
    // Each round adds three names, one of each kind, so the list can end up to two names too long;
    // mid() below cuts it to size. With 300 entries the rounds run from 0 to 99.
    for (int entry = 0; names.size() < entries; ++entry) {
        names << QStringLiteral("GROUP%1_{n}_GAIN").arg(entry) << QStringLiteral("MOT{n}_%1").arg(entry)
              << QStringLiteral("%1{n}").arg(entry);
    }
    auto holder = _holderOfNames(names.mid(0, entries));

    // As many lookups as the smaller set has rounds, so the first three names of each lookup have
    // a matching entry in both sets. "GROUP5_5_GAIN", for instance, fits GROUP5_{n}_GAIN, "MOT5_5"
    // fits MOT{n}_5 and "55" fits 5{n}.
    constexpr int lookups = 100;
    qint64 characters = 0;
    for (int lookup = 0; lookup < lookups; ++lookup) {
        // The fourth name fits no entry, so the cost of a failed search is counted as well.
        for (const QString& name :
             {QStringLiteral("GROUP%1_%1_GAIN").arg(lookup), QStringLiteral("MOT%1_%1").arg(lookup),
              QStringLiteral("%1%1").arg(lookup), QStringLiteral("MISSING%1").arg(lookup)}) {
            holder->factMetaDataForName(name, ValueType::Float);
            characters += name.size();
        }
    }
    // Each call works with a holder of its own, so the steps of one set do not enter the figure of
    // the other.
    return double(holder->indexedNameSteps()) / double(characters);
}

// Compares counted steps and not time, which keeps the result independent of the machine and its
// load. With a hundred times as many entries, trying them one after another would cost about a
// hundred times the steps; the test allows one and a half times.
void CompInfoParamTest::indexedNameLookupCostsTheNamesLength()
{
    // The tries reach deeper into a name when they hold more texts, never
    // further than its length.
    constexpr double stepsPerCharacterSlack = 1.5;
    constexpr int fewEntries = 300;
    constexpr int manyEntries = 30000;

    const double few = _indexedNameStepsPerCharacter(fewEntries);
    const double many = _indexedNameStepsPerCharacter(manyEntries);

    QVERIFY2(many <= few * stepsPerCharacterSlack, qPrintable(QStringLiteral("%1 steps per character with %2 indexed "
                                                                             "names, %3 with %4")
                                                                  .arg(many)
                                                                  .arg(manyEntries)
                                                                  .arg(few)
                                                                  .arg(fewEntries)));
}

// The group is the text before the first underscore, or "Misc" if there is none or nothing stands
// before it. The category depends on the component alone: "Other" for 1, and "Component 100" or
// the like for the rest.
void CompInfoParamTest::defaultMetaDataTakesGroupFromName_data()
{
    QTest::addColumn<int>("compId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("category");

    QTest::newRow("prefix of the autopilot") << 1 << "BAT_CAPACITY" << "BAT" << "Other";
    QTest::newRow("prefix of another component") << 100 << "BAT_CAPACITY" << "BAT" << "Component 100";
    QTest::newRow("first underscore counts") << 1 << "A_B_C" << "A" << "Other";
    // The underscore comes first, so the text before it is empty and can't serve as a group.
    QTest::newRow("leading underscore") << 1 << "_X" << "Misc" << "Other";
    QTest::newRow("no underscore") << 42 << "GAIN" << "Misc" << "Component 42";
}

void CompInfoParamTest::defaultMetaDataTakesGroupFromName()
{
    QFETCH(int, compId);
    QFETCH(QString, name);
    QFETCH(QString, group);
    QFETCH(QString, category);
    auto holder = _holder(static_cast<uint8_t>(compId));
    // Component 1 would otherwise ask the firmware XML.
    holder->setJson(_writeJson("[]"));

    FactMetaData* metaData = holder->factMetaDataForName(name, ValueType::Int16);
    QCOMPARE(metaData->type(), ValueType::Int16);
    QCOMPARE(metaData->group(), group);
    QCOMPARE(metaData->category(), category);
    // Default metadata is kept too: asking again gives the same object.
    QCOMPARE(holder->factMetaDataForName(name, ValueType::Int16), metaData);
}

void CompInfoParamTest::firmwareMetaDataServesComponentOneUntilJson()
{
    const QString name = QStringLiteral("MPC_XY_VEL_MAX");
    auto autopilot = _holder(paramAutopilotCompId);
    // Asks for the same name as the autopilot's holder, so the different answers come down to the
    // component ID.
    auto other = _holder(otherCompId);

    QCOMPARE(autopilot->factMetaDataForName(name, ValueType::Float)->shortDescription(),
             QStringLiteral("Maximum horizontal velocity"));
    QVERIFY(other->factMetaDataForName(name, ValueType::Float)->shortDescription().isEmpty());
    // An empty file name means no JSON arrived: the XML stays in use.
    autopilot->setJson(QString());
    QCOMPARE(autopilot->factMetaDataForName(QStringLiteral("MPC_XY_VEL_MAX"), ValueType::Float)->shortDescription(),
             QStringLiteral("Maximum horizontal velocity"));
    // Covers three lookups: two by the autopilot's holder share one load, and the other
    // component's lookup adds none.
    QCOMPARE(_loadCount, 1);

    autopilot->setJson(_writeJson(R"([{"name": "MPC_XY_VEL_MAX", "type": "Float", "shortDesc": "From JSON"}])"));
    // This name was already answered from the XML, yet the JSON entry takes over. An answer given
    // earlier must not stick once JSON arrives.
    QCOMPARE(autopilot->factMetaDataForName(name, ValueType::Float)->shortDescription(), QStringLiteral("From JSON"));
    QCOMPARE(_loadCount, 1);
}

// A failed load gives default metadata for that lookup but is not remembered as final: the next
// lookup tries again. After a success there are no further loads.
void CompInfoParamTest::failedFirmwareLoadIsRetried()
{
    _loadFails = true;
    auto holder = _holder(paramAutopilotCompId);

    FactMetaData* first = holder->factMetaDataForName(QStringLiteral("MPC_XY_VEL_MAX"), ValueType::Float);
    QVERIFY(first->shortDescription().isEmpty());
    QCOMPARE(_loadCount, 1);

    _loadFails = false;
    // Asks for a name not used before, so a default kept from the first lookup can't be the
    // answer. The metadata belongs to the loaded XML object, which in turn belongs to the holder,
    // hence the two steps up.
    QCOMPARE(holder->factMetaDataForName(QStringLiteral("MPC_Z_VEL_MAX_UP"), ValueType::Float)->parent()->parent(),
             holder.get());
    QCOMPARE(_loadCount, 2);
    holder->factMetaDataForName(QStringLiteral("MPC_XY_VEL_MAX"), ValueType::Float);
    QCOMPARE(_loadCount, 2);
}

// A PX4 cache is used if its major version is 1 and it is newer than the plugin's file. The
// columns give both versions, and cacheChosen says which file must be returned.
void CompInfoParamTest::metaDataFileChoice_data()
{
    QTest::addColumn<int>("firmwareType");
    // -1 for no cache file.
    QTest::addColumn<int>("cacheMajor");
    QTest::addColumn<int>("cacheMinor");
    QTest::addColumn<int>("internalMajor");
    QTest::addColumn<int>("internalMinor");
    QTest::addColumn<bool>("cacheChosen");

    QTest::newRow("no cache") << int(MAV_AUTOPILOT_PX4) << -1 << -1 << 1 << 3 << false;
    QTest::newRow("newer cache") << int(MAV_AUTOPILOT_PX4) << 1 << 5 << 1 << 3 << true;
    // On a tie the plugin's file is preferred.
    QTest::newRow("cache as new as the plugin") << int(MAV_AUTOPILOT_PX4) << 1 << 3 << 1 << 3 << false;
    QTest::newRow("older cache") << int(MAV_AUTOPILOT_PX4) << 1 << 2 << 1 << 3 << false;
    // Version 2.9 is above 1.3, but a cache with a major version other than 1 is refused before
    // any comparison.
    QTest::newRow("cache of a wrong major version") << int(MAV_AUTOPILOT_PX4) << 2 << 9 << 1 << 3 << false;
    // Here the plugin's file has the unsupported major version, so the cache wins although 1.0 is
    // below 2.7.
    QTest::newRow("plugin of another major version") << int(MAV_AUTOPILOT_PX4) << 1 << 0 << 2 << 7 << true;
    QTest::newRow("ArduPilot never uses the PX4 cache") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << 1 << 5 << 1 << 3
                                                         << false;
}

void CompInfoParamTest::metaDataFileChoice()
{
    QFETCH(int, firmwareType);
    QFETCH(int, cacheMajor);
    QFETCH(int, cacheMinor);
    QFETCH(int, internalMajor);
    QFETCH(int, internalMinor);
    QFETCH(bool, cacheChosen);
    _internalFile = _writeFile(QStringLiteral("internal.xml"), px4MetaDataXml(internalMajor, internalMinor));
    if (cacheMajor != -1) {
        // The settings directory need not exist yet, and opening the cache file would not create
        // it.
        QVERIFY(QDir().mkpath(QFileInfo(_cacheFile()).absolutePath()));
        // Closed at the end of this block, so the content has reached the file before the choice
        // is made.
        QFile cache(_cacheFile());
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.write(px4MetaDataXml(cacheMajor, cacheMinor));
    }
    // The warning is announced just for the row that causes it, since an announced message that
    // stays away fails the test. For other firmware the cache is not looked at.
    if (cacheMajor > 1 && firmwareType == MAV_AUTOPILOT_PX4) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Parameter meta data cache corruption")));
    }

    // Untouched for firmware other than PX4.
    int majorVersion = 77;
    int minorVersion = 77;
    const QString file = CompInfoParam::_parameterMetaDataFile(nullptr, firmwareType, majorVersion, minorVersion);

    if (firmwareType != MAV_AUTOPILOT_PX4) {
        QCOMPARE(file, _internalFile);
        QCOMPARE(majorVersion, 77);
        QCOMPARE(minorVersion, 77);
        return;
    }
    QCOMPARE(file, cacheChosen ? _cacheFile() : _internalFile);
    // The version returned must belong to the file returned, not to the one turned down.
    QCOMPARE(majorVersion, cacheChosen ? cacheMajor : internalMajor);
    QCOMPARE(minorVersion, cacheChosen ? cacheMinor : internalMinor);
}

// Gives the class whose vehicle types are asked for and the type with which a plugin must then be
// fetched: the first one listed for that class.
void CompInfoParamTest::metaDataFileComesFromPluginOfAnyVehicleClass_data()
{
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("firmwareClass");
    QTest::addColumn<int>("vehicleClass");

    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4) << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_FIXED_WING);
    QTest::newRow("ArduPilot") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_AUTOPILOT_ARDUPILOTMEGA)
                               << int(MAV_TYPE_QUADROTOR);
    // The type is mapped to the generic class for the list of vehicle types, but the plugin is
    // still requested with the original type. The records must read GENERIC for the first call and
    // INVALID with QUADROTOR for the second.
    QTest::newRow("any other autopilot") << int(MAV_AUTOPILOT_INVALID) << int(MAV_AUTOPILOT_GENERIC)
                                         << int(MAV_TYPE_QUADROTOR);
}

void CompInfoParamTest::metaDataFileComesFromPluginOfAnyVehicleClass()
{
    QFETCH(int, firmwareType);
    QFETCH(int, firmwareClass);
    QFETCH(int, vehicleClass);

    int majorVersion = 0;
    int minorVersion = 0;
    CompInfoParam::_parameterMetaDataFile(nullptr, firmwareType, majorVersion, minorVersion);

    // Comparing whole lists also checks that each function was called exactly once.
    QCOMPARE(_firmwareClassesAsked, QList<int>{firmwareClass});
    // A variable of its own, because the preprocessor would take the commas within the braces as
    // separating macro arguments.
    const QList<QPair<int, int>> expected{{firmwareType, vehicleClass}};
    QCOMPARE(_pluginsAsked, expected);
}

// Offers 1.5, then 1.4, then another 1.5. The older file is turned down, but one of equal version
// replaces the cache, which shows in the marker since the versions are the same.
void CompInfoParamTest::px4CacheTakesOnlyNewerFiles()
{
    _internalFile = _writeFile(QStringLiteral("internal.xml"), px4MetaDataXml(1, 3));

    const QByteArray version15 = px4MetaDataXml(1, 5, "first 1.5");
    CompInfoParam::_cachePX4MetaDataFile(_writeFile(QString(), version15));
    QCOMPARE(metadataFileBytes(_cacheFile()), version15);

    CompInfoParam::_cachePX4MetaDataFile(_writeFile(QString(), px4MetaDataXml(1, 4)));
    QCOMPARE(metadataFileBytes(_cacheFile()), version15);

    const QByteArray secondVersion15 = px4MetaDataXml(1, 5, "second 1.5");
    CompInfoParam::_cachePX4MetaDataFile(_writeFile(QString(), secondVersion15));
    QCOMPARE(metadataFileBytes(_cacheFile()), secondVersion15);

    int majorVersion = 0;
    int minorVersion = 0;
    // The cached 1.5 is above the plugin's 1.3, so the choice of file now falls on the cache.
    QCOMPARE(CompInfoParam::_parameterMetaDataFile(nullptr, MAV_AUTOPILOT_PX4, majorVersion, minorVersion),
             _cacheFile());
    QCOMPARE(minorVersion, 5);
}

// Without a cache the plugin's file is the one in use, and a careless update would overwrite it.
// The offered 1.3 has to go into a new cache file instead, even though it is no newer than the
// plugin's; the 1.2 that follows changes neither file.
void CompInfoParamTest::px4CacheNeverTouchesThePluginsFile()
{
    const QByteArray internal = px4MetaDataXml(1, 3, "plugin");
    _internalFile = _writeFile(QStringLiteral("internal.xml"), internal);

    CompInfoParam::_cachePX4MetaDataFile(_writeFile(QString(), px4MetaDataXml(1, 3, "offered")));
    CompInfoParam::_cachePX4MetaDataFile(_writeFile(QString(), px4MetaDataXml(1, 2, "older")));

    QCOMPARE(metadataFileBytes(_internalFile), internal);
    QCOMPARE(metadataFileBytes(_cacheFile()), px4MetaDataXml(1, 3, "offered"));
}

// Three bad caches are each offered a 1.6 file, newer than the plugin's 1.5. None of them may
// block the update, not even the one stamped 2.9, which looks newer than the offered file.
void CompInfoParamTest::staleOrDamagedPX4CacheIsReplaced()
{
    _internalFile = _writeFile(QStringLiteral("internal.xml"), px4MetaDataXml(1, 5));
    QVERIFY(QDir().mkpath(QFileInfo(_cacheFile()).absolutePath()));

    const struct {
        QByteArray cached;
        const char* description;
    } caches[] = {{px4MetaDataXml(1, 2), "older than the plugin's"}, {px4MetaDataXml(2, 9), "wrong major version"},
                  {QByteArray("<parameters><parameter_version"), "cut off"}};
    for (const auto& cache : caches) {
        // Clears away the 1.6 file that the round before has left.
        QFile::remove(_cacheFile());
        QFile file(_cacheFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cache.cached);
        // Closed by hand because the object lives until the end of the round, and the content must
        // be in the file before the next call reads it.
        file.close();

        // The description doubles as the marker, so each round expects different bytes and a cache
        // from an earlier round can't pass for a new one.
        const QByteArray offered = px4MetaDataXml(1, 6, cache.description);
        CompInfoParam::_cachePX4MetaDataFile(_writeFile(QString(), offered));
        QVERIFY2(metadataFileBytes(_cacheFile()) == offered, cache.description);
    }
}

// What a full disk left of a newer file: its version stamp, but not the
// parameters after the cut.
void CompInfoParamTest::cutPX4CacheIsRefusedThenRebuilt()
{
    _internalFile = _writeFile(QStringLiteral("internal.xml"), px4MetaDataXml(1, 3));
    QVERIFY(QDir().mkpath(QFileInfo(_cacheFile()).absolutePath()));
    const QByteArray whole = px4MetaDataXml(1, 5, "parameters after the cut");
    QFile file(_cacheFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Cuts inside the XML comment, after "parameters ". Both version stamps survive and still read
    // 1.5, but the comment and the root element are left open.
    file.write(whole.left(whole.indexOf("after")));
    file.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Parameter meta data cache corruption")));
    int majorVersion = 0;
    int minorVersion = 0;
    // Judged by its stamp, the cache would win with 1.5 against 1.3. It is refused because the
    // file is incomplete, and the version reported is the plugin's.
    QCOMPARE(CompInfoParam::_parameterMetaDataFile(nullptr, MAV_AUTOPILOT_PX4, majorVersion, minorVersion),
             _internalFile);
    QCOMPARE(minorVersion, 3);

    // The next firmware's file takes its place.
    CompInfoParam::_cachePX4MetaDataFile(_writeFile(QString(), whole));
    // The damaged file carries the same 1.5 stamp as the one offered, and must not keep it out.
    QCOMPARE(metadataFileBytes(_cacheFile()), whole);
    QCOMPARE(CompInfoParam::_parameterMetaDataFile(nullptr, MAV_AUTOPILOT_PX4, majorVersion, minorVersion),
             _cacheFile());
    QCOMPARE(minorVersion, 5);
}

// A copy that fails halfway must leave the old cache byte for byte as it was, with no partial file
// beside it.
void CompInfoParamTest::px4CacheCopyOnFullDiskKeepsTheEarlierCache()
{
    _internalFile = _writeFile(QStringLiteral("internal.xml"), px4MetaDataXml(1, 3));
    const QByteArray earlier = px4MetaDataXml(1, 5, "earlier");
    CompInfoParam::_cachePX4MetaDataFile(_writeFile(QString(), earlier));
    QCOMPARE(metadataFileBytes(_cacheFile()), earlier);
    const QDir cacheDir = QFileInfo(_cacheFile()).dir();
    // Hidden files are listed too, so a temporary file left in the directory is noticed even if
    // its name starts with a dot.
    const QStringList filesBefore = cacheDir.entryList(QDir::Files | QDir::Hidden);

    // Written before the limit applies, or the test's own file would be cut. The 8000 characters
    // make it larger than the earlier cache, whose size serves as the limit.
    const QString offered = _writeFile(QString(), px4MetaDataXml(1, 6, QByteArray(8000, 'x')));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Caching parameter meta data failed:.*File too large")));
    {
        // Lets a file grow to the size of the earlier cache and no further, so the copy begins but
        // can't be finished. The block ends the limit before the results are checked.
        const FileSizeLimit diskFull(earlier.size());
        CompInfoParam::_cachePX4MetaDataFile(offered);
    }

    QCOMPARE(metadataFileBytes(_cacheFile()), earlier);
    QCOMPARE(cacheDir.entryList(QDir::Files | QDir::Hidden), filesBefore);
}

// The wrong major version is reported to the user, but the file is cached all the same. The
// message needs a running user interface, so this test starts the application first.
void CompInfoParamTest::px4FileOfWrongMajorVersionIsReported()
{
    QVERIFY(tavApp()->_initNormalBoot());
    _internalFile = _writeFile(QStringLiteral("internal.xml"), px4MetaDataXml(1, 3));

    const QByteArray offered = px4MetaDataXml(2, 4);
    CompInfoParam::_cachePX4MetaDataFile(_writeFile(QString(), offered));

    // The message may appear some time after the call, so the test waits for it up to a time limit
    // instead of checking at once.
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(),
                              QStringLiteral("Internal Error: Parameter MetaData major must be 1"),
                              TavTestWaits::arrivalMs);
    // Taken as major version 1, and newer than the plugin's.
    QCOMPARE(metadataFileBytes(_cacheFile()), offered);
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the code moc
// generates for it has to be included below, after the class definition.
TAV_REGISTER_APP_TEST(CompInfoParamTest)
#include "CompInfoParamTest.moc"
