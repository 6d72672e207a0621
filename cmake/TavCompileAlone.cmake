# Sources compiled on their own instead of in their target's unity batches: each
# defines file-local names (constants, helpers, test fixtures) that another file of
# the same target defines too, which one batch would see twice.
function(tav_compile_alone target)
    list(TRANSFORM ARGN PREPEND "${PROJECT_SOURCE_DIR}/")
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

tav_compile_alone(Vehicle
    src/MissionManager/CameraSection.cpp
    src/MissionManager/CameraSpec.cpp
    src/MissionManager/CorridorScanComplexItem.cpp
    src/MissionManager/FixedWingLandingComplexItem.cpp
    src/MissionManager/GeoFenceController.cpp
    src/MissionManager/LandingComplexItem.cpp
    src/MissionManager/MissionControllerFlightPath.cpp
    src/MissionManager/MissionSettingsItem.cpp
    src/MissionManager/RallyPoint.cpp
    src/MissionManager/SimpleMissionItem.cpp
    src/MissionManager/SpeedSection.cpp
    src/MissionManager/StructureScanComplexItem.cpp
    src/MissionManager/TakeoffMissionItem.cpp
    src/MissionManager/TransectStyleComplexItem.cpp
    src/MissionManager/VTOLLandingComplexItem.cpp
    src/MissionManager/VisualMissionItem.cpp
    src/Vehicle/ParameterManagerDownload.cpp
)

if(ORVANE_BUILD_TESTS)
    # These include GStreamer's headers, in which `signals` is a member name that Qt's keyword
    # macro of that name breaks once a Qt header comes first in a batch.
    tav_compile_alone(VideoReceiverTests
        test/VideoReceiver/GStreamerTest.cpp
        test/VideoReceiver/GstTavVideoSinkBinTest.cpp
        test/VideoReceiver/GstVideoReceiverTest.cpp
    )
endif()
