/*
 * Checks how a speed section decides whether it is offered, which speed it starts from, what
 * mission item it writes, and which item it takes back in. The data-driven tests build a fresh
 * plan for each row. Some checks use the section owned by a waypoint in that plan, others build a
 * section directly on the plan to look at it in isolation. Writing and scanning mirror each other:
 * the speed type written for a multi-rotor or fixed wing is the one the scan accepts for it, while
 * a VTOL section writes an item but does not absorb one.
 */
#include "SpeedSection.h"

#include "MissionItem.h"
#include "PlanItemTestPlan.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// The speed change a waypoint carries, on plans of every vehicle class.
class SpeedSectionTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with the one of the same name ending in _data and runs it once per
    // row, so the two names must stay in step.
    void availableOnlyForFixedWingAndMultiRotor_data();
    void availableOnlyForFixedWingAndMultiRotor();
    void defaultSpeedByVehicleClass_data();
    void defaultSpeedByVehicleClass();
    void speedItemByVehicleClass_data();
    void speedItemByVehicleClass();
    void speedChangesCountOnlyWhenSpecified();
    void scanAbsorbsOnlyItsOwnItem_data();
    void scanAbsorbsOnlyItsOwnItem();
};

void SpeedSectionTest::availableOnlyForFixedWingAndMultiRotor_data()
{
    // The streamed values must have exactly the column types, and QFETCH must name the same types.
    // That is why the MAVLink enum values are cast to int in the rows.
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<bool>("available");

    QTest::newRow("PX4 fixed wing") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_FIXED_WING) << true;
    QTest::newRow("PX4 multi-rotor") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_QUADROTOR) << true;
    QTest::newRow("ArduPilot multi-rotor") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_QUADROTOR) << true;
    QTest::newRow("ArduPilot fixed wing") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_FIXED_WING) << true;
    QTest::newRow("PX4 VTOL") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_VTOL_TILTROTOR) << false;
    QTest::newRow("ArduPilot rover") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_GROUND_ROVER) << false;
    QTest::newRow("ArduPilot submarine") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_SUBMARINE) << false;
    QTest::newRow("generic") << int(MAV_AUTOPILOT_GENERIC) << int(MAV_TYPE_GENERIC) << false;
}

void SpeedSectionTest::availableOnlyForFixedWingAndMultiRotor()
{
    QFETCH(int, firmwareType);
    QFETCH(int, vehicleType);
    QFETCH(bool, available);

    auto plan = PlanItemTestPlan::create(firmwareType, vehicleType);
    // The section comes from the waypoint, so the availability compared below is the one it
    // already has, with no call to setAvailable.
    SimpleMissionItem* waypoint = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(47.1, 8.5));
    auto* section = qobject_cast<SpeedSection*>(waypoint->speedSection());
    QCOMPARE(section->available(), available);

    // Availability never goes back.
    QSignalSpy availableSpy(section, &Section::availableChanged);
    // On rows that are available the request to withdraw is ignored; on the others it changes
    // nothing. Either way no signal may be sent.
    section->setAvailable(false);
    QCOMPARE(section->available(), available);
    QCOMPARE(availableSpy.count(), 0);
}

void SpeedSectionTest::defaultSpeedByVehicleClass_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<double>("speed");

    // The offline-editing hover and cruise speeds as shipped.
    QTest::newRow("multi-rotor hovers") << int(MAV_TYPE_QUADROTOR) << 5.0;
    QTest::newRow("fixed wing cruises") << int(MAV_TYPE_FIXED_WING) << 15.0;
    QTest::newRow("VTOL cruises") << int(MAV_TYPE_VTOL_TILTROTOR) << 15.0;
}

void SpeedSectionTest::defaultSpeedByVehicleClass()
{
    QFETCH(int, vehicleType);
    QFETCH(double, speed);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, vehicleType);
    // Declared after the plan, so it is destroyed first and never outlives the plan it was given.
    SpeedSection section(plan.get());
    QCOMPARE(section.flightSpeed()->rawValue().toDouble(), speed);
    // The default has to follow the vehicle class too, not just the current value.
    QCOMPARE(section.flightSpeed()->rawDefaultValue().toDouble(), speed);
    QCOMPARE(section.flightSpeed()->name(), QStringLiteral("FlightSpeed"));
    QCOMPARE(section.flightSpeed()->cookedUnits(), QStringLiteral("m/s"));
    // Filling in the default must not count as an edit, and an unspecified speed adds no mission
    // item.
    QVERIFY(!section.dirty());
    QCOMPARE(section.itemCount(), 0);
}

