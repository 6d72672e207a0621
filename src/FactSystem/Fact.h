#pragma once

#include "FactMetaData.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class FactValueSliderListModel;

// One named, typed value: a vehicle parameter, a setting, a telemetry value.
// The value is held raw (as stored or sent); QML mostly works with the
// cooked value that the metadata's translators produce. Lives on the GUI
// thread; the QML engine never owns a fact.
class Fact : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int componentId READ componentId CONSTANT)
    Q_PROPERTY(QStringList bitmaskStrings READ bitmaskStrings NOTIFY bitmaskStringsChanged)
    Q_PROPERTY(QVariantList bitmaskValues READ bitmaskValues NOTIFY bitmaskValuesChanged)
    Q_PROPERTY(QStringList selectedBitmaskStrings READ selectedBitmaskStrings NOTIFY valueChanged)
    Q_PROPERTY(int decimalPlaces READ decimalPlaces CONSTANT)
    Q_PROPERTY(QVariant defaultValue READ cookedDefaultValue CONSTANT)
    Q_PROPERTY(QString defaultValueString READ defaultValueString CONSTANT)
    Q_PROPERTY(bool defaultValueAvailable READ defaultValueAvailable CONSTANT)
    Q_PROPERTY(int enumIndex READ enumIndex WRITE setEnumIndex NOTIFY valueChanged)
    Q_PROPERTY(QStringList enumStrings READ enumStrings NOTIFY enumsChanged)
    Q_PROPERTY(QString enumStringValue READ enumStringValue WRITE setEnumStringValue NOTIFY valueChanged)
    Q_PROPERTY(QVariantList enumValues READ enumValues NOTIFY enumsChanged)
    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(QString group READ group CONSTANT)
    Q_PROPERTY(QString longDescription READ longDescription CONSTANT)
    Q_PROPERTY(QVariant max READ cookedMax CONSTANT)
    Q_PROPERTY(QString maxString READ maxString CONSTANT)
    Q_PROPERTY(bool maxIsDefaultForType READ maxIsDefaultForType CONSTANT)
    Q_PROPERTY(QVariant min READ cookedMin CONSTANT)
    Q_PROPERTY(QString minString READ minString CONSTANT)
    Q_PROPERTY(bool minIsDefaultForType READ minIsDefaultForType CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool vehicleRebootRequired READ vehicleRebootRequired CONSTANT)
    Q_PROPERTY(bool tavRebootRequired READ tavRebootRequired CONSTANT)
    Q_PROPERTY(QString shortDescription READ shortDescription CONSTANT)
    Q_PROPERTY(QString units READ cookedUnits CONSTANT)
    Q_PROPERTY(QString rawUnits READ rawUnits CONSTANT)
    Q_PROPERTY(QVariant value READ cookedValue WRITE setCookedValue NOTIFY valueChanged)
    Q_PROPERTY(QVariant rawValue READ rawValue WRITE setRawValue NOTIFY rawValueChanged)
    Q_PROPERTY(bool valueEqualsDefault READ valueEqualsDefault NOTIFY valueChanged)
    Q_PROPERTY(QString valueString READ valueString NOTIFY valueChanged)
    Q_PROPERTY(QString exactValueString READ exactValueString NOTIFY valueChanged)
    Q_PROPERTY(QString enumOrValueString READ enumOrValueString NOTIFY valueChanged)
    Q_PROPERTY(double increment READ cookedIncrement CONSTANT)
    Q_PROPERTY(bool typeIsString READ typeIsString CONSTANT)
    Q_PROPERTY(bool typeIsBool READ typeIsBool CONSTANT)
    Q_PROPERTY(bool hasControl READ hasControl CONSTANT)
    Q_PROPERTY(bool readOnly READ readOnly CONSTANT)
    Q_PROPERTY(bool writeOnly READ writeOnly CONSTANT)
    Q_PROPERTY(bool volatileValue READ volatileValue CONSTANT)
    Q_PROPERTY(bool notReRead READ notReRead NOTIFY notReReadChanged)
    Q_PROPERTY(bool reReadPending READ reReadPending NOTIFY reReadPendingChanged)
    Q_PROPERTY(bool writeFailed READ writeFailed NOTIFY writeFailedChanged)

