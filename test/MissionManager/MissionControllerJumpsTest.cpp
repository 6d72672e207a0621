#include "MissionController.h"

#include "CameraCalc.h"
#include "ElevationTestService.h"
#include "MissionItem.h"
#include "PlanItemTestPlan.h"
#include "SimpleMissionItem.h"
#include "SpeedSection.h"
#include "SurveyComplexItem.h"
#include "TavMapPolygon.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavrionQmlGlobal.h"
#include "TestHttpServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace ElevationTestTiles;

namespace {

// Stepped ground (steppedHeight): a terrain-following survey across it adds
// points of its own.
constexpr int jumpTileX = 18170;
constexpr int jumpTileY = 13720;
// What the vehicle flies at, other than the speed a loaded survey was laid
// out for: the first flight-status pass lays it out again.
constexpr double fileCruiseSpeed = 12;
// The survey's stored items fall short of what this program lays out.
constexpr int droppedSurveyItems = 2;

QGeoCoordinate jumpCell(int row, int column)
{
    return cellCentre(jumpTileX, jumpTileY, row, column);
}

QJsonObject withoutLastSurveyItems(QJsonObject block)
{
    QJsonArray items = block["items"].toArray();
    for (int index = 0; index < items.count(); ++index) {
        QJsonObject item = items[index].toObject();
        if (item["complexItemType"].toString() != QLatin1String("survey")) {
            continue;
        }
        QJsonObject transects = item["TransectStyleComplexItem"].toObject();
        QJsonArray surveyItems = transects["Items"].toArray();
        for (int dropped = 0; dropped < droppedSurveyItems; ++dropped) {
            surveyItems.removeLast();
        }
        transects["Items"] = surveyItems;
        // Laid out for another speed than the vehicle's.
        transects.remove("TerrainFlightSpeed");
        item["TransectStyleComplexItem"] = transects;
        items[index] = item;
    }
    block["items"] = items;
    block["cruiseSpeed"] = fileCruiseSpeed;
    return block;
}

} // namespace

// An item that holds more than one command, the command within it a jump
// names, and how it loses and regains that command.
struct ItemPlace {
    std::function<VisualMissionItem*(MissionController*)> item;
    int offset;
    std::function<void(VisualMissionItem*)> shrink;
    std::function<void(VisualMissionItem*)> restore;
};
Q_DECLARE_METATYPE(ItemPlace)

// A struct, not the function type: other tests declare that type already.
struct PlanEdit {
    std::function<void(MissionController*)> apply;
};
Q_DECLARE_METATYPE(PlanEdit)

// A jump holds the item it jumps to: its number follows that item through
// every renumbering, and one whose item is removed is left without a target
// and keeps the plan from being ready. Against a fixed-wing plan of a
// waypoint, a survey, the target waypoint and a jump to it, whose survey was
// stored with fewer items than this program lays out.
class MissionControllerJumpsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void jumpFollowsTheSurveyLaidOutAgain_data();
    void jumpFollowsTheSurveyLaidOutAgain();
    void jumpFollowsEdits_data();
    void jumpFollowsEdits();
    void removedTargetLeavesTheJumpWithoutATarget();
    void placeGoneFromItsItemLeavesTheJumpWithoutATarget_data();
    void placeGoneFromItsItemLeavesTheJumpWithoutATarget();
    void numberSetByTheUserFollowsItsItem();
    void removedItemTakesOnlyItsOwnJumpsTargets();

private:
    // Loads the plan described above; the survey follows the terrain or
    // flies at a relative altitude. Stepped, the plan is opened from a
    // file as the route planner opens it.
    void _loadPlan(int distanceMode, bool stepped = false);
    bool _openInSteps(const QJsonObject& missionBlock);
    // Waits until the survey has been laid out again after the load and,
    // following the terrain, until its heights arrived.
    void _waitForSurveyLaidOut(int distanceMode);
    void _verifyJumpReachesTarget();

    TestHttpServer _server;
    std::unique_ptr<PlanMasterController> _plan;
    MissionController* _mission = nullptr;
    QPointer<SurveyComplexItem> _survey;
    QPointer<SimpleMissionItem> _target;
    QPointer<SimpleMissionItem> _jump;
    int _loadedTargetNumber = 0;
    int _savedTargetNumber = 0;
};

void MissionControllerJumpsTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
    ElevationTestService::serve(_server, jumpTileX, jumpTileY, steppedHeight);
}

void MissionControllerJumpsTest::cleanupTestCase()
{
    _plan.reset();
    ElevationTestService::stop();
}

void MissionControllerJumpsTest::init()
{
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
    _mission = _plan->missionController();
}

void MissionControllerJumpsTest::cleanup()
{
    _plan.reset();
    _mission = nullptr;
}

void MissionControllerJumpsTest::_loadPlan(int distanceMode, bool stepped)
{
    _mission->visualItems()->value<VisualMissionItem>(0)->setCoordinate(jumpCell(30, 5));
    _mission->insertSimpleMissionItem(jumpCell(35, 5), -1);
    auto* survey = qobject_cast<SurveyComplexItem*>(
        _mission->insertComplexMissionItem(QLatin1String(SurveyComplexItem::name), jumpCell(40, 5), -1));
    survey->cameraCalc()->setDistanceMode(distanceMode);
    survey->cameraCalc()->distanceToSurface()->setRawValue(50);
    survey->cameraCalc()->adjustedFootprintSide()->setRawValue(100);
    survey->cameraCalc()->adjustedFootprintFrontal()->setRawValue(25);
    survey->gridAngle()->setRawValue(90);
    survey->surveyAreaPolygon()->appendVertices({jumpCell(40, 5), jumpCell(60, 5), jumpCell(60, 95), jumpCell(40, 95)});
    survey->setWizardMode(false);
    auto* target = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(jumpCell(70, 50), -1));
    auto* jump = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(jumpCell(75, 50), -1));
    jump->setCommand(MAV_CMD_DO_JUMP);
    jump->missionItem().setParam1(target->sequenceNumber());
    jump->missionItem().setParam2(2);
    QTRY_COMPARE_WITH_TIMEOUT(survey->readyForSaveState(), VisualMissionItem::ReadyForSave, TavTestWaits::arrivalMs);
    _savedTargetNumber = target->sequenceNumber();

    QJsonObject block;
    _mission->save(block);
    if (stepped) {
        QVERIFY(_openInSteps(withoutLastSurveyItems(block)));
    } else {
        QString errorString;
        QVERIFY2(_mission->load(withoutLastSurveyItems(block), errorString), qPrintable(errorString));
    }
    QmlObjectListModel* items = _mission->visualItems();
    QCOMPARE(items->count(), 5);
    _survey = items->value<SurveyComplexItem>(2);
    _target = items->value<SimpleMissionItem>(3);
    _jump = items->value<SimpleMissionItem>(4);
    QVERIFY(_survey && _target && _jump);
    // As the file numbers them, before the survey is laid out again.
    _loadedTargetNumber = _target->sequenceNumber();
    QCOMPARE(_loadedTargetNumber, _savedTargetNumber - droppedSurveyItems);
    QCOMPARE(int(_jump->missionItem().param1()), _loadedTargetNumber);
}

bool MissionControllerJumpsTest::_openInSteps(const QJsonObject& missionBlock)
{
    QJsonObject plan = _plan->saveToJson().object();
    plan["mission"] = missionBlock;
    QTemporaryDir dir;
    const QString path = dir.filePath("jump.plan");
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(plan).toJson()) <= 0) {
        return false;
    }
    file.close();
    QSignalSpy openedSpy(_plan.get(), &PlanMasterController::fileOpened);
    if (!_plan->openFile(path)) {
        return false;
    }
    return (openedSpy.count() > 0 || openedSpy.wait(TavTestWaits::arrivalMs)) && openedSpy.last().first().toBool();
}

void MissionControllerJumpsTest::_waitForSurveyLaidOut(int distanceMode)
{
    QTRY_VERIFY_WITH_TIMEOUT(_target->sequenceNumber() != _loadedTargetNumber, TavTestWaits::arrivalMs);
    if (distanceMode == TavrionQmlGlobal::AltitudeModeCalcAboveTerrain) {
        QTRY_COMPARE_WITH_TIMEOUT(_survey->readyForSaveState(), VisualMissionItem::ReadyForSave,
                                  TavTestWaits::arrivalMs);
    }
}

