/*
 * Sets up the OfflineMaps group; its facts follow on first access.
 */
#include "OfflineMapsSettings.h"

OfflineMapsSettings::OfflineMapsSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("OfflineMaps"), QStringLiteral("OfflineMaps"), parent)
{
    _registerQmlType<OfflineMapsSettings>("OfflineMapsSettings");
}
