// Loading fact metadata from the JSON metadata files.
#include "FactMetaData.h"

#include "JsonHelper.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const char* const fileTypeValue = "FactMetaData";
const char* const definesKey = "Tav.MetaData.Defines";
const char* const factsKey = "Tav.MetaData.Facts";
// Goes in front of every define name, so a fact refers to a define by its full text, for example
// "Tav.MetaData.Defines.Modes" for an entry called "Modes".
const QString definePrefix = QStringLiteral("Tav.MetaData.Defines.");

const char* const nameKey = "name";
const char* const typeKey = "type";
const char* const shortDescriptionKey = "shortDesc";
const char* const longDescriptionKey = "longDesc";
const char* const unitsKey = "units";
const char* const decimalPlacesKey = "decimalPlaces";
const char* const minKey = "min";
const char* const maxKey = "max";
const char* const defaultValueKey = "default";
const char* const incrementKey = "increment";
const char* const hasControlKey = "control";
const char* const tavRebootRequiredKey = "tavRebootRequired";
const char* const rebootRequiredKey = "rebootRequired";
const char* const categoryKey = "category";
const char* const groupKey = "group";
const char* const volatileKey = "volatile";
const char* const valuesKey = "values";
const char* const bitmaskKey = "bitmask";
const char* const enumStringsKey = "enumStrings";
const char* const enumValuesKey = "enumValues";
const char* const descriptionKey = "description";
const char* const valueKey = "value";
const char* const indexKey = "index";

constexpr int bitsPerMask = 32;

// A whole number that fits an int, or fallback.
int wholeNumber(const QJsonValue& value, int fallback)
{
    const double number = value.toDouble();
    if (!value.isDouble() || !std::isfinite(number) || std::floor(number) != number ||
        number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return static_cast<int>(number);
}

QStringList splitTrimmed(const QString& text)
{
    // Empty parts are dropped before trimming, so "a,,b" gives two parts but "a, ,b" gives three,
    // the middle one empty.
    QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& part : parts) {
        part = part.trimmed();
    }
    return parts;
}

QString resolveDefine(const QString& text, const FactMetaData::DefineMap& defines)
{
    // The whole text must equal a define's full name; a define's name inside a longer list is left
    // as it is.
    return defines.contains(text) ? defines.value(text) : text;
}

// Reads an array of {description, key} objects, appending as it goes, so a
// failure leaves the entries read before it.
bool parseDescribedArray(const QJsonObject& fact, const char* arrayKey, const char* numberKey, QStringList& labels,
                         QList<QJsonValue>& numbers, QString& errorString)
{
    // A missing array is no error; the caller sees true with nothing appended.
    if (!fact.contains(arrayKey)) {
        return true;
    }
    const QJsonArray array = fact.value(arrayKey).toArray();
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {descriptionKey, QJsonValue::String, true},
        {numberKey, QJsonValue::Double, true},
    };
    for (int i = 0; i < array.count(); ++i) {
        if (!array.at(i).isObject()) {
            errorString = QStringLiteral("Value at index %1 in \"%2\" array is not an object.").arg(i).arg(QLatin1String(arrayKey));
            return false;
        }
        const QJsonObject entry = array.at(i).toObject();
        QString keyError;
        if (!JsonHelper::validateKeys(entry, keyInfo, keyError)) {
            // Both texts go in through a single arg call, so a percent sign followed by a digit
            // inside keyError is not taken for another placeholder.
            errorString = QStringLiteral("Object at index %1 in \"%2\" array failed validation '%3'.")
                              .arg(i)
                              .arg(QLatin1String(arrayKey), keyError);
            return false;
        }
        // Label and number are appended together, only after the entry has passed, so both lists
        // keep the same length even when a later entry fails.
        labels.append(entry.value(descriptionKey).toString());
        numbers.append(entry.value(numberKey));
    }
    return true;
}

// The tail shared by the warnings about one fact's values.
QString valueErrorTail(const FactMetaData* metaData, const QVariant& value, const QString& errorString)
{
    return QStringLiteral(" type: %1 value: %2 error: %3")
        .arg(static_cast<int>(metaData->type()))
        .arg(value.toString(), errorString);
}

} // namespace

