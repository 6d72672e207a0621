/*
 * Checks how a camera section turns its settings into mission commands, and how a scan of a
 * mission list turns such commands back into settings. Plain structs describe both sides, so one
 * table row can drive a write and a read. Helpers load settings into a section, compare them,
 * compare a mission item with an expected command, and build a list with an owner waypoint at
 * index 0 and the commands behind it. The tests then look at signals, sequence numbers and the
 * number of items left, since a successful scan removes what it has taken. Tables cover normal
 * round trips as well as commands a scan must leave alone.
 */
#include "CameraSection.h"

#include "MissionController.h"
#include "MissionItem.h"
#include "PlanItemTestPlan.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// NaN is unequal even to itself, so parameters holding it can't be checked with a plain ==;
// sameCommand tests for it separately.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
const QGeoCoordinate ownerPosition(47.1, 8.5);

// A command as the section writes or reads it; NaN parameters compare equal.
struct Command {
    int command;
    // Must hold seven entries: sameCommand and fillReadBack read indexes 0 to 6 without checking
    // the size.
    QVector<double> params;
};
using Commands = QList<Command>;

// What a section holds.
struct Settings {
    // The defaults equal what an untouched section holds, including distance 1 and time 10. Rows
    // expecting a scan to change nothing rely on this, as they compare against a
    // default-constructed Settings.
    bool specifyCameraMode = false;
    int cameraMode = 0;
    bool specifyGimbal = false;
    double gimbalPitch = 0;
    double gimbalYaw = 0;
    int cameraAction = CameraSection::CameraActionNone;
    double photoIntervalDistance = 1;
    int photoIntervalTime = 10;
};

// Writes every value, also those the chosen action doesn't use, so the section ends up equal to
// the struct whatever it held before.
void apply(CameraSection* section, const Settings& settings)
{
    section->setSpecifyCameraMode(settings.specifyCameraMode);
    section->cameraMode()->setRawValue(settings.cameraMode);
    section->setSpecifyGimbal(settings.specifyGimbal);
    section->gimbalPitch()->setRawValue(settings.gimbalPitch);
    section->gimbalYaw()->setRawValue(settings.gimbalYaw);
    section->cameraAction()->setRawValue(settings.cameraAction);
    section->cameraPhotoIntervalDistance()->setRawValue(settings.photoIntervalDistance);
    section->cameraPhotoIntervalTime()->setRawValue(settings.photoIntervalTime);
}

// Compares values even when their specify flag is off, so a scan that alters an unspecified pitch
// or yaw fails too. The doubles are compared exactly, which works because they are set and read
// back without arithmetic in these tests.
bool sameSettings(CameraSection* section, const Settings& expected)
{
    const bool same = section->specifyCameraMode() == expected.specifyCameraMode &&
                      section->cameraMode()->rawValue().toInt() == expected.cameraMode &&
                      section->specifyGimbal() == expected.specifyGimbal &&
                      section->gimbalPitch()->rawValue().toDouble() == expected.gimbalPitch &&
                      section->gimbalYaw()->rawValue().toDouble() == expected.gimbalYaw &&
                      section->cameraAction()->rawValue().toInt() == expected.cameraAction &&
                      section->cameraPhotoIntervalDistance()->rawValue().toDouble() == expected.photoIntervalDistance &&
                      section->cameraPhotoIntervalTime()->rawValue().toInt() == expected.photoIntervalTime;
    // The QVERIFY around this call would report just a false result, so the values held are
    // printed here.
    if (!same) {
        qWarning() << "section holds mode" << section->specifyCameraMode() << section->cameraMode()->rawValue()
                   << "gimbal" << section->specifyGimbal() << section->gimbalPitch()->rawValue()
                   << section->gimbalYaw()->rawValue() << "action" << section->cameraAction()->rawValue()
                   << section->cameraPhotoIntervalDistance()->rawValue()
                   << section->cameraPhotoIntervalTime()->rawValue();
    }
    return same;
}

