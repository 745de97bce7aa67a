// End-to-end cases of system calls: the line leaves in one write, and every
// outcome of writev, poll and close that the kernel can give, injected with
// strace into the one call meant.
#include "trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// gtest prints a row of this file's tables by its name too.
using e2e::PrintTo;

// Lines to trace: a short one, the missing-mood one, and one of the longest
// mood, far more than a pipe holds.
std::vector<LineCase> lines_to_trace()
{
    return {
        {"Mood", {"button-press", "happy"}, "Button Pressed: happy\n", 0},
        {"NoMood", {"button-press"}, no_mood, 1},
        {"LongestMood",
         {"button-press", longest_argument()},
         "Button Pressed: " + longest_argument() + "\n",
         0},
    };
}

class SystemCalls : public Traced<testing::TestWithParam<LineCase>> {};

TEST_P(SystemCalls, TheLineLeavesInOneWrite)
{
    const LineCase &line = GetParam();
    TracedRun traced(with_args(line.argv), "p?writev?|pwritev2|pwrite64");
    const Outcome outcome = traced.finish();
    const std::vector<std::string> calls = traced.calls();
    EXPECT_EQ(outcome.out, line.out);
    EXPECT_EQ(outcome.exit_status, line.exit_status);
    EXPECT_EQ(calls.size(), 1U) << testing::PrintToString(calls);
    EXPECT_EQ(calls_on(calls, "writev(1,").size(), 1U) << testing::PrintToString(calls);
}

INSTANTIATE_TEST_SUITE_P(Lines, SystemCalls, testing::ValuesIn(lines_to_trace()), ByName{});

// ---------------------------------------------------------------------------
// Every outcome of writev, poll and close, one case each: the one call meant
// is made to fail, to write less than asked, or to be interrupted.

enum class Output { pipe, full_device, full_nonblocking_pipe };

struct Injection {
    std::string name;
    std::string call;  // as strace names it: writev, close or poll_calls()
    std::string fault; // error=ENAME or retval=N
    std::string when;  // which of its calls: 1, 2+; every one if empty
    Output out = Output::pipe;
};

struct InjectedCase {
    std::string name;
    LineCase line;
    Injection injection;
    std::string out; // what reaches standard output, after any filler
    int reported;    // the errno of the one diagnostic line, or 0 for none
    int exit_status;
};

