# musl, the C library of the static program: Debian's source package,
# checked against the checksums pinned in MuslSource.cmake and unpacked with
# its patches applied by dpkg-source, built inside the build tree with
# the target's cross compiler and the program's own machine and hardening
# flags. Nothing prebuilt and no musl-gcc wrapper: the program is compiled
# against musl's headers alone and linked with musl's start files.
include(ExternalProject)

include(MuslSource)
button_press_musl_source(dsc "${BUTTON_PRESS_MUSL_SOURCES}") # Prerequisites.cmake saw to it

set(source "${PROJECT_BINARY_DIR}/musl/source")
set(build "${PROJECT_BINARY_DIR}/musl/build")
set(BUTTON_PRESS_MUSL "${PROJECT_BINARY_DIR}/musl/install")
set(BUTTON_PRESS_MUSL_SOURCE_TREE "${source}")

if(NOT BUTTON_PRESS_TARGET_TRIPLE)
    message(FATAL_ERROR "no musl target known for ${CMAKE_SYSTEM_PROCESSOR}: "
                        "add it to cmake/Architectures.cmake")
endif()
button_press_hardening_flags(hardening_compile hardening_link)
# musl's own build picks its optimisation; build paths are mapped out of its
# objects as out of the program's.
set(cflags ${BUTTON_PRESS_TARGET_STATIC_FLAGS} ${hardening_compile} -g
    "-ffile-prefix-map=${source}=musl-${BUTTON_PRESS_MUSL_VERSION}"
    "-ffile-prefix-map=${build}=musl-build")
list(JOIN cflags " " cflags)
set(objects rcrt1.o crti.o crtn.o libc.a)
list(TRANSFORM objects PREPEND "${BUTTON_PRESS_MUSL}/lib/" OUTPUT_VARIABLE byproducts)

# Ninja cannot share its -j with make: CMAKE_BUILD_PARALLEL_LEVEL, which
# `cmake --build` also takes as its -j, says how many jobs; else one a core.
file(WRITE "${PROJECT_BINARY_DIR}/musl/make-jobs"
    [[exec make -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"]] "\n")

ExternalProject_Add(musl
    # dpkg-source unpacks into a folder that does not exist yet.
    DOWNLOAD_COMMAND "${CMAKE_COMMAND}" -E rm -rf <SOURCE_DIR>
        COMMAND dpkg-source --no-copy --extract "${dsc}" <SOURCE_DIR>
    SOURCE_DIR "${source}"
    BINARY_DIR "${build}"
    INSTALL_DIR "${BUTTON_PRESS_MUSL}"
    STAMP_DIR "${PROJECT_BINARY_DIR}/musl/stamp"
    CONFIGURE_COMMAND "${source}/configure" --target=${BUTTON_PRESS_TARGET_TRIPLE} --prefix=<INSTALL_DIR>
        --disable-shared --disable-wrapper "CC=${CMAKE_C_COMPILER}" "CFLAGS=${cflags}"
    BUILD_COMMAND sh "${PROJECT_BINARY_DIR}/musl/make-jobs"
    INSTALL_COMMAND make install
    BUILD_BYPRODUCTS ${byproducts}
    LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# libgcc supplies what the compiler itself may call (division on 32-bit Arm);
# nothing else of the toolchain's runtime is linked.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" ${BUTTON_PRESS_TARGET_STATIC_FLAGS} -print-libgcc-file-name
    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)

# button_press_link_musl(<target>): compiles and links <target> against musl
# alone, as a static PIE, and keeps its link map beside it.
function(button_press_link_musl target)
    target_compile_options(${target} PRIVATE ${BUTTON_PRESS_TARGET_STATIC_FLAGS} -nostdinc
        $<$<COMPILE_LANGUAGE:CXX>:-nostdinc++>)
    target_include_directories(${target} SYSTEM PRIVATE "${BUTTON_PRESS_MUSL}/include")
    # Start files first, end file last: rcrt1.o relocates the static PIE itself.
    target_link_options(${target} PRIVATE ${BUTTON_PRESS_TARGET_STATIC_FLAGS} -nostdlib
        "${BUTTON_PRESS_MUSL}/lib/rcrt1.o" "${BUTTON_PRESS_MUSL}/lib/crti.o"
        "LINKER:-Map=$<TARGET_FILE:${target}>.map")
    # libgcc's helpers call back into libc (raise, on Arm), hence the group;
    # crtn.o as a linker argument, since CMake would move an object file ahead.
    target_link_libraries(${target} PRIVATE "-Wl,--start-group" "${BUTTON_PRESS_MUSL}/lib/libc.a"
        "${libgcc}" "-Wl,--end-group" "-Wl,${BUTTON_PRESS_MUSL}/lib/crtn.o")
    add_dependencies(${target} musl)
endfunction()
