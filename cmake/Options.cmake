# Every cache option of the build, in one place (docs/building.md points here).
# Presets set the first four; the rest have defaults that suit any machine.
include(Cache)
include(MuslSource)

option(BUTTON_PRESS_STATIC "Also build button-press-static, linked statically against musl" OFF)
option(BUTTON_PRESS_HARDENING "Harden binaries as Debian builds its packages" ON)
option(BUTTON_PRESS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(BUTTON_PRESS_KERNEL_TESTS
    "Also run the suite on the target's own Debian kernel, booted under qemu-system" ON)
set(BUTTON_PRESS_MUSL_SOURCES "${BUTTON_PRESS_MUSL_SOURCES_DEFAULT}"
    CACHE PATH "Folder holding Debian's musl source package, as apt-get source fetches it")
set(BUTTON_PRESS_MUSL_BUILDS "${BUTTON_PRESS_CACHE_DEFAULT}/musl-builds"
    CACHE PATH "Folder musl is built in, once for each target and configuration")
set(BUTTON_PRESS_KERNELS_CACHE "${BUTTON_PRESS_CACHE_DEFAULT}/kernels"
    CACHE PATH "Folder the Debian kernels and guest packages for the kernel cases are kept in")
set(BUTTON_PRESS_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources, built for the target when cross compiling")
set(BUTTON_PRESS_MAINTAINER "The button-press authors <button-press@example.org>"
    CACHE STRING "Maintainer named in the Debian packages")