// What is saved and what is sent jump to the target, under its number now.
void MissionControllerJumpsTest::_verifyJumpReachesTarget()
{
    QCOMPARE(int(_jump->missionItem().param1()), _target->sequenceNumber());
    QCOMPARE(_jump->readyForSaveState(), VisualMissionItem::ReadyForSave);

    QObject owner;
    const QList<MissionItem*> sent = _mission->missionItemsToSend(&owner);
    const MissionItem* sentJump = sent.at(_jump->sequenceNumber());
    QCOMPARE(sentJump->command(), int(MAV_CMD_DO_JUMP));
    const MissionItem* sentTarget = sent.at(int(sentJump->param1()));
    QCOMPARE(sentTarget->sequenceNumber(), int(sentJump->param1()));
    QCOMPARE(sentTarget->command(), int(MAV_CMD_NAV_WAYPOINT));
    QVERIFY(sentTarget->coordinate().distanceTo(_target->coordinate()) < 0.01);

    QJsonObject block;
    _mission->save(block);
    const QJsonArray savedItems = block["items"].toArray();
    const int savedJumpTarget = savedItems.last().toObject()["params"].toArray()[0].toInt();
    int named = 0;
    for (const QJsonValue& value : savedItems) {
        const QJsonObject item = value.toObject();
        if (item.contains("doJumpId") && item["doJumpId"].toInt() == savedJumpTarget) {
            const QJsonArray params = item["params"].toArray();
            QCOMPARE(QGeoCoordinate(params[4].toDouble(), params[5].toDouble()).distanceTo(_target->coordinate()) <
                         0.01,
                     true);
            ++named;
        }
    }
    QCOMPARE(named, 1);
}

void MissionControllerJumpsTest::jumpFollowsTheSurveyLaidOutAgain_data()
{
    QTest::addColumn<int>("distanceMode");
    QTest::addColumn<bool>("stepped");

    for (const bool stepped : {false, true}) {
        const char* const how = stepped ? ", opened in steps" : "";
        QTest::addRow("for the vehicle's speed%s", how) << int(TavrionQmlGlobal::AltitudeModeRelative) << stepped;
        QTest::addRow("for the vehicle's speed, then the terrain heights%s", how)
            << int(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain) << stepped;
    }
}

void MissionControllerJumpsTest::jumpFollowsTheSurveyLaidOutAgain()
{
    QFETCH(int, distanceMode);
    QFETCH(bool, stepped);
    _loadPlan(distanceMode, stepped);
    QVERIFY(!QTest::currentTestFailed());
    _waitForSurveyLaidOut(distanceMode);
    QVERIFY(!QTest::currentTestFailed());
    if (distanceMode == TavrionQmlGlobal::AltitudeModeRelative) {
        QCOMPARE(_target->sequenceNumber(), _savedTargetNumber);
    }
    _verifyJumpReachesTarget();
}

void MissionControllerJumpsTest::jumpFollowsEdits_data()
{
    QTest::addColumn<PlanEdit>("edit");

    QTest::newRow("a waypoint inserted before the target") << PlanEdit{[](MissionController* mission) {
        mission->insertSimpleMissionItem(jumpCell(36, 5), 1);
    }};
    QTest::newRow("a waypoint inserted between target and jump") << PlanEdit{[](MissionController* mission) {
        mission->insertSimpleMissionItem(jumpCell(72, 50), 4);
    }};
    QTest::newRow("the first waypoint removed") << PlanEdit{[](MissionController* mission) {
        mission->removeVisualItem(1);
    }};
    QTest::newRow("the survey removed") << PlanEdit{[](MissionController* mission) {
        mission->removeVisualItem(2);
    }};
    QTest::newRow("the survey emptied") << PlanEdit{[](MissionController* mission) {
        mission->visualItems()->value<SurveyComplexItem>(2)->surveyAreaPolygon()->clear();
    }};
    QTest::newRow("a speed set at the first waypoint") << PlanEdit{[](MissionController* mission) {
        auto* speedSection =
            qobject_cast<SpeedSection*>(mission->visualItems()->value<SimpleMissionItem>(1)->speedSection());
        speedSection->setSpecifyFlightSpeed(true);
    }};
}

