#pragma once

#include "WindowStory.h"

#include "MAVLinkLib.h"
#include "SimulatedParameter.h"

#include <QList>

// The route planner of the booted application with one simulated
// quadrotor on a TCP server on 127.0.0.1, and its jump dialog asked of the
// routes the vehicle holds. The number typed is that of an item of the
// route list, which may be the take-off or a speed change as well as a
// waypoint: the confirmation names the item as its card does, with the
// number the vehicle itself gives that item, the one it is sent and reports
// back as its current item. ArduPilot keeps its home as item 0 and numbers
// as the route does; PX4 numbers one lower. A story of one firmware derives
// from this, with rows of its own.
class MainRootWindowJumpStory : public WindowStory
{
    Q_OBJECT

public:
    ~MainRootWindowJumpStory() override;

protected:
    MainRootWindowJumpStory(MAV_AUTOPILOT autopilot, const QList<SimulatedParameter>& parameters);

    // The firmware's own rows, run before those of the generated route.
    virtual void _addFirmwareRows() {}

private slots:
    void initTestCase();
    void jumpGoesToTheItemTheVehicleNumbers_data();
    void jumpGoesToTheItemTheVehicleNumbers();
    void cleanup();
    void cleanupTestCase();

private:
    // Puts the mission the planner generates for the planned route on the
    // vehicle, as the firmware stores it.
    void _holdGeneratedMission();
    void _replaceMissionAsAnotherWriter();

    const MAV_AUTOPILOT _autopilot;
    const QList<SimulatedParameter> _parameters;
};
