# The architectures button-press is built for, each described once, here;
# the build reads it through button_press_architecture(), scripts through
# .ci/architectures.
#
# button_press_add_architecture(<debian>
#   PROCESSOR, TRIPLE, EMULATOR  CMAKE_SYSTEM_PROCESSOR, the triple of Debian's
#                   g++-<triple>, the qemu-user program
#   DEB             it gets a Debian package of the dynamic program,
#   DEB_REFUSES <pattern> <oldest>  whose preinst refuses the `uname -m` that
#                   match, CPUs older than <oldest>
#   STATIC_CPUS     the oldest qemu -cpu the static program claims; else the
#                   emulator's own
#   STATIC_FLAGS, HARDENING  machine flags of the static program and musl; its
#                   protections beyond BUTTON_PRESS_HARDENING_ALL
#   STATIC_NO_RELRO its linker puts nothing of a static PIE under RELRO
#   KERNEL_FLAVOUR, KERNEL_CONSOLE, KERNEL_CPU, KERNEL_CPUS, KERNEL_MEMORY
#   (for 300 presses at once), KERNEL_QEMU_PACKAGE, KERNEL_QEMU  the suite
#                   also runs on Debian's linux-image-<flavour>, under qemu
#   KERNEL_BUTTONS  the recipes its guest runs: gpio (a GPIO line wired to a
#                   gpio-keys key), openwrt (OpenWrt's scripts, no board)
#   KERNEL_BUTTON <type>:<input>, KERNEL_BUTTON_NODE, KERNEL_KEY_NODE  for
#                   gpio: the line, its controller's device-tree node (the
#                   host names its lines as a Pi's header), the key's
#   MUTANTS <why>   the mutants also run on its suite under emulation
#   HOME            the Debian 13 builder and the release case build it
#   DEVICES, UNAME, UNAME_UNDER_64BIT_KERNEL  who takes its package (or
#                   tarball), and their `uname -m`, also under a 64-bit kernel
#   REFUSED_DEVICES, REFUSED_UNAME  those DEB_REFUSES refuses, for the tarball
#   OPENWRT_ARCH    DISTRIB_ARCH patterns of the routers its tarball serves;
#                   !<name>: one near them that no row serves)

# Every architecture's protections, as GCC flags; the link's are in Hardening.cmake.
set(BUTTON_PRESS_HARDENING_ALL -fstack-protector-strong)

set(BUTTON_PRESS_ARCHITECTURES "")
set(BUTTON_PRESS_HOME "")
set(BUTTON_PRESS_ARCHITECTURE_FLAGS DEB STATIC_NO_RELRO HOME)
set(BUTTON_PRESS_ARCHITECTURE_VALUES PROCESSOR TRIPLE EMULATOR KERNEL_FLAVOUR KERNEL_CONSOLE
    KERNEL_CPU KERNEL_CPUS KERNEL_MEMORY KERNEL_QEMU_PACKAGE KERNEL_BUTTON KERNEL_BUTTON_NODE
    KERNEL_KEY_NODE MUTANTS DEVICES REFUSED_DEVICES)
set(BUTTON_PRESS_ARCHITECTURE_LISTS DEB_REFUSES STATIC_CPUS STATIC_FLAGS HARDENING KERNEL_QEMU
    KERNEL_BUTTONS UNAME UNAME_UNDER_64BIT_KERNEL REFUSED_UNAME OPENWRT_ARCH)
set(BUTTON_PRESS_ARCHITECTURE_FIELDS ${BUTTON_PRESS_ARCHITECTURE_FLAGS}
    ${BUTTON_PRESS_ARCHITECTURE_VALUES} ${BUTTON_PRESS_ARCHITECTURE_LISTS})

# button_press_glob_regex(<var> <pattern>): the shell pattern as a regular expression.
function(button_press_glob_regex var pattern)
    string(REPLACE "*" ".*" pattern "^${pattern}$")
    string(REPLACE "?" "." pattern "${pattern}")
    set(${var} "${pattern}" PARENT_SCOPE)
endfunction()

