#pragma once

#include "MAVLinkLib.h"

#include <QObject>
#include <QString>

class Vehicle;

// The mission-protocol transfers of one plan item type (mission, fence or
// rally points) with one vehicle; the common base of the three managers.
class PlanManager : public QObject
{
    Q_OBJECT

public:
    PlanManager(Vehicle* vehicle, MAV_MISSION_TYPE planType, QObject* parent);

public slots:
    // Connected to the vehicle's mavlinkMessageReceived.
    void _mavlinkMessageReceived(const mavlink_message_t& message);

signals:
    void error(int errorCode, const QString& errorMsg);
    void newMissionItemsAvailable(bool removeAllRequested);
    void sendComplete(bool error);
    void progressPct(double progressPercentPct);

protected:
    Vehicle* _vehicle;
    const MAV_MISSION_TYPE _planType;
};
