/*
 * Feeds JSON text to the FactMetaData loaders and checks the fields, warnings and ownership that
 * come out. Single fact objects go through _fromJson, arrays go straight to
 * createMapFromJsonArray, and whole files are put on disk by _writeFile and read with
 * createMapFromJsonFile. Tests share only the parent object and temporary directory that init()
 * makes anew, so counts of the parent's children start from zero. An expected warning has to be
 * announced with ignoreMessage before the call that emits it, and the test fails if that warning
 * does not arrive.
 */
#include "FactMetaData.h"
#include "TavTestRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

using Type = FactMetaData::ValueType_t;

// Matches messages by their beginning only, for warnings whose tail the tests do not pin. The text
// is escaped so that its punctuation is taken literally, and the pattern has no end anchor, so
// "Internal Error: " matches whatever follows it.
QRegularExpression startsWith(const QString& text)
{
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(text));
}

} // namespace

// Loading metadata from fact metadata JSON files, whole files and single
// fact objects.
class FactMetaDataJsonTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init() and cleanup() around each test function and, for table-driven ones,
    // around each row, so no row sees objects left by another.
    void init();
    void cleanup();
    void fileLevelFailuresGiveEmptyMap_data();
    void fileLevelFailuresGiveEmptyMap();
    void loadsEveryFactUnderItsName();
    void duplicateNameKeepsTheFirst();
    void nonObjectElementsAreSkipped();
    void badFactYieldsUnnamedUint32_data();
    void badFactYieldsUnnamedUint32();
    void typeNamesIgnoreCase();
    void everyKeyReachesItsField();
    void absentKeysKeepDefaults();
    void decimalPlaces_data();
    void decimalPlaces();
    void enumStringsAreTrimmedAndResolved_data();
    void enumStringsAreTrimmedAndResolved();
    void enumValueOutsideTypeIsLeftOut();
    void valuesArrayWinsOverEnumStrings();
    void brokenValuesArray_data();
    void brokenValuesArray();
    void bitmaskIndexesBecomeBitValues();
    void defaultIsCheckedBeforeFileLimits();
    void badNumbersAreReportedPerKey_data();
    void badNumbersAreReportedPerKey();
    void nullDefault_data();
    void nullDefault();

private:
    // The result is a child of _parent and lives until cleanup(), so callers never delete it.
    FactMetaData* _fromJson(const QByteArray& json);
    // Returns the path written, or an empty string if the file could not be opened or fully
    // written.
    QString _writeFile(const QByteArray& contents);

    // Owner of the metadata the loaders create. Destroying it deletes them through Qt's
    // parent-child rule.
    QScopedPointer<QObject> _parent;
    // The directory and the files in it are removed when this object is destroyed.
    QScopedPointer<QTemporaryDir> _dir;
};

// If the directory cannot be made, the failed check in here keeps QTest from running the test
// function itself.
void FactMetaDataJsonTest::init()
{
    _parent.reset(new QObject);
    _dir.reset(new QTemporaryDir);
    QVERIFY(_dir->isValid());
}

// Runs after failed tests too. A failing QVERIFY returns from the test at once, so anything freed
// at the end of a test body would be missed.
void FactMetaDataJsonTest::cleanup()
{
    _parent.reset();
    _dir.reset();
}

FactMetaData* FactMetaDataJsonTest::_fromJson(const QByteArray& json)
{
    // The keys are the full names that enumStrings and enumValues refer to. In a whole file the
    // define is written with a short key such as "Modes", and the loader matches it to
    // "Tav.MetaData.Defines.Modes".
    const FactMetaData::DefineMap defines = {
        {"Tav.MetaData.Defines.Rates", "Slow, Fast"},
        {"Tav.MetaData.Defines.RateValues", "1,10"},
    };
    // Text that does not parse yields an empty object here, so a typo in a test's JSON shows up as
    // missing required keys and not as a parse error.
    return FactMetaData::createFromJsonObject(QJsonDocument::fromJson(json).object(), defines, _parent.data());
}

