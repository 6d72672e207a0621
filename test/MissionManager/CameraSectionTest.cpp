#include "CameraSection.h"

#include "MissionItem.h"
#include "PlanItemTestPlan.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "TavTestApplication.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

// The camera and gimbal choices an item carries; no commands yet.
class CameraSectionTest : public QObject
{
    Q_OBJECT

private slots:
    void startsUnavailableAndEmpty();
    void specifiedGimbalFollowsTheChoice();
    void dirtyPropertyNotifiesItsOwnChange();
};

void CameraSectionTest::startsUnavailableAndEmpty()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    CameraSection section(plan.get());
    QVERIFY(!section.available());
    QVERIFY(!section.dirty());
    QVERIFY(!section.settingsSpecified());
    QVERIFY(!section.cameraModeSupported());

    QSignalSpy availableSpy(&section, &Section::availableChanged);
    section.setAvailable(true);
    QCOMPARE(availableSpy.count(), 1);

    section.setSpecifyGimbal(true);
    section.setSpecifyCameraMode(true);
    QList<MissionItem*> items;
    int seqNum = 4;
    section.appendSectionItems(items, plan.get(), seqNum);
    QVERIFY(items.isEmpty());
    QCOMPARE(seqNum, 4);
    QCOMPARE(section.itemCount(), 0);

    SimpleMissionItem* waypoint = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(47.1, 8.5));
    QmlObjectListModel visualItems;
    visualItems.append(waypoint);
    QVERIFY(!section.scanForSection(&visualItems, 0));
    QCOMPARE(visualItems.count(), 1);
}

void CameraSectionTest::specifiedGimbalFollowsTheChoice()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* waypoint = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(47.1, 8.5));
    auto* section = qobject_cast<CameraSection*>(waypoint->cameraSection());
    QVERIFY(section->available());
    section->gimbalYaw()->setRawValue(30);
    QVERIFY(std::isnan(section->specifiedGimbalYaw()));
    QVERIFY(std::isnan(waypoint->specifiedGimbalYaw()));
    QVERIFY(!section->dirty());

    QSignalSpy itemYawSpy(waypoint, &VisualMissionItem::specifiedGimbalYawChanged);
    QSignalSpy settingsSpy(section, &Section::settingsSpecifiedChanged);
    section->setSpecifyGimbal(true);
    QCOMPARE(section->specifiedGimbalYaw(), 30.0);
    QCOMPARE(waypoint->specifiedGimbalYaw(), 30.0);
    QCOMPARE(itemYawSpy.count(), 1);
    QCOMPARE(settingsSpy.count(), 1);
    QVERIFY(section->dirty());
    QVERIFY(waypoint->dirty());

    section->gimbalPitch()->setRawValue(-45);
    QCOMPARE(waypoint->specifiedGimbalPitch(), -45.0);

    waypoint->setDirty(false);
    QVERIFY(!section->dirty());
}

void CameraSectionTest::dirtyPropertyNotifiesItsOwnChange()
{
    // A binding on dirty must follow dirty, not availability.
    const QMetaObject& metaObject = CameraSection::staticMetaObject;
    const QMetaProperty dirty = metaObject.property(metaObject.indexOfProperty("dirty"));
    QCOMPARE(dirty.notifySignal().name(), QByteArray("dirtyChanged"));
}

TAV_REGISTER_APP_TEST(CameraSectionTest)
#include "CameraSectionTest.moc"
