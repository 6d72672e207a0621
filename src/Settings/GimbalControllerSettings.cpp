/*
 * Passes the GimbalController name and section to the base, then registers the QML type.
 */
#include "GimbalControllerSettings.h"

GimbalControllerSettings::GimbalControllerSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("GimbalController"), QStringLiteral("GimbalController"), parent)
{
    _registerQmlType<GimbalControllerSettings>("GimbalControllerSettings");
}
