#pragma once

#include "libevents/HealthAndArmingChecks.h"

#include <QObject>
#include <QString>

#include <cstdint>

class QmlObjectListModel;

// The autopilot's health and arming checks for the vehicle's current flight
// mode: whether it may arm, take off and start a mission, a traffic light
// for the GPS and the problems that apply. GUI thread.
class HealthAndArmingCheckReport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported NOTIFY updated)
    Q_PROPERTY(bool canArm READ canArm NOTIFY updated)
    Q_PROPERTY(bool canTakeoff READ canTakeoff NOTIFY updated)
    Q_PROPERTY(bool canStartMission READ canStartMission NOTIFY updated)
    Q_PROPERTY(bool hasWarningsOrErrors READ hasWarningsOrErrors NOTIFY updated)
    Q_PROPERTY(QString gpsState READ gpsState NOTIFY updated)
    Q_PROPERTY(QmlObjectListModel* problemsForCurrentMode READ problemsForCurrentMode NOTIFY updated)

public:
    // The external log level, as the autopilot reports it, is in these bits of a check's log levels.
    static constexpr uint8_t externalLogLevelMask = 0x0F;

    explicit HealthAndArmingCheckReport(QObject* parent = nullptr);

    // Rebuilds the report from the autopilot's results for the mode group of
    // the current flight mode; other components and an unknown group change nothing.
    void update(uint8_t componentId, const events::HealthAndArmingChecks::Results& results, int modeGroup);
    // -1 leaves the corresponding flag alone.
    void setModeGroups(int takeoffModeGroup, int missionModeGroup);

    bool supported() const { return _supported; }
    bool canArm() const { return _canArm; }
    bool canTakeoff() const { return _canTakeoff; }
    bool canStartMission() const { return _canStartMission; }
    bool hasWarningsOrErrors() const { return _hasWarningsOrErrors; }
    const QString& gpsState() const { return _gpsState; }
    QmlObjectListModel* problemsForCurrentMode() const { return _problemsForCurrentMode; }
    int takeoffModeGroup() const { return _takeoffModeGroup; }
    int missionModeGroup() const { return _missionModeGroup; }

signals:
    void updated();

private:
    bool _supported = false;
    bool _canArm = true;
    bool _canTakeoff = true;
    bool _canStartMission = true;
    bool _hasWarningsOrErrors = false;
    QString _gpsState;
    QmlObjectListModel* _problemsForCurrentMode = nullptr;
    int _takeoffModeGroup = -1;
    int _missionModeGroup = -1;
};
