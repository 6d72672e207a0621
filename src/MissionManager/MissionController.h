#pragma once

#include "FlightPathSegment.h"
#include "PlanElementController.h"
#include "QmlObjectListModel.h"
#include "TavrionQmlGlobal.h"
#include "VisualMissionItem.h"

#include <QGeoCoordinate>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QStringList>

class AppSettings;
class MissionManager;
class MissionSettingsItem;
class PlanViewSettings;
class SimpleMissionItem;
class TakeoffMissionItem;
class Vehicle;

// The editor of a plan's mission: the visual item list, whose item 0 is
// always the mission settings item, with its inserts and removals, sequence
// numbers and child items; the current item of the plan view and the insert
// rules at it. Edits ask for the flight path and the statistics through
// queued signals that the application compresses, so a burst of edits is
// handled once. Loading, saving, the vehicle transfer and the flight path
// itself come with the mission file and flight-path work; until then the
// mission saves nothing, refuses to load and transfers nothing. GUI thread.
class MissionController : public PlanElementController
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* visualItems READ visualItems NOTIFY visualItemsChanged)
    Q_PROPERTY(QStringList complexMissionItemNames READ complexMissionItemNames NOTIFY
                   complexMissionItemNamesChanged)
    Q_PROPERTY(QGeoCoordinate plannedHomePosition READ plannedHomePosition NOTIFY plannedHomePositionChanged)
    Q_PROPERTY(QGeoCoordinate previousCoordinate MEMBER _previousCoordinate NOTIFY previousCoordinateChanged)
    Q_PROPERTY(FlightPathSegment* splitSegment MEMBER _splitSegment NOTIFY splitSegmentChanged)
    Q_PROPERTY(int currentPlanViewSeqNum READ currentPlanViewSeqNum NOTIFY currentPlanViewSeqNumChanged)
    Q_PROPERTY(int currentPlanViewVIIndex READ currentPlanViewVIIndex NOTIFY currentPlanViewVIIndexChanged)
    Q_PROPERTY(VisualMissionItem* currentPlanViewItem READ currentPlanViewItem NOTIFY currentPlanViewItemChanged)
    Q_PROPERTY(TakeoffMissionItem* takeoffMissionItem READ takeoffMissionItem NOTIFY takeoffMissionItemChanged)
    Q_PROPERTY(QString surveyComplexItemName READ surveyComplexItemName CONSTANT)
    Q_PROPERTY(QString corridorScanComplexItemName READ corridorScanComplexItemName CONSTANT)
    Q_PROPERTY(QString structureScanComplexItemName READ structureScanComplexItemName CONSTANT)
    Q_PROPERTY(bool onlyInsertTakeoffValid MEMBER _onlyInsertTakeoffValid NOTIFY onlyInsertTakeoffValidChanged)
    Q_PROPERTY(bool isInsertTakeoffValid MEMBER _isInsertTakeoffValid NOTIFY isInsertTakeoffValidChanged)
    Q_PROPERTY(bool isInsertLandValid MEMBER _isInsertLandValid NOTIFY isInsertLandValidChanged)
    Q_PROPERTY(bool isROIActive MEMBER _isROIActive NOTIFY isROIActiveChanged)
    Q_PROPERTY(bool isROIBeginCurrentItem MEMBER _isROIBeginCurrentItem NOTIFY isROIBeginCurrentItemChanged)
    Q_PROPERTY(bool flyThroughCommandsAllowed MEMBER _flyThroughCommandsAllowed NOTIFY
                   flyThroughCommandsAllowedChanged)
    Q_PROPERTY(TavrionQmlGlobal::AltMode globalAltitudeMode READ globalAltitudeMode WRITE setGlobalAltitudeMode NOTIFY
                   globalAltitudeModeChanged)
    Q_PROPERTY(TavrionQmlGlobal::AltMode globalAltitudeModeDefault READ globalAltitudeModeDefault NOTIFY
                   globalAltitudeModeChanged)