QString FactMetaDataJsonTest::_writeFile(const QByteArray& contents)
{
    // The name is fixed, so a second call within one test overwrites the first file.
    const QString path = _dir->filePath(QStringLiteral("Test.FactMetaData.json"));
    QFile file(path);
    // A short write counts as a failure too. On success the file is closed when it goes out of
    // scope at the return, so the contents are on disk before the caller opens the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        return QString();
    }
    return path;
}

void FactMetaDataJsonTest::fileLevelFailuresGiveEmptyMap_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("warning");

    // Each row breaks one thing and leaves the rest well formed, so the warning can have only that
    // cause. Here the fact list is valid but empty and only the version number differs.
    QTest::newRow("version 2") << QByteArray(R"({"fileType": "FactMetaData", "version": 2,
                                                  "Tav.MetaData.Facts": []})")
                               << "Internal Error: ";
    QTest::newRow("wrong file type") << QByteArray(R"({"fileType": "Plan", "version": 1,
                                                        "Tav.MetaData.Facts": []})")
                                     << "Internal Error: ";
    // Cut off in the middle of a key, so the document cannot be parsed at all.
    QTest::newRow("broken json") << QByteArray(R"({"fileType": "FactMetaData", "vers)") << "Internal Error: ";
    QTest::newRow("facts missing") << QByteArray(R"({"fileType": "FactMetaData", "version": 1})")
                                   << "Json document incorrect format:";
    // The key is present but holds an object, which has to be reported like a missing key.
    QTest::newRow("facts not an array") << QByteArray(R"({"fileType": "FactMetaData", "version": 1,
                                                           "Tav.MetaData.Facts": {}})")
                                        << "Json document incorrect format:";
    QTest::newRow("defines not an object") << QByteArray(R"({"fileType": "FactMetaData", "version": 1,
                                                              "Tav.MetaData.Defines": [],
                                                              "Tav.MetaData.Facts": []})")
                                           << "Json document incorrect format:";
}

void FactMetaDataJsonTest::fileLevelFailuresGiveEmptyMap()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, warning);

    QTest::ignoreMessage(QtWarningMsg, startsWith(warning));
    QVERIFY(FactMetaData::createMapFromJsonFile(_writeFile(contents), _parent.data()).isEmpty());
    // The empty map alone would not show metadata that was created and then left behind on the
    // parent.
    QVERIFY(_parent->children().isEmpty());
}

void FactMetaDataJsonTest::loadsEveryFactUnderItsName()
{
    // The define "NotText" holds a number where the loader can only use text. It must not stop the
    // facts in the same file from loading.
    const QString path = _writeFile(R"({
        "fileType": "FactMetaData", "version": 1,
        "Tav.MetaData.Defines": {"Modes": "Manual,Auto", "NotText": 5},
        "Tav.MetaData.Facts": [
            {"name": "roll", "type": "Double", "units": "deg"},
            {"name": "mode", "type": "Uint8", "enumStrings": "Tav.MetaData.Defines.Modes", "enumValues": "0,1"},
            {"name": "armed", "type": "Bool", "default": false}
        ]
    })");
    const QMap<QString, FactMetaData*> map = FactMetaData::createMapFromJsonFile(path, _parent.data());

    // QMap keeps its keys sorted, so "armed" comes first although it is last in the file.
    QCOMPARE(map.keys(), QStringList({"armed", "mode", "roll"}));
    for (FactMetaData* metaData : map) {
        QCOMPARE(metaData->parent(), _parent.data());
    }
    QCOMPARE(map.value("roll")->type(), Type::Double);
    QCOMPARE(map.value("roll")->rawUnits(), QStringLiteral("deg"));
    QCOMPARE(map.value("mode")->enumStrings(), QStringList({"Manual", "Auto"}));
    QCOMPARE(map.value("armed")->rawDefaultValue(), QVariant(false));
}

