// Every kernel at every CPU level the machine has, against the scalar
// references: random planes and geometries, guard bytes around every plane
// and row, positions across the whole transition. The seed is printed; set
// SEGUE_TEST_SEED to repeat a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/cpu_levels.h"
#include "support/fresh_thread.h"
#include "support/test_frames.h"
#include "support/transition_cases.h"
#include "transitions/copy_row_kernels.h"
#include "transitions/cpu.h"
#include "transitions/fade_kernels.h"
#include "transitions/random_line_kernels.h"
#include "transitions/random_source.h"
#include "transitions/wave.h"
#include "transitions/wave_kernels.h"

namespace {

using segue_test::CpuLevel;
using segue_test::Geometry;
using segue_test::MakeParams;
using segue_test::TestFrame;
using segue_test::TransitionCase;

uint32_t Seed() {
    static const uint32_t seed = [] {
        const char* env = std::getenv("SEGUE_TEST_SEED");
        const uint32_t s = env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 0)) : std::random_device{}();
        std::printf("kernel tests: SEGUE_TEST_SEED=%u\n", s);
        return s;
    }();
    return seed;
}

class Kernels : public ::testing::Test {
protected:
    void TearDown() override { segue::SetCpuMask(segue::kCpuFlagsAll); }
    std::mt19937 rng_{Seed()};
};

std::string Where(const CpuLevel& level, uint32_t seed) {
    return std::string("level ") + level.name + ", SEGUE_TEST_SEED=" + std::to_string(seed);
}

// ---------------------------------------------------------------------------
// Row kernels against their C versions.

// A row of n samples at a random misalignment, with guard bytes after it.
struct Row {
    static constexpr int32_t kGuard = 32;
    std::vector<uint8_t> bytes;
    int32_t offset;
    Row(int32_t n, std::mt19937& rng) : bytes(static_cast<std::size_t>(n) + 2 * kGuard + 16), offset(kGuard + static_cast<int32_t>(rng() % 16)) {
        for (uint8_t& v : bytes) v = static_cast<uint8_t>(rng());
    }
    uint8_t* data() { return bytes.data() + offset; }
};

TEST_F(Kernels, BlendRowIsExactForEverySamplePairAndWeightPair) {
    // All 65536 (a, b) pairs in one row, for every weight pair the fade and
    // the drop's seam use: wa + wb is 255 or 256.
    std::vector<uint8_t> a(65536), b(65536), want(65536), got(65536);
    for (int32_t i = 0; i < 65536; ++i) {
        a[i] = static_cast<uint8_t>(i);
        b[i] = static_cast<uint8_t>(i >> 8);
    }
    for (const CpuLevel& level : segue_test::CpuLevels()) {
        segue::FadeDsp dsp;
        segue::InitFadeDsp(dsp, level.mask);
        for (int32_t wa = 0; wa <= 255; ++wa) {
            for (int32_t wb : {255 - wa, 256 - wa}) {
                if (wb > 255) continue;
                segue::BlendRow_c(want.data(), a.data(), b.data(), 65536, wa, wb);
                for (segue::BlendRowFn blend : {dsp.blend_row, dsp.blend_row_stream}) {
                    std::fill(got.begin(), got.end(), 0);
                    blend(got.data(), a.data(), b.data(), 65536, wa, wb);
                    ASSERT_EQ(want, got) << level.name << " wa " << wa << " wb " << wb;
                }
            }
        }
    }
}

TEST_F(Kernels, WeightedBlendRowIsExactForEverySamplePairAndWeight) {
    std::vector<uint8_t> a(65536), b(65536), w(65536), want(65536), got(65536);
    for (int32_t i = 0; i < 65536; ++i) {
        a[i] = static_cast<uint8_t>(i);
        b[i] = static_cast<uint8_t>(i >> 8);
    }
    for (const CpuLevel& level : segue_test::CpuLevels()) {
        segue::WaveDsp dsp;
        segue::InitWaveDsp(dsp, level.mask);
        for (int32_t weight = 0; weight <= 255; ++weight) {
            std::fill(w.begin(), w.end(), static_cast<uint8_t>(weight));
            segue::WeightedBlendRow_c(want.data(), a.data(), b.data(), w.data(), 65536);
            for (segue::WeightedBlendRowFn blend : {dsp.blend_row, dsp.blend_row_stream}) {
                std::fill(got.begin(), got.end(), 0);
                blend(got.data(), a.data(), b.data(), w.data(), 65536);
                ASSERT_EQ(want, got) << level.name << " weight " << weight;
            }
        }
    }
}