bool sameCommand(const MissionItem& item, const Command& expected)
{
    const double actual[] = {item.param1(), item.param2(), item.param3(), item.param4(),
                             item.param5(), item.param6(), item.param7()};
    // Frame and auto-continue are the same for every section command, so they are fixed here
    // instead of being part of Command.
    bool same = item.command() == expected.command && item.frame() == MAV_FRAME_MISSION && item.autoContinue();
    for (int index = 0; index < 7; ++index) {
        const double e = expected.params[index];
        // NaN matches NaN and nothing else: with NaN expected and 0 found, both halves are false
        // and the command differs. Once same is false, later parameters can't turn it back.
        same = same && ((std::isnan(actual[index]) && std::isnan(e)) || actual[index] == e);
    }
    if (!same) {
        qWarning() << "command" << item.command() << "differs from" << expected.command << expected.params;
    }
    return same;
}

SimpleMissionItem* owner(PlanMasterController& plan)
{
    return PlanItemTestPlan::waypoint(plan, ownerPosition);
}

// The owner followed by plain items of the commands, as a mission read back gives them.
void fillReadBack(QmlObjectListModel& visualItems, PlanMasterController& plan, SimpleMissionItem* ownerItem,
                  const Commands& commands)
{
    // The owner takes index 0, so the commands start at index 1. That is why scans begin at 1 and
    // why expected list counts include one extra item.
    visualItems.append(ownerItem);
    // Numbers run 1, 2, 3 in list order, so a command's number equals its index in an otherwise
    // empty list.
    int seqNum = 1;
    for (const Command& command : commands) {
        const QVector<double>& p = command.params;
        const MissionItem item(seqNum++, command.command, MAV_FRAME_MISSION, p[0], p[1], p[2], p[3], p[4], p[5],
                               p[6], true /* autoContinue */, false /* isCurrentItem */, nullptr);
        visualItems.append(new SimpleMissionItem(&plan, false /* flyView */, item));
    }
}

// The cast gives null if the item's section is of another type; callers use the result unchecked,
// so pass items that carry a camera section.
CameraSection* cameraSection(SimpleMissionItem* item)
{
    return qobject_cast<CameraSection*>(item->cameraSection());
}

// The mode travels in the second parameter: 2 here corresponds to cameraMode 2 in Settings.
const Command surveyMode{MAV_CMD_SET_CAMERA_MODE, {0, 2, notANumber, notANumber, notANumber, notANumber, notANumber}};
// Pitch is the first parameter and yaw the third. The 2 at the end matters for recognition: the
// same command ending in 0 is expected to stay in the list.
const Command nadirGimbal{MAV_CMD_DO_MOUNT_CONTROL, {-90, 0, 0, 0, 0, 0, 2}};
const Command distancePhotos{MAV_CMD_DO_SET_CAM_TRIGG_DIST, {25, 0, 1, 0, 0, 0, 0}};
// Counts as stopping photos when captureStop follows directly; on its own a scan leaves it as an
// ordinary item.
const Command triggerOff{MAV_CMD_DO_SET_CAM_TRIGG_DIST, {0, 0, 0, 0, 0, 0, 0}};
const Command captureStop{MAV_CMD_IMAGE_STOP_CAPTURE, {0, notANumber, notANumber, notANumber, notANumber, notANumber, notANumber}};
// Shares its command with timedPhotos, and the parameters tell them apart: interval 0 and count 1
// mean one photo, interval 5 and count 0 mean repeated photos.
const Command takePhoto{MAV_CMD_IMAGE_START_CAPTURE, {0, 0, 1, 0, notANumber, notANumber, notANumber}};
const Command timedPhotos{MAV_CMD_IMAGE_START_CAPTURE, {0, 5, 0, notANumber, notANumber, notANumber, notANumber}};
const Command videoStart{MAV_CMD_VIDEO_START_CAPTURE, {0, 0.2, notANumber, notANumber, notANumber, notANumber, notANumber}};
const Command videoStop{MAV_CMD_VIDEO_STOP_CAPTURE, {0, notANumber, notANumber, notANumber, notANumber, notANumber, notANumber}};

} // namespace

