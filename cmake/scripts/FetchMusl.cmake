# cmake -P cmake/scripts/FetchMusl.cmake [-DBUTTON_PRESS_MUSL_SOURCES=<folder>]:
# fetches Debian's musl source package where the build reads it, with
# apt-get source on the project's own apt (cmake/scripts/debian-apt), which
# checks Debian's signed index; button_press_musl_source() the pinned checksums.
include("${CMAKE_CURRENT_LIST_DIR}/../MuslSource.cmake")
button_press_musl_source(dsc "${BUTTON_PRESS_MUSL_SOURCES}")
if(NOT dsc)
    file(MAKE_DIRECTORY "${BUTTON_PRESS_MUSL_SOURCES}")
    execute_process(
        COMMAND "${CMAKE_CURRENT_LIST_DIR}/debian-apt" "${BUTTON_PRESS_APT_CACHE}"
                ${BUTTON_PRESS_MUSL_RELEASE} source
                apt-get source --download-only musl=${BUTTON_PRESS_MUSL_DEBIAN_VERSION}
        WORKING_DIRECTORY "${BUTTON_PRESS_MUSL_SOURCES}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "apt-get source could not fetch musl ${BUTTON_PRESS_MUSL_DEBIAN_VERSION} "
                            "from Debian ${BUTTON_PRESS_MUSL_RELEASE} (see above)")
    endif()
    button_press_musl_source(dsc "${BUTTON_PRESS_MUSL_SOURCES}")
endif()
if(NOT dsc)
    message(FATAL_ERROR "apt-get source did not leave every file of musl "
                        "${BUTTON_PRESS_MUSL_DEBIAN_VERSION} in ${BUTTON_PRESS_MUSL_SOURCES}")
endif()
message(STATUS "musl ${BUTTON_PRESS_MUSL_DEBIAN_VERSION}: ${dsc}")