TEST_F(Kernels, RowKernelsMatchAtEveryLengthAndAlignmentAndStayInTheirRow) {
    const uint32_t seed = Seed();
    for (const CpuLevel& level : segue_test::CpuLevels()) {
        SCOPED_TRACE(Where(level, seed));
        segue::FadeDsp fade;
        segue::SelectDsp select;
        segue::CopyDsp copy;
        segue::WaveDsp wave;
        segue::InitFadeDsp(fade, level.mask);
        segue::InitSelectDsp(select, level.mask);
        segue::InitCopyDsp(copy, level.mask);
        segue::InitWaveDsp(wave, level.mask);
        for (int32_t n = 0; n <= 300; ++n) {
            Row a(n, rng_), b(n, rng_), weight(n, rng_), mask(n, rng_), want(n, rng_);
            for (int32_t i = 0; i < n; ++i) mask.data()[i] = (rng_() & 1) ? 0xFF : 0x00;
            const int32_t wa = static_cast<int32_t>(rng_() % 256), wb = static_cast<int32_t>(rng_() % 256);
            Row got = want;
            // got as want, guards included, but with every byte of the row
            // wrong: for kernels run after another one already matched.
            const auto spoil = [&] {
                got = want;
                for (int32_t i = 0; i < n; ++i) got.data()[i] = static_cast<uint8_t>(~want.data()[i]);
            };

            segue::BlendRow_c(want.data(), a.data(), b.data(), n, wa, wb);
            fade.blend_row(got.data(), a.data(), b.data(), n, wa, wb);
            ASSERT_EQ(want.bytes, got.bytes) << "blend, n " << n;
            spoil();
            fade.blend_row_stream(got.data(), a.data(), b.data(), n, wa, wb);
            ASSERT_EQ(want.bytes, got.bytes) << "streaming blend, n " << n;

            segue::SelectRow_c(want.data(), a.data(), b.data(), mask.data(), n);
            select.select_row(got.data(), a.data(), b.data(), mask.data(), n);
            ASSERT_EQ(want.bytes, got.bytes) << "select, n " << n;
            spoil();
            select.select_row_stream(got.data(), a.data(), b.data(), mask.data(), n);
            ASSERT_EQ(want.bytes, got.bytes) << "streaming select, n " << n;

            segue::CopyRow_c(want.data(), b.data(), n);
            spoil();
            copy.copy_row_stream(got.data(), b.data(), n);
            ASSERT_EQ(want.bytes, got.bytes) << "streaming copy, n " << n;

            segue::WeightedBlendRow_c(want.data(), a.data(), b.data(), weight.data(), n);
            wave.blend_row(got.data(), a.data(), b.data(), weight.data(), n);
            ASSERT_EQ(want.bytes, got.bytes) << "weighted blend, n " << n;
            spoil();
            wave.blend_row_stream(got.data(), a.data(), b.data(), weight.data(), n);
            ASSERT_EQ(want.bytes, got.bytes) << "streaming weighted blend, n " << n;

            segue::ReverseRow_c(want.data(), a.data(), n);
            wave.reverse_row(got.data(), a.data(), n);
            ASSERT_EQ(want.bytes, got.bytes) << "reverse, n " << n;

            // A source of exactly 2 n - 1 bytes, so that the sanitizer builds
            // catch a read past the last even byte.
            std::vector<uint8_t> source(n > 0 ? 2 * static_cast<std::size_t>(n) - 1 : 0);
            for (uint8_t& v : source) v = static_cast<uint8_t>(rng_());
            segue::EvenBytes_c(want.data(), source.data(), n);
            wave.even_bytes(got.data(), source.data(), n);
            ASSERT_EQ(want.bytes, got.bytes) << "even bytes, n " << n;
        }
    }
}

