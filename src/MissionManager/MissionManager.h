#pragma once

#include "PlanManager.h"

#include <QGeoCoordinate>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(MissionManagerLog)

// The vehicle's mission: on top of the transfers it follows the item the
// vehicle flies, sends ArduPilot's guided go-to position as a single item and
// uploads a mission that resumes an interrupted one.
class MissionManager : public PlanManager
{
    Q_OBJECT

public:
    explicit MissionManager(Vehicle* vehicle, QObject* parent = nullptr);

    void writeArduPilotGuidedMissionItem(const QGeoCoordinate& coordinate);
    // Builds the mission that continues from the item and writes it.
    void generateResumeMission(int resumeIndex);
    // MISSION_CURRENT as it came on the link the transfers use, which alone
    // keeps its order with their answers: the list it tells is compared
    // with the last transfer's. A report that another link brings late
    // would tell the list as it was before this station's own transfer.
    void missionCurrentOnTransferLink(const mavlink_message_t& message);

public slots:
    // Every message of the vehicle, for the whole life of the manager: the
    // current-item tracking, apart from the transfers' own slot.
    void _currentItemMessageReceived(const mavlink_message_t& message);

private:
    void _handleHeartbeat();
    void _updateMissionIndex(int index);
    // The item to resume at, moved back to one the vehicle flies through.
    int _resumeIndex(int resumeIndex);
    QList<MissionItem*> _resumeItems(int resumeIndex, bool homeIsItemZero, int& prefixCount);
    static void _removeRedundantPrefixItems(QList<MissionItem*>& items, int prefixCount);

    int _cachedLastCurrentIndex = -1;
};
