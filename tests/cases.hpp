// What the end-to-end cases share: the moods and lines they make, the
// destinations they give the program's standard output, and how their tables'
// rows are named.
#pragma once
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

namespace e2e {

// length bytes of text repeated, from its offset `from` on; a cycle at a time,
// since a byte at a time counts where the suite runs emulated.
inline std::string cycle_of(const std::string &text, std::size_t from, std::size_t length)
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
inline const std::string &printable_ascii()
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
inline std::string longest_argument()
{
    return cycle_of(printable_ascii(), 0, 32 * 4096 - 1);
}

inline std::string write_error(int errnum)
{
    return "button-press: write error: " + e2e::program_strerror(errnum) + "\n";
}

inline Launch with_args(std::vector<std::string> argv)
{
    Launch launch;
    launch.argv = std::move(argv);
    return launch;
}

inline UniqueFd open_or_die(const char *path, int flags)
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

// A line of output for a command line, and the status it ends with.
struct LineCase {
    const char *name;
    std::vector<std::string> argv;
    std::string out;
    int exit_status;
};

constexpr const char *no_mood = "No mood received.\n";

// Destinations for standard output: a file, a pipe, a terminal, and faulty ones.

struct Destination {
    UniqueFd fd;     // the program's standard output; none means it is closed
    UniqueFd reader; // reads back what reached it, where anything can

    [[nodiscard]] Stream stream() const
    {
        return fd ? Stream::to(fd.get()) : Stream::closed();
    }
};

inline Destination regular_file()
{
    const e2e::TemporaryFile file("output");
    return {UniqueFd(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0)),
            UniqueFd(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0))};
}

inline Destination pipe_with_reader()
{
    std::array<int, 2> fds{};
    EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0) << std::strerror(errno);
    return {UniqueFd(fds[1]), UniqueFd(fds[0])};
}

// A pseudo-terminal in raw mode, so the bytes come back untranslated.
inline Destination terminal()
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
inline Destination hung_up_terminal()
{
    Destination d = terminal();
    d.reader.reset();
    return d;
}

inline Destination full_device()
{
    return {open_or_die("/dev/full", O_WRONLY), {}};
}

inline Destination pipe_without_reader()
{
    Destination d = pipe_with_reader();
    d.reader.reset();
    return d;
}

inline Destination closed()
{
    return {};
}

using Opener = Destination (*)();

enum class Sigpipe { default_action, ignored };

// Runs the line's command with its standard output sent to the destination.
inline Outcome run_into(const Destination &destination, const LineCase &line,
                        Sigpipe sigpipe = Sigpipe::default_action)
{
    Launch launch = with_args(line.argv);
    launch.out = destination.stream();
    launch.ignore_sigpipe = sigpipe == Sigpipe::ignored;
    return e2e::run(launch);
}

// A mood of the given length that names its press, so that a torn or lost
// line shows which one it was.
inline std::string numbered_mood(std::size_t index, std::size_t length)
{
    std::string mood = "press-" + std::to_string(index) + "-";
    mood += cycle_of("abcdefghijklmnopqrstuvwxyz", index + mood.size(),
                     length - std::min(length, mood.size()));
    mood.resize(length);
    return mood;
}

// The lines in bytes, in order; a last line without its newline counts too.
inline std::vector<std::string> lines_of(const std::string &bytes)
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
inline std::vector<std::string> sorted_lines(const std::string &bytes)
{
    std::vector<std::string> lines = lines_of(bytes);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A pipe with O_NONBLOCK on its write end, filled until a write would block.
struct FullPipe {
    Destination pipe;
    std::size_t queued = 0; // bytes of '.' in it
};

inline FullPipe full_nonblocking_pipe()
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

} // namespace e2e
