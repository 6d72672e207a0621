#pragma once

#include "HealthAndArmingCheckResults.h"

#include <QMap>
#include <QObject>
#include <QStringList>

#include <cstdint>

// The vehicle's health and arming problems for its current flight mode,
// gathered from every component that reports checks. GUI thread.
class HealthAndArmingCheckReport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported NOTIFY updated)
    Q_PROPERTY(QStringList problemsForCurrentMode READ problemsForCurrentMode NOTIFY updated)

public:
    explicit HealthAndArmingCheckReport(QObject* parent = nullptr);

    // A component's latest checks, filtered for the mode group of the current flight mode.
    void update(uint8_t componentId, const HealthAndArmingCheckResults& results, int modeGroup);
    void setModeGroups(int takeoffModeGroup, int missionModeGroup);

    bool supported() const { return !_problemsByComponent.isEmpty(); }
    QStringList problemsForCurrentMode() const;
    int takeoffModeGroup() const { return _takeoffModeGroup; }
    int missionModeGroup() const { return _missionModeGroup; }

signals:
    void updated();

private:
    QMap<uint8_t, QStringList> _problemsByComponent;
    int _takeoffModeGroup = -1;
    int _missionModeGroup = -1;
};
