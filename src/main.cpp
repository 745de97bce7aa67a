// button-press: report one button press, with its mood, on standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    // exit, and ask the stream whether any part of it failed.
    if (std::fflush(stdout) == EOF || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "button-press: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}
