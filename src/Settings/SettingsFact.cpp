#include "SettingsFact.h"

#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QSettings>
#include <QSignalBlocker>

TAV_LOGGING_CATEGORY(SettingsFactLog, "SettingsFactLog")

SettingsFact::SettingsFact(const QString& settingsSection, FactMetaData* metaData, QObject* parent)
    : Fact(0, metaData->name(), metaData->type(), parent)
    , _settingsSection(settingsSection)
{
    _visible = tavApp()->toolbox()->corePlugin()->applySettingOverrides(_settingsSection, *metaData);

    // Taking the value is no change: nothing is announced or written back,
    // and a value equal to the initial 0 still takes the setting's type.
    const QSignalBlocker quiet(this);
    setMetaData(metaData);

    if (metaData->defaultValueAvailable()) {
        QSettings settings;
        if (!_settingsSection.isEmpty()) {
            settings.beginGroup(_settingsSection);
        }
        if (_visible) {
            forceSetRawValue(_storedValue(settings));
        } else {
            // A hidden setting cannot be changed by the user, so the file
            // always holds its default.
            settings.setValue(name(), metaData->rawDefaultValue());
            forceSetRawValue(metaData->rawDefaultValue());
        }
    }

    connect(this, &Fact::rawValueChanged, this, &SettingsFact::_rawValueChanged);
}

void SettingsFact::_rawValueChanged(const QVariant& value)
{
    QSettings settings;
    if (!_settingsSection.isEmpty()) {
        settings.beginGroup(_settingsSection);
    }
    settings.setValue(name(), value);
}

QVariant SettingsFact::_storedValue(const QSettings& settings) const
{
    const QVariant rawDefault = metaData()->rawDefaultValue();
    if (!settings.contains(name())) {
        return rawDefault;
    }

    const QVariant stored = settings.value(name());
    QVariant typedValue;
    const QString fault = _storedValueFault(stored, typedValue);
    if (fault.isEmpty()) {
        return typedValue;
    }

    const QString key = _settingsSection.isEmpty() ? name() : _settingsSection + QLatin1Char('/') + name();
    if (type() == FactMetaData::ValueType_t::String) {
        // Texts hold access tokens: their content never goes to the log.
        qCWarning(SettingsFactLog).noquote() << "Setting" << key << fault << "- using its default";
    } else {
        qCWarning(SettingsFactLog).noquote() << "Setting" << key << "holds" << stored.toString() << ":" << fault
                                             << "- using its default" << rawDefault.toString();
    }
    return rawDefault;
}

QString SettingsFact::_storedValueFault(const QVariant& stored, QVariant& typedValue) const
{
    QString errorString;
    const bool valid = metaData()->convertAndValidateRaw(stored, false /* convertOnly */, typedValue, errorString);
    switch (type()) {
    case FactMetaData::ValueType_t::Bool: {
        // Any text converts to a boolean, so the spelling is checked here.
        static const QStringList boolTexts = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("1"),
                                              QStringLiteral("0")};
        const bool isBool =
            stored.type() == QVariant::Bool || boolTexts.contains(stored.toString().trimmed(), Qt::CaseInsensitive);
        return isBool ? QString() : QStringLiteral("not a boolean");
    }
    case FactMetaData::ValueType_t::String:
        // An unquoted text with commas, typed into the file by hand, reads
        // as a list.
        return stored.type() == QVariant::StringList ? QStringLiteral("holds a list, not a single text") : QString();
    default:
        if (!valid) {
            // A default may lie outside the limits the user is held to (a
            // font size of 0 stands for the system's); storing it is no fault.
            QVariant converted;
            QString conversionError;
            const bool converts =
                metaData()->convertAndValidateRaw(stored, true /* convertOnly */, converted, conversionError);
            return converts && converted == metaData()->rawDefaultValue() ? QString() : errorString;
        }
        if (!metaData()->enumValues().isEmpty() && !metaData()->enumValues().contains(typedValue)) {
            return QStringLiteral("not one of the choices");
        }
        return QString();
    }
}
