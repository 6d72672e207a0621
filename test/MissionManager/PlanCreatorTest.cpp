/*
 * Runs the plan creators of a plan master over a plan that already holds two waypoints and checks
 * the mission they leave behind. A case builds its plan with _planWithItems, picks a creator by
 * name and calls createPlan around mapCentre. The result is judged mainly by the class names of
 * the visual items in order, so leftovers, missing items and a wrong order all show in one
 * comparison. The creators' names and pictures are checked separately, by index.
 */
#include "PlanCreator.h"

#include "MissionController.h"
#include "PlanItemTestPlan.h"
#include "SimpleMissionItem.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "VisualMissionItem.h"

#include <QFile>
#include <QImage>
#include <QTest>

namespace {

const QGeoCoordinate mapCentre(47.397, 8.545);

// Searches by the name the creator reports, which may contain spaces: "Corridor Scan" here, while
// its picture is filed under "CorridorScan". Gives null when no creator has the name.
PlanCreator* creatorNamed(PlanMasterController& plan, const QString& name)
{
    QmlObjectListModel* creators = plan.planCreators();
    for (int index = 0; index < creators->count(); ++index) {
        if (creators->value<PlanCreator>(index)->name() == name) {
            return creators->value<PlanCreator>(index);
        }
    }
    return nullptr;
}

// Takes the class name from each object's meta-object, so the list shows the actual derived
// classes in mission order, with the settings item first.
QStringList itemClasses(MissionController& missionController)
{
    QStringList classes;
    QmlObjectListModel* items = missionController.visualItems();
    for (int index = 0; index < items->count(); ++index) {
        classes.append(QLatin1String(items->get(index)->metaObject()->className()));
    }
    return classes;
}

} // namespace

// The plan creators of a plan master: their names and pictures, and the
// plans they lay out over a plan that already held items.
class PlanCreatorTest : public QObject
{
    Q_OBJECT

private slots:
    void creatorsShowTheirPictures();
    void patternPlansReplaceThePlan_data();
    void patternPlansReplaceThePlan();
    void blankLeavesTheSettingsItem();
    void structureScanPlanAwaitsItsSetUp();

private:
    // A started plan holding two waypoints.
    std::unique_ptr<PlanMasterController> _planWithItems(int vehicleType);
};

std::unique_ptr<PlanMasterController> PlanCreatorTest::_planWithItems(int vehicleType)
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, vehicleType);
    MissionController* missionController = plan->missionController();
    // The two old waypoints lie 100 m and 200 m north of the centre on which the creators are then
    // run.
    missionController->insertSimpleMissionItem(mapCentre.atDistanceAndAzimuth(100, 0), -1, false);
    missionController->insertSimpleMissionItem(mapCentre.atDistanceAndAzimuth(200, 0), -1, true);
    return plan;
}

void PlanCreatorTest::creatorsShowTheirPictures()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QmlObjectListModel* creators = plan->planCreators();
    // Checked before the loop, which uses the same index into the four kinds; a fifth creator
    // would run past the end of that list.
    QCOMPARE(creators->count(), 4);
    const QStringList kinds = {"Blank", "Survey", "CorridorScan", "StructureScan"};
    for (int index = 0; index < creators->count(); ++index) {
        const QString image = creators->value<PlanCreator>(index)->imageResource();
        // The order of the creators matters here: index 2 must give
        // "/qmlimages/PlanCreator/CorridorScanPlanCreator.png".
        QCOMPARE(image, QStringLiteral("/qmlimages/PlanCreator/%1PlanCreator.png").arg(kinds[index]));
        // The leading colon turns the path into a Qt resource name. A null image means that the
        // resource is absent or cannot be decoded.
        QVERIFY2(!QImage(QLatin1Char(':') + image).isNull(), qPrintable(image));
    }
}

void PlanCreatorTest::patternPlansReplaceThePlan_data()
{
    QTest::addColumn<QString>("creator");
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QStringList>("classes");

    QTest::newRow("survey, multi-rotor")
        << "Survey" << int(MAV_TYPE_QUADROTOR)
        << QStringList({"MissionSettingsItem", "TakeoffMissionItem", "SurveyComplexItem", "SimpleMissionItem"});
    // The fixed wing row is the one that ends in a landing pattern, where the multi-rotor rows end
    // in a simple item.
    QTest::newRow("corridor scan, fixed wing") << "Corridor Scan" << int(MAV_TYPE_FIXED_WING)
                                               << QStringList({"MissionSettingsItem", "TakeoffMissionItem",
                                                               "CorridorScanComplexItem",
                                                               "FixedWingLandingComplexItem"});
    QTest::newRow("structure scan, multi-rotor") << "Structure Scan" << int(MAV_TYPE_HEXAROTOR)
                                                 << QStringList({"MissionSettingsItem", "TakeoffMissionItem",
                                                                 "StructureScanComplexItem", "SimpleMissionItem"});
}

void PlanCreatorTest::patternPlansReplaceThePlan()
{
    QFETCH(QString, creator);
    QFETCH(int, vehicleType);
    QFETCH(QStringList, classes);

    auto plan = _planWithItems(vehicleType);
    MissionController* missionController = plan->missionController();
    PlanCreator* planCreator = creatorNamed(*plan, creator);
    QVERIFY(planCreator);
    planCreator->createPlan(mapCentre);

    // Compares the whole list: had the old waypoints survived, two more SimpleMissionItem entries
    // would appear in it.
    QCOMPARE(itemClasses(*missionController), classes);
    QmlObjectListModel* items = missionController->visualItems();
    // The take-off is the current item; a multi-rotor lands by returning to launch.
    QVERIFY(items->value<VisualMissionItem>(1)->isCurrentItem());
    QCOMPARE(missionController->currentPlanViewSeqNum(), items->value<VisualMissionItem>(1)->sequenceNumber());
    // For the fixed wing row item 3 is a landing pattern, so the cast gives null and the command
    // check is skipped.
    if (auto* landing = items->value<SimpleMissionItem>(3)) {
        QCOMPARE(landing->command(), int(MAV_CMD_NAV_RETURN_TO_LAUNCH));
    }
}

void PlanCreatorTest::blankLeavesTheSettingsItem()
{
    auto plan = _planWithItems(MAV_TYPE_QUADROTOR);
    creatorNamed(*plan, QStringLiteral("Blank"))->createPlan(mapCentre);
    // The settings item must be all that is left: the two waypoints go and no take-off is added.
    QCOMPARE(itemClasses(*plan->missionController()), QStringList({"MissionSettingsItem"}));
}

void PlanCreatorTest::structureScanPlanAwaitsItsSetUp()
{
    auto plan = _planWithItems(MAV_TYPE_QUADROTOR);
    creatorNamed(*plan, QStringLiteral("Structure Scan"))->createPlan(mapCentre);
    // Index 2 follows the settings item and the take-off, the order that the structure scan row
    // above pins.
    auto* structureScan = plan->missionController()->visualItems()->value<VisualMissionItem>(2);
    QVERIFY(structureScan->wizardMode());
    QCOMPARE(structureScan->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);
    // One item that is not ready holds back the whole plan, which reports the same state as an
    // int.
    QCOMPARE(plan->readyForSaveState(), int(VisualMissionItem::NotReadyForSaveData));
}

TAV_REGISTER_APP_TEST(PlanCreatorTest)
#include "PlanCreatorTest.moc"
