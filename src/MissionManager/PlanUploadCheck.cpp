/*
 * Decides whether a plan can go to a vehicle and words the reason when it cannot. The checks
 * return a text, and an empty one means that nothing stands in the way, so they chain by testing
 * isEmpty and the first reason found ends the search. A whole plan goes through mission, geofence
 * and rally points in that order; a single list about to be written goes through the same item
 * check as the mission. In each list the count is tested before the entries. Nothing here keeps
 * state or changes the plan.
 */
#include "PlanUploadCheck.h"

#include "MissionCommandTree.h"
#include "MissionCoordinate.h"
#include "MissionItem.h"
#include "TavMapCircle.h"
#include "TavMapPolygon.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// Enough digits that a radius just beyond a float does not read as one.
constexpr int radiusDigits = 12;

// Free functions have no tr(), so the translation context is named by hand.
QString checkText(const char* text)
{
    return QCoreApplication::translate("PlanUploadCheck", text);
}

QString refused(const QString& itemName, const QString& reason)
{
    // The reason lands in mid-sentence: "Rally point 2" with "no altitude is given" reads "Rally
    // point 2: no altitude is given. Nothing was sent." Both texts go in with one arg call, so a
    // percent sign inside the first is not taken for a place marker.
    return checkText("%1: %2. Nothing was sent.").arg(itemName, reason);
}

QString countRefusal(const QString& listName, int count)
{
    // A list of exactly maxItemCount items still passes.
    if (count <= MissionCoordinate::maxItemCount) {
        return QString();
    }
    return checkText("The %1 list holds %2 items; a vehicle takes at most %3. Nothing was sent.")
        .arg(listName)
        .arg(count)
        .arg(MissionCoordinate::maxItemCount);
}

// Fence vertices and centres are places without an altitude.
QString placeRefusal(const QGeoCoordinate& place)
{
    // The 0 only fills the altitude argument; the false makes latitude and longitude compulsory.
    return MissionCoordinate::refusal(MAV_FRAME_GLOBAL, place.latitude(), place.longitude(), 0,
                                      false /* positionOptional */);
}

QString radiusRefusal(double radius)
{
    if (TavMapCircle::isSendableRadius(radius)) {
        return QString();
    }
    // With six digits 3.4028236e38 would read 3.40282e+38, just as the largest float does; twelve
    // digits keep the two apart.
    return checkText("radius %1 is not a valid radius").arg(QString::number(radius, 'g', radiusDigits));
}

QString itemRefusal(const MissionItem& item, bool positionOptional)
{
    return MissionCoordinate::refusal(item.frame(), item.param5(), item.param6(), item.param7(), positionOptional);
}

// Items are named as numberOf says: the user's numbering for a plan, the
// vehicle's for a list about to be written.
template <typename Item>
QString itemsRefusal(const QString& listName, const QList<Item*>& items,
                     const std::function<bool(const MissionItem&)>& positionOptional,
                     const std::function<int(int index, const MissionItem&)>& numberOf)
{
    QString refusal = countRefusal(listName, items.count());
    // A refused count leaves the text filled, so the loop does not start; the first refused item
    // ends it the same way.
    for (int i = 0; refusal.isEmpty() && i < items.count(); ++i) {
        const MissionItem& item = *items[i];
        // The list may hold no null pointer, and positionOptional must be set once there is an
        // item: calling an empty std::function throws.
        const QString reason = itemRefusal(item, positionOptional(item));
        if (!reason.isEmpty()) {
            refusal = refused(checkText("Item %1 of the %2").arg(numberOf(i, item)).arg(listName), reason);
        }
    }
    return refusal;
}

QString missionRefusal(const PlanUploadCheck::Plan& plan)
{
    // The index is dropped for the item's own number: an item numbered 5 at index 2 is reported as
    // item 5.
    return itemsRefusal(checkText("mission"), plan.missionItems, plan.positionOptional,
                        [](int, const MissionItem& item) { return item.sequenceNumber(); });
}

