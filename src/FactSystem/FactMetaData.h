#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <limits>

class QJsonArray;
class QJsonObject;

// Describes one fact: value type, limits, default, units with the
// translators between raw (stored, sent) and cooked (shown, typed) values,
// enumerated and bitmask labels, and flags. Facts ask it to convert, validate
// and clamp every value that enters them.
class FactMetaData : public QObject
{
    Q_OBJECT

public:
    // Where a parameter goes whose metadata names no category or group.
    static constexpr const char* defaultCategory = "Other";
    static constexpr const char* defaultGroup = "Misc";

    // The numbers are stored in parameter cache files: never reorder.
    enum class ValueType_t {
        Uint8,
        Int8,
        Uint16,
        Int16,
        Uint32,
        Int32,
        Uint64,
        Int64,
        Float,
        Double,
        String,
        Bool,
        ElapsedSeconds,
        Custom,
    };
    Q_ENUM(ValueType_t)

    // Stateless, so one translator serves every metadata object.
    using Translator = QVariant (*)(const QVariant& from);

    // Maps a define's full name ("Tav.MetaData.Defines." and its key) to its text.
    using DefineMap = QMap<QString, QString>;

    // The kinds of units the user chooses in the units settings.
    enum class UnitKind { HorizontalDistance, VerticalDistance, Area, Speed, Temperature, Weight };
    // The user's choice for a kind: a value of the UnitsSettings enumerations.
    using UnitsOptionSource = std::function<uint(UnitKind kind)>;

    explicit FactMetaData(QObject* parent = nullptr);
    FactMetaData(ValueType_t type, QObject* parent);
    FactMetaData(ValueType_t type, const QString& name, QObject* parent);
    FactMetaData(const FactMetaData& other, QObject* parent);

    // Copies every field; the QObject parent stays.
    FactMetaData& operator=(const FactMetaData& other);

    static quint64 typeToSize(ValueType_t type);
    static QVariant minForType(ValueType_t type);
    static QVariant maxForType(ValueType_t type);
    // Matches the type names without regard to case; an unknown name gives
    // Double and sets unknownType.
    static ValueType_t stringToType(const QString& typeName, bool& unknownType);

    // Installed by the settings while they exist; without it no value
    // follows the user's units.
    static void setUnitsOptionSource(UnitsOptionSource source);

    // Plain values converted between metric units and the user's units, the
    // way a Float or Double fact with the same raw units converts them.
    static QVariant metersToAppSettingsHorizontalDistanceUnits(const QVariant& meters);
    static QVariant appSettingsHorizontalDistanceUnitsToMeters(const QVariant& distance);
    static QVariant metersToAppSettingsVerticalDistanceUnits(const QVariant& meters);
    static QVariant appSettingsVerticalDistanceUnitsToMeters(const QVariant& distance);
    static QVariant squareMetersToAppSettingsAreaUnits(const QVariant& squareMeters);
    static QVariant appSettingsAreaUnitsToSquareMeters(const QVariant& area);
    static QVariant gramsToAppSettingsWeightUnits(const QVariant& grams);
    static QVariant appSettingsWeightUnitsToGrams(const QVariant& weight);
    static QVariant metersSecondToAppSettingsSpeedUnits(const QVariant& metersSecond);
    static QVariant appSettingsSpeedUnitsToMetersSecond(const QVariant& speed);
    static QString appSettingsHorizontalDistanceUnitsString();
    static QString appSettingsVerticalDistanceUnitsString();
    static QString appSettingsAreaUnitsString();
    static QString appSettingsWeightUnitsString();
    static QString appSettingsSpeedUnitsString();

    // Loading from fact metadata JSON files; the metadata objects are
    // children of the given parent.
    static QMap<QString, FactMetaData*> createMapFromJsonFile(const QString& fileName, QObject* metaDataParent);
    static QMap<QString, FactMetaData*> createMapFromJsonArray(const QJsonArray& facts, const DefineMap& defines,
                                                                QObject* metaDataParent);
    static FactMetaData* createFromJsonObject(const QJsonObject& fact, const DefineMap& defines,
                                              QObject* metaDataParent);

    ValueType_t type() const { return _type; }
    int decimalPlaces() const { return _decimalPlaces; }
    QVariant rawDefaultValue() const;
    bool defaultValueAvailable() const { return _defaultValueAvailable; }
    QStringList bitmaskStrings() const { return _bitmaskStrings; }
    QVariantList bitmaskValues() const { return _bitmaskValues; }
    QStringList enumStrings() const { return _enumStrings; }
    QVariantList enumValues() const { return _enumValues; }
    QString category() const { return _category; }
    QString group() const { return _group; }
    QString longDescription() const { return _longDescription; }
    QVariant rawMax() const { return _rawMax; }
    QVariant rawMin() const { return _rawMin; }
    QString name() const { return _name; }
    QString shortDescription() const { return _shortDescription; }
    QString rawUnits() const { return _rawUnits; }
    QString cookedUnits() const { return _cookedUnits; }
    Translator rawTranslator() const { return _rawTranslator; }
    Translator cookedTranslator() const { return _cookedTranslator; }
    bool vehicleRebootRequired() const { return _vehicleRebootRequired; }
    bool tavRebootRequired() const { return _tavRebootRequired; }
    double rawIncrement() const { return _rawIncrement; }
    bool hasControl() const { return _hasControl; }
    bool readOnly() const { return _readOnly; }
    bool writeOnly() const { return _writeOnly; }
    bool volatileValue() const { return _volatileValue; }

