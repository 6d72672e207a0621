/*
 * Runs one MAVLink mission-protocol transfer at a time with a vehicle: reading, writing or
 * clearing its mission, geofence or rally list. A start method checks that it may begin, marks the
 * transaction, subscribes to the vehicle's messages and sends the first one; a message that needs
 * an answer arms a timer together with the answer awaited. Handlers use up that expectation, then
 * send the next step or end the transaction, while a time-out resends or gives up. Endings go
 * through _endTransaction, which settles which item list is kept and emits the results.
 */
#include "PlanManager.h"

#include "FirmwarePlugin.h"
#include "InitialConnectStateMachine.h"
#include "LinkInterface.h"
#include "MAVLinkProtocol.h"
#include "MissionCommandTree.h"
#include "MissionCoordinate.h"
#include "MissionFileValidator.h"
#include "MissionItem.h"
#include "PlanUploadCheck.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

TAV_LOGGING_CATEGORY(PlanManagerLog, "PlanManagerLog")

namespace {

// Missions go to the autopilot, whatever component the vehicle reports from.
constexpr uint8_t targetComponent = MAV_COMP_ID_AUTOPILOT1;

MAVLinkProtocol* mavlinkProtocol()
{
    return tavApp()->toolbox()->mavlinkProtocol();
}

} // namespace

PlanManager::PlanManager(Vehicle* vehicle, MAV_MISSION_TYPE planType, QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _missionCommandTree(tavApp()->toolbox()->missionCommandTree())
    , _planType(planType)
    , _ackTimeoutTimer(new QTimer(this))
{
    // Single shot, because each step arms the timer anew with its own interval.
    _ackTimeoutTimer->setSingleShot(true);
    connect(_ackTimeoutTimer, &QTimer::timeout, this, &PlanManager::_ackTimeout);
}

// Items handed in for writing are also children of this object. A deleted child leaves its parent,
// so the QObject destructor does not find them again.
PlanManager::~PlanManager()
{
    _deleteItems(_missionItems);
    _deleteItems(_writeMissionItems);
    _deleteItems(_readMissionItems);
}

// The return value tells only whether a transaction began. A list that the check in
// _writeMissionItemsWorker turns down also returns true here and fails later through error and
// sendComplete.
bool PlanManager::writeMissionItems(const QList<MissionItem*>& missionItems)
{
    if (_startRefused("writeMissionItems")) {
        // Given to the manager, so not left behind when refused.
        QList<MissionItem*> refused = missionItems;
        _deleteItems(refused);
        return false;
    }

    QList<MissionItem*> items = missionItems;
    // Without home as item 0 on the vehicle, the planned home is not sent
    // and every item moves down by one, jump targets with it.
    const bool skipFirstItem = _planType == MAV_MISSION_TYPE_MISSION && !_homeSentAsItemZero();
    if (skipFirstItem && !items.isEmpty()) {
        delete items.takeFirst();
    }
    for (int i = 0; i < items.count(); ++i) {
        MissionItem* item = items[i];
        item->setParent(this);
        // The first item really sent is the current one; with the planned home dropped, that is
        // the second item handed in.
        item->setIsCurrentItem(i == 0);
        if (skipFirstItem) {
            item->setSequenceNumber(item->sequenceNumber() - 1);
            if (item->command() == MAV_CMD_DO_JUMP) {
                // Example: a jump with plan number 5 and target 3 goes out as item 4 with target
                // 2. The fraction is cut first, so 3.7 gives 2 as well. _jumpTargetToPlanNumbering
                // is the reverse and has to change together with this.
                item->setParam1(std::trunc(item->param1()) - 1);
            }
        }
    }
    _setWriteList(items);
    _writeMissionItemsWorker();
    return true;
}

// True before the read has started as well: the initial connect sequence, if there is one, may
// still have this list's read ahead of it.
bool PlanManager::readComing() const
{
    const InitialConnectStateMachine* sequence = _vehicle->initialConnectStateMachine();
    return reading() || (sequence && sequence->readsListAhead(_planType));
}

bool PlanManager::loadFromVehicle()
{
    if (_startRefused("loadFromVehicle")) {
        return false;
    }
    // Emptied so that readFailed gives the reason of this read and not of an earlier one;
    // _sendError fills it while reading.
    _readFailure.clear();
    _retryCount = 0;
    _setTransactionInProgress(TransactionReading);
    // Subscribed before the request goes out, so that its answer cannot come unheard.
    _connectToVehicle();
    _requestList();
    return true;
}

bool PlanManager::removeAll()
{
    if (_startRefused("removeAll", true)) {
        return false;
    }
    // The manager's own list goes at once, before the vehicle answers, and a clear that fails does
    // not bring it back. The id goes too, since it named the deleted list.
    _deleteItems(_missionItems);
    _listId.reset();
    if (_planType == MAV_MISSION_TYPE_MISSION) {
        _clearCurrentIndices();
    }
    _retryCount = 0;
    _setTransactionInProgress(TransactionClearing);
    _removeAllWorker();
    return true;
}

// Common gate of the three start methods. The offline test is waived for a clear; the other two
// hold for all. A call while busy is refused and not queued, because the timer, the expected
// answer and the index lists exist once and serve one transaction.
bool PlanManager::_startRefused(const char* operation, bool clear) const
{
    if (!clear && _vehicle->isOfflineEditingVehicle()) {
        return true;
    }
    if (!_listTypeCarried()) {
        qCWarning(PlanManagerLog).noquote() << QStringLiteral("%1 %2 refused: the vehicle speaks MAVLink 1")
                                                   .arg(QLatin1String(operation), _planTypeString());
        return true;
    }
    if (inProgress()) {
        qCDebug(PlanManagerLog).noquote() << QStringLiteral("%1 %2 called while transaction in progress")
                                                 .arg(QLatin1String(operation), _planTypeString());
        return true;
    }
    return false;
}

// False means nothing was sent, because the vehicle's protocol version cannot carry this list
// type. The steps of a transfer must then end the transaction, as no timer would be armed. True
// says nothing about arrival: a lost message shows only as a missing answer when the step's timer
// runs out.
bool PlanManager::_sendMessage(const Packer& pack)
{
    if (!_listTypeCarried()) {
        return false;
    }
    const auto gcsSystemId = static_cast<uint8_t>(mavlinkProtocol()->gcsSystemId());
    _vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) { pack(gcsSystemId, channel, message); }, "PlanManager");
    return true;
}

