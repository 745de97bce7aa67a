# Run by cpack's External generator on the staged trees: the Debian packages
# with dpkg-deb, the tarball with tar. Modes, owners and times come from the
# project, never the builder's umask or clock: builds of a commit are the same.
set(epoch "${CPACK_BUTTON_PRESS_SOURCE_DATE_EPOCH}")
set(arch "${CPACK_BUTTON_PRESS_ARCHITECTURE}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command}:\n${output}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

# Directories and programs 0755, everything else 0644, all dated the epoch.
function(normalise root)
    run(chmod -R a-st,u=rwX,go=rX "${root}")
    run(find "${root}" -exec touch --no-dereference --date=@${epoch} {} +)
endfunction()

# add_recipes ROOT: the recipes' files in ROOT where they run, and the
# maintainer scripts; those under /etc are conffiles.
function(add_recipes root)
    set(conffiles "")
    foreach(entry IN LISTS CPACK_BUTTON_PRESS_RECIPE_FILES)
        if(NOT entry MATCHES "^([^=]+)=([^ ]+)$")
            message(FATAL_ERROR "not SOURCE=DESTINATION: ${entry}")
        endif()
        set(source "${CMAKE_MATCH_1}")
        set(path "${CMAKE_MATCH_2}")
        set(destination "${root}/${path}")
        get_filename_component(folder "${destination}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        configure_file("${CPACK_BUTTON_PRESS_SOURCE_DIR}/${source}" "${destination}" COPYONLY)
        if(path MATCHES "^etc/")
            string(APPEND conffiles "/${path}\n")
        endif()
    endforeach()
    file(MAKE_DIRECTORY "${root}/DEBIAN")
    file(WRITE "${root}/DEBIAN/conffiles" "${conffiles}")
    file(COPY ${CPACK_BUTTON_PRESS_MAINTAINER_SCRIPTS} DESTINATION "${root}/DEBIAN")
endfunction()

# build_deb ROOT NAME ARCH FIELDS SUMMARY DESCRIPTION: NAME_VERSION_ARCH.deb
# of ROOT, the control FIELDS (lines) between Installed-Size and Section.
function(build_deb root name arch fields summary description)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
    list(FILTER files EXCLUDE REGEX "^DEBIAN/")
    file(GLOB_RECURSE directories LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
    list(FILTER directories EXCLUDE REGEX "^DEBIAN(/|$)")
    list(REMOVE_ITEM directories ${files})
    list(SORT files)
    # As dpkg-gencontrol counts it: KiB per file, rounded up, and one per directory.
    list(LENGTH directories installed_size)
    set(md5sums "")
    foreach(file IN LISTS files)
        file(SIZE "${root}/${file}" size)
        math(EXPR installed_size "${installed_size} + (${size} + 1023) / 1024")
        file(MD5 "${root}/${file}" md5)
        string(APPEND md5sums "${md5}  ${file}\n")
    endforeach()

    string(REPLACE "\n" "\n " description " ${description}")
    file(MAKE_DIRECTORY "${root}/DEBIAN")
    file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
    file(WRITE "${root}/DEBIAN/control" "\
Package: ${name}
Version: ${CPACK_PACKAGE_VERSION}
Architecture: ${arch}
Multi-Arch: foreign
Maintainer: ${CPACK_BUTTON_PRESS_MAINTAINER}
Installed-Size: ${installed_size}
${fields}Section: utils
Priority: optional
Description: ${summary}
${description}
")
    normalise("${root}")
    set(deb "${CPACK_TEMPORARY_DIRECTORY}/${name}_${CPACK_PACKAGE_VERSION}_${arch}.deb")
    run("${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${epoch}
        dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "${root}" "${deb}")
    set(CPACK_EXTERNAL_BUILT_PACKAGES ${CPACK_EXTERNAL_BUILT_PACKAGES} "${deb}" PARENT_SCOPE)
endfunction()

# --- The Debian package, where the architecture has one; and the recipes
# alone, the same in every tree, for systems that take the tarball's program.
set(CPACK_EXTERNAL_BUILT_PACKAGES "")
if("program" IN_LIST CPACK_COMPONENTS_ALL)
    set(root "${CPACK_TEMPORARY_DIRECTORY}/program")
    set(program "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/button-press")

    # It may need libc6's libc.so.6 and dynamic loader (the stack guard's),
    # at the newest glibc symbol version it uses, as libc6's symbols file says.
    run("${CPACK_BUTTON_PRESS_READELF}" --dynamic --version-info --wide "${program}")
    string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]*\\]" needed "${output}")
    list(TRANSFORM needed REPLACE ".*\\[(.*)\\]" "\\1")
    list(FILTER needed EXCLUDE REGEX "^(libc\\.so\\.6|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+)$")
    if(needed)
        message(FATAL_ERROR "button-press needs ${needed}, which libc6 does not provide")
    endif()
    string(REGEX MATCHALL "Name: GLIBC_[0-9]+(\\.[0-9]+)+" versions "${output}")
    list(TRANSFORM versions REPLACE "Name: GLIBC_" "")
    list(SORT versions COMPARE NATURAL)
    list(GET versions -1 newest)

    # The recipes' files stand where they run, not again beside their READMEs.
    foreach(entry IN LISTS CPACK_BUTTON_PRESS_RECIPE_FILES)
        string(REGEX REPLACE "=.*" "" source "${entry}")
        file(REMOVE "${root}/usr/share/doc/${CPACK_PACKAGE_NAME}/${source}")
    endforeach()
    # Both packages recommend and suggest what the recipes use.
    set(related "Recommends: gpiod, ${CPACK_PACKAGE_NAME}-archive-keyring\nSuggests: logrotate, triggerhappy\n")

    # The recipes alone: the staged documentation under their package's name.
    set(recipes "${CPACK_TEMPORARY_DIRECTORY}/recipes")
    file(REMOVE_RECURSE "${recipes}")
    file(MAKE_DIRECTORY "${recipes}/usr/share/doc")
    file(COPY "${root}/usr/share/doc/${CPACK_PACKAGE_NAME}/" DESTINATION
         "${recipes}/usr/share/doc/${CPACK_PACKAGE_NAME}-recipes")
    add_recipes("${recipes}")
    build_deb("${recipes}" "${CPACK_PACKAGE_NAME}-recipes" all "${related}\
Conflicts: ${CPACK_PACKAGE_NAME}
Replaces: ${CPACK_PACKAGE_NAME}
" "recipes that hook button-press to a button, for the tarball's program"
        "${CPACK_BUTTON_PRESS_RECIPES_DESCRIPTION}")

    add_recipes("${root}")
    if(CPACK_BUTTON_PRESS_PREINST)
        file(COPY "${CPACK_BUTTON_PRESS_PREINST}" DESTINATION "${root}/DEBIAN")
    endif()
    build_deb("${root}" "${CPACK_PACKAGE_NAME}" "${arch}" "\
Depends: libc6 (>= ${newest})
${related}Conflicts: ${CPACK_PACKAGE_NAME}-recipes
Replaces: ${CPACK_PACKAGE_NAME}-recipes
" "${CPACK_BUTTON_PRESS_SUMMARY}" "${CPACK_BUTTON_PRESS_DESCRIPTION}")
endif()

# --- The tarball of the static program.
if("tarball" IN_LIST CPACK_COMPONENTS_ALL)
    set(top "${CPACK_TEMPORARY_DIRECTORY}/tarball")
    file(RENAME "${top}${CPACK_PACKAGING_INSTALL_PREFIX}" "${top}/${CPACK_BUTTON_PRESS_TARBALL}")
    normalise("${top}")
    set(tarball "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_BUTTON_PRESS_TARBALL}.tar.gz")
    execute_process(
        COMMAND tar --create --file=- --directory=${top} --format=gnu --sort=name
                --mtime=@${epoch} --owner=0 --group=0 --numeric-owner
                ${CPACK_BUTTON_PRESS_TARBALL}
        COMMAND gzip -9 --no-name
        OUTPUT_FILE "${tarball}" RESULTS_VARIABLE statuses ERROR_VARIABLE errors)
    if(NOT statuses MATCHES "^0;0$")
        message(FATAL_ERROR "cannot make ${tarball}:\n${errors}")
    endif()
    list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES "${tarball}")
endif()
