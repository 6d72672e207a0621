#pragma once

#include "FlightPathSegment.h"
#include "MissionFlightStatus.h"
#include "PlanElementController.h"
#include "QmlObjectListModel.h"
#include "SettleTimer.h"
#include "TavGeoBoundingCube.h"
#include "TavrionQmlGlobal.h"
#include "VisualMissionItem.h"

#include <QByteArray>
#include <QGeoCoordinate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
class KMLPlanDomDocument;
class MissionItem;
class QIODevice;
class QTextStream;
class MissionManager;
class MissionSettingsItem;
class PlanViewSettings;
class SimpleMissionItem;
class TakeoffMissionItem;
class Vehicle;

// The editor of a plan's mission: the visual item list, whose item 0 is
// always the mission settings item, with its inserts and removals, sequence
// numbers and child items; the current item of the plan view and the insert
// rules at it; the flight path segments and the mission statistics, which
// edits ask for through queued signals that the application compresses, so
// a burst of edits is handled once; the mission block of plan files and the
// mission files; the transfers with the manager vehicle, its current item and
// the resumption of an interrupted mission. GUI thread.
class MissionController : public PlanElementController
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* visualItems READ visualItems NOTIFY visualItemsChanged)
    Q_PROPERTY(QmlObjectListModel* simpleFlightPathSegments READ simpleFlightPathSegments CONSTANT)
    Q_PROPERTY(QVariantList waypointPath READ waypointPath NOTIFY waypointPathChanged)
    Q_PROPERTY(QmlObjectListModel* directionArrows READ directionArrows CONSTANT)
    Q_PROPERTY(QmlObjectListModel* incompleteComplexItemLines READ incompleteComplexItemLines CONSTANT)
    Q_PROPERTY(QStringList complexMissionItemNames READ complexMissionItemNames NOTIFY
                   complexMissionItemNamesChanged)
    Q_PROPERTY(QGeoCoordinate plannedHomePosition READ plannedHomePosition NOTIFY plannedHomePositionChanged)
    Q_PROPERTY(QGeoCoordinate previousCoordinate MEMBER _previousCoordinate NOTIFY previousCoordinateChanged)
    Q_PROPERTY(FlightPathSegment* splitSegment MEMBER _splitSegment NOTIFY splitSegmentChanged)
    Q_PROPERTY(double progressPct READ progressPct NOTIFY progressPctChanged)
    Q_PROPERTY(int missionItemCount READ missionItemCount NOTIFY missionItemCountChanged)
    Q_PROPERTY(int currentMissionIndex READ currentMissionIndex NOTIFY currentMissionIndexChanged)
    Q_PROPERTY(int resumeMissionIndex READ resumeMissionIndex NOTIFY resumeMissionIndexChanged)
    Q_PROPERTY(int currentPlanViewSeqNum READ currentPlanViewSeqNum NOTIFY currentPlanViewSeqNumChanged)
    Q_PROPERTY(int currentPlanViewVIIndex READ currentPlanViewVIIndex NOTIFY currentPlanViewVIIndexChanged)
    Q_PROPERTY(VisualMissionItem* currentPlanViewItem READ currentPlanViewItem NOTIFY currentPlanViewItemChanged)
    Q_PROPERTY(TakeoffMissionItem* takeoffMissionItem READ takeoffMissionItem NOTIFY takeoffMissionItemChanged)
    Q_PROPERTY(double missionDistance READ missionDistance NOTIFY missionDistanceChanged)
    Q_PROPERTY(double missionTime READ missionTime NOTIFY missionTimeChanged)
    Q_PROPERTY(double missionHoverDistance READ missionHoverDistance NOTIFY missionHoverDistanceChanged)
    Q_PROPERTY(double missionCruiseDistance READ missionCruiseDistance NOTIFY missionCruiseDistanceChanged)
    Q_PROPERTY(double missionHoverTime READ missionHoverTime NOTIFY missionHoverTimeChanged)
    Q_PROPERTY(double missionCruiseTime READ missionCruiseTime NOTIFY missionCruiseTimeChanged)
    Q_PROPERTY(double missionMaxTelemetry READ missionMaxTelemetry NOTIFY missionMaxTelemetryChanged)
    Q_PROPERTY(int batteryChangePoint READ batteryChangePoint NOTIFY batteryChangePointChanged)
    Q_PROPERTY(int batteriesRequired READ batteriesRequired NOTIFY batteriesRequiredChanged)
    Q_PROPERTY(TavGeoBoundingCube* travelBoundingCube READ travelBoundingCube NOTIFY missionBoundingCubeChanged)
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
    Q_PROPERTY(double minAMSLAltitude MEMBER _minAMSLAltitude NOTIFY minAMSLAltitudeChanged)
    Q_PROPERTY(double maxAMSLAltitude MEMBER _maxAMSLAltitude NOTIFY maxAMSLAltitudeChanged)
    Q_PROPERTY(TavrionQmlGlobal::AltMode globalAltitudeMode READ globalAltitudeMode WRITE setGlobalAltitudeMode NOTIFY
                   globalAltitudeModeChanged)
    Q_PROPERTY(TavrionQmlGlobal::AltMode globalAltitudeModeDefault READ globalAltitudeModeDefault NOTIFY
                   globalAltitudeModeChanged)