// Geofence and rally lists are told apart by the mission_type field, a MAVLink 2 extension that a
// MAVLink 1 frame does not carry; without it a message would count as one about the mission. Asked
// again at each send, since the version can change during a transfer.
bool PlanManager::_listTypeCarried() const
{
    return _planType == MAV_MISSION_TYPE_MISSION || _vehicle->maxProtoVersion() >= MAVLinkProtocol::mavlink2Version;
}

void PlanManager::_endForMavlink1()
{
    qCWarning(PlanManagerLog) << _planTypeString() << "transaction ended: the vehicle now speaks MAVLink 1";
    _sendError(ErrProtocol, tr("The vehicle's link fell back to MAVLink 1, which carries no geofence or rally points: "
                               "the transfer stopped."));
    _endTransaction(false);
}

// Starting a running QTimer begins its interval afresh, so only the newest step can time out.
// Waiting for an item has an interval of its own; the other steps share one.
void PlanManager::_startAckTimeout(AckType_t ack)
{
    _ackTimeoutTimer->setInterval(ack == AckItem ? _timing.itemTimeoutMsecs : _timing.ackTimeoutMsecs);
    _expectedAck = ack;
    _ackTimeoutTimer->start();
}

bool PlanManager::stepTimeoutPending() const
{
    return _ackTimeoutTimer->isActive();
}

// Does now what the timer would do later, so the step is retried or given up by the same path. The
// timer is stopped first, or it could fire again for the same step; _ackTimeout arms it anew if it
// retries.
void PlanManager::expireStepTimeout()
{
    if (!_ackTimeoutTimer->isActive()) {
        return;
    }
    _ackTimeoutTimer->stop();
    _ackTimeout();
}

// Retries of a clear pass here again. A second connection would deliver each message twice, so the
// existing one is kept until _endTransaction drops it and empties the handle.
void PlanManager::_connectToVehicle()
{
    if (!_vehicleConnection) {
        _vehicleConnection =
            connect(_vehicle, &Vehicle::mavlinkMessageReceived, this, &PlanManager::_mavlinkMessageReceived);
    }
}

void PlanManager::_setTransactionInProgress(TransactionType_t type)
{
    const bool wasInProgress = inProgress();
    if (!wasInProgress) {
        // Dropped on leaving idle and not on returning to it: at the end of a transfer
        // _takeTransferredList still needs the id.
        _transferListId.reset();
    }
    _transactionInProgress = type;
    if (wasInProgress != inProgress()) {
        emit inProgressChanged(inProgress());
    }
}

void PlanManager::_writeMissionItemsWorker()
{
    // -1 means that no item has been asked for. Both marks belong to one write and feed
    // writeExtent.
    _lastMissionRequest = -1;
    _lastRequestRefused = false;
    emit progressPct(0);
    const QString refusal = _writeListRefusal();
    if (!refusal.isEmpty()) {
        // Nothing goes out: the vehicle keeps the list it has. The write
        // fails in a later turn, as an answer would, so that whoever started
        // it is not re-entered from inside its own call.
        qCWarning(PlanManagerLog) << _planTypeString() << "write refused:" << refusal;
        // Marked as writing although nothing is sent, so that other starts are refused until the
        // queued call has run. The reach is still NotBegun, so the ending does not mark the
        // vehicle's list as cut.
        _setTransactionInProgress(TransactionWriting);
        // With this object as the context, Qt drops the queued call if the manager is destroyed
        // first.
        QMetaObject::invokeMethod(
            this,
            [this, refusal] {
                _sendError(ErrInternal, refusal);
                _endTransaction(false);
            },
            Qt::QueuedConnection);
        return;
    }

    // The item list is the vehicle's only after a transfer that ended whole
    // and no report or cut write since.
    _writeEarlierCount = _listKnown && _vehicleHoldsList && !_writeCut ? int(_missionItems.count()) : -1;
    _itemIndicesToWrite.clear();
    // Indices go in ascending order and are struck out as the vehicle asks for them. _ackTimeout
    // relies on the order: 0 in front means that item 0 has not been requested yet.
    for (int i = 0; i < _writeMissionItems.count(); ++i) {
        _itemIndicesToWrite.append(i);
    }
    _retryCount = 0;
    _setTransactionInProgress(TransactionWriting);
    _connectToVehicle();
    _writeMissionCount();
}

// An empty string lets the list go. The whole list is checked before its count is sent, because a
// vehicle that has taken a count may no longer hold its old list. The callback tells which mission
// items may go without a position; for geofence and rally lists it answers false.
QString PlanManager::_writeListRefusal() const
{
    const bool homeIsItemZero = _homeSentAsItemZero();
    const MissionCommandTree* commandTree = _missionCommandTree;
    const MAV_MISSION_TYPE planType = _planType;
    return PlanUploadCheck::writeListRefusal(
        _planType, _writeMissionItems, [planType, homeIsItemZero, commandTree](const MissionItem& item) {
            return planType == MAV_MISSION_TYPE_MISSION &&
                   PlanUploadCheck::missionPositionOptional(*commandTree, homeIsItemZero, item);
        });
}