void FactMetaDataJsonTest::duplicateNameKeepsTheFirst()
{
    const QJsonArray facts = QJsonDocument::fromJson(R"([
        {"name": "alt", "type": "Int32", "shortDesc": "first"},
        {"name": "alt", "type": "Double", "shortDesc": "second"}
    ])").array();
    // The name is printed in quotes, which makes the empty name of a broken fact visible in the
    // same message.
    QTest::ignoreMessage(QtWarningMsg, "Duplicate fact name: \"alt\"");
    const QMap<QString, FactMetaData*> map = FactMetaData::createMapFromJsonArray(facts, {}, _parent.data());

    QCOMPARE(map.count(), 1);
    QCOMPARE(map.value("alt")->shortDescription(), QStringLiteral("first"));
    // One child means that the second "alt" is not merely absent from the map but also no longer
    // hangs on the parent, where it would stay until the parent goes.
    QCOMPARE(_parent->children().count(), 1);
}

void FactMetaDataJsonTest::nonObjectElementsAreSkipped()
{
    const QJsonArray facts = QJsonDocument::fromJson(R"([
        {"name": "a", "type": "Int32"}, 5, "text", {"name": "b", "type": "Int32"}
    ])").array();
    // The index is the position in the array, counted from zero with the skipped elements
    // included: 5 is at 1 and "text" at 2. The fact after them still loads.
    QTest::ignoreMessage(QtWarningMsg, "JsonValue at index 1 not an object");
    QTest::ignoreMessage(QtWarningMsg, "JsonValue at index 2 not an object");
    QCOMPARE(FactMetaData::createMapFromJsonArray(facts, {}, _parent.data()).keys(), QStringList({"a", "b"}));
}

void FactMetaDataJsonTest::badFactYieldsUnnamedUint32_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("warning");

    // A warning about a wrong type names the key, the type found and the type wanted, in that
    // order. "min": "0" therefore gives min:String:Double. JSON has one number type, which is why
    // the number 1 for "control" is reported as Double.
    QTest::newRow("name missing") << QByteArray(R"({"type": "Int32"})")
                                  << "The following required keys are missing: name";
    QTest::newRow("type missing") << QByteArray(R"({"name": "x"})")
                                  << "The following required keys are missing: type";
    QTest::newRow("min as text") << QByteArray(R"({"name": "x", "type": "Int32", "min": "0"})")
                                 << "Incorrect value type - key:type:expected min:String:Double";
    QTest::newRow("control as number") << QByteArray(R"({"name": "x", "type": "Int32", "control": 1})")
                                       << "Incorrect value type - key:type:expected control:Double:Bool";
    QTest::newRow("values as object") << QByteArray(R"({"name": "x", "type": "Int32", "values": {}})")
                                      << "Incorrect value type - key:type:expected values:Object:Array";
    QTest::newRow("unknown type") << QByteArray(R"({"name": "x", "type": "Quad"})") << "Unknown type \"Quad\"";
}

void FactMetaDataJsonTest::badFactYieldsUnnamedUint32()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, warning);

    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    const FactMetaData* metaData = _fromJson(json);
    // A broken fact gives a placeholder and not a null pointer, so callers can use the result
    // without a check. The placeholder is told by its empty name, even where the JSON had the
    // valid name "x".
    QVERIFY(metaData);
    QCOMPARE(metaData->type(), Type::Uint32);
    QVERIFY(metaData->name().isEmpty());
    QCOMPARE(metaData->parent(), _parent.data());

    // A second broken fact in the same file is a duplicate of the first.
    const QJsonArray facts{QJsonDocument::fromJson(json).object(), QJsonDocument::fromJson(json).object()};
    // One ignoreMessage call covers one message, and both objects are validated before their names
    // are compared. That makes two copies of the warning, followed by the duplicate report for the
    // second empty name, and a single entry under the empty key.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QTest::ignoreMessage(QtWarningMsg, "Duplicate fact name: \"\"");
    QCOMPARE(FactMetaData::createMapFromJsonArray(facts, {}, _parent.data()).keys(), QStringList({QString()}));
}

void FactMetaDataJsonTest::typeNamesIgnoreCase()
{
    QCOMPARE(_fromJson(R"({"name": "a", "type": "double"})")->type(), Type::Double);
    QCOMPARE(_fromJson(R"({"name": "a", "type": "DOUBLE"})")->type(), Type::Double);
    QCOMPARE(_fromJson(R"({"name": "a", "type": "elapsedseconds"})")->type(), Type::ElapsedSeconds);
}

