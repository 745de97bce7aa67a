# How the programs are hardened and linked, in one place: the hardening of
# dpkg-buildflags' hardening=+all, with what each architecture has of it, and
# the static link of the self-contained program.
option(BUTTON_PRESS_HARDENING "Harden binaries as Debian builds its packages" ON)

include(CheckPIESupported)
include(CheckCXXSourceCompiles)
check_pie_supported()

# Debian 12's armhf and riscv64 glibc ship no rcrt1.o, so not every target
# can link a static PIE; ask the toolchain rather than assume.
set(CMAKE_REQUIRED_QUIET ON)
set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_cxx_source_compiles("int main() { return 0; }" BUTTON_PRESS_HAVE_STATIC_PIE)
# Packed relative relocations make a static PIE's self-relocation cheaper; a
# linker that does not know them only warns, hence --fatal-warnings.
list(APPEND CMAKE_REQUIRED_LINK_OPTIONS LINKER:--fatal-warnings LINKER:-z,pack-relative-relocs)
check_cxx_source_compiles("int main() { return 0; }" BUTTON_PRESS_HAVE_PACKED_RELOCS)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
unset(CMAKE_REQUIRED_QUIET)

# button_press_harden(<target> [STATIC]): hardens an executable; with STATIC
# also links it statically, as a static PIE where the target can.
function(button_press_harden target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC" "" "")
    # CMake's own PIE flags would come last on the link line and undo
    # -static-pie, so a static program states its flags itself.
    if(NOT arg_STATIC)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    elseif(BUTTON_PRESS_HAVE_STATIC_PIE)
        target_compile_options(${target} PRIVATE -fPIE)
        target_link_options(${target} PRIVATE -static-pie)
        if(BUTTON_PRESS_HAVE_PACKED_RELOCS)
            target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
        endif()
    else()
        target_link_options(${target} PRIVATE -static)
    endif()
    if(NOT BUTTON_PRESS_HARDENING)
        return()
    endif()

    target_compile_options(${target} PRIVATE
        -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -fstack-protector-strong)
    # Stack clash protection where GCC probes the stack for it (GCC 12 takes
    # the flag on riscv64 but emits no probes there), and each architecture's
    # own control-flow protection.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|aarch64|arm)")
        target_compile_options(${target} PRIVATE -fstack-clash-protection)
    endif()
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
        target_compile_options(${target} PRIVATE -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        target_compile_options(${target} PRIVATE -mbranch-protection=standard)
    endif()
    target_link_options(${target} PRIVATE LINKER:-z,relro,-z,now,-z,noexecstack)
endfunction()
