# Sources compiled on their own instead of in their target's unity batches, each
# list with the reason a batch cannot take them.
function(tav_compile_alone target)
    list(TRANSFORM ARGN PREPEND "${PROJECT_SOURCE_DIR}/")
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

if(ORVANE_BUILD_TESTS)
    # These include GStreamer's headers, in which `signals` is a member name that Qt's keyword
    # macro of that name breaks once a Qt header comes first in a batch.
    tav_compile_alone(VideoReceiverTests
        test/VideoReceiver/GStreamerTest.cpp
        test/VideoReceiver/GstTavVideoSinkBinTest.cpp
        test/VideoReceiver/GstVideoReceiverTest.cpp
    )
endif()
