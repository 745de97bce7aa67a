// End-to-end tests: the built program, started as its callers start it.
#include "spawn.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <termios.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using e2e::Launch;
using e2e::Outcome;
using e2e::Stream;
using e2e::UniqueFd;

// The longest single argument Linux passes to a program (MAX_ARG_STRLEN less
// its NUL), in a pattern that shows any byte lost, doubled or reordered.
std::string longest_argument()
{
    std::string arg(32 * 4096 - 1, '\0');
    for (std::size_t i = 0; i < arg.size(); ++i) {
        arg[i] = static_cast<char>('!' + i % 94);
    }
    return arg;
}

std::string write_error(int errnum)
{
    return std::string("button-press: write error: ") + std::strerror(errnum) + "\n";
}

Launch with_args(std::vector<std::string> argv)
{
    Launch launch;
    launch.argv = std::move(argv);
    return launch;
}

UniqueFd open_or_die(const char *path, int flags)
{
    UniqueFd fd(::open(path, flags | O_CLOEXEC));
    if (!fd) {
        ADD_FAILURE() << path << ": " << std::strerror(errno);
    }
    return fd;
}

// Shows a table row by its name, not as raw bytes, when gtest prints a case.
template <class Case>
requires requires(const Case &c)
{
    c.name;
}
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Names parameterised cases after their table rows, joining the two of a pair.
template <class Case> std::string case_name(const Case &c)
{
    return c.name;
}

template <class First, class Second> std::string case_name(const std::tuple<First, Second> &pair)
{
    return case_name(std::get<0>(pair)) + "_" + case_name(std::get<1>(pair));
}

struct ByName {
    template <class Param> std::string operator()(const testing::TestParamInfo<Param> &p) const
    {
        return case_name(p.param);
    }
};

// ---------------------------------------------------------------------------
// The line written for each kind of command line.

struct LineCase {
    const char *name;
    std::vector<std::string> argv;
    std::string out;
    int exit_status;
};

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

constexpr const char *no_mood = "No mood received.\n";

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
    EXPECT_EQ(e2e::drain(read_end.get()), queued);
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
// Destinations for standard output, each buffered its own way by stdio.

struct Destination {
    UniqueFd fd;     // the program's standard output; none means it is closed
    UniqueFd reader; // reads back what reached it, where anything can

    [[nodiscard]] Stream stream() const
    {
        return fd ? Stream::to(fd.get()) : Stream::closed();
    }
};

Destination regular_file()
{
    char path[] = "/tmp/button-press-test.XXXXXX";
    UniqueFd fd(::mkostemp(path, O_CLOEXEC));
    EXPECT_TRUE(fd) << std::strerror(errno);
    ::unlink(path);
    UniqueFd reader(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    return {std::move(fd), std::move(reader)};
}

Destination pipe_with_reader()
{
    std::array<int, 2> fds{};
    EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0) << std::strerror(errno);
    return {UniqueFd(fds[1]), UniqueFd(fds[0])};
}

// A pseudo-terminal in raw mode, so the bytes come back untranslated.
Destination terminal()
{
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    EXPECT_TRUE(master) << std::strerror(errno);
    EXPECT_EQ(::grantpt(master.get()), 0);
    EXPECT_EQ(::unlockpt(master.get()), 0);
    UniqueFd slave(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    EXPECT_TRUE(slave) << std::strerror(errno);
    termios mode{};
    EXPECT_EQ(::tcgetattr(slave.get(), &mode), 0);
    ::cfmakeraw(&mode);
    EXPECT_EQ(::tcsetattr(slave.get(), TCSANOW, &mode), 0);
    return {std::move(slave), std::move(master)};
}

// A terminal whose other side has gone away: every write fails with EIO.
Destination hung_up_terminal()
{
    Destination d = terminal();
    d.reader.reset();
    return d;
}

Destination full_device()
{
    return {open_or_die("/dev/full", O_WRONLY), {}};
}

Destination pipe_without_reader()
{
    Destination d = pipe_with_reader();
    d.reader.reset();
    return d;
}

Destination closed()
{
    return {};
}

using Opener = Destination (*)();

enum class Sigpipe { default_action, ignored };

// Runs the line's command with its standard output sent to the destination.
Outcome run_into(const Destination &destination, const LineCase &line,
                 Sigpipe sigpipe = Sigpipe::default_action)
{
    Launch launch = with_args(line.argv);
    launch.out = destination.stream();
    launch.ignore_sigpipe = sigpipe == Sigpipe::ignored;
    return e2e::run(launch);
}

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
    EXPECT_EQ(e2e::drain(destination.reader.get()), line.out);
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

// Lines that are lost: the short ones stdio holds back, and one larger than its buffer.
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
