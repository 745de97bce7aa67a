# The architectures button-press is built for, in one place. Each row is:
#  - the Debian architecture;
#  - CMake's name for the processor;
#  - the GNU triple of Debian's cross compiler (whose libraries live under
#    /usr/<triple>);
#  - the qemu-user emulator that runs its programs on another machine;
#  - deb where the architecture also gets a Debian package of the dynamic
#    program against Debian's glibc, - where it gets the static tarball only;
#  - the CPUs, as qemu -cpu names them, that the static program is tested on
#    (the oldest that the target claims), or - for the emulator's own;
#  - the machine flags of the static program and its musl, comma-separated,
#    or - for the compiler's defaults.
set(BUTTON_PRESS_ARCHITECTURES
    "amd64   x86_64  x86_64-linux-gnu    qemu-x86_64  deb -                 -"
    "arm64   aarch64 aarch64-linux-gnu   qemu-aarch64 deb cortex-a53        -"
    "armhf   arm     arm-linux-gnueabihf qemu-arm     deb arm1176,cortex-a7 -march=armv6,-mfpu=vfp,-mfloat-abi=hard,-marm"
    "riscv64 riscv64 riscv64-linux-gnu   qemu-riscv64 deb -                 -"
    "mips    mips    mips-linux-gnu      qemu-mips    -   24Kc              -march=mips32r2,-mtune=24kc,-msoft-float"
    "mipsel  mipsel  mipsel-linux-gnu    qemu-mipsel  -   24Kc              -march=mips32r2,-mtune=24kc,-msoft-float")

# button_press_architecture(<key> <prefix> [OPTIONAL]): sets, in the caller,
# for the row whose Debian architecture or processor is <key>:
#   <prefix>_DEBIAN, _PROCESSOR, _TRIPLE, _EMULATOR;
#   <prefix>_PACKAGE (TRUE or FALSE);
#   <prefix>_STATIC_CPUS and <prefix>_STATIC_FLAGS, as lists, maybe empty.
# An unknown key is an error, or with OPTIONAL leaves <prefix>_DEBIAN empty.
function(button_press_architecture key prefix)
    foreach(row IN LISTS BUTTON_PRESS_ARCHITECTURES)
        string(REGEX MATCHALL "[^ ]+" fields "${row}")
        list(GET fields 0 debian)
        list(GET fields 1 processor)
        if(key STREQUAL debian OR key STREQUAL processor)
            list(GET fields 2 triple)
            list(GET fields 3 emulator)
            list(GET fields 4 package)
            list(GET fields 5 cpus)
            list(GET fields 6 flags)
            set(${prefix}_DEBIAN "${debian}" PARENT_SCOPE)
            set(${prefix}_PROCESSOR "${processor}" PARENT_SCOPE)
            set(${prefix}_TRIPLE "${triple}" PARENT_SCOPE)
            set(${prefix}_EMULATOR "${emulator}" PARENT_SCOPE)
            if(package STREQUAL "deb")
                set(${prefix}_PACKAGE TRUE PARENT_SCOPE)
            else()
                set(${prefix}_PACKAGE FALSE PARENT_SCOPE)
            endif()
            foreach(field cpus flags)
                if(${field} STREQUAL "-")
                    set(${field} "")
                endif()
                string(REPLACE "," ";" ${field} "${${field}}")
            endforeach()
            set(${prefix}_STATIC_CPUS "${cpus}" PARENT_SCOPE)
            set(${prefix}_STATIC_FLAGS "${flags}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    if(ARGV2 STREQUAL "OPTIONAL")
        set(${prefix}_DEBIAN "" PARENT_SCOPE)
        return()
    endif()
    message(FATAL_ERROR "unknown architecture '${key}'; known: ${BUTTON_PRESS_ARCHITECTURES}")
endfunction()

# The architectures whose suite also runs on their own Debian kernel, booted
# under qemu-system. Each row is the Debian architecture, the flavour of its
# kernel (the metapackage linux-image-<flavour>), the kernel's console, the
# guest's CPUs and memory (what the suite's 300 presses at once need), and
# the qemu-system command with its machine and CPU.
set(BUTTON_PRESS_KERNELS
    "arm64  arm64     ttyAMA0 4 512M qemu-system-aarch64 -M virt -cpu max,pauth-impdef=on"
    "armhf  armmp     ttyAMA0 4 512M qemu-system-arm -M virt -cpu cortex-a15"
    "mipsel 4kc-malta ttyS0   1 256M qemu-system-mipsel -M malta -cpu 24Kf")

# button_press_kernel(<debian> <prefix>): sets <prefix>_FLAVOUR, _CONSOLE,
# _CPUS, _MEMORY and _QEMU (a list) in the caller, or an empty <prefix>_FLAVOUR where
# the architecture has no kernel to boot.
function(button_press_kernel debian prefix)
    set(${prefix}_FLAVOUR "" PARENT_SCOPE)
    foreach(row IN LISTS BUTTON_PRESS_KERNELS)
        string(REGEX MATCHALL "[^ ]+" fields "${row}")
        list(GET fields 0 architecture)
        if(architecture STREQUAL debian)
            list(GET fields 1 flavour)
            list(GET fields 2 console)
            list(GET fields 3 cpus)
            list(GET fields 4 memory)
            list(SUBLIST fields 5 -1 qemu)
            set(${prefix}_FLAVOUR "${flavour}" PARENT_SCOPE)
            set(${prefix}_CONSOLE "${console}" PARENT_SCOPE)
            set(${prefix}_CPUS "${cpus}" PARENT_SCOPE)
            set(${prefix}_MEMORY "${memory}" PARENT_SCOPE)
            set(${prefix}_QEMU "${qemu}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()
