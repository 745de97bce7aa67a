# What this build tree needs from the machine, checked before anything is
# built with it: included before project(), so that a missing compiler is
# named along with everything else. Stops with one message that lists what is
# missing and the commands that add it.
include(Architectures)
include(MuslSource)
include(Needs)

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

set(build_needs ${BUTTON_PRESS_BUILD_NEEDS})
if(NOT CMAKE_GENERATOR STREQUAL "Ninja")
    list(FILTER build_needs EXCLUDE REGEX "^ninja:")
endif()
need_tools(${build_needs})
if(cross)
    button_press_architecture_needs(${wanted_DEBIAN} needs)
    need_tool(${needs_COMPILER})
    if(NOT EXISTS "/usr/${wanted_TRIPLE}/lib/libc.so")
        need("${wanted_DEBIAN}'s C library for the dynamic program and the suite" ${needs_LIBC})
    endif()
else()
    need_tools(${BUTTON_PRESS_NATIVE_NEEDS})
endif()

if(testing)
    if(cross)
        need_tools(${needs_EMULATOR} ${BUTTON_PRESS_CROSS_SUITE_NEEDS})
    else()
        need_tools(${BUTTON_PRESS_SUITE_NEEDS})
    endif()
endif()

if(BUTTON_PRESS_STATIC)
    need_tools(${BUTTON_PRESS_MUSL_NEEDS})
    set(sources "${BUTTON_PRESS_MUSL_SOURCES}")
    button_press_musl_source(dsc "${sources}")
    if(NOT dsc)
        need_tools(${BUTTON_PRESS_APT_NEEDS})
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
    need_tools(${needs_KERNEL_TOOLS} ${BUTTON_PRESS_APT_NEEDS})
    if(NOT missing STREQUAL before)
        set(kernel_missing TRUE)
    endif()
endif()

set(off "")
if(kernel_missing)
    string(CONCAT off "\nWhat only the booted-kernel cases need, this build tree can do "
                     "without: configure it with -DBUTTON_PRESS_KERNEL_TESTS=OFF.")
endif()
needs_report("This build" "${off}\n(docs/building.md lists what each preset needs.)")
