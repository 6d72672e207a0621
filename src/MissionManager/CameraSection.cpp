/*
 * Converts between the camera and gimbal settings of a plan section and the mission commands that
 * carry them. Writing goes through appendSectionMissionItems, which reads the facts and the two
 * specify flags; reading goes through scanForSection, whose matchers store a command's parameters
 * in the same facts and take the command out of the visual item list. The two directions mirror
 * each other: a parameter changed on the writing side needs the same change in its matcher, or a
 * saved section comes back as loose items. Changes to flags and facts pass through signals that
 * keep the item count, the dirty flag and settingsSpecified up to date.
 */
#include "CameraSection.h"

#include "FactMetaData.h"
#include "FirmwarePlugin.h"
#include "MAVLinkLib.h"
#include "MissionItem.h"
#include "PlanMasterController.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "Tav.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "Vehicle.h"

#include <cmath>

TAV_LOGGING_CATEGORY(CameraSectionLog, "CameraSectionLog")

namespace {

const char* const cameraSectionMetaDataFile = ":/json/CameraSection.FactMetaData.json";

// These strings serve both as fact names and as keys into the metadata map: the constructor looks
// metadata up by fact->name(), and a key missing from the JSON file yields a null pointer.
const char* const gimbalYawName = "GimbalYaw";
const char* const gimbalPitchName = "GimbalPitch";
const char* const cameraActionName = "CameraAction";
const char* const cameraPhotoIntervalDistanceName = "CameraPhotoIntervalDistance";
const char* const cameraPhotoIntervalTimeName = "CameraPhotoIntervalTime";
const char* const cameraModeName = "CameraMode";

// Highest mode value that _scanSetCameraMode accepts, so modes 0, 1 and 2 pass.
constexpr int maxCameraMode = 2;
// 0.2 Hz means one status message every 5 seconds. _scanTakeVideo matches on this value too, so
// after changing it, plans written with the old one no longer load as a section's video start.
constexpr double videoStartStatusFrequencyHz = 0.2;

// Loaded by the first section and shared by all for the life of the process.
const QMap<QString, FactMetaData*>& cameraSectionMetaDataMap()
{
    // The map lives on the heap and is not freed, so no destructor runs on it at process exit
    // while its metadata may still be in use.
    static const auto* const map = new QMap<QString, FactMetaData*>(
        FactMetaData::createMapFromJsonFile(QLatin1String(cameraSectionMetaDataFile), nullptr));
    return *map;
}

// The section's items are commands without a position.
MissionItem* newCommand(int seqNum, int command, double param1, double param2, double param3, double param4,
                        double param5, double param6, double param7, QObject* parent)
{
    return new MissionItem(seqNum, command, MAV_FRAME_MISSION, param1, param2, param3, param4, param5, param6, param7,
                           true /* autoContinue */, false /* isCurrentItem */, parent);
}

// Removes count consecutive items starting at index. The index stays fixed because the list closes
// up after each removal: for index 3 and count 2, the second pass takes what used to be item 4.
// deleteLater keeps the objects alive until control returns to the event loop, so pointers the
// matchers still hold stay valid meanwhile.
void removeItems(QmlObjectListModel* visualItems, int index, int count)
{
    for (int removed = 0; removed < count; ++removed) {
        visualItems->removeAt(index)->deleteLater();
    }
}

// Comparisons are exact: a NaN parameter is never 0.
bool allZero(const MissionItem& item)
{
    return item.param1() == 0 && item.param2() == 0 && item.param3() == 0 && item.param4() == 0 &&
           item.param5() == 0 && item.param6() == 0 && item.param7() == 0;
}

} // namespace

