#pragma once

#include "QmlObjectListModel.h"
#include "SettleTimer.h"
#include "TavGeoBoundingCube.h"

#include <QGeoCoordinate>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

class FlightPathSegment;
class MissionController;
class MissionItem;
class PlanMasterController;
class TerrainAtCoordinateQuery;
class Vehicle;
struct MissionFlightStatus;

// Base of every item of the plan's visual item list: the interface through
// which the mission controller, the plan master and QML read and edit items
// without knowing their kind, and the one behaviour all items share, the
// terrain height under the item's coordinate, asked for once a burst of
// moves has settled. The master controller is the item's parent. GUI thread.
class VisualMissionItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool homePosition READ homePosition CONSTANT)
    Q_PROPERTY(QGeoCoordinate coordinate READ coordinate WRITE setCoordinate NOTIFY coordinateChanged)
    Q_PROPERTY(double amslEntryAlt READ amslEntryAlt NOTIFY amslEntryAltChanged)
    Q_PROPERTY(double terrainAltitude READ terrainAltitude NOTIFY terrainAltitudeChanged)
    Q_PROPERTY(QGeoCoordinate exitCoordinate READ exitCoordinate NOTIFY exitCoordinateChanged)
    Q_PROPERTY(double amslExitAlt READ amslExitAlt NOTIFY amslExitAltChanged)
    Q_PROPERTY(bool exitCoordinateSameAsEntry READ exitCoordinateSameAsEntry NOTIFY exitCoordinateSameAsEntryChanged)
    Q_PROPERTY(QString commandDescription READ commandDescription NOTIFY commandDescriptionChanged)
    Q_PROPERTY(QString commandName READ commandName NOTIFY commandNameChanged)
    Q_PROPERTY(QString abbreviation READ abbreviation NOTIFY abbreviationChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(bool isCurrentItem READ isCurrentItem WRITE setIsCurrentItem NOTIFY isCurrentItemChanged)
    Q_PROPERTY(bool hasCurrentChildItem READ hasCurrentChildItem WRITE setHasCurrentChildItem NOTIFY
                   hasCurrentChildItemChanged)
    Q_PROPERTY(int sequenceNumber READ sequenceNumber WRITE setSequenceNumber NOTIFY sequenceNumberChanged)
    Q_PROPERTY(int lastSequenceNumber READ lastSequenceNumber NOTIFY lastSequenceNumberChanged)
    Q_PROPERTY(bool specifiesCoordinate READ specifiesCoordinate NOTIFY specifiesCoordinateChanged)
    Q_PROPERTY(bool isStandaloneCoordinate READ isStandaloneCoordinate NOTIFY isStandaloneCoordinateChanged)
    Q_PROPERTY(bool specifiesAltitudeOnly READ specifiesAltitudeOnly NOTIFY specifiesAltitudeOnlyChanged)
    Q_PROPERTY(bool isSimpleItem READ isSimpleItem NOTIFY isSimpleItemChanged)
    Q_PROPERTY(bool isTakeoffItem READ isTakeoffItem NOTIFY isTakeoffItemChanged)
    Q_PROPERTY(bool isLandCommand READ isLandCommand NOTIFY isLandCommandChanged)
    Q_PROPERTY(bool isSurveyItem READ isSurveyItem CONSTANT)
    Q_PROPERTY(QString editorQml MEMBER _editorQml CONSTANT)
    Q_PROPERTY(QString mapVisualQML READ mapVisualQML CONSTANT)
    Q_PROPERTY(double specifiedFlightSpeed READ specifiedFlightSpeed NOTIFY specifiedFlightSpeedChanged)
    Q_PROPERTY(double specifiedGimbalYaw READ specifiedGimbalYaw NOTIFY specifiedGimbalYawChanged)
    Q_PROPERTY(double specifiedGimbalPitch READ specifiedGimbalPitch NOTIFY specifiedGimbalPitchChanged)
    Q_PROPERTY(double specifiedVehicleYaw READ specifiedVehicleYaw NOTIFY specifiedVehicleYawChanged)
    Q_PROPERTY(double missionGimbalYaw READ missionGimbalYaw NOTIFY missionGimbalYawChanged)
    Q_PROPERTY(double missionVehicleYaw READ missionVehicleYaw NOTIFY missionVehicleYawChanged)
    Q_PROPERTY(bool flyView READ flyView CONSTANT)
    Q_PROPERTY(bool wizardMode READ wizardMode WRITE setWizardMode NOTIFY wizardModeChanged)
    Q_PROPERTY(int previousVTOLMode READ previousVTOLMode WRITE setPreviousVTOLMode NOTIFY previousVTOLModeChanged)
    Q_PROPERTY(PlanMasterController* masterController READ masterController CONSTANT)
    Q_PROPERTY(ReadyForSaveState readyForSaveState READ readyForSaveState NOTIFY readyForSaveStateChanged)
    Q_PROPERTY(VisualMissionItem* parentItem READ parentItem WRITE setParentItem NOTIFY parentItemChanged)
    Q_PROPERTY(QmlObjectListModel* childItems READ childItems CONSTANT)
    Q_PROPERTY(TavGeoBoundingCube* boundingCube READ boundingCube NOTIFY boundingCubeChanged)
    Q_PROPERTY(double altDifference READ altDifference WRITE setAltDifference NOTIFY altDifferenceChanged)
    Q_PROPERTY(double altPercent READ altPercent WRITE setAltPercent NOTIFY altPercentChanged)
    Q_PROPERTY(double terrainPercent READ terrainPercent WRITE setTerrainPercent NOTIFY terrainPercentChanged)
    Q_PROPERTY(bool terrainCollision READ terrainCollision WRITE setTerrainCollision NOTIFY terrainCollisionChanged)
    Q_PROPERTY(double azimuth READ azimuth WRITE setAzimuth NOTIFY azimuthChanged)
    Q_PROPERTY(double distance READ distance WRITE setDistance NOTIFY distanceChanged)
    Q_PROPERTY(double distanceFromStart READ distanceFromStart WRITE setDistanceFromStart NOTIFY
                   distanceFromStartChanged)

public:
    VisualMissionItem(PlanMasterController* masterController, bool flyView);

    enum ReadyForSaveState {
        ReadyForSave = 0,
        NotReadyForSaveTerrain = 1,
        NotReadyForSaveData = 2,
    };
    Q_ENUM(ReadyForSaveState)

    static constexpr int terrainQueryDelayMs = 500;
    // The key of a plan file's item that says which kind of item it is.
    static constexpr const char* jsonTypeKey = "type";

    virtual bool dirty() const = 0;
    virtual bool isSimpleItem() const = 0;
    virtual bool isTakeoffItem() const { return false; }
    virtual bool isLandCommand() const { return false; }
    virtual bool isSurveyItem() const { return false; }
    // The coordinate is not a point of the flight path.
    virtual bool isStandaloneCoordinate() const = 0;
    virtual bool specifiesCoordinate() const = 0;
    virtual bool specifiesAltitudeOnly() const = 0;
    virtual QString commandDescription() const = 0;
    virtual QString commandName() const = 0;
    // The short map label.
    virtual QString abbreviation() const = 0;
    virtual QGeoCoordinate coordinate() const = 0;
    virtual QGeoCoordinate exitCoordinate() const = 0;
    virtual double amslEntryAlt() const = 0;
    virtual double amslExitAlt() const = 0;
    virtual int sequenceNumber() const = 0;
    // NaN when the item sets none.
    virtual double specifiedFlightSpeed() const = 0;
    virtual double specifiedGimbalYaw() const = 0;
    virtual double specifiedGimbalPitch() const = 0;
    virtual double specifiedVehicleYaw() const;
    virtual TavGeoBoundingCube* boundingCube() { return &_boundingCube; }
    // Overrides call this first.
    virtual void setMissionFlightStatus(MissionFlightStatus& missionFlightStatus);
    virtual bool exitCoordinateSameAsEntry() const = 0;
    virtual void setDirty(bool dirty) = 0;
    virtual void setCoordinate(const QGeoCoordinate& coordinate) = 0;
    virtual void setSequenceNumber(int sequenceNumber) = 0;
    // Sequence number of the item's last mission item.
    virtual int lastSequenceNumber() const = 0;
    virtual ReadyForSaveState readyForSaveState() const { return ReadyForSave; }
    // Appends the item's JSON objects.
    virtual void save(QJsonArray& missionItems) = 0;
    virtual QString mapVisualQML() const = 0;
    // Appends the item's mission items, newly created with that parent.
    virtual void appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent) = 0;
    // A new altitude for the whole item.
    virtual void applyNewAltitude(double newAltitude) = 0;
    // Seconds the vehicle waits at the item.
    virtual double additionalTimeDelay() const = 0;
    // A terrain question of the item is under way: waiting to be sent or
    // for its answer. Every question ends, answered or failed, as the
    // terrain tiles' downloads have a time-out.
    virtual bool askingForTerrain() const;

    bool homePosition() const { return _isPlannedHomeItem; }
    double terrainAltitude() const { return _terrainAltitude; }
    bool isCurrentItem() const { return _isCurrentItem; }
    bool hasCurrentChildItem() const { return _hasCurrentChildItem; }
    double missionGimbalYaw() const { return _missionGimbalYaw; }
    double missionVehicleYaw() const { return _missionVehicleYaw; }
    bool flyView() const { return _flyView; }
    bool wizardMode() const { return _wizardMode; }
    int previousVTOLMode() const { return _previousVTOLMode; }
    PlanMasterController* masterController() const { return _masterController; }
    VisualMissionItem* parentItem() const { return _parentItem; }
    QmlObjectListModel* childItems() { return &_childItems; }
    double altDifference() const { return _altDifference; }
    double altPercent() const { return _altPercent; }
    double terrainPercent() const { return _terrainPercent; }
    bool terrainCollision() const { return _terrainCollision; }
    double azimuth() const { return _azimuth; }
    double distance() const { return _distance; }
    double distanceFromStart() const { return _distanceFromStart; }
    FlightPathSegment* simpleFlightPathSegment() const { return _simpleFlightPathSegment; }

    void setIsCurrentItem(bool isCurrentItem);
    void setHasCurrentChildItem(bool hasCurrentChildItem);
    void setDistance(double distance);
    void setDistanceFromStart(double distanceFromStart);
    void setAltDifference(double altDifference);
    void setAltPercent(double altPercent);
    void setTerrainPercent(double terrainPercent);
    void setAzimuth(double azimuth);
    void setMissionVehicleYaw(double vehicleYaw);
    void setTerrainCollision(bool terrainCollision);
    void setWizardMode(bool wizardMode);
    void setParentItem(VisualMissionItem* parentItem);
    void setPreviousVTOLMode(int previousVTOLMode);
    void setSimpleFlightPathSegment(FlightPathSegment* segment) { _simpleFlightPathSegment = segment; }
    // Pattern items call it when their extent changes.
    void setBoundingCube(const TavGeoBoundingCube& boundingCube);
    // An item read from a file or a vehicle has asked for no terrain height:
    // it asks now, keeping what it holds until the answer.
    void askForTerrainAltitude();

