# CTest's resource file, which says how many cores a tree's cases share:
# each case takes its CPUs of the resource "cpus", one slot a core
# (button_press_test_cpus, tests/CMakeLists.txt). Written for a tree when it
# is configured, and by CI's legs for the cores each has:
#   cmake -DCORES=<n> -DOUTPUT=<file> -P cmake/CTestResources.cmake
function(button_press_write_resources file cores)
    file(WRITE "${file}" "{\"version\": {\"major\": 1, \"minor\": 0}, "
        "\"local\": [{\"cpus\": [{\"id\": \"cores\", \"slots\": ${cores}}]}]}\n")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT CORES MATCHES "^[1-9][0-9]*$" OR NOT OUTPUT)
        message(FATAL_ERROR "usage: cmake -DCORES=<n> -DOUTPUT=<file> -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    button_press_write_resources("${OUTPUT}" ${CORES})
endif()