    void setDecimalPlaces(int decimalPlaces) { _decimalPlaces = decimalPlaces; }
    void setRawDefaultValue(const QVariant& rawDefaultValue);
    void setBitmaskInfo(const QStringList& strings, const QVariantList& values);
    void setEnumInfo(const QStringList& strings, const QVariantList& values);
    // Single entries, without choosing the translators again.
    void addBitmaskInfo(const QString& string, const QVariant& value);
    void addEnumInfo(const QString& string, const QVariant& value);
    void setCategory(const QString& category) { _category = category; }
    void setGroup(const QString& group) { _group = group; }
    void setLongDescription(const QString& longDescription) { _longDescription = longDescription; }
    void setRawMax(const QVariant& rawMax);
    void setRawMin(const QVariant& rawMin);
    void setName(const QString& name) { _name = name; }
    void setShortDescription(const QString& shortDescription) { _shortDescription = shortDescription; }
    void setRawUnits(const QString& rawUnits);
    void setTranslators(Translator rawTranslator, Translator cookedTranslator);
    void setVehicleRebootRequired(bool required) { _vehicleRebootRequired = required; }
    void setTavRebootRequired(bool required) { _tavRebootRequired = required; }
    void setRawIncrement(double increment) { _rawIncrement = increment; }
    void setHasControl(bool hasControl) { _hasControl = hasControl; }
    void setReadOnly(bool readOnly) { _readOnly = readOnly; }
    void setWriteOnly(bool writeOnly) { _writeOnly = writeOnly; }
    // A value that changes by itself cannot be edited either.
    void setVolatileValue(bool volatileValue);

    // Compared in the type's own width, narrowing as a cast does.
    bool isInRawMinLimit(const QVariant& value) const;
    bool isInRawMaxLimit(const QVariant& value) const;

    // Both write errorString only on failure and always fill typedValue. A
    // range refusal names limits that are themselves accepted; the cooked
    // one also names the cooked units, those the value was typed in.
    bool convertAndValidateRaw(const QVariant& rawValue, bool convertOnly, QVariant& typedValue,
                               QString& errorString) const;
    bool convertAndValidateCooked(const QVariant& cookedValue, bool convertOnly, QVariant& typedValue,
                                  QString& errorString) const;
    bool clampValue(const QVariant& cookedValue, QVariant& typedValue) const;

    QVariant cookedMin() const;
    QVariant cookedMax() const;

private:
    // Units, when given, are named after the limits in a range message.
    bool _convertAndValidate(const QVariant& value, bool convertOnly, const QVariant& min, const QVariant& max,
                             const QString& units, QVariant& typedValue, QString& errorString) const;
    // Picks the translators from the raw units.
    void _setBuiltInTranslator();
    void _setAppSettingsTranslator();

    static void _loadJsonDefines(const QJsonObject& definesObject, DefineMap& defines);
    static bool _parseValueDescriptionArray(const QJsonObject& fact, QStringList& labels, QList<double>& values,
                                            QString& errorString);
    static bool _parseBitmaskArray(const QJsonObject& fact, QStringList& labels, QList<int>& bitIndexes,
                                   QString& errorString);
    static bool _parseEnum(const QJsonObject& fact, const DefineMap& defines, QStringList& labels,
                           QStringList& values, QString& errorString);
    static void _addEnumeratedEntries(const QJsonObject& fact, const DefineMap& defines, FactMetaData* metaData);
    static void _applyJsonValues(const QJsonObject& fact, FactMetaData* metaData);

    ValueType_t _type = ValueType_t::Int32;
    int _decimalPlaces = -1;
    QVariant _rawDefaultValue = 0;
    bool _defaultValueAvailable = false;
    QStringList _bitmaskStrings;
    QVariantList _bitmaskValues;
    QStringList _enumStrings;
    QVariantList _enumValues;
    QString _category = QLatin1String(defaultCategory);
    QString _group = QLatin1String(defaultGroup);
    QString _longDescription;
    QVariant _rawMax;
    QVariant _rawMin;
    QString _name;
    QString _shortDescription;
    QString _rawUnits;
    QString _cookedUnits;
    Translator _rawTranslator;
    Translator _cookedTranslator;
    bool _vehicleRebootRequired = false;
    bool _tavRebootRequired = false;
    double _rawIncrement = std::numeric_limits<double>::quiet_NaN();
    bool _hasControl = true;
    bool _readOnly = false;
    bool _writeOnly = false;
    bool _volatileValue = false;
};
