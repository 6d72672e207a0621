# Helpers shared by the areas' CMake files.

# tav_add_area(NAME SOURCES ... [DEPENDS ...])
# One static library per area. Its folder is on the include path of every
# library that links it.
function(tav_add_area name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# tav_add_test_area(NAME SOURCES ... CLASSES ... [DEPENDS ...])
# One test executable per area; every QtTest class in it becomes a CTest
# test of the same name, run headless with its own HOME.
function(tav_add_test_area name)
    cmake_parse_arguments(ARG "" "" "SOURCES;CLASSES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE TavTestSupport ${ARG_DEPENDS})
    foreach(testClass IN LISTS ARG_CLASSES)
        add_test(NAME ${testClass} COMMAND ${name} ${testClass})
        # The vehicle protocol tests wait out real (shortened) protocol
        # time-outs; a slow sanitizer build on two cores needs the headroom.
        set_tests_properties(${testClass} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;QT_LOGGING_TO_CONSOLE=1"
            TIMEOUT 600)
    endforeach()
endfunction()