// Needed for test tables and QFETCH to carry these types. The macro has to stand outside the
// unnamed namespace and ahead of the first use as a column type.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Settings)

// The camera and gimbal commands an item carries after its own, and their
// recognition when a plan or mission is read back.
class CameraSectionTest : public QObject
{
    Q_OBJECT

private slots:
    void startsUnavailableAndEmpty();
    // Qt Test pairs the slots by name: the one ending in _data fills the table, then its partner
    // runs once per row.
    void cameraModeSupportedFollowsTheFirmware_data();
    void cameraModeSupportedFollowsTheFirmware();
    void specifiedGimbalFollowsTheChoice();
    void dirtyPropertyNotifiesItsOwnChange();
    void appendsItemsAndReadsThemBack_data();
    void appendsItemsAndReadsThemBack();
    void sectionItemsShiftTheNextItem();
    void scanTakesOnlyWhatFits_data();
    void scanTakesOnlyWhatFits();
    void stopHelpersWriteAndRecognise();
};

// Builds the section directly instead of through a waypoint, because a waypoint's section is
// already available, as specifiedGimbalFollowsTheChoice shows.
void CameraSectionTest::startsUnavailableAndEmpty()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // Declared after the plan so that it is destroyed first, while the plan it was given still
    // exists.
    CameraSection section(plan.get());
    QVERIFY(!section.available());
    QVERIFY(!section.dirty());
    QVERIFY(!section.settingsSpecified());
    QCOMPARE(section.itemCount(), 0);
    QCOMPARE(section.cameraAction()->rawValue().toInt(), int(CameraSection::CameraActionNone));
    QCOMPARE(section.cameraPhotoIntervalDistance()->rawValue().toDouble(), 1.0);
    QCOMPARE(section.cameraPhotoIntervalTime()->rawValue().toInt(), 10);

    QSignalSpy availableSpy(&section, &Section::availableChanged);
    section.setAvailable(true);
    // Setting the same value again must stay silent, hence one signal for two calls.
    section.setAvailable(true);
    QCOMPARE(availableSpy.count(), 1);
}

void CameraSectionTest::cameraModeSupportedFollowsTheFirmware_data()
{
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<bool>("supported");

    QTest::newRow("PX4 flies the mode command") << int(MAV_AUTOPILOT_PX4) << true;
    QTest::newRow("ArduPilot does not") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << false;
}

// Asks once before and once after a mode is specified. In the ArduPilot row the answer goes from
// false to true; in the PX4 row it is true both times.
void CameraSectionTest::cameraModeSupportedFollowsTheFirmware()
{
    QFETCH(int, firmwareType);
    QFETCH(bool, supported);

    auto plan = PlanItemTestPlan::create(firmwareType, MAV_TYPE_QUADROTOR);
    CameraSection section(plan.get());
    QCOMPARE(section.cameraModeSupported(), supported);
    // A mode already set stays editable whatever the firmware.
    section.setSpecifyCameraMode(true);
    QVERIFY(section.cameraModeSupported());
}

