/*
 * Turns a geofence into the vehicle's fence item list, and a downloaded list back into shapes, on
 * top of the transfers PlanManager runs. A send parks its shapes in _sendPolygons and _sendCircles
 * until _sendComplete moves them to the stored fence or drops everything. A download ends in
 * _planManagerLoadComplete, which feeds the items in list order to _convertItem, while one Read
 * object carries the open polygon, the shape numbers and the parts of the message along. Both
 * transfer starts ask _startRefused before they touch any state.
 */
#include "GeoFenceManager.h"

#include "MissionItem.h"
#include "TavLoggingCategory.h"

#include <utility>

TAV_LOGGING_CATEGORY(GeoFenceManagerLog, "GeoFenceManagerLog")

namespace {

// param1 carries what differs by shape: the vertex count for a polygon vertex, the radius for a
// circle, 0 for the return point. Polygons and circles pass 0 as the altitude in param7.
MissionItem* fenceItem(int command, int frame, double param1, const QGeoCoordinate& coordinate, double param7,
                       QObject* parent)
{
    // The position in the list is the sequence number on the vehicle.
    return new MissionItem(0, command, frame, param1, 0, 0, 0, coordinate.latitude(), coordinate.longitude(), param7,
                           false /* autoContinue */, false /* isCurrentItem */, parent);
}

} // namespace

GeoFenceManager::GeoFenceManager(Vehicle* vehicle, QObject* parent)
    : PlanManager(vehicle, MAV_MISSION_TYPE_FENCE, parent)
{
    connect(this, &PlanManager::inProgressChanged, this, &GeoFenceManager::inProgressChanged);
    connect(this, &PlanManager::error, this, &GeoFenceManager::error);
    connect(this, &PlanManager::removeAllComplete, this, &GeoFenceManager::removeAllComplete);
    // Sends and loads pass through slots of this class, not straight on to its signals, so that
    // the stored fence is up to date before listeners hear of it.
    connect(this, &PlanManager::sendComplete, this, &GeoFenceManager::_sendComplete);
    connect(this, &PlanManager::newMissionItemsAvailable, this, &GeoFenceManager::_planManagerLoadComplete);
}

bool GeoFenceManager::sendToVehicle(Fence fence)
{
    // The send lists and the return point belong to the transfer that runs.
    if (_startRefused("sendToVehicle")) {
        return false;
    }
    _sendPolygons = std::move(fence.polygons);
    _sendCircles = std::move(fence.circles);
    const QGeoCoordinate breachReturn = fence.breachReturn;
    // Unlike the shapes, the return point has no send copy: breachReturnPoint() gives the new one
    // while the transfer still runs, and _sendComplete clears it on failure.
    _breachReturnPoint = breachReturn;

    QList<MissionItem*> items;
    for (const TavFencePolygon& polygon : _sendPolygons) {
        const int command = polygon.inclusion() ? MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION
                                                : MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION;
        const QList<QGeoCoordinate> vertices = polygon.coordinateList();
        // A square gives four items, each with 4 in param1; _convertItem needs the same number on
        // each of them to find the polygon's end.
        for (const QGeoCoordinate& vertex : vertices) {
            items.append(fenceItem(command, MAV_FRAME_GLOBAL, vertices.count(), vertex, 0, this));
        }
    }
    for (TavFenceCircle& circle : _sendCircles) {
        const int command =
            circle.inclusion() ? MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION : MAV_CMD_NAV_FENCE_CIRCLE_EXCLUSION;
        items.append(
            fenceItem(command, MAV_FRAME_GLOBAL, circle.radius()->rawValue().toDouble(), circle.center(), 0, this));
    }
    if (breachReturn.isValid()) {
        items.append(fenceItem(MAV_CMD_NAV_FENCE_RETURN_POINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, breachReturn,
                               breachReturn.altitude(), this));
    }
    return writeMissionItems(items);
}

bool GeoFenceManager::removeAll()
{
    if (_startRefused("removeAll", true)) {
        return false;
    }
    _polygons.clear();
    _circles.clear();
    _breachReturnPoint = QGeoCoordinate();
    return PlanManager::removeAll();
}

void GeoFenceManager::_sendComplete(bool error)
{
    // A failed send empties the stored fence; it does not bring back the one before.
    if (error) {
        _polygons.clear();
        _circles.clear();
        _breachReturnPoint = QGeoCoordinate();
    } else {
        _polygons = std::move(_sendPolygons);
        _circles = std::move(_sendCircles);
    }
    // After an error the send lists are still full, and a moved-from vector has no specified
    // content, so both cases clear them.
    _sendPolygons.clear();
    _sendCircles.clear();
    emit sendComplete(error);
}

void GeoFenceManager::_planManagerLoadComplete()
{
    _polygons.clear();
    _circles.clear();
    // A vehicle without a return point must not show the one read before.
    _breachReturnPoint = QGeoCoordinate();

    Read read;
    for (const MissionItem* item : itemList()) {
        // Shapes converted before a stop stay in _polygons and _circles.
        if (!_convertItem(*item, read)) {
            break;
        }
    }
    // A polygon still open at the end of the list is as incomplete as one
    // a circle cuts short.
    if (read.stopText.isEmpty() && read.pending.count() != 0) {
        // Only without an earlier stop: a polygon left open because the read broke off must not
        // replace the real reason.
        _stop(ErrRequestRange, _incompletePolygonText(), read);
    }

    // One message for the whole read, after it: the window shows one
    // message at a time, and a second would take the place of the first.
    if (!read.stopText.isEmpty() || read.leftOutCount > 0) {
        _sendError(read.stopCode, _readMessage(read));
    }
    emit loadComplete();
}

