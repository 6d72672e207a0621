#pragma once

#include "SimulatedMessageHandler.h"

#include <QList>
#include <QMetaType>
#include <QObject>

#include <array>
#include <functional>

class QTimer;
class SimulatedMavlinkEndpoint;
class SimulatedParameterHandler;
class SimulatedTelemetry;

// The mission protocol for missions, fences and rally points, one item list
// each: lists, counts, item requests and clear-all answered at once, uploads
// requested item by item (re-requested after a pause, as autopilots do) and
// ended with MISSION_ACK; the current item reported with MISSION_CURRENT and
// HIGH_LATENCY2; guided go-to items acknowledged. As PX4 it gives each list
// an id, a CRC-32 of its items, in MISSION_CURRENT, in the MISSION_ACK of an
// upload and the MISSION_COUNT of a download. As ArduPilot it keeps home
// as mission item 0, keeps no yaw (param4) of a plain waypoint, answers an
// item out of sequence with result 13, and cuts its mission or rally points
// to the length an upload announces and stores each item as it arrives: an
// upload that ends part way leaves the items it brought in place of the old
// ones, and one it gives up waiting for is answered as cancelled. Its fence, and every list of PX4, stay as they were until an upload
// ends whole. As PX4 with MIS_TKO_LAND_REQ 2 (a fixed-wing's default), it
// accepts a mission without a landing, then rejects it for flight with a
// critical STATUSTEXT.
class SimulatedMissionHandler : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    // One way of misbehaving at a time.
    enum class Fault {
        None,
        ItemsAsMissionItem, // answers item requests with the old MISSION_ITEM (39)
        RequestsOutOfOrder, // requests upload items from the last to the first
        RequestsRepeated,   // requests every upload item twice
        RequestBeyondCount, // after the last item, requests one more
        AcceptEarly,        // accepts an upload after its first item
        WrongMissionType,   // answers with another plan type's mission_type
        ItemsDuplicated,    // answers every item request twice
        ItemsUnrequested,   // sends the item after the requested one, and one beyond the list, unasked
        AckLost,            // takes an upload whole, but its acknowledgement never comes
    };

    static constexpr int defaultRetryIntervalMs = 250;

    SimulatedMissionHandler(SimulatedMavlinkEndpoint& endpoint, const SimulatedTelemetry& telemetry,
                            const SimulatedParameterHandler& parameters, QObject* parent = nullptr);

    static constexpr const char* landingRequiredText = "Mission rejected: Landing waypoint/pattern required.";

    // ArduPilot keeps its home as mission item 0, from the telemetry position.
    void setAutopilot(MAV_AUTOPILOT autopilot);
    // ArduPilot stores a plain waypoint by its vehicle class.
    void setVehicleType(MAV_TYPE vehicleType) { _vehicleType = vehicleType; }

    QList<mavlink_mission_item_int_t> items(MAV_MISSION_TYPE type) const { return _lists[type]; }
    void setItems(MAV_MISSION_TYPE type, const QList<mavlink_mission_item_int_t>& items);
    // An uploaded item as the vehicle keeps it.
    mavlink_mission_item_int_t asStored(const mavlink_mission_item_int_t& item) const;

    void setFault(Fault fault) { _fault = fault; }
    // The next count mission messages go unanswered.
    void setSilentMessages(int count) { _silentMessages = count; }
    // Refuses the item with that sequence number of an upload, or, with -1,
    // the first message of every transaction and guided items.
    void setRefusal(MAV_MISSION_RESULT result, int atItem = -1);
    // Once an upload has brought this many items, no more requests and no
    // acknowledgement follow, as when the link drops part way; -1 for never.
    // Having brought them all, it is taken whole.
    void setRequestsStopAfter(int items) { _requestsStopAfter = items; }
    // A download of the plan type goes unanswered from the request of that
    // item on, as when the link drops part way: its count and the items
    // before it come. With -1 not even the list request is answered. The
    // other plan types are answered.
    void setDownloadStopsAt(MAV_MISSION_TYPE type, int item);
    // Answers as a well-behaved vehicle again: no fault, silence, refusal
    // or stop set above.
    void clearFaults();
    // Requests upload items with the old MISSION_REQUEST (40).
    void setLegacyRequests(bool legacy) { _legacyRequests = legacy; }
    // How long an upload waits for an item before requesting it again.
    void setRetryInterval(int milliseconds);
    // Whether an upload waits for an item; ending the wait requests the item
    // again at once, as the end of the pause would.
    bool uploadWaiting() const { return _upload.active; }
    void expireUploadWait();

    // Reports the item with MISSION_CURRENT, as the vehicle does when it
    // moves on to it, and the mission as the firmware counts it (a home at
    // item 0 left out).
    void setCurrentItem(uint16_t seq);
    // MISSION_CURRENT with the item number alone, as firmware from before
    // the message's extensions sends it.
    void setMissionCurrentSeqOnly(bool seqOnly) { _missionCurrentSeqOnly = seqOnly; }
    // Reports MISSION_CURRENT as a vehicle streaming it does around the end
    // of a mission upload: one sent just before the last item came, telling
    // the list as it was, and one after the acknowledgement.
    void setReportsAroundUploadEnd(bool reports) { _reportsAroundUploadEnd = reports; }
    void sendHighLatency2();
    // ArduPilot's announcement of a new home.
    void pushHomeItem();

    // Mission messages received for this vehicle, and item requests sent.
    int messagesReceived() const { return _messagesReceived; }
    int requestsSent() const { return _requestsSent; }

    void handleMessage(const mavlink_message_t& message) override;