public:
    explicit Fact(QObject* parent = nullptr);
    Fact(int componentId, const QString& name, FactMetaData::ValueType_t type, QObject* parent);
    // A setting: adopts (does not own) the metadata of the settings group.
    Fact(const QString& settingsGroup, FactMetaData* metaData, QObject* parent);
    ~Fact() override;

    // Copies the value and its description; the slider model stays this fact's.
    Fact& operator=(const Fact& other);

    Q_INVOKABLE QString validate(const QString& cookedValue, bool convertOnly);
    Q_INVOKABLE QVariant clamp(const QString& cookedValue);
    Q_INVOKABLE void _setIgnoreTavRebootRequired(bool ignore) { _ignoreTavRebootRequired = ignore; }
    // Made on first use; the same model on every later call, owned by the fact.
    Q_INVOKABLE FactValueSliderListModel* valueSliderModel();

    int componentId() const { return _componentId; }
    QString name() const { return _name; }
    // Owners relabel their facts as what they hold changes; nothing is emitted.
    void setName(const QString& name) { _name = name; }
    FactMetaData::ValueType_t type() const { return _type; }
    FactMetaData* metaData() const { return _metaData; }

    QVariant rawValue() const { return _rawValue; }
    QVariant cookedValue() const;
    QString valueString() const;
    QString exactValueString() const;
    QVariant rawDefaultValue() const;
    QVariant cookedDefaultValue() const;
    QString defaultValueString() const;
    bool defaultValueAvailable() const;
    bool valueEqualsDefault() const;
    QVariant rawMin() const;
    QVariant rawMax() const;
    QVariant cookedMin() const;
    QVariant cookedMax() const;
    QString minString() const;
    QString maxString() const;
    bool minIsDefaultForType() const;
    bool maxIsDefaultForType() const;
    double rawIncrement() const;
    double cookedIncrement() const;
    int decimalPlaces() const;

    QStringList bitmaskStrings() const;
    QVariantList bitmaskValues() const;
    QStringList selectedBitmaskStrings() const;
    QStringList enumStrings() const;
    QVariantList enumValues() const;
    // Reading may add an "Unknown" entry for a value missing from the table.
    int enumIndex();
    QString enumStringValue();
    QString enumOrValueString();
    int valueIndex(const QString& enumString) const;

    QString shortDescription() const;
    QString longDescription() const;
    QString cookedUnits() const;
    QString rawUnits() const;
    QString category() const;
    QString group() const;
    bool vehicleRebootRequired() const;
    bool tavRebootRequired() const;
    bool hasControl() const;
    bool readOnly() const;
    bool writeOnly() const;
    bool volatileValue() const;
    bool typeIsString() const { return _type == FactMetaData::ValueType_t::String; }
    bool typeIsBool() const { return _type == FactMetaData::ValueType_t::Bool; }
    bool sendValueChangedSignals() const { return _sendValueChangedSignals; }
    // The owner asked the vehicle for the value again and got no answer:
    // the value shown is the one read before.
    bool notReRead() const { return _notReRead; }
    void setNotReRead(bool notReRead);
    // The owner is asking the vehicle for the value again: until it comes,
    // the value shown is the one read before.
    bool reReadPending() const { return _reReadPending; }
    void setReReadPending(bool reReadPending);
    // The vehicle did not confirm the user's last write: the value shown is
    // the one it reported before, which it may still hold.
    bool writeFailed() const { return _writeFailed; }
    void setWriteFailed(bool writeFailed);

    // The user's side: converted to the fact's type without a range check;
    // values that do not convert are ignored.
    void setRawValue(const QVariant& value);
    void forceSetRawValue(const QVariant& value);
    void setCookedValue(const QVariant& value);
    void setEnumIndex(int index);
    void setEnumStringValue(const QString& enumString);

    // The owner's side (the vehicle reported the value): stored unchanged,
    // never announced through _containerRawValueChanged.
    void _containerSetRawValue(const QVariant& value);
    // The owner's side: the vehicle took a value the user set. Only now does
    // a parameter that needs a reboot to apply it say so.
    void _containerWriteTaken();

    // While switched off, valueChanged is held back until
    // sendDeferredValueChangedSignal (a fact group's update tick).
    void setSendValueChangedSignals(bool sendValueChangedSignals);
    void sendDeferredValueChangedSignal();

    void setMetaData(FactMetaData* metaData, bool setDefaultFromMetaData = false);
    void setEnumInfo(const QStringList& strings, const QVariantList& values);

signals:
    void bitmaskStringsChanged();
    void bitmaskValuesChanged();
    void enumsChanged();
    void sendValueChangedSignalsChanged(bool sendValueChangedSignals);
    void valueChanged(QVariant value);
    void rawValueChanged(QVariant value);
    void vehicleUpdated(QVariant value);
    void notReReadChanged(bool notReRead);
    void reReadPendingChanged(bool reReadPending);
    void writeFailedChanged(bool writeFailed);
    // A change by the user's side, which the owner writes to the vehicle or
    // the settings file.
    void _containerRawValueChanged(QVariant value);

public:
    // The text of a value by this fact's type; camera settings compare their
    // raw values through it.
    QString _variantToString(const QVariant& value, int decimalPlaces) const;

private:
    void _checkForTavRebootMessaging();
    void _init();
    bool _hasMetaData() const;
    void _setRawValue(const QVariant& value, bool force);
    void _sendValueChangedSignal();

    QString _name;
    int _componentId = -1;
    QVariant _rawValue = 0;
    FactMetaData::ValueType_t _type = FactMetaData::ValueType_t::Int32;
    FactMetaData* _metaData = nullptr;
    bool _sendValueChangedSignals = true;
    bool _deferredValueChangeSignal = false;
    bool _ignoreTavRebootRequired = false;
    bool _notReRead = false;
    bool _reReadPending = false;
    bool _writeFailed = false;
    std::unique_ptr<FactValueSliderListModel> _valueSliderModel;
};