public:
    enum SendToVehiclePreCheckState {
        SendToVehiclePreCheckStateOk = 0,
        SendToVehiclePreCheckStateNoActiveVehicle = 1,
        SendToVehiclePreCheckStateFirwmareVehicleMismatch = 2,
        SendToVehiclePreCheckStateActiveMission = 3,
    };
    Q_ENUM(SendToVehiclePreCheckState)

    explicit MissionController(PlanMasterController* masterController, QObject* parent = nullptr);

    // The travel bounding cube follows the last recalculation after this wait.
    static constexpr int updateTimeoutMs = 5000;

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
    // The route's snapshot in two calls. First what changed since an earlier
    // call: this call's number, the number of items after the settings item,
    // then the positions among them (0 is the first after the settings item)
    // whose route stamp (SimpleMissionItem::routeStamp) is not the one that
    // call found there. Given a number that is not this controller's last
    // call's (0 for none), every position is listed. So a snapshot of a route
    // of thousands of items that changed in one place hears of that place
    // alone; a stamp holds the sequence number, so it never comes back at
    // another position. Then the route fields
    // (SimpleMissionItem::appendRouteFields) of the items at the given
    // positions, one after the other. Both are empty when any of the items
    // is not a simple item or a position is out of range.
    Q_INVOKABLE QVector<double> routeChangesSince(double call);
    Q_INVOKABLE QVector<double> routeFieldsAt(const QVector<int>& positions) const;
    // Why an upload should not go ahead now, checked in order of importance.
    Q_INVOKABLE MissionController::SendToVehiclePreCheckState sendToVehiclePreCheck() const;
    // The class (TavMAVLink::VehicleClass*) of vehicle the plan was made
    // for, and that of the vehicle an upload goes to.
    Q_INVOKABLE int plannedVehicleClass() const;
    Q_INVOKABLE int receivingVehicleClass() const;
    // The kind of horizontal speed (SPEED_TYPE_*) an upload sends.
    Q_INVOKABLE double receivingSpeedType() const;
    // Uploads the mission that continues from the item (plan numbering).
    Q_INVOKABLE void resumeMission(int resumeIndex);
    // Whether the manager vehicle holds the mission as the plan has it now,
    // as this plan's own last upload or read of that vehicle left it: only
    // then does an item's sequence number here name the same item on the
    // vehicle. False while a transfer runs, after a write that failed or
    // that this plan did not make, and once the plan differs in anything
    // but its planned home.
    Q_INVOKABLE bool vehicleHoldsMission() const;

    // PlanElementController
    void start(bool flyView) override;
    void save(QJsonObject& json) override;
    bool load(const QJsonObject& json, QString& errorString) override;
    bool loadFromVehicle() override;
    void removeAll() override;
    bool showPlanFromManagerVehicle() override;
    bool supported() const override { return true; }
    bool containsItems() const override;
    bool syncInProgress() const override;
    bool sendToVehicle() override;
    // Sends these items, made by missionItemsToSend, as they are; the
    // manager takes them.
    bool sendToVehicle(const QList<MissionItem*>& missionItems);
    bool removeAllFromVehicle() override;
    // The mission items a send writes, the planned home first, owned by the
    // parent; none while the plan holds only its home.
    QList<MissionItem*> missionItemsToSend(QObject* parent) const;

    // The mission block read as load() reads it, in steps that each hand
    // the event loop back after a bounded time: the plan takes the items
    // only once the last is read, and loadFinished tells how it ended. A
    // new load, or cancelLoad, drops a running one and what it changed.
    void startLoad(const QJsonObject& json);
    void cancelLoad();
    bool loading() const { return static_cast<bool>(_pendingLoad); }
    // How long one step may read items; tests make it read one per step.
    void setLoadStepBudget(int budgetMs) { _loadStepBudgetMs = budgetMs; }

    // A stand-alone JSON mission file, version 1 or 2.
    bool loadMissionJsonFile(QIODevice& file, QString& errorString);
    // A text waypoint file.
    bool loadTextMissionFile(QIODevice& file, QString& errorString);
    // The mission as a text waypoint file, the planned home first; what
    // loadTextMissionFile reads back to the same items.
    void saveTextMissionFile(QIODevice& file);
    // Whether a plan file, or a waypoint file when textFile, saved now opens
    // again: false, naming the item and why, when the file's reader would
    // refuse one of the mission's items. A vehicle's mission is read as the
    // vehicle holds it, which may be what no file holds.
    bool checkSave(bool textFile, QString& errorString) const;
    // The mission as the vehicle would fly it, with the patterns' own shapes.
    void addMissionToKml(KMLPlanDomDocument& planKml);

    QmlObjectListModel* visualItems() const { return _visualItems; }
    double progressPct() const { return _progressPct; }
    int missionItemCount() const { return _missionItemCount; }
    // The item the vehicle flies, in plan numbering; -1 in the plan view.
    int currentMissionIndex() const;
    // Where an interrupted mission would resume; 0 when there is nothing to resume.
    int resumeMissionIndex() const;
    QmlObjectListModel* simpleFlightPathSegments() { return &_simpleFlightPathSegments; }
    QVariantList waypointPath() const { return _waypointPath; }
    QmlObjectListModel* directionArrows() { return &_directionArrows; }
    QmlObjectListModel* incompleteComplexItemLines() { return &_incompleteComplexItemLines; }
    QStringList complexMissionItemNames() const;
    // The settings item's coordinate; invalid while there is none.
    QGeoCoordinate plannedHomePosition() const;
    int currentPlanViewSeqNum() const { return _currentPlanViewSeqNum; }
    int currentPlanViewVIIndex() const { return _currentPlanViewVIIndex; }
    VisualMissionItem* currentPlanViewItem() const { return _currentPlanViewItem; }
    TakeoffMissionItem* takeoffMissionItem() const { return _takeoffMissionItem; }
    double missionDistance() const { return _missionFlightStatus.totalDistance; }
    double missionTime() const { return _missionFlightStatus.totalTime; }
    double missionHoverDistance() const { return _missionFlightStatus.hoverDistance; }
    double missionCruiseDistance() const { return _missionFlightStatus.cruiseDistance; }
    double missionHoverTime() const { return _missionFlightStatus.hoverTime; }
    double missionCruiseTime() const { return _missionFlightStatus.cruiseTime; }
    double missionMaxTelemetry() const { return _missionFlightStatus.maxTelemetryDistance; }
    int batteryChangePoint() const { return _missionFlightStatus.batteryChangePoint; }
    int batteriesRequired() const { return _missionFlightStatus.batteriesRequired; }
    TavGeoBoundingCube* travelBoundingCube() { return &_travelBoundingCube; }
    QGeoCoordinate takeoffCoordinate() const { return _takeoffCoordinate; }
    double minAMSLAltitude() const { return _minAMSLAltitude; }
    double maxAMSLAltitude() const { return _maxAMSLAltitude; }
    int updateTimeout() const { return _updateTimer.delay(); }
    // Tests shorten the wait.
    void setUpdateTimeout(int timeoutMs) { _updateTimer.setDelay(timeoutMs); }
    QString surveyComplexItemName() const;
    QString corridorScanComplexItemName() const;
    QString structureScanComplexItemName() const;
    TavrionQmlGlobal::AltMode globalAltitudeMode() const { return _globalAltitudeMode; }
    void setGlobalAltitudeMode(TavrionQmlGlobal::AltMode altMode);
    // The global mode, with Mixed read as Relative: what a new item uses.
    TavrionQmlGlobal::AltMode globalAltitudeModeDefault() const;

