# Precompiled headers of the Qt modules.
#
# Parsing Qt's headers is most of the compile time of each batch of our
# sources, even eight files to a batch: a cold sanitizer build parsed them
# some two hundred times. The product's and the tests' folders each compile
# them once, with that folder's options, and their targets reuse the result.
# The compiler checks that a target's definitions match those the header was
# compiled with wherever the headers read them, and parses the headers itself
# where they do not: such a target compiles correctly, only more slowly, and
# the build warns of it.

# tav_add_precompiled_headers(NAME HEADERS ... LINKS ...)
# Compiles HEADERS once in target NAME, which takes its include folders and
# definitions from LINKS. Targets that link the same libraries reuse it with
# target_precompile_headers(<target> REUSE_FROM NAME).
function(tav_add_precompiled_headers name)
    cmake_parse_arguments(ARG "" "" "HEADERS;LINKS" ${ARGN})
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// The precompiled header alone.\n")
    add_library(${name} OBJECT "${source}")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()
