#include "spawn.hpp"

#include "program_under_test.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace e2e {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    reset();
}

void UniqueFd::reset()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

Child::Child(Child &&other) noexcept
    : pid(std::exchange(other.pid, -1)), out(std::move(other.out)), err(std::move(other.err)),
      exec_error(std::move(other.exec_error)), deadline(other.deadline)
{
}

Child &Child::operator=(Child &&other) noexcept
{
    if (this != &other) {
        reset();
        pid = std::exchange(other.pid, -1);
        out = std::move(other.out);
        err = std::move(other.err);
        exec_error = std::move(other.exec_error);
        deadline = other.deadline;
    }
    return *this;
}

Child::~Child()
{
    reset();
}

void Child::reset()
{
    if (pid > 0) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid = -1;
    out.reset();
    err.reset();
    exec_error.reset();
}

namespace {

// The program named by BUTTON_PRESS_UNDER_TEST, or the first one built;
// BUTTON_PRESS_PROGRAM puts another build of it in its place, such as a
// mutant. On a booted test machine BUTTON_PRESS_NATIVE says that it runs
// there directly, as it does on its own device, with no emulator.
const Program &under_test()
{
    static const Program chosen = [] {
        const char *name = std::getenv("BUTTON_PRESS_UNDER_TEST");
        const std::vector<Program> built = programs();
        const auto named = std::find_if(built.begin(), built.end(), [name](const Program &p) {
            return name == nullptr || p.name == name;
        });
        if (named == built.end()) {
            throw std::invalid_argument(std::string("no program '") + name + "' to test");
        }
        Program program = *named;
        if (const char *path = std::getenv("BUTTON_PRESS_PROGRAM")) {
            program.path = path;
        }
        if (std::getenv("BUTTON_PRESS_NATIVE") != nullptr) {
            program.emulator.clear();
        }
        return program;
    }();
    return chosen;
}

[[noreturn]] void fail(const char *what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
    UniqueFd read_end, write_end;
};

Pipe make_pipe()
{
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

struct Command {
    const char *file;
    std::vector<const char *> argv; // null-terminated
    std::vector<const char *> envp; // null-terminated
};

// How the program is started: directly or as the emulator's argument, and
// either way maybe through a wrapper command.
Command command_for(const Launch &launch)
{
    const Program &program = under_test();
    Command command{program.path, {}, {}};
    for (const std::string &word : launch.wrapper) {
        command.argv.push_back(word.c_str());
    }
    auto arg = launch.argv.begin();
    if (emulated()) {
        if (launch.argv.empty()) {
            throw std::logic_error("an emulator cannot start a program with no arguments");
        }
        command.argv.insert(command.argv.end(), program.emulator.begin(), program.emulator.end());
        for (const std::string &option : launch.emulator_options) {
            command.argv.push_back(option.c_str());
        }
        command.argv.insert(command.argv.end(), {"-0", arg->c_str(), program.path});
        ++arg;
    } else if (!launch.wrapper.empty()) {
        command.argv.push_back(program.path);
        if (arg != launch.argv.end()) {
            ++arg;
        }
    }
    if (!command.argv.empty()) {
        command.file = command.argv.front();
    }
    for (; arg != launch.argv.end(); ++arg) {
        command.argv.push_back(arg->c_str());
    }
    command.argv.push_back(nullptr);

    for (char **variable = environ; *variable != nullptr; ++variable) {
        command.envp.push_back(*variable);
    }
    for (const std::string &variable : launch.env) {
        command.envp.push_back(variable.c_str());
    }
    command.envp.push_back(nullptr);
    return command;
}

// In the child, between fork and exec: only async-signal-safe calls.
void point_stream(int target, const Stream &stream, int capture_fd)
{
    switch (stream.kind) {
    case Stream::Kind::inherit:
        break;
    case Stream::Kind::capture:
        ::dup2(capture_fd, target);
        break;
    case Stream::Kind::closed:
        ::close(target);
        break;
    case Stream::Kind::descriptor:
        ::dup2(stream.fd, target);
        break;
    }
}

// Appends one read's worth of fd to sink; false at its end or on an error
// that will not pass.
bool read_some(int fd, std::string &sink)
{
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        sink.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return n > 0 || (n < 0 && errno == EINTR);
}

// Reads both until they end, and waits for the child to exit; a descriptor
// that is not open is skipped. At the child's deadline its process group is
// killed; returns false if it had to be.
bool read_both(const Child &child, std::string &out, std::string &err)
{
    using std::chrono::milliseconds;
    std::array<pollfd, 2> polled{{{child.out.get(), POLLIN, 0}, {child.err.get(), POLLIN, 0}}};
    bool killed = false;
    for (;;) {
        const bool reading = polled[0].fd >= 0 || polled[1].fd >= 0;
        if (!reading && has_exited(child)) {
            return !killed;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!killed && now >= child.deadline) {
            ::kill(-child.pid, SIGKILL);
            killed = true;
        }
        // With nothing left to read, look again for the exit in a moment.
        milliseconds wait(reading ? 1000 : 5);
        if (!killed) {
            wait = std::min(wait, std::chrono::ceil<milliseconds>(child.deadline - now));
        }
        if (::poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0) {
            if (errno != EINTR) {
                fail("poll");
            }
            continue;
        }
        std::array<std::string *, 2> sinks{&out, &err};
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].fd >= 0 && polled[i].revents != 0 &&
                !read_some(polled[i].fd, *sinks[i])) {
                polled[i].fd = -1;
            }
        }
    }
}

// The first line of a small file under /proc, or "" if it cannot be read.
std::string proc_line(const std::string &path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (fd) {
        while (read_some(fd.get(), text)) {
        }
    }
    return text.substr(0, text.find('\n'));
}

