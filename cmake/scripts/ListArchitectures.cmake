# cmake [-DWITH=<field>] -DFIELDS=<field>[;<field>...] -P cmake/scripts/ListArchitectures.cmake
# cmake -DNEEDS=<kind>[;<kind>...] -P cmake/scripts/ListArchitectures.cmake
# Prints the architecture table for scripts, one architecture a line: its
# Debian name, then each field asked for, lists joined by commas, flags as
# yes or no, an empty field as -; CROSS_PACKAGES and KERNEL_PACKAGES are the
# packages its cross build and booted cases need. WITH: only the rows whose
# <field> is set. NEEDS: instead, on one line, the packages of those kinds of
# need (button_press_needs()).
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../Architectures.cmake")
if(NEEDS)
    set(packages "")
    foreach(kind IN LISTS NEEDS)
        if(NOT DEFINED BUTTON_PRESS_${kind}_NEEDS)
            message(FATAL_ERROR "no needs of the kind ${kind}")
        endif()
        list(APPEND packages ${BUTTON_PRESS_${kind}_NEEDS})
    endforeach()
    list(TRANSFORM packages REPLACE "^.*:" "")
    list(REMOVE_DUPLICATES packages)
    list(JOIN packages " " packages)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${packages}")
    return()
endif()
foreach(debian IN LISTS BUTTON_PRESS_ARCHITECTURES)
    button_press_architecture(${debian} arch)
    button_press_architecture_needs(${debian} needs)
    set(arch_CROSS_PACKAGES ${needs_CROSS_PACKAGES})
    set(arch_KERNEL_PACKAGES ${needs_KERNEL_PACKAGES})
    if(WITH AND NOT arch_${WITH})
        continue()
    endif()
    set(line "${debian}")
    foreach(field IN LISTS FIELDS)
        if(NOT field IN_LIST BUTTON_PRESS_ARCHITECTURE_FIELDS AND
           NOT field MATCHES "^(CROSS|KERNEL)_PACKAGES$")
            message(FATAL_ERROR "no field ${field}; known: ${BUTTON_PRESS_ARCHITECTURE_FIELDS}")
        endif()
        set(value "${arch_${field}}")
        if(field IN_LIST BUTTON_PRESS_ARCHITECTURE_FLAGS AND value)
            set(value yes)
        elseif(field IN_LIST BUTTON_PRESS_ARCHITECTURE_FLAGS)
            set(value no)
        elseif(value STREQUAL "")
            set(value -)
        endif()
        list(JOIN value "," value)
        string(APPEND line " ${value}")
    endforeach()
    # message() would go to standard error.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${line}")
endforeach()
