# Compiler warnings for the project's own targets. Developer presets turn them
# into errors with CMAKE_COMPILE_WARNING_AS_ERROR.
function(button_press_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wformat=2)
endfunction()
