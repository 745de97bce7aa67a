# cmake -P cmake/scripts/WriteTables.cmake
# Writes, from Architectures.cmake, each table of README.md, docs/ and the
# OpenWrt recipe's README that states an architecture's facts or the needs,
# between its markers (see write()); .ci/check-copies fails where one differs.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../Architectures.cmake")
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(command "cmake -P cmake/scripts/WriteTables.cmake")

# code(<var> <item>...): the items as Markdown code, joined by ", ".
function(code var)
    set(items "")
    foreach(item IN LISTS ARGN)
        list(APPEND items "`${item}`")
    endforeach()
    list(JOIN items ", " items)
    set(${var} "${items}" PARENT_SCOPE)
endfunction()
# either(<var> <item>...): the items as code, joined by " or ".
function(either var)
    code(items ${ARGN})
    string(REPLACE "`, `" "` or `" items "${items}")
    set(${var} "${items}" PARENT_SCOPE)
endfunction()
# or(<var> <default>): <default> where <var> is empty.
macro(or var default)
    if(NOT ${var})
        set(${var} "${default}")
    endif()
endmacro()
# pick(<var> <flag> <then> <else>): <then> where <flag> is set, else <else>.
macro(pick var flag then else)
    if(${flag})
        set(${var} "${then}")
    else()
        set(${var} "${else}")
    endif()
endmacro()
# packages(<var> <what>:<package>...): the packages, as code.
function(packages var)
    list(TRANSFORM ARGN REPLACE "^.*:" "")
    list(REMOVE_DUPLICATES ARGN)
    code(list ${ARGN})
    set(${var} "${list}" PARENT_SCOPE)
endfunction()

# The architectures' tables: their headers, then each architecture's rows.
set(devices "| For | Devices | `dpkg --print-architecture` | `uname -m` | Take |\n|---|---|---|---|---|\n")
set(openwrt "| `DISTRIB_ARCH` | Tarball |\n|---|---|\n")
set(served "")
set(architectures "| Architecture | Devices | Gets | Static program's flags | Static program tested on | Booted kernel | Mutants under emulation |\n|---|---|---|---|---|---|---|\n")
set(hardening "| Architecture | Compiler's protections | Static PIE's RELRO segment |\n|---|---|---|\n")
set(kernels "| Architecture | Kernel (Debian metapackage) | Machine | CPUs, memory | Booted there | Under `qemu-user` | Buttons |\n|---|---|---|---|---|---|---|\n")
set(presets "| Preset | Builds | Debian packages of its cross build | and of its kernel cases |\n|---|---|---|---|\n")
foreach(debian IN LISTS BUTTON_PRESS_ARCHITECTURES)
    button_press_architecture(${debian} row)
    button_press_architecture_needs(${debian} needs)

    # --- README.md: which file a device takes.
    either(uname ${row_UNAME})
    if(row_UNAME_UNDER_64BIT_KERNEL)
        either(also ${row_UNAME_UNDER_64BIT_KERNEL})
        string(APPEND uname ", or ${also} under a 64-bit kernel")
    endif()
    set(tarball "`button-press-<version>-linux-${debian}.tar.gz`")
    pick(dpkg row_DEB "`${debian}`" "none") # routers: OpenWrt has no dpkg
    pick(take row_DEB "`button-press_<version>_${debian}.deb`" "${tarball}")
    string(APPEND devices "| `${debian}` | ${row_DEVICES} | ${dpkg} | ${uname} | ${take} |\n")
    if(row_REFUSED_DEVICES)
        either(refused ${row_REFUSED_UNAME})
        string(APPEND devices "| `${debian}` | ${row_REFUSED_DEVICES} | ${dpkg} | ${refused} | "
            "${tarball} and `button-press-recipes`, [as below](#the-tarball-and-a-pi-1-zero-or-zero-w); "
            "the `.deb` refuses to install there |\n")
    endif()

    # --- examples/openwrt/README.md: which tarball a router takes; those none
    # serves first, as the first row that matches counts.
    set(patterns ${row_OPENWRT_ARCH})
    list(FILTER patterns EXCLUDE REGEX "^!")
    set(unserved ${row_OPENWRT_ARCH})
    list(FILTER unserved INCLUDE REGEX "^!")
    list(TRANSFORM unserved REPLACE "^!" "")
    code(flags ${row_STATIC_FLAGS})
    if(unserved)
        code(unserved ${unserved})
        string(APPEND openwrt "| ${unserved} | none: the `linux-${debian}` tarball's program is built with ${flags} |\n")
    endif()
    if(patterns)
        code(patterns ${patterns})
        string(APPEND served "| ${patterns} | ${tarball} |\n")
    endif()

    # --- docs/architectures.md: what each gets and where it is tested.
    set(who "${row_DEVICES}")
    if(row_REFUSED_DEVICES)
        string(APPEND who "; its tarball also: ${row_REFUSED_DEVICES}")
    endif()
    pick(gets row_DEB "`.deb`, tarball" "tarball")
    if(row_DEB_REFUSES)
        list(GET row_DEB_REFUSES 1 oldest)
        set(gets "`.deb` (${oldest} and later), tarball")
    endif()
    or(flags "the compiler's own")
    code(cpus ${row_STATIC_CPUS})
    or(cpus "`${row_EMULATOR}`'s default CPU; natively, the build machine's")
    pick(kernel row_KERNEL_FLAVOUR "`linux-image-${row_KERNEL_FLAVOUR}`" "none")
    or(row_MUTANTS "no")
    string(APPEND architectures "| `${debian}` | ${who} | ${gets} | ${flags} | ${cpus} | ${kernel} | ${row_MUTANTS} |\n")

    # --- docs/hardening.md: the protections of each.
    code(flags ${row_HARDENING})
    pick(relro row_STATIC_NO_RELRO "none: its linker puts nothing of a static PIE there" "there, inert")
    string(APPEND hardening "| `${debian}` | ${flags} | ${relro} |\n")

    # --- docs/building.md: each architecture preset and what it needs.
    pick(kernel row_KERNEL_FLAVOUR " and on Debian's own kernel, with the button recipes" "")
    pick(builds row_DEB "both programs, tested under `qemu-user`${kernel}, packaged"
        "the static program, tested under `qemu-user`${kernel}, in a tarball")
    code(cross ${needs_CROSS_PACKAGES})
    code(tools ${needs_KERNEL_PACKAGES})
    or(tools "none")
    string(APPEND presets "| `${debian}` | ${builds} | ${cross} | ${tools} |\n")

    # --- docs/kernel-tests.md: the booted machines.
    if(NOT row_KERNEL_FLAVOUR)
        continue()
    endif()
    set(machine ${row_KERNEL_QEMU})
    list(POP_FRONT machine qemu)
    list(JOIN machine " " machine)
    pick(deb row_DEB DYNAMIC "")
    button_press_programs(programs ${deb} STATIC EMULATED BOOTED KERNEL_CPU "${row_KERNEL_CPU}"
        CPUS ${row_STATIC_CPUS})
    set(emulated ${programs})
    list(REMOVE_ITEM emulated ${programs_BOOTED})
    code(booted ${programs_BOOTED})
    code(emulated ${emulated})
    or(emulated "none")
    code(buttons ${row_KERNEL_BUTTONS})
    string(APPEND kernels "| `${debian}` | `linux-image-${row_KERNEL_FLAVOUR}` | `${qemu} ${machine} -cpu ${row_KERNEL_CPU}` | "
        "${row_KERNEL_CPUS}, ${row_KERNEL_MEMORY} | ${booted} | ${emulated} | ${buttons} |\n")
