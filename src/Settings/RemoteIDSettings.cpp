/*
 * Hands the RemoteID name and section to the base class.
 */
#include "RemoteIDSettings.h"

RemoteIDSettings::RemoteIDSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("RemoteID"), QStringLiteral("RemoteID"), parent)
{
    _registerQmlType<RemoteIDSettings>("RemoteIDSettings");
}