TEST_F(Kernels, TransposedBlocksMatchAtEveryPitchAndStayInTheirBlock) {
    const uint32_t seed = Seed();
    for (const CpuLevel& level : segue_test::CpuLevels()) {
        SCOPED_TRACE(Where(level, seed));
        segue::WaveDsp wave;
        segue::InitWaveDsp(wave, level.mask);
        for (std::ptrdiff_t pitch = 16; pitch <= 40; ++pitch) {
            // Source and destination blocks inside larger random areas, so
            // that a byte written outside the block, or taken from the
            // wrong place, shows.
            const std::ptrdiff_t srcPitch = pitch + static_cast<std::ptrdiff_t>(rng_() % 8);
            Row src(static_cast<int32_t>(16 * srcPitch), rng_), want(static_cast<int32_t>(16 * pitch), rng_);
            Row got = want;
            segue::Transpose16_c(want.data(), pitch, src.data(), srcPitch);
            wave.transpose16(got.data(), pitch, src.data(), srcPitch);
            ASSERT_EQ(want.bytes, got.bytes) << "pitch " << pitch << ", source pitch " << srcPitch;
            for (int i = 0; i < 16; ++i)
                for (int j = 0; j < 16; ++j)
                    ASSERT_EQ(got.data()[i * pitch + j], src.data()[j * srcPitch + i]) << i << ", " << j;
        }
    }
}

TEST_F(Kernels, WaveWeightsEqualTheStdSinWeightsAcrossShapesAndDistances) {
    const uint32_t seed = Seed();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const CpuLevel& level : segue_test::CpuLevels()) {
        SCOPED_TRACE(Where(level, seed));
        segue::WaveDsp dsp;
        segue::InitWaveDsp(dsp, level.mask);
        for (int round = 0; round < 3000; ++round) {
            // Shapes as the renderer plans them for a frame and a position
            // within the transition, plus a few that land on rounding
            // boundaries (phase and k 0: the weight is slope * w, a half for
            // every odd dx when slope is 0.5) or leave the vector sine's
            // domain.
            const int32_t width = 1 + static_cast<int32_t>(rng_() % 3500);
            const int32_t height = 1 + static_cast<int32_t>(rng_() % 3500);
            const double position = unit(rng_) * 4.0;
            const double duration = position + unit(rng_) * 2.0;
            segue::WaveShape shape = segue::PlanWave(width, height, duration, position).shape;
            if (round % 10 == 0) shape = {0.0, 0.0, 0.5};
            if (round % 10 == 1) shape.phase *= 1e5;
            if (round % 10 == 2) shape.slope = std::nan("");
            const int32_t n = static_cast<int32_t>(rng_() % 301);
            // Either from the far end inward, or from -dx0 outward (the
            // renderer's order).
            const int32_t dx0 = round % 3 == 0 ? -static_cast<int32_t>(rng_() % 2000)
                                               : n + static_cast<int32_t>(rng_() % 2000);
            const int32_t dy = static_cast<int32_t>(rng_() % 2000);
            Row want(n, rng_);
            Row got = want;
            segue::WaveWeights_c(want.data(), n, dx0, dy * dy, shape);
            dsp.weights(got.data(), n, dx0, dy * dy, shape);
            ASSERT_EQ(want.bytes, got.bytes) << "round " << round << " n " << n << " dx0 " << dx0 << " dy " << dy;
        }
    }
}

TEST_F(Kernels, WaveWeightsOnRoundingBoundariesFollowStdSin) {
    // With k = 0 every pixel has the sine of the phase, and the weight is
    // RoundToInt(((1 - sin phase) * slope) * dx) on the row dy = 0. A slope
    // with (1 - sin phase) * slope exactly m - 0.5 puts every odd dx on a
    // boundary, where a sine a few ulps or more off std::sin's rounds the
    // other way; the ulps around it land just beside the boundary.
    const uint32_t seed = Seed();
    std::uniform_real_distribution<double> phases(-60.0, 60.0);
    for (const CpuLevel& level : segue_test::CpuLevels()) {
        SCOPED_TRACE(Where(level, seed));
        segue::WaveDsp dsp;
        segue::InitWaveDsp(dsp, level.mask);
        int checked = 0;
        for (int round = 0; round < 4000; ++round) {
            const double phase = phases(rng_);
            const double a = 1 - std::sin(phase);
            if (a < 0.5) continue;
            const double target = static_cast<double>(rng_() % 10) + 0.5;
            double slope = target / a;
            for (int i = 0; i < 8 && (a * slope) != target; ++i)
                slope = std::nextafter(slope, (a * slope) < target ? 1e9 : -1e9);
            for (int ulps = static_cast<int>(rng_() % 5) - 2; ulps > 0; --ulps) slope = std::nextafter(slope, 1e9);
            for (int ulps = static_cast<int>(rng_() % 5) - 2; ulps < 0; ++ulps) slope = std::nextafter(slope, -1e9);
            const segue::WaveShape shape{phase, 0.0, slope};
            // dx up to 40, past the vector kernels' widest step, with
            // slope * w (below 800) within the vector sine's domain.
            const int32_t n = 1 + static_cast<int32_t>(rng_() % 40);
            Row want(n, rng_);
            Row got = want;
            segue::WaveWeights_c(want.data(), n, n, 0, shape);
            dsp.weights(got.data(), n, n, 0, shape);
            ASSERT_EQ(want.bytes, got.bytes) << "phase " << phase << " slope " << slope << " n " << n;
            ++checked;
        }
        EXPECT_GT(checked, 1000);
    }
}

