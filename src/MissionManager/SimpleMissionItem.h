#pragma once

#include "Fact.h"
#include "FactMetaData.h"
#include "MissionItem.h"
#include "QmlObjectListModel.h"
#include "TavrionQmlGlobal.h"
#include "VisualMissionItem.h"

#include <QGeoCoordinate>
#include <QVector>

#include <array>
#include <limits>
#include <optional>

class CameraSection;
class MissionCmdParamInfo;
class MissionCommandTree;
class MissionCommandUIInfo;
class QTextStream;
class SpeedSection;

// The plan item for one MAVLink mission command. It makes its MissionItem
// editable: command, frame and parameters are facts whose labels, limits and
// defaults come from the command's description; an altitude mode turns the
// user's altitude into the frame and parameter 7; a waypoint may carry a
// camera and a speed section that add commands after it. GUI thread.
class SimpleMissionItem : public VisualMissionItem
{
    Q_OBJECT
    Q_PROPERTY(QString category READ category NOTIFY commandChanged)
    Q_PROPERTY(bool friendlyEditAllowed READ friendlyEditAllowed NOTIFY friendlyEditAllowedChanged)
    Q_PROPERTY(bool rawEdit READ rawEdit WRITE setRawEdit NOTIFY rawEditChanged)
    Q_PROPERTY(bool specifiesAltitude READ specifiesAltitude NOTIFY commandChanged)
    Q_PROPERTY(Fact* altitude READ altitude CONSTANT)
    Q_PROPERTY(TavrionQmlGlobal::AltMode altitudeMode READ altitudeMode WRITE setAltitudeMode NOTIFY
                   altitudeModeChanged)
    Q_PROPERTY(Fact* amslAltAboveTerrain READ amslAltAboveTerrain CONSTANT)
    Q_PROPERTY(int command READ command WRITE setCommand NOTIFY commandChanged)
    Q_PROPERTY(bool isLoiterItem READ isLoiterItem NOTIFY isLoiterItemChanged)
    Q_PROPERTY(bool showLoiterRadius READ showLoiterRadius NOTIFY showLoiterRadiusChanged)
    Q_PROPERTY(double loiterRadius READ loiterRadius WRITE setLoiterRadius NOTIFY loiterRadiusChanged)
    Q_PROPERTY(QObject* speedSection READ speedSection NOTIFY speedSectionChanged)
    Q_PROPERTY(QObject* cameraSection READ cameraSection NOTIFY cameraSectionChanged)
    Q_PROPERTY(QmlObjectListModel* comboboxFacts READ comboboxFacts CONSTANT)
    Q_PROPERTY(QmlObjectListModel* textFieldFacts READ textFieldFacts CONSTANT)
    Q_PROPERTY(QmlObjectListModel* nanFacts READ nanFacts CONSTANT)

public:
    // A new waypoint; with forLoad only the metadata is set up and one of the
    // loads must finish the item before it is used.
    SimpleMissionItem(PlanMasterController* masterController, bool flyView, bool forLoad);
    // The item of a mission item read from a vehicle or a file.
    SimpleMissionItem(PlanMasterController* masterController, bool flyView, const MissionItem& missionItem);

    static constexpr const char* jsonAltitudeModeKey = "AltitudeMode";
    static constexpr const char* jsonAltitudeKey = "Altitude";
    static constexpr const char* jsonAMSLAltAboveTerrainKey = "AMSLAltAboveTerrain";

    // The mission item of the plain item at index; none outside the list or
    // for an item of another kind.
    static const MissionItem* missionItemAt(const QmlObjectListModel* visualItems, int index);