// Decided from the count alone, before an item is requested. A vehicle reporting exactly
// maxItemCount items is refused where it does not list home, as the plan would hold one more, and
// accepted where home is its item 0. Geofence and rally lists are not limited here.
QString PlanManager::_readCountRefusal(int count) const
{
    if (_planType != MAV_MISSION_TYPE_MISSION) {
        return QString();
    }
    // The plan adds its planned home where the vehicle does not list it.
    const int planCount = count + (_homeSentAsItemZero() ? 0 : 1);
    if (planCount <= MissionFileValidator::maxItemCount) {
        return QString();
    }
    return tr("Mission load: the vehicle's %1 items and the planned home are more than the %2 items a plan holds")
        .arg(count)
        .arg(MissionFileValidator::maxItemCount);
}

// Gives the size of the write list, the last item the vehicle took and the size of the list it
// held before, -1 if that is not known. Example: item 4 requested and then refused gives 3 as the
// last taken; before a first request it is -1. Ask while error is being handled: when sendComplete
// goes out the write list has been emptied.
PlanManager::WriteExtent PlanManager::writeExtent() const
{
    const int lastTaken = _lastRequestRefused ? _lastMissionRequest - 1 : _lastMissionRequest;
    return {int(_writeMissionItems.count()), lastTaken, _writeEarlierCount};
}

void PlanManager::_setWriteList(const QList<MissionItem*>& missionItems)
{
    _deleteItems(_writeMissionItems);
    _writeMissionItems = missionItems;
}

// Serves the first sending and the retries from _ackTimeout. The last value packed is the list id,
// where 0 stands for none; the vehicle's own id comes with its ack.
void PlanManager::_writeMissionCount()
{
    qCDebug(PlanManagerLog) << _planTypeString() << "_writeMissionCount count:retry" << _writeMissionItems.count()
                            << _retryCount;
    const auto count = static_cast<uint16_t>(_writeMissionItems.count());
    const bool sent = _sendMessage([&](uint8_t gcsSystemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_mission_count_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                            static_cast<uint8_t>(_vehicle->id()), targetComponent, count,
                                            static_cast<uint8_t>(_planType), 0);
    });
    if (!sent) {
        _endForMavlink1();
        return;
    }
    // A count sent again after a request came does not undo what the
    // vehicle took.
    if (_writeReach == WriteReach::NotBegun) {
        _writeReach = WriteReach::CountSent;
    }
    // From here the vehicle leads: this one expectation covers the next item request as well as
    // the closing ack.
    _startAckTimeout(AckRequest);
}

void PlanManager::_requestList()
{
    qCDebug(PlanManagerLog) << _planTypeString() << "_requestList retry:" << _retryCount;
    // Each try starts from nothing. _handleMissionCount appends its indices, so any left over
    // would be asked for twice.
    _itemIndicesToRead.clear();
    _deleteItems(_readMissionItems);
    const bool sent = _sendMessage([&](uint8_t gcsSystemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_mission_request_list_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                   static_cast<uint8_t>(_vehicle->id()), targetComponent,
                                                   static_cast<uint8_t>(_planType));
    });
    if (!sent) {
        _endForMavlink1();
        return;
    }
    _startAckTimeout(AckCount);
}

// Asks for the first index still missing. An index leaves the list only when its item has come, so
// a call from _ackTimeout asks for the same item again.
void PlanManager::_requestNextMissionItem()
{
    if (_itemIndicesToRead.isEmpty()) {
        // The flows never get here; a read that did would wait forever.
        _sendError(ErrInternal, tr("Internal Error: Call to Vehicle "
                                   "_requestNextMissionItem with no more indices "
                                   "to read"));
        _endTransaction(false);
        return;
    }
    const auto seq = static_cast<uint16_t>(_itemIndicesToRead.first());
    qCDebug(PlanManagerLog) << _planTypeString() << "_requestNextMissionItem seq:retry" << seq << _retryCount;
    const bool sent = _sendMessage([&](uint8_t gcsSystemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_mission_request_int_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                  static_cast<uint8_t>(_vehicle->id()), targetComponent, seq,
                                                  static_cast<uint8_t>(_planType));
    });
    if (!sent) {
        _endForMavlink1();
        return;
    }
    _startAckTimeout(AckItem);
}

// Also reached with a count of 0: an empty list is a whole read and replaces the one held before.
void PlanManager::_readTransactionComplete()
{
    qCDebug(PlanManagerLog) << _planTypeString() << "_readTransactionComplete read sequence complete";
    // An item still to be read is taken whenever it comes, so the list is put
    // back in the vehicle's order.
    std::stable_sort(_readMissionItems.begin(), _readMissionItems.end(),
                     [](const MissionItem* a, const MissionItem* b) {
                         return a->sequenceNumber() < b->sequenceNumber();
                     });
    // The list came whole. An answer that cannot go leaves the vehicle to
    // end its side on its own time-out.
    _sendMessage([&](uint8_t gcsSystemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_mission_ack_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                          static_cast<uint8_t>(_vehicle->id()), targetComponent, MAV_MISSION_ACCEPTED,
                                          static_cast<uint8_t>(_planType), 0);
    });
    _endTransaction(true);
}

void PlanManager::_removeAllWorker()
{
    qCDebug(PlanManagerLog) << _planTypeString() << "_removeAllWorker";
    emit progressPct(0);
    _connectToVehicle();
    const bool sent = _sendMessage([&](uint8_t gcsSystemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_mission_clear_all_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                static_cast<uint8_t>(_vehicle->id()), targetComponent,
                                                static_cast<uint8_t>(_planType));
    });
    if (!sent) {
        _endForMavlink1();
        return;
    }
    _startAckTimeout(AckClearAll);
}

