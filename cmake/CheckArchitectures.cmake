# cmake -P cmake/CheckArchitectures.cmake: fails, naming what is missing,
# unless every architecture of Architectures.cmake has its five presets
# (configure, build, test, package, workflow, each named after it), every
# preset that names an architecture names one of the table, and the README,
# docs/architectures.md and docs/building.md each give it a row. Presets cannot loop over the
# table, so this keeps them in step with it.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake")
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(READ "${root}/CMakePresets.json" presets)

set(problems "")
set(kinds configure build test package workflow)
foreach(kind IN LISTS kinds)
    set(${kind}_names "")
    string(JSON count ERROR_VARIABLE none LENGTH "${presets}" ${kind}Presets)
    if(none)
        set(count 0)
    endif()
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON name GET "${presets}" ${kind}Presets ${i} name)
            list(APPEND ${kind}_names ${name})
            # A configure preset that names an architecture must name a row,
            # and the row its own name.
            if(kind STREQUAL "configure")
                string(JSON named ERROR_VARIABLE none
                    GET "${presets}" configurePresets ${i} cacheVariables BUTTON_PRESS_ARCH)
                if(NOT none AND NOT named IN_LIST BUTTON_PRESS_ARCHITECTURES)
                    list(APPEND problems
                        "configure preset ${name} names ${named}, which is no architecture of the table")
                elseif(NOT none AND NOT named STREQUAL name)
                    list(APPEND problems
                        "configure preset ${name} builds ${named}: name it after its architecture")
                endif()
            endif()
        endforeach()
    endif()
endforeach()

foreach(debian IN LISTS BUTTON_PRESS_ARCHITECTURES)
    foreach(kind IN LISTS kinds)
        if(NOT debian IN_LIST ${kind}_names)
            list(APPEND problems "architecture ${debian} has no ${kind} preset")
        endif()
    endforeach()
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

if(problems)
    list(JOIN problems "\n  " problems)
    message(FATAL_ERROR "the architectures are out of step:\n  ${problems}")
endif()
list(JOIN BUTTON_PRESS_ARCHITECTURES ", " all)
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
    "architectures: ${all}, each with its five presets and its rows in the docs")
