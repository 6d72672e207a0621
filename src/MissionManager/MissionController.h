#pragma once

#include "PlanElementController.h"
#include "TavrionQmlGlobal.h"

#include <QGeoCoordinate>

// The plan's mission: the visual items, their editing and their transfer.
// So far it holds only what the plan items read of it: the planned home and
// the plan-wide altitude mode. The item list and its transfer come with the
// mission editing; until then the mission holds no items, saves nothing and
// refuses to load.
class MissionController : public PlanElementController
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate plannedHomePosition READ plannedHomePosition NOTIFY plannedHomePositionChanged)
    Q_PROPERTY(TavrionQmlGlobal::AltMode globalAltitudeMode READ globalAltitudeMode WRITE setGlobalAltitudeMode NOTIFY
                   globalAltitudeModeChanged)
    Q_PROPERTY(TavrionQmlGlobal::AltMode globalAltitudeModeDefault READ globalAltitudeModeDefault NOTIFY
                   globalAltitudeModeChanged)

public:
    explicit MissionController(PlanMasterController* masterController, QObject* parent = nullptr);

    // The settings item's coordinate; invalid while there is none.
    QGeoCoordinate plannedHomePosition() const;
    TavrionQmlGlobal::AltMode globalAltitudeMode() const { return _globalAltitudeMode; }
    void setGlobalAltitudeMode(TavrionQmlGlobal::AltMode altMode);
    // The global mode, with Mixed read as Relative: what a new item uses.
    TavrionQmlGlobal::AltMode globalAltitudeModeDefault() const;

    void save(QJsonObject& json) override;
    bool load(const QJsonObject& json, QString& errorString) override;
    void loadFromVehicle() override;
    void removeAll() override;
    bool showPlanFromManagerVehicle() override;
    bool supported() const override { return true; }
    bool containsItems() const override { return false; }
    bool syncInProgress() const override;
    bool dirty() const override { return false; }
    void setDirty(bool dirty) override;
    void sendToVehicle() override;
    void removeAllFromVehicle() override;

signals:
    void plannedHomePositionChanged(QGeoCoordinate plannedHomePosition);
    void globalAltitudeModeChanged();

private:
    TavrionQmlGlobal::AltMode _globalAltitudeMode = TavrionQmlGlobal::AltitudeModeRelative;
};