// Connected only from the start of a transaction to its end, so messages between transfers do not
// get here. Both kinds of request go to one handler and are answered with MISSION_ITEM_INT.
void PlanManager::_mavlinkMessageReceived(const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_MISSION_REQUEST:
    case MAVLINK_MSG_ID_MISSION_REQUEST_INT:
        _handleMissionRequest(message);
        break;
    case MAVLINK_MSG_ID_MISSION_COUNT:
        _handleMissionCount(message);
        break;
    case MAVLINK_MSG_ID_MISSION_ACK:
        _handleMissionAck(message);
        break;
    case MAVLINK_MSG_ID_MISSION_ITEM_INT:
        _handleMissionItem(message);
        break;
    default:
        break;
    }
}

// To be asked before _checkForExpectedAck, which uses up the expectation: a message for another
// list or station would otherwise stop this transfer's timer. A target of 0 means everyone and is
// taken.
bool PlanManager::_isForThisTransaction(uint8_t missionType, uint8_t targetSystem, uint8_t targetComponent) const
{
    if (missionType != _planType) {
        qCDebug(PlanManagerLog) << _planTypeString() << "ignoring message of mission type" << missionType;
        return false;
    }
    // Another ground station's transfer with the same vehicle must not drive
    // ours.
    const int gcsSystemId = mavlinkProtocol()->gcsSystemId();
    if ((targetSystem != 0 && targetSystem != gcsSystemId) ||
        (targetComponent != 0 && targetComponent != MAVLinkProtocol::gcsComponentId)) {
        qCDebug(PlanManagerLog) << _planTypeString() << "ignoring message for" << targetSystem << targetComponent;
        return false;
    }
    return true;
}

// A second count, such as the late answer to a request that was repeated, finds another answer
// awaited and is dropped, so the indices are entered once.
void PlanManager::_handleMissionCount(const mavlink_message_t& message)
{
    mavlink_mission_count_t missionCount;
    mavlink_msg_mission_count_decode(&message, &missionCount);
    if (!_isForThisTransaction(missionCount.mission_type, missionCount.target_system, missionCount.target_component) ||
        !_checkForExpectedAck(AckCount)) {
        return;
    }
    // Retries are counted for each step, so the first item request has the full number again.
    _retryCount = 0;
    qCDebug(PlanManagerLog) << _planTypeString() << "_handleMissionCount count:" << missionCount.count;
    // Held aside for now; it becomes the id of the kept list only when the read ends whole.
    _transferListId = _listIdFromWire(missionCount.opaque_id);
    const QString countRefusal = _readCountRefusal(missionCount.count);
    if (!countRefusal.isEmpty()) {
        _sendError(ErrVehicleAck, countRefusal);
        _endTransaction(false);
        return;
    }
    if (missionCount.count == 0) {
        _readTransactionComplete();
        return;
    }
    for (int i = 0; i < missionCount.count; ++i) {
        _itemIndicesToRead.append(i);
    }
    _missionItemCountToRead = missionCount.count;
    _requestNextMissionItem();
}

void PlanManager::_handleMissionItem(const mavlink_message_t& message)
{
    mavlink_mission_item_int_t item;
    mavlink_msg_mission_item_int_decode(&message, &item);
    if (!_isForThisTransaction(item.mission_type, item.target_system, item.target_component)) {
        return;
    }

    // A number, not MAV_FRAME: a vehicle may send one beyond the enum.
    int frame = item.frame;
    // The _INT frames differ from the plain ones only in sending the position as scaled integers.
    // The plan's items hold decoded values, so they get the plain frame, while decode is given the
    // frame as it was received.
    if (frame == MAV_FRAME_GLOBAL_INT) {
        frame = MAV_FRAME_GLOBAL;
    } else if (frame == MAV_FRAME_GLOBAL_RELATIVE_ALT_INT) {
        frame = MAV_FRAME_GLOBAL_RELATIVE_ALT;
    }
    // Decoded before the expectation is tested, because the home announcement below needs the
    // position too.
    const double param5 = MissionCoordinate::decode(item.x, item.frame);
    const double param6 = MissionCoordinate::decode(item.y, item.frame);
    const int seq = item.seq;

    if (!_checkForExpectedAck(AckItem)) {
        if (_isApmFirmware() && seq == 0 && _planType == MAV_MISSION_TYPE_MISSION) {
            // ArduPilot announces a new home as mission item 0.
            _vehicle->_setHomePosition(QGeoCoordinate(param5, param6, item.z));
        } else {
            qCDebug(PlanManagerLog) << _planTypeString()
                                    << "_handleMissionItem dropping spurious item seq:command:current" << seq
                                    << item.command << item.current;
        }
        return;
    }
    // A repeated item, for instance when a request and its retry were both answered, has already
    // left the list. It is not stored twice, but it did use up the expectation, so the wait is
    // armed again without another request.
    if (!_itemIndicesToRead.contains(seq)) {
        qCDebug(PlanManagerLog) << _planTypeString()
                                << "_handleMissionItem mission item received item "
                                   "index which was not requested, "
                                   "disregrarding:"
                                << seq;
        _startAckTimeout(AckItem);
        return;
    }
    _itemIndicesToRead.removeOne(seq);

    auto* missionItem = new MissionItem(seq, item.command, frame, item.param1, item.param2, item.param3, item.param4,
                                        param5, param6, item.z, item.autocontinue != 0, item.current != 0, this);
    // Only the jump target is renumbered; the sequence number stays the one the vehicle uses.
    _jumpTargetToPlanNumbering(missionItem);
    _readMissionItems.append(missionItem);
    // Item 3 of 10 reports 0.3, and 1.0 is left to _endTransaction. The divisor is not 0, since an
    // empty list was completed in _handleMissionCount.
    emit progressPct(static_cast<double>(seq) / _missionItemCountToRead);
    _retryCount = 0;
    if (_itemIndicesToRead.isEmpty()) {
        _readTransactionComplete();
    } else {
        _requestNextMissionItem();
    }
}

