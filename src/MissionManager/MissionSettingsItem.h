#pragma once

#include "CameraSection.h"
#include "ComplexMissionItem.h"
#include "Fact.h"
#include "SpeedSection.h"

#include <QGeoCoordinate>
#include <QVariant>

class Vehicle;

// Item 0 of every mission: the planned home (launch point) with its altitude,
// which follows the terrain under it, and the camera and speed settings that
// apply from the start of the mission. Uploaded, it becomes a waypoint at the
// planned home followed by its sections' commands. A fly view shows the
// vehicle's own home instead. GUI thread.
class MissionSettingsItem : public ComplexMissionItem
{
    Q_OBJECT
    Q_PROPERTY(Fact* plannedHomePositionAltitude READ plannedHomePositionAltitude CONSTANT)
    Q_PROPERTY(QObject* cameraSection READ cameraSection CONSTANT)
    Q_PROPERTY(QObject* speedSection READ speedSection CONSTANT)

public:
    MissionSettingsItem(PlanMasterController* masterController, bool flyView);

    static constexpr const char* plannedHomePositionAltitudeName = "PlannedHomePositionAltitude";

    // VisualMissionItem; what is not here the pattern base answers alike.
    QString commandDescription() const override { return tr("Mission Start"); }
    QString commandName() const override { return tr("Mission Start"); }
    QString abbreviation() const override;
    QGeoCoordinate coordinate() const override { return _plannedHomePositionCoordinate; }
    QGeoCoordinate exitCoordinate() const override { return _plannedHomePositionCoordinate; }
    double amslEntryAlt() const override { return _plannedHomePositionCoordinate.altitude(); }
    double specifiedFlightSpeed() const override;
    double specifiedGimbalYaw() const override;
    double specifiedGimbalPitch() const override;
    void setDirty(bool dirty) override;
    void setCoordinate(const QGeoCoordinate& coordinate) override;
    int lastSequenceNumber() const override;
    void save(QJsonArray& missionItems) override;
    QString mapVisualQML() const override { return QStringLiteral("SimpleItemMapVisual.qml"); }
    void appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent) override;

    // ComplexMissionItem
    QString patternName() const override { return QString(); }
    double minAMSLAltitude() const override { return amslEntryAlt(); }
    double maxAMSLAltitude() const override { return amslEntryAlt(); }
    bool load(const QJsonObject& /*complexObject*/, int /*sequenceNumber*/, QString& /*errorString*/) override
    {
        return true;
    }
    bool isSingleItem() const override { return true; }

    // Lets the sections take the commands that follow the item at scanIndex.
    void scanForMissionSettings(QmlObjectListModel* visualItems, int scanIndex);
    // The planned home of a loaded file or a vehicle's mission.
    void setInitialHomePosition(const QGeoCoordinate& coordinate);

    Fact* plannedHomePositionAltitude() { return &_plannedHomePositionAltitudeFact; }
    QObject* cameraSection() { return &_cameraSection; }
    QObject* speedSection() { return &_speedSection; }
    CameraSection* cameraSectionObject() { return &_cameraSection; }
    SpeedSection* speedSectionObject() { return &_speedSection; }

signals:
    void specifyMissionFlightSpeedChanged(bool specifyMissionFlightSpeed);

private slots:
    void _setDirtyAndUpdateLastSequenceNumber();
    void _setDirty();
    void _sectionDirtyChanged(bool dirty);
    void _updateAltitudeInCoordinate(const QVariant& value);
    void _setHomeAltFromTerrain(double terrainAltitude);
    void _setCoordinateWorker(const QGeoCoordinate& coordinate);
    void _updateHomePosition(const QGeoCoordinate& homePosition);

private:
    Vehicle* const _managerVehicle;
    QGeoCoordinate _plannedHomePositionCoordinate;
    Fact _plannedHomePositionAltitudeFact;
    CameraSection _cameraSection;
    SpeedSection _speedSection;
};