bool GeoFenceManager::_convertItem(const MissionItem& item, Read& read)
{
    switch (item.command()) {
    case MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION:
    case MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION:
        if (read.pending.count() == 0) {
            // The first vertex sets the terms for its polygon. With a count of 4 the fourth vertex
            // closes it; a count of 0 or 2.5 is never met, so that polygon stays open and the read
            // ends with an error.
            read.expectedCount = item.param1();
            read.expectedCommand = item.command();
        } else if (item.param1() != read.expectedCount) {
            // A NaN count differs as well.
            return _stop(ErrVehicleAck,
                         tr("GeoFence load: Vertex count change mid-polygon - actual:expected %1:%2")
                             .arg(item.param1())
                             .arg(read.expectedCount),
                         read);
        } else if (item.command() != read.expectedCommand) {
            return _stop(ErrVehicleAck,
                         tr("GeoFence load: Polygon type changed before last load complete - actual:expected %1:%2")
                             .arg(item.command())
                             .arg(read.expectedCommand),
                         read);
        }
        read.pending.appendVertex(QGeoCoordinate(item.param5(), item.param6()));
        if (read.pending.count() == read.expectedCount) {
            _takePolygon(item.command(), read);
        }
        return true;
    case MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION:
    case MAV_CMD_NAV_FENCE_CIRCLE_EXCLUSION:
        if (read.pending.count() != 0) {
            return _stop(ErrRequestRange, _incompletePolygonText(), read);
        }
        _takeCircle(item, read);
        return true;
    case MAV_CMD_NAV_FENCE_RETURN_POINT:
        // A later return point replaces an earlier one.
        _breachReturnPoint = QGeoCoordinate(item.param5(), item.param6(), item.param7());
        return true;
    default:
        return _stop(ErrUnsupportedCommand, tr("GeoFence load: Unsupported command %1").arg(item.command()), read);
    }
}

// Ends the open polygon, either as a stored copy or as a named omission. A polygon sent with a
// count of 2 gets here after two vertices and is left out without stopping the read.
void GeoFenceManager::_takePolygon(int command, Read& read)
{
    ++read.polygonNumber;
    // Another program or firmware may have stored what ArduPilot refuses;
    // the plan file loader refuses it as well.
    if (read.pending.count() < TavMapPolygon::minimumVertexCount) {
        _leaveOut(tr("polygon %1, with a vertex count of %2 (a polygon needs at least %3 vertices)")
                      .arg(read.polygonNumber)
                      .arg(read.pending.count())
                      .arg(TavMapPolygon::minimumVertexCount),
                  read);
    } else {
        read.pending.setInclusion(command == MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION);
        _polygons.push_back(read.pending);
    }
    // An empty pending polygon is what tells _convertItem that the next vertex starts a new one,
    // so it is cleared in both cases.
    read.pending.clear();
}

void GeoFenceManager::_takeCircle(const MissionItem& item, Read& read)
{
    ++read.circleNumber;
    // A circle is complete in one item, so a bad radius costs only this circle and the read goes
    // on.
    const double radius = item.param1();
    if (!TavMapCircle::isSendableRadius(radius)) {
        _leaveOut(tr("circle %1, whose radius %2 is not valid").arg(read.circleNumber).arg(radius), read);
        return;
    }
    _circles.emplace_back(QGeoCoordinate(item.param5(), item.param6()), radius,
                          item.command() == MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION);
}

void GeoFenceManager::_leaveOut(const QString& shape, Read& read)
{
    // A vehicle's list may hold thousands of them: the message stays short.
    if (read.leftOutCount < maxNamedLeftOutShapes) {
        read.leftOutNamed.append(shape);
    }
    ++read.leftOutCount;
}

// Returns false so that _convertItem can record the stop and end with it in one statement.
bool GeoFenceManager::_stop(ErrorCode_t code, const QString& text, Read& read)
{
    read.stopCode = code;
    read.stopText = text;
    return false;
}

QString GeoFenceManager::_incompletePolygonText()
{
    return tr("GeoFence load: Incomplete polygon loaded");
}

QString GeoFenceManager::_readMessage(const Read& read)
{
    QStringList shapes = read.leftOutNamed;
    // With 7 shapes left out and 5 of them named, 2 remain and the list ends with "2 more shapes".
    const int unnamed = read.leftOutCount - shapes.count();
    if (unnamed > 0) {
        shapes.append(tr("%1 more shapes").arg(unnamed));
    }
    const QString leftOut = shapes.join(QStringLiteral("; "));
    if (read.stopText.isEmpty()) {
        return tr("GeoFence read from the vehicle. Left out, as a plan cannot hold them: %1. The other shapes were "
                  "kept.")
            .arg(leftOut);
    }
    if (leftOut.isEmpty()) {
        return read.stopText;
    }
    // Both texts go into one arg call, which fills the places in a single pass; chained calls
    // would also replace a place marker inside the stop text.
    return tr("%1. Before that, left out %2. The other shapes read were kept.").arg(read.stopText, leftOut);
}