// Checks the top level of the file, then gathers the defines before any fact is built. On failure
// it warns and returns an empty map, which looks the same as the result for an empty facts array.
QMap<QString, FactMetaData*> FactMetaData::createMapFromJsonFile(const QString& fileName, QObject* metaDataParent)
{
    QString errorString;
    int version = 0;
    const QJsonObject root = JsonHelper::openInternalJsonFile(fileName, fileTypeValue, version, errorString);
    if (!errorString.isEmpty()) {
        qWarning().noquote() << "Internal Error: " + errorString;
        return {};
    }

    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {definesKey, QJsonValue::Object, false},
        {factsKey, QJsonValue::Array, true},
    };
    if (!JsonHelper::validateKeys(root, keyInfo, errorString)) {
        qWarning().noquote() << "Json document incorrect format:" << errorString;
        return {};
    }

    DefineMap defines;
    _loadJsonDefines(root.value(definesKey).toObject(), defines);
    return createMapFromJsonArray(root.value(factsKey).toArray(), defines, metaDataParent);
}

// Builds one metadata object per JSON object in the array, keyed by fact name. Entries that are
// not objects are skipped with a warning, and the rest still load. The map holds plain pointers
// and never deletes them; each object is created with metaDataParent as its parent.
QMap<QString, FactMetaData*> FactMetaData::createMapFromJsonArray(const QJsonArray& facts, const DefineMap& defines,
                                                                  QObject* metaDataParent)
{
    QMap<QString, FactMetaData*> metaDataMap;
    for (int i = 0; i < facts.count(); ++i) {
        if (!facts.at(i).isObject()) {
            qWarning().noquote() << QStringLiteral("JsonValue at index %1 not an object").arg(i);
            continue;
        }
        FactMetaData* metaData = createFromJsonObject(facts.at(i).toObject(), defines, metaDataParent);
        // The first fact of a name wins. The later one is already built by then, so it is deleted
        // here rather than left behind without an entry in the map.
        if (metaDataMap.contains(metaData->name())) {
            qWarning() << "Duplicate fact name:" << metaData->name();
            delete metaData;
            continue;
        }
        metaDataMap.insert(metaData->name(), metaData);
    }
    return metaDataMap;
}

// Never returns null. A fact that fails validation or has an unknown type still gives an object,
// of type Uint32 and with nothing from the JSON applied, so the caller can read its name
// unchecked.
FactMetaData* FactMetaData::createFromJsonObject(const QJsonObject& fact, const DefineMap& defines,
                                                 QObject* metaDataParent)
{
    // Only name and type are required. "default" and "increment" are not listed, so their JSON
    // type is not checked here; _applyJsonValues accepts them if they convert to the fact's type,
    // or, for a floating-point default, if they are null.
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {nameKey, QJsonValue::String, true},
        {typeKey, QJsonValue::String, true},
        {shortDescriptionKey, QJsonValue::String, false},
        {longDescriptionKey, QJsonValue::String, false},
        {unitsKey, QJsonValue::String, false},
        {decimalPlacesKey, QJsonValue::Double, false},
        {minKey, QJsonValue::Double, false},
        {maxKey, QJsonValue::Double, false},
        {hasControlKey, QJsonValue::Bool, false},
        {tavRebootRequiredKey, QJsonValue::Bool, false},
        {rebootRequiredKey, QJsonValue::Bool, false},
        {categoryKey, QJsonValue::String, false},
        {groupKey, QJsonValue::String, false},
        {volatileKey, QJsonValue::Bool, false},
        {valuesKey, QJsonValue::Array, false},
        {bitmaskKey, QJsonValue::Array, false},
        {enumStringsKey, QJsonValue::String, false},
        {enumValuesKey, QJsonValue::String, false},
    };
    QString errorString;
    if (!JsonHelper::validateKeys(fact, keyInfo, errorString)) {
        qWarning().noquote() << errorString;
        return new FactMetaData(ValueType_t::Uint32, metaDataParent);
    }

    const QString typeName = fact.value(typeKey).toString();
    bool unknownType = false;
    const ValueType_t type = stringToType(typeName, unknownType);
    if (unknownType) {
        qWarning() << "Unknown type" << typeName;
        return new FactMetaData(ValueType_t::Uint32, metaDataParent);
    }

    auto* metaData = new FactMetaData(type, metaDataParent);
    // The name goes first because both helpers below read it back for their warnings.
    metaData->setName(fact.value(nameKey).toString());
    // The entries are converted before _applyJsonValues sets the file's min, max and units, so
    // those play no part in converting them.
    _addEnumeratedEntries(fact, defines, metaData);
    _applyJsonValues(fact, metaData);
    return metaData;
}

