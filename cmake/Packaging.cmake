# Install rules, the manual page, and Debian packages built with CPack.

set(BUTTON_PRESS_MAINTAINER "The button-press authors <button-press@example.org>"
    CACHE STRING "Maintainer named in the Debian packages")

# The changelog documents each release; its newest entry must be this one.
file(STRINGS packaging/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: newest entry is not version ${PROJECT_VERSION}:\n"
                        "  ${newest_entry}")
endif()

# Debian's copyright file, with the licence text taken from LICENSE.
file(READ LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]*)\n\n")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c)\" line followed by the licence text")
endif()
set(BUTTON_PRESS_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(BUTTON_PRESS_LICENSE_TEXT " ${license}")
configure_file(packaging/copyright.in copyright @ONLY)

# The manual page, with the version in its footer.
configure_file(packaging/button-press.1.in button-press.1 @ONLY)
configure_file(packaging/changelog changelog COPYONLY)

# Compressed as Debian ships them: best compression, no name or timestamp.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(compressed "")
foreach(document button-press.1 changelog)
    add_custom_command(OUTPUT ${document}.gz
        COMMAND "${GZIP_EXECUTABLE}" -9nkf ${document}
        DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/${document}"
        COMMENT "Compressing ${document}")
    list(APPEND compressed "${CMAKE_CURRENT_BINARY_DIR}/${document}.gz")
endforeach()
add_custom_target(documents ALL DEPENDS ${compressed})

install(TARGETS button-press RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/button-press.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/copyright" "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# No double quotes or semicolons: CPack would split the text at them.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "button-press is started with the mood of a button press as its first\n"
    "argument and writes a line reporting the press, with the mood byte for\n"
    "byte, to standard output. Started with no mood, it says so and exits 1.\n"
    "A line that cannot be written in full is reported on standard error with\n"
    "exit status 1, never passed off as success. It starts about as fast as\n"
    "an empty C program.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BUTTON_PRESS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps knows only the host's libraries: derive the dependency on
    # libc6 from the glibc symbol versions the program needs instead.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    else()
        message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_BUTTON_PRESS_READELF "${CMAKE_READELF}")
    set(CPACK_BUTTON_PRESS_PROGRAM "${PROJECT_BINARY_DIR}/button-press")
    set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/GlibcDepends.cmake")
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