function(button_press_add_architecture debian)
    cmake_parse_arguments(PARSE_ARGV 1 row "${BUTTON_PRESS_ARCHITECTURE_FLAGS}"
        "${BUTTON_PRESS_ARCHITECTURE_VALUES}" "${BUTTON_PRESS_ARCHITECTURE_LISTS}")
    if(row_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "architecture ${debian}: unknown fields ${row_UNPARSED_ARGUMENTS}")
    endif()
    foreach(field PROCESSOR TRIPLE EMULATOR DEVICES UNAME)
        if(NOT row_${field})
            message(FATAL_ERROR "architecture ${debian}: no ${field}")
        endif()
    endforeach()
    # The machines the package refuses are those of its pattern, and no others.
    if(row_DEB_REFUSES)
        list(GET row_DEB_REFUSES 0 pattern)
        button_press_glob_regex(pattern "${pattern}")
        if(NOT row_REFUSED_DEVICES OR NOT row_REFUSED_UNAME)
            message(FATAL_ERROR "architecture ${debian}: DEB_REFUSES, but no REFUSED_DEVICES and REFUSED_UNAME")
        endif()
        foreach(machine IN LISTS row_REFUSED_UNAME)
            if(NOT machine MATCHES "${pattern}")
                message(FATAL_ERROR "architecture ${debian}: its package would not refuse ${machine}")
            endif()
        endforeach()
        foreach(machine IN LISTS row_UNAME row_UNAME_UNDER_64BIT_KERNEL)
            if(machine MATCHES "${pattern}")
                message(FATAL_ERROR "architecture ${debian}: its package would refuse ${machine}")
            endif()
        endforeach()
    elseif(row_REFUSED_DEVICES OR row_REFUSED_UNAME)
        message(FATAL_ERROR "architecture ${debian}: REFUSED_DEVICES without DEB_REFUSES")
    endif()
    if("gpio" IN_LIST row_KERNEL_BUTTONS AND NOT (row_KERNEL_BUTTON MATCHES "^[A-Za-z0-9_-]+:[0-9]+$"
       AND row_KERNEL_BUTTON_NODE MATCHES "^/.*/?[a-z0-9,-]+@[0-9a-f]+$" AND row_KERNEL_KEY_NODE MATCHES "^/"))
        message(FATAL_ERROR "architecture ${debian}: gpio buttons need KERNEL_BUTTON <type>:<input>, "
                            "KERNEL_BUTTON_NODE /<name>@<address> and KERNEL_KEY_NODE")
    endif()
    if(row_HOME AND NOT row_DEB)
        message(FATAL_ERROR "architecture ${debian}: the home architecture needs its package")
    elseif(row_HOME)
        set(BUTTON_PRESS_HOME ${BUTTON_PRESS_HOME} ${debian} PARENT_SCOPE)
    endif()
    foreach(field IN LISTS BUTTON_PRESS_ARCHITECTURE_FIELDS)
        set(BUTTON_PRESS_ARCHITECTURE_${debian}_${field} "${row_${field}}" PARENT_SCOPE)
    endforeach()
    set(BUTTON_PRESS_ARCHITECTURES ${BUTTON_PRESS_ARCHITECTURES} ${debian} PARENT_SCOPE)
endfunction()

button_press_add_architecture(amd64
    PROCESSOR x86_64 TRIPLE x86_64-linux-gnu EMULATOR qemu-x86_64 DEB
    DEVICES "PCs, servers, kiosks" UNAME x86_64 OPENWRT_ARCH x86_64
    HARDENING -fstack-clash-protection -fcf-protection=full)

# What both Arm rows boot: qemu's virt board, its PL061's line 3 the button.
set(arm_virt_board KERNEL_CONSOLE ttyAMA0 KERNEL_CPUS 2 KERNEL_MEMORY 512M KERNEL_QEMU_PACKAGE qemu-system-arm
    KERNEL_BUTTONS gpio KERNEL_BUTTON pl061:3 KERNEL_BUTTON_NODE /pl061@9030000 KERNEL_KEY_NODE /gpio-keys/poweroff)

# The booted CPU has the pointer authentication and BTI the package uses, but
# no SVE: no Pi has it, and glibc's emulated SVE tripled the booted suite's time.
button_press_add_architecture(arm64
    PROCESSOR aarch64 TRIPLE aarch64-linux-gnu EMULATOR qemu-aarch64 DEB HOME
    DEVICES "Raspberry Pi 3, 4, 5, Zero 2 W with 64-bit Raspberry Pi OS; most current Arm boards"
    UNAME aarch64 OPENWRT_ARCH "aarch64_*"
    STATIC_CPUS cortex-a53
    HARDENING -fstack-clash-protection -mbranch-protection=standard
    KERNEL_FLAVOUR arm64 KERNEL_CPU max,pauth-impdef=on,sve=off KERNEL_QEMU qemu-system-aarch64 -M virt
    ${arm_virt_board})

