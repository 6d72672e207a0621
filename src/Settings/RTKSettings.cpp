/*
 * Hands the RTK name and section to the base class.
 */
#include "RTKSettings.h"

RTKSettings::RTKSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("RTK"), QStringLiteral("RTK"), parent)
{
    _registerQmlType<RTKSettings>("RTKSettings");
}
