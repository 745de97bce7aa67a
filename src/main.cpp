// button-press: report one button press, with its mood, on standard output.
#include <cstdio>

int main(int argc, char *argv[])
{
    int status = 0;
    if (argc > 1) {
        std::printf("Button Pressed: %s\n", argv[1]);
    } else {
        std::puts("No mood received.");
        status = 1;
    }

    // A line that never arrived must not pass for success: flush now, not at
    // exit, and ask the stream whether any part of it failed. The inline
    // ferror_unlocked and glibc's %m (strerror of errno) spare the start-up
    // symbol lookups that ferror, strerror and errno would each cost.
    if (std::fflush(stdout) == EOF || ferror_unlocked(stdout) != 0) {
        __extension__ std::fprintf(stderr, "button-press: write error: %m\n");
        return 1;
    }
    return status;
}