QString fenceRefusal(const PlanUploadCheck::Plan& plan)
{
    // A fence travels as one item for each vertex, circle and return point. Polygons of 4 and 5
    // vertices, one circle and a return point make 11.
    int itemCount = plan.circles.count() + (plan.breachReturn.isValid() ? 1 : 0);
    for (const QList<QGeoCoordinate>& polygon : plan.polygons) {
        itemCount += polygon.count();
    }
    const QString countReason = countRefusal(checkText("geofence"), itemCount);
    if (!countReason.isEmpty()) {
        return countReason;
    }
    for (int p = 0; p < plan.polygons.count(); ++p) {
        // A vehicle refuses a smaller polygon only after the mission has gone.
        if (plan.polygons[p].count() < TavMapPolygon::minimumVertexCount) {
            // Polygons, vertices and circles are counted from 1 in the texts, so index 0 reads as
            // polygon 1.
            return refused(checkText("Fence polygon %1").arg(p + 1),
                           checkText("it has %1 vertices; a polygon needs at least %2")
                               .arg(plan.polygons[p].count())
                               .arg(TavMapPolygon::minimumVertexCount));
        }
        for (int v = 0; v < plan.polygons[p].count(); ++v) {
            const QString reason = placeRefusal(plan.polygons[p][v]);
            if (!reason.isEmpty()) {
                return refused(checkText("Fence vertex %1 of polygon %2").arg(v + 1).arg(p + 1), reason);
            }
        }
    }
    for (int c = 0; c < plan.circles.count(); ++c) {
        const PlanUploadCheck::Circle& circle = plan.circles[c];
        QString reason = placeRefusal(circle.center);
        if (reason.isEmpty()) {
            // Looked at only when the centre passed, so a circle gives one reason even if both are
            // wrong.
            reason = radiusRefusal(circle.radius);
        }
        if (!reason.isEmpty()) {
            return refused(checkText("Fence circle %1").arg(c + 1), reason);
        }
    }
    // isValid looks at latitude and longitude only, so a return point without an altitude is still
    // counted and checked.
    if (plan.breachReturn.isValid()) {
        const QString reason =
            MissionCoordinate::refusal(MAV_FRAME_GLOBAL_RELATIVE_ALT, plan.breachReturn.latitude(),
                                       plan.breachReturn.longitude(), plan.breachReturn.altitude(), false);
        if (!reason.isEmpty()) {
            return refused(checkText("Fence return point"), reason);
        }
    }
    return QString();
}

QString rallyRefusal(const PlanUploadCheck::Plan& plan)
{
    QString refusal = countRefusal(checkText("rally points"), plan.rallyPoints.count());
    for (int i = 0; refusal.isEmpty() && i < plan.rallyPoints.count(); ++i) {
        const QGeoCoordinate& point = plan.rallyPoints[i];
        QString reason = MissionCoordinate::refusal(MAV_FRAME_GLOBAL_RELATIVE_ALT, point.latitude(),
                                                    point.longitude(), point.altitude(), false);
        // A vehicle heading for a rally point needs to know how high.
        if (reason.isEmpty() && std::isnan(point.altitude())) {
            // QGeoCoordinate gives NaN for an altitude that was never set. The fence return point
            // may go like that, a rally point may not.
            reason = checkText("no altitude is given");
        }
        if (!reason.isEmpty()) {
            refusal = refused(checkText("Rally point %1").arg(i + 1), reason);
        }
    }
    return refusal;
}

} // namespace

namespace PlanUploadCheck {

QString refusal(const Plan& plan)
{
    QString refusal = missionRefusal(plan);
    if (refusal.isEmpty()) {
        refusal = fenceRefusal(plan);
    }
    if (refusal.isEmpty()) {
        refusal = rallyRefusal(plan);
    }
    return refusal;
}

bool missionPositionOptional(const MissionCommandTree& commandTree, bool homeIsItemZero, const MissionItem& item)
{
    // Number 0 means home only with homeIsItemZero; otherwise item 0 is a command like the rest
    // and the command tree decides.
    return (homeIsItemZero && item.sequenceNumber() == 0) ||
           commandTree.isPositionOptional(static_cast<MAV_CMD>(item.command()));
}

QString writeListRefusal(MAV_MISSION_TYPE planType, const QList<MissionItem*>& items,
                         const std::function<bool(const MissionItem&)>& positionOptional)
{
    QString listName = checkText("mission");
    if (planType == MAV_MISSION_TYPE_FENCE) {
        listName = checkText("geofence");
    } else if (planType == MAV_MISSION_TYPE_RALLY) {
        listName = checkText("rally points");
    }
    // The vehicle counts from 0, so the index is used as it is and the first item is named item 0,
    // whatever number it had in the plan.
    return itemsRefusal(listName, items, positionOptional, [](int index, const MissionItem&) { return index; });
}

} // namespace PlanUploadCheck
