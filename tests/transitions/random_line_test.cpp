#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <limits>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/fresh_thread.h"
#include "support/plugin_loader.h"
#include "support/test_frames.h"
#include "transitions/easing.h"
#include "transitions/random_line.h"
#include "transitions/random_source.h"
#include "transitions/renderers.h"
#include "transitions/sample_math.h"

namespace {

using segue_test::Geometry;
using segue_test::MakeParams;
using segue_test::OnFreshThread;
using segue_test::TestFrame;

// The sequence every thread draws from its start.
class Sequence {
public:
    int32_t Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_ = 1;
};

double EasedTwice(double position, double duration) {
    return segue::EaseSmooth(segue::EaseSine(position, duration), duration);
}

enum class Lines { kRows, kColumns };

struct Renderer {
    const char* name;
    TransRenderProc render;
    Lines lines;
};

const Renderer kCoreRenderers[] = {
    {"h_random_line", segue::RenderHRandomLine, Lines::kRows},
    {"v_random_line", segue::RenderVRandomLine, Lines::kColumns},
};

// What the destination must hold after one call: every sample of the picture
// and of its chroma area copied from B where its line shows B, else from A;
// padding as it was. A chroma row (column) follows the even luma line above
// (left of) it.
TestFrame ExpectedFrame(const TestFrame& before, const TestFrame& a, const TestFrame& b, Lines lines,
                        const std::vector<bool>& showsB) {
    TestFrame expected(before);
    for (int32_t y = 0; y < before.height(); ++y) {
        for (int32_t x = 0; x < before.width(); ++x) {
            const bool fromB = showsB[lines == Lines::kRows ? y : x];
            expected.Y(y, x) = (fromB ? b : a).Y(y, x);
            if (y % 2 == 0 && x % 2 == 0) {
                expected.U(y / 2, x / 2) = (fromB ? b : a).U(y / 2, x / 2);
                expected.V(y / 2, x / 2) = (fromB ? b : a).V(y / 2, x / 2);
            }
        }
    }
    return expected;
}

void ExpectSamePlanes(const TestFrame& actual, const TestFrame& expected) {
    EXPECT_EQ(actual.LumaPlane(), expected.LumaPlane());
    EXPECT_EQ(actual.UPlane(), expected.UPlane());
    EXPECT_EQ(actual.VPlane(), expected.VPlane());
    EXPECT_EQ(actual.DamagedGuard(), "");
}

TEST(RandomSource, FirstValuesOnAFreshThread) {
    OnFreshThread([] {
        // The C library's generator, reseeded, must not be what we draw from.
        std::srand(12345);
        (void)std::rand();
        const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
        for (int32_t value : expected) EXPECT_EQ(segue::NextRandom(), value);
    });
}

TEST(RandomSource, BatchDrawsContinueTheThreadsSequence) {
    OnFreshThread([] {
        Sequence model;
        EXPECT_EQ(segue::NextRandom(), model.Next());
        std::vector<int32_t> batch(1500);
        segue::NextRandoms(batch.data(), static_cast<int32_t>(batch.size()));
        for (int32_t value : batch) ASSERT_EQ(value, model.Next());
        segue::NextRandoms(batch.data(), 0);
        EXPECT_EQ(segue::NextRandom(), model.Next());
    });
}

// The value 0 .. 1000 of a draw 0 .. 32767, rounded to the nearest: on
// either side of a rounding step, and the worked examples' draws.
TEST(RandomLine, ValueOfADrawIsItsShareOf1000Rounded) {
    const struct {
        int32_t draw;
        int32_t value;
    } cases[] = {{0, 0},       {16, 0},       {17, 1},       {41, 1},      {6334, 193},   {16367, 499},
                 {16368, 500}, {18467, 564},  {26500, 809},  {32750, 999}, {32751, 1000}, {32767, 1000}};
    for (const auto& c : cases) EXPECT_EQ(segue::LineValue(c.draw), c.value) << "draw " << c.draw;
}

TEST(RandomLine, CutSplitsTheRawDrawsWhereTheirValuePassesTheThreshold) {
    for (int32_t threshold : {INT32_MIN, -1, 0, 1, 250, 499, 500, 501, 999, 1000, 1001}) {
        const int32_t cut = segue::LineCut(threshold);
        for (int32_t r = 0; r <= 32767; ++r)
            ASSERT_EQ(r <= cut, segue::LineValue(r) <= threshold) << "threshold " << threshold << ", draw " << r;
    }
}

TEST(RandomSource, ThreadsDrawIndependentSequencesEachFromOne) {
    // The first thread stops half way while the second draws; if they shared
    // a state the first would resume past the second's draws.
    constexpr int kDraws = 1000;
    std::promise<void> firstHalfDone, secondDone;
    std::vector<int32_t> first, second;
    std::thread t1([&] {
        for (int i = 0; i < kDraws / 2; ++i) first.push_back(segue::NextRandom());
        firstHalfDone.set_value();
        secondDone.get_future().wait();
        for (int i = kDraws / 2; i < kDraws; ++i) first.push_back(segue::NextRandom());
    });
    std::thread t2([&] {
        firstHalfDone.get_future().wait();
        for (int i = 0; i < kDraws; ++i) second.push_back(segue::NextRandom());
        secondDone.set_value();
    });
    t1.join();
    t2.join();

    Sequence model;
    std::vector<int32_t> expected;
    for (int i = 0; i < kDraws; ++i) expected.push_back(model.Next());
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

// The worked examples: at half duration (T = 500) the draws 41, 18467, 6334
// and 26500 give values 1, 564, 193 and 809, so lines 0 and 2 show B; the
// next call draws 19169, 15724, 11478 and 29358 (585, 480, 350, 896), so
// lines 1 and 2 show B. The second call is what shows that the first made
// exactly four draws, also for "v_random_line" on a frame 2 columns wide
// with pitch 4 (only the first two entries of each call are used).
struct WorkedExample {
    int renderer;  // index into kCoreRenderers
    Geometry g;
    double duration, position;
    std::vector<bool> firstShowsB, secondShowsB;
    // After the second call, spelled out for an odd line: the luma sample
    // (y, x) is B's, but its chroma sample (r, c) came from the even line
    // before it, which showed A.
    int32_t y, x, r, c;
};

const WorkedExample kWorkedExamples[] = {
    {0, {3, 4, 5, 3}, 2, 1, {true, false, true, false}, {false, true, true, false}, 1, 0, 0, 0},
    {1, {2, 3, 4, 2}, 30, 15, {true, false}, {false, true}, 2, 1, 1, 0},
};

void PrintTo(const WorkedExample& e, std::ostream* out) { *out << kCoreRenderers[e.renderer].name; }

class WorkedExampleTest : public ::testing::TestWithParam<std::tuple<WorkedExample, bool>> {
protected:
    void SetUp() override {
        if (std::get<1>(GetParam())) {
            ASSERT_TRUE(plugin.loaded()) << plugin.error();
        }
    }
    segue_test::LoadedPlugin plugin;
};

TEST_P(WorkedExampleTest, TwoCallsOnAFreshThread) {
    const WorkedExample& e = std::get<0>(GetParam());
    const TransRenderProc render = std::get<1>(GetParam()) ? plugin.getTransInfo(2 + e.renderer)->render
                                                           : kCoreRenderers[e.renderer].render;
    const Lines lines = kCoreRenderers[e.renderer].lines;
    OnFreshThread([&] {
        std::mt19937 rng(4 + static_cast<uint32_t>(e.renderer));
        const TestFrame a(e.g, rng), b(e.g, rng);
        TestFrame dst(e.g, rng);
        for (const std::vector<bool>& showsB : {e.firstShowsB, e.secondShowsB}) {
            const TestFrame before(dst);
            TransParams params = MakeParams(e.duration, e.position);
            render(dst.get(), a.get(), b.get(), &params);
            EXPECT_EQ(params.position, EasedTwice(e.position, e.duration));
            ExpectSamePlanes(dst, ExpectedFrame(before, a, b, lines, showsB));
        }
        EXPECT_EQ(dst.Y(e.y, e.x), b.Y(e.y, e.x));
        EXPECT_EQ(dst.U(e.r, e.c), a.U(e.r, e.c));
        EXPECT_EQ(dst.V(e.r, e.c), a.V(e.r, e.c));
    });
}

INSTANTIATE_TEST_SUITE_P(CoreAndPlugin, WorkedExampleTest,
                         ::testing::Combine(::testing::ValuesIn(kWorkedExamples), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<WorkedExample, bool>>& param) {
                             return std::string(kCoreRenderers[std::get<0>(param.param).renderer].name) +
                                    (std::get<1>(param.param) ? "_ThroughTheTable" : "_Direct");
                         });

// T across the transition, for several durations. Enough lines are drawn that
// values T and T + 1 both occur, so a threshold off by one shows.
TEST(RandomLine, ThresholdFollowsThePositionEasedTwice) {
    struct Case {
        double fraction;
        int32_t threshold;
    };
    const Case cases[] = {
        {0, 0},     {0.12, 0},  {0.15, 1},  {0.2, 7},   {0.25, 23},  {0.3, 60},    {0.4, 224},
        {0.5, 500}, {0.6, 776}, {0.7, 940}, {0.75, 977}, {0.8, 993}, {0.85, 999}, {0.88, 1000},
        {1, 1000},
    };
    constexpr int32_t kLines = 20000;
    std::vector<int32_t> values;
    Sequence model;
    for (int32_t i = 0; i < kLines; ++i) values.push_back(segue::LineValue(model.Next()));

    for (const Renderer& renderer : kCoreRenderers) {
        const Geometry g = renderer.lines == Lines::kRows ? Geometry{1, kLines, 0, 0} : Geometry{kLines, 1, 0, 0};
        for (double duration : {1.0, 30.0, 0.4}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << renderer.name << " duration " << duration << " fraction "
                                                  << c.fraction);
                const int32_t t = c.threshold;
                if (t < 1000) {
                    ASSERT_NE(std::find(values.begin(), values.end(), t), values.end());
                    ASSERT_NE(std::find(values.begin(), values.end(), t + 1), values.end());
                }
                const double position = c.fraction * duration;
                TransParams planned = MakeParams(duration, position);
                EXPECT_EQ(segue::PlanRandomLines(&planned), t);
                EXPECT_EQ(planned.position, EasedTwice(position, duration));
                OnFreshThread([&] {
                    std::mt19937 rng(6);
                    const TestFrame a(g, 0, rng), b(g, 255, rng);
                    TestFrame dst(g, 128, rng);
                    TransParams params = MakeParams(duration, position);
                    renderer.render(dst.get(), a.get(), b.get(), &params);
                    EXPECT_EQ(params.position, EasedTwice(position, duration));
                    int32_t wrong = 0;
                    for (int32_t i = 0; i < kLines; ++i) {
                        const uint8_t sample = renderer.lines == Lines::kRows ? dst.Y(i, 0) : dst.Y(0, i);
                        if (sample != (values[i] <= t ? 255 : 0)) ++wrong;
                    }
                    EXPECT_EQ(wrong, 0);
                });
            }
        }
    }
}

