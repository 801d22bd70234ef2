// What holds for every row of the transition table, through the loaded
// plug-in: each reads nothing but the destination's geometry, the planes and
// the timing, writes no record byte but the position it may store, and an
// empty picture gets no byte written. Each render runs on a fresh thread so
// that the random lines draw alike.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "support/fresh_thread.h"
#include "support/plugin_loader.h"
#include "support/test_frames.h"
#include "support/transition_cases.h"

namespace {

using segue_test::Geometry;
using segue_test::MakeParams;
using segue_test::OnFreshThread;
using segue_test::TestFrame;

// The parameter is a row index. A fatal assertion in SetUp keeps the test body from running, so
// the bodies use row without a null check.
class EveryTableRow : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        ASSERT_LT(GetParam(), plugin.getTransCount());
        row = plugin.getTransInfo(GetParam());
        ASSERT_NE(row, nullptr);
    }
    // The lambda holds references to the caller's objects, so OnFreshThread has to finish the
    // render before it returns; the caller then reads dst and params.
    void Render(TestFrame& dst, const TestFrame& a, const TestFrame& b, TransParams& params) const {
        OnFreshThread([&] { row->render(dst.get(), a.get(), b.get(), &params); });
    }
    segue_test::LoadedPlugin plugin;
    const TransInfo* row = nullptr;
    // Each test gets a new fixture, so its frames start from the same seed whichever tests ran
    // before.
    std::mt19937 rng{20261222};
};

TEST_P(EveryTableRow, IgnoresWhatItNeverReads) {
    const Geometry g{12, 10, 14, 8};
    TestFrame a(g, rng), b(g, rng);
    TestFrame clean(g, 0, rng);
    TransParams params = MakeParams(2, 1);
    Render(clean, a, b, params);

    // Same fill as clean, so bytes the renderer leaves alone also compare equal.
    TestFrame noisy(g, 0, rng);
    noisy.get()->reserved0 = 0xFFFFFFFFu;
    noisy.get()->reserved1 = 0x12345678u;
    // Changed only after the clean render, and only in the headers: the samples stay the same, so
    // a differing result means a source's size, pitch or reserved field was read.
    for (TestFrame* source : {&a, &b}) {
        source->get()->width = 3;
        source->get()->height = -7;
        source->get()->pitchY = 1;
        source->get()->pitchUV = 0;
        source->get()->reserved0 = 0xABCDEF01u;
        source->get()->reserved1 = 0x10FEDCBAu;
    }
    TransParams garbage = MakeParams(2, 1);
    std::memset(garbage.hostReserved, 0xFF, sizeof garbage.hostReserved);
    Render(noisy, a, b, garbage);

    EXPECT_TRUE(noisy.LumaPlane() == clean.LumaPlane());
    EXPECT_TRUE(noisy.UPlane() == clean.UPlane());
    EXPECT_TRUE(noisy.VPlane() == clean.VPlane());
    // Compared as bytes after both renders, since a row may replace the position with its eased
    // value.
    EXPECT_EQ(std::memcmp(&garbage.position, &params.position, sizeof(double)), 0);
}

TEST_P(EveryTableRow, LeavesTheTimingRecordUntouchedButThePositionItStores) {
    const Geometry g{16, 12, 0, 0};
    const TestFrame a(g, rng), b(g, rng);
    TestFrame dst(g, rng);
    TransParams params = MakeParams(3, 1.0 / 3.0);
    TransParams before;
    std::memcpy(&before, &params, sizeof params);
    Render(dst, a, b, params);
    // Covers the bytes ahead of position; position itself is checked below only for rows whose
    // footprint says they leave it alone.
    EXPECT_EQ(std::memcmp(&before, &params, offsetof(TransParams, position)), 0);
    if (!segue_test::FootprintOf(row->name).writesPosition) {
        EXPECT_EQ(std::memcmp(&before.position, &params.position, sizeof(double)), 0);
    }
}

TEST_P(EveryTableRow, EmptyPictureWritesNothing) {
    const Geometry g{4, 2, 0, 0};
    TestFrame a(g, rng), b(g, rng), dst(g, rng);
    const TestFrame before(dst);
    // Only the header shrinks; the planes keep their 4 x 2 samples and pitches, so a stray write
    // changes bytes compared below. Width -3 catches a count that wraps when made unsigned.
    for (auto [w, h] : {std::pair{0, 2}, std::pair{4, 0}, std::pair{-3, 2}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        dst.get()->width = w;
        dst.get()->height = h;
        TransParams params = MakeParams(2, 1);
        Render(dst, a, b, params);
    }
    // One comparison serves all four sizes, as dst is never refilled between renders.
    dst.get()->width = g.width;
    dst.get()->height = g.height;
    EXPECT_TRUE(dst.LumaPlane() == before.LumaPlane());
    EXPECT_TRUE(dst.UPlane() == before.UPlane());
    EXPECT_TRUE(dst.VPlane() == before.VPlane());
    EXPECT_EQ(dst.DamagedGuard(), "");
}

// The shared list of cases holds the loaded table's rows, in its order, so
// that a row added to the table is walked by every test of that list.
TEST(TransitionCases, HoldTheLoadedTablesRowsInOrder) {
    const segue_test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    ASSERT_EQ(plugin.getTransCount(), segue_test::kTableRows);
    for (int i = 0; i < segue_test::kTableRows; ++i)
        EXPECT_EQ(segue_test::Narrow(plugin.getTransInfo(i)->name), segue_test::kTransitionCases[i].name) << i;
}

// The same index picks the plug-in's row and the name in kTransitionCases, so both must keep one
// order.
INSTANTIATE_TEST_SUITE_P(Rows, EveryTableRow, ::testing::Range(0, segue_test::kTableRows),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(segue_test::kTransitionCases[param.param].name);
                         });

}  // namespace