// The vehicle chooses which item it gets and may ask for one again, so the write list stays whole
// until the transaction ends. Each request restarts the wait for the next request or the ack.
void PlanManager::_handleMissionRequest(const mavlink_message_t& message)
{
    // MISSION_REQUEST and MISSION_REQUEST_INT share their layout.
    mavlink_mission_request_int_t request;
    mavlink_msg_mission_request_int_decode(&message, &request);
    if (!_isForThisTransaction(request.mission_type, request.target_system, request.target_component) ||
        !_checkForExpectedAck(AckRequest)) {
        return;
    }

    // Any request, even one beyond the list, says the vehicle took the count.
    _writeReach = WriteReach::CutShort;
    const int seq = request.seq;
    qCDebug(PlanManagerLog) << _planTypeString() << "_handleMissionRequest sequenceNumber" << seq;
    // With an empty write list any request ends here, which also keeps the division below from
    // having 0 as its divisor.
    if (seq > _writeMissionItems.count() - 1) {
        _sendError(ErrRequestRange, tr("Vehicle requested item outside range, "
                                       "count:request %1:%2. Send to Vehicle "
                                       "failed.")
                                        .arg(_writeMissionItems.count())
                                        .arg(seq));
        _endTransaction(false);
        return;
    }
    emit progressPct(static_cast<double>(seq) / _writeMissionItems.count());
    // Set after the range test, so that writeExtent and the error texts have a real index into the
    // write list.
    _lastMissionRequest = seq;
    if (!_itemIndicesToWrite.removeOne(seq)) {
        qCDebug(PlanManagerLog) << _planTypeString()
                                << "_handleMissionRequest sequence number "
                                   "requested which has already been sent, "
                                   "sending again:"
                                << seq;
    }

    const MissionItem* item = _writeMissionItems[seq];
    const std::optional<int32_t> x = MissionCoordinate::encodeItem(item->param5(), item->frame());
    const std::optional<int32_t> y = MissionCoordinate::encodeItem(item->param6(), item->frame());
    if (!x || !y) {
        // The list was checked before its count went out; a value without an
        // integer form still never goes as some other number.
        _sendError(ErrInternal, tr("Item %1 has a position that cannot be sent. Send to Vehicle failed.").arg(seq));
        _endTransaction(false);
        return;
    }
    // The position goes as scaled integers because a float holds degrees of longitude only to
    // about a metre; the other parameters go as floats. The first item is sent as the current one.
    const bool sent = _sendMessage([&](uint8_t gcsSystemId, uint8_t channel, mavlink_message_t& message) {
        mavlink_msg_mission_item_int_pack_chan(
            gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message, static_cast<uint8_t>(_vehicle->id()),
            targetComponent, static_cast<uint16_t>(seq), static_cast<uint8_t>(item->frame()),
            static_cast<uint16_t>(item->command()), seq == 0 ? 1 : 0, item->autoContinue() ? 1 : 0,
            static_cast<float>(item->param1()), static_cast<float>(item->param2()), static_cast<float>(item->param3()),
            static_cast<float>(item->param4()), *x, *y, static_cast<float>(item->param7()),
            static_cast<uint8_t>(_planType));
    });
    if (!sent) {
        _endForMavlink1();
        return;
    }
    _startAckTimeout(AckRequest);
}

void PlanManager::_handleMissionAck(const mavlink_message_t& message)
{
    mavlink_mission_ack_t ack;
    mavlink_msg_mission_ack_decode(&message, &ack);
    if (!_isForThisTransaction(ack.mission_type, ack.target_system, ack.target_component)) {
        return;
    }
    const auto result = static_cast<MAV_MISSION_RESULT>(ack.type);
    if (_isApmFirmware() && result == MAV_MISSION_INVALID_SEQUENCE) {
        // ArduPilot answers an item it already has with this; the protocol goes on.
        qCDebug(PlanManagerLog) << "_handleMissionAck ArduPilot sending possibly "
                                   "bogus MAV_MISSION_INVALID_SEQUENCE";
        // Left before the expectation is touched, so the timer of the pending step runs on.
        return;
    }

    // Accepted in every state; what was awaited decides what it means.
    const AckType_t savedExpectedAck = _expectedAck;
    // Compared with itself the expectation matches; the call is made for its effect, which is to
    // stop the timer and clear _expectedAck. That is why the switch needs the copy.
    _checkForExpectedAck(savedExpectedAck);

    switch (savedExpectedAck) {
    case AckNone:
        qCDebug(PlanManagerLog) << QStringLiteral("Vehicle sent unexpected MISSION_ACK message, error: %1")
                                       .arg(_missionResultToString(result));
        break;
    case AckCount:
    case AckItem:
        // In a read an ack stands in the place of the count or item that was due, so it fails the
        // read whatever its result says.
        _sendError(ErrVehicleAck, _missionResultToString(result));
        _endTransaction(false);
        break;
    case AckRequest:
        _transferListId = _listIdFromWire(ack.opaque_id);
        _handleWriteAck(result);
        break;
    case AckClearAll:
        _transferListId = _listIdFromWire(ack.opaque_id);
        if (result != MAV_MISSION_ACCEPTED) {
            _sendError(ErrVehicleAck, tr("Vehicle remove all failed. Error: %1").arg(_missionResultToString(result)));
        }
        _endTransaction(result == MAV_MISSION_ACCEPTED);
        break;
    case AckGuided:
        if (result != MAV_MISSION_ACCEPTED) {
            _sendError(ErrVehicleAck,
                       tr("Vehicle did not accept guided item. Error: %1").arg(_missionResultToString(result)));
        }
        // The second argument marks a guided item: a write ended this way leaves the item lists
        // and the cut mark alone and emits no sendComplete.
        _endTransaction(result == MAV_MISSION_ACCEPTED, true);
        break;
    }
}

