/*
 * Holds one typed raw value and derives from it, through the metadata, the cooked value, texts,
 * limits and enum labels. User writes meet in _setRawValue, which converts, drops an unchanged
 * value, stores, then signals; reports from the owner enter through _containerSetRawValue, which
 * stores them as they come. valueChanged can be held back by a switch and sent later, while the
 * raw signals are not held. Members that need metadata check the pointer first: without it getters
 * return a neutral fallback and user writes do nothing. The metadata is either a child of the fact
 * or shared from outside, and setMetaData tells the two apart by parent.
 */
#include "Fact.h"

#include "FactValueSliderListModel.h"
#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavToolbox.h"

#include <QLocale>
#include <QQmlEngine>
#include <QTime>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace {

constexpr int fallbackDecimalPlaces = 3;
constexpr double enumFloatTolerance = 1e-6;
constexpr double secondsPerDay = 24 * 60 * 60;

// None while the toolbox is still being built, and in programs without the
// application.
TavCorePlugin* corePlugin()
{
    const TavApplication* app = tavApp();
    return app && app->toolbox() ? app->toolbox()->corePlugin() : nullptr;
}

} // namespace

Fact::Fact(QObject* parent)
    : QObject(parent)
{
    // The fact is the parent of this metadata, so QObject deletes it along with the fact, and
    // setMetaData can recognise it as the fact's own when a replacement arrives.
    setMetaData(new FactMetaData(_type, this));
    _init();
}

Fact::Fact(int componentId, const QString& name, FactMetaData::ValueType_t type, QObject* parent)
    : QObject(parent)
    , _name(name)
    , _componentId(componentId)
    , _type(type)
{
    setMetaData(new FactMetaData(_type, this));
    _init();
}

// metaData must not be null: the initialiser list already reads its name and type, before the body
// could test it.
Fact::Fact(const QString& settingsGroup, FactMetaData* metaData, QObject* parent)
    : QObject(parent)
    , _name(metaData->name())
    , _componentId(0)
    , _type(metaData->type())
{
    // The visibility answer matters only to the settings group.
    if (TavCorePlugin* plugin = corePlugin()) {
        // Runs before the default is read below, so a default changed by the plugin is the one
        // this fact starts with.
        plugin->applySettingOverrides(settingsGroup, *metaData);
    }
    // Has to be set before setRawValue, which stores nothing while the metadata pointer is null.
    _metaData = metaData;
    if (_metaData->defaultValueAvailable()) {
        setRawValue(_metaData->rawDefaultValue());
    }
    _init();
}

void Fact::_init()
{
    // QML never deletes an object with a parent; marking those too gave each
    // fact of a large route a QML record it never needs.
    if (!parent()) {
        QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    }
}

// Defined here and not in the header because the unique_ptr member needs the complete
// FactValueSliderListModel to delete it, and the header only forward-declares that class.
Fact::~Fact() = default;

FactValueSliderListModel* Fact::valueSliderModel()
{
    if (!_valueSliderModel) {
        _valueSliderModel = std::make_unique<FactValueSliderListModel>(*this);
        // QML must never delete what the fact owns.
        QQmlEngine::setObjectOwnership(_valueSliderModel.get(), QQmlEngine::CppOwnership);
    }
    return _valueSliderModel.get();
}

Fact& Fact::operator=(const Fact& other)
{
    _name = other._name;
    _componentId = other._componentId;
    _rawValue = other._rawValue;
    _type = other._type;
    _sendValueChangedSignals = other._sendValueChangedSignals;
    _deferredValueChangeSignal = other._deferredValueChangeSignal;
    _ignoreTavRebootRequired = other._ignoreTavRebootRequired;
    _notReRead = other._notReRead;
    _reReadPending = other._reReadPending;
    _writeFailed = other._writeFailed;
    // With metadata on both sides the contents are copied into the object this fact already points
    // to, so the pointer and its ownership stay as they were. The assignment emits no signal;
    // whoever shows this fact has to be told some other way.
    if (_metaData && other._metaData) {
        *_metaData = *other._metaData;
    } else {
        _metaData = nullptr;
    }
    return *this;
}