// Adds to defines without clearing it. A define that is not a string is stored as an empty text,
// which splitTrimmed later turns into an empty list.
void FactMetaData::_loadJsonDefines(const QJsonObject& definesObject, DefineMap& defines)
{
    for (auto it = definesObject.constBegin(); it != definesObject.constEnd(); ++it) {
        defines.insert(definePrefix + it.key(), it.value().toString());
    }
}

// Reads "values", whose numbers may be fractions and so stay doubles until _addEnumeratedEntries
// converts them to the fact's type. Entries read before a failure are still returned.
bool FactMetaData::_parseValueDescriptionArray(const QJsonObject& fact, QStringList& labels, QList<double>& values,
                                               QString& errorString)
{
    labels.clear();
    values.clear();
    errorString.clear();
    QList<QJsonValue> numbers;
    const bool ok = parseDescribedArray(fact, valuesKey, valueKey, labels, numbers, errorString);
    for (const QJsonValue& number : qAsConst(numbers)) {
        values.append(number.toDouble());
    }
    return ok;
}

bool FactMetaData::_parseBitmaskArray(const QJsonObject& fact, QStringList& labels, QList<int>& bitIndexes,
                                      QString& errorString)
{
    labels.clear();
    bitIndexes.clear();
    errorString.clear();
    QList<QJsonValue> numbers;
    const bool ok = parseDescribedArray(fact, bitmaskKey, indexKey, labels, numbers, errorString);
    for (const QJsonValue& number : qAsConst(numbers)) {
        // A position that is not a whole int counts as 0, so 2.5 ends up as bit 0.
        bitIndexes.append(wholeNumber(number, 0));
    }
    return ok;
}

// Pairs two comma lists by position: strings "Off,On" with values "0,1" give Off the value 0 and
// On the value 1. The values stay text here.
bool FactMetaData::_parseEnum(const QJsonObject& fact, const DefineMap& defines, QStringList& labels,
                              QStringList& values, QString& errorString)
{
    labels.clear();
    values.clear();
    errorString.clear();
    if (!fact.contains(enumStringsKey)) {
        return true;
    }
    labels = splitTrimmed(resolveDefine(fact.value(enumStringsKey).toString(), defines));
    values = splitTrimmed(resolveDefine(fact.value(enumValuesKey).toString(), defines));
    // A missing enumValues gives zero values and so fails here as soon as there is one label. The
    // lists stay filled, so the caller has to go by errorString.
    if (labels.count() != values.count()) {
        errorString = QStringLiteral("Enum strings/values count mismatch - strings:values %1:%2")
                          .arg(labels.count())
                          .arg(values.count());
        return false;
    }
    return true;
}

// Tries "values", then "bitmask", then "enumStrings", and stops at the first that yields a label.
// Each reader clears labels and errorString, so the next may run only while labels is still empty;
// otherwise entries already read, and the error that came with them, would be lost.
void FactMetaData::_addEnumeratedEntries(const QJsonObject& fact, const DefineMap& defines, FactMetaData* metaData)
{
    const QString& name = metaData->name();
    QStringList labels;
    QVariantList values;
    QString errorString;
    bool isBitmask = false;

    QList<double> describedValues;
    if (!_parseValueDescriptionArray(fact, labels, describedValues, errorString)) {
        qWarning().noquote()
            << QStringLiteral("FactMetaData::createFromJsonObject _parseValueDescriptionArray for %1 failed. %2")
                   .arg(name, errorString);
    }
    for (double value : qAsConst(describedValues)) {
        values.append(value);
    }

    if (labels.isEmpty()) {
        QList<int> bitIndexes;
        if (!_parseBitmaskArray(fact, labels, bitIndexes, errorString)) {
            qWarning().noquote()
                << QStringLiteral("FactMetaData::createFromJsonObject _parseBitmaskArray for %1 failed. %2")
                       .arg(name, errorString);
        }
        // An absent or empty bitmask array must leave this false, since the enum strings tried
        // next take the converting path below.
        isBitmask = !labels.isEmpty();
        for (int bitIndex : qAsConst(bitIndexes)) {
            // A shift of 32 or more would be undefined, so the position wraps. Bit 3 gives 8, bit
            // 33 wraps to 1 and gives 2, and bit 31 gives the lowest qint32, with only the top bit
            // set.
            values.append(static_cast<qint32>(1u << (static_cast<quint32>(bitIndex) % bitsPerMask)));
        }
    }

    if (labels.isEmpty()) {
        QStringList valueTexts;
        if (!_parseEnum(fact, defines, labels, valueTexts, errorString)) {
            qWarning().noquote() << QStringLiteral("FactMetaData::createFromJsonObject _parseEnum for %1 failed. %2")
                                        .arg(name, errorString);
        }
        for (const QString& text : qAsConst(valueTexts)) {
            values.append(text);
        }
    }

    // A failed reader may have read some entries; a fact gets all or none.
    if (!errorString.isEmpty()) {
        return;
    }
    for (int i = 0; i < labels.count() && i < values.count(); ++i) {
        if (isBitmask) {
            metaData->addBitmaskInfo(labels.at(i), values.at(i));
            continue;
        }
        QVariant typedValue;
        QString valueError;
        // One value that does not convert costs only its own entry; the loop goes on with the
        // others.
        if (metaData->convertAndValidateRaw(values.at(i), false, typedValue, valueError)) {
            metaData->addEnumInfo(labels.at(i), typedValue);
        } else {
            qWarning().noquote()
                << QStringLiteral("FactMetaData::createFromJsonObject convertAndValidateRaw on enum value for %1 failed.")
                           .arg(name) +
                       valueErrorTail(metaData, values.at(i), valueError);
        }
    }
}

