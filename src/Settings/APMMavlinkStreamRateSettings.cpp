#include "APMMavlinkStreamRateSettings.h"

APMMavlinkStreamRateSettings::APMMavlinkStreamRateSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("APMMavlinkStreamRate"), QStringLiteral("APMMavlinkStreamRate"), parent)
{
    _registerQmlType<APMMavlinkStreamRateSettings>("APMMavlinkStreamRateSettings");
}
