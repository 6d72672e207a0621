#pragma once

#include "MAVLinkLib.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(PlanManagerLog)

class MissionCommandTree;
class MissionItem;
class QTimer;
class Vehicle;

// The MAVLink mission protocol of one plan type (mission, fence or rally
// points) with one vehicle: write, read and remove-all, one at a time, each
// step retried on its own time-out. It owns the item lists it works on and
// listens to the vehicle only while a transaction runs. GUI thread.
class PlanManager : public QObject
{
    Q_OBJECT

public:
    enum ErrorCode_t {
        ErrInternal = 0,
        ErrAckTimeout = 1,
        ErrProtocol = 2,
        ErrRequestRange = 3,
        ErrUnsupportedCommand = 4,
        ErrVehicleAck = 5,
        ErrMaxRetries = 7,
        // Not a failure: a read that went through left out what a plan
        // cannot hold, and the report says what.
        ErrReadLeftOut = 8,
    };

    // How far a write that failed got with the vehicle. A vehicle may cut
    // its list to the count as it takes it and store items as they arrive
    // (ArduPilot does with missions and rally points), and keep what it has
    // when the write fails; another takes the list only once the last item
    // came, and answers after.
    enum class WriteReach {
        // Not a write, nothing went out, or the vehicle refused the count:
        // it keeps its list.
        NotBegun,
        // The count went out, and neither a refusal of it nor a request for
        // an item came back: the vehicle may have taken the count.
        CountSent,
        // The vehicle asked for items; the write ended before it had all.
        CutShort,
        // Every item the vehicle asked for went out, but its closing answer
        // never came: it may have taken the whole list.
        Unanswered,
    };
    Q_ENUM(WriteReach)

    // The write a failure is told of, in the vehicle's numbering: the items
    // its count announced, the last item the vehicle may have taken (the
    // last it asked for, or the one before when it refused that one; -1 for
    // none), and how many items the vehicle held before it, -1 where that
    // is not known.
    struct WriteExtent {
        int count = 0;
        int lastTaken = -1;
        int earlierCount = -1;
    };

    // The step time-outs; tests shorten them.
    struct Timing {
        int ackTimeoutMsecs = 1500;
        int itemTimeoutMsecs = 250;
    };

    PlanManager(Vehicle* vehicle, MAV_MISSION_TYPE planType, QObject* parent = nullptr);
    ~PlanManager() override;

    // The three transactions start only from idle, a write or read never
    // for the offline-editing vehicle. One that cannot start returns false,
    // changes nothing and signals nothing: its caller ends what waited for
    // it.
    //
    // Takes ownership of the items and writes them as given: a plan checks
    // its lists whole before any of them comes here (PlanUploadCheck). A
    // list with an item that has no wire form is refused here as well,
    // through error and sendComplete, with nothing sent.
    bool writeMissionItems(const QList<MissionItem*>& missionItems);
    bool loadFromVehicle();
    bool removeAll();

    MAV_MISSION_TYPE planType() const { return _planType; }
    bool inProgress() const { return _transactionInProgress != TransactionIdle; }
    // A read runs; its failure is told by whoever started it, with what the
    // plan kept (readFailed).
    bool reading() const { return _transactionInProgress == TransactionReading; }
    // A read of the list runs, or the vehicle's connect sequence is still to
    // read it: a list asked for now comes with it. A read asked for later
    // must not replace what the pilot made since.
    bool readComing() const;
    // The list of the last read or write that went through whole, valid
    // until the next one replaces it: a read or write that fails keeps it.
    const QList<MissionItem*>& itemList() const { return _missionItems; }
    int currentIndex() const { return _currentMissionIndex; }
    int lastCurrentIndex() const { return _lastCurrentIndex; }
    // False once the vehicle has reported holding a list other than the item
    // list, as when another writer replaced it; a transfer that ends whole
    // makes the list the vehicle's again.
    bool vehicleHoldsList() const { return _vehicleHoldsList; }
    // Whether a transfer has ended whole: until one has, the item list holds
    // nothing of the vehicle's, not even that its list is empty.
    bool listKnown() const { return _listKnown; }
    // The last write ended after its count went out and before the vehicle
    // had asked for every item: the vehicle holds its earlier list or a mix
    // of the earlier and the new one, not the list written. Until a later
    // transfer ends whole.
    bool writeCut() const { return _writeCut; }
    // Of the write running, as its failure is told with error.
    WriteExtent writeExtent() const;

    Timing timing() const { return _timing; }
    void setTiming(const Timing& timing) { _timing = timing; }
    // Whether a step waits for the vehicle's answer; expiring the wait acts
    // at once as its time-out would. Tests of the time-outs hold the timing
    // long and expire each wait once the vehicle has had the step, rather
    // than race a short time-out against a busy vehicle.
    bool stepTimeoutPending() const;
    void expireStepTimeout();

    // The highest retry count that still retries: a step goes out at most 7
    // times.
    static constexpr int maxRetryCount = 5;

signals:
    // A read came whole: itemList is the vehicle's list.
    void newMissionItemsAvailable(bool removeAllRequested);
    // A read ended without the whole list, with the reason error gave; the
    // item list stays as it was.
    void readFailed(const QString& errorMsg);
    void inProgressChanged(bool inProgress);
    void error(int errorCode, const QString& errorMsg, PlanManager::WriteReach writeReach);
    void currentIndexChanged(int currentIndex);
    void lastCurrentIndexChanged(int lastCurrentIndex);
    // From 0.0 to 1.0.
    void progressPct(double progressPercentPct);
    void removeAllComplete(bool error);
    void sendComplete(bool error);
    void resumeMissionReady();
    void resumeMissionUploadFail();
    void vehicleListReplaced();
    void writeCutChanged(bool writeCut);

public slots:
    // Connected to the vehicle's messages during a transaction only.
    void _mavlinkMessageReceived(const mavlink_message_t& message);

protected:
    enum AckType_t {
        AckNone,
        AckCount,
        AckItem,
        AckRequest,
        AckClearAll,
        AckGuided,
    };