// A long-lived thread renders frames of both kinds in turn, on a frame with
// odd sizes and padding, sometimes with the record left as the last call
// left it; every frame must match its line choices byte for byte.
TEST(RandomLine, FramesInSequenceCopyEachLineFromAOrB) {
    OnFreshThread([] {
        std::mt19937 rng(7);
        const Geometry g{7, 5, 10, 6};
        const TestFrame a(g, rng), b(g, rng);
        TestFrame dst(g, rng);
        Sequence model;
        struct Step {
            int renderer;
            double position;  // NaN: keep what the record holds
        };
        const double keep = std::numeric_limits<double>::quiet_NaN();
        const Step steps[] = {{0, 12}, {1, 11}, {1, keep}, {0, 18}, {0, keep}, {1, 9}, {0, 15}, {1, 21}};
        TransParams params = MakeParams(30, 0);
        for (const Step& step : steps) {
            const Renderer& renderer = kCoreRenderers[step.renderer];
            SCOPED_TRACE(::testing::Message() << renderer.name << " at " << step.position);
            if (!std::isnan(step.position)) params.position = step.position;
            const double eased = EasedTwice(params.position, params.duration);
            const int32_t t = segue::RoundToInt((1000.0 * eased) / params.duration);
            const int32_t draws = renderer.lines == Lines::kRows ? g.height : g.pitchY;
            std::vector<bool> showsB;
            for (int32_t i = 0; i < draws; ++i) showsB.push_back(segue::LineValue(model.Next()) <= t);

            const TestFrame before(dst);
            renderer.render(dst.get(), a.get(), b.get(), &params);
            EXPECT_EQ(params.position, eased);
            ExpectSamePlanes(dst, ExpectedFrame(before, a, b, renderer.lines, showsB));
        }
        EXPECT_EQ(segue::NextRandom(), model.Next());
    });
}

