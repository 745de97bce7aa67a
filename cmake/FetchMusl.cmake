# cmake -P cmake/FetchMusl.cmake [-DBUTTON_PRESS_MUSL_SOURCES=<folder>]:
# fetches Debian's musl source package into the folder the build reads it
# from, with apt-get source, which checks it against Debian's signed index;
# the pinned checksum is checked again here. apt needs a deb-src entry.
include("${CMAKE_CURRENT_LIST_DIR}/MuslSource.cmake")
button_press_musl_tarball(tarball "${BUTTON_PRESS_MUSL_SOURCES}")
if(NOT tarball)
    file(MAKE_DIRECTORY "${BUTTON_PRESS_MUSL_SOURCES}")
    execute_process(COMMAND apt-get source --download-only musl=${BUTTON_PRESS_MUSL_DEBIAN_VERSION}
        WORKING_DIRECTORY "${BUTTON_PRESS_MUSL_SOURCES}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "apt-get source failed; does apt have a deb-src entry for Debian "
                            "12 (docs/musl.md shows one)?")
    endif()
    button_press_musl_tarball(tarball "${BUTTON_PRESS_MUSL_SOURCES}")
endif()
if(NOT tarball)
    message(FATAL_ERROR "apt-get source did not leave musl's tarball in ${BUTTON_PRESS_MUSL_SOURCES}")
endif()
message(STATUS "musl ${BUTTON_PRESS_MUSL_DEBIAN_VERSION}: ${tarball}")
