# Which musl the static program is built on, and where its source is kept:
# Debian 13's source package, in the download cache, whatever release the
# build machine runs. Its Debian patches (two iconv fixes for CVE-2025-26519
# among them) are part of the source: dpkg-source applies them.
include("${CMAKE_CURRENT_LIST_DIR}/Cache.cmake")
set(BUTTON_PRESS_MUSL_VERSION 1.2.5)
set(BUTTON_PRESS_MUSL_DEBIAN_VERSION 1.2.5-3.1~deb13u1)
set(BUTTON_PRESS_MUSL_RELEASE trixie)
# The source package's files and their SHA-256, as trixie's Sources index
# lists them; apt-get source checks them against the signed index, and the
# build checks them again here.
set(BUTTON_PRESS_MUSL_FILES
    "musl_${BUTTON_PRESS_MUSL_DEBIAN_VERSION}.dsc=972970614ed9159b04343b7f85bdf16f565b4a903f05d97e57dc730c7b0b8066"
    "musl_${BUTTON_PRESS_MUSL_VERSION}.orig.tar.gz=a9a118bbe84d8764da0ea0d28b3ab3fae8477fc7e4085d90102b8596fc7c75e4"
    "musl_${BUTTON_PRESS_MUSL_VERSION}.orig.tar.gz.asc=d9030116fd03e4acfa0b665a13a5de46110296b4e30bb8e67be1f08af29f6306"
    "musl_${BUTTON_PRESS_MUSL_DEBIAN_VERSION}.debian.tar.xz=46fdfb271edc2f035d8d4063ff2e299734409693e781e69e4b77e0a9a495072e")

set(BUTTON_PRESS_MUSL_SOURCES_DEFAULT "${BUTTON_PRESS_CACHE_DEFAULT}/musl")
# The folder it is kept in: BUTTON_PRESS_MUSL_SOURCES where given, else the
# download cache's.
if(NOT BUTTON_PRESS_MUSL_SOURCES)
    set(BUTTON_PRESS_MUSL_SOURCES "${BUTTON_PRESS_MUSL_SOURCES_DEFAULT}")
endif()

# button_press_musl_source(<var> <folder>): the path of the source package's
# .dsc in <folder>, or an empty <var> unless every one of its files is there
# with its pinned checksum.
function(button_press_musl_source var folder)
    set(${var} "" PARENT_SCOPE)
    foreach(pin IN LISTS BUTTON_PRESS_MUSL_FILES)
        string(REGEX MATCH "^([^=]*)=(.*)$" pin "${pin}")
        set(file "${folder}/${CMAKE_MATCH_1}")
        if(NOT EXISTS "${file}")
            return()
        endif()
        file(SHA256 "${file}" sha256)
        if(NOT sha256 STREQUAL CMAKE_MATCH_2)
            message(FATAL_ERROR "${file}: SHA-256 ${sha256}, not the pinned ${CMAKE_MATCH_2}")
        endif()
    endforeach()
    set(${var} "${folder}/musl_${BUTTON_PRESS_MUSL_DEBIAN_VERSION}.dsc" PARENT_SCOPE)
endfunction()