signals:
    void altDifferenceChanged(double altDifference);
    void altPercentChanged(double altPercent);
    void terrainPercentChanged(double terrainPercent);
    void terrainCollisionChanged(bool terrainCollision);
    void azimuthChanged(double azimuth);
    void commandDescriptionChanged();
    void commandNameChanged();
    void abbreviationChanged();
    void coordinateChanged(const QGeoCoordinate& coordinate);
    void exitCoordinateChanged(const QGeoCoordinate& exitCoordinate);
    void dirtyChanged(bool dirty);
    void distanceChanged(double distance);
    void distanceFromStartChanged(double distanceFromStart);
    void isCurrentItemChanged(bool isCurrentItem);
    void hasCurrentChildItemChanged(bool hasCurrentChildItem);
    void sequenceNumberChanged(int sequenceNumber);
    void isSimpleItemChanged(bool isSimpleItem);
    void isTakeoffItemChanged(bool isTakeoffItem);
    void isLandCommandChanged();
    void specifiesCoordinateChanged();
    void isStandaloneCoordinateChanged();
    void specifiesAltitudeOnlyChanged();
    void specifiedFlightSpeedChanged();
    void specifiedGimbalYawChanged();
    void specifiedGimbalPitchChanged();
    void specifiedVehicleYawChanged();
    void lastSequenceNumberChanged(int sequenceNumber);
    void missionGimbalYawChanged(double missionGimbalYaw);
    void missionVehicleYawChanged(double missionVehicleYaw);
    void terrainAltitudeChanged(double terrainAltitude);
    void additionalTimeDelayChanged();
    void boundingCubeChanged();
    void readyForSaveStateChanged();
    void wizardModeChanged(bool wizardMode);
    void parentItemChanged(VisualMissionItem* parentItem);
    void amslEntryAltChanged(double alt);
    void amslExitAltChanged(double alt);
    void previousVTOLModeChanged();
    void currentVTOLModeChanged();
    void exitCoordinateSameAsEntryChanged(bool exitCoordinateSameAsEntry);
    // The terrain heights the item asked for could not be loaded. Whether
    // the user hears of it is the plan's decision: one failed service
    // fails every item at once. Emitted before the item stops asking, so
    // that the plan knows of the failure once its last question ends.
    void terrainQueryFailed();
    void askingForTerrainChanged(bool asking);

