#pragma once

#include "MAVLinkLib.h"

#include <QGeoCoordinate>
#include <QList>
#include <QString>

#include <functional>

class MissionCommandTree;
class MissionItem;

// The one check a plan passes before any of it goes to a vehicle: each list
// fits the mission protocol's 16-bit count and every value that goes on the
// wire has a wire form. Mission, geofence and rally points are checked
// together, so a refusal leaves the vehicle with the plan it had instead of
// part of a new one. Items are named as the user knows them: by list and
// position. Knows no vehicle; what the vehicle allows comes with the plan.
namespace PlanUploadCheck {

struct Circle {
    QGeoCoordinate center;
    double radius;
};

// What is about to go out; a list the vehicle does not take stays empty.
struct Plan {
    // As they go out, still numbered as the user sees them.
    QList<const MissionItem*> missionItems;
    // Whether a mission item may go without a latitude and longitude.
    std::function<bool(const MissionItem&)> positionOptional;
    QList<QList<QGeoCoordinate>> polygons;
    QList<Circle> circles;
    // Invalid when none goes; its altitude may be left out.
    QGeoCoordinate breachReturn;
    QList<QGeoCoordinate> rallyPoints;
};

// Why the plan cannot go to a vehicle, for the user; empty when it can.
QString refusal(const Plan& plan);

// Whether a mission item may go without a latitude and longitude: the
// planned home, which the vehicle replaces with its own, and commands whose
// position may be left out.
bool missionPositionOptional(const MissionCommandTree& commandTree, bool homeIsItemZero, const MissionItem& item);

// Why a list of one plan type cannot be written to a vehicle, naming the
// item by its place on the vehicle; empty when it can. The last word before
// the wire, for lists that no plan checked (a resume mission) as well.
QString writeListRefusal(MAV_MISSION_TYPE planType, const QList<MissionItem*>& items,
                         const std::function<bool(const MissionItem&)>& positionOptional);

} // namespace PlanUploadCheck
