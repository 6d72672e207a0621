#include "HealthAndArmingCheckProblem.h"

HealthAndArmingCheckProblem::HealthAndArmingCheckProblem(const QString& message, const QString& description,
                                                         const QString& severity, QObject* parent)
    : QObject(parent)
    , _message(message)
    , _description(description)
    , _severity(severity)
{
}

void HealthAndArmingCheckProblem::setExpanded(bool expanded)
{
    // Views re-read the row on every write, so the signal goes out even without a change.
    _expanded = expanded;
    emit expandedChanged();
}
