/*
 * Adds no test function to WaypointEditorStory; it only fixes the story's airframe list to the
 * single entry ArduPlane.
 */
#include "TavTestApplication.h"
#include "WaypointEditorStory.h"

// The waypoint editor's story with an ArduPlane.
class MainRootWindowArduPlaneEditorTest : public WaypointEditorStory
{
    Q_OBJECT

public:
    MainRootWindowArduPlaneEditorTest()
        : WaypointEditorStory({Airframe::ArduPlane})
    {
    }
};

TAV_REGISTER_APP_TEST(MainRootWindowArduPlaneEditorTest)
#include "MainRootWindowArduPlaneEditorTest.moc"