void FactMetaDataJsonTest::everyKeyReachesItsField()
{
    // Contains one key the loader does not know, which must not spoil the rest of the fact.
    const FactMetaData* metaData = _fromJson(R"({
        "name": "speed", "type": "Float", "shortDesc": "Speed", "longDesc": "Ground speed",
        "units": "m/s", "decimalPlaces": 2, "min": -5, "max": 50, "default": 12.5, "increment": 0.5,
        "control": false, "tavRebootRequired": true, "rebootRequired": true,
        "category": "Flight", "group": "Motion", "volatile": true, "unknownKey": [1, 2]
    })");
    QCOMPARE(metaData->name(), QStringLiteral("speed"));
    QCOMPARE(metaData->type(), Type::Float);
    QCOMPARE(metaData->shortDescription(), QStringLiteral("Speed"));
    QCOMPARE(metaData->longDescription(), QStringLiteral("Ground speed"));
    QCOMPARE(metaData->rawUnits(), QStringLiteral("m/s"));
    QCOMPARE(metaData->cookedUnits(), QStringLiteral("m/s"));
    QCOMPARE(metaData->decimalPlaces(), 2);
    // The JSON numbers arrive converted to the fact's own type, Float. The values -5, 50 and 12.5
    // are exact in single precision, so they can be compared without a tolerance.
    QCOMPARE(metaData->rawMin(), QVariant(-5.0f));
    QCOMPARE(metaData->rawMax(), QVariant(50.0f));
    QCOMPARE(metaData->rawDefaultValue(), QVariant(12.5f));
    // The increment stays a plain double whatever the type of the fact.
    QCOMPARE(metaData->rawIncrement(), 0.5);
    QVERIFY(!metaData->hasControl());
    QVERIFY(metaData->tavRebootRequired());
    QVERIFY(metaData->vehicleRebootRequired());
    QCOMPARE(metaData->category(), QStringLiteral("Flight"));
    QCOMPARE(metaData->group(), QStringLiteral("Motion"));
    QVERIFY(metaData->volatileValue());
    // No key in the JSON asks for this. It follows from "volatile": true.
    QVERIFY(metaData->readOnly());
}

void FactMetaDataJsonTest::absentKeysKeepDefaults()
{
    const FactMetaData* metaData = _fromJson(R"({"name": "n", "type": "Int16"})");
    // This flag is true unless the JSON turns it off, unlike the other flags below.
    QVERIFY(metaData->hasControl());
    QVERIFY(!metaData->tavRebootRequired() && !metaData->vehicleRebootRequired());
    QVERIFY(!metaData->volatileValue() && !metaData->readOnly());
    QCOMPARE(metaData->category(), QStringLiteral("Other"));
    QCOMPARE(metaData->group(), QStringLiteral("Misc"));
    QCOMPARE(metaData->rawMin(), FactMetaData::minForType(Type::Int16));
    QCOMPARE(metaData->rawMax(), FactMetaData::maxForType(Type::Int16));
    QVERIFY(!metaData->defaultValueAvailable());
    // NaN stands for no increment, so zero is not mistaken for a missing one.
    QVERIFY(std::isnan(metaData->rawIncrement()));
    QVERIFY(metaData->enumStrings().isEmpty() && metaData->bitmaskStrings().isEmpty());
}

void FactMetaDataJsonTest::decimalPlaces_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("decimalPlaces");

    // Only a whole, non-negative number that fits an int is taken. The other rows give -1, which
    // is also the value of metadata whose decimal places were never set, so 2.5 is not cut to 2.
    QTest::newRow("whole number") << QByteArray("2") << 2;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("fraction") << QByteArray("2.5") << -1;
    QTest::newRow("null") << QByteArray("null") << -1;
    QTest::newRow("negative") << QByteArray("-3") << -1;
    QTest::newRow("huge") << QByteArray("1e300") << -1;
}

void FactMetaDataJsonTest::decimalPlaces()
{
    QFETCH(QByteArray, value);
    QFETCH(int, decimalPlaces);
    const FactMetaData* metaData = _fromJson(R"({"name": "n", "type": "Double", "decimalPlaces": )" + value + "}");
    QCOMPARE(metaData->decimalPlaces(), decimalPlaces);
}

