# The architectures button-press is built for, in one place. Each row is the
# Debian architecture, CMake's name for the processor, the GNU triple of
# Debian's cross compiler (whose libraries live under /usr/<triple>), and the
# qemu-user emulator that runs its programs on another machine.
set(BUTTON_PRESS_ARCHITECTURES
    "amd64   x86_64  x86_64-linux-gnu    qemu-x86_64"
    "arm64   aarch64 aarch64-linux-gnu   qemu-aarch64"
    "armhf   arm     arm-linux-gnueabihf qemu-arm"
    "riscv64 riscv64 riscv64-linux-gnu   qemu-riscv64")

# button_press_architecture(<key> <prefix> [OPTIONAL]): sets <prefix>_DEBIAN,
# _PROCESSOR, _TRIPLE and _EMULATOR in the caller for the row whose Debian
# architecture or processor is <key>. An unknown key is an error, or with
# OPTIONAL leaves <prefix>_DEBIAN empty.
function(button_press_architecture key prefix)
    foreach(row IN LISTS BUTTON_PRESS_ARCHITECTURES)
        string(REGEX MATCHALL "[^ ]+" fields "${row}")
        list(GET fields 0 debian)
        list(GET fields 1 processor)
        if(key STREQUAL debian OR key STREQUAL processor)
            list(GET fields 2 triple)
            list(GET fields 3 emulator)
            set(${prefix}_DEBIAN "${debian}" PARENT_SCOPE)
            set(${prefix}_PROCESSOR "${processor}" PARENT_SCOPE)
            set(${prefix}_TRIPLE "${triple}" PARENT_SCOPE)
            set(${prefix}_EMULATOR "${emulator}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    if(ARGV2 STREQUAL "OPTIONAL")
        set(${prefix}_DEBIAN "" PARENT_SCOPE)
        return()
    endif()
    message(FATAL_ERROR "unknown architecture '${key}'; known: ${BUTTON_PRESS_ARCHITECTURES}")
endfunction()
