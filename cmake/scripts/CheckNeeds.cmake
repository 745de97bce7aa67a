# cmake -DNEEDS=<kind>[;<kind>...] -DFOR=<who> -P cmake/scripts/CheckNeeds.cmake
# Checks that the build machine has what Architectures.cmake lists for each
# kind of need (BUILD, RELEASE, ...), as a configure checks its own (Needs.cmake).
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../Architectures.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../Needs.cmake")
foreach(kind IN LISTS NEEDS)
    if(NOT DEFINED BUTTON_PRESS_${kind}_NEEDS)
        message(FATAL_ERROR "no needs of the kind ${kind}")
    endif()
    need_tools(${BUTTON_PRESS_${kind}_NEEDS})
endforeach()
needs_report("${FOR}" "\n(docs/building.md lists what each needs.)")