// The reach and the refusal mark are settled before _sendError, whose listeners receive the one
// and can ask writeExtent for the other. Example: refused right after the count, the reach falls
// back to NotBegun and the old list stands; refused after a request, it stays CutShort and the
// ending marks the list as cut.
void PlanManager::_handleWriteAck(MAV_MISSION_RESULT result)
{
    if (result != MAV_MISSION_ACCEPTED) {
        // A vehicle checks a count before it takes it: refused, it keeps its
        // list. A cancelled write is one it took and then gave up waiting
        // for items of (ArduPilot does after some seconds).
        if (_writeReach == WriteReach::CountSent && result != MAV_MISSION_OPERATION_CANCELLED) {
            _writeReach = WriteReach::NotBegun;
        }
        // Refused or given up waiting for, the item last asked for is not
        // the new one.
        _lastRequestRefused = _writeReach == WriteReach::CutShort;
        _sendError(ErrVehicleAck, _missionResultToString(result));
        _endTransaction(false);
        return;
    }
    // Example: accepted after requests for items 0 to 7 of 10, indices 8 and 9 are left, and the
    // write fails in spite of the good result.
    if (!_itemIndicesToWrite.isEmpty()) {
        // The vehicle ended the transfer before it had every item.
        _sendError(
            ErrVehicleAck,
            tr("Vehicle accepted the write before requesting every item: %1").arg(_missionResultToString(result)));
        _endTransaction(false);
        return;
    }
    _endTransaction(true);
}

// A match uses up the expectation, so the caller must arm a new wait or end the transaction;
// otherwise nothing would move the transfer on. A mismatch leaves the timer running for the answer
// still due.
bool PlanManager::_checkForExpectedAck(AckType_t receivedAck)
{
    if (receivedAck == _expectedAck) {
        _expectedAck = AckNone;
        _ackTimeoutTimer->stop();
        return true;
    }
    if (_expectedAck != AckNone) {
        qCDebug(PlanManagerLog) << QStringLiteral("Out of sequence ack %1 expected:received %2:%3")
                                       .arg(_planTypeString(), _ackTypeToString(_expectedAck),
                                            _ackTypeToString(receivedAck));
    }
    return false;
}

// The counter is tested before it is raised: with a maxRetryCount of n, a message goes out once
// and then up to n + 1 times more. Reads and clears repeat their last message. A write repeats
// only its count, as asking for items is the vehicle's part.
void PlanManager::_ackTimeout()
{
    switch (_expectedAck) {
    case AckNone:
        return;
    case AckCount:
        if (_retryCount <= maxRetryCount) {
            ++_retryCount;
            qCDebug(PlanManagerLog) << QStringLiteral("Retrying %1 REQUEST_LIST retry Count").arg(_planTypeString())
                                    << _retryCount;
            _requestList();
            return;
        }
        _sendError(ErrMaxRetries, tr("Mission request list failed, maximum retries exceeded."));
        _endTransaction(false);
        return;
    case AckItem:
        if (_retryCount <= maxRetryCount) {
            ++_retryCount;
            qCDebug(PlanManagerLog) << _planTypeString() << "Retrying MISSION_REQUEST retry Count" << _retryCount;
            _requestNextMissionItem();
            return;
        }
        _sendError(ErrMaxRetries, tr("Mission read failed, maximum retries exceeded."));
        _endTransaction(false);
        return;
    case AckRequest:
        // No item is left to ask for and only the closing ack is missing, so the vehicle may hold
        // the whole new list. Unanswered records this and keeps _endTransaction from marking the
        // write as cut. An empty list comes here without any request, so its reach stays
        // CountSent.
        if (_itemIndicesToWrite.isEmpty()) {
            if (_writeReach == WriteReach::CutShort) {
                _writeReach = WriteReach::Unanswered;
            }
            _sendError(ErrProtocol, tr("Mission write failed, vehicle failed to send final ack."));
            _endTransaction(false);
            return;
        }
        // Item 0 has not been asked for, so the count may have been lost and is sent again. After
        // item 0 was requested the count is not repeated, and silence fails the write.
        if (_itemIndicesToWrite.first() == 0) {
            if (_retryCount <= maxRetryCount) {
                ++_retryCount;
                qCDebug(PlanManagerLog) << _planTypeString() << "Retrying MISSION_COUNT retry Count" << _retryCount;
                _writeMissionCount();
                return;
            }
            _sendError(ErrMaxRetries, tr("Mission write mission count failed, maximum retries exceeded."));
            _endTransaction(false);
            return;
        }
        _sendError(ErrProtocol,
                   tr("Vehicle did not request all items from ground station: %1").arg(_ackTypeToString(_expectedAck)));
        _expectedAck = AckNone;
        _endTransaction(false);
        return;
    case AckClearAll:
        if (_retryCount <= maxRetryCount) {
            ++_retryCount;
            qCDebug(PlanManagerLog) << _planTypeString() << "Retrying MISSION_CLEAR_ALL retry Count" << _retryCount;
            _removeAllWorker();
            return;
        }
        _sendError(ErrMaxRetries, tr("Mission remove all, maximum retries exceeded."));
        _endTransaction(false);
        return;
    case AckGuided:
        _sendError(ErrAckTimeout,
                   tr("Vehicle did not respond to mission item communication: %1").arg(_ackTypeToString(_expectedAck)));
        _expectedAck = AckNone;
        _endTransaction(false, true);
        return;
    }
}

// Call this before _endTransaction: the reason for readFailed is kept only while reading still
// holds, and _writeReach is reset there. The transaction is still running when error is emitted,
// so a transfer started directly from its handler is refused as busy.
void PlanManager::_sendError(ErrorCode_t errorCode, const QString& errorMsg)
{
    if (reading()) {
        _readFailure = errorMsg;
    }
    qCDebug(PlanManagerLog) << QStringLiteral("Sending error - _planTypeString(%1) errorCode(%2) errorMsg(%4)")
                                   .arg(_planTypeString())
                                   .arg(errorCode)
                                   .arg(errorMsg);
    emit error(errorCode, errorMsg, _writeReach);
}

