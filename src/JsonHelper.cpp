/*
 * Reads, checks and translates JSON files and converts coordinates to and from JSON. The
 * validators return false and fill errorString on the first failed check, and leave errorString
 * alone on success. External files are opened and parsed first, and their type and version are
 * checked in a separate call; internal files go through all of that in one call and are then
 * localised, with the file name as translation context. Coordinates use null for an unknown
 * number, which is NaN in memory, and the type check accepts null for numbers for the same reason.
 */
#include "JsonHelper.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QObject>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace {

const char* const translateKeysKey = "translateKeys";
const char* const arrayIDKeysKey = "_arrayIDKeys";
const char* const enumStringsKey = "enumStrings";
const QString disambiguationPrefix = QStringLiteral("#loc.disambiguation#");

constexpr int parseErrorContextBefore = 100;
constexpr int parseErrorContextLength = 200;
// Also the only version accepted for internal files, since the version check refuses anything
// below 1 and anything above this.
constexpr int internalFileVersion = 1;

// Localisation defaults per file type: keys whose texts are translated and
// keys that identify array elements for the translation tools.
struct LocalizationDefaults {
    const char* fileType;
    const char* translateKeys;
    const char* arrayIDKeys;
};
// The lists are split at commas and the pieces compared whole, so a space after a comma would
// become part of the key and stop it from matching.
const LocalizationDefaults localizationDefaults[] = {
    {"MavCmdInfo", "label,enumStrings,friendlyName,description,category", "rawName,comment"},
    {"FactMetaData", "shortDescription,longDescription,enumStrings", "name"},
};