public:
    explicit MissionController(PlanMasterController* masterController, QObject* parent = nullptr);

    // -1 appends; otherwise 1 to the item count.
    Q_INVOKABLE void removeVisualItem(int viIndex);
    Q_INVOKABLE VisualMissionItem* insertSimpleMissionItem(const QGeoCoordinate& coordinate, int visualItemIndex,
                                                           bool makeCurrentItem = false);
    Q_INVOKABLE TakeoffMissionItem* insertTakeoffItem(const QGeoCoordinate& coordinate, int visualItemIndex,
                                                      bool makeCurrentItem = false);
    Q_INVOKABLE VisualMissionItem* insertLandItem(const QGeoCoordinate& coordinate, int visualItemIndex,
                                                  bool makeCurrentItem = false);
    Q_INVOKABLE VisualMissionItem* insertROIMissionItem(const QGeoCoordinate& coordinate, int visualItemIndex,
                                                        bool makeCurrentItem = false);
    Q_INVOKABLE VisualMissionItem* insertCancelROIMissionItem(int visualItemIndex, bool makeCurrentItem = false);
    Q_INVOKABLE VisualMissionItem* insertComplexMissionItem(const QString& itemName,
                                                            const QGeoCoordinate& mapCenterCoordinate,
                                                            int visualItemIndex, bool makeCurrentItem = false);
    Q_INVOKABLE VisualMissionItem* insertComplexMissionItemFromKMLOrSHP(const QString& itemName, const QString& file,
                                                                        int visualItemIndex,
                                                                        bool makeCurrentItem = false);
    Q_INVOKABLE void applyDefaultMissionAltitude();
    Q_INVOKABLE void setCurrentPlanViewSeqNum(int sequenceNumber, bool force);

    // PlanElementController
    void start(bool flyView) override;
    void save(QJsonObject& json) override;
    bool load(const QJsonObject& json, QString& errorString) override;
    void loadFromVehicle() override;
    void removeAll() override;
    bool showPlanFromManagerVehicle() override;
    bool supported() const override { return true; }
    bool containsItems() const override;
    bool syncInProgress() const override;
    bool dirty() const override;
    void setDirty(bool dirty) override;
    void sendToVehicle() override;
    void removeAllFromVehicle() override;

    QmlObjectListModel* visualItems() const { return _visualItems; }
    QStringList complexMissionItemNames() const;
    // The settings item's coordinate; invalid while there is none.
    QGeoCoordinate plannedHomePosition() const;
    int currentPlanViewSeqNum() const { return _currentPlanViewSeqNum; }
    int currentPlanViewVIIndex() const { return _currentPlanViewVIIndex; }
    VisualMissionItem* currentPlanViewItem() const { return _currentPlanViewItem; }
    TakeoffMissionItem* takeoffMissionItem() const { return _takeoffMissionItem; }
    QString surveyComplexItemName() const;
    QString corridorScanComplexItemName() const;
    QString structureScanComplexItemName() const;
    TavrionQmlGlobal::AltMode globalAltitudeMode() const { return _globalAltitudeMode; }
    void setGlobalAltitudeMode(TavrionQmlGlobal::AltMode altMode);
    // The global mode, with Mixed read as Relative: what a new item uses.
    TavrionQmlGlobal::AltMode globalAltitudeModeDefault() const;

signals:
    void visualItemsChanged();
    void complexMissionItemNamesChanged();
    void plannedHomePositionChanged(QGeoCoordinate plannedHomePosition);
    void currentPlanViewSeqNumChanged();
    void currentPlanViewVIIndexChanged();
    void currentPlanViewItemChanged();
    void takeoffMissionItemChanged();
    void splitSegmentChanged();
    void onlyInsertTakeoffValidChanged();
    void isInsertTakeoffValidChanged();
    void isInsertLandValidChanged();
    void isROIActiveChanged();
    void isROIBeginCurrentItemChanged();
    void flyThroughCommandsAllowedChanged();
    void previousCoordinateChanged();
    void recalcTerrainProfile();
    void _recalcMissionFlightStatusSignal();
    void _recalcFlightPathSegmentsSignal();
    void globalAltitudeModeChanged();