void SpeedSectionTest::speedItemByVehicleClass_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<double>("speedType");

    QTest::newRow("multi-rotor: ground speed") << int(MAV_TYPE_QUADROTOR) << 1.0;
    QTest::newRow("fixed wing: airspeed") << int(MAV_TYPE_FIXED_WING) << 0.0;
    // An ArduPlane QuadPlane takes a ground speed for its minimum ground speed.
    QTest::newRow("VTOL: airspeed") << int(MAV_TYPE_VTOL_TAILSITTER_QUADROTOR) << 0.0;
}

void SpeedSectionTest::speedItemByVehicleClass()
{
    QFETCH(int, vehicleType);
    QFETCH(double, speedType);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, vehicleType);
    SpeedSection section(plan.get());
    // Set by hand because no waypoint is involved here. This also lets the VTOL row check the item
    // that would be written.
    section.setAvailable(true);
    // Differs from the 5 and 15 defaults, so a default slipping through would fail the param2
    // check.
    section.flightSpeed()->setRawValue(7.5);
    section.setSpecifyFlightSpeed(true);

    QList<MissionItem*> items;
    // Passed by reference: the item takes 3 and the counter moves on to 4, the number for whatever
    // follows.
    int seqNum = 3;
    section.appendSectionMissionItems(items, plan.get(), seqNum);
    QCOMPARE(seqNum, 4);
    QCOMPARE(items.count(), 1);
    const MissionItem* item = items.first();
    // With the plan as QObject parent, the item is deleted along with the plan, so the test does
    // not free the list.
    QCOMPARE(item->parent(), plan.get());
    QCOMPARE(item->sequenceNumber(), 3);
    QCOMPARE(item->command(), int(MAV_CMD_DO_CHANGE_SPEED));
    QCOMPARE(item->frame(), int(MAV_FRAME_MISSION));
    QCOMPARE(item->param1(), speedType);
    QCOMPARE(item->param2(), 7.5);
    // A throttle of -1 means no change in MAVLink.
    QCOMPARE(item->param3(), -1.0);
    QCOMPARE(item->param4(), 0.0);
    QCOMPARE(item->param5(), 0.0);
    QCOMPARE(item->param6(), 0.0);
    QCOMPARE(item->param7(), 0.0);
    QVERIFY(item->autoContinue());
    QVERIFY(!item->isCurrentItem());
}

void SpeedSectionTest::speedChangesCountOnlyWhenSpecified()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SpeedSection section(plan.get());
    // The spies are attached before the first change, so the counts below cover everything from
    // the start.
    QSignalSpy specifiedSpy(&section, &SpeedSection::specifiedFlightSpeedChanged);
    QSignalSpy dirtySpy(&section, &Section::dirtyChanged);
    QSignalSpy itemCountSpy(&section, &Section::itemCountChanged);
    QSignalSpy settingsSpy(&section, &Section::settingsSpecifiedChanged);

    // While the speed is not specified, a new value is stored silently: no signal and no dirty
    // flag.
    section.flightSpeed()->setRawValue(8);
    QCOMPARE(specifiedSpy.count(), 0);
    QVERIFY(!section.dirty());

    // Switching on announces the value stored earlier, 8, and raises the item count from 0 to 1.
    section.setSpecifyFlightSpeed(true);
    QVERIFY(section.dirty());
    QVERIFY(section.settingsSpecified());
    QCOMPARE(dirtySpy.count(), 1);
    QCOMPARE(itemCountSpy.count(), 1);
    QCOMPARE(itemCountSpy.first().first().toInt(), 1);
    QCOMPARE(settingsSpy.count(), 1);
    QCOMPARE(specifiedSpy.count(), 1);
    QCOMPARE(specifiedSpy.first().first().toDouble(), 8.0);

    // Cleared so that the next dirty check can only be satisfied by the speed change itself.
    section.setDirty(false);
    section.flightSpeed()->setRawValue(9);
    QVERIFY(section.dirty());
    QCOMPARE(specifiedSpy.last().first().toDouble(), 9.0);

    // Switching off is told through the item count only.
    specifiedSpy.clear();
    section.setSpecifyFlightSpeed(false);
    QCOMPARE(specifiedSpy.count(), 0);
    QCOMPARE(itemCountSpy.last().first().toInt(), 0);
}

