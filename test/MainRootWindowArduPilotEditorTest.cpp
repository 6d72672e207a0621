/*
 * Declares no test function of its own: what runs comes from WaypointEditorStory, constructed with
 * a one-entry airframe list, ArduCopter.
 */
#include "TavTestApplication.h"
#include "WaypointEditorStory.h"

// The waypoint editor's story with an ArduCopter.
class MainRootWindowArduPilotEditorTest : public WaypointEditorStory
{
    Q_OBJECT

public:
    MainRootWindowArduPilotEditorTest()
        : WaypointEditorStory({Airframe::ArduCopter})
    {
    }
};

TAV_REGISTER_APP_TEST(MainRootWindowArduPilotEditorTest)
#include "MainRootWindowArduPilotEditorTest.moc"
