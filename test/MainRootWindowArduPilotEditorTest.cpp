#include "TavTestApplication.h"
#include "WaypointEditorStory.h"

// The waypoint editor's story with an ArduCopter, then an ArduPlane.
class MainRootWindowArduPilotEditorTest : public WaypointEditorStory
{
    Q_OBJECT

public:
    MainRootWindowArduPilotEditorTest()
        : WaypointEditorStory({Airframe::ArduCopter, Airframe::ArduPlane})
    {
    }
};

TAV_REGISTER_APP_TEST(MainRootWindowArduPilotEditorTest)
#include "MainRootWindowArduPilotEditorTest.moc"