    enum TransactionType_t {
        TransactionIdle,
        TransactionReading,
        TransactionWriting,
        TransactionClearing,
    };

    using Packer = std::function<void(uint8_t gcsSystemId, uint8_t channel, mavlink_message_t& message)>;

    // True, logged with the operation's name, when a transaction cannot
    // start now; a clear is not refused for the offline-editing vehicle.
    bool _startRefused(const char* operation, bool clear = false) const;

    // Packs with the ground station's ids on the primary link's channel and
    // hands the message to the vehicle; without a primary link nothing goes.
    // False, with nothing sent, when the message would go without its list
    // type (_listTypeCarried).
    bool _sendMessage(const Packer& pack);
    // MAVLink 1 messages carry no list type, so the vehicle reads a fence or
    // rally message in MAVLink 1 as one about its mission. A vehicle taken
    // for one of MAVLink 1 midway (a failed protocol version request does
    // that) has every link speak it.
    bool _listTypeCarried() const;
    // Ends the running transaction, whose next message could not go.
    void _endForMavlink1();
    void _startAckTimeout(AckType_t ack);
    void _connectToVehicle();
    void _setTransactionInProgress(TransactionType_t type);
    void _writeMissionItemsWorker();
    // Why the write list cannot go; empty when it can.
    QString _writeListRefusal() const;
    // Why a plan could not hold a mission of count items, as many as the
    // vehicle announces; empty when it can.
    QString _readCountRefusal(int count) const;
    // Replaces the write list, deleting the old one.
    void _setWriteList(const QList<MissionItem*>& missionItems);
    void _sendError(ErrorCode_t errorCode, const QString& errorMsg);
    void _endTransaction(bool success, bool apmGuidedItemWrite = false);
    bool _isApmFirmware() const;
    bool _homeSentAsItemZero() const;
    // Jump targets count with the planned home, which the vehicle's numbering
    // leaves out when home is not its item 0.
    void _jumpTargetToPlanNumbering(MissionItem* item) const;
    static void _deleteItems(QList<MissionItem*>& items);
    // A list id as the vehicle sends it: 0 when it gives none.
    static std::optional<uint32_t> _listIdFromWire(uint32_t wireId);
    // What the vehicle reports it holds, as far as it tells: its item count
    // (a home it keeps as item 0 not counted) and its id of the list. A list
    // with another count or id than the item list's makes the item list no
    // longer the vehicle's. Reports during a transfer are not compared: the
    // vehicle's list changes under it (ArduPilot stores an upload item by
    // item) and the transfer's end decides. One link keeps the vehicle's
    // order, so a report after the transfer's last answer tells the list that
    // transfer left.
    void _vehicleListReported(std::optional<int> count, std::optional<uint32_t> id);

    Vehicle* _vehicle;
    MissionCommandTree* _missionCommandTree;
    const MAV_MISSION_TYPE _planType;
    QTimer* _ackTimeoutTimer;
    AckType_t _expectedAck = AckNone;
    int _retryCount = 0;
    TransactionType_t _transactionInProgress = TransactionIdle;
    bool _resumeMission = false;
    QList<int> _itemIndicesToWrite;
    QList<int> _itemIndicesToRead;
    int _lastMissionRequest = -1;
    WriteReach _writeReach = WriteReach::NotBegun;
    int _missionItemCountToRead = -1;
    QList<MissionItem*> _missionItems;
    QList<MissionItem*> _writeMissionItems;
    // The items of the running read, the item list's only once it came whole.
    QList<MissionItem*> _readMissionItems;
    int _currentMissionIndex = -1;
    int _lastCurrentIndex = -1;

private slots:
    void _ackTimeout();

private:
    void _requestList();
    void _writeMissionCount();
    void _requestNextMissionItem();
    void _readTransactionComplete();
    void _removeAllWorker();
    void _handleMissionCount(const mavlink_message_t& message);
    void _handleMissionItem(const mavlink_message_t& message);
    void _handleMissionRequest(const mavlink_message_t& message);
    void _handleMissionAck(const mavlink_message_t& message);
    void _handleWriteAck(MAV_MISSION_RESULT result);
    // The item list of the transfer that ended whole is the vehicle's.
    void _takeTransferredList();
    void _setWriteCut(bool writeCut);
    bool _checkForExpectedAck(AckType_t receivedAck);
    // Messages of another plan type or for another ground station.
    bool _isForThisTransaction(uint8_t missionType, uint8_t targetSystem, uint8_t targetComponent) const;
    void _clearCurrentIndices();
    QString _ackTypeToString(AckType_t ackType) const;
    QString _missionResultToString(MAV_MISSION_RESULT result) const;
    QString _lastMissionRequestString(MAV_MISSION_RESULT result) const;
    QString _planTypeString() const;

    Timing _timing;
    QMetaObject::Connection _vehicleConnection;
    // The vehicle's id of the item list, from the MISSION_COUNT of its read
    // or the MISSION_ACK of its write, and that of the transfer running.
    std::optional<uint32_t> _listId;
    std::optional<uint32_t> _transferListId;
    bool _vehicleHoldsList = true;
    bool _listKnown = false;
    bool _writeCut = false;
    // How many items the vehicle held as the running write began, -1 where
    // that is not known.
    int _writeEarlierCount = -1;
    // The vehicle answered the last item it asked for of the running write
    // with a refusal.
    bool _lastRequestRefused = false;
    QString _readFailure;
};