// A process whose parent is `parent`, or -1 if there is none.
pid_t child_of(pid_t parent)
{
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) {
        fail("opendir /proc");
    }
    pid_t found = -1;
    while (const dirent *entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid ...": the command may hold any byte but ')'.
        const std::string stat = proc_line("/proc/" + name + "/stat");
        const std::size_t after = stat.rfind(") ");
        if (after != std::string::npos && after + 4 < stat.size() &&
            std::strtol(stat.c_str() + after + 4, nullptr, 10) == parent) {
            found = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
            break;
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace

bool waits_in_poll(const Child &child, Sleeper who, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && !has_exited(child)) {
        const pid_t pid = who == Sleeper::child ? child.pid : child_of(child.pid);
        if (pid > 0 && proc_line("/proc/" + std::to_string(pid) + "/wchan").find("poll") !=
                           std::string::npos) {
            return true;
        }
        ::usleep(1000);
    }
    return false;
}

bool emulated()
{
    return !under_test().emulator.empty();
}

bool on_path(const std::string &command)
{
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    for (std::size_t begin = 0, end = 0; begin <= folders.size(); begin = end + 1) {
        end = std::min(folders.find(':', begin), folders.size());
        const std::string candidate = folders.substr(begin, end - begin) + "/" + command;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::string program_strerror(int errnum)
{
    // The suite is linked against glibc, as the dynamic program is.
    if (under_test().libc == Libc::glibc) {
        return std::strerror(errnum);
    }
    const auto messages = musl_messages();
    const auto listed = std::find_if(messages.begin(), messages.end(),
                                     [errnum](const auto &entry) { return entry.first == errnum; });
    return listed != messages.end() ? listed->second : messages.front().second;
}

Child start(const Launch &launch)
{
    const Command command = command_for(launch);
    // The exec calls' historical signature; they do not write through these.
    char *const *argv = const_cast<char *const *>(command.argv.data());
    char *const *envp = const_cast<char *const *>(command.envp.data());

    const bool capture_out = launch.out.kind == Stream::Kind::capture;
    const bool capture_err = launch.err.kind == Stream::Kind::capture;
    Pipe out = capture_out ? make_pipe() : Pipe{};
    Pipe err = capture_err ? make_pipe() : Pipe{};
    Pipe exec_error = make_pipe();

    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // A group of its own, so that a time limit ends whatever it started.
        ::setpgid(0, 0);
        if (launch.start_gate >= 0) {
            // The gate closed before it opened: the test gave up on this press.
            char go = 0;
            ssize_t got = 0;
            while ((got = ::read(launch.start_gate, &go, 1)) < 0 && errno == EINTR) {
            }
            if (got != 1) {
                ::_exit(126);
            }
        }
        point_stream(STDIN_FILENO, launch.in, -1);
        point_stream(STDOUT_FILENO, launch.out, out.write_end.get());
        point_stream(STDERR_FILENO, launch.err, err.write_end.get());
        ::signal(SIGPIPE, launch.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvpe(command.file, argv, envp);
        const int exec_errno = errno;
        while (::write(exec_error.write_end.get(), &exec_errno, sizeof exec_errno) < 0 &&
               errno == EINTR) {
        }
        ::_exit(127);
    }
    ::setpgid(pid, pid); // as the child does, so that it holds before either goes on
    Child child;
    child.pid = pid;
    child.out = std::move(out.read_end);
    child.err = std::move(err.read_end);
    child.exec_error = std::move(exec_error.read_end);
    if (launch.time_limit.count() > 0) {
        child.deadline = std::chrono::steady_clock::now() + launch.time_limit;
    }
    return child;
}

bool has_exited(const Child &child)
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        fail("waitid");
    }
    return info.si_pid == child.pid;
}

Outcome finish(Child &child)
{
    Outcome outcome;
    outcome.timed_out = !read_both(child, outcome.out, outcome.err);

    int exec_errno = 0;
    const bool exec_failed =
        ::read(child.exec_error.get(), &exec_errno, sizeof exec_errno) == sizeof exec_errno;

    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    child.pid = -1; // reaped: nothing left to kill
    child.reset();
    if (exec_failed) {
        errno = exec_errno;
        throw std::system_error(errno, std::generic_category(), "cannot start the program");
    }
    if (WIFEXITED(status)) {
        outcome.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

Outcome run(const Launch &launch)
{
    Child child = start(launch);
    return finish(child);
}

std::string read_from(int fd, Until until)
{
    (void)::lseek(fd, 0, SEEK_SET); // pipes and terminals cannot seek; that is fine
    std::string bytes;
    struct stat file {};
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
        bytes.reserve(static_cast<std::size_t>(file.st_size)); // logs run to tens of MB
    }
    while (bytes.size() < until.size) {
        pollfd readable{fd, POLLIN, 0};
        const int wait = until.nothing_now ? 0 : until.ended != nullptr ? 50 : -1;
        const int ready = ::poll(&readable, 1, wait);
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready == 0 &&
            (until.nothing_now || (until.ended != nullptr && has_exited(*until.ended)))) {
            break;
        }
        if (ready > 0 && !read_some(fd, bytes)) {
            break;
        }
    }
    return bytes;
}

TemporaryFile::TemporaryFile(const char *purpose)
{
    // Unlinked at once, so that nothing is left behind even when the case is
    // killed; tools that take a path reach it through this process's /proc.
    const char *folder = std::getenv("TMPDIR");
    std::string name = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    name.append("/button-press-").append(purpose).append(".XXXXXX");
    fd_ = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd_) {
        fail("mkostemp");
    }
    ::unlink(name.c_str());
    path_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get());
}

} // namespace e2e