signals:
    void visualItemsChanged();
    void waypointPathChanged();
    void complexMissionItemNamesChanged();
    void batteryChangePointChanged(int batteryChangePoint);
    void batteriesRequiredChanged(int batteriesRequired);
    void plannedHomePositionChanged(QGeoCoordinate plannedHomePosition);
    void currentPlanViewSeqNumChanged();
    void currentPlanViewVIIndexChanged();
    void currentPlanViewItemChanged();
    void takeoffMissionItemChanged();
    void missionBoundingCubeChanged();
    void splitSegmentChanged();
    void missionDistanceChanged(double missionDistance);
    void missionTimeChanged();
    void missionHoverDistanceChanged(double missionHoverDistance);
    void missionHoverTimeChanged();
    void missionCruiseDistanceChanged(double missionCruiseDistance);
    void missionCruiseTimeChanged();
    void missionMaxTelemetryChanged(double missionMaxTelemetry);
    void onlyInsertTakeoffValidChanged();
    void isInsertTakeoffValidChanged();
    void isInsertLandValidChanged();
    void isROIActiveChanged();
    void isROIBeginCurrentItemChanged();
    void flyThroughCommandsAllowedChanged();
    void previousCoordinateChanged();
    void minAMSLAltitudeChanged(double minAMSLAltitude);
    void maxAMSLAltitudeChanged(double maxAMSLAltitude);
    void recalcTerrainProfile();
    void _recalcMissionFlightStatusSignal();
    void _recalcFlightPathSegmentsSignal();
    void globalAltitudeModeChanged();
    void newItemsFromVehicle();
    // The vehicle's home came after a read that left the take-off point
    // empty, and took its place.
    void plannedHomeTakenFromVehicle();
    void missionItemCountChanged(int missionItemCount);
    void progressPctChanged(double progressPct);
    void currentMissionIndexChanged(int currentMissionIndex);
    void resumeMissionIndexChanged();
    void resumeMissionReady();
    void resumeMissionUploadFail();
    // The end of a load started by startLoad, also of one dropped.
    void loadFinished(bool loaded, const QString& errorString);
    // Terrain heights could not be loaded and items of the plan wait for
    // them: one message for the user per failure of the plan.
    void terrainHeightsFailed(const QString& message);

