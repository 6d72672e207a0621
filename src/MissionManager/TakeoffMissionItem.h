#pragma once

#include "SimpleMissionItem.h"

class MissionSettingsItem;

// The take-off command (VTOL take-off on VTOL plans), tied to the mission's
// settings item: launch and take-off either share one place, so that moving
// one moves the other, or, for fixed-wing and VTOL plans, stand apart with
// the take-off placed north of the launch point by the climb it needs.
// GUI thread.
class TakeoffMissionItem : public SimpleMissionItem
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate launchCoordinate READ launchCoordinate WRITE setLaunchCoordinate NOTIFY
                   launchCoordinateChanged)
    Q_PROPERTY(bool launchTakeoffAtSameLocation READ launchTakeoffAtSameLocation WRITE
                   setLaunchTakeoffAtSameLocation NOTIFY launchTakeoffAtSameLocationChanged)

public:
    TakeoffMissionItem(int takeoffCommand, PlanMasterController* masterController, bool flyView,
                       MissionSettingsItem* settingsItem, bool forLoad);
    // To be finished by a load.
    TakeoffMissionItem(PlanMasterController* masterController, bool flyView, MissionSettingsItem* settingsItem,
                       bool forLoad);
    TakeoffMissionItem(const MissionItem& missionItem, PlanMasterController* masterController, bool flyView,
                       MissionSettingsItem* settingsItem, bool forLoad);

    // Climb angle of a fixed wing for the placement north of the launch point.
    static constexpr double fixedWingClimbAngleDegrees = 30;
    // Placement distance per metre of altitude in the absolute modes.
    static constexpr double fixedWingDistancePerAltitude = 1.5;

    // VisualMissionItem
    bool isTakeoffItem() const override { return true; }
    double specifiedFlightSpeed() const override;
    double specifiedGimbalYaw() const override;
    double specifiedGimbalPitch() const override;
    QString mapVisualQML() const override { return QStringLiteral("TakeoffItemMapVisual.qml"); }
    void setCoordinate(const QGeoCoordinate& coordinate) override;

    bool load(const QJsonObject& json, int sequenceNumber, QString& errorString) override;
    bool load(QTextStream& loadStream) override;

    QGeoCoordinate launchCoordinate() const;
    void setLaunchCoordinate(const QGeoCoordinate& launchCoordinate);
    bool launchTakeoffAtSameLocation() const { return _launchAtTakeoffLocation; }
    void setLaunchTakeoffAtSameLocation(bool launchTakeoffAtSameLocation);

signals:
    void launchCoordinateChanged(const QGeoCoordinate& launchCoordinate);
    void launchTakeoffAtSameLocationChanged(bool launchTakeoffAtSameLocation);

private:
    void _init(bool forLoad);
    void _decideSharedLaunchLocation();
    int _vehicleClass() const;
    // Metres north of the launch point for a take-off standing apart from it.
    double _takeoffDistance();

    MissionSettingsItem* const _settingsItem;
    bool _launchAtTakeoffLocation = true;
};
