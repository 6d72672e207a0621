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

# tav_test_environment(OUT KIND)
# The environment a test process runs under: its platform, the shared
# GStreamer registry and, in sanitizer builds, the sanitizers' options.
# KIND is WINDOWED for processes that draw into real windows, HEADLESS for
# the others.
function(tav_test_environment out kind)
    set(suppressions "${PROJECT_SOURCE_DIR}/test/sanitizer")
    set(detectLeaks 1)
    if(kind STREQUAL "WINDOWED")
        # The software rasterizer draws in the rendering thread itself: its
        # worker threads wait for each other at every tile pass, and on a
        # loaded machine one descheduled worker held a window grab for minutes.
        set(environment "QT_QPA_PLATFORM=xcb;LIBGL_ALWAYS_SOFTWARE=1;LP_NUM_THREADS=0")
        # Mesa's software driver, unloaded before the process ends, leaves
        # blocks behind that no suppression can name.
        set(detectLeaks 0)
    else()
        set(environment "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")
    endif()
    list(APPEND environment "QT_LOGGING_TO_CONSOLE=1")
    # One plugin registry for all tests: GStreamer scans its plugins once,
    # not again under every temporary HOME. Some plugins depend on folders
    # below HOME, so a check of the registry in a new HOME found them stale:
    # every test process then started the plugin scanner and wrote the shared
    # registry anew. Only the test that writes the registry lets GStreamer
    # scan.
    list(APPEND environment "GST_REGISTRY=${PROJECT_BINARY_DIR}/gstreamer-registry.bin"
        "GST_REGISTRY_UPDATE=no")
    if(ORVANE_SANITIZE)
        # Set here rather than by a wrapper script, so that ctest run by hand
        # in the build folder finds the same leaks and stops on the same faults.
        # Allocations are recorded by frame pointers alone: a full unwind of
        # each makes a test several times slower. Qt's libraries keep no frame
        # pointers, so a stack ends at the first frame inside one of them and
        # the leak suppressions name those libraries (lsan-fast-stacks.supp).
        # Freed memory waits in a quarantine of 32 MB before it is reused, to
        # catch a use after free: the default 256 MB made each test process
        # touch that much fresh memory: a quarter of the tests' processor time,
        # while a test's use after free comes within far fewer allocations.
        # The sanitizer's own record of dynamic thread-local blocks, taken as
        # __tls_get_addr is called, can hold a block that is no block at all:
        # the leak check at the end of the process then scans it and crashes
        # ("Tracer caught signal 11"), now and then, after every test passed.
        # Without the record those blocks are not scanned; no pointer our
        # code keeps lives only in another library's thread-local storage.
        list(APPEND environment
            "ASAN_OPTIONS=detect_leaks=${detectLeaks}:intercept_tls_get_addr=0:abort_on_error=1:strict_string_checks=1:quarantine_size_mb=32:suppressions=${suppressions}/asan.supp"
            "LSAN_OPTIONS=suppressions=${PROJECT_BINARY_DIR}/lsan-fast-stacks.supp:print_suppressions=0"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${suppressions}/ubsan.supp")
    endif()
    set(${out} "${environment}" PARENT_SCOPE)
endfunction()

# What the test main ends with for a class whose initTestCase skipped and
# that failed nowhere, as the test support's header has it.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../test/support/TavTestExitCodes.h" skippedExitCodeLine
    REGEX "tavTestSkippedExitCode = [0-9]+;")
string(REGEX MATCH "[0-9]+" TAV_TEST_SKIPPED_EXIT_CODE "${skippedExitCodeLine}")

# tav_add_test_area(NAME SOURCES ... CLASSES ... [WINDOWED ...] [DEPENDS ...])
# One test executable per area; every QtTest class in it becomes a CTest
# test of the same name with its own HOME, reported skipped when its
# initTestCase skips. CLASSES run headless; WINDOWED
# classes draw into real windows on the X server named by DISPLAY (the one
# test.sh starts), rendered by software OpenGL. Every test waits for the fixture
# "GStreamerRegistry", which writes the shared plugin registry.
function(tav_add_test_area name)
    cmake_parse_arguments(ARG "" "" "SOURCES;CLASSES;WINDOWED;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tav_link_engine(${name} PRIVATE TavTestSupport ${ARG_DEPENDS})
    foreach(testClass IN LISTS ARG_CLASSES ARG_WINDOWED)
        if(testClass IN_LIST ARG_WINDOWED)
            tav_test_environment(environment WINDOWED)
        else()
            tav_test_environment(environment HEADLESS)
        endif()
        add_test(NAME ${testClass} COMMAND ${name} ${testClass})
        # The vehicle protocol tests wait out real (shortened) protocol
        # time-outs; a slow sanitizer build on two cores needs the headroom.
        # A class whose initTestCase skips ran none of its cases: CTest
        # counts it skipped, never passed. Told by the exit code, not the
        # output: a skip pattern in the output would win over a failure too.
        set_tests_properties(${testClass} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600
            FIXTURES_REQUIRED GStreamerRegistry
            SKIP_RETURN_CODE ${TAV_TEST_SKIPPED_EXIT_CODE})
        if(testClass IN_LIST ARG_WINDOWED)
            # Windows on one display take the keyboard focus from each other,
            # and a window that lost it misses its key presses and shortcuts:
            # the tests that draw into real windows run one at a time.
            set_property(TEST ${testClass} APPEND PROPERTY RESOURCE_LOCK TavDisplay)
        endif()
    endforeach()
endfunction()