# Debian's armhf is ARMv7 down to its start files; the static program is for
# the first Pis' ARMv6. The booted kernel is LPAE's: without it, qemu empties
# its TLB on each of the kernel's accesses to a user's memory.
button_press_add_architecture(armhf
    PROCESSOR arm TRIPLE arm-linux-gnueabihf EMULATOR qemu-arm DEB
    DEVICES "Raspberry Pi 2, 3, 4, 5, Zero 2 W with 32-bit Raspberry Pi OS; ARMv7 boards"
    UNAME armv7l UNAME_UNDER_64BIT_KERNEL aarch64 armv8l
    DEB_REFUSES "armv[1-6]*" ARMv7
    REFUSED_DEVICES "Raspberry Pi 1, Zero, Zero W (ARMv6)" REFUSED_UNAME armv6l
    # OpenWrt's Cortex-A builds name their FPU; those that do not may lack one.
    OPENWRT_ARCH arm_arm1176jzf-s_vfp "arm_cortex-a*_*" !arm_fa526 !arm_arm926ej-s !arm_xscale
        !arm_cortex-a7 !arm_cortex-a9
    MUTANTS "32-bit musl on an ARMv6: ppoll_time64"
    STATIC_CPUS arm1176 cortex-a7
    STATIC_FLAGS -march=armv6 -mfpu=vfp -mfloat-abi=hard -marm
    HARDENING -fstack-clash-protection
    KERNEL_FLAVOUR armmp-lpae KERNEL_CPU cortex-a7 KERNEL_QEMU qemu-system-arm -M virt
    ${arm_virt_board})

# GCC 12 takes -fstack-clash-protection on riscv64 but emits no probes there.
button_press_add_architecture(riscv64
    PROCESSOR riscv64 TRIPLE riscv64-linux-gnu EMULATOR qemu-riscv64 DEB
    DEVICES "RISC-V boards with Debian" UNAME riscv64 OPENWRT_ARCH "riscv64_*"
    MUTANTS "64-bit glibc: ppoll")

# Routers: MIPS32r2 without an FPU, hence soft float.
button_press_add_architecture(mips
    PROCESSOR mips TRIPLE mips-linux-gnu EMULATOR qemu-mips
    DEVICES "OpenWrt routers on big-endian MIPS (such as ath79)" UNAME mips
    OPENWRT_ARCH "mips_*" !mips_mips32
    MUTANTS "big-endian MIPS musl: poll, and MIPS's own errno numbers"
    STATIC_CPUS 24Kc
    STATIC_FLAGS -march=mips32r2 -mtune=24kc -msoft-float
    HARDENING -fstack-clash-protection STATIC_NO_RELRO)

# The booted 24Kf has an FPU for the guest's Python, which the kernel's FPU
# emulation slowed past its time limit.
button_press_add_architecture(mipsel
    PROCESSOR mipsel TRIPLE mipsel-linux-gnu EMULATOR qemu-mipsel
    DEVICES "OpenWrt routers on little-endian MIPS (such as ramips)" UNAME mips
    OPENWRT_ARCH "mipsel_*" !mipsel_mips32
    STATIC_CPUS 24Kc
    STATIC_FLAGS -march=mips32r2 -mtune=24kc -msoft-float
    HARDENING -fstack-clash-protection STATIC_NO_RELRO
    KERNEL_FLAVOUR 4kc-malta KERNEL_CONSOLE ttyS0 KERNEL_CPU 24Kf KERNEL_CPUS 1 KERNEL_MEMORY 256M
    KERNEL_QEMU_PACKAGE qemu-system-mips KERNEL_QEMU qemu-system-mipsel -M malta
    KERNEL_BUTTONS openwrt)

list(LENGTH BUTTON_PRESS_HOME homes)
if(NOT homes EQUAL 1)
    message(FATAL_ERROR "one architecture is the program's home (HOME), not: ${BUTTON_PRESS_HOME}")
