/*
 * Loads the AutoConnect metadata through the base class and registers the QML type.
 */
#include "AutoConnectSettings.h"

AutoConnectSettings::AutoConnectSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("AutoConnect"), QStringLiteral("LinkManager"), parent)
{
    _registerQmlType<AutoConnectSettings>("AutoConnectSettings");
}