CameraSection::CameraSection(PlanMasterController* masterController, QObject* parent)
    : Section(masterController, parent)
    , _gimbalYawFact(0, QLatin1String(gimbalYawName), FactMetaData::ValueType_t::Double, nullptr)
    , _gimbalPitchFact(0, QLatin1String(gimbalPitchName), FactMetaData::ValueType_t::Double, nullptr)
    , _cameraActionFact(0, QLatin1String(cameraActionName), FactMetaData::ValueType_t::Double, nullptr)
    , _cameraPhotoIntervalDistanceFact(0, QLatin1String(cameraPhotoIntervalDistanceName),
                                       FactMetaData::ValueType_t::Double, nullptr)
    , _cameraPhotoIntervalTimeFact(0, QLatin1String(cameraPhotoIntervalTimeName), FactMetaData::ValueType_t::Uint32,
                                   nullptr)
    , _cameraModeFact(0, QLatin1String(cameraModeName), FactMetaData::ValueType_t::Uint32, nullptr)
{
    // Done before the signals are connected, so taking over the metadata defaults does not mark a
    // new section dirty.
    for (Fact* fact : {&_gimbalYawFact, &_gimbalPitchFact, &_cameraActionFact, &_cameraPhotoIntervalDistanceFact,
                       &_cameraPhotoIntervalTimeFact, &_cameraModeFact}) {
        fact->setMetaData(cameraSectionMetaDataMap().value(fact->name()), true /* setDefaultFromMetaData */);
    }

    // The two flags and the camera action decide how many commands the section writes, so their
    // changes also refresh the item count and settingsSpecified, not just the dirty flag.
    connect(this, &CameraSection::specifyGimbalChanged, this, &CameraSection::_specifyChanged);
    connect(this, &CameraSection::specifyCameraModeChanged, this, &CameraSection::_specifyChanged);
    connect(&_cameraActionFact, &Fact::valueChanged, this, &CameraSection::_cameraActionChanged);

    // Gimbal angles reach the mission only while the gimbal is specified, so editing them
    // otherwise leaves the section's dirty state alone.
    connect(&_gimbalPitchFact, &Fact::valueChanged, this, &CameraSection::_dirtyIfSpecified);
    connect(&_gimbalYawFact, &Fact::valueChanged, this, &CameraSection::_dirtyIfSpecified);

    // Unlike the gimbal angles, these three mark the section dirty whatever action or flag is set.
    connect(&_cameraPhotoIntervalDistanceFact, &Fact::valueChanged, this, &CameraSection::_setDirty);
    connect(&_cameraPhotoIntervalTimeFact, &Fact::valueChanged, this, &CameraSection::_setDirty);
    connect(&_cameraModeFact, &Fact::valueChanged, this, &CameraSection::_setDirty);
    connect(this, &CameraSection::specifyGimbalChanged, this, &CameraSection::_setDirty);
    connect(this, &CameraSection::specifyCameraModeChanged, this, &CameraSection::_setDirty);

    connect(&_gimbalYawFact, &Fact::valueChanged, this, &CameraSection::_updateSpecifiedGimbalYaw);
    connect(&_gimbalPitchFact, &Fact::valueChanged, this, &CameraSection::_updateSpecifiedGimbalPitch);
}

// Availability gates scanForSection: while it is false, a scan leaves the list untouched.
void CameraSection::setAvailable(bool available)
{
    if (available == _available) {
        return;
    }
    _available = available;
    emit availableChanged(available);
}

void CameraSection::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    emit dirtyChanged(dirty);
}

void CameraSection::setSpecifyGimbal(bool specifyGimbal)
{
    if (specifyGimbal == _specifyGimbal) {
        return;
    }
    _specifyGimbal = specifyGimbal;
    // The flag is stored before this signal because the connected slots recount the items from it.
    // The two signals after it are needed because the specified angles switch between NaN and the
    // fact values along with the flag, although the facts themselves have not changed.
    emit specifyGimbalChanged(specifyGimbal);
    emit specifiedGimbalYawChanged(specifiedGimbalYaw());
    emit specifiedGimbalPitchChanged(specifiedGimbalPitch());
}

void CameraSection::setSpecifyCameraMode(bool specifyCameraMode)
{
    if (specifyCameraMode == _specifyCameraMode) {
        return;
    }
    _specifyCameraMode = specifyCameraMode;
    emit specifyCameraModeChanged(specifyCameraMode);
}

bool CameraSection::cameraModeSupported() const
{
    // A mode that is already specified counts as supported even if the firmware does not list the
    // command, so a setting read from a plan is not reported as unsupported.
    if (_specifyCameraMode) {
        return true;
    }
    Vehicle* vehicle = _masterController->controllerVehicle();
    return vehicle->firmwarePlugin()
        ->supportedMissionCommands(TavMAVLink::VehicleClassGeneric)
        .contains(MAV_CMD_SET_CAMERA_MODE);
}

