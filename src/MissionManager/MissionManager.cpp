/*
 * Follows the item a vehicle is flying, sends a single guided go-to position, and builds and
 * uploads a mission that continues from a chosen item. Position reports update the current index
 * at once, while the last flown index waits in a cache until a heartbeat finds the vehicle in its
 * mission mode. A resume mission is made from copies of the stored items: the wanted index is
 * moved back to a point flown through, earlier settings are picked out and thinned, and the
 * renumbered list is written.
 */
#include "MissionManager.h"

#include "FirmwarePlugin.h"
#include "MAVLinkProtocol.h"
#include "MissionCommandTree.h"
#include "MissionCommandUIInfo.h"
#include "MissionItem.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "Vehicle.h"

#include <optional>

TAV_LOGGING_CATEGORY(MissionManagerLog, "MissionManagerLog")

namespace {

// Camera, gimbal, speed and fence settings before the resume point still
// hold when the vehicle resumes, so they are flown again.
bool isSettingCommand(int command)
{
    switch (command) {
    case MAV_CMD_DO_CONTROL_VIDEO:
    case MAV_CMD_DO_SET_ROI:
    case MAV_CMD_DO_DIGICAM_CONFIGURE:
    case MAV_CMD_DO_DIGICAM_CONTROL:
    case MAV_CMD_DO_MOUNT_CONFIGURE:
    case MAV_CMD_DO_MOUNT_CONTROL:
    case MAV_CMD_DO_SET_CAM_TRIGG_DIST:
    case MAV_CMD_DO_FENCE_ENABLE:
    case MAV_CMD_IMAGE_START_CAPTURE:
    case MAV_CMD_IMAGE_STOP_CAPTURE:
    case MAV_CMD_VIDEO_START_CAPTURE:
    case MAV_CMD_VIDEO_STOP_CAPTURE:
    case MAV_CMD_DO_CHANGE_SPEED:
    case MAV_CMD_SET_CAMERA_MODE:
        return true;
    default:
        return false;
    }
}

// The current item 2 marks a guided go-to, not a mission item.
constexpr uint8_t guidedModeItem = 2;

// The vehicle's mission item count, when MISSION_CURRENT tells it. Its total
// reads 0 where the firmware does not support it (or leaves the field out)
// and UINT16_MAX where there is no mission or the count is unknown; only the
// mission state tells an empty mission apart.
std::optional<int> reportedItemCount(const mavlink_mission_current_t& missionCurrent)
{
    // With total 7 the result is 7. With total 0 it is 0 only when the state says there is no
    // mission, and otherwise nothing, so an unsupported field is not taken for an empty mission.
    if (missionCurrent.total != 0 && missionCurrent.total != UINT16_MAX) {
        return missionCurrent.total;
    }
    if (missionCurrent.mission_state == MISSION_STATE_NO_MISSION) {
        return 0;
    }
    return std::nullopt;
}

} // namespace

MissionManager::MissionManager(Vehicle* vehicle, QObject* parent)
    : PlanManager(vehicle, MAV_MISSION_TYPE_MISSION, parent)
{
}

void MissionManager::writeArduPilotGuidedMissionItem(const QGeoCoordinate& coordinate)
{
    if (inProgress()) {
        qCDebug(MissionManagerLog) << "writeArduPilotGuidedMissionItem called "
                                      "while transaction in progress";
        return;
    }
    _transactionInProgress = TransactionWriting;
    _connectToVehicle();

    _sendMessage([&](uint8_t gcsSystemId, uint8_t channel, mavlink_message_t& message) {
        // The relative altitude frame means the coordinate's altitude must be height above home,
        // not above sea level. MISSION_ITEM holds latitude and longitude as 32-bit floats: near
        // longitude 100 neighbouring values lie about 0.0000076 degrees apart, under a metre on
        // the ground.
        mavlink_msg_mission_item_pack_chan(
            gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message, static_cast<uint8_t>(_vehicle->id()),
            static_cast<uint8_t>(_vehicle->defaultComponentId()), 0, MAV_FRAME_GLOBAL_RELATIVE_ALT,
            MAV_CMD_NAV_WAYPOINT, guidedModeItem, 1, 0, 0, 0, 0, static_cast<float>(coordinate.latitude()),
            static_cast<float>(coordinate.longitude()), static_cast<float>(coordinate.altitude()),
            MAV_MISSION_TYPE_MISSION);
    });
    _startAckTimeout(AckGuided);
    emit inProgressChanged(true);
}

