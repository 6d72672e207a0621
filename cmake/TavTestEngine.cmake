# The engine of the test build as one shared library.
#
# Every test executable starts (parts of) the whole system, and the areas'
# static libraries reach each other through the application object, so a
# statically linked test carries the entire engine: with the sanitizers'
# instrumentation several hundred megabytes per executable, dozens of times
# over, more than a CI machine's disk holds. The test build links the same
# static libraries once, whole, into TavEngine; tests link that instead.
# The program itself stays statically linked.

# _tav_engine_walk(item)
# Sorts the link closure of ITEM into the project's own libraries, whose
# objects go into the engine, and everything else (Qt, system libraries),
# which the engine passes on to its users.
function(_tav_engine_walk item)
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
        set(item "${CMAKE_MATCH_1}")
    endif()
    get_property(seen GLOBAL PROPERTY _TAV_ENGINE_SEEN)
    if(item IN_LIST seen)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY _TAV_ENGINE_SEEN "${item}")
    if(NOT TARGET "${item}")
        set_property(GLOBAL APPEND PROPERTY _TAV_ENGINE_EXTERNAL "${item}")
        return()
    endif()
    get_target_property(imported "${item}" IMPORTED)
    if(imported)
        set_property(GLOBAL APPEND PROPERTY _TAV_ENGINE_EXTERNAL "${item}")
        return()
    endif()
    get_target_property(type "${item}" TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        set_property(GLOBAL APPEND PROPERTY _TAV_ENGINE_ARCHIVES "${item}")
    endif()
    set_property(GLOBAL APPEND PROPERTY _TAV_ENGINE_MEMBERS "${item}")
    get_target_property(links "${item}" INTERFACE_LINK_LIBRARIES)
    if(links)
        foreach(link IN LISTS links)
            _tav_engine_walk("${link}")
        endforeach()
    endif()
endfunction()

# tav_add_test_engine(OBJECTS)
# Builds TavEngine from the object library OBJECTS (the application object
# and its resources) and the closure of the libraries it links.
function(tav_add_test_engine objects)
    set_property(GLOBAL PROPERTY _TAV_ENGINE_SEEN "")
    set_property(GLOBAL PROPERTY _TAV_ENGINE_ARCHIVES "")
    set_property(GLOBAL PROPERTY _TAV_ENGINE_MEMBERS "")
    set_property(GLOBAL PROPERTY _TAV_ENGINE_EXTERNAL "")
    _tav_engine_walk(${objects})
    get_property(archives GLOBAL PROPERTY _TAV_ENGINE_ARCHIVES)
    get_property(members GLOBAL PROPERTY _TAV_ENGINE_MEMBERS)
    get_property(external GLOBAL PROPERTY _TAV_ENGINE_EXTERNAL)

    add_library(TavEngine SHARED $<TARGET_OBJECTS:${objects}>)
    set(archiveFiles "")
    foreach(archive IN LISTS archives)
        list(APPEND archiveFiles "$<TARGET_FILE:${archive}>")
    endforeach()
    add_dependencies(TavEngine ${members})
    # Whole archives: a test may use any part of the engine, and objects that
    # register themselves (resources, QML types) must be there without being
    # referenced. The archives are named as files, not targets, so that their
    # own links do not pull them in a second time.
    target_link_libraries(TavEngine
        PRIVATE -Wl,--whole-archive ${archiveFiles} -Wl,--no-whole-archive
        PUBLIC ${external})
    foreach(member IN LISTS members)
        target_include_directories(TavEngine INTERFACE
            $<TARGET_PROPERTY:${member},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(TavEngine INTERFACE
            $<TARGET_PROPERTY:${member},INTERFACE_COMPILE_DEFINITIONS>)
        target_compile_options(TavEngine INTERFACE
            $<TARGET_PROPERTY:${member},INTERFACE_COMPILE_OPTIONS>)
    endforeach()
    set_property(GLOBAL PROPERTY TAV_ENGINE_MEMBERS "${members}")
endfunction()

# tav_link_engine(TARGET SCOPE ITEMS...)
# target_link_libraries(TARGET SCOPE ITEMS...), except that in a build with
# TavEngine every library that is part of the engine is replaced by it: a
# program must not carry a second copy of what the engine holds.
function(tav_link_engine target scope)
    get_property(members GLOBAL PROPERTY TAV_ENGINE_MEMBERS)
    set(links "")
    set(engine FALSE)
    foreach(item IN LISTS ARGN)
        if(item IN_LIST members)
            set(engine TRUE)
        else()
            list(APPEND links "${item}")
        endif()
    endforeach()
    if(engine)
        list(APPEND links TavEngine)
    endif()
    target_link_libraries(${target} ${scope} ${links})
endfunction()