void MissionControllerJumpsTest::jumpFollowsEdits()
{
    QFETCH(PlanEdit, edit);
    _loadPlan(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    _waitForSurveyLaidOut(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    edit.apply(_mission);
    _verifyJumpReachesTarget();
}

void MissionControllerJumpsTest::removedTargetLeavesTheJumpWithoutATarget()
{
    _loadPlan(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    _waitForSurveyLaidOut(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    const int removedNumber = _target->sequenceNumber();
    _mission->removeVisualItem(3);
    // The jump now stands where its target stood: it must not jump to
    // itself, nor to whatever comes to hold the number.
    QCOMPARE(_jump->sequenceNumber(), removedNumber);
    QVERIFY(std::isnan(_jump->missionItem().param1()));
    QCOMPARE(_jump->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);
    QCOMPARE(_plan->readyForSaveState(), int(VisualMissionItem::NotReadyForSaveData));
    _mission->insertSimpleMissionItem(jumpCell(70, 50), 3);
    QVERIFY(std::isnan(_jump->missionItem().param1()));
    QCOMPARE(_plan->readyForSaveState(), int(VisualMissionItem::NotReadyForSaveData));

    // Given a number again, it jumps there.
    _target = _mission->visualItems()->value<SimpleMissionItem>(3);
    _jump->missionItem().setParam1(_target->sequenceNumber());
    _mission->insertSimpleMissionItem(jumpCell(36, 5), 1);
    _verifyJumpReachesTarget();
}

void MissionControllerJumpsTest::placeGoneFromItsItemLeavesTheJumpWithoutATarget_data()
{
    QTest::addColumn<ItemPlace>("place");

    const auto setSpeed = [](bool specify) {
        return [specify](VisualMissionItem* item) {
            qobject_cast<SpeedSection*>(qobject_cast<SimpleMissionItem*>(item)->speedSection())
                ->setSpecifyFlightSpeed(specify);
        };
    };
    QTest::newRow("the speed command after a waypoint, its speed turned off")
        << ItemPlace{[](MissionController* mission) { return mission->visualItems()->value<VisualMissionItem>(1); },
                     1, setSpeed(false), setSpeed(true)};
    QTest::newRow("a transect point of the survey, the survey emptied")
        << ItemPlace{[](MissionController* mission) { return mission->visualItems()->value<VisualMissionItem>(2); },
                     3,
                     [](VisualMissionItem* item) {
                         qobject_cast<SurveyComplexItem*>(item)->surveyAreaPolygon()->clear();
                     },
                     [](VisualMissionItem* item) {
                         TavMapPolygon* area = qobject_cast<SurveyComplexItem*>(item)->surveyAreaPolygon();
                         area->clear();
                         area->appendVertices(
                             {jumpCell(40, 5), jumpCell(60, 5), jumpCell(60, 95), jumpCell(40, 95)});
                     }};
}

// Where the item no longer holds the command jumped to, the number would
// name a later item: the jump is left without one until the command is back.
void MissionControllerJumpsTest::placeGoneFromItsItemLeavesTheJumpWithoutATarget()
{
    QFETCH(ItemPlace, place);
    _loadPlan(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    _waitForSurveyLaidOut(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    VisualMissionItem* item = place.item(_mission);
    place.restore(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->lastSequenceNumber() >= item->sequenceNumber() + place.offset,
                             TavTestWaits::arrivalMs);
    _jump->missionItem().param1Fact()->setRawValue(item->sequenceNumber() + place.offset);
    QCOMPARE(_jump->readyForSaveState(), VisualMissionItem::ReadyForSave);

    place.shrink(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->lastSequenceNumber() < item->sequenceNumber() + place.offset,
                             TavTestWaits::arrivalMs);
    QVERIFY2(std::isnan(_jump->missionItem().param1()),
             qPrintable(QStringLiteral("the jump names %1").arg(_jump->missionItem().param1())));
    QCOMPARE(_jump->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);
    QCOMPARE(_plan->readyForSaveState(), int(VisualMissionItem::NotReadyForSaveData));

    place.restore(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->lastSequenceNumber() >= item->sequenceNumber() + place.offset,
                             TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(item->readyForSaveState(), VisualMissionItem::ReadyForSave, TavTestWaits::arrivalMs);
    QCOMPARE(int(_jump->missionItem().param1()), item->sequenceNumber() + place.offset);
    QCOMPARE(_jump->readyForSaveState(), VisualMissionItem::ReadyForSave);
}

// The number the user writes names the item that holds it then; later
// edits keep the jump on that item.
void MissionControllerJumpsTest::numberSetByTheUserFollowsItsItem()
{
    _loadPlan(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    _waitForSurveyLaidOut(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    _target = _mission->visualItems()->value<SimpleMissionItem>(1);
    const int written = _target->sequenceNumber();
    _jump->missionItem().param1Fact()->setRawValue(written);
    _mission->insertSimpleMissionItem(jumpCell(32, 5), 1);
    QCOMPARE(_target->sequenceNumber(), written + 1);
    QCOMPARE(int(_jump->missionItem().param1()), written + 1);

    // A number past the end names no item yet: it is kept, and names the
    // item that comes to hold it.
    const int pastTheEnd = _jump->lastSequenceNumber() + 2;
    _jump->missionItem().param1Fact()->setRawValue(pastTheEnd);
    QCOMPARE(int(_jump->missionItem().param1()), pastTheEnd);
    _mission->insertSimpleMissionItem(jumpCell(80, 50), -1);
    _mission->insertSimpleMissionItem(jumpCell(85, 50), -1);
    _target = _mission->visualItems()->value<SimpleMissionItem>(_mission->visualItems()->count() - 1);
    QCOMPARE(_target->sequenceNumber(), pastTheEnd);
    _mission->insertSimpleMissionItem(jumpCell(36, 5), 1);
    QCOMPARE(int(_jump->missionItem().param1()), _target->sequenceNumber());
}

// Several jumps share an item, one moves to another item and back, one is
// removed: removing the shared item then leaves only the jumps still on it
// without a target, and the others keep following theirs.
void MissionControllerJumpsTest::removedItemTakesOnlyItsOwnJumpsTargets()
{
    _loadPlan(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    _waitForSurveyLaidOut(TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(!QTest::currentTestFailed());
    QmlObjectListModel* items = _mission->visualItems();
    const QPointer<SimpleMissionItem> firstWaypoint = items->value<SimpleMissionItem>(1);
    const auto addJump = [this](VisualMissionItem* to) {
        auto* jump = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(jumpCell(80, 50), -1));
        jump->setCommand(MAV_CMD_DO_JUMP);
        jump->missionItem().param1Fact()->setRawValue(to->sequenceNumber());
        return QPointer<SimpleMissionItem>(jump);
    };
    const QPointer<SimpleMissionItem> removedJump = addJump(_target);
    const QPointer<SimpleMissionItem> movedJump = addJump(firstWaypoint);
    movedJump->missionItem().param1Fact()->setRawValue(_target->sequenceNumber());
    movedJump->missionItem().param1Fact()->setRawValue(firstWaypoint->sequenceNumber());
    QCOMPARE(int(removedJump->missionItem().param1()), _target->sequenceNumber());

    _mission->removeVisualItem(items->indexOf(removedJump));
    _mission->removeVisualItem(items->indexOf(_target));
    QVERIFY(std::isnan(_jump->missionItem().param1()));
    QCOMPARE(int(movedJump->missionItem().param1()), firstWaypoint->sequenceNumber());

    const int waypointNumber = firstWaypoint->sequenceNumber();
    _mission->insertSimpleMissionItem(jumpCell(32, 5), 1);
    QVERIFY(firstWaypoint->sequenceNumber() > waypointNumber);
    QCOMPARE(int(movedJump->missionItem().param1()), firstWaypoint->sequenceNumber());
    QCOMPARE(movedJump->readyForSaveState(), VisualMissionItem::ReadyForSave);
    QVERIFY(std::isnan(_jump->missionItem().param1()));
}

TAV_REGISTER_APP_TEST(MissionControllerJumpsTest)

#include "MissionControllerJumpsTest.moc"