void FactMetaDataJsonTest::enumStringsAreTrimmedAndResolved_data()
{
    QTest::addColumn<QByteArray>("enumKeys");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QVariantList>("values");

    // Splitting " Off , On,,Auto" at the commas gives four parts, one of them empty. Dropping that
    // one leaves three labels for the three values. If it were kept, the counts would differ and
    // the fact would lose all its labels.
    QTest::newRow("trimmed, empty part dropped")
        << QByteArray(R"("enumStrings": " Off , On,,Auto", "enumValues": "0, 1 ,2")")
        << QStringList({"Off", "On", "Auto"}) << QVariantList({0u, 1u, 2u});
    QTest::newRow("defines resolve")
        << QByteArray(R"("enumStrings": "Tav.MetaData.Defines.Rates",
                         "enumValues": "Tav.MetaData.Defines.RateValues")")
        << QStringList({"Slow", "Fast"}) << QVariantList({1u, 10u});
    // A reference that matches no define is kept as ordinary text, so it becomes one label and
    // pairs with the one value.
    QTest::newRow("unknown define is a label")
        << QByteArray(R"("enumStrings": "Tav.MetaData.Defines.Missing", "enumValues": "4")")
        << QStringList({"Tav.MetaData.Defines.Missing"}) << QVariantList({4u});
}

void FactMetaDataJsonTest::enumStringsAreTrimmedAndResolved()
{
    QFETCH(QByteArray, enumKeys);
    QFETCH(QStringList, labels);
    QFETCH(QVariantList, values);

    FactMetaData* metaData = _fromJson(R"({"name": "mode", "type": "Uint8", "units": "m", )" + enumKeys + "}");
    QCOMPARE(metaData->enumStrings(), labels);
    QCOMPARE(metaData->enumValues(), values);
    // Comparing QVariants converts between number types, so the list comparison above would also
    // accept signed values. This checks that a Uint8 fact holds its enum values as unsigned int.
    QCOMPARE(metaData->enumValues().first().userType(), int(QMetaType::UInt));
    // Labelled facts are never unit-translated.
    QCOMPARE(metaData->cookedUnits(), QStringLiteral("m"));
}

void FactMetaDataJsonTest::enumValueOutsideTypeIsLeftOut()
{
    // The message gives the limits of Uint8, 0 and 255, although the fact sets a maximum of 1.
    // Enum values are thus checked against the type and not against the file's own limits.
    QTest::ignoreMessage(QtWarningMsg,
                         "FactMetaData::createFromJsonObject convertAndValidateRaw on enum value for level failed. "
                         "type: 0 value: 300 error: Value must be within 0 and 255");
    const FactMetaData* metaData =
        _fromJson(R"({"name": "level", "type": "Uint8", "min": 0, "max": 1,
                      "enumStrings": "Low,High", "enumValues": "1,300"})");
    // The label "High" goes together with its value 300, so label and value at the same index
    // still belong together.
    QCOMPARE(metaData->enumStrings(), QStringList({"Low"}));
    QCOMPARE(metaData->enumValues(), QVariantList({1u}));

    // With two labels and one value there is no telling which pair belongs together, so both lists
    // stay empty and are not cut to the shorter length.
    QTest::ignoreMessage(QtWarningMsg, "FactMetaData::createFromJsonObject _parseEnum for level failed. "
                                       "Enum strings/values count mismatch - strings:values 2:1");
    QVERIFY(_fromJson(R"({"name": "level", "type": "Uint8", "enumStrings": "Low,High", "enumValues": "1"})")
                ->enumStrings()
                .isEmpty());
}

void FactMetaDataJsonTest::valuesArrayWinsOverEnumStrings()
{
    // Offers all three sources of labels at once. Only "values" may be used, and a null value in
    // it reads as 0.0, whereas a null default of a Double fact reads as NaN.
    const FactMetaData* metaData = _fromJson(R"({
        "name": "rate", "type": "Double",
        "values": [{"description": "Half", "value": 0.5}, {"description": "Null", "value": null}],
        "enumStrings": "A,B,C", "enumValues": "1,2,3",
        "bitmask": [{"description": "Bit", "index": 1}]
    })");
    QCOMPARE(metaData->enumStrings(), QStringList({"Half", "Null"}));
    QCOMPARE(metaData->enumValues(), QVariantList({0.5, 0.0}));
    QVERIFY(metaData->bitmaskStrings().isEmpty());
}