// Absent keys fall into two groups. Descriptions, decimal places and the flags are set anyway, to
// an empty text, -1 or a fixed default, while units, default, increment, limits, group and
// category keep what the object already had.
void FactMetaData::_applyJsonValues(const QJsonObject& fact, FactMetaData* metaData)
{
    const QString& name = metaData->name();
    const bool isFloating = metaData->type() == ValueType_t::Float || metaData->type() == ValueType_t::Double;

    // Negative places mean nothing; they count as none given.
    metaData->setDecimalPlaces(std::max(-1, wholeNumber(fact.value(decimalPlacesKey), -1)));
    metaData->setShortDescription(fact.value(shortDescriptionKey).toString());
    metaData->setLongDescription(fact.value(longDescriptionKey).toString());

    if (fact.contains(unitsKey)) {
        metaData->setRawUnits(fact.value(unitsKey).toString());
    }

    // Converts one value of the file to the fact's type, warning with the
    // given text when it does not convert.
    const auto convert = [metaData, &name](const QJsonValue& jsonValue, const char* failureText, QVariant& typed) {
        const QVariant value = jsonValue.toVariant();
        QString errorString;
        if (metaData->convertAndValidateRaw(value, true, typed, errorString)) {
            return true;
        }
        qWarning().noquote() << QLatin1String(failureText) + name + valueErrorTail(metaData, value, errorString);
        return false;
    };

    // The default comes before the file's limits, so only the type's own
    // limits apply to it.
    if (fact.contains(defaultValueKey)) {
        const QJsonValue defaultValue = fact.value(defaultValueKey);
        QVariant typed;
        // JSON has no NaN, so null stands for it, and only floating-point types can hold it. A
        // null for any other type goes through convert like an ordinary value.
        if (defaultValue.isNull() && isFloating) {
            metaData->setRawDefaultValue(metaData->type() == ValueType_t::Float
                                             ? QVariant(std::numeric_limits<float>::quiet_NaN())
                                             : QVariant(std::numeric_limits<double>::quiet_NaN()));
        } else if (convert(defaultValue, "Invalid default value, name:", typed)) {
            metaData->setRawDefaultValue(typed);
        }
    }

    // Shared by the three reads below. The && lets each setter run only after convert has
    // succeeded, so a value left over from the key before is not stored.
    QVariant typed;
    if (fact.contains(incrementKey) && convert(fact.value(incrementKey), "Invalid increment value, name:", typed)) {
        metaData->setRawIncrement(typed.toDouble());
    }
    if (fact.contains(minKey) && convert(fact.value(minKey), "Invalid min value, name:", typed)) {
        metaData->setRawMin(typed);
    }
    if (fact.contains(maxKey) && convert(fact.value(maxKey), "Invalid max value, name:", typed)) {
        metaData->setRawMax(typed);
    }

    // A fact without the key counts as having control; the other three flags default to false.
    metaData->setHasControl(fact.value(hasControlKey).toBool(true));
    metaData->setTavRebootRequired(fact.value(tavRebootRequiredKey).toBool(false));
    metaData->setVehicleRebootRequired(fact.value(rebootRequiredKey).toBool(false));
    metaData->setVolatileValue(fact.value(volatileKey).toBool(false));

    if (fact.contains(groupKey)) {
        metaData->setGroup(fact.value(groupKey).toString());
    }
    if (fact.contains(categoryKey)) {
        metaData->setCategory(fact.value(categoryKey).toString());
    }
}