    // VisualMissionItem
    bool dirty() const override { return _dirty; }
    bool isSimpleItem() const override { return true; }
    bool isLandCommand() const override;
    bool isStandaloneCoordinate() const override;
    bool specifiesCoordinate() const override;
    bool specifiesAltitudeOnly() const override;
    QString commandDescription() const override;
    QString commandName() const override;
    QString abbreviation() const override;
    QGeoCoordinate coordinate() const override;
    QGeoCoordinate exitCoordinate() const override { return coordinate(); }
    double amslEntryAlt() const override;
    double amslExitAlt() const override { return amslEntryAlt(); }
    int sequenceNumber() const override { return _missionItem.sequenceNumber(); }
    double specifiedFlightSpeed() const override;
    double specifiedGimbalYaw() const override;
    double specifiedGimbalPitch() const override;
    double specifiedVehicleYaw() const override;
    void setMissionFlightStatus(MissionFlightStatus& missionFlightStatus) override;
    bool exitCoordinateSameAsEntry() const override { return true; }
    void setDirty(bool dirty) override;
    void setCoordinate(const QGeoCoordinate& coordinate) override;
    void setSequenceNumber(int sequenceNumber) override;
    int lastSequenceNumber() const override;
    ReadyForSaveState readyForSaveState() const override;
    void save(QJsonArray& missionItems) override;
    QString mapVisualQML() const override { return QStringLiteral("SimpleItemMapVisual.qml"); }
    void appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent) override;
    void applyNewAltitude(double newAltitude) override;
    double additionalTimeDelay() const override;

    virtual bool load(const QJsonObject& json, int sequenceNumber, QString& errorString);
    // One text waypoint line.
    virtual bool load(QTextStream& loadStream);

    // Lets the item's sections take the commands that follow it at scanIndex.
    void scanForSections(QmlObjectListModel* visualItems, int scanIndex);
    QString category() const;
    bool friendlyEditAllowed() const;
    // Asked for, or forced while friendly editing is not allowed.
    bool rawEdit() const;
    void setRawEdit(bool rawEdit);
    // The command specifies a coordinate, or only an altitude.
    bool specifiesAltitude() const;
    // Metres, in the sense of altitudeMode.
    Fact* altitude() { return &_altitudeFact; }
    TavrionQmlGlobal::AltMode altitudeMode() const { return _altitudeMode; }
    void setAltitudeMode(TavrionQmlGlobal::AltMode altitudeMode);
    // Altitude plus terrain height in the terrain modes, else NaN.
    Fact* amslAltAboveTerrain() { return &_amslAltAboveTerrainFact; }
    int command() const { return _missionItem.command(); }
    void setCommand(int command);
    bool isLoiterItem() const;
    bool showLoiterRadius() const;
    // NaN unless a loiter: parameter 2 of LOITER_TO_ALT, parameter 3 of the others.
    double loiterRadius() const;
    void setLoiterRadius(double radius);
    // The sections are made at their first use: most waypoints of a long
    // route never carry one, and a route opens without thousands of them.
    QObject* speedSection();
    QObject* cameraSection();
    QmlObjectListModel* comboboxFacts() { return &_comboboxFacts; }
    QmlObjectListModel* textFieldFacts() { return &_textFieldFacts; }
    QmlObjectListModel* nanFacts() { return &_nanFacts; }

    // Read and written by the mission controller and the sections.
    MissionItem& missionItem() { return _missionItem; }
    const MissionItem& missionItem() const { return _missionItem; }

    // Parameters 1 to 7 and the frame as they go to the vehicle, whichever
    // view the editor shows: read without switching to the raw view, which
    // rebuilds the editing facts.
    Q_INVOKABLE QVariantList rawParameters() const;
    Q_INVOKABLE int rawFrame() const { return _missionItem.frame(); }
    // What a whole-route snapshot keeps of the item, appended as plain
    // numbers in this order: latitude, longitude, command, altitude,
    // altitudeMode, sequence, frame, parameters 1 to 7 (as rawParameters),
    // speed (NaN unless the item sets one), whether it sets one (1 or 0),
    // and whether the item holds more than all that (it is a take-off item
    // or carries camera settings; 1 or 0): routeFieldCount numbers. Plain
    // numbers, not a map of names, so that the script engine reads a route
    // of thousands of items without a name string, a variant or an object
    // wrapper per item.
    static constexpr int routeFieldCount = 17;
    void appendRouteFields(QVector<double>& fields) const;
    // The version of the item's route fields: the same number as long as
    // they are bit for bit what they were when it was last asked for, else a
    // new one, never given to another item or to other fields. A snapshot
    // keeps what it made of the fields under this number and takes that
    // over while the number comes back, so that it re-reads only the items
    // that changed. The fields are read again only after a signal of one of
    // them: after a whole-route edit a snapshot asks every item of the
    // route, and on thousands of items reading them costs more than the
    // edit the snapshot brackets.
    double routeStamp();

    // Where a command change that needs a new coordinate puts the item.
    Q_INVOKABLE void setMapCenterHintForCommandChange(QGeoCoordinate mapCenter) { _mapCenterHint = mapCenter; }

