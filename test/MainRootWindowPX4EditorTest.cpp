#include "TavTestApplication.h"
#include "WaypointEditorStory.h"

// The waypoint editor's story with a PX4 multirotor.
class MainRootWindowPX4EditorTest : public WaypointEditorStory
{
    Q_OBJECT

public:
    MainRootWindowPX4EditorTest()
        : WaypointEditorStory({Airframe::PX4Multirotor})
    {
    }
};

TAV_REGISTER_APP_TEST(MainRootWindowPX4EditorTest)
#include "MainRootWindowPX4EditorTest.moc"
