/*
 * Turns one JSON command object into a stored description of a mission command and answers
 * questions about it. Loading checks the whole object first, then copies the keys it gives into
 * one map, adds defaults if the object is a full one, and last builds a child object per described
 * parameter. The getters read that map and cope with absent keys, so an override object can hold
 * just what it changes. Merging lays an override's map, removed parameters and parameter
 * descriptions over an info loaded earlier. A load that returns false can leave the info partly
 * filled, so its content counts only after true.
 */
#include "MissionCommandUIInfo.h"

#include "JsonHelper.h"
#include "MissionCmdParamInfo.h"
#include "TavLoggingCategory.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const char* const idJsonKey = "id";
const char* const commentJsonKey = "comment";
const char* const paramRemoveJsonKey = "paramRemove";
const char* const paramJsonKeyFormat = "param%1";

const char* const defaultJsonKey = "default";
const char* const decimalPlacesJsonKey = "decimalPlaces";
const char* const enumStringsJsonKey = "enumStrings";
const char* const enumValuesJsonKey = "enumValues";
const char* const labelJsonKey = "label";
const char* const unitsJsonKey = "units";
const char* const nanUnchangedJsonKey = "nanUnchanged";
const char* const minJsonKey = "min";
const char* const maxJsonKey = "max";

// A MAVLink command carries seven parameters, numbered from 1. The loops below build their keys
// from these bounds, so the allowed keys, the type check and the loading stay in step.
constexpr int firstParam = 1;
constexpr int lastParam = 7;
const QString defaultCategory = QStringLiteral("Advanced");