// Goes through the stages in order: a yaw stored while the gimbal is off, the gimbal switched on,
// a pitch changed while it is on, and finally the dirty state cleared through the owner.
void CameraSectionTest::specifiedGimbalFollowsTheChoice()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* waypoint = owner(*plan);
    CameraSection* section = cameraSection(waypoint);
    QVERIFY(section->available());
    QSignalSpy sectionYawSpy(section, &CameraSection::specifiedGimbalYawChanged);
    // With the gimbal unspecified, the stored yaw has no outside effect: section and waypoint both
    // report NaN, nothing becomes dirty and no yaw signal is sent.
    section->gimbalYaw()->setRawValue(30);
    QVERIFY(std::isnan(section->specifiedGimbalYaw()));
    QVERIFY(std::isnan(waypoint->specifiedGimbalYaw()));
    QVERIFY(!section->dirty());
    QVERIFY(sectionYawSpy.isEmpty());

    // These spies are created after the yaw edit, so their counts cover the switch alone.
    QSignalSpy itemYawSpy(waypoint, &VisualMissionItem::specifiedGimbalYawChanged);
    QSignalSpy settingsSpy(section, &Section::settingsSpecifiedChanged);
    QSignalSpy countSpy(section, &Section::itemCountChanged);
    section->setSpecifyGimbal(true);
    // The 30 stored earlier shows up now without being set again, and the waypoint passes it on.
    QCOMPARE(section->specifiedGimbalYaw(), 30.0);
    QCOMPARE(waypoint->specifiedGimbalYaw(), 30.0);
    QCOMPARE(itemYawSpy.count(), 1);
    QCOMPARE(settingsSpy.count(), 1);
    QVERIFY(section->settingsSpecified());
    QCOMPARE(countSpy.count(), 1);
    // The signal carries the new count. Going from no command to one also moves the waypoint's
    // last sequence number to its own plus 1.
    QCOMPARE(countSpy.first().first().toInt(), 1);
    QCOMPARE(waypoint->lastSequenceNumber(), waypoint->sequenceNumber() + 1);
    QVERIFY(section->dirty());
    QVERIFY(waypoint->dirty());

    section->gimbalPitch()->setRawValue(-45);
    QCOMPARE(waypoint->specifiedGimbalPitch(), -45.0);

    // Clearing the owner must clear the section too, otherwise the section would stay dirty after
    // its item was marked unchanged.
    waypoint->setDirty(false);
    QVERIFY(!section->dirty());
}

// Reads the property's declaration from the meta-object, so no section has to be created.
void CameraSectionTest::dirtyPropertyNotifiesItsOwnChange()
{
    // A binding on dirty must follow dirty, not availability.
    const QMetaObject& metaObject = CameraSection::staticMetaObject;
    const QMetaProperty dirty = metaObject.property(metaObject.indexOfProperty("dirty"));
    QCOMPARE(dirty.notifySignal().name(), QByteArray("dirtyChanged"));
}

// Each row gives settings and the exact commands they stand for. The test uses the row in both
// directions, so the order of the commands matters as well: mode, gimbal, then action.
void CameraSectionTest::appendsItemsAndReadsThemBack_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<Commands>("commands");

    Settings survey;
    survey.specifyCameraMode = true;
    survey.cameraMode = 2;
    survey.specifyGimbal = true;
    survey.gimbalPitch = -90;
    survey.cameraAction = CameraSection::TakePhotoIntervalDistance;
    // Differs from the default of 1, so the read-back has to take the distance from the command to
    // pass.
    survey.photoIntervalDistance = 25;
    QTest::newRow("survey mode, nadir gimbal, distance photos")
        << survey << Commands{surveyMode, nadirGimbal, distancePhotos};

    // Pitch and yaw have different values, so swapping the first and third parameters would be
    // noticed.
    Settings gimbal;
    gimbal.specifyGimbal = true;
    gimbal.gimbalPitch = -30;
    gimbal.gimbalYaw = 45;
    QTest::newRow("gimbal alone") << gimbal
                                  << Commands{{MAV_CMD_DO_MOUNT_CONTROL, {-30, 0, 45, 0, 0, 0, 2}}};

    Settings videoMode;
    videoMode.specifyCameraMode = true;
    videoMode.cameraMode = 1;
    QTest::newRow("video mode alone") << videoMode
                                      << Commands{{MAV_CMD_SET_CAMERA_MODE, {0, 1, notANumber, notANumber, notANumber, notANumber, notANumber}}};

    const auto action = [](CameraSection::CameraAction cameraAction) {
        Settings settings;
        settings.cameraAction = cameraAction;
        // Sets 5 just for the timed action; the other actions must come back with the default of
        // 10, since their commands carry no interval to restore.
        if (cameraAction == CameraSection::TakePhotosIntervalTime) {
            settings.photoIntervalTime = 5;
        }
        return settings;
    };
    QTest::newRow("timed photos") << action(CameraSection::TakePhotosIntervalTime) << Commands{timedPhotos};
    // One action that yields two commands, so itemCount is 2 here although a single setting was
    // made.
    QTest::newRow("stop photos") << action(CameraSection::StopTakingPhotos) << Commands{triggerOff, captureStop};
    QTest::newRow("start video") << action(CameraSection::TakeVideo) << Commands{videoStart};
    QTest::newRow("stop video") << action(CameraSection::StopTakingVideo) << Commands{videoStop};
    QTest::newRow("one photo") << action(CameraSection::TakePhoto) << Commands{takePhoto};
}

