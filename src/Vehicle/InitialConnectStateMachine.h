#pragma once

#include "StateMachine.h"
#include "Vehicle.h"

#include <QList>
#include <QLoggingCategory>
#include <QMetaObject>

Q_DECLARE_LOGGING_CATEGORY(InitialConnectStateMachineLog)

class PlanManager;

// The requests a live vehicle runs before it counts as connected: identity
// and capabilities, protocol version, standard modes, component information,
// parameters, and the first mission, geofence and rally-point downloads. No
// step fails the sequence: a failed request leaves assumed values behind.
// Owned by the vehicle; GUI thread only.
class InitialConnectStateMachine : public StateMachine
{
    Q_OBJECT

public:
    explicit InitialConnectStateMachine(Vehicle* vehicle);

    void advance() override;
    int stateCount() const override;
    const StateFn* stateTable() const override;
    // Whether the sequence reads the vehicle's list of the plan type now or
    // is still to read it.
    bool readsListAhead(MAV_MISSION_TYPE planType) const;

signals:
    // The overall progress, 0 to 1.
    void progressUpdate(float progress);

public slots:
    // The sub-progress, 0 to 1, of the current state; a lower value than
    // one already shown leaves the progress where it is.
    void gotProgressUpdate(float progressValue);
    void standardModesRequestCompleted();

private:
    float _progress(float subProgress) const;
    static bool _linkTypeSkipsRequests(const LinkInterface& link);
    void _setAutopilotVersion(const mavlink_autopilot_version_t& autopilotVersion);
    void _setAssumedCapabilities();
    // The sequence's own read of one plan type; loaded runs when that read
    // ends. A transfer already running goes first.
    void _loadPlan(PlanManager* manager, void (Vehicle::*loaded)());
    // The sequence's read ended, whole or failed.
    void _endPlanRead(void (Vehicle::*loaded)());

    static void _stateRequestAutopilotVersion(StateMachine* machine);
    static void _stateRequestProtocolVersion(StateMachine* machine);
    static void _stateRequestStandardModes(StateMachine* machine);
    static void _stateRequestCompInfo(StateMachine* machine);
    static void _stateRequestParameters(StateMachine* machine);
    static void _stateRequestMission(StateMachine* machine);
    static void _stateRequestGeoFence(StateMachine* machine);
    static void _stateRequestRallyPoints(StateMachine* machine);
    static void _stateSignalInitialConnectComplete(StateMachine* machine);

    static void _autopilotVersionRequestMessageHandler(void* resultContext, MAV_RESULT result,
                                                       Vehicle::RequestMessageResultHandlerFailureCode_t failureCode,
                                                       const mavlink_message_t& message);
    static void _protocolVersionRequestMessageHandler(void* resultContext, MAV_RESULT result,
                                                      Vehicle::RequestMessageResultHandlerFailureCode_t failureCode,
                                                      const mavlink_message_t& message);
    static void _stateRequestCompInfoComplete(void* requestAllCompleteFnData);

    static constexpr int _stateCount = 9;
    static const StateFn _rgStates[_stateCount];
    static const int _rgProgressWeights[_stateCount];
    static const int _progressWeightTotal;

    Vehicle* const _vehicle;
    // The highest sub-progress of the current state so far.
    float _stateProgress = 0.0f;
    // Waits for a running plan transfer to end before the sequence's read.
    QMetaObject::Connection _planIdleWait;
    // The ends of the sequence's running plan read.
    QList<QMetaObject::Connection> _planReadEnd;
};
