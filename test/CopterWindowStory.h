#pragma once

#include "ManualClock.h"
#include "TestHttpServer.h"
#include "WindowStory.h"

#include <QGeoCoordinate>
#include <QList>
#include <QPoint>
#include <QStringList>

// The route planner of the booted application with an ArduPilot copter,
// simulated on a TCP server on 127.0.0.1, its map drawn from a tile server
// of the test's own and its automatic connector on a clock the test moves:
// what the copter's stories share.
class CopterWindowStory : public WindowStory
{
    Q_OBJECT

protected:
    static constexpr double startLatitude = 31.55788;
    static constexpr double startLongitude = 119.46315;

    // Starts the copter and boots the window, which has the keyboard focus.
    void _boot();
    void _connectThroughTheDialog();
    QList<mavlink_message_t> _commands(uint16_t command) const;
    QStringList _flightSteps() const;
    QGeoCoordinate _plannedHome() const;
    QGeoCoordinate _mapCoordinate(const QPoint& point) const;
    void _planRoute();

    TestHttpServer _tileServer;
    ManualClock _clock;
    // Window positions on the map, clear of the floating panels and of the
    // vehicle at the map's centre.
    const QPoint _first{520, 495};
    const QPoint _second{920, 495};
    const QPoint _third{920, 330};
    const QPoint _home{620, 600};
};