// The owner numbered 5 writes its own item and then the section's, numbered
// on from it; read back after a new owner they become the same settings and
// leave the list.
void CameraSectionTest::appendsItemsAndReadsThemBack()
{
    QFETCH(Settings, settings);
    QFETCH(Commands, commands);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* writer = owner(*plan);
    // A number other than the default start shows that the section counts on from its owner. For
    // the survey row the waypoint is 5, the commands are 6, 7 and 8, and the last sequence number
    // is 5 + 3 = 8.
    writer->setSequenceNumber(5);
    apply(cameraSection(writer), settings);
    QCOMPARE(cameraSection(writer)->itemCount(), commands.count());
    QCOMPARE(writer->lastSequenceNumber(), 5 + commands.count());

    // Parent of the written items, which are released with it when the test ends.
    QObject parent;
    QList<MissionItem*> items;
    writer->appendMissionItems(items, &parent);
    // The extra one is the waypoint's own item at index 0, which is why the loop below looks at
    // index + 1.
    QCOMPARE(items.count(), commands.count() + 1);
    for (int index = 0; index < commands.count(); ++index) {
        QCOMPARE(items[index + 1]->sequenceNumber(), 6 + index);
        QCOMPARE(items[index + 1]->parent(), &parent);
        QVERIFY(sameCommand(*items[index + 1], commands[index]));
    }

    QmlObjectListModel visualItems;
    // A second waypoint with untouched settings, so whatever it holds after the scan must have
    // come from the list and not from the writer.
    SimpleMissionItem* reader = owner(*plan);
    fillReadBack(visualItems, *plan, reader, commands);
    QSignalSpy settingsSpy(cameraSection(reader), &Section::settingsSpecifiedChanged);
    QVERIFY(cameraSection(reader)->scanForSection(&visualItems, 1));
    // The scan removes what it recognises, leaving the owner alone in the list.
    QCOMPARE(visualItems.count(), 1);
    QVERIFY(sameSettings(cameraSection(reader), settings));
    QVERIFY(cameraSection(reader)->settingsSpecified());
    // Looks at the last emission, leaving open how often the signal fires while several commands
    // are being read.
    QCOMPARE(settingsSpy.last().first().toBool(), true);
    QCOMPARE(reader->lastSequenceNumber(), reader->sequenceNumber() + commands.count());
}

// Runs within a mission controller, since renumbering the following items takes more than a
// section and its owner.
void CameraSectionTest::sectionItemsShiftTheNextItem()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionController* mission = plan->missionController();
    for (int index = 1; index <= 5; ++index) {
        mission->insertSimpleMissionItem(ownerPosition.atDistanceAndAzimuth(100 * index, 0), -1);
    }
    // Index 0 is already occupied, so the fifth inserted waypoint sits at index 5 and has the
    // sequence number 5.
    auto* fifth = mission->visualItems()->value<SimpleMissionItem>(5);
    QCOMPARE(fifth->sequenceNumber(), 5);
    auto* next = qobject_cast<SimpleMissionItem*>(
        mission->insertSimpleMissionItem(ownerPosition.atDistanceAndAzimuth(600, 0), -1));
    QCOMPARE(next->sequenceNumber(), 6);

    CameraSection* section = cameraSection(fifth);
    section->setSpecifyCameraMode(true);
    section->cameraMode()->setRawValue(2);
    section->setSpecifyGimbal(true);
    section->gimbalPitch()->setRawValue(-90);
    section->cameraAction()->setRawValue(CameraSection::TakePhotoIntervalDistance);
    section->cameraPhotoIntervalDistance()->setRawValue(25);
    QCOMPARE(section->itemCount(), 3);
    // The fifth item now covers 5 to 8, its own number and three commands, so the next one moves
    // from 6 to 9. The check is repeated while events are processed, because the new number need
    // not be there at once.
    QTRY_COMPARE_WITH_TIMEOUT(next->sequenceNumber(), 9, TavTestWaits::arrivalMs);
}