private slots:
    void _managerVehicleChanged(Vehicle* managerVehicle);
    void _recalcFlightPathSegments();
    void _recalcMissionFlightStatus();
    void _takeoffItemNotRequiredChanged();
    void _itemCommandChanged();
    void _updateContainsItems();
    void _visualItemsDirtyChanged(bool dirty);
    void _recalcAll();
    void _renumberItems();

private:
    MissionSettingsItem* _addMissionSettings(QmlObjectListModel* visualItems);
    void _initAllVisualItems();
    void _initVisualItem(VisualMissionItem* item);
    void _disconnectAllVisualItems();
    void _rebuildChildItems();
    void _plannedHomeFromFirstCoordinate(const QGeoCoordinate& clickCoordinate);
    int _nextSequenceNumber() const;
    bool _previousItemAltitude(int index, double& altitude, TavrionQmlGlobal::AltMode& altitudeMode) const;
    // Logs and refuses an index that would put an item before the settings item or past the end.
    bool _isValidInsertIndex(int visualItemIndex) const;
    SimpleMissionItem* _createAndInsertSimpleItem(const QGeoCoordinate& coordinate, int command,
                                                  int visualItemIndex, bool makeCurrentItem);
    void _insertComplexItemWorker(const QGeoCoordinate& mapCenterCoordinate, VisualMissionItem* item,
                                  int visualItemIndex, bool makeCurrentItem);
    // What every insert does once its item is in the list.
    void _finishInsert(const QGeoCoordinate& clickCoordinate, VisualMissionItem* item, bool makeCurrentItem);
    void _insertItem(VisualMissionItem* item, int visualItemIndex);
    void _setTakeoffMissionItem(TakeoffMissionItem* takeoffMissionItem);
    void _tidyCameraSectionAfterLastTransect();
    bool _gimbalPitchSupported() const;
    bool _isLandingItem(VisualMissionItem* item) const;
    void _emitInsertRuleSignals();
    int _vehicleClass() const;
    static bool _beginsROI(VisualMissionItem* item);
    static bool _endsROI(VisualMissionItem* item);

    Vehicle* const _controllerVehicle;
    Vehicle* _managerVehicle;
    MissionManager* _missionManager;
    QmlObjectListModel* _visualItems;
    MissionSettingsItem* _settingsItem = nullptr;
    PlanViewSettings* const _planViewSettings;
    // The segment ending at each item, by (previous flown item, item).
    QHash<QPair<VisualMissionItem*, VisualMissionItem*>, FlightPathSegment*> _flightPathSegmentHashTable;
    bool _inRenumbering = false;
    AppSettings* const _appSettings;
    int _currentPlanViewSeqNum = -1;
    int _currentPlanViewVIIndex = -1;
    // A fly view's list is cleared without choosing a new current item.
    QPointer<VisualMissionItem> _currentPlanViewItem;
    TakeoffMissionItem* _takeoffMissionItem = nullptr;
    QGeoCoordinate _previousCoordinate;
    FlightPathSegment* _splitSegment = nullptr;
    bool _delayedSplitSegmentUpdate = false;
    bool _onlyInsertTakeoffValid = true;
    bool _isInsertTakeoffValid = true;
    bool _isInsertLandValid = false;
    bool _isROIActive = false;
    bool _flyThroughCommandsAllowed = false;
    bool _isROIBeginCurrentItem = false;
    TavrionQmlGlobal::AltMode _globalAltitudeMode = TavrionQmlGlobal::AltitudeModeRelative;
};