// The state of the transfer is copied and reset before the result signals, so a handler of those
// can start the next one. inProgressChanged comes earlier, while _missionItems is still the former
// list; the new list is in place when newMissionItemsAvailable or sendComplete goes out.
void PlanManager::_endTransaction(bool success, bool apmGuidedItemWrite)
{
    emit progressPct(1.0);
    // A write refused by its own check was not connected; disconnecting an empty handle does
    // nothing.
    disconnect(_vehicleConnection);
    _vehicleConnection = {};
    _itemIndicesToRead.clear();
    _itemIndicesToWrite.clear();
    const WriteReach writeReach = std::exchange(_writeReach, WriteReach::NotBegun);
    _ackTimeoutTimer->stop();

    const TransactionType_t endedTransaction = _transactionInProgress;
    _setTransactionInProgress(TransactionIdle);

    switch (endedTransaction) {
    case TransactionReading:
        // A read that did not come whole tells nothing of the vehicle's
        // list: the one known before stays, as does whether the vehicle
        // holds it.
        if (!success) {
            _deleteItems(_readMissionItems);
            emit readFailed(_readFailure);
            break;
        }
        // Frees the former items, so pointers to them kept elsewhere end here. The exchange hands
        // the read items over and empties their list, which leaves each item with one owner.
        _deleteItems(_missionItems);
        _missionItems = std::exchange(_readMissionItems, {});
        _takeTransferredList();
        emit newMissionItemsAvailable(false);
        break;
    case TransactionWriting:
        if (apmGuidedItemWrite) {
            break;
        }
        if (success) {
            if (_planType == MAV_MISSION_TYPE_MISSION) {
                _clearCurrentIndices();
            }
            _deleteItems(_missionItems);
            // Copies the pointers; the write list is then cleared without deleting, so the same
            // items now belong to _missionItems. Their sequence numbers stay as they were sent.
            _missionItems = _writeMissionItems;
            _writeMissionItems.clear();
            // As a read would give them back.
            for (MissionItem* item : qAsConst(_missionItems)) {
                _jumpTargetToPlanNumbering(item);
            }
            _takeTransferredList();
        } else {
            _deleteItems(_writeMissionItems);
            // A vehicle that may have taken the count, or asked for items,
            // holds another list than the one written; one that had every
            // item may hold it.
            if (writeReach == WriteReach::CountSent || writeReach == WriteReach::CutShort) {
                _setWriteCut(true);
            }
        }
        // The argument tells of failure: true means the write did not succeed. removeAllComplete
        // follows the same rule.
        emit sendComplete(!success);
        break;
    case TransactionClearing:
        if (success) {
            _takeTransferredList();
        }
        emit removeAllComplete(!success);
        break;
    case TransactionIdle:
        break;
    }

    // Serves whichever transaction ends first after the flag was raised, and is lowered before the
    // signal goes out.
    if (_resumeMission) {
        _resumeMission = false;
        if (success) {
            emit resumeMissionReady();
        } else {
            emit resumeMissionUploadFail();
        }
    }
}

// Called only after a transfer that ended whole, when the manager's list and the vehicle's are the
// same. For a clear, removeAll has already emptied the list. The id stays empty if the vehicle
// gave none.
void PlanManager::_takeTransferredList()
{
    _listId = _transferListId;
    _vehicleHoldsList = true;
    _listKnown = true;
    _setWriteCut(false);
}

void PlanManager::_setWriteCut(bool writeCut)
{
    if (writeCut == _writeCut) {
        return;
    }
    _writeCut = writeCut;
    emit writeCutChanged(writeCut);
}

// As an empty value a missing id drops out of the comparison in _vehicleListReported; kept as 0 it
// would differ from every real id.
std::optional<uint32_t> PlanManager::_listIdFromWire(uint32_t wireId)
{
    if (wireId == 0) {
        return std::nullopt;
    }
    return wireId;
}

// Holds a report against the list of the last whole transfer. An argument left empty cannot
// contradict it, nor can an id when the list has none. Reports during a transfer are passed over,
// as the list is changing. A difference lowers _vehicleHoldsList, so vehicleListReplaced goes out
// once until the next whole transfer.
void PlanManager::_vehicleListReported(std::optional<int> count, std::optional<uint32_t> id)
{
    if (inProgress() || !_vehicleHoldsList) {
        return;
    }
    // The reported count is taken to leave home out: 6 items with home as item 0 match a report of
    // 5. An empty list gives 0 and not -1, thanks to the max.
    const int homeItems = _planType == MAV_MISSION_TYPE_MISSION && _homeSentAsItemZero() ? 1 : 0;
    const int listCount = std::max(0, int(_missionItems.count()) - homeItems);
    const bool otherCount = count && *count != listCount;
    const bool otherId = id && _listId && *id != *_listId;
    if (!otherCount && !otherId) {
        return;
    }
    qCWarning(PlanManagerLog) << _planTypeString() << "the vehicle reports another list than the last transfer's:"
                              << "count" << (count ? *count : -1) << "for" << listCount << "id"
                              << (id ? *id : 0) << "for" << (_listId ? *_listId : 0);
    _vehicleHoldsList = false;
    emit vehicleListReplaced();
}

// -1 means no item. Both members are set before either signal, so a listener to the first finds
// the second cleared too.
void PlanManager::_clearCurrentIndices()
{
    _currentMissionIndex = -1;
    _lastCurrentIndex = -1;
    emit currentIndexChanged(-1);
    emit lastCurrentIndexChanged(-1);
}

bool PlanManager::_isApmFirmware() const
{
    return _vehicle->firmwareType() == MAV_AUTOPILOT_ARDUPILOTMEGA;
}

// The firmware decides this. The shift in numbering, the limit on a read and the reported count
// all follow the answer, so it has to stay the same throughout a transfer.
bool PlanManager::_homeSentAsItemZero() const
{
    return _vehicle->firmwarePlugin()->sendHomePositionToVehicle();
}

