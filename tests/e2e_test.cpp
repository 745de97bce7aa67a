// End-to-end tests: the built program, started as its callers start it.
#include "spawn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <iterator>
#include <ostream>
#include <poll.h>
#include <regex>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using e2e::Launch;
using e2e::Outcome;
using e2e::Stream;
using e2e::UniqueFd;

// length bytes of text repeated, from its offset `from` on; a cycle at a time,
// since a byte at a time counts where the suite runs emulated.
std::string cycle_of(const std::string &text, std::size_t from, std::size_t length)
{
    std::string bytes;
    bytes.reserve(length + text.size());
    bytes.append(text, from % text.size());
    while (bytes.size() < length) {
        bytes.append(text);
    }
    bytes.resize(length);
    return bytes;
}

// The 94 printable characters of ASCII but the space, '!' to '~'.
const std::string &printable_ascii()
{
    static const std::string all = [] {
        std::string chars;
        for (char c = '!'; c <= '~'; ++c) {
            chars += c;
        }
        return chars;
    }();
    return all;
}

// The longest single argument Linux passes to a program (MAX_ARG_STRLEN less
// its NUL), in a pattern that shows any byte lost, doubled or reordered.
std::string longest_argument()
{
    return cycle_of(printable_ascii(), 0, 32 * 4096 - 1);
}

std::string write_error(int errnum)
{
    return "button-press: write error: " + e2e::program_strerror(errnum) + "\n";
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
// Destinations for standard output: a file, a pipe, a terminal, and faulty ones.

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
    const e2e::TemporaryFile file("output");
    return {UniqueFd(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0)),
            UniqueFd(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0))};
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

// ---------------------------------------------------------------------------
// One line is one write: presses at once into one log never interleave.

// A mood of the given length that names its press, so that a torn or lost
// line shows which one it was.
std::string numbered_mood(std::size_t index, std::size_t length)
{
    std::string mood = "press-" + std::to_string(index) + "-";
    mood += cycle_of("abcdefghijklmnopqrstuvwxyz", index + mood.size(),
                     length - std::min(length, mood.size()));
    mood.resize(length);
    return mood;
}

// The lines in bytes, in order; a last line without its newline counts too.
std::vector<std::string> lines_of(const std::string &bytes)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end = 0; (end = bytes.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        lines.push_back(bytes.substr(begin, end + 1 - begin));
    }
    if (begin < bytes.size()) {
        lines.push_back(bytes.substr(begin));
    }
    return lines;
}

