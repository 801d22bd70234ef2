// hosts/common in the test process: the render thread, loading a plug-in and
// reading its table, where frames lie in time, the packed layout and the
// render step.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/common/host_error.h"
#include "hosts/common/plugin.h"
#include "hosts/common/picture.h"
#include "hosts/common/render_step.h"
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

// Frame k's time names frame k again, at every common rate and far out.
TEST(FrameSeconds, IsTheTimeThatFrameAtTimeNames) {
    for (const auto& rate : {std::pair<int, int>{25, 1}, {30000, 1001}, {24000, 1001}, {60, 1}, {2997, 125}}) {
        const double fps = static_cast<double>(rate.first) / rate.second;
        for (int64_t k : {int64_t{0}, int64_t{1}, int64_t{14}, int64_t{29}, int64_t{99999}, int64_t{107892}})
            EXPECT_EQ(segue_host::FrameAtTime(segue_host::FrameSeconds(k, rate.first, rate.second), fps), k)
                << rate.first << "/" << rate.second << " frame " << k;
    }
}

// The packed layout of odd and even sizes: chroma rounds up.
TEST(PackedLayout, PutsThePlanesOneAfterTheOther) {
    struct Case {
        int width, height, pitchUV, chromaRows;
        std::size_t offsetU, offsetV, size;
    };
    for (const Case& c : {Case{4, 2, 2, 1, 8, 10, 12}, Case{97, 55, 49, 28, 5335, 6707, 8079},
                          Case{1, 1, 1, 1, 1, 2, 3}}) {
        const segue_host::PackedI420 layout = segue_host::PackedLayout(c.width, c.height);
        EXPECT_EQ(layout.pitchY, c.width);
        EXPECT_EQ(layout.pitchUV, c.pitchUV);
        EXPECT_EQ(layout.chromaRows, c.chromaRows);
        EXPECT_EQ(layout.offsetU, c.offsetU);
        EXPECT_EQ(layout.offsetV, c.offsetV);
        EXPECT_EQ(layout.size, c.size);
    }
}

namespace {

void WritesNothing(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) {}
void WritesTheParams(TransFrame* destination, const TransFrame*, const TransFrame*, TransParams* params) {
    destination->planeY[0] = static_cast<uint8_t>(params->duration);
    destination->planeY[1] = static_cast<uint8_t>(params->position);
}
void ThrowsBadAlloc(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) { throw std::bad_alloc(); }
void ThrowsAnInt(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) { throw 7; }

}  // namespace

// Every host's step: the output starts as A (padding left alone), the
// parameters are written before the call, and a throw is reported.
TEST(RenderStep, StartsFromACallsWithTheTimingAndReportsAThrow) {
    // A 3x3 picture at pitches 4 and 3, so that rows have padding.
    std::vector<uint8_t> a(4 * 3 + 2 * 3 * 2, 0);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(10 + i);
    std::vector<uint8_t> destination(a.size(), 0xEE);
    std::vector<uint8_t> b(a.size(), 200);
    auto frame = [](std::vector<uint8_t>& planes) {
        return segue_host::MakeFrame(planes.data(), planes.data() + 12, planes.data() + 18, 3, 3, 4, 3);
    };
    TransParams params{};
    EXPECT_EQ(segue_host::RenderStep(WritesNothing, frame(destination), frame(a), frame(b), params, 2.0, 0.5), "");
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(destination[static_cast<std::size_t>(row * 4 + x)], x < 3 ? a[static_cast<std::size_t>(row * 4 + x)] : 0xEE)
                << row << "," << x;
    for (std::size_t i = 12; i < destination.size(); ++i)
        EXPECT_EQ(destination[i], (i - 12) % 3 < 2 ? a[i] : 0xEE) << i;
    EXPECT_EQ(segue_host::RenderStep(WritesTheParams, frame(destination), frame(a), frame(b), params, 9.0, 4.0), "");
    EXPECT_EQ(destination[0], 9);
    EXPECT_EQ(destination[1], 4);
    EXPECT_EQ(segue_host::RenderStep(ThrowsBadAlloc, frame(destination), frame(a), frame(b), params, 1.0, 0.0),
              "std::bad_alloc");
    EXPECT_EQ(segue_host::RenderStep(ThrowsAnInt, frame(destination), frame(a), frame(b), params, 1.0, 0.0),
              "an exception of unknown type");
}