endforeach()
string(APPEND openwrt "${served}| any other | none |\n")

# --- docs/building.md: what every build needs of the machine.
set(needs "| Kind | Needed by | Debian packages |\n|---|---|---|\n")
foreach(kind IN LISTS BUTTON_PRESS_NEEDS)
    packages(list ${BUTTON_PRESS_${kind}_NEEDS})
    string(APPEND needs "| `${kind}` | ${BUTTON_PRESS_${kind}_NEEDED_BY} | ${list} |\n")
endforeach()
packages(building ${BUTTON_PRESS_BUILD_NEEDS} ${BUTTON_PRESS_NATIVE_NEEDS} ${BUTTON_PRESS_SUITE_NEEDS})
string(REGEX REPLACE ", ([^,]*)$" " and \\1" building "${building}")
set(building "On Debian 12 or 13, with ${building} installed:\n")

# write(<file> <name>...): each named table in <file>, between its markers.
function(write file)
    file(READ "${root}/${file}" text)
    set(was "${text}")
    foreach(name IN LISTS ARGN)
        set(begin "<!-- ${name}: made from cmake/Architectures.cmake by `${command}`; do not edit -->\n")
        set(end "<!-- end of ${name} -->")
        string(FIND "${text}" "${begin}" at)
        string(FIND "${text}" "${end}" to)
        if(at EQUAL -1 OR to LESS at)
            message(FATAL_ERROR "${file} has no markers for the table ${name}:\n  ${begin}  ${end}")
        endif()
        string(LENGTH "${begin}" length)
        math(EXPR from "${at} + ${length}")
        string(SUBSTRING "${text}" 0 ${from} before)
        string(SUBSTRING "${text}" ${to} -1 after)
        set(text "${before}${${name}}${after}")
    endforeach()
    if(NOT text STREQUAL was)
        file(WRITE "${root}/${file}" "${text}")
        message(STATUS "written: ${file}")
    endif()
endfunction()
# The names are the variables above.
write(README.md devices building)
write(docs/architectures.md architectures)
write(docs/building.md presets needs)
write(docs/hardening.md hardening)
write(docs/kernel-tests.md kernels)
write(examples/openwrt/README.md openwrt)
