// hosts/common in the test process: the render thread, loading a plug-in and
// reading its table, and where frames lie in time.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/common/host_error.h"
#include "hosts/common/plugin.h"
#include "hosts/common/render_thread.h"
#include "hosts/common/timing.h"
#include "support/plugin_loader.h"

namespace {

using segue_host::HostError;
using segue_host::Plugin;
using segue_host::RenderThread;

// How many jobs have run on the calling thread: 1 on a fresh thread's first.
int JobsOnThisThread() {
    thread_local int jobs = 0;
    return ++jobs;
}

TEST(RenderThread, HandsAJobsExceptionToItsCallerAndLivesOn) {
    RenderThread thread;
    int jobs = 0;
    thread.Run([&] { jobs = JobsOnThisThread(); });
    EXPECT_EQ(jobs, 1);
    try {
        thread.Run([] { throw std::runtime_error("out of samples"); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "out of samples");
    }
    EXPECT_TRUE(thread.running());
    thread.Run([&] { jobs = JobsOnThisThread(); });
    EXPECT_EQ(jobs, 2) << "not the same thread after the throw";
}

TEST(RenderThread, RestartGivesAFreshThreadAndStopEndsIt) {
    RenderThread thread;
    int jobs = 0;
    thread.Run([&] { jobs = JobsOnThisThread(); });
    thread.Run([&] { jobs = JobsOnThisThread(); });
    EXPECT_EQ(jobs, 2);
    thread.Restart();
    thread.Run([&] { jobs = JobsOnThisThread(); });
    EXPECT_EQ(jobs, 1);
    thread.Stop();
    EXPECT_FALSE(thread.running());
    thread.Run([&] { jobs = JobsOnThisThread(); });
    EXPECT_EQ(jobs, 1);
}

// Callers on several threads at once, some restarting it: one job at a
// time, every job run once.
TEST(RenderThread, CallersOnSeveralThreadsTakeTurns) {
    constexpr int kCallers = 4;
    constexpr int kJobs = 200;
    RenderThread thread;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller)
        callers.emplace_back([&, caller] {
            for (int job = 0; job < kJobs; ++job) {
                if (caller == 0 && job % 50 == 0) thread.Restart();
                thread.Run([&] {
                    if (++inside != 1) ++overlaps;
                    std::this_thread::yield();
                    --inside;
                    ++done;
                });
            }
        });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(done, kCallers * kJobs);
}

// Every row as the plug-in's own entry points give it (read here apart from
// the host's code), found by its name and by its index; the first index
// past the table is unknown.
TEST(Plugin, ReadsTheTableOfTheBuiltPlugin) {
    const Plugin plugin(SEGUE_PLUGIN_PATH);
    const segue_test::LoadedPlugin table;
    ASSERT_TRUE(table.loaded()) << table.error();
    const int32_t count = table.getTransCount();
    ASSERT_GT(count, 0);
    ASSERT_EQ(plugin.transitions().size(), static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const TransInfo* row = table.getTransInfo(i);
        ASSERT_NE(row, nullptr) << i;
        const segue_host::Transition& transition = plugin.transitions()[static_cast<std::size_t>(i)];
        SCOPED_TRACE(segue_test::Narrow(row->name));
        EXPECT_EQ(transition.index, i);
        EXPECT_EQ(transition.name, segue_test::Narrow(row->name));
        EXPECT_EQ(transition.id, segue_test::Narrow(row->id));
        EXPECT_EQ(transition.render, row->render);
        EXPECT_EQ(&plugin.Find(transition.name), &transition);
        EXPECT_EQ(&plugin.Find(std::to_string(i)), &transition);
    }
    const std::string past = std::to_string(count);
    try {
        plugin.Find(past);
        ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
        EXPECT_EQ(error.what(), "unknown transition '" + past + "' (see 'segue list')");
    }
}

// A missing file, a library without the entry points, and tables whose count
// disagrees with their two rows: refused whole, naming the fault.
TEST(Plugin, NamesWhatIsWrongWithAFileThatIsNoPlugin) {
    const std::string noEntry = QUILLON_NO_ENTRY_PATH;
    const std::string three = SEGUE_CLAIMING_3_ROWS;
    const std::string negative = SEGUE_CLAIMING_NEGATIVE_ROWS;
    const std::string huge = SEGUE_CLAIMING_INT32_MAX_ROWS;
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {"/nonexistent/libsegue.so", "cannot load plug-in /nonexistent/libsegue.so: No such file or directory"},
        {noEntry, "plug-in " + noEntry + " lacks the entry point GetTransType"},
        {three, "plug-in " + three + " has no descriptor for transition 2"},
        {negative, "plug-in " + negative + " reports -1 transitions"},
        {huge, "plug-in " + huge + " reports 2147483647 transitions"},
    };
    for (const auto& c : cases) {
        try {
            Plugin plugin(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const HostError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// round(duration x fps), at least 2, and no more than a host may hold.
TEST(FrameCount, RoundsToAtLeastTwoFramesWithinTheBound) {
    const struct {
        double duration;
        double fps;
        int frames;
    } cases[] = {{2, 25, 50}, {1.2, 10, 12}, {0.1, 25, 3}, {0.02, 25, 2}, {0, 25, 2}, {3600, 27.7, 99720}};
    for (const auto& c : cases)
        EXPECT_EQ(segue_host::FrameCount(c.duration, c.fps), c.frames) << c.duration << " s at " << c.fps << " fps";
    for (double fps : {30.0, std::nan("")}) EXPECT_THROW(segue_host::FrameCount(3600, fps), HostError) << fps;
}

// The last frame lies at the duration exactly, though 0.1 * 3 / 3 > 0.1 in
// doubles: the plug-in trusts position <= duration.
TEST(FramePosition, SpreadsTheFramesFromZeroToTheDuration) {
    EXPECT_GT(0.1 * 3 / 3, 0.1);
    const std::vector<double> positions = segue_host::EvenPositions(0.1, 4);
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[1], 0.1 / 3);
    EXPECT_EQ(positions[2], 0.1 * 2 / 3);
    EXPECT_EQ(positions[3], 0.1);
    EXPECT_EQ(segue_host::FramePosition(2, 1, 5), 0.5);
}

TEST(FrameAtTime, NamesTheFrameOnScreen) {
    const struct {
        double seconds;
        double fps;
        int64_t frame;
    } cases[] = {
        {0.5, 30000.0 / 1001, 14}, {0.59, 25, 14}, {0.7, 30, 21}, {1.16, 25, 29}, {0, 25, 0}, {-0.02, 25, -1},
        {-1, 30, -30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(segue_host::FrameAtTime(c.seconds, c.fps), c.frame) << c.seconds << " s at " << c.fps << " fps";
}

}  // namespace
