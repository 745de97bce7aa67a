# Toolchain file of every architecture preset: -DBUTTON_PRESS_ARCH=<debian>,
# an architecture of Architectures.cmake. On a build machine of that
# architecture it is a native build with the machine's own compiler; on any
# other, Debian's cross compiler (g++-<triple>) builds it, and its programs
# run here under qemu-user.
set(BUTTON_PRESS_ARCH "" CACHE STRING "Debian architecture to build for")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BUTTON_PRESS_ARCH)
include("${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake")
button_press_architecture("${BUTTON_PRESS_ARCH}" BUTTON_PRESS_TARGET)

execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE build_machine OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT BUTTON_PRESS_TARGET_DEBIAN STREQUAL build_machine)
    set(CMAKE_SYSTEM_NAME Linux)
    set(CMAKE_SYSTEM_PROCESSOR ${BUTTON_PRESS_TARGET_PROCESSOR})
    set(CMAKE_C_COMPILER ${BUTTON_PRESS_TARGET_TRIPLE}-gcc)
    set(CMAKE_CXX_COMPILER ${BUTTON_PRESS_TARGET_TRIPLE}-g++)

    set(sysroot /usr/${BUTTON_PRESS_TARGET_TRIPLE})
    set(CMAKE_FIND_ROOT_PATH ${sysroot})
    set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

    # -L finds the dynamic loader in the cross sysroot, but the loader would
    # still read the build machine's ld.so.cache, which names a multiarch libc
    # where one is installed: LD_LIBRARY_PATH, searched first, pins the
    # sysroot's own. Cached, so that CI's checks start programs the same way.
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${BUTTON_PRESS_TARGET_EMULATOR} -L ${sysroot} -E LD_LIBRARY_PATH=${sysroot}/lib
        CACHE STRING "Command that runs the target's dynamic programs here")
endif()