void MissionManager::generateResumeMission(int resumeIndex)
{
    if (_vehicle->isOfflineEditingVehicle()) {
        return;
    }
    if (inProgress()) {
        // Asked for by the user, who waits for the resumption: said, not only logged.
        qCDebug(MissionManagerLog) << "generateResumeMission called while transaction in progress";
        tavApp()->showAppMessage(tr("Unable to generate resume mission: another mission transfer is running."));
        return;
    }
    // A jump names its target by item number. The resume mission leaves items out and renumbers
    // the rest, so that number could point at a different item; the whole request is refused
    // instead.
    for (const MissionItem* item : _missionItems) {
        if (item->command() == MAV_CMD_DO_JUMP) {
            tavApp()->showAppMessage(tr("Unable to generate resume mission due to MAV_CMD_DO_JUMP command."));
            return;
        }
    }
    const bool homeIsItemZero = _homeSentAsItemZero();
    // Home alone is nothing to resume, and the current flag goes on item 1.
    if (_missionItems.count() < (homeIsItemZero ? 2 : 1)) {
        tavApp()->showAppMessage(tr("Unable to generate resume mission: the "
                                    "mission has no item to resume at."));
        emit resumeMissionUploadFail();
        return;
    }

    // Example with home as item 0, takeoff 1, speed change 2, waypoints 3 and 4 and landing 5:
    // resuming at 4 copies 0, 1, 2, 4 and 5, with a prefix of 3. The copies are numbered 0 to 4,
    // and the takeoff at 1 becomes the current item.
    int prefixCount = 0;
    QList<MissionItem*> resumeItems = _resumeItems(_resumeIndex(resumeIndex), homeIsItemZero, prefixCount);
    _removeRedundantPrefixItems(resumeItems, qMin(prefixCount, resumeItems.count()));
    for (int i = 0; i < resumeItems.count(); ++i) {
        resumeItems[i]->setSequenceNumber(i);
    }
    const int currentIndex = homeIsItemZero ? 1 : 0;
    if (currentIndex < resumeItems.count()) {
        resumeItems[currentIndex]->setIsCurrentItem(true);
    }

    // Already in the vehicle's numbering: no home shift.
    _setWriteList(resumeItems);
    _resumeMission = true;
    _writeMissionItemsWorker();
}

int MissionManager::_resumeIndex(int resumeIndex)
{
    resumeIndex = qBound(0, resumeIndex, _missionItems.count() - 1);
    const auto vehicleClass = TavMAVLink::vehicleClass(_vehicle->vehicleType());
    // An item counts only if its command has a coordinate that the vehicle flies to; a command the
    // tree has no entry for counts as not flown through.
    const auto fliesThrough = [&](int index) {
        const MissionCommandUIInfo* uiInfo = _missionCommandTree->getUIInfo(
            _vehicle, vehicleClass, static_cast<MAV_CMD>(_missionItems[index]->command()));
        return uiInfo && uiInfo->specifiesCoordinate() && !uiInfo->isStandaloneCoordinate();
    };
    if (fliesThrough(resumeIndex)) {
        return resumeIndex;
    }
    // Searches backwards so that no part of the route is skipped: with waypoint 3 and a speed
    // change at 4, asking for 4 resumes at 3. Item 0 is the fallback without a test; from there
    // _resumeItems copies the whole mission with an empty prefix.
    for (int index = resumeIndex - 1; index > 0; --index) {
        if (fliesThrough(index)) {
            return index;
        }
    }
    return 0;
}

QList<MissionItem*> MissionManager::_resumeItems(int resumeIndex, bool homeIsItemZero, int& prefixCount)
{
    const auto vehicleClass = TavMAVLink::vehicleClass(_vehicle->vehicleType());
    QList<MissionItem*> resumeItems;
    prefixCount = 0;
    for (int i = 0; i < _missionItems.count(); ++i) {
        const MissionItem* item = _missionItems[i];
        const MissionCommandUIInfo* uiInfo =
            _missionCommandTree->getUIInfo(_vehicle, vehicleClass, static_cast<MAV_CMD>(item->command()));
        const bool copied = (i == 0 && homeIsItemZero) || i >= resumeIndex || isSettingCommand(item->command()) ||
                            (uiInfo && uiInfo->isTakeoffCommand());
        if (!copied) {
            continue;
        }
        // Copies are appended in mission order, so the first prefixCount entries of the result are
        // those from before the resume point, home included.
        if (i < resumeIndex) {
            ++prefixCount;
        }
        // Renumbering and deletion later touch only the copies, not the stored mission. The copied
        // current flag is cleared so that generateResumeMission can set it on one item alone.
        auto* copy = new MissionItem(*item, this);
        copy->setIsCurrentItem(false);
        resumeItems.append(copy);
    }
    return resumeItems;
}

