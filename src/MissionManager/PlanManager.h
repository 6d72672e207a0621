#pragma once

#include "MAVLinkLib.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(PlanManagerLog)

class Vehicle;

// The mission-protocol transfers of one plan item type (mission, fence or
// rally points) with one vehicle; the common base of the three managers.
// Until the transfers are in, a read ends at once with nothing read.
class PlanManager : public QObject
{
    Q_OBJECT

public:
    PlanManager(Vehicle* vehicle, MAV_MISSION_TYPE planType, QObject* parent);

    // Starts reading the plan items from the vehicle; ignored while a
    // transfer runs.
    void loadFromVehicle();

public slots:
    // Connected to the vehicle's mavlinkMessageReceived.
    void _mavlinkMessageReceived(const mavlink_message_t& message);

signals:
    void error(int errorCode, const QString& errorMsg);
    // The end of every read, with false.
    void newMissionItemsAvailable(bool removeAllRequested);
    void sendComplete(bool error);
    // From 0.0 to 1.0.
    void progressPct(double progressPercentPct);

protected:
    Vehicle* _vehicle;
    const MAV_MISSION_TYPE _planType;

private:
    void _readTransactionComplete();
    QString _planTypeString() const;

    bool _reading = false;
};