void FactMetaDataJsonTest::brokenValuesArray_data()
{
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("labels");

    // What matters is whether an element was already read when the error came. A failure at index
    // 0 lets enumStrings and enumValues take over.
    QTest::newRow("first element no object, enumStrings take over")
        << QByteArray(R"([5, {"description": "One", "value": 1}])")
        << "FactMetaData::createFromJsonObject _parseValueDescriptionArray for f failed. "
           "Value at index 0 in \"values\" array is not an object."
        << QStringList({"A", "B"});
    // Here "One" was read before index 1 failed. It is thrown away, and enumStrings is not used as
    // a replacement either, so the fact ends up without labels.
    QTest::newRow("second element lacks value, nothing at all")
        << QByteArray(R"([{"description": "One", "value": 1}, {"description": "Two"}])")
        << "FactMetaData::createFromJsonObject _parseValueDescriptionArray for f failed. Object at index 1 in "
           "\"values\" array failed validation 'The following required keys are missing: value'."
        << QStringList();
    QTest::newRow("description of wrong type")
        << QByteArray(R"([{"description": 1, "value": 1}])")
        << "FactMetaData::createFromJsonObject _parseValueDescriptionArray for f failed. Object at index 0 in "
           "\"values\" array failed validation 'Incorrect value type - key:type:expected description:Double:String'."
        << QStringList({"A", "B"});
}

void FactMetaDataJsonTest::brokenValuesArray()
{
    QFETCH(QByteArray, values);
    QFETCH(QString, warning);
    QFETCH(QStringList, labels);

    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    const FactMetaData* metaData = _fromJson(R"({"name": "f", "type": "Int32", "values": )" + values +
                                             R"(, "enumStrings": "A,B", "enumValues": "1,2"})");
    QCOMPARE(metaData->enumStrings(), labels);
    // Holds for the fallback and for the empty result, where both counts are zero.
    QCOMPARE(metaData->enumValues().count(), labels.count());
}

void FactMetaDataJsonTest::bitmaskIndexesBecomeBitValues()
{
    const FactMetaData* metaData = _fromJson(R"({
        "name": "flags", "type": "Uint32",
        "bitmask": [{"description": "Zero", "index": 0}, {"description": "Three", "index": 3},
                    {"description": "Top", "index": 31}, {"description": "Wraps", "index": 35},
                    {"description": "Null", "index": null}],
        "enumStrings": "A", "enumValues": "1"
    })");
    // Labels keep the order of the array, and two of them may share a value.
    QCOMPARE(metaData->bitmaskStrings(), QStringList({"Zero", "Three", "Top", "Wraps", "Null"}));
    // Each value is 1 shifted left by the index in a signed 32-bit number. Index 3 gives 8, index
    // 31 sets the sign bit and gives the lowest qint32, index 35 counts as 35 - 32 = 3 and gives 8
    // again, and null reads as index 0 and gives 1.
    QCOMPARE(metaData->bitmaskValues(),
             QVariantList({1, 8, std::numeric_limits<qint32>::min(), 8, 1}));
    // A bitmask takes precedence over enumStrings and enumValues, as "values" does over both.
    QVERIFY(metaData->enumStrings().isEmpty());

    QTest::ignoreMessage(QtWarningMsg, "FactMetaData::createFromJsonObject _parseBitmaskArray for flags failed. "
                                       "Value at index 0 in \"bitmask\" array is not an object.");
    QVERIFY(_fromJson(R"({"name": "flags", "type": "Uint32", "bitmask": [1]})")->bitmaskStrings().isEmpty());
}

