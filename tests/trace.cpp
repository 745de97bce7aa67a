// The tracing harness (trace.hpp): its regular expressions are compiled
// here alone.
#include "trace.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <regex>
#include <thread>
#include <utility>

namespace e2e {

std::string poll_calls()
{
    // The leading slash makes strace read the rest as a regular expression, and the anchors keep
    // out longer names such as epoll_wait.
    return "/^" + std::string(poll_names) + "$";
}

bool is_poll(const std::string &call)
{
    // The parenthesis marks the end of the name: "ppoll(" matches, "epoll_wait(" does not.
    static const std::regex poll_call("^" + std::string(poll_names) + "\\(");
    return std::regex_search(call, poll_call);
}

std::vector<std::string> calls_on(const std::vector<std::string> &calls, const std::string &prefix)
{
    std::vector<std::string> matching;
    // rfind from position 0 can match only at the start, so this is a prefix test; an empty prefix
    // keeps every call.
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(matching),
                 [&prefix](const std::string &call) { return call.rfind(prefix, 0) == 0; });
    return matching;
}

struct TracedRun::Kept {
    std::regex names;
};

TracedRun::TracedRun(Launch launch, const std::string &calls, Tracer tracer,
                     const std::vector<std::string> &strace_options)
    : trace_("trace"), kept_(std::make_unique<Kept>(Kept{std::regex("^(" + calls + ")\\(")}))
{
    if (tracer == Tracer::own_calls && e2e::emulated()) {
        launch.emulator_options = {"-strace", "-D", trace_.path()};
    } else {
        // The group makes both anchors hold for each alternative in a set such as "writev|close".
        // With -o the trace stays out of the program's standard error, which tests compare.
        launch.wrapper = {"strace",      "-qq",        "-e",
                          "signal=none", "-e",         "trace=/^(" + calls + ")$",
                          "-o",          trace_.path()};
        // Extra options must come before "--", where strace stops reading its own.
        launch.wrapper.insert(launch.wrapper.end(), strace_options.begin(), strace_options.end());
        launch.wrapper.emplace_back("--");
        launch.env.emplace_back(
            "ASAN_OPTIONS=detect_leaks=0"); // LeakSanitizer cannot run under ptrace
    }
    child_ = e2e::start(launch);
}

// Defaulted here because unique_ptr needs the complete Kept to delete it.
TracedRun::~TracedRun() = default;

std::vector<std::string> TracedRun::calls() const
{
    // qemu starts each line with the caller's process ID, and traces every call.
    static const std::regex process_id("^[0-9]+ ");
    std::vector<std::string> kept;
    for (const std::string &line : lines_of(e2e::read_from(trace_.fd(), {.nothing_now = true}))) {
        // The process ID goes first, as the pattern for names is anchored to the start of the
        // line.
        std::string call =
            std::regex_replace(line, process_id, "", std::regex_constants::format_first_only);
        if (std::regex_search(call, kept_->names)) {
            kept.push_back(std::move(call));
        }
    }
    return kept;
}

bool TracedRun::wait_for(std::size_t count, const std::function<bool(const std::string &)> &which)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> so_far = calls();
        // At least `count`, not exactly: several calls may arrive between two looks.
        if (static_cast<std::size_t>(std::count_if(so_far.begin(), so_far.end(), which)) >= count) {
            return true;
        }
        if (e2e::has_exited(child_)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

e2e::Child &TracedRun::child()
{
    return child_;
}

Outcome TracedRun::finish()
{
    // The trace file belongs to this object, so calls() can still be read after the program has
    // ended.
    return e2e::finish(child_);
}

} // namespace e2e
