// Sixteen threads render every transition of the table at once from shared
// frames A and B, each into its own destination with its own timing record. Each
// thread's frames must be exactly what the same sequence gives on a thread
// of its own, random lines included (their state is per thread), and the
// trace sink must come up once when every thread sends its first message at
// the same moment. Run under ThreadSanitizer this also proves the absence of
// data races.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/plugin_loader.h"
#include "support/test_frames.h"
#include "support/trace_directory.h"

namespace {

using segue_test::Geometry;
using segue_test::TestFrame;

constexpr int kThreads = 16;
constexpr int kFramesPerTransition = 64;

// The shared sources; every thread's picture is a part of them, addressed
// with their pitches.
constexpr Geometry kShared{161, 91, 176, 88};

uint64_t Digest(const std::vector<uint8_t>& bytes, uint64_t digest) {
    for (uint8_t byte : bytes) digest = (digest ^ byte) * 1099511628211ull;
    return digest;
}

struct ThreadResult {
    std::vector<uint64_t> frames;  // one digest of destination and position per call
    uint64_t traceCount = 0;
    uint64_t traceDigest = 0;
};

using TraceQuery = uint64_t (*)();

class ConcurrentRendering : public ::testing::Test {
protected:
    // The recording trace library as "Quillon.Dll" in a directory of its
    // own, made the temporary-files directory before the plug-in sends its
    // first message.
    void SetUp() override {
        ASSERT_FALSE(traceDirectory.tmpdir().empty());
        traceDirectory.Install(SEGUE_TRACE_RECORDER_PATH, 0700);
        plugin = std::make_unique<segue_test::LoadedPlugin>();
        ASSERT_TRUE(plugin->loaded()) << plugin->error();
        rows = plugin->getTransCount();
        ASSERT_GT(rows, 0);
        for (int row = 0; row < rows; ++row)
            if (segue_test::Narrow(plugin->getTransInfo(row)->name) == "drop_bounce") firstRow = row;
        ASSERT_GE(firstRow, 0) << "no drop_bounce row";
    }

    // The whole sequence of thread `index`: every frame renders every row of
    // the table, drop_bounce (the one that sends trace messages) first, so
    // that the first call of every thread sends a trace message. `start` is waited for before that first call.
    ThreadResult RunSequence(int index, const TestFrame& a, const TestFrame& b, std::atomic<int>* start) {
        const Geometry g{kShared.width - 3 * index, kShared.height - 2 * index, kShared.pitchY, kShared.pitchUV};
        std::mt19937 rng(1000 + index);
        TestFrame dst(g, rng);
        TransParams params = segue_test::MakeParams(index % 4 == 0 ? 30.0 : 1.0 + 0.37 * index, 0);
        const double duration = params.duration;
        std::vector<TransFrame> sources{*a.get(), *b.get()};
        for (TransFrame& source : sources) {
            source.width = g.width;
            source.height = g.height;
        }

        if (start != nullptr) {
            start->fetch_add(1);
            while (start->load() < kThreads) std::this_thread::yield();
        }
        ThreadResult result;
        for (int frame = 0; frame < kFramesPerTransition; ++frame) {
            // Each thread walks the transition in its own order.
            const int step = (frame * (2 * index + 1)) % kFramesPerTransition;
            for (int t = 0; t < rows; ++t) {
                const int row = (firstRow + t) % rows;
                params.position = duration * step / (kFramesPerTransition - 1);
                plugin->getTransInfo(row)->render(dst.get(), &sources[0], &sources[1], &params);
                uint64_t digest = Digest(dst.LumaPlane(), 14695981039346656037ull);
                digest = Digest(dst.UPlane(), digest);
                digest = Digest(dst.VPlane(), digest);
                uint64_t position;
                std::memcpy(&position, &params.position, sizeof position);
                result.frames.push_back(digest ^ position);
            }
        }
        return result;
    }

    segue_test::TraceDirectory traceDirectory;
    std::unique_ptr<segue_test::LoadedPlugin> plugin;
    int rows = 0;       // of the loaded table
    int firstRow = -1;  // drop_bounce's
    TraceQuery recorderCount = nullptr;
    TraceQuery recorderDigest = nullptr;
};

TEST_F(ConcurrentRendering, EachThreadGetsWhatItWouldGetAlone) {
    std::mt19937 rng(77);
    const TestFrame a(kShared, rng), b(kShared, rng);
    const std::vector<uint8_t> aBefore = a.LumaPlane(), bBefore = b.LumaPlane();
    const std::vector<uint8_t> aChroma = a.UPlane(), bChroma = b.VPlane();

    // The recorder is reached once the sink has loaded it, after the
    // renders; each thread then reads its own counters.
    std::vector<ThreadResult> together(kThreads);
    {
        std::atomic<int> start{0};
        std::atomic<int> done{0};
        std::atomic<bool> queriesReady{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                together[i] = RunSequence(i, a, b, &start);
                done.fetch_add(1);
                while (!queriesReady.load()) std::this_thread::yield();
                if (recorderCount != nullptr) {
                    together[i].traceCount = recorderCount();
                    together[i].traceDigest = recorderDigest();
                }
            });
        }
        while (done.load() < kThreads) std::this_thread::yield();
        void* recorder = dlopen(traceDirectory.TraceFile().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (recorder != nullptr) {
            recorderCount = reinterpret_cast<TraceQuery>(dlsym(recorder, "TraceRecorderThreadCount"));
            recorderDigest = reinterpret_cast<TraceQuery>(dlsym(recorder, "TraceRecorderThreadDigest"));
        }
        queriesReady.store(true);
        for (std::thread& thread : threads) thread.join();
        ASSERT_NE(recorder, nullptr) << "the plug-in did not load the trace library";
        ASSERT_NE(recorderCount, nullptr);
        ASSERT_NE(recorderDigest, nullptr);
        dlclose(recorder);
    }

    EXPECT_EQ(a.LumaPlane(), aBefore);
    EXPECT_EQ(b.LumaPlane(), bBefore);
    EXPECT_EQ(a.UPlane(), aChroma);
    EXPECT_EQ(b.VPlane(), bChroma);

    for (int i = 0; i < kThreads; ++i) {
        ThreadResult alone;
        std::thread thread([&] {
            alone = RunSequence(i, a, b, nullptr);
            alone.traceCount = recorderCount();
            alone.traceDigest = recorderDigest();
        });
        thread.join();
        ASSERT_EQ(together[i].frames.size(), alone.frames.size());
        for (std::size_t call = 0; call < alone.frames.size(); ++call) {
            ASSERT_EQ(together[i].frames[call], alone.frames[call])
                << "thread " << i << ", frame " << call / rows << ", table row "
                << (firstRow + call % rows) % rows;
        }
        EXPECT_EQ(together[i].traceCount, static_cast<uint64_t>(kFramesPerTransition)) << "thread " << i;
        EXPECT_EQ(alone.traceCount, static_cast<uint64_t>(kFramesPerTransition)) << "thread " << i;
        EXPECT_EQ(together[i].traceDigest, alone.traceDigest) << "thread " << i;
    }
    std::cout << kThreads << " threads, " << kFramesPerTransition << " frames of each of " << rows
              << " transitions per thread: " << kThreads * kFramesPerTransition * rows << " renders\n";
}

}  // namespace
