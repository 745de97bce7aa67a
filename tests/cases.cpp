// What the end-to-end cases share (cases.hpp), made once for all of them.
#include "cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace e2e {

namespace {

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

} // namespace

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

Outcome run_into(const Destination &destination, const LineCase &line, Sigpipe sigpipe)
{
    Launch launch = with_args(line.argv);
    launch.out = destination.stream();
    launch.ignore_sigpipe = sigpipe == Sigpipe::ignored;
    return e2e::run(launch);
}

std::string numbered_mood(std::size_t index, std::size_t length)
{
    std::string mood = "press-" + std::to_string(index) + "-";
    mood += cycle_of("abcdefghijklmnopqrstuvwxyz", index + mood.size(),
                     length - std::min(length, mood.size()));
    mood.resize(length);
    return mood;
}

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

std::vector<std::string> sorted_lines(const std::string &bytes)
{
    std::vector<std::string> lines = lines_of(bytes);
    std::sort(lines.begin(), lines.end());
    return lines;
}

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

} // namespace e2e
