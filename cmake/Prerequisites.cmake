# What this build tree needs from the machine, checked before anything is
# built with it: included before project(), so that a missing compiler is
# named along with everything else. Stops with one message that lists what is
# missing and the commands that add it.
include(Architectures)
include(MuslSource)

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

macro(need_program program package)
    find_program(found_${program} ${program} NO_CACHE)
    if(NOT found_${program})
        need("${program}" ${package})
    endif()
endmacro()

# need_tool(<program>:<package>), as Architectures.cmake gives them.
macro(need_tool pair)
    string(REPLACE ":" ";" tool "${pair}")
    need_program(${tool})
endmacro()

execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE host_debian OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(BUTTON_PRESS_ARCH)
    button_press_architecture("${BUTTON_PRESS_ARCH}" wanted)
else()
    button_press_architecture("${host_debian}" wanted OPTIONAL)
endif()
set(cross FALSE)
if(BUTTON_PRESS_ARCH AND NOT BUTTON_PRESS_ARCH STREQUAL host_debian)
    set(cross TRUE)
endif()
set(testing TRUE)
if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
    set(testing FALSE)
endif()

if(CMAKE_GENERATOR STREQUAL "Ninja")
    need_program(ninja ninja-build)
endif()
if(cross)
    button_press_architecture_needs(${wanted_DEBIAN} needs)
    need_tool(${needs_COMPILER})
    if(NOT EXISTS "/usr/${wanted_TRIPLE}/lib/libc.so")
        need("${wanted_DEBIAN}'s C library for the dynamic program and the suite" ${needs_LIBC})
    endif()
else()
    need_program(g++ g++)
endif()

if(testing)
    if(cross)
        need_tool(${needs_EMULATOR})
        if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
            need("GoogleTest's source, built for the target" googletest)
        endif()
    else()
        file(GLOB gtest_config /usr/lib/*/cmake/GTest/GTestConfig.cmake)
        if(NOT gtest_config)
            need("GoogleTest" libgtest-dev)
        endif()
        # The cases that trace the program, and a real caller that leaves
        # standard output non-blocking; under an emulator neither runs here.
        need_program(strace strace)
        need_program(python3 python3)
    endif()
endif()

# The project's own apt (cmake/scripts/debian-apt), which fetches musl's source and
# the guests' packages, checks Debian's indexes with Debian's keyring.
macro(need_own_apt)
    need_program(apt-get apt)
    if(NOT EXISTS /usr/share/keyrings/debian-archive-keyring.gpg)
        need("Debian's archive keyring, for the project's own apt" debian-archive-keyring)
    endif()
endmacro()

if(BUTTON_PRESS_STATIC)
    # musl's build, and dpkg-source, which unpacks its source package and
    # applies Debian's patches.
    need_program(make make)
    need_program(dpkg-source dpkg-dev)
    need_program(patch patch)
    need_program(xz xz-utils)
    set(sources "${BUTTON_PRESS_MUSL_SOURCES}")
    button_press_musl_source(dsc "${sources}")
    if(NOT dsc)
        need_own_apt()
        need_step("musl ${BUTTON_PRESS_MUSL_DEBIAN_VERSION}'s source in ${sources}"
                  "cmake -DBUTTON_PRESS_MUSL_SOURCES=${sources} -P ${CMAKE_CURRENT_LIST_DIR}/scripts/FetchMusl.cmake")
    endif()
endif()

# The booted-kernel cases: qemu-system and what packs and unpacks the
# guest's files, and the project's own apt, which downloads the target's
# kernel and packages (nothing of them is installed).
set(kernel_missing "")
if(cross AND testing AND BUTTON_PRESS_STATIC AND wanted_KERNEL_FLAVOUR AND BUTTON_PRESS_KERNEL_TESTS)
    set(before ${missing})
    foreach(tool IN LISTS needs_KERNEL_TOOLS)
        need_tool(${tool})
    endforeach()
    need_own_apt()
    if(NOT missing STREQUAL before)
        set(kernel_missing TRUE)
    endif()
endif()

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
    set(off "")
    if(kernel_missing)
        string(CONCAT off "\nWhat only the booted-kernel cases need, this build tree can do "
                         "without: configure it with -DBUTTON_PRESS_KERNEL_TESTS=OFF.")
    endif()
    message(FATAL_ERROR "This build needs what the machine lacks:\n  - ${what}\n"
                        "Add what is missing with:${how}${off}\n(docs/building.md lists what each preset needs.)")
endif()
unset(missing)
unset(packages)
unset(steps)
