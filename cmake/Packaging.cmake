# Install rules, the manual page, and cpack's staged trees, which
# cmake/scripts/BuildPackages.cmake makes into the packages and the tarball.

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

# The manual page, dated the release's day, with the version in its footer.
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

# The program as a system installs it, and as the Debian package holds it.
set(CPACK_COMPONENTS_ALL "")
if(BUTTON_PRESS_DYNAMIC)
    list(APPEND CPACK_COMPONENTS_ALL program)
    install(TARGETS button-press RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/button-press.1.gz"
            DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT program)
    # The README too, which the recipes' READMEs link to.
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/copyright"
                  "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz" README.md
            DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT program)
    # The recipes, scripts kept executable; the packages keep only their
    # READMEs here.
    install(DIRECTORY examples/ DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples"
            COMPONENT program USE_SOURCE_PERMISSIONS)
endif()

# The recipes where a packaged system runs them, SOURCE=DESTINATION, in the
# Debian packages alone: `cmake --install` leaves /etc and the units alone.
# The files under /etc are conffiles.
set(BUTTON_PRESS_RECIPE_FILES
    "examples/gpiomon/button-press-gpiomon=usr/libexec/button-press/button-press-gpiomon"
    "examples/gpiomon/button-press-gpiomon.service=usr/lib/systemd/system/button-press-gpiomon.service"
    "examples/gpiomon/gpiomon.conf=etc/button-press/gpiomon.conf"
    "examples/gpiomon/button-press.logrotate=etc/logrotate.d/button-press"
    "examples/triggerhappy/button-press.conf=usr/share/button-press/triggerhappy/button-press.conf"
    "examples/triggerhappy/config.txt=usr/share/button-press/triggerhappy/config.txt")
set(BUTTON_PRESS_MAINTAINER_SCRIPTS
    "${PROJECT_SOURCE_DIR}/packaging/postinst" "${PROJECT_SOURCE_DIR}/packaging/prerm"
    "${PROJECT_SOURCE_DIR}/packaging/postrm")

set(BUTTON_PRESS_TARBALL "${PROJECT_NAME}-${PROJECT_VERSION}-linux-${BUTTON_PRESS_TARGET_DEBIAN}")
# BUTTON_PRESS_PREINST: the package's preinst, where the row has DEB_REFUSES.
function(button_press_preinst file)
    list(GET BUTTON_PRESS_TARGET_DEB_REFUSES 0 REFUSED)
    list(GET BUTTON_PRESS_TARGET_DEB_REFUSES 1 OLDEST)
    set(ARCH ${BUTTON_PRESS_TARGET_DEBIAN})
    set(TARBALL "${BUTTON_PRESS_TARBALL}")
    configure_file("${PROJECT_SOURCE_DIR}/packaging/preinst.in" "${file}" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
endfunction()
set(BUTTON_PRESS_PREINST "")
if(BUTTON_PRESS_DYNAMIC AND BUTTON_PRESS_TARGET_DEB_REFUSES)
    set(BUTTON_PRESS_PREINST "${PROJECT_BINARY_DIR}/preinst")
    button_press_preinst("${BUTTON_PRESS_PREINST}")
endif()

# The tarball: the static program, its documentation and musl's notice,
# which musl's licence asks for in every copy.
if(BUTTON_PRESS_STATIC)
    list(APPEND CPACK_COMPONENTS_ALL tarball)
    # Named button-press like the program it stands for, in a folder of its own.
    set_target_properties(button-press-static PROPERTIES
        OUTPUT_NAME button-press RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/static")
    install(TARGETS button-press-static RUNTIME DESTINATION .
            COMPONENT tarball EXCLUDE_FROM_ALL)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/button-press.1" README.md LICENSE
            DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
    install(DIRECTORY examples DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL
            USE_SOURCE_PERMISSIONS)
    install(FILES "${BUTTON_PRESS_MUSL_SOURCE_TREE}/COPYRIGHT" RENAME COPYRIGHT.musl
            DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/scripts/BuildPackages.cmake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${BUTTON_PRESS_TARGET_DEBIAN}")

# Read by BuildPackages.cmake.
foreach(name TARBALL SOURCE_DATE_EPOCH MAINTAINER PREINST RECIPE_FILES MAINTAINER_SCRIPTS)
    set(CPACK_BUTTON_PRESS_${name} "${BUTTON_PRESS_${name}}")
endforeach()
set(CPACK_BUTTON_PRESS_ARCHITECTURE "${BUTTON_PRESS_TARGET_DEBIAN}")
set(CPACK_BUTTON_PRESS_READELF "${CMAKE_READELF}")
set(CPACK_BUTTON_PRESS_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_BUTTON_PRESS_SUMMARY "${PROJECT_DESCRIPTION}")
# No double quotes or semicolons: CPack's configuration would split at them.
string(CONCAT CPACK_BUTTON_PRESS_DESCRIPTION
    "button-press is started with the mood of a button press as its first\n"
    "argument and writes a line reporting the press, with the mood byte for\n"
    "byte, to standard output in a single write. Started with no mood, it\n"
    "says so and exits 1. A line that cannot be written in full is reported\n"
    "on standard error with exit status 1, never passed off as success. It\n"
    "starts about as fast as an empty C program.\n"
    ".\n"
    "It comes with recipes that hook it to a button: a systemd unit that\n"
    "watches GPIO lines with gpiomon, set in /etc/button-press/gpiomon.conf\n"
    "and rotated by logrotate, and a trigger for triggerhappy.")
string(CONCAT CPACK_BUTTON_PRESS_RECIPES_DESCRIPTION
    "The recipes of button-press alone, for a system that cannot run the\n"
    "packaged program, such as a Raspberry Pi 1 or Zero (ARMv6), where the\n"
    "32-bit Arm package refuses to install: with the static program of the\n"
    "tarball in /usr/local/bin, a systemd unit that watches GPIO lines with\n"
    "gpiomon, set in /etc/button-press/gpiomon.conf and rotated by\n"
    "logrotate, and a trigger for triggerhappy, each updated with apt.")

include(CPack)
