# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build, so the
# program and its tests are instrumented alike.
option(BUTTON_PRESS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(BUTTON_PRESS_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
