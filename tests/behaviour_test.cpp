// End-to-end cases by behaviour: the line written for each kind of command
// line, standard input left alone, the line delivered whole to each
// destination, and each failure reported, never passed off as success.
#include "cases.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

// gtest prints a row of this file's tables by its name too.
using e2e::PrintTo;

// ---------------------------------------------------------------------------
// The line written for each kind of command line.

class CommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, WritesExactlyItsLine)
{
    const LineCase &c = GetParam();
    const Outcome outcome = e2e::run(with_args(c.argv));
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_status, c.exit_status);
    EXPECT_EQ(outcome.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moods, CommandLine,
    testing::Values(
        LineCase{"NoArgument", {"button-press"}, no_mood, 1},
        LineCase{"OneMood", {"button-press", "happy"}, "Button Pressed: happy\n", 0},
        LineCase{"EmptyMood", {"button-press", ""}, "Button Pressed: \n", 0},
        LineCase{"OnlyFirstOfSeveral",
                 {"button-press", "happy", "sad", "--", "angry"},
                 "Button Pressed: happy\n",
                 0},
        LineCase{"OptionsAreMoods", {"button-press", "--help"}, "Button Pressed: --help\n", 0},
        LineCase{"VersionIsAMood",
                 {"button-press", "--version", "-h"},
                 "Button Pressed: --version\n",
                 0},
        LineCase{"FormatDirectivesLiteral",
                 {"button-press", "%s%n%d %x%p %%%1$s%*d %ls"},
                 "Button Pressed: %s%n%d %x%p %%%1$s%*d %ls\n",
                 0},
        LineCase{"EmbeddedNewline",
                 {"button-press", "calm\nButton Pressed: forged"},
                 "Button Pressed: calm\nButton Pressed: forged\n",
                 0},
        LineCase{"BytesOutsideAscii",
                 {"button-press", "caf\xc3\xa9 \xff\xfe\x80 \x01\x1b[31m\x7f\r\t"},
                 "Button Pressed: caf\xc3\xa9 \xff\xfe\x80 \x01\x1b[31m\x7f\r\t\n",
                 0},
        LineCase{"LongestArgument",
                 {"button-press", longest_argument()},
                 "Button Pressed: " + longest_argument() + "\n",
                 0},
        LineCase{"ProgramNameNeverRead", {"%n%n%n", "happy"}, "Button Pressed: happy\n", 0},
        LineCase{"EmptyProgramName", {"", "happy"}, "Button Pressed: happy\n", 0}),
    ByName{});

TEST(CommandLineEdge, EmptyArgumentVectorMeansNoMood)
{
    if (e2e::emulated()) {
        GTEST_SKIP() << "the emulator always passes the program a name, so it cannot be "
                        "started with an empty argument vector";
    }
    // Linux 5.18 and later hand such a program one empty argument instead;
    // either way no mood was given.
    const Outcome outcome = e2e::run(with_args({}));
    EXPECT_EQ(outcome.out, no_mood);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_status, 1);
}

// ---------------------------------------------------------------------------
// Standard input is never read.

TEST(StandardInput, QueuedInputIsLeftUnread)
{
    std::array<int, 2> fds{};
    ASSERT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    const std::string queued = "queued input\nthat nobody asked for\n";
    ASSERT_EQ(::write(write_end.get(), queued.data(), queued.size()),
              static_cast<ssize_t>(queued.size()));
    write_end.reset();

    for (const auto &argv : {std::vector<std::string>{"button-press", "happy"},
                             std::vector<std::string>{"button-press"}}) {
        Launch launch = with_args(argv);
        launch.in = Stream::to(read_end.get());
        const Outcome outcome = e2e::run(launch);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.signal, 0);
    }
    EXPECT_EQ(e2e::read_from(read_end.get(), {.nothing_now = true}), queued);
}