// Returns NaN when the gimbal is not specified. Callers must test with isnan, since NaN compares
// unequal even to itself.
double CameraSection::specifiedGimbalYaw() const
{
    return _specifyGimbal ? _gimbalYawFact.rawValue().toDouble() : Tav::notANumber;
}

double CameraSection::specifiedGimbalPitch() const
{
    return _specifyGimbal ? _gimbalPitchFact.rawValue().toDouble() : Tav::notANumber;
}

// Has to agree with the number of commands appendSectionMissionItems adds, because sequence
// numbers advance by one per command. Example: stop taking photos with both a mode and a gimbal
// angle gives 2 + 1 + 1 = 4.
int CameraSection::itemCount() const
{
    int count = 0;
    switch (_cameraActionFact.rawValue().toInt()) {
    case CameraActionNone:
        break;
    case StopTakingPhotos:
        // The distance trigger and the capture stop.
        count += 2;
        break;
    default:
        ++count;
        break;
    }
    return count + (_specifyCameraMode ? 1 : 0) + (_specifyGimbal ? 1 : 0);
}

// Appends the section's commands in the order mode, gimbal, action, so the camera is set up and
// pointed before a capture command comes up in the mission. seqNum is advanced once per command
// and leaves holding the next free number. The new items get missionItemParent as their parent.
void CameraSection::appendSectionMissionItems(QList<MissionItem*>& items, QObject* missionItemParent, int& seqNum)
{
    if (_specifyCameraMode) {
        // The NaN in the third parameter is part of what _scanSetCameraMode recognizes; with a 0
        // there the command would not be read back into the section.
        items.append(newCommand(seqNum++, MAV_CMD_SET_CAMERA_MODE, 0, _cameraModeFact.rawValue().toDouble(),
                                Tav::notANumber, Tav::notANumber, Tav::notANumber, Tav::notANumber, Tav::notANumber,
                                missionItemParent));
    }
    if (_specifyGimbal) {
        // Pitch goes in the first parameter and yaw in the third; the zero between them is roll.
        // _scanGimbal requires the zeros and the targeting mode exactly as written here.
        items.append(newCommand(seqNum++, MAV_CMD_DO_MOUNT_CONTROL, _gimbalPitchFact.rawValue().toDouble(), 0,
                                _gimbalYawFact.rawValue().toDouble(), 0, 0, 0, MAV_MOUNT_MODE_MAVLINK_TARGETING,
                                missionItemParent));
    }
    switch (_cameraActionFact.rawValue().toInt()) {
    case TakePhotosIntervalTime:
        // An image count of 0 means capture continues until stopped. That zero and an interval of
        // at least 1 tell this command apart from the single photo below, which has interval 0 and
        // count 1.
        items.append(newCommand(seqNum++, MAV_CMD_IMAGE_START_CAPTURE, 0,
                                _cameraPhotoIntervalTimeFact.rawValue().toInt(), 0, Tav::notANumber, Tav::notANumber,
                                Tav::notANumber, Tav::notANumber, missionItemParent));
        break;
    case TakePhotoIntervalDistance:
        items.append(newCommand(seqNum++, MAV_CMD_DO_SET_CAM_TRIGG_DIST,
                                _cameraPhotoIntervalDistanceFact.rawValue().toDouble(), 0, 1 /* trigger once now */,
                                0, 0, 0, 0, missionItemParent));
        break;
    case StopTakingPhotos:
        appendStopPhotoItems(items, seqNum, missionItemParent);
        break;
    case TakeVideo:
        items.append(newCommand(seqNum++, MAV_CMD_VIDEO_START_CAPTURE, 0, videoStartStatusFrequencyHz, Tav::notANumber,
                                Tav::notANumber, Tav::notANumber, Tav::notANumber, Tav::notANumber, missionItemParent));
        break;
    case StopTakingVideo:
        appendStopVideoItem(items, seqNum, missionItemParent);
        break;
    case TakePhoto:
        items.append(newCommand(seqNum++, MAV_CMD_IMAGE_START_CAPTURE, 0, 0, 1 /* one image */, 0, Tav::notANumber,
                                Tav::notANumber, Tav::notANumber, missionItemParent));
        break;
    default:
        break;
    }
}

