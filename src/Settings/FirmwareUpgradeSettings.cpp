/*
 * Uses one name for both the metadata resource and the settings section, then registers the QML
 * type.
 */
#include "FirmwareUpgradeSettings.h"

FirmwareUpgradeSettings::FirmwareUpgradeSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("FirmwareUpgrade"), QStringLiteral("FirmwareUpgrade"), parent)
{
    _registerQmlType<FirmwareUpgradeSettings>("FirmwareUpgradeSettings");
}
