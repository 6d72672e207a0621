#include "MainRootWindowJumpStory.h"
#include "SimulatedPX4Parameters.h"
#include "TavTestApplication.h"

#include <QTest>

// The route planner of the booted application with a PX4 quadrotor, which
// keeps no home in its mission: the jump dialog's item goes to the vehicle
// as the item PX4 numbers it, one below the route's own number, and is
// confirmed by that number.
class MainRootWindowPX4VehicleTest : public MainRootWindowJumpStory
{
    Q_OBJECT

public:
    MainRootWindowPX4VehicleTest()
        : MainRootWindowJumpStory(MAV_AUTOPILOT_PX4, SimulatedPX4Parameters::setUpQuadrotor())
    {
    }

protected:
    void _addFirmwareRows() override;
};

void MainRootWindowPX4VehicleTest::_addFirmwareRows()
{
    // In the route's numbering the planned home is item 0 and waypoint k,
    // each followed by its speed, is item 2k - 1; PX4 numbers every item
    // one lower.
    QTest::newRow("never sent") << "unsent" << "1"
                                << "本地航线与机载航线不一致（上传或读取后已修改，或尚未上传），请先上传或读取航点" << ""
                                << 0 << 0;
    QTest::newRow("uploaded, waypoint 1") << "uploaded" << "1" << "" << "航点 1" << int(MAV_CMD_NAV_WAYPOINT) << 0;
    QTest::newRow("uploaded, waypoint 3") << "uploaded" << "3" << "" << "航点 3" << int(MAV_CMD_NAV_WAYPOINT) << 4;
    QTest::newRow("read back, waypoint 2") << "read" << "2" << "" << "航点 2" << int(MAV_CMD_NAV_WAYPOINT) << 2;
}

TAV_REGISTER_APP_TEST(MainRootWindowPX4VehicleTest)
#include "MainRootWindowPX4VehicleTest.moc"