bool Fact::_hasMetaData() const
{
    if (!_metaData) {
        qWarning() << "Meta data pointer missing" << _name;
        return false;
    }
    return true;
}

void Fact::setRawValue(const QVariant& value)
{
    _setRawValue(value, false);
}

// Skips only the comparison with the current value, so writing the same value again still reaches
// the owner. A value that does not convert is dropped here too.
void Fact::forceSetRawValue(const QVariant& value)
{
    _setRawValue(value, true);
}

// On the telemetry path: for numeric types nothing here allocates.
void Fact::_setRawValue(const QVariant& value, bool force)
{
    if (!_hasMetaData()) {
        return;
    }
    QVariant typedValue;
    QString errorString;
    if (!_metaData->convertAndValidateRaw(value, true, typedValue, errorString)) {
        return;
    }
    // QVariant finds false, 0u and 0.0 equal to the initial int 0; the type
    // must match too, or a fresh fact keeps an int where its type says bool.
    if (!force && typedValue.userType() == _rawValue.userType() && typedValue == _rawValue) {
        return;
    }
    // Stored before any signal goes out, so a slot that reads the fact back sees the new value.
    // valueChanged may be held back at this point, but the two raw signals below are not, so the
    // owner hears of a user's change without waiting for an update tick.
    _rawValue = typedValue;
    _sendValueChangedSignal();
    // Called, not connected: a connection of its own gave every fact, and
    // routes hold tens of thousands, a connection table to allocate. Blocked
    // signals silence it as they silenced the connection.
    if (!signalsBlocked()) {
        _checkForTavRebootMessaging();
    }
    emit _containerRawValueChanged(_rawValue);
    emit rawValueChanged(_rawValue);
}

void Fact::setCookedValue(const QVariant& value)
{
    if (!_hasMetaData()) {
        return;
    }
    // The translator turns the shown unit back into the stored one before the common path runs. If
    // cooked is centimetres and raw is metres, 250 is passed on as 2.5, and the equality test then
    // compares raw with raw.
    setRawValue(_metaData->cookedTranslator()(value));
}

void Fact::setEnumIndex(int index)
{
    if (!_hasMetaData()) {
        return;
    }
    const QVariantList values = _metaData->enumValues();
    // An index outside the table is ignored, which includes the -1 that enumIndex gives for a fact
    // without enum values.
    if (index < 0 || index >= values.count()) {
        return;
    }
    setCookedValue(values.at(index));
}

void Fact::setEnumStringValue(const QString& enumString)
{
    if (!_hasMetaData()) {
        return;
    }
    // A label that is not in the table gives -1 and leaves the value alone; of two equal labels
    // the first one wins.
    const int index = valueIndex(enumString);
    if (index != -1) {
        setCookedValue(_metaData->enumValues().at(index));
    }
}

void Fact::_containerSetRawValue(const QVariant& value)
{
    // The type is compared as well as the value, for the same reason as in _setRawValue: QVariant
    // finds values of different numeric types equal.
    if (value.userType() != _rawValue.userType() || _rawValue != value) {
        _rawValue = value;
        _sendValueChangedSignal();
        emit rawValueChanged(_rawValue);
    }
    // Emitted for an unchanged value too, so a listener can tell that a report arrived even when
    // rawValueChanged stays silent.
    emit vehicleUpdated(_rawValue);
}

void Fact::setNotReRead(bool notReRead)
{
    // Setting the state it already has emits nothing, so owners may call this repeatedly. The two
    // setters below follow the same rule.
    if (notReRead == _notReRead) {
        return;
    }
    _notReRead = notReRead;
    emit notReReadChanged(notReRead);
}

void Fact::setReReadPending(bool reReadPending)
{
    if (reReadPending == _reReadPending) {
        return;
    }
    _reReadPending = reReadPending;
    emit reReadPendingChanged(reReadPending);
}

