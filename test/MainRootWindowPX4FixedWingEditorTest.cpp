#include "TavTestApplication.h"
#include "WaypointEditorStory.h"

// The waypoint editor's story with a PX4 fixed-wing.
class MainRootWindowPX4FixedWingEditorTest : public WaypointEditorStory
{
    Q_OBJECT

public:
    MainRootWindowPX4FixedWingEditorTest()
        : WaypointEditorStory({Airframe::PX4FixedWing})
    {
    }
};

TAV_REGISTER_APP_TEST(MainRootWindowPX4FixedWingEditorTest)
#include "MainRootWindowPX4FixedWingEditorTest.moc"
