// End-to-end cases of concurrency and waiting: presses at once into one log
// or one pipe, and a full non-blocking standard output, which the press must
// wait on in poll, neither failing nor spinning.
#include "trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {
namespace {

// gtest prints a row of this file's tables by its name too.
using e2e::PrintTo;

// ---------------------------------------------------------------------------
// One line is one write: presses at once into one log never interleave.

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

// A full non-blocking standard output is waited for in poll, not by trying
// the write again and again: while the reader sleeps, a handful of writes.
class WaitForRoom : public Traced<testing::Test> {};

TEST_F(WaitForRoom, WritesOnlyWhenThereIsRoom)
{
    FullPipe full = full_nonblocking_pipe();
    const std::string mood = numbered_mood(3, 40);
    Launch launch = with_args({"button-press", mood});
    launch.out = Stream::to(full.pipe.fd.get());
    TracedRun traced(launch, "writev");
    const auto is_write = [](const std::string &call) { return call.rfind("writev(1,", 0) == 0; };
    ASSERT_TRUE(traced.wait_for(1, is_write)) << testing::PrintToString(traced.calls());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string line = "Button Pressed: " + mood + "\n";
    const std::string arrived = e2e::read_from(
        full.pipe.reader.get(), {.size = full.queued + line.size(), .ended = &traced.child()});
    const Outcome outcome = traced.finish();

    const std::vector<std::string> calls = traced.calls();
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
} // namespace e2e