// Photos may be running from a distance trigger or from a timed capture, and each needs its own
// stop: a trigger distance of 0 ends the first, the capture stop ends the second. isStopPhotoPair
// expects the two commands next to each other in this order.
void CameraSection::appendStopPhotoItems(QList<MissionItem*>& items, int& seqNum, QObject* missionItemParent)
{
    items.append(newCommand(seqNum++, MAV_CMD_DO_SET_CAM_TRIGG_DIST, 0, 0, 0, 0, 0, 0, 0, missionItemParent));
    items.append(newCommand(seqNum++, MAV_CMD_IMAGE_STOP_CAPTURE, 0, Tav::notANumber, Tav::notANumber, Tav::notANumber,
                            Tav::notANumber, Tav::notANumber, Tav::notANumber, missionItemParent));
}

void CameraSection::appendStopVideoItem(QList<MissionItem*>& items, int& seqNum, QObject* missionItemParent)
{
    items.append(newCommand(seqNum++, MAV_CMD_VIDEO_STOP_CAPTURE, 0, Tav::notANumber, Tav::notANumber, Tav::notANumber,
                            Tav::notANumber, Tav::notANumber, Tav::notANumber, missionItemParent));
}

// Tells whether the commands at index and index + 1 are the pair written by appendStopPhotoItems.
// Both are checked before anything is removed, so a failed match leaves the list as it was; with
// remove false the call is a pure query. The remaining parameters of the capture stop are not
// compared, as they are written as NaN.
bool CameraSection::isStopPhotoPair(QmlObjectListModel* visualItems, int index, bool remove)
{
    const MissionItem* trigger = SimpleMissionItem::missionItemAt(visualItems, index);
    const MissionItem* stop = SimpleMissionItem::missionItemAt(visualItems, index + 1);
    if (!trigger || !stop || trigger->command() != MAV_CMD_DO_SET_CAM_TRIGG_DIST || !allZero(*trigger) ||
        stop->command() != MAV_CMD_IMAGE_STOP_CAPTURE || stop->param1() != 0) {
        return false;
    }
    if (remove) {
        removeItems(visualItems, index, 2);
    }
    return true;
}

// Single-command counterpart of isStopPhotoPair, with the same meaning of remove.
bool CameraSection::isStopVideoItem(QmlObjectListModel* visualItems, int index, bool remove)
{
    const MissionItem* item = SimpleMissionItem::missionItemAt(visualItems, index);
    if (!item || item->command() != MAV_CMD_VIDEO_STOP_CAPTURE || item->param1() != 0) {
        return false;
    }
    if (remove) {
        removeItems(visualItems, index, 1);
    }
    return true;
}

