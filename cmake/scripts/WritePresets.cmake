# cmake -P cmake/scripts/WritePresets.cmake
# Writes CMakePresets.json, which cannot loop over the architecture table:
# the developer presets below, and for each architecture its presets, named
# after it, and <arch>-package's, without the tests. A test preset runs as
# many cases at once as ctest-resources.json has cores for, up to 64.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../Architectures.cmake")
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

foreach(kind configure build test package workflow)
    set(${kind} "")
endforeach()
foreach(debian IN LISTS BUTTON_PRESS_ARCHITECTURES)
    button_press_architecture(${debian} row)
    if(row_DEB)
        set(what "Hardened dynamic program on glibc and static program on musl")
        set(packaged "packaged")
    else()
        set(what "Hardened static program on musl")
        set(packaged "packaged as a tarball")
    endif()
    string(APPEND configure ",\n    {\"name\": \"${debian}\", \"inherits\": \"architecture\", "
        "\"displayName\": \"${what} for ${debian}, tested and ${packaged}\"}")
    string(APPEND build ",\n    {\"name\": \"${debian}\", \"configurePreset\": \"${debian}\"}")
    # The release case builds every architecture, so it runs on its own.
    string(APPEND test ",\n    {\"name\": \"${debian}\", \"inherits\": \"test\", "
        "\"configurePreset\": \"${debian}\", \"filter\": {\"exclude\": {\"label\": \"^release$\"}}}")
    string(APPEND package ",\n    {\"name\": \"${debian}\", \"configurePreset\": \"${debian}\"}")
    set(steps "")
    foreach(step configure build test package)
        list(APPEND steps "{\"type\": \"${step}\", \"name\": \"${debian}\"}")
    endforeach()
    list(JOIN steps ", " steps)
    string(APPEND workflow ",\n    {\"name\": \"${debian}\", \"steps\": [${steps}]}")

    # <debian>-package: the same files, without the tests.
    set(name "${debian}-package")
    string(APPEND configure ",\n    {\"name\": \"${name}\", \"inherits\": \"${debian}\", "
        "\"displayName\": \"${what} for ${debian}, ${packaged}, untested\", "
        "\"cacheVariables\": {\"BUTTON_PRESS_ARCH\": \"${debian}\", \"BUILD_TESTING\": \"OFF\"}}")
    string(APPEND build ",\n    {\"name\": \"${name}\", \"configurePreset\": \"${name}\"}")
    string(APPEND package ",\n    {\"name\": \"${name}\", \"configurePreset\": \"${name}\"}")
    set(steps "")
    foreach(step configure build package)
        list(APPEND steps "{\"type\": \"${step}\", \"name\": \"${name}\"}")
    endforeach()
    list(JOIN steps ", " steps)
    string(APPEND workflow ",\n    {\"name\": \"${name}\", \"steps\": [${steps}]}")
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
