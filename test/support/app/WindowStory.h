#pragma once

#include "SimulatedVehicle.h"
#include "TavTestWaits.h"

#include <QGeoCoordinate>
#include <QList>
#include <QObject>
#include <QString>

#include <cmath>
#include <functional>
#include <memory>

class QmlObjectListModel;
class QQuickItem;
class QQuickWindow;

// What the stories of the booted application's main window share: the
// window, the simulated vehicle it is flown against, and the user's own
// ways of working it (clicks on what is shown, typing, the message dialog's
// answers, the waypoint page's transfers) with the route read both from
// the planner and from the vehicle. A story class derives from it and adds
// its own cases as private slots; this class has none, so QtTest runs only
// the story's. Needs the normal boot.
class WindowStory : public QObject
{
    Q_OBJECT

protected:
    // One item of a route as the vehicle stores it: a position, or none, and
    // the value that matters for its command (altitude, speed, jump target).
    struct RouteItem {
        int command = 0;
        QGeoCoordinate position;
        double value = NAN;
    };

    // The wait for a vehicle's answers and for what the window makes of them.
    static constexpr int connectedVehicleWaitMs = TavTestWaits::arrivalMs;
    // The vehicle's plan is read only after its parameters: on a loaded
    // machine the two take far longer than the connection itself.
    static constexpr int vehiclePlanWaitMs = 60000;

    static QString describe(const QList<RouteItem>& route);
    // Positions within a few centimetres: the link carries them in 1e-7 degrees.
    static bool sameRoute(const QList<RouteItem>& a, const QList<RouteItem>& b);

    QQuickItem* _named(const QString& objectName) const;
    // The first item, depth first from root (the window's content when none
    // is given), that matches.
    QQuickItem* _find(const std::function<bool(QQuickItem*)>& matches, QQuickItem* root = nullptr) const;
    // The visible button showing this text.
    QQuickItem* _textItem(const QString& text) const;
    QString _text(const char* objectName) const;
    // Clicks the middle of the item once it is shown and enabled, scrolled
    // into view first as the user would.
    void _click(QQuickItem* item);
    void _clickText(const QString& text);
    // Clicks into the field, selects what it holds and types the text over it.
    void _type(QQuickItem* field, const QString& text);
    // Clicks "确定" or "取消" of the window's message dialog once it is open.
    void _answerDialog(bool accept);
    QObject* _dialog() const;
    // The list's card of the route item of this index, and a click on it.
    QQuickItem* _card(int index) const;
    void _chooseCard(int index);
    // The input of the waypoint editor's field of this name.
    QQuickItem* _field(const char* objectName) const;
    // Opens a page of the right-hand panel through its button.
    void _showPanel(const char* page);
    QmlObjectListModel* _items() const;
    bool _syncing() const;
    QString _status() const;
    void _waitForVehiclePlan();
    QList<RouteItem> _localRoute() const;
    QList<RouteItem> _vehicleRoute() const;
    // "上传航点" and "读取航点" on the waypoint page, confirmed, to the end of
    // the transfer.
    void _upload();
    void _readBack();
    // The transfer's end, with no list of it failed.
    void _waitForTransferEnd();

    // Boots the application to its main window, active, with every status
    // notice held until the next and a busy machine waited out.
    void _bootWindow();
    // A new simulated vehicle, system 1's autopilot, standing at its home;
    // started by the story.
    void _placeVehicle(MAV_AUTOPILOT autopilot, MAV_TYPE type, double latitude, double longitude);

    QQuickWindow* _window = nullptr;
    std::unique_ptr<SimulatedVehicle> _simulated;
};
