/*
 * Turns a group's JSON metadata into facts on demand. The constructor loads the metadata map, and
 * a setting's accessor later goes through _settingsFact(), which fills the slot once from that
 * map.
 */
#include "SettingsGroup.h"

#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavToolbox.h"

#include <QtDebug>

#include <cstdlib>

SettingsGroup::SettingsGroup(const QString& name, const QString& settingsSection, QObject* parent)
    : QObject(parent)
    , _visible(tavApp()->toolbox()->corePlugin()->settingsGroupVisible(name))
    , _name(name)
    , _settingsSection(settingsSection)
{
    // Keeps the QML engine from garbage collecting a group that native code still points to.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // The path is built from _name, so this must follow its initialization; "RTK" gives
    // ":/json/RTK.SettingsGroup.json".
    _nameToMetaDataMap = FactMetaData::createMapFromJsonFile(_jsonResource(), this);
}

void SettingsGroup::setVisible(bool visible)
{
    // Emitted on every call: the settings pages rely on it to refresh.
    _visible = visible;
    emit visibleChanged();
}

SettingsFact* SettingsGroup::_createSettingsFact(const QString& factName)
{
    FactMetaData* const metaData = _nameToMetaDataMap.value(factName);
    // The map yields null for an unknown name.
    if (!metaData) {
        qCritical().noquote() << "Fact name" << factName << "not found in" << _jsonResource();
        std::exit(-1);
    }
    return new SettingsFact(_settingsSection, metaData, this);
}

SettingsFact* SettingsGroup::_settingsFact(SettingsFact*& slot, const QString& factName)
{
    if (!slot) {
        slot = _createSettingsFact(factName);
    }
    return slot;
}

QString SettingsGroup::_jsonResource() const
{
    return QStringLiteral(":/json/%1.SettingsGroup.json").arg(_name);
}