signals:
    // Sent at every change that may reach a route field: routeStamp() tells
    // whether one did.
    void routeFieldsTouched();
    void commandChanged(int command);
    void friendlyEditAllowedChanged(bool friendlyEditAllowed);
    void headingDegreesChanged(double heading);
    void rawEditChanged(bool rawEdit);
    void cameraSectionChanged(QObject* cameraSection);
    void speedSectionChanged(QObject* speedSection);
    void altitudeModeChanged();
    void isLoiterItemChanged();
    void showLoiterRadiusChanged();
    void loiterRadiusChanged(double loiterRadius);

private slots:
    void _setDirty();
    void _sectionDirtyChanged(bool dirty);
    void _sendCommandChanged();
    void _sendCoordinateChanged();
    void _sendFriendlyEditAllowedChanged();
    void _altitudeChanged();
    void _altitudeModeChanged();
    void _terrainAltChanged();
    void _updateLastSequenceNumber();
    void _rebuildFacts();
    void _rebuildTextFieldFacts();
    void _possibleAdditionalTimeDelayChanged();
    void _setDefaultsForCommand();
    void _possibleVehicleYawChanged();
    void _signalIfVTOLTransitionCommand();
    void _possibleRadiusChanged();
    // What follows from each signal, in the order it follows.
    void _afterParamChange(int param);
    void _afterFrameChange();
    void _afterCommandFactChange();
    void _afterSequenceNumberChange(int sequenceNumber);
    void _afterAltitudeModeChange();
    void _afterTerrainAltitudeChange();
    void _afterSectionsReplaced();
    void _afterCommandChange();
    void _afterPlannedHomeChange();
    // A route field may have changed; routeStamp() compares them again.
    void _touchRouteFields();

private:
    void _setupMetaData();
    void _connectSignals();
    // Only waypoints offer the sections.
    bool _sectionsOffered() const;
    SpeedSection* _madeSpeedSection();
    CameraSection* _madeCameraSection();
    // A new command starts with new sections.
    void _replaceSections();
    void _showSpeedInForce();
    void _showGimbalInForce();
    void _rebuildNaNFacts();
    void _rebuildComboBoxFacts();
    // Finishes either load once the values are in, before any wiring exists.
    void _finishLoad();
    const MissionCommandUIInfo* _commandInfo() const;
    const MissionCmdParamInfo* _paramInfo(int param, bool& show) const;
    Fact* _paramFact(int param);
    void _configureParamFact(QmlObjectListModel& list, int param, const MissionCmdParamInfo* paramInfo);
    bool _isTerrainMode() const;
    std::array<double, routeFieldCount> _routeFields() const;

    MissionItem _missionItem;
    bool _rawEdit = false;
    bool _dirty = false;
    bool _suppressDirtySignals = false;
    // While setCoordinate moves both parameters.
    bool _holdCoordinateChanged = false;
    QGeoCoordinate _mapCenterHint;
    SpeedSection* _speedSection = nullptr;
    CameraSection* _cameraSection = nullptr;
    // The values in force at the item, from the latest flight-status pass,
    // which the sections show as the starting point should the user switch
    // them on; kept here for sections not made yet.
    std::optional<double> _speedInForce;
    double _gimbalYawInForce = std::numeric_limits<double>::quiet_NaN();
    double _gimbalPitchInForce = std::numeric_limits<double>::quiet_NaN();
    // The route fields routeStamp() last saw and the number it gave them; 0
    // until it is first asked for.
    std::array<double, routeFieldCount> _stampedRouteFields{};
    double _routeStamp = 0;
    bool _routeFieldsTouched = true;
    MissionCommandTree* const _commandTree;
    TavrionQmlGlobal::AltMode _altitudeMode = TavrionQmlGlobal::AltitudeModeRelative;
    Fact _altitudeFact{0, QStringLiteral("Altitude"), FactMetaData::ValueType_t::Double, nullptr};
    Fact _amslAltAboveTerrainFact{0, QStringLiteral("Alt above terrain"), FactMetaData::ValueType_t::Double, nullptr};
    QmlObjectListModel _textFieldFacts;
    QmlObjectListModel _nanFacts;
    QmlObjectListModel _comboboxFacts;
    // Shared by every simple item; built by the first and kept for the run.
    static FactMetaData* _altitudeMetaData;
    static FactMetaData* _commandMetaData;
    static FactMetaData* _defaultParamMetaData;
    static FactMetaData* _frameMetaData;
};