// The itemsLeft column includes the owner: a row with two commands of which one is taken expects 1
// + 2 - 1 = 2.
void CameraSectionTest::scanTakesOnlyWhatFits_data()
{
    QTest::addColumn<Commands>("commands");
    QTest::addColumn<bool>("available");
    QTest::addColumn<int>("scanIndex");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("itemsLeft");
    QTest::addColumn<Settings>("expected");

    const Settings none;
    Settings photo;
    photo.cameraAction = CameraSection::TakePhoto;
    Settings videoModeOnly;
    videoModeOnly.specifyCameraMode = true;
    videoModeOnly.cameraMode = 1;
    // Starts as a copy of the photo settings and so keeps their action.
    Settings photoWithGimbalAndMode = photo;
    photoWithGimbalAndMode.specifyGimbal = true;
    photoWithGimbalAndMode.gimbalPitch = -90;
    photoWithGimbalAndMode.specifyCameraMode = true;
    photoWithGimbalAndMode.cameraMode = 2;

    // Half a second has no counterpart in the whole-number photoIntervalTime, so taking this
    // command would change the plan's meaning.
    const Command halfSecondPhotos{MAV_CMD_IMAGE_START_CAPTURE, {0, 0.5, 0, notANumber, notANumber, notANumber, notANumber}};
    const Command gimbalNotTargeting{MAV_CMD_DO_MOUNT_CONTROL, {-90, 0, 0, 0, 0, 0, 0}};
    const Command videoMode{MAV_CMD_SET_CAMERA_MODE, {0, 1, notANumber, notANumber, notANumber, notANumber, notANumber}};
    // Modes 1 and 2 are accepted in other rows; 3 must be left as an item and not stored.
    const Command unknownMode{MAV_CMD_SET_CAMERA_MODE, {0, 3, notANumber, notANumber, notANumber, notANumber, notANumber}};

    QTest::newRow("2000 with p2 0.5 is no setting") << Commands{halfSecondPhotos} << true << 1 << false << 2 << none;
    QTest::newRow("205 with p7 0 is no gimbal") << Commands{gimbalNotTargeting} << true << 1 << false << 2 << none;
    QTest::newRow("second mode item stays") << Commands{videoMode, surveyMode} << true << 1 << true << 2
                                            << videoModeOnly;
    QTest::newRow("unknown mode stays") << Commands{unknownMode} << true << 1 << false << 2 << none;
    QTest::newRow("second action stays") << Commands{takePhoto, videoStart} << true << 1 << true << 2 << photo;
    // The scan takes three commands in an order the section itself wouldn't write, then stops at
    // videoStop, as an action is already set: 1 + 4 - 3 = 2 left.
    QTest::newRow("gimbal and mode may follow the action")
        << Commands{takePhoto, nadirGimbal, surveyMode, videoStop} << true << 1 << true << 2
        << photoWithGimbalAndMode;
    // The trigger isn't followed by captureStop, so the scan ends right there. The photo behind it
    // would fit but isn't reached, which leaves all three items.
    QTest::newRow("lone all-zero distance trigger stays an item")
        << Commands{triggerOff, takePhoto} << true << 1 << false << 3 << none;
    QTest::newRow("capture stop alone is no action") << Commands{captureStop} << true << 1 << false << 2 << none;
    QTest::newRow("unavailable section") << Commands{surveyMode, nadirGimbal} << false << 1 << false << 3 << none;
    // The list has the owner and one command, so its valid indexes are 0 and 1, and 2 lies just
    // beyond.
    QTest::newRow("index past the end") << Commands{surveyMode} << true << 2 << false << 2 << none;
}