// ---------------------------------------------------------------------------
// Whole frames: the table's procedures at every level against the scalar
// references.

struct Outcome {
    std::vector<uint8_t> y, u, v;
    std::string guard;
    double position;
    int32_t nextDraw;
};

// Renders on a fresh thread, so that the random-line transitions start from
// the same random state in both runs: `warmDraws` draws first, then the
// frame; the draw that would come next is kept to compare how many the call
// made.
Outcome RenderOnFreshThread(TransRenderProc render, const TestFrame& dstBefore, const TestFrame& a,
                            const TestFrame& b, const TransParams& params, int warmDraws) {
    Outcome out;
    segue_test::OnFreshThread([&] {
        TestFrame dst(dstBefore);
        TransParams p = params;
        for (int i = 0; i < warmDraws; ++i) segue::NextRandom();
        render(dst.get(), a.get(), b.get(), &p);
        out.y = dst.LumaPlane();
        out.u = dst.UPlane();
        out.v = dst.VPlane();
        out.guard = dst.DamagedGuard();
        out.position = p.position;
        out.nextDraw = segue::NextRandom();
    });
    return out;
}

void ExpectSameFrame(const TransitionCase& t, const TestFrame& a, const TestFrame& b, const TestFrame& dst,
                     double duration, double position, std::mt19937& rng) {
    const Geometry g{dst.width(), dst.height(), dst.pitchY(), dst.pitchUV()};
    const TransParams params = MakeParams(duration, position);
    const int warm = static_cast<int>(rng() % 5);
    const Outcome want = RenderOnFreshThread(t.reference, dst, a, b, params, warm);
    const Outcome got = RenderOnFreshThread(t.fast, dst, a, b, params, warm);
    const std::string what = std::string(t.name) + " " + std::to_string(g.width) + "x" + std::to_string(g.height) +
                             " pitches " + std::to_string(dst.pitchY()) + "/" + std::to_string(dst.pitchUV()) +
                             " duration " + std::to_string(duration) + " position " + std::to_string(position);
    ASSERT_EQ(want.guard, "") << what;
    ASSERT_EQ(got.guard, "") << what;
    ASSERT_TRUE(want.y == got.y) << what << ": luma differs";
    ASSERT_TRUE(want.u == got.u) << what << ": U differs";
    ASSERT_TRUE(want.v == got.v) << what << ": V differs";
    ASSERT_EQ(std::memcmp(&want.position, &got.position, sizeof(double)), 0) << what << ": position";
    ASSERT_EQ(want.nextDraw, got.nextDraw) << what << ": number of draws";
}

class Frames : public Kernels, public ::testing::WithParamInterface<TransitionCase> {};

double RandomPosition(double duration, std::mt19937& rng) {
    switch (rng() % 10) {
        case 0: return 0.0;
        case 1: return duration;
        // Outside the host's range, where every renderer still has a
        // defined outcome.
        case 2: return -0.25 * duration;
        case 3: return 1.5 * duration;
        default: return duration * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    }
}

