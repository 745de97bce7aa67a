// peak-rss COMMAND [ARG...]: runs the command and prints its own peak
// resident set in KiB on standard error, then exits with its status.
//
// Its resident set can fall only inside a system call, so the largest Rss of
// /proc/PID/smaps_rollup (exact page-table counts, where VmHWM and getrusage
// are approximate) at ptrace's stops at each call is its peak. Without
// address space randomisation, fault-around maps the same pages every run.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long rss_kib(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string field;
    long kib = -1;
    while (rollup >> field) {
        if (field == "Rss:" && rollup >> kib) {
            break;
        }
    }
    return kib;
}

// ptrace takes its data argument as a pointer, whatever it holds.
void *as_data(long value)
{
    return reinterpret_cast<void *>(value); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " COMMAND [ARG...]\n";
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        personality(ADDR_NO_RANDOMIZE);
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }

    long peak = 0;
    int status = 0;
    bool execed = false;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        long deliver = 0;
        if (!execed) {
            // The stop after exec: the command's own image from here on.
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   as_data(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            execed = true;
        } else if (WSTOPSIG(status) != (SIGTRAP | 0x80) && WSTOPSIG(status) != SIGTRAP) {
            deliver = WSTOPSIG(status); // a real signal: pass it on
        }
        peak = std::max(peak, rss_kib(pid));
        ptrace(PTRACE_SYSCALL, pid, nullptr, as_data(deliver));
    }
    std::cerr << peak << '\n';
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