TEST(RandomLine, SecondCallWithTheRecordUnchangedEasesAgain) {
    for (const Renderer& renderer : kCoreRenderers) {
        std::mt19937 rng(8);
        const Geometry g{4, 4, 0, 0};
        const TestFrame a(g, rng), b(g, rng);
        TestFrame dst(g, rng);
        TransParams params = MakeParams(2, 1.4);
        renderer.render(dst.get(), a.get(), b.get(), &params);
        EXPECT_EQ(params.position, EasedTwice(1.4, 2)) << renderer.name;
        renderer.render(dst.get(), a.get(), b.get(), &params);
        EXPECT_EQ(params.position, EasedTwice(EasedTwice(1.4, 2), 2)) << renderer.name;
    }
}

// Timing outside the host's contract: no crash, the usual number of draws,
// and every line shows A (NaN thresholds) or B (a threshold far above 1000).
TEST(RandomLine, TimingOutsideTheContractStillMakesEveryDraw) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double duration, position;
        bool allB;
    };
    const Case cases[] = {
        {1, nan, false}, {nan, 0.5, false}, {0, 0, false},   {0, 1, false}, {1, inf, false},
        {inf, 1, false}, {1, 1e300, false}, {1, 2, false}, {1, -1, true},
    };
    for (const Renderer& renderer : kCoreRenderers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << renderer.name << " " << c.duration << " " << c.position);
            OnFreshThread([&] {
                std::mt19937 rng(9);
                const Geometry g{3, 3, 4, 2};
                const TestFrame a(g, rng), b(g, rng);
                TestFrame dst(g, rng);
                const TestFrame before(dst);
                TransParams params = MakeParams(c.duration, c.position);
                renderer.render(dst.get(), a.get(), b.get(), &params);
                const int32_t draws = renderer.lines == Lines::kRows ? g.height : g.pitchY;
                ExpectSamePlanes(dst, ExpectedFrame(before, a, b, renderer.lines, std::vector<bool>(4, c.allB)));
                Sequence model;
                for (int32_t i = 0; i < draws; ++i) model.Next();
                EXPECT_EQ(segue::NextRandom(), model.Next());
            });
        }
    }
}