endif()
# What a row says it does not serve on OpenWrt, no other row serves.
foreach(debian IN LISTS BUTTON_PRESS_ARCHITECTURES)
    set(unserved ${BUTTON_PRESS_ARCHITECTURE_${debian}_OPENWRT_ARCH})
    list(FILTER unserved INCLUDE REGEX "^!")
    list(TRANSFORM unserved REPLACE "^!" "")
    foreach(other IN LISTS BUTTON_PRESS_ARCHITECTURES)
        foreach(pattern IN LISTS BUTTON_PRESS_ARCHITECTURE_${other}_OPENWRT_ARCH)
            button_press_glob_regex(pattern "${pattern}")
            foreach(name IN LISTS unserved)
                if(NOT other STREQUAL debian AND name MATCHES "${pattern}")
                    message(FATAL_ERROR "architecture ${debian} does not serve OpenWrt's ${name}, but ${other} does")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

# button_press_architecture(<key> <prefix> [OPTIONAL]): <prefix>_DEBIAN and
# <prefix>_<field> of the row whose Debian name or processor is <key>, its
# HARDENING with BUTTON_PRESS_HARDENING_ALL. An unknown key is an error, or
# with OPTIONAL leaves <prefix>_DEBIAN empty.
function(button_press_architecture key prefix)
    set(${prefix}_DEBIAN "" PARENT_SCOPE)
    foreach(debian IN LISTS BUTTON_PRESS_ARCHITECTURES)
        if(key STREQUAL debian OR key STREQUAL BUTTON_PRESS_ARCHITECTURE_${debian}_PROCESSOR)
            set(${prefix}_DEBIAN "${debian}" PARENT_SCOPE)
            foreach(field IN LISTS BUTTON_PRESS_ARCHITECTURE_FIELDS)
                set(${prefix}_${field} "${BUTTON_PRESS_ARCHITECTURE_${debian}_${field}}" PARENT_SCOPE)
            endforeach()
            set(${prefix}_HARDENING ${BUTTON_PRESS_HARDENING_ALL}
                ${BUTTON_PRESS_ARCHITECTURE_${debian}_HARDENING} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    if(NOT ARGV2 STREQUAL "OPTIONAL")
        message(FATAL_ERROR "unknown architecture '${key}'; known: ${BUTTON_PRESS_ARCHITECTURES}")
    endif()
endfunction()

# button_press_programs(<out> [DYNAMIC] [STATIC] [EMULATED] [BOOTED] [KERNEL_CPU <cpu>]
#   [CPUS <cpu>...]): the programs the suite runs against, by name, in <out>,
# and those of them that run on the booted kernel in <out>_BOOTED: dynamic;
# static, or under an emulator static-<cpu> for each of CPUS. Booted, the
# dynamic one runs there, and the static one on the kernel's CPU; only a CPU
# no booted machine has is left to the emulator.
function(button_press_programs out)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DYNAMIC;STATIC;EMULATED;BOOTED" "KERNEL_CPU" "CPUS")
    string(REGEX REPLACE ",.*" "" kernel_cpu "${arg_KERNEL_CPU}")
    set(all "")
    if(arg_DYNAMIC)
        list(APPEND all dynamic)
    endif()
    if(arg_STATIC AND arg_EMULATED AND arg_CPUS)
        if(arg_BOOTED AND NOT kernel_cpu IN_LIST arg_CPUS)
            list(APPEND all static)
        endif()
        list(TRANSFORM arg_CPUS PREPEND static- OUTPUT_VARIABLE cpus)
        list(APPEND all ${cpus})
    elseif(arg_STATIC)
        list(APPEND all static)
    endif()
    set(booted "")
    if(arg_BOOTED)
        set(booted ${all})
        list(FILTER booted INCLUDE REGEX "^(dynamic|static|static-${kernel_cpu})$")
    endif()
    set(${out} ${all} PARENT_SCOPE)
    set(${out}_BOOTED ${booted} PARENT_SCOPE)
endfunction()

# button_press_needs(<KIND> <who> <what>:<package>...): what <who> needs of
# the build machine, <what> a program on PATH or a file (a glob) of <package>:
# BUTTON_PRESS_<KIND>_NEEDS and _NEEDED_BY; BUTTON_PRESS_NEEDS lists the kinds.
set(BUTTON_PRESS_NEEDS "")
macro(button_press_needs kind who)
    set(BUTTON_PRESS_${kind}_NEEDS ${ARGN})
    set(BUTTON_PRESS_${kind}_NEEDED_BY "${who}")
    list(APPEND BUTTON_PRESS_NEEDS ${kind})
endmacro()
button_press_needs(BUILD "every build" cmake:cmake ninja:ninja-build) # ninja for its generator
button_press_needs(NATIVE "a native build" g++:g++)
button_press_needs(SUITE "the native suite" /usr/lib/*/cmake/GTest/GTestConfig.cmake:libgtest-dev strace:strace
    python3:python3)
button_press_needs(CROSS_SUITE "a cross build's suite" /usr/src/googletest/CMakeLists.txt:googletest)
# dpkg-source unpacks Debian's source package and applies its patches.
button_press_needs(MUSL "musl, for every build of the static program" make:make dpkg-source:dpkg-dev patch:patch
    xz:xz-utils)
button_press_needs(APT "the project's own apt, which fetches musl's source and the guests' packages" apt-get:apt
    /usr/share/keyrings/debian-archive-keyring.gpg:debian-archive-keyring)
# A clone, the signatures, the repository's indexes, the keyring's changelog;
# for the test, apt, a web server, wget and a clock for an expired key.
button_press_needs(RELEASE "`packaging/release` and its test" git:git gpg:gnupg gpg-agent:gnupg gpgv:gpgv
    dpkg-scanpackages:dpkg-dev apt-ftparchive:apt-utils xz:xz-utils apt-get:apt python3:python3
    wget:wget faketime:faketime)
# systemd-analyze verifies the units; the package checks make the keyring too.
button_press_needs(LINT "CI's lint" clang-tidy:clang-tidy clang-format:clang-format cppcheck:cppcheck
    mandoc:mandoc shellcheck:shellcheck systemd-analyze:systemd python3:python3)
button_press_needs(DEBHELPER "CI's check of the maintainer scripts, in lint and the Debian 13 builder"
    dh_installsystemd:debhelper)
button_press_needs(PACKAGE_CHECK "CI's package checks" file:file lintian:lintian man:man-db gpg:gnupg
    dpkg-parsechangelog:dpkg-dev)
button_press_needs(BENCHMARK "`bench/startup`, and CI's gate with it" valgrind:valgrind strip:binutils
    readelf:binutils)
button_press_needs(WALL_TIME "`bench/startup --all`, beyond `BENCHMARK`" hyperfine:hyperfine)
button_press_needs(DEBIAN13 "CI's Debian 13 builder" mmdebstrap:mmdebstrap)

# button_press_architecture_needs(<debian> <prefix>): as <program>:<package>,
# what building and testing <debian> on another machine needs: <prefix>_COMPILER,
# <prefix>_EMULATOR, the list <prefix>_KERNEL_TOOLS of its booted cases;
# <prefix>_LIBC, the package of its C library; and the packages of all these,
# <prefix>_CROSS_PACKAGES and <prefix>_KERNEL_PACKAGES.
function(button_press_architecture_needs debian prefix)
    button_press_architecture(${debian} row)
    string(REPLACE "_" "-" compiler "g++-${row_TRIPLE}")
    set(${prefix}_COMPILER "${row_TRIPLE}-g++:${compiler}" PARENT_SCOPE)
    set(${prefix}_EMULATOR "${row_EMULATOR}:qemu-user" PARENT_SCOPE)
    set(${prefix}_LIBC libc6-dev-${debian}-cross PARENT_SCOPE)
    set(${prefix}_CROSS_PACKAGES ${compiler} libc6-dev-${debian}-cross qemu-user PARENT_SCOPE)
    set(tools "")
    if(row_KERNEL_FLAVOUR)
        list(GET row_KERNEL_QEMU 0 qemu)
        # cpio packs the initramfs, xz Debian 13's modules; readelf finds libraries.
        list(APPEND tools "${qemu}:${row_KERNEL_QEMU_PACKAGE}" cpio:cpio xz:xz-utils
            readelf:binutils)
        if("gpio" IN_LIST row_KERNEL_BUTTONS)
            list(APPEND tools fdtput:device-tree-compiler) # sets the board's key
        endif()
    endif()
    set(${prefix}_KERNEL_TOOLS ${tools} PARENT_SCOPE)
    list(TRANSFORM tools REPLACE "^.*:" "")
    set(${prefix}_KERNEL_PACKAGES ${tools} PARENT_SCOPE)
endfunction()