// Whole numbers only; anything else (fractions, NaN, out of range) is 0.
int wholeNumberOrZero(const QJsonValue& value)
{
    // Gives 0 for a value that is no number, which then passes through as 0.
    const double number = value.toDouble();
    // The range is checked before the cast, because converting a double outside the int range is
    // undefined. 2.5 fails the floor test and gives 0.
    if (!std::isfinite(number) || std::floor(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(number);
}

// The JSON translator is the only installed translator that knows contexts
// named after JSON files, so the application's answer is its answer. An
// answer equal to the source text means there is no translation.
bool translate(const QString& context, const QString& sourceText, const QString& disambiguation,
               QString& translation)
{
    const QByteArray source = sourceText.toUtf8();
    // An empty disambiguation is passed as null, meaning that none was given. The temporary byte
    // arrays live until the call has returned, so their pointers stay valid for it.
    translation = QCoreApplication::translate(context.toUtf8().constData(), source.constData(),
                                              disambiguation.isEmpty() ? nullptr : disambiguation.toUtf8().constData());
    return translation != sourceText;
}

QString localizedText(const QString& text, const QString& context, bool isEnumStrings)
{
    QString sourceText = text;
    QString disambiguation;
    // Splits an optional hint for translators from the text. "#loc.disambiguation#verb#Open" loses
    // the prefix, then "verb" becomes the disambiguation and "Open" the text to look up. Without a
    // second '#' the rest is all text.
    if (sourceText.startsWith(disambiguationPrefix)) {
        sourceText.remove(0, disambiguationPrefix.length());
        const int separator = sourceText.indexOf(QLatin1Char('#'));
        if (separator >= 0) {
            disambiguation = sourceText.left(separator);
            sourceText.remove(0, separator + 1);
        }
    }

    QString translation;
    if (!translate(context, sourceText, disambiguation, translation)) {
        return text;
    }
    // A label list that lost or gained an entry would shift every label
    // against its value.
    if (isEnumStrings && translation.split(QLatin1Char(',')).count() != sourceText.split(QLatin1Char(',')).count()) {
        // For example, "Off,On" has two entries and a translation with one comma too many has
        // three, so the source labels are used.
        return sourceText;
    }
    return translation;
}

} // namespace

bool JsonHelper::validateRequiredKeys(const QJsonObject& object, const QStringList& keys, QString& errorString)
{
    // All missing keys are gathered before reporting, so one message names every one of them.
    QStringList missingKeys;
    for (const QString& key : keys) {
        if (!object.contains(key)) {
            missingKeys.append(key);
        }
    }
    if (missingKeys.isEmpty()) {
        return true;
    }
    errorString = QObject::tr("The following required keys are missing: %1").arg(missingKeys.join(QStringLiteral(", ")));
    return false;
}

bool JsonHelper::validateKeyTypes(const QJsonObject& object, const QStringList& keys,
                                  const QList<QJsonValue::Type>& types, QString& errorString)
{
    // The two lists are paired by position, and the loop ends with the shorter one, so a key
    // without a type is not checked.
    for (int i = 0; i < types.count() && i < keys.count(); ++i) {
        const QString& key = keys.at(i);
        if (!object.contains(key)) {
            // An absent key is no type error; validateRequiredKeys() is the check for presence.
            continue;
        }
        const QJsonValue value = object.value(key);
        const QJsonValue::Type expectedType = types.at(i);
        // Null is accepted where a number is expected, because an unknown number is stored as
        // null. Code that reads such a value has to handle it, for instance with doubleOrNaN().
        if (value.type() == expectedType || (value.isNull() && expectedType == QJsonValue::Double)) {
            continue;
        }
        errorString = QObject::tr("Incorrect value type - key:type:expected %1:%2:%3")
                          .arg(key, _valueTypeName(value.type()), _valueTypeName(expectedType));
        return false;
    }
    return true;
}

bool JsonHelper::validateKeys(const QJsonObject& object, const QList<KeyValidateInfo>& keyInfo,
                              QString& errorString)
{
    QStringList requiredKeys;
    QStringList allKeys;
    QList<QJsonValue::Type> allTypes;
    for (const KeyValidateInfo& info : keyInfo) {
        if (info.required) {
            requiredKeys.append(info.key);
        }
        allKeys.append(info.key);
        allTypes.append(info.type);
    }
    // Presence is checked first, and the type check is skipped when it fails, so errorString keeps
    // the message about the missing keys.
    return validateRequiredKeys(object, requiredKeys, errorString) &&
           validateKeyTypes(object, allKeys, allTypes, errorString);
}

bool JsonHelper::validateRange(const QJsonObject& object, const QString& key, double min, double max,
                               bool minExclusive, QString& errorString)
{
    // A missing key or a value that is no number becomes NaN. Comparisons with NaN are false, so
    // it falls through to the error like a value out of range.
    const double value = object[key].toDouble(std::numeric_limits<double>::quiet_NaN());
    const bool aboveMin = minExclusive ? value > min : value >= min;
    if (aboveMin && value <= max) {
        return true;
    }
    QString range;
    // The largest double as max means that there is no upper limit, so the message leaves it out.
    if (max == std::numeric_limits<double>::max()) {
        range = (minExclusive ? tr("above %1") : tr("at least %1")).arg(min);
    } else {
        // Twelve digits keep large limits readable: 4294967295 stays as it is, where the default
        // six digits would give 4.29497e+09.
        const QString maxText = QString::number(max, 'g', 12);
        range = (minExclusive ? tr("above %1 and at most %2") : tr("from %1 to %2")).arg(min).arg(maxText);
    }
    errorString = tr("%1 is %2, it must be %3.").arg(key, QString::number(value), range);
    return false;
}

bool JsonHelper::validateWholeNumber(const QJsonObject& object, const QString& key, int min, int max,
                                     QString& errorString)
{
    const double value = object[key].toDouble(std::numeric_limits<double>::quiet_NaN());
    // Both limits are allowed. With 1 to 10, the value 5.5 fails because it truncates to 5, and
    // NaN from a missing key fails the first comparison.
    if (value >= min && value <= max && std::trunc(value) == value) {
        return true;
    }
    errorString = tr("%1 is %2, it must be a whole number from %3 to %4.")
                      .arg(key, QString::number(value))
                      .arg(min)
                      .arg(max);
    return false;
}

bool JsonHelper::isJsonFile(const QByteArray& bytes, QJsonDocument& document, QString& errorString)
{
    QJsonParseError parseError;
    // The document is overwritten even when parsing fails, and is then a null document.
    document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error == QJsonParseError::NoError) {
        return true;
    }
    // The logged excerpt starts up to 100 bytes before the error and is at most 200 bytes long. An
    // error at offset 250 shows the bytes from 150 on, and one at offset 40 shows them from the
    // start.
    const int contextStart = parseError.offset > parseErrorContextBefore ? parseError.offset - parseErrorContextBefore : 0;
    qDebug().noquote()
        << QStringLiteral("Json read error '%1'")
               .arg(QString::fromUtf8(bytes.mid(contextStart, parseErrorContextLength)));
    errorString = parseError.errorString();
    return false;
}

bool JsonHelper::openJsonFile(const QString& fileName, QJsonDocument& document, QString& errorString)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        errorString = tr("File open failed: file:error %1 %2").arg(file.fileName(), file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Success means only that the bytes are valid JSON. The root may be an array, so the caller
    // still has to check for an object.
    return isJsonFile(bytes, document, errorString);
}