void SpeedSectionTest::scanAbsorbsOnlyItsOwnItem_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<int>("command");
    QTest::addColumn<double>("speedType");
    QTest::addColumn<double>("throttle");
    QTest::addColumn<double>("param7");
    QTest::addColumn<int>("scanIndex");
    QTest::addColumn<bool>("absorbed");

    // Plain int constants, so the rows stream the type the columns declare without a cast.
    const int quad = MAV_TYPE_QUADROTOR;
    const int plane = MAV_TYPE_FIXED_WING;
    const int speed = MAV_CMD_DO_CHANGE_SPEED;
    QTest::newRow("multi-rotor ground speed") << quad << speed << 1.0 << -1.0 << 0.0 << 1 << true;
    QTest::newRow("fixed wing airspeed") << plane << speed << 0.0 << -1.0 << 0.0 << 1 << true;
    // From here to the index row, each row departs from one of the two accepted rows above in a
    // single value, so a failure points at the condition that broke.
    QTest::newRow("multi-rotor airspeed") << quad << speed << 0.0 << -1.0 << 0.0 << 1 << false;
    QTest::newRow("fixed wing ground speed") << plane << speed << 1.0 << -1.0 << 0.0 << 1 << false;
    QTest::newRow("throttle given") << quad << speed << 1.0 << 0.0 << 0.0 << 1 << false;
    QTest::newRow("altitude given") << quad << speed << 1.0 << -1.0 << 5.0 << 1 << false;
    QTest::newRow("another command") << quad << int(MAV_CMD_DO_SET_SERVO) << 1.0 << -1.0 << 0.0 << 1 << false;
    // The list holds two items, at indexes 0 and 1, so 2 is just past the end and must be refused.
    QTest::newRow("past the end") << quad << speed << 1.0 << -1.0 << 0.0 << 2 << false;
    // Uses airspeed, the type a VTOL section writes, to show that the refusal does not come from a
    // wrong speed type.
    QTest::newRow("VTOL never") << int(MAV_TYPE_VTOL_TILTROTOR) << speed << 0.0 << -1.0 << 0.0 << 1 << false;
}

void SpeedSectionTest::scanAbsorbsOnlyItsOwnItem()
{
    QFETCH(int, vehicleType);
    QFETCH(int, command);
    QFETCH(double, speedType);
    QFETCH(double, throttle);
    QFETCH(double, param7);
    QFETCH(int, scanIndex);
    QFETCH(bool, absorbed);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, vehicleType);
    SimpleMissionItem* waypoint = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(47.1, 8.5));
    const MissionItem speedItem(2, command, MAV_FRAME_MISSION, speedType, 6.5, throttle, 0, 0, 0, param7,
                                true /* autoContinue */, false /* isCurrentItem */, nullptr);
    // QPointer turns null when the item is destroyed, which lets the end of the test observe the
    // deletion without a dangling pointer.
    QPointer<SimpleMissionItem> readBack = new SimpleMissionItem(plan.get(), false, speedItem);
    QmlObjectListModel visualItems;
    // The waypoint sits at index 0 and the speed item at 1, so a scan index of 1 starts right
    // behind the waypoint.
    visualItems.append(waypoint);
    visualItems.append(readBack.data());

    auto* section = qobject_cast<SpeedSection*>(waypoint->speedSection());
    QCOMPARE(section->scanForSection(&visualItems, scanIndex), absorbed);
    // An absorbed item leaves the list, since the section now stands for it; a refused one stays
    // in place.
    QCOMPARE(visualItems.count(), absorbed ? 1 : 2);
    QCOMPARE(section->specifyFlightSpeed(), absorbed);
    if (absorbed) {
        QCOMPARE(section->flightSpeed()->rawValue().toDouble(), 6.5);
        // The waypoint now spans two sequence numbers, its own and that of the speed item it will
        // write.
        QCOMPARE(waypoint->lastSequenceNumber(), waypoint->sequenceNumber() + 1);
        // The wait runs the event loop, so a deferred deletion passes as well as an immediate one.
        QTRY_VERIFY_WITH_TIMEOUT(readBack.isNull(), TavTestWaits::arrivalMs);
    }
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file
// rather than a header.
TAV_REGISTER_APP_TEST(SpeedSectionTest)
#include "SpeedSectionTest.moc"