protected:
    bool _listDirty() const override;
    void _setListDirty(bool dirty) override;

private slots:
    // Vehicle transfers, MissionControllerVehicle.cpp.
    void _managerVehicleChanged(Vehicle* managerVehicle);
    void _newMissionItemsAvailableFromVehicle(bool removeAllRequested);
    void _managerSendComplete(bool error);
    void _managerRemoveAllComplete(bool error);
    void _inProgressChanged();
    void _progressPctChanged(double progressPct);
    void _currentMissionIndexChanged(int sequenceNumber);
    void _recalcFlightPathSegments();
    void _recalcMissionFlightStatus();
    void _updateTimeout();
    void _complexBoundingBoxChanged();
    void _takeoffItemNotRequiredChanged();
    void _updateContainsItems();
    void _recalcAll();
    void _renumberItems();
    void _loadStep();
    void _terrainQueryFailed();

private:
    using ItemPair = QPair<VisualMissionItem*, VisualMissionItem*>;
    using SegmentHash = QHash<ItemPair, FlightPathSegment*>;

    MissionSettingsItem* _addMissionSettings(QmlObjectListModel* visualItems);
    void _initAllVisualItems();
    void _initVisualItem(VisualMissionItem* item);
    void _disconnectAllVisualItems();
    // The passes after an insert or a removal at index.
    void _recalcFrom(int index, const QGeoCoordinate& clickCoordinate);
    void _renumberItemsFrom(int from);
    void _rebuildChildItems();
    void _rebuildChildItemsFrom(int from);
    void _plannedHomeFromFirstCoordinate(const QGeoCoordinate& clickCoordinate);
    void _itemCommandChanged(SimpleMissionItem* item);
    int _nextSequenceNumber() const;
    // The index of the item whose mission items include the sequence
    // number; -1 when none does. The list is in the order of its numbers.
    int _indexHoldingSequenceNumber(int sequenceNumber) const;
    // The index of the item a sequence number names. An empty pattern takes
    // no number of its own: it shares it with the item after it, which is
    // the one named. Only empty patterns at the end of the list are named
    // by a number no item holds (the first of them). -1 when none.
    int _indexNamedBySequenceNumber(int sequenceNumber) const;
    bool _previousItemAltitude(int index, double& altitude, TavrionQmlGlobal::AltMode& altitudeMode) const;
    // Logs and refuses an index that would put an item before the settings item or past the end.
    bool _isValidInsertIndex(int visualItemIndex) const;
    SimpleMissionItem* _createAndInsertSimpleItem(const QGeoCoordinate& coordinate, int command,
                                                  int visualItemIndex, bool makeCurrentItem);
    void _insertComplexItemWorker(const QGeoCoordinate& mapCenterCoordinate, VisualMissionItem* item,
                                  int visualItemIndex, bool makeCurrentItem);
    // What every insert does once its item is in the list.
    void _finishInsert(const QGeoCoordinate& clickCoordinate, int index, bool makeCurrentItem);
    // The index it went to.
    int _insertItem(VisualMissionItem* item, int visualItemIndex);
    void _setTakeoffMissionItem(TakeoffMissionItem* takeoffMissionItem);
    void _tidyCameraSectionAfterLastTransect();
    bool _gimbalPitchSupported() const;
    bool _isLandingItem(VisualMissionItem* item) const;
    void _emitInsertRuleSignals();
    // Makes the item at the index the one current item; the insert rules
    // are those at its sequence number. Where an empty pattern and the item
    // after it share a number, the index tells which of them was chosen.
    void _setCurrentPlanViewIndex(int visualItemIndex);
    // The insert rule pass for the sequence number, with the item at the
    // index (-1 for none) made current.
    void _updateCurrentPlanView(int sequenceNumber, int currentIndex);
    int _vehicleClass() const;
    static bool _beginsROI(VisualMissionItem* item);
    static bool _endsROI(VisualMissionItem* item);
    // What the insert rules read of one item.
    struct InsertRuleFacts {
        int sequenceNumber = 0;
        bool simple = false;
        bool takeoff = false;
        bool landing = false;
        bool beginsROI = false;
        bool endsROI = false;
        bool flownCoordinate = false;
        bool operator==(const InsertRuleFacts& other) const;
    };
    InsertRuleFacts _readInsertRuleFacts(VisualMissionItem* item) const;
    // Brings the kept facts up to the list, reading again only those that
    // may differ from what the last rule pass read.
    void _refreshInsertRuleFacts();
    // What the passes keep of the items is up to date but for the items
    // touched since (and the items now at other indexes, which they find by
    // comparing pointers): each pass keeps a set of its own, and takes the
    // indexes of its items from it. None when there are too many to look
    // up one by one: the pass then reads every item again.
    void _routeItemTouched(const QObject* item);
    void _forgetRouteItems();
    std::optional<std::vector<int>> _takeTouchedIndexes(QSet<const QObject*>& touched) const;
    // Each look-up runs over the list: beyond a few items, reading every
    // item again costs less.
    static constexpr int _touchedLookUpLimit = 16;

    // Mission files, MissionControllerFiles.cpp.
    // What a mission reader changes before it reads the items.
    struct LoadSnapshot {
        TavrionQmlGlobal::AltMode globalAltitudeMode;
        QVariant firmwareClass;
        QVariant vehicleClass;
        QVariant cruiseSpeed;
        QVariant hoverSpeed;
        int firmwareType;
        int vehicleType;
    };
    // A load running in steps: the list it fills and where it stands.
    struct PendingLoad {
        LoadSnapshot snapshot;
        QmlObjectListModel* visualItems = nullptr;
        QJsonArray items;
        int next = 0;
        int nextSequenceNumber = 1;
    };
    LoadSnapshot _takeLoadSnapshot() const;
    void _restoreLoadSnapshot(const LoadSnapshot& snapshot);
    // Reads into a new list and adopts it; a failure leaves the plan as it was.
    bool _loadIntoNewList(const std::function<bool(QmlObjectListModel*, QString&)>& reader, QString& errorString);
    // A list that failed to load goes, and the plan is as it was before.
    void _abandonLoadedList(QmlObjectListModel* loadedItems, const LoadSnapshot& snapshot);
    void _endPendingLoad(bool loaded, const QString& loadError);
    bool _loadJsonMissionFileV1(const QJsonObject& json, QmlObjectListModel* visualItems, QString& errorString);
    bool _loadJsonMissionFileV2(const QJsonObject& json, QmlObjectListModel* visualItems, QString& errorString);
    // What a version 2 block sets up before its items: the vehicle, the
    // planned home and the settings item.
    bool _beginJsonMissionFileV2(const QJsonObject& json, QmlObjectListModel* visualItems, QString& errorString);
    bool _loadJsonItem(const QJsonArray& items, int index, int& nextSequenceNumber, QmlObjectListModel* visualItems,
                       QString& errorString);
    bool _loadTextMission(QTextStream& stream, QmlObjectListModel* visualItems, QString& errorString);
    bool _applyFileVehicle(const QJsonObject& json, QString& errorString);
    bool _loadComplexItem(const QJsonObject& itemObject, int& nextSequenceNumber, QmlObjectListModel* visualItems,
                          QString& errorString);
    bool _resolveJumpTargets(QmlObjectListModel* visualItems, QString& errorString) const;
    SimpleMissionItem* _loadSimpleItem(const QJsonObject& itemObject, int sequenceNumber,
                                       QmlObjectListModel* visualItems, QString& errorString);
    // A loaded take-off command becomes a take-off item read from the same record.
    SimpleMissionItem* _replaceTakeoffCommand(SimpleMissionItem* item, QmlObjectListModel* visualItems,
                                              const std::function<bool(TakeoffMissionItem*)>& load);
    void _adoptLoadedItems(QmlObjectListModel* loaded);
    void _askForMissingTerrainHeights();
    void _itemAskingForTerrainChanged(const VisualMissionItem* item, bool asking);
    void _reportTerrainFailureOnceAnswered();
    void _scanForAdditionalSettings(QmlObjectListModel* visualItems, PlanMasterController* masterController);

    // Jumps, MissionControllerJumps.cpp. A jump holds the item it jumps to
    // and the place within it (a number may name a command inside a
    // pattern or among a waypoint's sections), and its number follows that
    // item through every renumbering. A number that names no item yet, past
    // the end of the mission, takes the item that comes to hold it.
    struct JumpTarget {
        QPointer<SimpleMissionItem> jump;
        QPointer<VisualMissionItem> item;
        // The key it is listed under in _jumpsByItem, kept while the item
        // may already be gone.
        const QObject* listedUnder = nullptr;
        int offset = 0;
        // It had an item: one gone since leaves the jump without a number.
        bool held = false;
        QMetaObject::Connection numberSet;
    };
    // With bindNow the jump takes its target by its number at once, else at
    // the end of the renumbering that follows.
    void _addJump(SimpleMissionItem* jump, bool bindNow);
    void _dropJump(const QObject* jump);
    void _forgetJumps();
    void _bindJumpTarget(JumpTarget& target);
    void _setJumpItem(JumpTarget& target, VisualMissionItem* item);
    void _jumpNumberSet(SimpleMissionItem* jump);
    // A removed jump goes; a jump to the removed item loses it.
    void _jumpItemRemoved(const QObject* removed);
    void _followJumpTargets();
    void _followJumpPlace(const JumpTarget& target);
    // No number leaves the jump without a target.
    void _writeJumpNumber(SimpleMissionItem* jump, std::optional<int> number);

    // Vehicle transfers, MissionControllerVehicle.cpp.
    // Logs and refuses a transfer while offline or while one runs.
    bool _transferAllowed(const char* operation) const;
    // Whether the vehicle's mission holds the home position as item 0; else
    // its numbering is one below the plan's.
    bool _homeIsItemZero() const;
    QGeoCoordinate _homeForMissionWithoutHome() const;
    void _awaitVehicleHome(MissionSettingsItem* settingsItem);
    VisualMissionItem* _itemFromVehicle(const MissionItem& missionItem, MissionSettingsItem* settingsItem);
    static void _convertToMissionItems(QmlObjectListModel* visualItems, QList<MissionItem*>& missionItems,
                                       QObject* parent);

    // Flight path and statistics, MissionControllerFlightPath.cpp.
    void _clearFlightStatus();
    FlightPathSegment* _makeSegment(const ItemPair& pair, bool terrainFrame);
    FlightPathSegment* _takeOrMakeSegment(SegmentHash& previousTable, const ItemPair& pair, bool terrainFrame);
    FlightPathSegment* _finalArrowSegment(SegmentHash& previousTable, const ItemPair& pair);
    void _accumulateLeg(bool inHover, double hoverTime, double cruiseTime, double extraTime, double distance,
                        int sequenceNumber);
    void _addHoverLeg(double time, double distance, int sequenceNumber);
    void _addCruiseLeg(double time, double distance, int sequenceNumber);
    void _updateBatteryNeeds(int sequenceNumber);
    // Takes the manager vehicle's list as the mission it holds, when the
    // plan now numbers its items as that list does and the vehicle has
    // reported no other mission since.
    void _learnVehicleMission(const QList<MissionItem*>& vehicleItems);
    void _applySpecifiedSpeedAndVTOLMode(VisualMissionItem* item);
    void _applyGimbal(VisualMissionItem* item);
    void _updateAltitudePercents();
    struct Leg {
        double altDifference = 0;
        double azimuth = 0;
        double distance = 0;
    };
    static Leg _legFromPrevious(VisualMissionItem* item, VisualMissionItem* previous);

    Vehicle* const _controllerVehicle;
    Vehicle* _managerVehicle;
    MissionManager* _missionManager;
    QList<QMetaObject::Connection> _managerConnections;
    // A read left the take-off point empty: the manager vehicle's home,
    // once it comes, fills it unless the pilot set one meanwhile.
    QMetaObject::Connection _vehicleHomeWait;
    int _missionItemCount = 0;
    // This controller asked for the next read result (a read or a removal).
    bool _itemsRequested = false;
    // This controller's upload runs: only its success makes the plan clean.
    bool _sendRequested = false;
    // The mission the manager vehicle holds, in the form missionImage gives
    // the plan's items, while this plan knows it; and that of the upload
    // running.
    std::optional<QByteArray> _vehicleMission;
    QByteArray _missionBeingSent;
    double _progressPct = 0;
    QmlObjectListModel* _visualItems;
    MissionSettingsItem* _settingsItem = nullptr;
    PlanViewSettings* const _planViewSettings;
    // The segment ending at each item, by (previous flown item, item).
    SegmentHash _flightPathSegmentHashTable;
    QmlObjectListModel _simpleFlightPathSegments;
    QmlObjectListModel _directionArrows;
    QmlObjectListModel _incompleteComplexItemLines;
    QVariantList _waypointPath;
    MissionFlightStatus _missionFlightStatus;
    // Every insert, removal and pass re-arms it: a run of them moves its
    // deadline instead of restarting a timer each.
    SettleTimer _updateTimer{updateTimeoutMs};
    // The items of the plan whose terrain questions are under way. A failed
    // question is told once none is left: a failing elevation service fails
    // them batch by batch, and all of them are one failure of the plan.
    QSet<const VisualMissionItem*> _itemsAskingForTerrain;
    bool _terrainFailureUntold = false;
    TavGeoBoundingCube _travelBoundingCube;
    QGeoCoordinate _takeoffCoordinate;
    double _minAMSLAltitude = 0;
    double _maxAMSLAltitude = 0;
    bool _missionContainsVTOLTakeoff = false;
    bool _inRenumbering = false;
    // A plan holds tens of thousands of jumps: each is found, dropped and
    // unbound by key, never by a scan. A list keeps the order they came in
    // and the targets' places, which the indexes below point at.
    std::list<JumpTarget> _jumpTargets;
    QHash<const QObject*, std::list<JumpTarget>::iterator> _jumpTargetOf;
    QHash<const QObject*, QSet<JumpTarget*>> _jumpsByItem;
    // The jumps' numbers are being written from their targets, not set.
    bool _writingJumpNumbers = false;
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
    // The facts the last rule pass read, by visual index, beside the item
    // they were read from: the pass runs over every item after every
    // whole-route edit, and a waypoint's facts cost command-table lookups.
    // A waypoint's facts are read again when it is new at its index or was
    // touched (its route fields or its flight mode changed); other items at
    // every pass. The vehicle's types choose the command table.
    struct KnownInsertRuleFacts {
        VisualMissionItem* item = nullptr;
        InsertRuleFacts facts;
        // Read by the latest pass.
        bool fresh = false;
    };
    std::vector<KnownInsertRuleFacts> _knownInsertRuleFacts;
    int _knownInsertRuleFirmwareType = -1;
    int _knownInsertRuleVehicleType = -1;
    // The items the last rule pass made current: no other item of the list
    // is, but for those read again.
    QList<QPointer<VisualMissionItem>> _currentItems;
    // The simple items touched since each pass last looked, new ones among
    // them. Only compared with the items of the list, never read through.
    QSet<const QObject*> _touchedSinceRouteChanges;
    QSet<const QObject*> _touchedSinceInsertRules;
    // The route stamps routeChangesSince() last found, by position, the
    // items it found them of, and the number of that call.
    QVector<double> _reportedRouteStamps;
    QVector<const QObject*> _reportedRouteItems;
    double _routeChangesCall = 0;
    TavrionQmlGlobal::AltMode _globalAltitudeMode = TavrionQmlGlobal::AltitudeModeRelative;
    static constexpr int _defaultLoadStepBudgetMs = 40;
    std::unique_ptr<PendingLoad> _pendingLoad;
    int _loadStepBudgetMs = _defaultLoadStepBudgetMs;
    QTimer _loadStepTimer;
};
