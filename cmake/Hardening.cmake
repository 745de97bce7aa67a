# How the programs are hardened and linked, in one place: the hardening of
# dpkg-buildflags' hardening=+all, with what each architecture has of it, and
# the static PIE link of the self-contained program on musl.

include(CheckPIESupported)
check_pie_supported()

# button_press_hardening_flags(<compile> <link>): the hardening flags of this
# target's C and C++ code, the static program's musl included: its row of
# Architectures.cmake. Fortification is glibc's alone and is left to
# button_press_harden.
function(button_press_hardening_flags compile link)
    set(${compile} "" PARENT_SCOPE)
    set(${link} "" PARENT_SCOPE)
    if(NOT BUTTON_PRESS_HARDENING)
        return()
    endif()
    set(${compile} ${BUTTON_PRESS_TARGET_HARDENING} PARENT_SCOPE)
    set(${link} LINKER:-z,relro,-z,now,-z,noexecstack PARENT_SCOPE)
endfunction()

# GCC's -static-pie picks rcrt1.o everywhere, but only some drivers also tell
# the linker to make a static PIE; where one does not, say it ourselves.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -static-pie -### -x c++ /dev/null -o /dev/null
    ERROR_VARIABLE driver)
set(BUTTON_PRESS_STATIC_PIE -static-pie)
if(NOT driver MATCHES "--no-dynamic-linker")
    list(APPEND BUTTON_PRESS_STATIC_PIE LINKER:-static,-pie,--no-dynamic-linker,-z,text)
endif()

# button_press_harden(<target> [STATIC]): hardens an executable; with STATIC
# links it against musl alone, as a static PIE.
function(button_press_harden target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC" "" "")
    # CMake's own PIE flags would come last on the link line and undo
    # -static-pie, so a static program states its flags itself.
    if(arg_STATIC)
        target_compile_options(${target} PRIVATE -fPIE)
        target_link_options(${target} PRIVATE ${BUTTON_PRESS_STATIC_PIE})
        button_press_link_musl(${target})
    else()
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    button_press_hardening_flags(compile link)
    target_compile_options(${target} PRIVATE ${compile})
    target_link_options(${target} PRIVATE ${link})
    # musl has no _FORTIFY_SOURCE.
    if(BUTTON_PRESS_HARDENING AND NOT arg_STATIC)
        target_compile_options(${target} PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
    endif()
endfunction()
