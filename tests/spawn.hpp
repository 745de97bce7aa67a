// Runs the built program the way its callers do: an exact argument vector,
// no shell, standard streams set up for real, outcome read back as bytes.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd();

    [[nodiscard]] int get() const
    {
        return fd_;
    }
    explicit operator bool() const
    {
        return fd_ >= 0;
    }
    void reset();

  private:
    int fd_ = -1;
};

// Where one of the program's standard streams goes.
struct Stream {
    enum class Kind { inherit, capture, closed, descriptor };
    Kind kind = Kind::capture;
    int fd = -1; // for Kind::descriptor; the caller keeps it open

    static Stream inherited()
    {
        return {Kind::inherit, -1};
    }
    static Stream captured()
    {
        return {Kind::capture, -1};
    }
    static Stream closed()
    {
        return {Kind::closed, -1};
    }
    static Stream to(int fd)
    {
        return {Kind::descriptor, fd};
    }
};

struct Launch {
    // The whole argument vector, element 0 included; it may be empty.
    std::vector<std::string> argv{"button-press"};
    // A command that starts the program itself, such as strace or a caller
    // written in another language; the program's command (its emulator, if
    // any, its path and its arguments after element 0) follows these words.
    std::vector<std::string> wrapper;
    // Options for the emulator itself, such as qemu's -strace; unused where
    // the program runs natively.
    std::vector<std::string> emulator_options;
    std::vector<std::string> env; // NAME=value, added to the environment
    Stream in = Stream::inherited();
    Stream out = Stream::captured();
    Stream err = Stream::captured();
    bool ignore_sigpipe = false; // otherwise SIGPIPE has its default action
    // When set, the child reads one byte from it before it starts the
    // program, so that a test can release many programs at once.
    int start_gate = -1;
    // A program still running this long after it started is killed, with
    // all it started, and its outcome says so; zero waits for ever.
    std::chrono::milliseconds time_limit{30000};
};

struct Outcome {
    std::string out;        // what reached a captured standard output
    std::string err;        // what reached a captured standard error
    int exit_status = -1;   // when the process exited
    int signal = 0;         // when a signal ended it
    bool timed_out = false; // when it was killed at its time limit
};

// True when the program is started through an emulator prefix.
bool emulated();

// True when a command of that name is found on PATH.
bool on_path(const std::string &command);

// What the program's own C library's strerror says for errnum.
std::string program_strerror(int errnum);

// A started program whose outcome has not been collected yet. It owns the
// process: dropped before finish has reaped it, as when an ASSERT returns
// early, it kills the program's process group and reaps it.
struct Child {
    int pid = -1;                  // also its process group's
    UniqueFd out, err, exec_error; // read ends; out and err where captured
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    Child() = default;
    Child(Child &&other) noexcept;
    Child &operator=(Child &&other) noexcept;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();
    // Kills and reaps the program if it is still owned.
    void reset();
};

// Starts the program and returns at once.
Child start(const Launch &launch);

// True once the program has ended; its outcome is still there for finish.
bool has_exited(const Child &child);

// Whom waits_in_poll looks at: the child, or the one process it started.
enum class Sleeper { child, its_child };

// Waits until the program sleeps in poll(2), as the kernel's wait channel for
// it says (/proc/PID/wchan, for the emulator too): true then, false if it
// ends or has not within the limit. A press that finds its standard output
// full must wait there, not spin.
bool waits_in_poll(const Child &child, Sleeper who = Sleeper::child,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Reads what the program writes to its captured streams until it ends, then
// reports what it did.
Outcome finish(Child &child);

// Starts the program, waits for it to end and reports what it did.
Outcome run(const Launch &launch);

// When read_from stops, besides at the end of the file.
struct Until {
    std::size_t size = std::string::npos; // once this many bytes are in
    const Child *ended = nullptr;         // once this child has ended and nothing is left
    bool nothing_now = false;             // as soon as there is nothing to read
};

// What can be read from fd, from its start if it can seek, until its end or
// until the first thing `until` names.
std::string read_from(int fd, Until until = {});

// A new empty file that no other process can find by name: for what a tool
// that takes a path writes, such as a trace, or for a log read back. It goes
// when its last descriptor is closed.
class TemporaryFile {
  public:
    explicit TemporaryFile(const char *purpose);
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    TemporaryFile(TemporaryFile &&) = delete;
    TemporaryFile &operator=(TemporaryFile &&) = delete;
    ~TemporaryFile() = default;

    // A path that opens it, for this process and its children.
    [[nodiscard]] const std::string &path() const
    {
        return path_;
    }
    // Open for reading and writing, close-on-exec.
    [[nodiscard]] int fd() const
    {
        return fd_.get();
    }

  private:
    std::string path_;
    UniqueFd fd_;
};

} // namespace e2e