// A section holds one gimbal setting, one camera action and one camera mode,
// in any order, except that after the action only the gimbal or the mode may
// follow. A lone all-zero distance trigger (one without the capture stop
// after it) is no setting of the section: generating the section again could
// write it back only as something else, so it stays an item of its own.
bool CameraSection::scanForSection(QmlObjectListModel* visualItems, int scanIndex)
{
    qCDebug(CameraSectionLog) << "CameraSection::scanForCameraSection visualItems->count():scanIndex;"
                              << visualItems->count() << scanIndex;
    if (!_available || scanIndex >= visualItems->count()) {
        return false;
    }

    bool foundGimbal = false;
    bool foundCameraAction = false;
    bool foundCameraMode = false;
    // scanIndex does not advance: a successful match removes its commands, so the next candidate
    // moves into the same place. With mode, gimbal, photo and waypoint from index 3 on, three
    // passes consume the first three, and the fourth stops at the waypoint, now at index 3.
    while (scanIndex < visualItems->count()) {
        // Tried first whether or not an action has been found, since the gimbal may stand on
        // either side of it. A second gimbal command fails the other matchers as well and ends the
        // section.
        if (!foundGimbal && _scanGimbal(visualItems, scanIndex)) {
            foundGimbal = true;
        } else if (foundCameraAction) {
            // Once an action is found the action matchers are no longer tried, so a second action,
            // such as a video start after a photo, ends the section and stays an item of its own.
            if (foundCameraMode || !_scanSetCameraMode(visualItems, scanIndex)) {
                break;
            }
            foundCameraMode = true;
        } else if (_scanTakePhoto(visualItems, scanIndex) ||
                   _scanTakePhotosIntervalTime(visualItems, scanIndex) ||
                   _scanStopTakingPhotos(visualItems, scanIndex) ||
                   _scanTakePhotoIntervalDistance(visualItems, scanIndex) ||
                   _scanTakeVideo(visualItems, scanIndex) || _scanStopTakingVideo(visualItems, scanIndex)) {
            // The action matchers exclude one another by command or parameters, so their order
            // does not affect the result. The one that matched has already stored its settings and
            // removed its commands.
            foundCameraAction = true;
        } else if (!foundCameraMode && _scanSetCameraMode(visualItems, scanIndex)) {
            foundCameraMode = true;
        } else {
            break;
        }
    }

    qCDebug(CameraSectionLog) << "CameraSection::scanForCameraSection foundGimbal:foundCameraAction:foundCameraMode;"
                              << foundGimbal << foundCameraAction << foundCameraMode;
    // Reflects what this scan found, and the signal goes out even if the value is unchanged,
    // unlike in _updateSettingsSpecified. The return value tells the caller whether commands were
    // taken out of the list.
    _settingsSpecified = foundGimbal || foundCameraAction || foundCameraMode;
    emit settingsSpecifiedChanged(_settingsSpecified);
    return _settingsSpecified;
}

bool CameraSection::_scanGimbal(QmlObjectListModel* visualItems, int index)
{
    const MissionItem* item = SimpleMissionItem::missionItemAt(visualItems, index);
    if (!item || item->command() != MAV_CMD_DO_MOUNT_CONTROL || item->param2() != 0 || item->param4() != 0 ||
        item->param5() != 0 || item->param6() != 0 || item->param7() != MAV_MOUNT_MODE_MAVLINK_TARGETING) {
        return false;
    }
    // Setting the flag first lets the angle writes below pass through the handlers that act only
    // while the gimbal is specified.
    setSpecifyGimbal(true);
    _gimbalPitchFact.setRawValue(item->param1());
    _gimbalYawFact.setRawValue(item->param3());
    removeItems(visualItems, index, 1);
    return true;
}

bool CameraSection::_scanTakePhoto(QmlObjectListModel* visualItems, int index)
{
    const MissionItem* item = SimpleMissionItem::missionItemAt(visualItems, index);
    if (!item || item->command() != MAV_CMD_IMAGE_START_CAPTURE || item->param1() != 0 || item->param2() != 0 ||
        item->param3() != 1) {
        return false;
    }
    _setCameraAction(TakePhoto);
    removeItems(visualItems, index, 1);
    return true;
}

bool CameraSection::_scanTakePhotosIntervalTime(QmlObjectListModel* visualItems, int index)
{
    const MissionItem* item = SimpleMissionItem::missionItemAt(visualItems, index);
    // Written as a negated comparison so that a NaN interval is rejected too; a plain "less than
    // 1" test would let it through.
    if (!item || item->command() != MAV_CMD_IMAGE_START_CAPTURE || item->param1() != 0 || !(item->param2() >= 1) ||
        item->param3() != 0) {
        return false;
    }
    _setCameraAction(TakePhotosIntervalTime);
    _cameraPhotoIntervalTimeFact.setRawValue(item->param2());
    removeItems(visualItems, index, 1);
    return true;
}

bool CameraSection::_scanStopTakingPhotos(QmlObjectListModel* visualItems, int index)
{
    if (!isStopPhotoPair(visualItems, index, true /* remove */)) {
        return false;
    }
    _setCameraAction(StopTakingPhotos);
    return true;
}