TEST(StandardInput, ClosedMakesNoDifference)
{
    Launch launch = with_args({"button-press", "happy"});
    launch.in = Stream::closed();
    const Outcome outcome = e2e::run(launch);
    EXPECT_EQ(outcome.out, "Button Pressed: happy\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_status, 0);
}

// ---------------------------------------------------------------------------
// Each destination gets the line whole.

struct Delivery {
    const char *name;
    Opener open;
};

class DeliveredTo : public testing::TestWithParam<std::tuple<Delivery, LineCase>> {};

TEST_P(DeliveredTo, ArrivesWhole)
{
    const auto &[delivery, line] = GetParam();
    const Destination destination = delivery.open();
    const Outcome outcome = run_into(destination, line);
    EXPECT_EQ(e2e::read_from(destination.reader.get(), {.nothing_now = true}), line.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_status, line.exit_status);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, DeliveredTo,
    testing::Combine(
        testing::Values(Delivery{"RegularFile", regular_file}, Delivery{"Pipe", pipe_with_reader},
                        Delivery{"Terminal", terminal}),
        testing::Values(LineCase{"Mood", {"button-press", "happy"}, "Button Pressed: happy\n", 0},
                        LineCase{"NoMood", {"button-press"}, no_mood, 1})),
    ByName{});

// ---------------------------------------------------------------------------
// A line that does not arrive is reported, never passed off as success.

struct Fault {
    const char *name;
    Opener open;
    int errnum;
};

// Lines that are lost: two short ones, and one longer than a pipe holds.
std::vector<LineCase> lines_to_lose()
{
    return {
        {"Mood", {"button-press", "happy"}, "", 1},
        {"NoMood", {"button-press"}, "", 1},
        {"LongestMood", {"button-press", longest_argument()}, "", 1},
    };
}

class FailedWrite : public testing::TestWithParam<std::tuple<Fault, LineCase>> {};

TEST_P(FailedWrite, ReportedOnceWithStatusOne)
{
    const auto &[fault, line] = GetParam();
    // A reader that is gone is reported only where SIGPIPE would not kill.
    const Outcome outcome = run_into(fault.open(), line, Sigpipe::ignored);
    EXPECT_EQ(outcome.err, write_error(fault.errnum));
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedWrite,
    testing::Combine(testing::Values(Fault{"FullDevice", full_device, ENOSPC},
                                     Fault{"ClosedStdout", closed, EBADF},
                                     Fault{"PipeWithoutReader", pipe_without_reader, EPIPE},
                                     Fault{"HungUpTerminal", hung_up_terminal, EIO}),
                     testing::ValuesIn(lines_to_lose())),
    ByName{});

TEST(BrokenPipe, DefaultSigpipeEndsTheProcess)
{
    for (const LineCase &line : lines_to_lose()) {
        SCOPED_TRACE(line.name);
        const Outcome outcome = run_into(pipe_without_reader(), line);
        EXPECT_EQ(outcome.signal, SIGPIPE);
        EXPECT_EQ(outcome.err, "");
    }
}

// With nowhere to say what went wrong, the status alone still tells.
struct Silenced {
    const char *name;
    Opener out;
    Opener err;
};

class UnreportableFailure : public testing::TestWithParam<Silenced> {};

TEST_P(UnreportableFailure, StillExitsOne)
{
    const Silenced &c = GetParam();
    const Destination out = c.out();
    const Destination err = c.err();
    Launch launch = with_args({"button-press", "happy"});
    launch.out = out.stream();
    launch.err = err.stream();
    launch.ignore_sigpipe = true;
    const Outcome outcome = e2e::run(launch);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnreportableFailure,
                         testing::Values(Silenced{"BothFull", full_device, full_device},
                                         Silenced{"BothClosed", closed, closed},
                                         Silenced{"BothWithoutReader", pipe_without_reader,
                                                  pipe_without_reader}),
                         ByName{});

} // namespace
} // namespace e2e
