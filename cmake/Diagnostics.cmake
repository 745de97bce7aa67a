# What makes the compiler and the running tests find faults.

# Compiler warnings for the project's own targets. Developer presets turn them
# into errors with CMAKE_COMPILE_WARNING_AS_ERROR.
function(button_press_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wformat=2)
endfunction()

# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build, so the
# program and its tests are instrumented alike.
if(BUTTON_PRESS_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
