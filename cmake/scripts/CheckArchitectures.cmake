# cmake -P cmake/scripts/CheckArchitectures.cmake: fails, naming what is
# missing, unless the README, docs/architectures.md and docs/building.md each
# give every architecture of Architectures.cmake a row, and docs/building.md
# names every package that the build machine's own needs come from. (The
# presets are made from the table: cmake/scripts/WritePresets.cmake.)
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../Architectures.cmake")
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

set(problems "")
foreach(debian IN LISTS BUTTON_PRESS_ARCHITECTURES)
    foreach(document README.md docs/architectures.md)
        file(STRINGS "${root}/${document}" rows REGEX "^\\| `${debian}` \\|")
        if(NOT rows)
            list(APPEND problems "${document} has no row for architecture ${debian}")
        endif()
    endforeach()
    # The presets' prerequisites: a row that names it among others.
    file(STRINGS "${root}/docs/building.md" rows REGEX "^\\| [^|]*`${debian}`")
    if(NOT rows)
        list(APPEND problems "docs/building.md's table of presets has no row for ${debian}")
    endif()
endforeach()

file(READ "${root}/docs/building.md" building)
foreach(kind BUILD NATIVE SUITE CROSS_SUITE MUSL APT RELEASE)
    foreach(need IN LISTS BUTTON_PRESS_${kind}_NEEDS)
        string(REGEX REPLACE "^.*:" "" package "${need}")
        string(FIND "${building}" "`${package}`" at)
        if(at EQUAL -1)
            list(APPEND problems "docs/building.md does not name the package ${package}")
        endif()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " problems)
    message(FATAL_ERROR "the architectures are out of step:\n  ${problems}")
endif()
list(JOIN BUTTON_PRESS_ARCHITECTURES ", " all)
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
    "architectures: ${all}, each with its rows in the docs")