bool JsonHelper::validateExternalJsonFile(const QJsonObject& object, const QString& expectedFileType,
                                          int maxSupportedVersion, int& version, QString& errorString)
{
    // The two keys that every file must carry. They are checked before anything else is read, so
    // the conversions below start from values of the right type.
    const QList<KeyValidateInfo> envelopeKeys = {
        {jsonFileTypeKey, QJsonValue::String, true},
        {jsonVersionKey, QJsonValue::Double, true},
    };
    if (!validateKeys(object, envelopeKeys, errorString)) {
        return false;
    }

    const QString fileType = object.value(jsonFileTypeKey).toString();
    if (fileType != expectedFileType) {
        errorString = QObject::tr("Incorrect file type key expected:%1 actual:%2").arg(expectedFileType, fileType);
        return false;
    }

    // A version that is no whole number becomes 0 and is refused just below, as is a null, which
    // the type check lets through. The caller's version is written even when the check then fails.
    version = wholeNumberOrZero(object.value(jsonVersionKey));
    if (version < 1) {
        errorString = QObject::tr("File version %1 is no longer supported").arg(version);
        return false;
    }
    // Versions from 1 up to the limit are accepted, and the caller learns from the version
    // argument which one it has to read.
    if (version > maxSupportedVersion) {
        errorString = QObject::tr("File version %1 is newer than current supported version %2")
                          .arg(version)
                          .arg(maxSupportedVersion);
        return false;
    }
    return true;
}

QJsonObject JsonHelper::openInternalJsonFile(const QString& fileName, const QString& expectedFileType, int& version,
                                             QString& errorString)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        errorString = tr("Unable to open file: '%1', error: %2").arg(fileName, file.errorString());
        return QJsonObject();
    }
    const QByteArray bytes = file.readAll();
    file.close();

    // Parsed here and not through isJsonFile(), so that the message can carry the file name and
    // the offset of the error.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        errorString = tr("Unable to parse json file: %1 error: %2 offset: %3")
                          .arg(fileName, parseError.errorString())
                          .arg(parseError.offset);
        return QJsonObject();
    }
    if (!document.isObject()) {
        errorString = tr("Root of json file is not object: %1").arg(fileName);
        return QJsonObject();
    }

    QJsonObject root = document.object();
    QString envelopeError;
    // The error is taken into a local string first and then wrapped together with the file name,
    // which the validator does not know.
    if (!validateExternalJsonFile(root, expectedFileType, internalFileVersion, version, envelopeError)) {
        errorString = tr("Json file: '%1'. %2").arg(fileName, envelopeError);
        return QJsonObject();
    }

    // This call may add the default key lists to the root object, so it has to come before the
    // localised copy is made; the returned object then holds them too.
    const QStringList keys = _localizationKeys(root);
    // Only the file name without its folder serves as context, so the translations have to be
    // filed under that same name.
    return _localizeObject(root, QFileInfo(fileName).fileName(), keys);
}

QStringList JsonHelper::_localizationKeys(QJsonObject& object)
{
    const QString fileType = object.value(jsonFileTypeKey).toString();
    for (const LocalizationDefaults& defaults : localizationDefaults) {
        if (fileType != QLatin1String(defaults.fileType)) {
            continue;
        }
        // A list in the file itself takes precedence over the default for its type.
        if (!object.contains(translateKeysKey)) {
            object.insert(translateKeysKey, QString::fromLatin1(defaults.translateKeys));
        }
        if (!object.contains(arrayIDKeysKey)) {
            object.insert(arrayIDKeysKey, QString::fromLatin1(defaults.arrayIDKeys));
        }
        return object.value(translateKeysKey).toString().split(QLatin1Char(','));
    }
    // A file type without an entry in the table gives no keys, so none of its texts are
    // translated.
    return QStringList();
}

QJsonObject JsonHelper::_localizeObject(const QJsonObject& object, const QString& context, const QStringList& keys)
{
    // Changes go into this copy while the loop walks the unchanged original, so writing does not
    // disturb the iterators.
    QJsonObject localized = object;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString& key = it.key();
        const QJsonValue value = it.value();
        if (value.isString()) {
            // The same key list applies at every depth, so a key such as "description" is
            // translated wherever it appears below the root.
            if (keys.contains(key)) {
                localized[key] = localizedText(value.toString(), context, key == QLatin1String(enumStringsKey));
            }
        } else if (value.isArray()) {
            // The files hold arrays of objects only; other elements stay as they are.
            QJsonArray array = value.toArray();
            for (int i = 0; i < array.count(); ++i) {
                if (array.at(i).isObject()) {
                    array[i] = _localizeObject(array.at(i).toObject(), context, keys);
                }
            }
            // Qt's JSON arrays and objects are values: the array edited above is a copy and has to
            // be written back to take effect.
            localized[key] = array;
        } else if (value.isObject()) {
            localized[key] = _localizeObject(value.toObject(), context, keys);
        }
    }
    return localized;
}

