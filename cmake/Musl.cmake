# musl, the C library of the static program, built from Debian's source
# package (MuslSource.cmake) with the target's cross compiler and the
# program's own machine and hardening flags: no musl-gcc wrapper, nothing
# prebuilt. Each build is kept once on the machine, in BUTTON_PRESS_MUSL_BUILDS,
# in a folder named for all that goes into it; each tree copies it to musl/.
include(MuslSource)
button_press_musl_source(dsc "${BUTTON_PRESS_MUSL_SOURCES}") # Prerequisites.cmake saw to it

if(NOT BUTTON_PRESS_TARGET_TRIPLE)
    message(FATAL_ERROR "no musl target known for ${CMAKE_SYSTEM_PROCESSOR}: "
                        "add it to cmake/Architectures.cmake")
endif()
button_press_hardening_flags(hardening_compile hardening_link)
# musl's own build picks its optimisation.
set(cflags ${BUTTON_PRESS_TARGET_STATIC_FLAGS} ${hardening_compile} -g)
set(build_musl "${PROJECT_SOURCE_DIR}/cmake/scripts/build-musl")
execute_process(COMMAND "${CMAKE_C_COMPILER}" --version
    OUTPUT_VARIABLE compiler COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 "${build_musl}" script)
string(SHA256 key "${BUTTON_PRESS_MUSL_FILES}|${BUTTON_PRESS_TARGET_TRIPLE}|${CMAKE_C_COMPILER}|${compiler}|${cflags}|${script}")
string(SUBSTRING "${key}" 0 16 key)
set(built "${BUTTON_PRESS_MUSL_BUILDS}/${BUTTON_PRESS_MUSL_VERSION}-${BUTTON_PRESS_TARGET_DEBIAN}-${key}")
set(BUTTON_PRESS_MUSL "${PROJECT_BINARY_DIR}/musl/install")
set(BUTTON_PRESS_MUSL_SOURCE_TREE "${PROJECT_BINARY_DIR}/musl/source")

# The tree's own copy, in musl/: its stamp says it has one; the objects,
# restated after each run, relink the programs only when they change.
set(objects rcrt1.o crti.o crtn.o libc.a)
list(TRANSFORM objects PREPEND "${BUTTON_PRESS_MUSL}/lib/" OUTPUT_VARIABLE built_objects)
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/musl.stamp"
    BYPRODUCTS ${built_objects} "${BUTTON_PRESS_MUSL_SOURCE_TREE}/COPYRIGHT"
    COMMAND "${build_musl}" "${dsc}" ${BUTTON_PRESS_MUSL_VERSION} "${built}"
            "${PROJECT_BINARY_DIR}/musl" ${BUTTON_PRESS_TARGET_TRIPLE} "${CMAKE_C_COMPILER}" ${cflags}
    COMMAND "${CMAKE_COMMAND}" -E touch "${PROJECT_BINARY_DIR}/musl.stamp"
    DEPENDS "${build_musl}"
    COMMENT "musl ${BUTTON_PRESS_MUSL_DEBIAN_VERSION} for ${BUTTON_PRESS_TARGET_DEBIAN}"
    VERBATIM)
add_custom_target(musl DEPENDS "${PROJECT_BINARY_DIR}/musl.stamp")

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