void CameraSectionTest::scanTakesOnlyWhatFits()
{
    QFETCH(Commands, commands);
    QFETCH(bool, available);
    QFETCH(int, scanIndex);
    QFETCH(bool, found);
    QFETCH(int, itemsLeft);
    QFETCH(Settings, expected);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QmlObjectListModel visualItems;
    SimpleMissionItem* reader = owner(*plan);
    fillReadBack(visualItems, *plan, reader, commands);
    CameraSection* section = cameraSection(reader);
    // Set after the owner is created, because a waypoint's section starts out available and one
    // row needs it off.
    section->setAvailable(available);

    QCOMPARE(section->scanForSection(&visualItems, scanIndex), found);
    QCOMPARE(visualItems.count(), itemsLeft);
    // Holds because the reader starts with nothing specified: its settings become specified
    // exactly when the scan finds something.
    QCOMPARE(section->settingsSpecified(), found);
    QVERIFY(sameSettings(section, expected));
    // What stays is the rest of the list, in order.
    const int kept = itemsLeft - 1;
    for (int index = 0; index < kept; ++index) {
        const auto* item = visualItems.value<SimpleMissionItem>(1 + index);
        // Commands are taken from the front, so the kept ones are the tail of the row. With four
        // commands and one kept, index 0 maps to 4 - 1 + 0 = 3, the videoStop.
        QVERIFY(sameCommand(item->missionItem(), commands[commands.count() - kept + index]));
    }
}

// The landing patterns' share of the section: the stop commands written as
// the section writes them, and found (and optionally taken) in a list.
void CameraSectionTest::stopHelpersWriteAndRecognise()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QObject parent;
    QList<MissionItem*> items;
    // Passed by reference and advanced per item: the photo stop uses 3 and 4, the video stop 5,
    // and 6 remains as the next free number.
    int seqNum = 3;
    CameraSection::appendStopPhotoItems(items, seqNum, &parent);
    CameraSection::appendStopVideoItem(items, seqNum, &parent);
    QCOMPARE(seqNum, 6);
    QCOMPARE(items.count(), 3);
    QVERIFY(sameCommand(*items[0], triggerOff));
    QVERIFY(sameCommand(*items[1], captureStop));
    QVERIFY(sameCommand(*items[2], videoStop));
    QCOMPARE(items[2]->sequenceNumber(), 5);

    QmlObjectListModel visualItems;
    // Gives the owner at 0, the photo pair at 1 and 2, and the video stop at 3.
    fillReadBack(visualItems, *plan, owner(*plan), {triggerOff, captureStop, videoStop});
    // These three calls ask for removal but must refuse: index 0 is the owner, 2 is the second
    // half of the pair, and 4 is past the end. The count of 4 checked further down shows that
    // nothing was removed.
    QVERIFY(!CameraSection::isStopPhotoPair(&visualItems, 0, true));
    QVERIFY(!CameraSection::isStopPhotoPair(&visualItems, 2, true));
    QVERIFY(!CameraSection::isStopVideoItem(&visualItems, 4, true));
    // With false as the last argument the helpers just look, so the list stays complete.
    QVERIFY(CameraSection::isStopPhotoPair(&visualItems, 1, false));
    QVERIFY(CameraSection::isStopVideoItem(&visualItems, 3, false));
    QCOMPARE(visualItems.count(), 4);
    // Takes both halves of the pair, which moves the video stop from index 3 to 1; the next call
    // therefore asks at 1.
    QVERIFY(CameraSection::isStopPhotoPair(&visualItems, 1, true));
    QCOMPARE(visualItems.count(), 2);
    QVERIFY(CameraSection::isStopVideoItem(&visualItems, 1, true));
    QCOMPARE(visualItems.count(), 1);
}

// The test class is declared in this source file, so the moc output included after this line is
// needed to supply its meta-object code.
TAV_REGISTER_APP_TEST(CameraSectionTest)
#include "CameraSectionTest.moc"
