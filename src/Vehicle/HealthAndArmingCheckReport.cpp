#include "HealthAndArmingCheckReport.h"

HealthAndArmingCheckReport::HealthAndArmingCheckReport(QObject* parent)
    : QObject(parent)
{
}

void HealthAndArmingCheckReport::update(uint8_t componentId, const HealthAndArmingCheckResults& results,
                                        int modeGroup)
{
    QStringList problems;
    for (const HealthAndArmingCheckResults::Check& check : results.checks(modeGroup)) {
        problems.append(check.message);
    }
    _problemsByComponent.insert(componentId, problems);
    emit updated();
}

void HealthAndArmingCheckReport::setModeGroups(int takeoffModeGroup, int missionModeGroup)
{
    _takeoffModeGroup = takeoffModeGroup;
    _missionModeGroup = missionModeGroup;
}

QStringList HealthAndArmingCheckReport::problemsForCurrentMode() const
{
    QStringList problems;
    for (const QStringList& componentProblems : _problemsByComponent) {
        problems.append(componentProblems);
    }
    return problems;
}
