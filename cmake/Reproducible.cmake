# What makes two builds of one commit bit for bit the same, wherever and
# whenever they run.

# No build path in the binaries, their debug information included. A later
# map wins, so the build tree's, which may lie inside the source tree, is last.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")

# The timestamp of every packaged file: the newest changelog entry's date, as
# Debian takes SOURCE_DATE_EPOCH, and never the time of the build.
file(STRINGS packaging/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT trailer MATCHES ">  (.+)$")
    message(FATAL_ERROR "packaging/changelog: no trailer line with a date in its newest entry")
endif()
execute_process(COMMAND date --utc "--date=${CMAKE_MATCH_1}" +%s
    OUTPUT_VARIABLE BUTTON_PRESS_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE date_status)
if(NOT date_status EQUAL 0)
    message(FATAL_ERROR "packaging/changelog: cannot read the date '${CMAKE_MATCH_1}'")
endif()
# The same day, as the manual page's .Dd gives it.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C
        date --utc "--date=@${BUTTON_PRESS_SOURCE_DATE_EPOCH}" "+%B %-d, %Y"
    OUTPUT_VARIABLE BUTTON_PRESS_RELEASE_DAY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