// Whole numbers only; anything else (fractions, NaN, null, out of range)
// gives the fallback.
int wholeNumber(const QJsonValue& value, int fallback)
{
    if (!value.isDouble()) {
        return fallback;
    }
    const double number = value.toDouble();
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined in C++. 16.0 gives 16, while 16.5 and 1e12 give the fallback.
    if (!std::isfinite(number) || std::floor(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return static_cast<int>(number);
}

QString paramKey(int param)
{
    return QString::fromLatin1(paramJsonKeyFormat).arg(param);
}

// The command-level keys a file may give, and which of them are stored.
const QStringList& storedKeys()
{
    static const QStringList keys = {
        MissionCommandUIInfo::categoryJsonKey,
        MissionCommandUIInfo::rawNameJsonKey,
        MissionCommandUIInfo::friendlyNameJsonKey,
        MissionCommandUIInfo::descriptionJsonKey,
        MissionCommandUIInfo::standaloneCoordinateJsonKey,
        MissionCommandUIInfo::specifiesCoordinateJsonKey,
        MissionCommandUIInfo::specifiesAltitudeOnlyJsonKey,
        MissionCommandUIInfo::isLandCommandJsonKey,
        MissionCommandUIInfo::isTakeoffCommandJsonKey,
        MissionCommandUIInfo::isLoiterCommandJsonKey,
        MissionCommandUIInfo::friendlyEditJsonKey,
    };
    return keys;
}

const QStringList& allowedKeys()
{
    // The list is built once, at the first call: 11 stored keys, id, paramRemove and comment, and
    // param1 to param7, 21 in all. A new command key must be entered here or in storedKeys, or
    // loadJsonInfo rejects every object that uses it.
    static const QStringList keys = [] {
        QStringList all = storedKeys();
        all << idJsonKey << paramRemoveJsonKey << commentJsonKey;
        for (int param = firstParam; param <= lastParam; ++param) {
            all << paramKey(param);
        }
        return all;
    }();
    return keys;
}

const QStringList& allowedParamKeys()
{
    static const QStringList keys = {defaultJsonKey, decimalPlacesJsonKey, enumStringsJsonKey, enumValuesJsonKey,
                                     labelJsonKey,   unitsJsonKey,         nanUnchangedJsonKey, minJsonKey,
                                     maxJsonKey,     commentJsonKey};
    return keys;
}

// The full-object defaults of the flags; the names default separately.
const QStringList& defaultFalseKeys()
{
    // specifiesAltitudeOnly gets no stored default. A command without it still reads as false,
    // because _boolValue treats an absent key as false.
    static const QStringList keys = {
        MissionCommandUIInfo::standaloneCoordinateJsonKey, MissionCommandUIInfo::specifiesCoordinateJsonKey,
        MissionCommandUIInfo::isLandCommandJsonKey,        MissionCommandUIInfo::isTakeoffCommandJsonKey,
        MissionCommandUIInfo::isLoiterCommandJsonKey,      MissionCommandUIInfo::friendlyEditJsonKey,
    };
    return keys;
}

QString firstUnknownKey(const QJsonObject& object, const QStringList& allowed)
{
    // QJsonObject keeps its keys sorted, so the first one found is the
    // lowest.
    const QStringList keys = object.keys();
    for (const QString& key : keys) {
        if (!allowed.contains(key)) {
            return key;
        }
    }
    return QString();
}

} // namespace

MissionCommandUIInfo::MissionCommandUIInfo(QObject* parent)
    : QObject(parent)
{
}

MissionCommandUIInfo& MissionCommandUIInfo::operator=(const MissionCommandUIInfo& other)
{
    _command = other._command;
    _infoMap = other._infoMap;
    _paramRemoveList = other._paramRemoveList;
    // Each parameter info is copied into a new child of this info, so the copy stays valid after
    // the other info is destroyed. _applyOverride, in contrast, takes over the pointers
    // themselves.
    for (auto it = other._paramInfoMap.cbegin(); it != other._paramInfoMap.cend(); ++it) {
        auto* paramInfo = new MissionCmdParamInfo(this);
        *paramInfo = *it.value();
        _paramInfoMap[it.key()] = paramInfo;
    }
    return *this;
}

QString MissionCommandUIInfo::category() const
{
    // The fallback matters for override objects, which get no stored category when they give none.
    return _stringValue(categoryJsonKey, defaultCategory);
}

QString MissionCommandUIInfo::description() const
{
    return _stringValue(descriptionJsonKey);
}

bool MissionCommandUIInfo::friendlyEdit() const
{
    static const QString key = QString::fromLatin1(friendlyEditJsonKey);
    return _boolValue(key);
}

QString MissionCommandUIInfo::friendlyName() const
{
    return _stringValue(friendlyNameJsonKey);
}

QString MissionCommandUIInfo::rawName() const
{
    return _stringValue(rawNameJsonKey);
}

bool MissionCommandUIInfo::isStandaloneCoordinate() const
{
    static const QString key = QString::fromLatin1(standaloneCoordinateJsonKey);
    return _boolValue(key);
}

bool MissionCommandUIInfo::specifiesCoordinate() const
{
    static const QString key = QString::fromLatin1(specifiesCoordinateJsonKey);
    return _boolValue(key);
}

bool MissionCommandUIInfo::specifiesAltitudeOnly() const
{
    static const QString key = QString::fromLatin1(specifiesAltitudeOnlyJsonKey);
    return _boolValue(key);
}

bool MissionCommandUIInfo::isLandCommand() const
{
    static const QString key = QString::fromLatin1(isLandCommandJsonKey);
    return _boolValue(key);
}

bool MissionCommandUIInfo::isTakeoffCommand() const
{
    static const QString key = QString::fromLatin1(isTakeoffCommandJsonKey);
    return _boolValue(key);
}

bool MissionCommandUIInfo::isLoiterCommand() const
{
    static const QString key = QString::fromLatin1(isLoiterCommandJsonKey);
    return _boolValue(key);
}

QString MissionCommandUIInfo::_stringValue(const char* key, const QString& fallback) const
{
    const auto it = _infoMap.constFind(QString::fromLatin1(key));
    // The fallback stands in for an absent key only; a key stored with an empty text returns that
    // empty text.
    return it == _infoMap.cend() ? fallback : it.value().toString();
}

bool MissionCommandUIInfo::_boolValue(const QString& key) const
{
    const auto it = _infoMap.constFind(key);
    return it != _infoMap.cend() && it.value().toBool();
}

QString MissionCommandUIInfo::_withCommandPrefix(const QString& message) const
{
    // The two-argument form of arg fills both places in one pass, so a %1 inside the name is not
    // replaced by the message.
    return QStringLiteral("%1 %2").arg(rawName(), message);
}

bool MissionCommandUIInfo::loadJsonInfo(const QJsonObject& jsonObject, bool requireFullObject, QString& errorString)
{
    QString internalError;

    // A misspelt key stops the load here. Otherwise it would go unnoticed and the command would
    // quietly keep its default or base value.
    const QString unknownKey = firstUnknownKey(jsonObject, allowedKeys());
    if (!unknownKey.isEmpty()) {
        errorString = _withCommandPrefix(QStringLiteral("Unknown key: %1").arg(unknownKey));
        return false;
    }

    // The id is needed in both kinds of object, since it tells which command is described or
    // overridden.
    QStringList requiredKeys = {idJsonKey};
    if (requireFullObject) {
        requiredKeys << rawNameJsonKey;
    }
    if (!JsonHelper::validateRequiredKeys(jsonObject, requiredKeys, internalError)) {
        errorString = _withCommandPrefix(internalError);
        return false;
    }

    // Merging copies each stored key over the base, so a name in an override would rename the
    // command for the vehicles that use it.
    if (!requireFullObject && (jsonObject.contains(rawNameJsonKey) || jsonObject.contains(friendlyNameJsonKey))) {
        errorString = _withCommandPrefix(QStringLiteral("Only the full object should specify rawName or friendlyName"));
        return false;
    }

    const QStringList typedKeys = {idJsonKey,
                                   rawNameJsonKey,
                                   friendlyNameJsonKey,
                                   descriptionJsonKey,
                                   standaloneCoordinateJsonKey,
                                   specifiesCoordinateJsonKey,
                                   friendlyEditJsonKey,
                                   paramRemoveJsonKey,
                                   categoryJsonKey,
                                   specifiesAltitudeOnlyJsonKey,
                                   isLandCommandJsonKey,
                                   isTakeoffCommandJsonKey,
                                   isLoiterCommandJsonKey};
    // The types pair with typedKeys by position: the tenth key, specifiesAltitudeOnly, goes with
    // the tenth type, Bool. A key added to one list needs its type at the same place in the other.
    QList<QJsonValue::Type> types = {QJsonValue::Double, QJsonValue::String, QJsonValue::String,
                                     QJsonValue::String, QJsonValue::Bool,   QJsonValue::Bool,
                                     QJsonValue::Bool,   QJsonValue::String, QJsonValue::String,
                                     QJsonValue::Bool,   QJsonValue::Bool,   QJsonValue::Bool,
                                     QJsonValue::Bool};
    QStringList keysWithParams = typedKeys;
    // The seven parameter keys extend both lists together, from 13 entries to 20, so the pairing
    // holds to the end.
    for (int param = firstParam; param <= lastParam; ++param) {
        keysWithParams << paramKey(param);
        types << QJsonValue::Object;
    }
    if (!JsonHelper::validateKeyTypes(jsonObject, keysWithParams, types, internalError)) {
        errorString = _withCommandPrefix(internalError);
        return false;
    }

    // The type check has let through any JSON number, so a fraction can still arrive here; an id
    // of 16.5 becomes 0.
    _command = wholeNumber(jsonObject.value(idJsonKey), 0);

    // Only keys present in the object are stored. An override thus carries its own changes and
    // nothing that would hide a base value in _applyOverride.
    for (const QString& key : storedKeys()) {
        if (jsonObject.contains(key)) {
            _infoMap[key] = jsonObject.value(key).toVariant();
        }
    }

    if (jsonObject.contains(paramRemoveJsonKey)) {
        // "2,3" gives the list 2 and 3. A part that is not a number becomes 0, which matches no
        // parameter because they start at 1.
        const QStringList parts = jsonObject.value(paramRemoveJsonKey).toString().split(QLatin1Char(','));
        for (const QString& part : parts) {
            _paramRemoveList.append(part.toInt(nullptr, 10));
        }
    }

    // Defaults belong to the full object alone. Stored in an override, a default category or a
    // false flag would replace the base file's real value during the merge.
    if (requireFullObject) {
        if (!_infoMap.contains(categoryJsonKey)) {
            _infoMap[categoryJsonKey] = defaultCategory;
        }
        if (!_infoMap.contains(friendlyNameJsonKey)) {
            // With the raw name as default, the friendly-edit check below finds a missing friendly
            // name and one that merely repeats the raw name by the same comparison.
            _infoMap[friendlyNameJsonKey] = _infoMap.value(rawNameJsonKey);
        }
        if (!_infoMap.contains(descriptionJsonKey)) {
            _infoMap[descriptionJsonKey] = QString();
        }
        for (const QString& key : defaultFalseKeys()) {
            if (!_infoMap.contains(key)) {
                _infoMap[key] = false;
            }
        }
        // These checks come before the parameters are loaded, which can set the flag too, so they
        // cover a flag given in the object itself.
        if (friendlyEdit()) {
            // The JSON object is asked, not the map: the map already holds the empty default
            // description by now.
            if (!jsonObject.contains(descriptionJsonKey)) {
                errorString = _withCommandPrefix(QStringLiteral("Missing description for friendly edit"));
                return false;
            }
            if (rawName() == friendlyName()) {
                errorString = _withCommandPrefix(QStringLiteral("Missing friendlyName for friendly edit"));
                return false;
            }
        }
    }

    QString debugOutput;
    for (auto it = _infoMap.cbegin(); it != _infoMap.cend(); ++it) {
        debugOutput.append(QStringLiteral("MavCmdInfo %1: %2 ").arg(it.key(), it.value().toString()));
    }
    qCDebug(MissionCommandsLog) << debugOutput;

    // Parameters load in ascending order and the first bad one ends the load, with its message in
    // errorString.
    for (int param = firstParam; param <= lastParam; ++param) {
        if (jsonObject.contains(paramKey(param)) && !_loadParamInfo(jsonObject, param, errorString)) {
            return false;
        }
    }
    return true;
}

bool MissionCommandUIInfo::_loadParamInfo(const QJsonObject& jsonObject, int param, QString& errorString)
{
    const QString key = paramKey(param);
    const QJsonObject paramObject = jsonObject.value(key).toObject();

    const QString unknownKey = firstUnknownKey(paramObject, allowedParamKeys());
    if (!unknownKey.isEmpty()) {
        errorString = _withCommandPrefix(QStringLiteral("Unknown param key: %1").arg(unknownKey));
        return false;
    }

    // Describing any parameter means the command is edited through them.
    _infoMap[friendlyEditJsonKey] = true;

    // The label is the one key a parameter object must have; the others fall back to defaults.
    if (!paramObject.contains(labelJsonKey)) {
        errorString = _withCommandPrefix(QStringLiteral("param object missing label key: %1").arg(key));
        return false;
    }

    // Parented to this info only once it is complete.
    auto paramInfo = std::make_unique<MissionCmdParamInfo>(nullptr);
    paramInfo->_label = paramObject.value(labelJsonKey).toString();
    // -1 marks that the file gave no usable number of decimal places, which keeps it apart from a
    // real 0.
    paramInfo->_decimalPlaces = wholeNumber(paramObject.value(decimalPlacesJsonKey), -1);
    paramInfo->_param = param;
    paramInfo->_units = paramObject.value(unitsJsonKey).toString();
    paramInfo->_nanUnchanged = paramObject.value(nanUnchangedJsonKey).toBool(false);
    // Skipping empty parts turns a missing key into an empty list instead of a list with one empty
    // text. The count check below then passes for a parameter without choices, with 0 on both
    // sides.
    paramInfo->_enumStrings =
        paramObject.value(enumStringsJsonKey).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Without a number in the file the limit keeps the value the new parameter info started with.
    if (paramObject.value(minJsonKey).isDouble()) {
        paramInfo->_min = paramObject.value(minJsonKey).toDouble();
    }
    if (paramObject.value(maxJsonKey).isDouble()) {
        paramInfo->_max = paramObject.value(maxJsonKey).toDouble();
    }

    if (paramObject.contains(defaultJsonKey)) {
        const QJsonValue defaultValue = paramObject.value(defaultJsonKey);
        // JSON has no NaN, so null stands for it. It is accepted only where nanUnchanged is true;
        // without a default key, nanUnchanged chooses between NaN and 0.
        if (defaultValue.isNull()) {
            if (!paramInfo->_nanUnchanged) {
                // Deliberately without the command prefix: the parameter
                // number names the place in the object.
                errorString = QStringLiteral("Param %1 default value was null/NaN but NaN is not allowed").arg(param);
                return false;
            }
            paramInfo->_defaultValue = std::numeric_limits<double>::quiet_NaN();
        } else {
            paramInfo->_defaultValue = defaultValue.toDouble();
        }
    } else {
        paramInfo->_defaultValue = paramInfo->_nanUnchanged ? std::numeric_limits<double>::quiet_NaN() : 0;
    }

    const QStringList enumValues =
        paramObject.value(enumValuesJsonKey).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& enumValue : enumValues) {
        bool ok = false;
        const double value = enumValue.toDouble(&ok);
        if (!ok) {
            errorString = _withCommandPrefix(QStringLiteral("Bad enumValue: %1").arg(enumValue));
            return false;
        }
        paramInfo->_enumValues.append(QVariant(value));
    }
    // Strings and values pair by position: "Off,On" with "0,1" makes Off 0 and On 1. One entry too
    // few would leave a choice without its partner, so the load fails.
    if (paramInfo->_enumValues.count() != paramInfo->_enumStrings.count()) {
        errorString = _withCommandPrefix(QStringLiteral("enum strings/values count mismatch, label:'%1' enumStrings:'%2'")
                                             .arg(paramInfo->_label, paramInfo->_enumStrings.join(QLatin1Char(','))));
        return false;
    }

    qCDebug(MissionCommandsLog) << "Param" << paramInfo->_label << paramInfo->_defaultValue
                                << paramInfo->_decimalPlaces << paramInfo->_param << paramInfo->_units
                                << paramInfo->_enumStrings << paramInfo->_enumValues << paramInfo->_nanUnchanged
                                << paramInfo->_min << paramInfo->_max;
    // Ownership passes from the unique_ptr to the Qt parent here. The early returns above come
    // before this step, so there the unique_ptr frees the unfinished object.
    paramInfo->setParent(this);
    _paramInfoMap[param] = paramInfo.release();
    return true;
}