void Fact::setWriteFailed(bool writeFailed)
{
    if (writeFailed == _writeFailed) {
        return;
    }
    _writeFailed = writeFailed;
    emit writeFailedChanged(writeFailed);
}

void Fact::_sendValueChangedSignal()
{
    if (!_sendValueChangedSignals) {
        // Only the fact that something changed is remembered, not the value. If the raw value goes
        // 1, 2, 3 while signals are off, the next flush emits valueChanged once, with the cooked
        // form of 3.
        _deferredValueChangeSignal = true;
        return;
    }
    _deferredValueChangeSignal = false;
    emit valueChanged(cookedValue());
}

void Fact::sendDeferredValueChangedSignal()
{
    // Does nothing unless a change is waiting, so an update tick can call it on every fact of a
    // group. It does not look at the switch itself: a waiting change is sent even while signals
    // are off.
    if (!_deferredValueChangeSignal) {
        return;
    }
    _deferredValueChangeSignal = false;
    emit valueChanged(cookedValue());
}

void Fact::setSendValueChangedSignals(bool sendValueChangedSignals)
{
    if (sendValueChangedSignals == _sendValueChangedSignals) {
        return;
    }
    // Affects later changes only. A change already held back stays marked until it is flushed or
    // the next announced change clears the mark.
    _sendValueChangedSignals = sendValueChangedSignals;
    emit sendValueChangedSignalsChanged(sendValueChangedSignals);
}

void Fact::setMetaData(FactMetaData* metaData, bool setDefaultFromMetaData)
{
    // Most facts are handed shared metadata right after construction; the
    // default they made for themselves would otherwise stay with them, and a
    // route of thousands of items carries tens of thousands of those.
    if (_metaData && _metaData != metaData && _metaData->parent() == this) {
        delete _metaData;
    }
    _metaData = metaData;
    if (setDefaultFromMetaData && metaData && metaData->defaultValueAvailable()) {
        setRawValue(metaData->rawDefaultValue());
    }
    // Sent even if the raw value stayed the same, because new translators can give a different
    // cooked value for it. It is emitted directly and so does not pass the hold-back switch.
    emit valueChanged(cookedValue());
}

void Fact::setEnumInfo(const QStringList& strings, const QVariantList& values)
{
    if (!_hasMetaData()) {
        return;
    }
    _metaData->setEnumInfo(strings, values);
    emit enumsChanged();
}

QVariant Fact::cookedValue() const
{
    if (!_hasMetaData()) {
        return _rawValue;
    }
    return _metaData->rawTranslator()(_rawValue);
}

QString Fact::valueString() const
{
    return _variantToString(cookedValue(), decimalPlaces());
}

