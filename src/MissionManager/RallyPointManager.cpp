/*
 * Translates between coordinates and rally items on top of PlanManager, which runs the transfers.
 * A write sets its points aside, and they become the known points only when it ends without error.
 * A read rebuilds the known points from the items received. The ends of both pass through slots
 * here, so that the points are up to date before listeners are told.
 */
#include "RallyPointManager.h"

#include "MissionItem.h"
#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(RallyPointManagerLog, "RallyPointManagerLog")

RallyPointManager::RallyPointManager(Vehicle* vehicle, QObject* parent)
    : PlanManager(vehicle, MAV_MISSION_TYPE_RALLY, parent)
{
    connect(this, &PlanManager::inProgressChanged, this, &RallyPointManager::inProgressChanged);
    connect(this, &PlanManager::error, this, &RallyPointManager::error);
    connect(this, &PlanManager::removeAllComplete, this, &RallyPointManager::removeAllComplete);
    connect(this, &PlanManager::sendComplete, this, &RallyPointManager::_sendComplete);
    connect(this, &PlanManager::newMissionItemsAvailable, this, &RallyPointManager::_planManagerLoadComplete);
}

bool RallyPointManager::sendToVehicle(const QList<QGeoCoordinate>& rgPoints)
{
    // The send points belong to the transfer that runs.
    if (_startRefused("sendToVehicle")) {
        return false;
    }
    _rallySendPoints = rgPoints;

    QList<MissionItem*> rallyItems;
    for (const QGeoCoordinate& point : rgPoints) {
        // Latitude, longitude and altitude go into params 5 to 7, the same places a read takes
        // them from.
        rallyItems.append(new MissionItem(0, MAV_CMD_NAV_RALLY_POINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, 0, 0,
                                          point.latitude(), point.longitude(), point.altitude(),
                                          false /* autoContinue */, false /* isCurrentItem */, this));
    }
    return writeMissionItems(rallyItems);
}

bool RallyPointManager::removeAll()
{
    if (_startRefused("removeAll", true)) {
        return false;
    }
    // Forgotten as soon as the removal may start, not when the vehicle confirms it.
    _rallyPoints.clear();
    return PlanManager::removeAll();
}

void RallyPointManager::_sendComplete(bool error)
{
    // After a failed write the list on the vehicle is uncertain, so no points are kept as known.
    _rallyPoints = error ? QList<QGeoCoordinate>() : _rallySendPoints;
    _rallySendPoints.clear();
    emit sendComplete(error);
}

void RallyPointManager::_planManagerLoadComplete(bool /*removeAllRequested*/)
{
    _rallyPoints.clear();
    for (const MissionItem* item : itemList()) {
        // The points after it would be left out without a word otherwise.
        if (item->command() != MAV_CMD_NAV_RALLY_POINT) {
            _sendError(ErrUnsupportedCommand,
                       tr("Rally Point load: Unsupported command %1. The points read before it were kept.")
                           .arg(item->command()));
            break;
        }
        _rallyPoints.append(QGeoCoordinate(item->param5(), item->param6(), item->param7()));
    }
    // Sent after a shortened read too: if the third item is unsupported, listeners get the first
    // two points.
    emit loadComplete();
}
