// The tracing harness: the program started with its system calls traced,
// by strace or, under qemu-user, by qemu itself, the trace read as it grows;
// and the fixtures of the cases that need strace.
#pragma once
#include "cases.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
std::string poll_calls();

// Whether a traced call is one of them.
bool is_poll(const std::string &call);

// Who traces a run: whoever sees the program's own calls (qemu where it is
// emulated), or strace always, which alone can make a call fail.
enum class Tracer { own_calls, strace };

// The program started with its calls traced, the trace read as it grows.
// `calls` is a regular expression for the names of the calls to keep;
// `strace_options`, such as an injection, go to strace.
class TracedRun {
  public:
    TracedRun(Launch launch, const std::string &calls, Tracer tracer = Tracer::own_calls,
              const std::vector<std::string> &strace_options = {});
    TracedRun(const TracedRun &) = delete;
    TracedRun &operator=(const TracedRun &) = delete;
    TracedRun(TracedRun &&) = delete;
    TracedRun &operator=(TracedRun &&) = delete;
    ~TracedRun();

    // The traced calls so far, one a line, as "name(arguments) = result";
    // each call is written as it starts, so a call still blocked is there too.
    [[nodiscard]] std::vector<std::string> calls() const;

    // Waits until `count` traced calls satisfy `which`; false if the program
    // ended or ten seconds passed first.
    bool wait_for(std::size_t count, const std::function<bool(const std::string &)> &which);

    e2e::Child &child();
    Outcome finish();

  private:
    struct Kept; // which calls are kept: a regular expression, compiled once
    e2e::TemporaryFile trace_;
    std::unique_ptr<Kept> kept_;
    e2e::Child child_;
};

// The traced calls whose lines start with prefix, such as "close(1)", in order.
std::vector<std::string> calls_on(const std::vector<std::string> &calls, const std::string &prefix);

} // namespace e2e
