/*
 * Hands the FlyView name and section to the base class.
 */
#include "FlyViewSettings.h"

FlyViewSettings::FlyViewSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("FlyView"), QStringLiteral("FlyView"), parent)
{
    _registerQmlType<FlyViewSettings>("FlyViewSettings");
}
