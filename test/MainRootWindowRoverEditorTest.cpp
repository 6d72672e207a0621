/*
 * Runs the inherited waypoint editor story with ArduRover as its only airframe; this class adds no
 * cases itself.
 */
#include "TavTestApplication.h"
#include "WaypointEditorStory.h"

// The waypoint editor's story with an ArduRover.
class MainRootWindowRoverEditorTest : public WaypointEditorStory
{
    Q_OBJECT

public:
    MainRootWindowRoverEditorTest()
        : WaypointEditorStory({Airframe::ArduRover})
    {
    }
};

TAV_REGISTER_APP_TEST(MainRootWindowRoverEditorTest)
#include "MainRootWindowRoverEditorTest.moc"
