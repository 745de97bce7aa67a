# Read by cpack in a cross build: sets the package's dependency on libc6 to the
# newest glibc symbol version the program needs, which is the minimum that
# Debian's libc6 symbols file gives for those symbols.
execute_process(
    COMMAND "${CPACK_BUTTON_PRESS_READELF}" --version-info --wide "${CPACK_BUTTON_PRESS_PROGRAM}"
    OUTPUT_VARIABLE version_info
    RESULT_VARIABLE readelf_status)
if(NOT readelf_status EQUAL 0)
    message(FATAL_ERROR "cannot read the symbol versions of ${CPACK_BUTTON_PRESS_PROGRAM}")
endif()

string(REGEX MATCHALL "Name: GLIBC_[0-9]+(\\.[0-9]+)+" needed "${version_info}")
set(newest "")
foreach(version IN LISTS needed)
    string(REPLACE "Name: GLIBC_" "" version "${version}")
    if(version VERSION_GREATER newest)
        set(newest "${version}")
    endif()
endforeach()
if(newest STREQUAL "")
    message(FATAL_ERROR "${CPACK_BUTTON_PRESS_PROGRAM} needs no versioned glibc symbols")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