TEST(RandomLine, ColumnTableSizeRefusesWhatTheSizeTypeCannotHold) {
    const std::size_t max32 = std::numeric_limits<uint32_t>::max();
    EXPECT_EQ(segue::ColumnTableBytes(0, SIZE_MAX), 0u);
    EXPECT_EQ(segue::ColumnTableBytes(640, SIZE_MAX), 2560u);
    // A 32-bit size type: the largest table that fits, and the first that
    // does not.
    EXPECT_EQ(segue::ColumnTableBytes(0x3FFFFFFF, max32), 0xFFFFFFFCu);
    EXPECT_THROW(segue::ColumnTableBytes(0x40000000, max32), std::bad_alloc);
    EXPECT_THROW(segue::ColumnTableBytes(INT32_MAX, max32), std::bad_alloc);
    if (sizeof(std::size_t) > 4) {
        EXPECT_EQ(segue::ColumnTableBytes(INT32_MAX, SIZE_MAX), static_cast<std::size_t>(INT32_MAX) * 4);
    }
    // A negative pitch must not wrap into a huge size.
    EXPECT_THROW(segue::ColumnTableBytes(-1, SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(segue::ColumnTableBytes(INT32_MIN, SIZE_MAX), std::bad_alloc);
}

// A table that cannot be allocated: the eased position is already stored,
// but nothing has been drawn or written.
void ExpectFailedAllocation(int32_t pitchY) {
    OnFreshThread([pitchY] {
        std::mt19937 rng(10);
        const Geometry g{4, 2, 0, 0};
        const TestFrame a(g, rng), b(g, rng);
        TestFrame dst(g, rng);
        const TestFrame before(dst);
        dst.get()->pitchY = pitchY;
        TransParams params = MakeParams(3, 1);
        EXPECT_THROW(segue::RenderVRandomLine(dst.get(), a.get(), b.get(), &params), std::bad_alloc);
        dst.get()->pitchY = g.width;
        EXPECT_EQ(params.position, EasedTwice(1, 3));
        ExpectSamePlanes(dst, before);
        EXPECT_EQ(segue::NextRandom(), 41);
    });
}

TEST(RandomLine, NegativePitchFailsAsAnUnrepresentableTable) {
    ExpectFailedAllocation(-1);
    ExpectFailedAllocation(INT32_MIN);
}

TEST(RandomLine, PitchWhoseTableOverflowsTheSizeTypeFailsBeforeAnyDraw) {
    if (sizeof(std::size_t) > 4) GTEST_SKIP() << "every int32 pitch times 4 fits a 64-bit size";
    ExpectFailedAllocation(0x40000000);
    ExpectFailedAllocation(INT32_MAX);
}

}  // namespace
