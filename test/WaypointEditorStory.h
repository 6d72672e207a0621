#pragma once

#include "WindowStory.h"

#include "MAVLinkLib.h"

#include <QList>
#include <QStringList>

// The waypoint editor of the booted application's route planner, worked as
// a pilot works it against a vehicle of each class: the vehicle holds a
// route as its firmware stores it, the planner reads it, one waypoint is
// changed through its card and the editor's fields, and the route is
// uploaded. What the vehicle then holds, item by item, is what the list's
// cards, the task details and the editor show, before and after it is
// read back. An edit or a generation refused leaves the vehicle's route as
// it was, waypoints placed on the map take only a speed the vehicle flies,
// and a route read back keeps its take-off point. Each row names its
// vehicle; the rows of a class are grouped by vehicle, and a row whose
// vehicle is another than the one connected connects a new one in its
// place. A story class takes the vehicles whose rows it runs, so that no
// class runs too long.
class WaypointEditorStory : public WindowStory
{
    Q_OBJECT

public:
    enum class Airframe { ArduCopter, ArduPlane, ArduRover, PX4Multirotor, PX4FixedWing };

    explicit WaypointEditorStory(const QList<Airframe>& airframes);

private slots:
    void initTestCase();
    void editedWaypointIsWhatTheVehicleHolds_data();
    void editedWaypointIsWhatTheVehicleHolds();
    void refusedEditLeavesTheVehicleRoute_data();
    void refusedEditLeavesTheVehicleRoute();
    void placedWaypointsTakeOnlyASpeedTheVehicleFlies_data();
    void placedWaypointsTakeOnlyASpeedTheVehicleFlies();
    void readBackRouteKeepsItsTakeOffPoint_data();
    void readBackRouteKeepsItsTakeOffPoint();
    void landingEndIsGeneratedOnlyWhereTheVehicleLandsInPlace_data();
    void landingEndIsGeneratedOnlyWhereTheVehicleLandsInPlace();
    void openedRouteGoesUpOnlyWithAHoldTheVehicleKeeps_data();
    void openedRouteGoesUpOnlyWithAHoldTheVehicleKeeps();
    void cleanupTestCase();

private:
    // A waypoint as the vehicle holds it: its altitude, its own speed (NaN
    // for none), its hold (param1) and heading (param4).
    struct Waypoint {
        double altitude = 0;
        double speed = NAN;
        double hold = 0;
        double heading = NAN;
    };

    static bool _arduPilot(Airframe airframe);
    static bool _fixedWing(Airframe airframe);
    static QGeoCoordinate _position(int index);
    // The route each vehicle holds at the start of a row.
    static QList<Waypoint> _heldRoute(Airframe airframe);
    static QList<RouteItem> _routeItems(const QList<Waypoint>& route);
    // A route file of one waypoint with this hold, planned for the vehicle.
    static QByteArray _routeFile(Airframe airframe, double hold);

    // When a vehicle's home comes: while it connects, or, as from PX4 without
    // a fix, only when the row starts it.
    enum class Home { WhileConnecting, Late };

    // Connects a vehicle of this class, unless it is the one connected and
    // its home came while connecting. Its position and home stream only once
    // the bottom bar was seen to show no distance home without them.
    void _connect(Airframe airframe, Home home = Home::WhileConnecting);
    void _streamPositionAndHome();
    // The vehicle of the row holding this route, read into the planner.
    void _holdAndReadBack(Airframe airframe, const QList<Waypoint>& route);
    // Types into the editor's field of the waypoint and applies it.
    void _typeAndApply(int waypoint, const QString& field, const QString& typed);
    QString _bottomBarValue(const QString& label) const;
    // The route's items as the vehicle's firmware stores them.
    QList<mavlink_mission_item_int_t> _missionItems(const QList<Waypoint>& route) const;
    // The hold and heading of each waypoint the vehicle holds, and the kind
    // of each speed.
    void _checkParameters(const QList<Waypoint>& route);
    // What the card of every waypoint, the task details and the editor show;
    // and what they show of the route as the vehicle holds it, the waypoint
    // of this index selected.
    QStringList _shown() const;
    QStringList _shownFor(const QList<Waypoint>& route, int index) const;

    const QList<Airframe> _airframes;
    Airframe _connected = Airframe::ArduCopter;
};