std::vector<InjectedCase> injected_cases()
{
    // A mood whose every byte is where it is, so that a short write resumed
    // from the wrong place shows.
    const std::string patterned_mood = numbered_mood(7, 12);
    const std::vector<LineCase> lines = {
        {"Mood", {"button-press", patterned_mood}, "Button Pressed: " + patterned_mood + "\n", 0},
        {"NoMood", {"button-press"}, no_mood, 1},
    };
    struct Error {
        const char *name;
        int errnum;
    };
    // What writev(2) documents for a file, pipe or terminal a caller can give.
    const std::vector<Error> write_errors = {{"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
                                             {"EPERM", EPERM},   {"EINVAL", EINVAL},
                                             {"ENOSPC", ENOSPC}, {"EIO", EIO}};
    // What file systems such as NFS report only when the file is closed.
    const std::vector<Error> close_errors = {{"EIO", EIO}, {"EDQUOT", EDQUOT}, {"ENOSPC", ENOSPC}};

    std::vector<InjectedCase> cases;
    for (const LineCase &line : lines) {
        const auto add = [&](const Injection &injection, std::string out, int reported,
                             int exit_status) {
            cases.push_back({line.name + std::string("_") + injection.name, line, injection,
                             std::move(out), reported, exit_status});
        };
        for (const Error &e : write_errors) {
            add({std::string("Writev") + e.name, "writev", std::string("error=") + e.name, "1"}, "",
                e.errnum, 1);
        }
        for (const Error &e : close_errors) {
            // Written, then reported lost at close.
            add({std::string("Close") + e.name, "close", std::string("error=") + e.name, ""},
                line.out, e.errnum, 1);
        }
        // A write of nothing is no progress: reported as a full device.
        add({"WritevZeroOnLine", "writev", "retval=0", "1"}, "", ENOSPC, 1);
        add({"WritevZeroOnDiagnostic", "writev", "retval=0", "2+", Output::full_device}, "", 0, 1);
        add({"WritevZeroOnBoth", "writev", "retval=0", ""}, "", 0, 1);
        add({"WritevInterrupted", "writev", "error=EINTR", "1"}, line.out, 0, line.exit_status);
        add({"PollInterrupted", poll_calls(), "error=EINTR", "1", Output::full_nonblocking_pipe},
            line.out, 0, line.exit_status);
        add({"PollOutOfMemory", poll_calls(), "error=ENOMEM", "1", Output::full_nonblocking_pipe},
            "", ENOMEM, 1);
        // The kernel writes nothing, but the program is told that the first
        // `written` bytes went: exactly the rest must follow.
        for (std::size_t written = 1; written < line.out.size(); ++written) {
            add({"ShortWrite" + std::to_string(written), "writev",
                 "retval=" + std::to_string(written), "1"},
                line.out.substr(written), 0, line.exit_status);
        }
    }
    return cases;
}

void PrintTo(const InjectedCase &c, std::ostream *os)
{
    *os << c.name;
}

// Which close is standard output's: the dynamic loader, or the emulator, closes files
// of its own first.
std::string ordinal_of_close_of_stdout(const LineCase &line)
{
    TracedRun traced(with_args(line.argv), "close", Tracer::strace);
    traced.finish();
    const std::vector<std::string> closes = traced.calls();
    const auto of_stdout = std::find_if(closes.begin(), closes.end(), [](const auto &call) {
        return call.rfind("close(1)", 0) == 0;
    });
    EXPECT_NE(of_stdout, closes.end()) << testing::PrintToString(closes);
    return std::to_string(of_stdout - closes.begin() + 1);
}

// Whether the injected call is the one meant: on standard output, or for a
// write of nothing on the diagnostic, on standard error.
bool aimed_at(const std::string &call, const Injection &injection)
{
    if (injection.call == "close") {
        return call.rfind("close(1)", 0) == 0;
    }
    if (injection.call == "writev") {
        return call.rfind(injection.when == "2+" ? "writev(2," : "writev(1,", 0) == 0;
    }
    return is_poll(call) && call.find("fd=1,") != std::string::npos;
}

// What an injected run did: its outcome, with what was already in a full
// pipe taken off the front of its output, and its trace.
struct InjectedRun {
    Outcome outcome;
    bool filler_intact = true;
    std::vector<std::string> calls;
};

InjectedRun run_injected(const InjectedCase &c)
{
    const Injection &injection = c.injection;
    const std::string when =
        injection.call == "close" ? ordinal_of_close_of_stdout(c.line) : injection.when;
    Launch launch = with_args(c.line.argv);
    launch.time_limit = std::chrono::seconds(10); // a program that spins fails in seconds
    FullPipe full;
    UniqueFd device;
    if (injection.out == Output::full_nonblocking_pipe) {
        full = full_nonblocking_pipe();
        launch.out = Stream::to(full.pipe.fd.get());
    } else if (injection.out == Output::full_device) {
        device = open_or_die("/dev/full", O_WRONLY);
        launch.out = Stream::to(device.get());
    }
    TracedRun traced(launch, "writev|close|" + std::string(poll_names), Tracer::strace,
                     {"-e", "inject=" + injection.call + ":" + injection.fault +
                                (when.empty() ? "" : ":when=" + when)});
    InjectedRun result;
    if (injection.out != Output::full_nonblocking_pipe) {
        result.outcome = traced.finish();
    } else {
        std::string arrived;
        if (c.reported == 0) {
            // Room is made only once the program waits again after the fault.
            EXPECT_TRUE(traced.wait_for(2, is_poll)) << testing::PrintToString(traced.calls());
            arrived = e2e::read_from(full.pipe.reader.get(), {.size = full.queued + c.out.size(),
                                                              .ended = &traced.child()});
        }
        result.outcome = traced.finish();
        arrived += e2e::read_from(full.pipe.reader.get(), {.nothing_now = true});
        result.filler_intact = arrived.compare(0, full.queued, std::string(full.queued, '.')) == 0;
        result.outcome.out = arrived.substr(std::min(full.queued, arrived.size()));
    }
    result.calls = traced.calls();
    return result;
}

class InjectedFault : public Injected<testing::TestWithParam<InjectedCase>> {};

TEST_P(InjectedFault, EndsAsTheKernelSays)
{
    const InjectedCase &c = GetParam();
    const auto [outcome, filler_intact, calls] = run_injected(c);
    const auto injected = std::find_if(calls.begin(), calls.end(), [](const std::string &call) {
        return call.find("(INJECTED)") != std::string::npos;
    });
    ASSERT_NE(injected, calls.end()) << "nothing injected:\n" << testing::PrintToString(calls);
    EXPECT_TRUE(aimed_at(*injected, c.injection)) << *injected;
    EXPECT_FALSE(outcome.timed_out) << "still running at its time limit";
    if (c.injection.out != Output::full_device) {
        EXPECT_TRUE(filler_intact) << "what was in the pipe before the press changed";
        EXPECT_EQ(outcome.out, c.out);
    }
    EXPECT_EQ(outcome.err, c.reported != 0 ? write_error(c.reported) : "");
    EXPECT_EQ(outcome.exit_status, c.exit_status);
    EXPECT_EQ(outcome.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, InjectedFault, testing::ValuesIn(injected_cases()), ByName{});

} // namespace
} // namespace e2e