protected slots:
    void _amslEntryAltChanged();
    void _amslExitAltChanged();

private slots:
    void _updateTerrainAltitude();
    void _reallyUpdateTerrainAltitude();
    void _terrainDataReceived(bool success, const QList<double>& heights);

protected:
    const bool _flyView;
    bool _isCurrentItem = false;
    bool _hasCurrentChildItem = false;
    bool _dirty = false;
    bool _isPlannedHomeItem = false;
    bool _wizardMode = false;
    double _terrainAltitude;
    double _altDifference = 0;
    double _altPercent = 0;
    double _terrainPercent;
    bool _terrainCollision = false;
    double _azimuth = 0;
    double _distance = 0;
    double _distanceFromStart = 0;
    QString _editorQml;
    double _missionGimbalYaw;
    double _missionVehicleYaw;
    int _previousVTOLMode = 0;
    PlanMasterController* const _masterController;
    MissionController* const _missionController;
    Vehicle* const _controllerVehicle;
    FlightPathSegment* _simpleFlightPathSegment = nullptr;
    VisualMissionItem* _parentItem = nullptr;
    TavGeoBoundingCube _boundingCube;
    QmlObjectListModel _childItems;

    // Subclasses call it after they started or ended a terrain question of
    // their own.
    void _updateAskingForTerrain();

private:
    void _setupTerrainQuery();
    bool _mayAskForTerrain() const;
    void _sendTerrainQuery();

    SettleTimer _updateTerrainTimer{terrainQueryDelayMs};
    TerrainAtCoordinateQuery* _currentTerrainAtCoordinateQuery = nullptr;
    double _lastLatTerrainQuery = 0;
    double _lastLonTerrainQuery = 0;
    // Boats and submarines never ask.
    bool _followsTerrain = false;
    // askingForTerrain as last told.
    bool _askingForTerrain = false;
};