// Of the settings flown again before the resume point only the last of each
// kind matters; single image captures are not repeated.
void MissionManager::_removeRedundantPrefixItems(QList<MissionItem*>& items, int prefixCount)
{
    bool cameraModeKept = false;
    bool roiKept = false;
    bool cameraTriggerKept = false;
    // Runs from the end so that the first item met of a kind is the latest one, and so that taking
    // out an item does not shift the indexes still to be visited.
    for (int i = prefixCount - 1; i >= 0; --i) {
        const MissionItem* item = items[i];
        bool remove = false;
        switch (item->command()) {
        case MAV_CMD_SET_CAMERA_MODE:
            remove = cameraModeKept;
            cameraModeKept = true;
            break;
        case MAV_CMD_DO_SET_ROI:
            remove = roiKept;
            roiKept = true;
            break;
        case MAV_CMD_IMAGE_START_CAPTURE:
            // A non-zero param3 is a limited number of images. Such a capture goes without setting
            // cameraTriggerKept, so an earlier start, stop or trigger distance can still be the
            // one that is kept.
            if (item->param3() != 0) {
                remove = true;
                break;
            }
            [[fallthrough]];
        // These commands share one flag, so the latest of the whole group wins: a trigger distance
        // followed by an image stop leaves just the stop.
        case MAV_CMD_DO_SET_CAM_TRIGG_DIST:
        case MAV_CMD_IMAGE_STOP_CAPTURE:
        case MAV_CMD_VIDEO_START_CAPTURE:
        case MAV_CMD_VIDEO_STOP_CAPTURE:
            remove = cameraTriggerKept;
            cameraTriggerKept = true;
            break;
        default:
            break;
        }
        if (remove) {
            delete items.takeAt(i);
        }
    }
}

void MissionManager::missionCurrentOnTransferLink(const mavlink_message_t& message)
{
    mavlink_mission_current_t missionCurrent;
    mavlink_msg_mission_current_decode(&message, &missionCurrent);
    _vehicleListReported(reportedItemCount(missionCurrent), _listIdFromWire(missionCurrent.mission_id));
}

void MissionManager::_currentItemMessageReceived(const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_MISSION_CURRENT: {
        mavlink_mission_current_t missionCurrent;
        mavlink_msg_mission_current_decode(&message, &missionCurrent);
        _updateMissionIndex(missionCurrent.seq);
        break;
    }
    case MAVLINK_MSG_ID_HIGH_LATENCY: {
        mavlink_high_latency_t highLatency;
        mavlink_msg_high_latency_decode(&message, &highLatency);
        _updateMissionIndex(highLatency.wp_num);
        break;
    }
    case MAVLINK_MSG_ID_HIGH_LATENCY2: {
        mavlink_high_latency2_t highLatency2;
        mavlink_msg_high_latency2_decode(&message, &highLatency2);
        _updateMissionIndex(highLatency2.wp_num);
        break;
    }
    case MAVLINK_MSG_ID_HEARTBEAT:
        _handleHeartbeat();
        break;
    default:
        break;
    }
}

// The last flown item changes only while the vehicle flies its mission: a
// jump to a landing sequence in a return mode is not mission progress.
void MissionManager::_handleHeartbeat()
{
    // With -1 no index is waiting. Outside the mission mode a waiting index is held back: after
    // item 4 was recorded, a jump to 9 in a return mode leaves the last index at 4 while 9 waits.
    if (_cachedLastCurrentIndex == -1 || _vehicle->flightMode() != _vehicle->firmwarePlugin()->missionFlightMode()) {
        return;
    }
    _lastCurrentIndex = _cachedLastCurrentIndex;
    _cachedLastCurrentIndex = -1;
    qCDebug(MissionManagerLog) << "_handleHeartbeat updating lastCurrentIndex from cached value:" << _lastCurrentIndex;
    emit lastCurrentIndexChanged(_lastCurrentIndex);
}

void MissionManager::_updateMissionIndex(int index)
{
    if (index != _currentMissionIndex) {
        qCDebug(MissionManagerLog) << "_updateMissionIndex currentIndex:" << index;
        _currentMissionIndex = index;
        emit currentIndexChanged(_currentMissionIndex);
    }
    // An index already recorded or already waiting is not stored again, so repeated reports of one
    // item cause no second lastCurrentIndexChanged.
    if (_currentMissionIndex != _lastCurrentIndex && _currentMissionIndex != _cachedLastCurrentIndex) {
        _cachedLastCurrentIndex = _currentMissionIndex;
    }
}