// The lines sorted, so that two logs compare whatever their order.
std::vector<std::string> sorted_lines(const std::string &bytes)
{
    std::vector<std::string> lines = lines_of(bytes);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Whether the lines that arrived are those written, each once; where not,
// how many arrived torn and how many never arrived whole (both sorted).
testing::AssertionResult same_lines(const std::vector<std::string> &arrived,
                                    const std::vector<std::string> &written)
{
    std::vector<std::string> torn;
    std::vector<std::string> lost;
    std::set_difference(arrived.begin(), arrived.end(), written.begin(), written.end(),
                        std::back_inserter(torn));
    std::set_difference(written.begin(), written.end(), arrived.begin(), arrived.end(),
                        std::back_inserter(lost));
    if (torn.empty() && lost.empty()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << torn.size() << " of " << arrived.size() << " lines arrived torn, " << lost.size()
           << " of " << written.size() << " never arrived whole";
}

// Many presses, held at a gate until all are started, then let go at once.
// Until they exec, the presses are forked copies of this process, sharing
// every page it holds: so it holds one press's mood at a time, overwritten
// for the next (a page it writes is then copied for itself alone), and makes
// the lines it expects only once the burst has ended. Each press then shares
// a mood's worth of memory, where keeping every mood would have each share
// all those before it, and forking would cost the square of the presses.
class Burst {
  public:
    // mood_of(i) is the mood of press i.
    Burst(std::size_t presses, std::function<std::string(std::size_t)> mood_of)
        : mood_of_(std::move(mood_of))
    {
        std::array<int, 2> fds{};
        EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0) << std::strerror(errno);
        gate_ = UniqueFd(fds[0]);
        release_ = UniqueFd(fds[1]);
        children_.reserve(presses);
        launch_.argv.emplace_back();
        launch_.start_gate = gate_.get();
        // Hundreds of presses on an emulated CPU take a while to get through.
        launch_.time_limit = std::chrono::minutes(5);
    }

    // Starts the next press, its standard streams on out and err.
    void start(int out, int err)
    {
        launch_.argv.back() = mood_of_(children_.size());
        launch_.out = Stream::to(out);
        launch_.err = Stream::to(err);
        children_.push_back(e2e::start(launch_));
    }

    void release()
    {
        const std::string go(children_.size(), 'g'); // a byte for each press
        EXPECT_EQ(::write(release_.get(), go.data(), go.size()), static_cast<ssize_t>(go.size()));
    }

    // Waits for every press; true when each exited 0.
    bool all_succeeded()
    {
        bool ok = true;
        for (e2e::Child &child : children_) {
            const Outcome outcome = e2e::finish(child);
            ok = ok && outcome.exit_status == 0;
        }
        return ok;
    }

    // The lines the presses wrote, sorted; once they have ended.
    [[nodiscard]] std::vector<std::string> expected_lines() const
    {
        std::vector<std::string> lines;
        lines.reserve(children_.size());
        for (std::size_t i = 0; i < children_.size(); ++i) {
            lines.push_back("Button Pressed: " + mood_of_(i) + "\n");
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

  private:
    std::function<std::string(std::size_t)> mood_of_;
    UniqueFd gate_, release_;
    Launch launch_;
    std::vector<e2e::Child> children_;
};

struct BurstCase {
    const char *name;
    std::size_t mood_length;
};

// Enough presses at once that lines written in pieces often interleave; that
// a line leaves in one write is checked for certain from a trace (SystemCalls).
constexpr std::size_t presses_at_once = 300;

class ConcurrentPresses : public testing::TestWithParam<BurstCase> {};

TEST_P(ConcurrentPresses, AppendingToOneFileNeverInterleave)
{
    const e2e::TemporaryFile log("log");
    const Destination err = regular_file();

    const std::size_t length = GetParam().mood_length;
    Burst burst(presses_at_once, [length](std::size_t i) { return numbered_mood(i, length); });
    for (std::size_t i = 0; i < presses_at_once; ++i) {
        // Each opens the log for itself, as `>>presses.log` in a shell does.
        const UniqueFd appending = open_or_die(log.path().c_str(), O_WRONLY | O_APPEND);
        burst.start(appending.get(), err.fd.get());
    }
    burst.release();
    EXPECT_TRUE(burst.all_succeeded());
    EXPECT_TRUE(same_lines(sorted_lines(e2e::read_from(log.fd())), burst.expected_lines()));
    EXPECT_EQ(e2e::read_from(err.reader.get(), {.nothing_now = true}), "");
}

INSTANTIATE_TEST_SUITE_P(Moods, ConcurrentPresses,
                         testing::Values(BurstCase{"Short", 8}, BurstCase{"FiveThousand", 5000},
                                         BurstCase{"Longest", 32 * 4096 - 1}),
                         ByName{});

// Into a pipe the kernel keeps a write whole up to PIPE_BUF bytes.
TEST(ConcurrentPressesIntoPipe, LinesUpToPipeBufNeverInterleave)
{
    Destination pipe = pipe_with_reader();
    const Destination err = regular_file();
    const std::size_t longest_mood = PIPE_BUF - std::strlen("Button Pressed: \n");
    Burst burst(presses_at_once, [longest_mood](std::size_t i) {
        return numbered_mood(i, i % 2 == 0 ? 8 : longest_mood);
    });
    for (std::size_t i = 0; i < presses_at_once; ++i) {
        burst.start(pipe.fd.get(), err.fd.get());
    }
    pipe.fd.reset(); // the presses hold the only write ends now
    burst.release();
    const std::string bytes = e2e::read_from(pipe.reader.get()); // until the last press ends
    EXPECT_TRUE(burst.all_succeeded());
    EXPECT_TRUE(same_lines(sorted_lines(bytes), burst.expected_lines()));
    EXPECT_EQ(e2e::read_from(err.reader.get(), {.nothing_now = true}), "");
}

// ---------------------------------------------------------------------------
// A non-blocking standard output, as some callers leave the pipes they share
// with their children, that is full when the press starts: the line waits
// for its reader instead of being lost.

// A pipe with O_NONBLOCK on its write end, filled until a write would block.
struct FullPipe {
    Destination pipe;
    std::size_t queued = 0; // bytes of '.' in it
};

FullPipe full_nonblocking_pipe()
{
    FullPipe full{pipe_with_reader()};
    const int fd = full.pipe.fd.get();
    EXPECT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    const std::string page(4096, '.');
    while (::write(fd, page.data(), page.size()) > 0) {
        full.queued += page.size();
    }
    EXPECT_EQ(errno, EAGAIN);
    return full;
}

struct FullPipeCase {
    const char *name;
    std::size_t room; // bytes free when the press starts
    std::string mood;
};

class NonBlockingPipe : public testing::TestWithParam<FullPipeCase> {};

TEST_P(NonBlockingPipe, WaitsForTheReader)
{
    const FullPipeCase &c = GetParam();
    FullPipe full = full_nonblocking_pipe();
    std::string made_room(c.room, '\0');
    ASSERT_EQ(::read(full.pipe.reader.get(), made_room.data(), c.room),
              static_cast<ssize_t>(c.room));

    Launch launch = with_args({"button-press", c.mood});
    launch.out = Stream::to(full.pipe.fd.get());
    e2e::Child child = e2e::start(launch);
    // The press finds the pipe full: it must wait, not give up or spin.
    EXPECT_TRUE(e2e::waits_in_poll(child)) << "the press did not wait in poll";
    const std::string line = "Button Pressed: " + c.mood + "\n";
    const std::string arrived = e2e::read_from(
        full.pipe.reader.get(), {.size = full.queued - c.room + line.size(), .ended = &child});
    const Outcome outcome = e2e::finish(child);

    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(arrived, std::string(full.queued - c.room, '.') + line);
    EXPECT_NE(::fcntl(full.pipe.fd.get(), F_GETFL) & O_NONBLOCK, 0) << "the caller's flags changed";
}

// Numbered moods, so that bytes sent from the wrong place in the line show.
INSTANTIATE_TEST_SUITE_P(Moods, NonBlockingPipe,
                         testing::Values(FullPipeCase{"FullShortMood", 0, "happy"},
                                         FullPipeCase{"FullLongestMood", 0, longest_argument()},
                                         FullPipeCase{"SomeRoomLongerMood", 4096,
                                                      numbered_mood(0, 10000)}),
                         ByName{});

// A real caller that leaves O_NONBLOCK on the standard output it shares:
// a Python asyncio program writing there through its event loop.
TEST(RealCaller, PythonAsyncioWithAFullPipe)
{
    if (!e2e::on_path("python3")) {
        GTEST_SKIP() << "no python3 on this machine";
    }
    const std::string mood = numbered_mood(5, 40);
    Launch launch = with_args({"button-press", mood});
    launch.time_limit = std::chrono::minutes(5); // Python starts in 23 s on an emulated MIPS
    // The source tree's callers, or, on a booted test machine, its copy.
    const char *callers = std::getenv("BUTTON_PRESS_CALLERS");
    launch.wrapper = {"python3", std::string(callers != nullptr ? callers : BUTTON_PRESS_CALLERS) +
                                     "/asyncio_parent.py"};
    e2e::Child child = e2e::start(launch);
    // Nothing is read until the press has started on the full pipe.
    const std::string started = e2e::read_from(child.err.get(), {.size = 8});
    EXPECT_EQ(started, "started\n");
    EXPECT_TRUE(e2e::waits_in_poll(child, e2e::Sleeper::its_child))
        << "the press did not wait in poll";
    Outcome outcome = e2e::finish(child);

    const std::string line = "Button Pressed: " + mood + "\n";
    const std::size_t at = outcome.out.find(line);
    ASSERT_NE(at, std::string::npos) << "the line did not arrive whole";
    outcome.out.erase(at, line.size());
    EXPECT_EQ(outcome.out, std::string(200000, '.')) << "the caller's own output changed";
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_status, 0);
}

// ---------------------------------------------------------------------------
// What the program asks of the kernel, and each answer the kernel can give
// it. Where the program runs directly (natively, and on a booted test
// machine, which has Debian's strace for its architecture) strace traces its
// calls. Under qemu-user strace would see the emulator's, so qemu traces the
// program's itself (-strace); a fault is still injected with strace, into
// the emulator's writev, poll and close, which qemu makes one for one for
// the program's and whose results it hands back unchanged.

// Cases that read a trace.
template <class Base> class Traced : public Base {
  protected:
    void SetUp() override
    {
        if (!e2e::emulated() && !e2e::on_path("strace")) {
            GTEST_SKIP() << "no strace on this machine";
        }
    }
};

// Cases that make a call fail.
template <class Base> class Injected : public Base {
  protected:
    void SetUp() override
    {
        if (!e2e::on_path("strace")) {
            GTEST_SKIP() << "no strace on this machine";
        }
    }
};

// The names poll has: ppoll on architectures without poll, and
// ppoll_time64 on 32-bit ones.
constexpr std::string_view poll_names = "p?poll(_time64)?";

// All of them, as strace takes a set of calls.
std::string poll_calls()
{
    return "/^" + std::string(poll_names) + "$";
}

// Whether a traced call is one of them.
bool is_poll(const std::string &call)
{
    static const std::regex poll_call("^" + std::string(poll_names) + "\\(");
    return std::regex_search(call, poll_call);
}

// Who traces a run: whoever sees the program's own calls (qemu where it is
// emulated), or strace always, which alone can make a call fail.
enum class Tracer { own_calls, strace };

// The program started with its calls traced, the trace read as it grows.
// `calls` is a regular expression for the names of the calls to keep;
// `strace_options`, such as an injection, go to strace.
class TracedRun {
  public:
    TracedRun(Launch launch, const std::string &calls, Tracer tracer = Tracer::own_calls,
              const std::vector<std::string> &strace_options = {})
        : trace_("trace"), calls_("^(" + calls + ")\\(")
    {
        if (tracer == Tracer::own_calls && e2e::emulated()) {
            launch.emulator_options = {"-strace", "-D", trace_.path()};
        } else {
            launch.wrapper = {"strace",      "-qq",        "-e",
                              "signal=none", "-e",         "trace=/^(" + calls + ")$",
                              "-o",          trace_.path()};
            launch.wrapper.insert(launch.wrapper.end(), strace_options.begin(),
                                  strace_options.end());
            launch.wrapper.emplace_back("--");
            launch.env.emplace_back(
                "ASAN_OPTIONS=detect_leaks=0"); // LeakSanitizer cannot run under ptrace
        }
        child_ = e2e::start(launch);
    }

    // The traced calls so far, one a line, as "name(arguments) = result";
    // each call is written as it starts, so a call still blocked is there too.
    [[nodiscard]] std::vector<std::string> calls() const
    {
        // qemu starts each line with the caller's process ID, and traces
        // every call.
        static const std::regex process_id("^[0-9]+ ");
        std::vector<std::string> kept;
        for (const std::string &line :
             lines_of(e2e::read_from(trace_.fd(), {.nothing_now = true}))) {
            std::string call =
                std::regex_replace(line, process_id, "", std::regex_constants::format_first_only);
            if (std::regex_search(call, calls_)) {
                kept.push_back(std::move(call));
            }
        }
        return kept;
    }

    // Waits until `count` traced calls satisfy `which`; false if the program
    // ended or ten seconds passed first.
    template <class Which> bool wait_for(std::size_t count, Which which)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> so_far = calls();
            if (static_cast<std::size_t>(std::count_if(so_far.begin(), so_far.end(), which)) >=
                count) {
                return true;
            }
            if (e2e::has_exited(child_)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    e2e::Child &child()
    {
        return child_;
    }

    Outcome finish()
    {
        return e2e::finish(child_);
    }

  private:
    e2e::TemporaryFile trace_;
    std::regex calls_;
    e2e::Child child_;
};

// The traced calls whose lines start with prefix, such as "close(1)", in order.
std::vector<std::string> calls_on(const std::vector<std::string> &calls, const std::string &prefix)
{
    std::vector<std::string> matching;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(matching),
                 [&prefix](const std::string &call) { return call.rfind(prefix, 0) == 0; });
    return matching;
}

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
    TracedRun run(with_args(line.argv), "p?writev?|pwritev2|pwrite64");
    const Outcome outcome = run.finish();
    const std::vector<std::string> calls = run.calls();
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
    TracedRun run(with_args(line.argv), "close", Tracer::strace);
    run.finish();
    const std::vector<std::string> closes = run.calls();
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
    TracedRun run(launch, "writev|close|" + std::string(poll_names), Tracer::strace,
                  {"-e", "inject=" + injection.call + ":" + injection.fault +
                             (when.empty() ? "" : ":when=" + when)});
    InjectedRun result;
    if (injection.out != Output::full_nonblocking_pipe) {
        result.outcome = run.finish();
    } else {
        std::string arrived;
        if (c.reported == 0) {
            // Room is made only once the program waits again after the fault.
            EXPECT_TRUE(run.wait_for(2, is_poll)) << testing::PrintToString(run.calls());
            arrived = e2e::read_from(full.pipe.reader.get(),
                                     {.size = full.queued + c.out.size(), .ended = &run.child()});
        }
        result.outcome = run.finish();
        arrived += e2e::read_from(full.pipe.reader.get(), {.nothing_now = true});
        result.filler_intact = arrived.compare(0, full.queued, std::string(full.queued, '.')) == 0;
        result.outcome.out = arrived.substr(std::min(full.queued, arrived.size()));
    }
    result.calls = run.calls();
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

// A full non-blocking standard output is waited for in poll, not by trying
// the write again and again: while the reader sleeps, a handful of writes.
class WaitForRoom : public Traced<testing::Test> {};

TEST_F(WaitForRoom, WritesOnlyWhenThereIsRoom)
{
    FullPipe full = full_nonblocking_pipe();
    const std::string mood = numbered_mood(3, 40);
    Launch launch = with_args({"button-press", mood});
    launch.out = Stream::to(full.pipe.fd.get());
    TracedRun run(launch, "writev");
    const auto is_write = [](const std::string &call) { return call.rfind("writev(1,", 0) == 0; };
    ASSERT_TRUE(run.wait_for(1, is_write)) << testing::PrintToString(run.calls());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string line = "Button Pressed: " + mood + "\n";
    const std::string arrived = e2e::read_from(
        full.pipe.reader.get(), {.size = full.queued + line.size(), .ended = &run.child()});
    const Outcome outcome = run.finish();

    const std::vector<std::string> calls = run.calls();
    const auto writes =
        static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), is_write));
    RecordProperty("write_calls", std::to_string(writes));
    std::cout << "write calls while the reader slept for 500 ms: " << writes << "\n";
    EXPECT_EQ(arrived, std::string(full.queued, '.') + line);
    EXPECT_EQ(outcome.exit_status, 0);
    // One that finds the pipe full, one once there is room; a spare for a
    // kernel that wakes the waiter before the room is enough.
    EXPECT_LE(writes, 3U);
}

} // namespace