// Gives a jump target the plan's numbering, in which the planned home is item 0: target 2 becomes
// 3. Where the vehicle lists home as well, both numberings agree and nothing changes. Apply it
// once to each item, as a second call would move the target again.
void PlanManager::_jumpTargetToPlanNumbering(MissionItem* item) const
{
    if (item->command() == MAV_CMD_DO_JUMP && !_homeSentAsItemZero()) {
        item->setParam1(std::trunc(item->param1()) + 1);
    }
}

// Takes the caller's list by reference and empties it, so no deleted pointer stays behind and a
// second call does nothing.
void PlanManager::_deleteItems(QList<MissionItem*>& items)
{
    qDeleteAll(items);
    items.clear();
}

QString PlanManager::_ackTypeToString(AckType_t ackType) const
{
    switch (ackType) {
    case AckNone:
        return QStringLiteral("No Ack");
    case AckCount:
        return QStringLiteral("MISSION_COUNT");
    case AckItem:
        return QStringLiteral("MISSION_ITEM");
    case AckRequest:
        return QStringLiteral("MISSION_REQUEST");
    case AckGuided:
        return QStringLiteral("Guided Mode Item");
    case AckClearAll:
        break;
    }
    qCWarning(PlanManagerLog) << QStringLiteral("Fell off end of switch statement %1").arg(ackType);
    return QStringLiteral("Tav Internal Error");
}

// Joins the meaning of the result with the item last requested. Call it before _endTransaction,
// which empties the write list that the second part is taken from.
QString PlanManager::_missionResultToString(MAV_MISSION_RESULT result) const
{
    QString text;
    switch (result) {
    case MAV_MISSION_ACCEPTED:
        text = tr("Mission accepted.");
        break;
    case MAV_MISSION_ERROR:
        text = tr("Unspecified error.");
        break;
    case MAV_MISSION_UNSUPPORTED_FRAME:
        text = tr("Coordinate frame is not supported.");
        break;
    case MAV_MISSION_UNSUPPORTED:
        text = tr("Command is not supported.");
        break;
    case MAV_MISSION_NO_SPACE:
        text = tr("Mission item exceeds storage space.");
        break;
    case MAV_MISSION_INVALID:
        text = tr("One of the parameters has an invalid value.");
        break;
    case MAV_MISSION_INVALID_PARAM1:
        text = tr("Param 1 invalid value.");
        break;
    case MAV_MISSION_INVALID_PARAM2:
        text = tr("Param 2 invalid value.");
        break;
    case MAV_MISSION_INVALID_PARAM3:
        text = tr("Param 3 invalid value.");
        break;
    case MAV_MISSION_INVALID_PARAM4:
        text = tr("Param 4 invalid value.");
        break;
    case MAV_MISSION_INVALID_PARAM5_X:
        text = tr("Param 5 invalid value.");
        break;
    case MAV_MISSION_INVALID_PARAM6_Y:
        text = tr("Param 6 invalid value.");
        break;
    case MAV_MISSION_INVALID_PARAM7:
        text = tr("Param 7 invalid value.");
        break;
    case MAV_MISSION_INVALID_SEQUENCE:
        text = tr("Received mission item out of sequence.");
        break;
    case MAV_MISSION_DENIED:
        text = tr("Not accepting any mission commands.");
        break;
    case MAV_MISSION_OPERATION_CANCELLED:
        text = tr("The vehicle cancelled the transfer.");
        break;
    default:
        qCWarning(PlanManagerLog)
            << QStringLiteral("Fell off end of switch statement %1 %2").arg(_ackTypeToString(_expectedAck)).arg(result);
        text = tr("Unknown error: %1.").arg(result);
        break;
    }

    const QString lastRequest = _lastMissionRequestString(result);
    return lastRequest.isEmpty() ? text : text + QLatin1Char(' ') + lastRequest;
}

QString PlanManager::_lastMissionRequestString(MAV_MISSION_RESULT result) const
{
    // An index left from an earlier write fails this test once that write's list has been emptied,
    // so a later read's error names no item.
    if (_lastMissionRequest < 0 || _lastMissionRequest >= _writeMissionItems.count()) {
        return QString();
    }
    const MissionItem* item = _writeMissionItems[_lastMissionRequest];
    QString description = tr("Item #%1 Command: %2")
                              .arg(_lastMissionRequest)
                              .arg(_missionCommandTree->friendlyName(static_cast<MAV_CMD>(item->command())));
    if (result == MAV_MISSION_UNSUPPORTED_FRAME) {
        description += QLatin1Char(' ') + tr("Frame: %1").arg(item->frame());
    } else if (result >= MAV_MISSION_INVALID_PARAM1 && result <= MAV_MISSION_INVALID_PARAM7) {
        // The seven parameter results follow one another in the enum, so the difference is the
        // index: INVALID_PARAM3 less INVALID_PARAM1 is 2, which picks param3. The array has to
        // keep this order.
        const double params[] = {item->param1(), item->param2(), item->param3(), item->param4(),
                                 item->param5(), item->param6(), item->param7()};
        description += QLatin1Char(' ') + tr("Value: %1").arg(params[result - MAV_MISSION_INVALID_PARAM1]);
    }
    return description;
}

// Used in log lines; the error texts sent with the error signal do not contain it.
QString PlanManager::_planTypeString() const
{
    switch (_planType) {
    case MAV_MISSION_TYPE_MISSION:
        return QStringLiteral("T:Mission");
    case MAV_MISSION_TYPE_FENCE:
        return QStringLiteral("T:GeoFence");
    case MAV_MISSION_TYPE_RALLY:
        return QStringLiteral("T:Rally");
    default:
        qCWarning(PlanManagerLog) << "Unknown plan type" << _planType;
        return QStringLiteral("T:Unknown");
    }
}
