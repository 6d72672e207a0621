#include "PlanManager.h"

#include "TavLoggingCategory.h"

#include <QTimer>

TAV_LOGGING_CATEGORY(PlanManagerLog, "PlanManagerLog")

PlanManager::PlanManager(Vehicle* vehicle, MAV_MISSION_TYPE planType, QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _planType(planType)
{
}

void PlanManager::loadFromVehicle()
{
    if (_reading) {
        qCDebug(PlanManagerLog) << QStringLiteral("loadFromVehicle %1 called while transaction in progress")
                                       .arg(_planTypeString());
        return;
    }
    _reading = true;
    // Ends from the event loop, as a read over the link would.
    QTimer::singleShot(0, this, &PlanManager::_readTransactionComplete);
}

void PlanManager::_readTransactionComplete()
{
    _reading = false;
    emit progressPct(1.0);
    emit newMissionItemsAvailable(false);
}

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

void PlanManager::_mavlinkMessageReceived(const mavlink_message_t& /*message*/)
{
    // The transfer state machine comes with plan transfer.
}
