/*
 * Hands the PlanView name and section to the base class.
 */
#include "PlanViewSettings.h"

PlanViewSettings::PlanViewSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("PlanView"), QStringLiteral("PlanView"), parent)
{
    _registerQmlType<PlanViewSettings>("PlanViewSettings");
}
