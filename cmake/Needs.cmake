# How a check of the machine tells what it lacks (Prerequisites.cmake,
# scripts/CheckNeeds.cmake): each need() adds to the caller's lists missing,
# packages and steps, and needs_report() names them all in one message.
set(missing "")
set(packages "")
set(steps "")

# need(<description> <Debian package>): something a package provides is missing.
function(need description package)
    set(missing ${missing} "${description} (Debian package ${package})" PARENT_SCOPE)
    set(packages ${packages} ${package} PARENT_SCOPE)
endfunction()

# need_step(<description> <command>): a set-up step has not been taken.
function(need_step description command)
    set(missing ${missing} "${description}" PARENT_SCOPE)
    set(steps ${steps} "${command}" PARENT_SCOPE)
endfunction()

# need_tools(<what>:<package>...), as Architectures.cmake gives them: <what>
# is a program on PATH, or a file.
macro(need_tools)
    foreach(pair ${ARGN})
        string(REGEX MATCH "^(.*):([^:]*)$" tool "${pair}")
        set(what "${CMAKE_MATCH_1}")
        set(package "${CMAKE_MATCH_2}")
        if(what MATCHES "^/")
            file(GLOB found "${what}")
        else()
            find_program(found "${what}" NO_CACHE)
        endif()
        if(NOT found)
            need("${what}" ${package})
        endif()
        unset(found)
    endforeach()
endmacro()

# needs_report(<who> <trailer>): if anything is missing, stops with one
# message: what <who> needs, the commands that add it, then <trailer>.
macro(needs_report who trailer)
    if(missing)
        list(REMOVE_DUPLICATES packages)
        list(REMOVE_DUPLICATES steps)
        list(JOIN missing "\n  - " what)
        set(how "")
        if(packages)
            list(JOIN packages " " packages)
            string(APPEND how "\n  sudo apt-get install ${packages}")
        endif()
        foreach(step IN LISTS steps)
            string(APPEND how "\n  ${step}")
        endforeach()
        message(FATAL_ERROR "${who} needs what the machine lacks:\n  - ${what}\n"
                            "Add what is missing with:${how}${trailer}")
    endif()
    unset(missing)
    unset(packages)
    unset(steps)
endmacro()
