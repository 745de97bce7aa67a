# Which musl the static program is built on, and where its source is kept:
# Debian's source package, in the download cache.
include("${CMAKE_CURRENT_LIST_DIR}/Cache.cmake")
set(BUTTON_PRESS_MUSL_VERSION 1.2.3)
set(BUTTON_PRESS_MUSL_DEBIAN_VERSION 1.2.3-1)
# Of musl_1.2.3.orig.tar.gz, as Debian's musl_1.2.3-1.dsc lists it. Debian's
# 1.2.3-1 applies no patches, so the original tarball is the whole source.
set(BUTTON_PRESS_MUSL_SHA256 7d5b0b6062521e4627e099e4c9dc8248d32a30285e959b7eecaa780cf8cfd4a4)

set(BUTTON_PRESS_MUSL_SOURCES_DEFAULT "${BUTTON_PRESS_CACHE_DEFAULT}/musl")
# The folder it is kept in: BUTTON_PRESS_MUSL_SOURCES where given, else the
# download cache's.
if(NOT BUTTON_PRESS_MUSL_SOURCES)
    set(BUTTON_PRESS_MUSL_SOURCES "${BUTTON_PRESS_MUSL_SOURCES_DEFAULT}")
endif()

# button_press_musl_tarball(<var> <folder>): the path of the pinned tarball
# in <folder>, or an empty <var> if it is not there with the pinned checksum.
function(button_press_musl_tarball var folder)
    set(tarball "${folder}/musl_${BUTTON_PRESS_MUSL_VERSION}.orig.tar.gz")
    set(${var} "" PARENT_SCOPE)
    if(EXISTS "${tarball}")
        file(SHA256 "${tarball}" sha256)
        if(NOT sha256 STREQUAL BUTTON_PRESS_MUSL_SHA256)
            message(FATAL_ERROR "${tarball}: SHA-256 ${sha256}, "
                                "not the pinned ${BUTTON_PRESS_MUSL_SHA256}")
        endif()
        set(${var} "${tarball}" PARENT_SCOPE)
    endif()
endfunction()