TEST_P(Frames, MatchTheReferenceForWidthsUpTo300AndPaddedPitches) {
    const TransitionCase& t = GetParam();
    const uint32_t seed = Seed();
    for (const CpuLevel& level : segue_test::CpuLevels()) {
        SCOPED_TRACE(Where(level, seed));
        segue::SetCpuMask(level.mask);
        for (int32_t width = 1; width <= 300; ++width) {
            Geometry g;
            g.width = width;
            g.height = 1 + static_cast<int32_t>(rng_() % 24);
            g.pitchY = (rng_() % 3 == 0) ? 0 : width + static_cast<int32_t>(rng_() % 40);
            g.pitchUV = (rng_() % 3 == 0) ? 0 : (width + 1) / 2 + static_cast<int32_t>(rng_() % 24);
            const double duration = std::uniform_real_distribution<double>(0.25, 4.0)(rng_);
            const TestFrame a(g, rng_), b(g, rng_), dst(g, rng_);
            ExpectSameFrame(t, a, b, dst, duration, RandomPosition(duration, rng_), rng_);
        }
    }
}

TEST_P(Frames, MatchTheReferenceOnLargeFramesAcrossTheTransition) {
    const TransitionCase& t = GetParam();
    const uint32_t seed = Seed();
    // 2901x1001 with odd pitches is large enough for the streaming kernels
    // (kStreamingBytes), on rows that start at every alignment; 2049x1367
    // is too, with unpadded rows, which the random lines copy in runs.
    // 333x1201 is taller than wide, so that rows far from the centre reach
    // past every column of the nearer rows. 7x4101 has more rows than the
    // random lines draw in one band.
    const Geometry geometries[] = {{1920, 1080, 0, 0}, {1283, 723, 1344, 704}, {642, 481, 0, 0},
                                   {8193, 5, 8200, 4100}, {2901, 1001, 2917, 1459}, {333, 1201, 347, 0},
                                   {2049, 1367, 0, 0}, {7, 4101, 0, 0}};
    for (const Geometry& g : geometries) {
        const TestFrame a(g, rng_), b(g, rng_), dst(g, rng_);
        for (const CpuLevel& level : segue_test::CpuLevels()) {
            SCOPED_TRACE(Where(level, seed));
            segue::SetCpuMask(level.mask);
            for (double share : {0.0, 0.1, 0.25, 0.4, 0.5, 0.6, 0.8, 0.95, 1.0})
                ExpectSameFrame(t, a, b, dst, 2.0, 2.0 * share, rng_);
            // Long transitions, where the wave's disc grows far past the
            // frame and past 32-bit squares.
            for (double position : {40.0, 100.0, 3600.0}) ExpectSameFrame(t, a, b, dst, 3600.0, position, rng_);
        }
    }
}

// A long wave's disc grows past 32-bit squares (a radius of 46,341 pixels,
// 63 s at 1080p) and keeps covering the frame: its last frame is B over the
// picture and A in the row padding, on every fast path and the reference.
TEST_F(Kernels, ALongWaveEndsOnBAtEveryLevel) {
    const Geometry g{1920, 1080, 1936, 968};
    const TestFrame a(g, rng_), b(g, rng_);
    for (const CpuLevel& level : segue_test::CpuLevels()) {
        segue::SetCpuMask(level.mask);
        for (double duration : {80.0, 3600.0}) {
            for (TransRenderProc render : {segue::RenderWave, segue::RenderWaveReference}) {
                TestFrame dst(g, rng_);
                TransParams params = MakeParams(duration, duration);
                render(dst.get(), a.get(), b.get(), &params);
                ASSERT_EQ(dst.DamagedGuard(), "");
                int64_t wrong = 0;
                for (int32_t y = 0; y < g.height; ++y)
                    for (int32_t x = 0; x < g.pitchY; ++x)
                        wrong += dst.Y(y, x) != (x < g.width ? b : a).Y(y, x);
                for (int32_t r = 0; r < dst.chromaRows(); ++r)
                    for (int32_t c = 0; c < g.pitchUV; ++c) {
                        const TestFrame& source = c < g.width / 2 ? b : a;
                        wrong += dst.U(r, c) != source.U(r, c);
                        wrong += dst.V(r, c) != source.V(r, c);
                    }
                EXPECT_EQ(wrong, 0) << level.name << " duration " << duration
                                    << (render == segue::RenderWave ? " fast" : " reference");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transitions, Frames, ::testing::ValuesIn(segue_test::kTransitionCases),
                         [](const ::testing::TestParamInfo<TransitionCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
