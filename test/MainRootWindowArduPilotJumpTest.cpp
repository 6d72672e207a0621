#include "MainRootWindowJumpStory.h"
#include "SimulatedArduPilotParameters.h"
#include "TavTestApplication.h"

// The route planner of the booted application with an ArduPilot copter,
// which keeps its home as mission item 0 and numbers every item as the
// route does: the jump dialog names the take-off, a speed change or the
// return of a generated route as such, not as a waypoint. Routes of
// waypoints alone are the copter story's (MainRootWindowVehicleTest).
class MainRootWindowArduPilotJumpTest : public MainRootWindowJumpStory
{
    Q_OBJECT

public:
    MainRootWindowArduPilotJumpTest()
        : MainRootWindowJumpStory(MAV_AUTOPILOT_ARDUPILOTMEGA, SimulatedArduPilotParameters::setUp(MAV_TYPE_QUADROTOR))
    {
    }
};

TAV_REGISTER_APP_TEST(MainRootWindowArduPilotJumpTest)
#include "MainRootWindowArduPilotJumpTest.moc"
