# cmake -P cmake/scripts/WritePresets.cmake
# Writes CMakePresets.json, which cannot loop over the architecture table:
# the developer presets below, and each architecture's, and <arch>-package's
# without the tests. A test preset runs as many cases at once as
# ctest-resources.json has cores for, up to 64; the release case builds every
# architecture, so it runs on its own.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../Architectures.cmake")
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

foreach(kind configure build test package workflow)
    set(${kind} "")
endforeach()
# add(<kind> <json>...): another preset of that kind.
function(add kind)
    string(APPEND ${kind} ",\n    " ${ARGN})
    set(${kind} "${${kind}}" PARENT_SCOPE)
endfunction()
# workflow(<name> <step>...): its workflow, its steps' presets named as it.
function(workflow name)
    list(TRANSFORM ARGN REPLACE "(.+)" "{\"type\": \"\\1\", \"name\": \"${name}\"}")
    list(JOIN ARGN ", " steps)
    add(workflow "{\"name\": \"${name}\", \"steps\": [${steps}]}")
    set(workflow "${workflow}" PARENT_SCOPE)
endfunction()
foreach(debian IN LISTS BUTTON_PRESS_ARCHITECTURES)
    button_press_architecture(${debian} row)
    set(what "${debian}: hardened static program on musl")
    set(packaged "in a tarball")
    if(row_DEB)
        set(what "${debian}: hardened programs on glibc and musl")
        set(packaged "packaged")
    endif()
    add(configure "{\"name\": \"${debian}\", \"inherits\": \"architecture\", \"displayName\": \"${what}, tested, ${packaged}\"}")
    add(build "{\"name\": \"${debian}\", \"configurePreset\": \"${debian}\"}")
    add(test "{\"name\": \"${debian}\", \"inherits\": \"test\", \"configurePreset\": \"${debian}\"}")
    add(package "{\"name\": \"${debian}\", \"configurePreset\": \"${debian}\"}")
    workflow(${debian} configure build test package)

    # <debian>-package: the same files, without the tests.
    set(name "${debian}-package")
    add(configure "{\"name\": \"${name}\", \"inherits\": \"${debian}\", \"displayName\": \"${what}, ${packaged}, untested\", "
        "\"cacheVariables\": {\"BUTTON_PRESS_ARCH\": \"${debian}\", \"BUILD_TESTING\": \"OFF\"}}")
    add(build "{\"name\": \"${name}\", \"configurePreset\": \"${name}\"}")
    add(package "{\"name\": \"${name}\", \"configurePreset\": \"${name}\"}")
    workflow(${name} configure build package)
endforeach()
string(REGEX REPLACE "^,\n" "" package "${package}")

string(CONFIGURE [=[
{
  "version": 6,
  "cmakeMinimumRequired": {"major": 3, "minor": 25, "patch": 0},
  "configurePresets": [
    {
      "name": "base",
      "hidden": true,
      "generator": "Ninja",
      "binaryDir": "${sourceDir}/build/${presetName}",
      "cacheVariables": {"CMAKE_EXPORT_COMPILE_COMMANDS": "ON"}
    },
    {
      "name": "release",
      "displayName": "Optimised, hardened program",
      "inherits": "base",
      "cacheVariables": {"CMAKE_BUILD_TYPE": "RelWithDebInfo", "BUILD_TESTING": "OFF"}
    },
    {
      "name": "test",
      "displayName": "Developer build: warnings as errors, ASan and UBSan, every test",
      "inherits": "base",
      "cacheVariables": {
        "CMAKE_BUILD_TYPE": "Debug",
        "CMAKE_COMPILE_WARNING_AS_ERROR": "ON",
        "BUTTON_PRESS_SANITIZE": "ON",
        "BUTTON_PRESS_HARDENING": "OFF",
        "BUTTON_PRESS_STATIC": "OFF",
        "BUILD_TESTING": "ON"
      }
    },
    {
      "name": "architecture",
      "hidden": true,
      "inherits": "base",
      "toolchainFile": "${sourceDir}/cmake/toolchain.cmake",
      "cacheVariables": {
        "BUTTON_PRESS_ARCH": "${presetName}",
        "CMAKE_BUILD_TYPE": "RelWithDebInfo",
        "CMAKE_COMPILE_WARNING_AS_ERROR": "ON",
        "BUILD_TESTING": "ON",
        "BUTTON_PRESS_STATIC": "ON"
      }
    }@configure@
  ],
  "buildPresets": [
    {"name": "release", "configurePreset": "release"},
    {"name": "test", "configurePreset": "test"}@build@
  ],
  "testPresets": [
    {
      "name": "test",
      "configurePreset": "test",
      "output": {"outputOnFailure": true},
      "filter": {"exclude": {"label": "^release$"}},
      "execution": {"noTestsAction": "error", "jobs": 64,
                    "resourceSpecFile": "${sourceDir}/build/${presetName}/ctest-resources.json"}
    }@test@
  ],
  "packagePresets": [
@package@
  ],
  "workflowPresets": [
    {"name": "release", "steps": [{"type": "configure", "name": "release"}, {"type": "build", "name": "release"}]},
    {"name": "test", "steps": [{"type": "configure", "name": "test"}, {"type": "build", "name": "test"}, {"type": "test", "name": "test"}]}@workflow@
  ]
}
]=] presets @ONLY)
file(WRITE "${root}/CMakePresets.json" "${presets}")