void FactMetaDataJsonTest::defaultIsCheckedBeforeFileLimits()
{
    // The default is checked while the limits are still those of Int32, and the file's 0 and 10
    // come after it. A loaded default can therefore lie outside the fact's limits, whereas
    // setRawDefaultValue refuses such a value once the limits are set.
    const FactMetaData* metaData = _fromJson(R"({"name": "n", "type": "Int32", "min": 0, "max": 10, "default": 20})");
    QVERIFY(metaData->defaultValueAvailable());
    QCOMPARE(metaData->rawDefaultValue(), QVariant(20));
    QCOMPARE(metaData->rawMin(), QVariant(0));
    QCOMPARE(metaData->rawMax(), QVariant(10));

    // Beyond single precision the default reads as infinity, above the type's maximum.
    QTest::ignoreMessage(QtWarningMsg, "Attempt to set default value which is outside min/max range");
    QVERIFY(!_fromJson(R"({"name": "n", "type": "Float", "default": 1e39})")->defaultValueAvailable());
}

void FactMetaDataJsonTest::badNumbersAreReportedPerKey_data()
{
    QTest::addColumn<QByteArray>("keyValue");
    QTest::addColumn<QString>("warning");

    // The message shows the type as its enum number, which is 5 for Int32.
    QTest::newRow("default not a number") << QByteArray(R"("default": "abc")")
                                          << "Invalid default value, name:n type: 5 value: abc error: Invalid number";
    QTest::newRow("default huge") << QByteArray(R"("default": 1e300)")
                                  << "Invalid default value, name:n type: 5 value: 1e+300 error: Invalid number";
    // A null prints as empty text, hence the two spaces in a row before "error:".
    QTest::newRow("increment null") << QByteArray(R"("increment": null)")
                                    << "Invalid increment value, name:n type: 5 value:  error: Invalid number";
    QTest::newRow("min null") << QByteArray(R"("min": null)")
                              << "Invalid min value, name:n type: 5 value:  error: Invalid number";
    // 5000000000 is above 2147483647, the highest Int32, so the conversion itself fails and no
    // range is mentioned.
    QTest::newRow("max beyond 32 bits") << QByteArray(R"("max": 5e9)")
                                        << "Invalid max value, name:n type: 5 value: 5000000000 error: Invalid number";
}

void FactMetaDataJsonTest::badNumbersAreReportedPerKey()
{
    QFETCH(QByteArray, keyValue);
    QFETCH(QString, warning);

    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    const FactMetaData* metaData = _fromJson(R"({"name": "n", "type": "Int32", )" + keyValue + "}");
    // The rest of the fact still loads with its own defaults.
    QCOMPARE(metaData->name(), QStringLiteral("n"));
    // True for each row, since no row supplies a default that can be used.
    QVERIFY(!metaData->defaultValueAvailable());
    QCOMPARE(metaData->rawMin(), FactMetaData::minForType(Type::Int32));
    QCOMPARE(metaData->rawMax(), FactMetaData::maxForType(Type::Int32));
    QVERIFY(std::isnan(metaData->rawIncrement()));
}

void FactMetaDataJsonTest::nullDefault_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("available");

    // Null becomes NaN for the floating-point types and is accepted as their default. An integer
    // has no NaN, so Int32 reports the null and stays without a default.
    QTest::newRow("Double") << "Double" << true;
    QTest::newRow("Float") << "Float" << true;
    QTest::newRow("Int32") << "Int32" << false;
}

void FactMetaDataJsonTest::nullDefault()
{
    QFETCH(QString, type);
    QFETCH(bool, available);

    // Announced only where it is due, because an announced warning that never comes fails the
    // test.
    if (!available) {
        QTest::ignoreMessage(QtWarningMsg, startsWith(QStringLiteral("Invalid default value, name:n")));
    }
    const FactMetaData* metaData =
        _fromJson(QStringLiteral(R"({"name": "n", "type": "%1", "default": null})").arg(type).toUtf8());
    QCOMPARE(metaData->defaultValueAvailable(), available);
    if (available) {
        // NaN is not equal even to itself, so a comparison with an expected value could not pass.
        QVERIFY(std::isnan(metaData->rawDefaultValue().toDouble()));
    }
}

// The include below is needed because the Q_OBJECT class is declared in this source file and not
// in a header. Its name has to follow the name of the source file.
TAV_REGISTER_TEST(FactMetaDataJsonTest)
#include "FactMetaDataJsonTest.moc"
