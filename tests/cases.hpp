// What the end-to-end cases share: the moods and lines they make, the
// destinations they give the program's standard output, and how their tables'
// rows are named.
#pragma once
#include "spawn.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace e2e {

// The longest single argument Linux passes to a program (MAX_ARG_STRLEN less
// its NUL), in a pattern that shows any byte lost, doubled or reordered.
std::string longest_argument();

std::string write_error(int errnum);

Launch with_args(std::vector<std::string> argv);

UniqueFd open_or_die(const char *path, int flags);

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

Destination regular_file();

Destination pipe_with_reader();

// A pseudo-terminal in raw mode, so the bytes come back untranslated.
Destination terminal();

// A terminal whose other side has gone away: every write fails with EIO.
Destination hung_up_terminal();

Destination full_device();

Destination pipe_without_reader();

Destination closed();

using Opener = Destination (*)();

enum class Sigpipe { default_action, ignored };

// Runs the line's command with its standard output sent to the destination.
Outcome run_into(const Destination &destination, const LineCase &line,
                 Sigpipe sigpipe = Sigpipe::default_action);

// A mood of the given length that names its press, so that a torn or lost
// line shows which one it was.
std::string numbered_mood(std::size_t index, std::size_t length);

// The lines in bytes, in order; a last line without its newline counts too.
std::vector<std::string> lines_of(const std::string &bytes);

// The lines sorted, so that two logs compare whatever their order.
std::vector<std::string> sorted_lines(const std::string &bytes);

// A pipe with O_NONBLOCK on its write end, filled until a write would block.
struct FullPipe {
    Destination pipe;
    std::size_t queued = 0; // bytes of '.' in it
};

FullPipe full_nonblocking_pipe();

} // namespace e2e