// The value string is rounded to the places shown; an editor opened with it
// would write the rounding back. This is the cooked value in the fewest
// decimals that translate back to the raw value it came from and that, when
// the value lies in its range, the range check still accepts (a value at a
// limit must not round past it).
QString Fact::exactValueString() const
{
    const QVariant cooked = cookedValue();
    const int cookedType = cooked.userType();
    const double number = cooked.toDouble();
    // Whole numbers, strings and non-finite values have no decimals to search through, so the
    // variant's own text is used for them.
    if (!_hasMetaData() || (cookedType != QMetaType::Double && cookedType != QMetaType::Float) ||
        !std::isfinite(number)) {
        return cooked.toString();
    }
    QVariant typedValue;
    QString errorString;
    // Found out once, before the search: a value already outside its range must not be held to the
    // range check below, or each candidate text could be refused for a reason that has nothing to
    // do with rounding.
    const bool inRange = _metaData->convertAndValidateCooked(cooked, false, typedValue, errorString);
    // Tries 0 to 17 decimals and stops at the first text that survives the round trip. With
    // translators that change nothing, a double 2.5 fails at 0 decimals, since a whole number
    // comes back, and yields "2.5" at 1.
    for (int decimals = 0; decimals <= std::numeric_limits<double>::max_digits10; ++decimals) {
        const QString text = QString::number(number, 'f', decimals);
        if (_metaData->convertAndValidateRaw(_metaData->cookedTranslator()(text), true, typedValue, errorString) &&
            typedValue.userType() == _rawValue.userType() && typedValue == _rawValue &&
            (!inRange || _metaData->convertAndValidateCooked(text, false, typedValue, errorString))) {
            return text;
        }
    }
    // Reached when no fixed notation works. For 1e-20 even 17 decimals show only zeros, which read
    // back as 0, so the shortest exact form with an exponent is returned instead.
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QVariant Fact::rawDefaultValue() const
{
    // The int 0 stands in when there is no metadata, here and in the limit getters below, so
    // callers get a valid number rather than an invalid QVariant.
    if (!_hasMetaData()) {
        return QVariant(0);
    }
    if (!_metaData->defaultValueAvailable()) {
        qDebug() << "Access to unavailable default value";
    }
    return _metaData->rawDefaultValue();
}

QVariant Fact::cookedDefaultValue() const
{
    if (!_hasMetaData()) {
        return QVariant(0);
    }
    return _metaData->rawTranslator()(rawDefaultValue());
}

QString Fact::defaultValueString() const
{
    return _variantToString(cookedDefaultValue(), decimalPlaces());
}

bool Fact::defaultValueAvailable() const
{
    return _hasMetaData() && _metaData->defaultValueAvailable();
}

bool Fact::valueEqualsDefault() const
{
    return _hasMetaData() && _metaData->defaultValueAvailable() && _metaData->rawDefaultValue() == _rawValue;
}

QVariant Fact::rawMin() const
{
    return _hasMetaData() ? _metaData->rawMin() : QVariant(0);
}

QVariant Fact::rawMax() const
{
    return _hasMetaData() ? _metaData->rawMax() : QVariant(0);
}

QVariant Fact::cookedMin() const
{
    return _hasMetaData() ? _metaData->cookedMin() : QVariant(0);
}

QVariant Fact::cookedMax() const
{
    return _hasMetaData() ? _metaData->cookedMax() : QVariant(0);
}

QString Fact::minString() const
{
    return _variantToString(cookedMin(), decimalPlaces());
}

QString Fact::maxString() const
{
    return _variantToString(cookedMax(), decimalPlaces());
}

bool Fact::minIsDefaultForType() const
{
    return _hasMetaData() && _metaData->rawMin() == FactMetaData::minForType(_type);
}

bool Fact::maxIsDefaultForType() const
{
    return _hasMetaData() && _metaData->rawMax() == FactMetaData::maxForType(_type);
}

double Fact::rawIncrement() const
{
    return _hasMetaData() ? _metaData->rawIncrement() : std::numeric_limits<double>::quiet_NaN();
}

double Fact::cookedIncrement() const
{
    if (!_hasMetaData()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return _metaData->rawTranslator()(_metaData->rawIncrement()).toDouble();
}

int Fact::decimalPlaces() const
{
    if (!_hasMetaData()) {
        return fallbackDecimalPlaces;
    }
    // -1 means that the metadata sets no number of places, and the count is then derived from the
    // cooked increment.
    if (_metaData->decimalPlaces() != -1) {
        return _metaData->decimalPlaces();
    }
    bool ok = false;
    const double increment = _metaData->rawTranslator()(_metaData->rawIncrement()).toDouble(&ok);
    // An increment that is missing (NaN) or not numeric says nothing about precision, so the fixed
    // fallback of 3 applies.
    if (!ok || std::isnan(increment)) {
        return fallbackDecimalPlaces;
    }
    double wholePart = 0;
    const double fraction = std::fabs(std::modf(increment, &wholePart));
    // A whole increment such as 5 leaves no fraction and needs no decimals. Returning here also
    // keeps 0 away from log10, whose negative infinity could not be cast to int.
    if (fraction == 0.0) {
        return 0;
    }
    return static_cast<int>(-std::ceil(std::log10(fraction)));
}

QStringList Fact::bitmaskStrings() const
{
    return _hasMetaData() ? _metaData->bitmaskStrings() : QStringList();
}

QVariantList Fact::bitmaskValues() const
{
    return _hasMetaData() ? _metaData->bitmaskValues() : QVariantList();
}

QStringList Fact::selectedBitmaskStrings() const
{
    if (!_hasMetaData()) {
        return QStringList();
    }
    const QVariantList values = _metaData->bitmaskValues();
    const QStringList strings = _metaData->bitmaskStrings();
    // The two lists are matched by position, so with unequal lengths a label could be attached to
    // the wrong bit or read past the end.
    if (values.count() != strings.count()) {
        qWarning() << "Size of bitmask value and string is different." << _name;
        return QStringList();
    }
    const qint64 rawBits = _rawValue.toLongLong();
    QStringList selected;
    for (int i = 0; i < values.count(); ++i) {
        // One shared bit is enough. With values 1, 2 and 4 and a raw value of 5, the first and
        // third labels are selected; an entry with value 0 can never match.
        if (values.at(i).toLongLong() & rawBits) {
            selected.append(strings.at(i));
        }
    }
    // A raw value that matches no bit still gives one line to show. An empty list is returned only
    // for missing metadata or lists of unequal length.
    if (selected.isEmpty()) {
        selected.append(QStringLiteral("Not value selected"));
    }
    return selected;
}

QStringList Fact::enumStrings() const
{
    return _hasMetaData() ? _metaData->enumStrings() : QStringList();
}

QVariantList Fact::enumValues() const
{
    return _hasMetaData() ? _metaData->enumValues() : QVariantList();
}

int Fact::enumIndex()
{
    if (!_hasMetaData()) {
        return -1;
    }
    const QVariantList values = _metaData->enumValues();
    if (values.isEmpty()) {
        return -1;
    }
    const bool isFloating =
        _type == FactMetaData::ValueType_t::Float || _type == FactMetaData::ValueType_t::Double;
    for (int i = 0; i < values.count(); ++i) {
        if (values.at(i) == _rawValue) {
            return i;
        }
        // Floating values rarely match a table entry bit for bit: 0.1 stored as a float is about
        // 1.5e-9 away from the double 0.1, well inside the tolerance of 1e-6.
        if (isFloating && std::fabs(values.at(i).toDouble() - _rawValue.toDouble()) < enumFloatTolerance) {
            return i;
        }
    }
    // Shown as a choice of its own rather than as a wrong label.
    _metaData->addEnumInfo(tr("Unknown: %1").arg(_rawValue.toString()), _rawValue);
    emit enumsChanged();
    // values is a copy taken before the entry was added, so its count is the index of the new last
    // entry: 3 for a table that had three. The next call finds the entry in the loop and adds
    // nothing.
    return values.count();
}

QString Fact::enumStringValue()
{
    if (!_hasMetaData()) {
        return QString();
    }
    const int index = enumIndex();
    // Fetched after enumIndex, which may just have added the "Unknown" label; a list taken earlier
    // would be one short for that index.
    const QStringList strings = _metaData->enumStrings();
    return index >= 0 && index < strings.count() ? strings.at(index) : QString();
}

QString Fact::enumOrValueString()
{
    if (!_hasMetaData()) {
        return QString();
    }
    return _metaData->enumStrings().isEmpty() ? valueString() : enumStringValue();
}

int Fact::valueIndex(const QString& enumString) const
{
    return _hasMetaData() ? _metaData->enumStrings().indexOf(enumString) : -1;
}

QString Fact::shortDescription() const
{
    return _hasMetaData() ? _metaData->shortDescription() : QString();
}

QString Fact::longDescription() const
{
    return _hasMetaData() ? _metaData->longDescription() : QString();
}

QString Fact::cookedUnits() const
{
    return _hasMetaData() ? _metaData->cookedUnits() : QString();
}

QString Fact::rawUnits() const
{
    return _hasMetaData() ? _metaData->rawUnits() : QString();
}

QString Fact::category() const
{
    return _hasMetaData() ? _metaData->category() : QString();
}

QString Fact::group() const
{
    return _hasMetaData() ? _metaData->group() : QString();
}

bool Fact::vehicleRebootRequired() const
{
    return _hasMetaData() && _metaData->vehicleRebootRequired();
}

bool Fact::tavRebootRequired() const
{
    // The flag wins over the metadata, and since _checkForTavRebootMessaging asks this method, it
    // silences the restart message as well.
    if (_ignoreTavRebootRequired) {
        return false;
    }
    return _hasMetaData() && _metaData->tavRebootRequired();
}

bool Fact::hasControl() const
{
    return _hasMetaData() && _metaData->hasControl();
}

bool Fact::readOnly() const
{
    return _hasMetaData() && _metaData->readOnly();
}

bool Fact::writeOnly() const
{
    return _hasMetaData() && _metaData->writeOnly();
}

bool Fact::volatileValue() const
{
    return _hasMetaData() && _metaData->volatileValue();
}

QString Fact::validate(const QString& cookedValue, bool convertOnly)
{
    if (!_hasMetaData()) {
        return tr("Internal error: Meta data pointer missing");
    }
    QVariant typedValue;
    QString errorString;
    // The result is dropped because the caller needs only the message. Neither the converted value
    // nor the fact's own value is changed by a validation.
    _metaData->convertAndValidateCooked(cookedValue, convertOnly, typedValue, errorString);
    return errorString;
}

QVariant Fact::clamp(const QString& cookedValue)
{
    if (!_hasMetaData()) {
        return QVariant();
    }
    QVariant typedValue;
    if (_metaData->clampValue(cookedValue, typedValue)) {
        return typedValue;
    }
    return _rawValue;
}

// Tools and tests that run without the application have no one to tell.
void Fact::_checkForTavRebootMessaging()
{
    TavApplication* app = tavApp();
    if (app && tavRebootRequired()) {
        app->showRebootAppMessage(tr("Change of '%1' value requires restart of %2 to take effect.")
                                      .arg(shortDescription(), QCoreApplication::applicationName()));
    }
}

void Fact::_containerWriteTaken()
{
    TavApplication* app = tavApp();
    if (app && vehicleRebootRequired()) {
        app->showRebootAppMessage(tr("Change of parameter %1 requires a Vehicle reboot to take effect.").arg(_name));
    }
}

QString Fact::_variantToString(const QVariant& value, int decimalPlaces) const
{
    // Chosen by the fact's type, not by the type inside the variant, so limits and defaults are
    // formatted just like the value itself.
    switch (_type) {
    case FactMetaData::ValueType_t::Float: {
        const float number = value.toFloat();
        return std::isnan(number) ? QStringLiteral("--.--")
                                  : QStringLiteral("%1").arg(static_cast<double>(number), 0, 'f', decimalPlaces);
    }
    case FactMetaData::ValueType_t::Double: {
        const double number = value.toDouble();
        return std::isnan(number) ? QStringLiteral("--.--") : QStringLiteral("%1").arg(number, 0, 'f', decimalPlaces);
    }
    case FactMetaData::ValueType_t::Bool:
        return value.toBool() ? tr("true") : tr("false");
    case FactMetaData::ValueType_t::ElapsedSeconds: {
        const double seconds = value.toDouble();
        // NaN and infinity have to leave here: fmod would give NaN for both, and casting that to
        // int is undefined.
        if (!std::isfinite(seconds)) {
            return QStringLiteral("--:--:--");
        }
        // The clock face wraps every day; reducing first keeps huge values in range.
        const int secondsOfDay = static_cast<int>(std::fmod(std::trunc(seconds), secondsPerDay));
        // 90061.7 seconds is cut to 90061, less one day leaves 3661, shown as 01:01:01. A negative
        // remainder wraps back over midnight, so -1 is shown as 23:59:59.
        return QTime(0, 0, 0).addSecs(secondsOfDay).toString(QStringLiteral("hh:mm:ss"));
    }
    default:
        return value.toString();
    }
}
