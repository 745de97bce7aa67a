// The tracing harness: the program started with its system calls traced,
// by strace or, under qemu-user, by qemu itself, the trace read as it grows;
// and the fixtures of the cases that need strace.
#pragma once
#include "cases.hpp"

namespace e2e {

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
inline std::string poll_calls()
{
    return "/^" + std::string(poll_names) + "$";
}

// Whether a traced call is one of them.
inline bool is_poll(const std::string &call)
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
inline std::vector<std::string> calls_on(const std::vector<std::string> &calls,
                                         const std::string &prefix)
{
    std::vector<std::string> matching;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(matching),
                 [&prefix](const std::string &call) { return call.rfind(prefix, 0) == 0; });
    return matching;
}

} // namespace e2e