QString JsonHelper::_valueTypeName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::Null:
        return QStringLiteral("NULL");
    case QJsonValue::Bool:
        return QStringLiteral("Bool");
    case QJsonValue::Double:
        return QStringLiteral("Double");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("Array");
    case QJsonValue::Object:
        return QStringLiteral("Object");
    case QJsonValue::Undefined:
        return QStringLiteral("Undefined");
    }
    // Reached only for a value outside the enumeration. The switch has no default, so that the
    // compiler can point out a type that was forgotten.
    return QObject::tr("Unknown type: %1").arg(static_cast<int>(type));
}

bool JsonHelper::loadGeoCoordinate(const QJsonValue& value, bool altitudeRequired, QGeoCoordinate& coordinate,
                                   QString& errorString)
{
    if (!value.isArray()) {
        errorString = QObject::tr("value for coordinate is not array");
        return false;
    }
    const QJsonArray array = value.toArray();
    const int valueCount = altitudeRequired ? 3 : 2;
    // The count has to match exactly: three values are refused when no altitude is asked for, just
    // as two are when it is required.
    if (array.count() != valueCount) {
        errorString = QObject::tr("Coordinate array must contain %1 values").arg(valueCount);
        return false;
    }
    for (const QJsonValue element : array) {
        // Null passes as an unknown value and becomes NaN below. Other types have to stop here,
        // because the conversion would turn a string into 0, which is a real latitude or
        // longitude.
        if (!element.isDouble() && !element.isNull()) {
            errorString = QObject::tr("Coordinate array may only contain double values, found: %1").arg(element.type());
            return false;
        }
    }

    // Set one by one: the two-value constructor drops both when one is invalid.
    coordinate = QGeoCoordinate();
    coordinate.setLatitude(doubleOrNaN(array.at(0)));
    coordinate.setLongitude(doubleOrNaN(array.at(1)));
    if (altitudeRequired) {
        coordinate.setAltitude(doubleOrNaN(array.at(2)));
    }
    return true;
}

// Writes latitude, longitude and then, if asked, altitude, the order loadGeoCoordinate() expects.
// Reading back needs the same altitude choice, since the counts must match. Qt writes a NaN to the
// file as null, which loads as NaN again.
void JsonHelper::saveGeoCoordinate(const QGeoCoordinate& coordinate, bool writeAltitude, QJsonValue& value)
{
    QJsonArray array{coordinate.latitude(), coordinate.longitude()};
    if (writeAltitude) {
        array.append(coordinate.altitude());
    }
    value = array;
}

bool JsonHelper::loadGeoCoordinateArray(const QJsonValue& value, bool altitudeRequired, QVariantList& coordinates,
                                        QString& errorString)
{
    if (!value.isArray()) {
        errorString = QObject::tr("value for coordinate array is not array");
        return false;
    }
    // The caller's list is emptied once the value is known to be an array. When a later element
    // fails, the list holds the coordinates read before it, so it should be used only after a true
    // result.
    coordinates.clear();
    const QJsonArray array = value.toArray();
    for (const QJsonValue element : array) {
        QGeoCoordinate coordinate;
        if (!loadGeoCoordinate(element, altitudeRequired, coordinate, errorString)) {
            return false;
        }
        coordinates.append(QVariant::fromValue(coordinate));
    }
    return true;
}

bool JsonHelper::loadGeoCoordinateList(const QJsonValue& value, QList<QGeoCoordinate>& coordinates,
                                       QString& errorString)
{
    // Loads into a local list first, so the caller's coordinates stay as they were when any
    // element is invalid. Altitude is required here, so each element needs three values.
    QVariantList variants;
    if (!loadGeoCoordinateArray(value, true, variants, errorString)) {
        return false;
    }
    coordinates.clear();
    for (const QVariant& variant : qAsConst(variants)) {
        coordinates.append(variant.value<QGeoCoordinate>());
    }
    return true;
}

void JsonHelper::saveGeoCoordinateArray(const QVariantList& coordinates, QJsonValue& value)
{
    QJsonArray array;
    for (const QVariant& variant : coordinates) {
        QJsonValue coordinateValue;
        // Altitudes are dropped, so the result has to be loaded with altitudeRequired false. It
        // does not fit loadGeoCoordinateList(), which asks for three values.
        saveGeoCoordinate(variant.value<QGeoCoordinate>(), false, coordinateValue);
        array.append(coordinateValue);
    }
    value = array;
}

double JsonHelper::doubleOrNaN(const QJsonValue& value)
{
    // Only null gives NaN. Any other value that is no number gives 0, so callers that must tell
    // the two apart check the type first, as loadGeoCoordinate() does.
    return value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble();
}