bool CameraSection::_scanTakePhotoIntervalDistance(QmlObjectListModel* visualItems, int index)
{
    const MissionItem* item = SimpleMissionItem::missionItemAt(visualItems, index);
    // The negated test also rejects NaN. A distance of 0 is not an interval but half of the stop
    // pair, which isStopPhotoPair handles.
    if (!item || item->command() != MAV_CMD_DO_SET_CAM_TRIGG_DIST || !(item->param1() > 0) || item->param2() != 0 ||
        item->param3() != 1 || item->param4() != 0 || item->param5() != 0 || item->param6() != 0 ||
        item->param7() != 0) {
        return false;
    }
    _setCameraAction(TakePhotoIntervalDistance);
    _cameraPhotoIntervalDistanceFact.setRawValue(item->param1());
    removeItems(visualItems, index, 1);
    return true;
}

bool CameraSection::_scanTakeVideo(QmlObjectListModel* visualItems, int index)
{
    // Example: 0.2 stored as a float and widened back to double is about 0.200000003, which
    // differs from the double 0.2, so comparing doubles would reject the section's own command.
    const MissionItem* item = SimpleMissionItem::missionItemAt(visualItems, index);
    // The frequency travels as a float; the section writes exactly this one.
    if (!item || item->command() != MAV_CMD_VIDEO_START_CAPTURE || item->param1() != 0 ||
        static_cast<float>(item->param2()) != static_cast<float>(videoStartStatusFrequencyHz)) {
        return false;
    }
    _setCameraAction(TakeVideo);
    removeItems(visualItems, index, 1);
    return true;
}

bool CameraSection::_scanStopTakingVideo(QmlObjectListModel* visualItems, int index)
{
    if (!isStopVideoItem(visualItems, index, true /* remove */)) {
        return false;
    }
    _setCameraAction(StopTakingVideo);
    return true;
}

bool CameraSection::_scanSetCameraMode(QmlObjectListModel* visualItems, int index)
{
    const MissionItem* item = SimpleMissionItem::missionItemAt(visualItems, index);
    if (!item || item->command() != MAV_CMD_SET_CAMERA_MODE || item->param1() != 0 || !std::isnan(item->param3())) {
        return false;
    }
    const double mode = item->param2();
    // Other values, including fractions and NaN, fail this test, and the command stays in the plan
    // as an ordinary item with its parameters intact.
    if (mode != 0 && mode != 1 && mode != maxCameraMode) {
        return false;
    }
    setSpecifyCameraMode(true);
    _cameraModeFact.setRawValue(mode);
    removeItems(visualItems, index, 1);
    return true;
}

void CameraSection::_setCameraAction(CameraAction action)
{
    _cameraActionFact.setRawValue(static_cast<int>(action));
}

void CameraSection::_setDirty()
{
    setDirty(true);
}

// Runs after the flag or fact has its new value, so the count is current. The count signal is sent
// even if the number is the same, as when switching from a photo to a video start, both one
// command.
void CameraSection::_setDirtyAndUpdateItemCount()
{
    emit itemCountChanged(itemCount());
    setDirty(true);
}

// Silent while the gimbal is not specified, because the reported yaw is then NaN whatever the fact
// holds.
void CameraSection::_updateSpecifiedGimbalYaw()
{
    if (_specifyGimbal) {
        emit specifiedGimbalYawChanged(specifiedGimbalYaw());
    }
}

void CameraSection::_updateSpecifiedGimbalPitch()
{
    if (_specifyGimbal) {
        emit specifiedGimbalPitchChanged(specifiedGimbalPitch());
    }
}

void CameraSection::_specifyChanged()
{
    _setDirtyAndUpdateItemCount();
    _updateSettingsSpecified();
}

void CameraSection::_updateSettingsSpecified()
{
    // Derived afresh from both flags and the action, so clearing one setting keeps the result true
    // as long as another remains.
    const bool settingsSpecified =
        _specifyGimbal || _specifyCameraMode || _cameraActionFact.rawValue().toInt() != CameraActionNone;
    if (settingsSpecified == _settingsSpecified) {
        return;
    }
    _settingsSpecified = settingsSpecified;
    emit settingsSpecifiedChanged(settingsSpecified);
}

void CameraSection::_cameraActionChanged()
{
    _specifyChanged();
}

void CameraSection::_dirtyIfSpecified()
{
    if (_specifyGimbal) {
        setDirty(true);
    }
}