const MissionCmdParamInfo* MissionCommandUIInfo::getParamInfo(int param, bool& showUI) const
{
    const MissionCmdParamInfo* paramInfo = _paramInfoMap.value(param, nullptr);
    // A removed parameter still returns its description with showUI false, so callers must look at
    // showUI and not only at the pointer.
    showUI = paramInfo && !_paramRemoveList.contains(param);
    return paramInfo;
}

// Overrides are applied from general to specific, as the later one wins. If the first removes
// parameters 2 and 3 and a second describes 2, the list ends as 3 alone and parameter 2 shows with
// the second's description. The command id stays as it was.
void MissionCommandUIInfo::_applyOverride(const MissionCommandUIInfo& uiInfo)
{
    for (auto it = uiInfo._infoMap.cbegin(); it != uiInfo._infoMap.cend(); ++it) {
        _infoMap[it.key()] = it.value();
    }
    for (int param : uiInfo._paramRemoveList) {
        if (!_paramRemoveList.contains(param)) {
            _paramRemoveList.append(param);
        }
    }
    // Descriptions come after the removals, so a parameter that one override both removes and
    // describes ends up shown.
    for (auto it = uiInfo._paramInfoMap.cbegin(); it != uiInfo._paramInfoMap.cend(); ++it) {
        // Describing a parameter again shows it again.
        _paramRemoveList.removeOne(it.key());
        _paramInfoMap[it.key()] = it.value();
    }
}
