# Toolchain file for Debian's cross compilers (g++-<triple>). The target is
# a Debian architecture from Architectures.cmake: -DBUTTON_PRESS_ARCH=armhf.
# Programs built here run under qemu-user.
set(BUTTON_PRESS_ARCH "" CACHE STRING "Debian architecture to cross-build for")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BUTTON_PRESS_ARCH)
include("${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake")
button_press_architecture("${BUTTON_PRESS_ARCH}" arch)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${arch_PROCESSOR})
set(CMAKE_C_COMPILER ${arch_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${arch_TRIPLE}-g++)

set(sysroot /usr/${arch_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L finds the dynamic loader in the cross sysroot, but the loader would still
# read the build machine's ld.so.cache, which names a multiarch libc where one
# is installed: LD_LIBRARY_PATH, searched first, pins the sysroot's own.
# Cached, so that CI's checks start programs the same way.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${arch_EMULATOR} -L ${sysroot} -E LD_LIBRARY_PATH=${sysroot}/lib
    CACHE STRING "Command that runs the target's dynamic programs here")