private slots:
    void _retryRequest();

private:
    struct Upload {
        bool active = false;
        MAV_MISSION_TYPE type = MAV_MISSION_TYPE_MISSION;
        int count = 0;
        QList<int> order;
        int position = 0;
        int retries = 0;
        QList<mavlink_mission_item_int_t> items;
        uint8_t gcsSystemId = 0;
        uint8_t gcsComponentId = 0;
    };

    bool _takeMessage(uint8_t targetSystem, uint8_t targetComponent);
    bool _refusesFirstMessage(const mavlink_message_t& message, uint8_t missionType);
    // Whether setDownloadStopsAt silences the request of the item, -1 for the list.
    bool _downloadStopped(uint8_t missionType, int item) const;
    void _handleRequestList(const mavlink_message_t& message);
    void _handleRequest(const mavlink_message_t& message);
    void _handleCount(const mavlink_message_t& message);
    void _handleItem(const mavlink_message_t& message);
    void _handleGuidedItem(const mavlink_message_t& message);
    void _handleClearAll(const mavlink_message_t& message);
    bool _storesItemsAsTheyArrive() const;
    void _storeArrivedItem(const mavlink_mission_item_int_t& item);
    void _requestUploadItem(int seq);
    void _finishUpload(MAV_MISSION_RESULT result, bool store);
    // PX4's check of a mission it took: what its parameters require of it.
    void _checkMissionFeasible();
    // Without an answer, as when the link is lost.
    void _endUpload(bool store);
    void _sendAck(uint8_t gcsSystemId, uint8_t gcsComponentId, uint8_t missionType, MAV_MISSION_RESULT result);
    uint8_t _answeredType(uint8_t missionType) const;
    mavlink_mission_item_int_t _homeItem() const;
    void _sendMissionCurrent();
    // PX4's id of the list; ArduPilot gives none (0).
    uint32_t _listId(MAV_MISSION_TYPE type) const;
    bool _isArduPilot() const { return _autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA; }

    SimulatedMavlinkEndpoint& _endpoint;
    const SimulatedTelemetry& _telemetry;
    const SimulatedParameterHandler& _parameters;
    MAV_AUTOPILOT _autopilot = MAV_AUTOPILOT_PX4;
    MAV_TYPE _vehicleType = MAV_TYPE_QUADROTOR;
    std::array<QList<mavlink_mission_item_int_t>, 3> _lists;
    Upload _upload;
    QTimer* _retryTimer;
    Fault _fault = Fault::None;
    int _silentMessages = 0;
    MAV_MISSION_RESULT _refusal = MAV_MISSION_ACCEPTED;
    int _refusalItem = -1;
    int _requestsStopAfter = -1;
    // The plan type of setDownloadStopsAt, -1 for none, and its item.
    int _downloadStopType = -1;
    int _downloadStopItem = -1;
    bool _legacyRequests = false;
    bool _missionCurrentSeqOnly = false;
    bool _reportsAroundUploadEnd = false;
    uint16_t _currentItem = 0;
    int _messagesReceived = 0;
    int _requestsSent = 0;
    // The id of the last chunked STATUSTEXT; 0 is a text of one chunk.
    uint16_t _statusTextId = 0;
};

// A set-up of the handler, and a list it holds, as data-driven tests carry
// them in their tables.
Q_DECLARE_METATYPE(std::function<void(SimulatedMissionHandler&)>)
Q_DECLARE_METATYPE(QList<mavlink_mission_item_int_t>)
