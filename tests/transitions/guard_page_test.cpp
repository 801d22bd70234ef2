// Every row of the transition table, through the loaded plug-in, on frames
// whose planes and records border inaccessible pages: any stray read or write
// faults, and the bytes each call writes are exactly those it may write.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/guarded_frames.h"
#include "support/plugin_loader.h"

namespace {

using segue_test::Geometry;
using segue_test::GuardSide;
using segue_test::Narrow;

// 0 pitches are the minimum: width and (width + 1) / 2.
const Geometry kGeometries[] = {
    {1, 1, 0, 0},    {1, 1, 5, 3},     {2, 1, 0, 0},     {1, 2, 0, 0},    {2, 2, 0, 0},   {3, 3, 0, 0},
    {5, 3, 0, 0},    {5, 3, 9, 5},     {4, 4, 7, 2},     {6, 5, 0, 0},    {7, 6, 8, 4},   {9, 1, 0, 0},
    {1, 9, 0, 0},    {2, 7, 3, 1},     {16, 9, 0, 0},    {33, 17, 36, 19}, {64, 48, 0, 0}, {101, 67, 128, 64},
    {320, 180, 0, 0}, {255, 3, 256, 128},
};

struct Timing {
    double duration, position;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Within the host's guarantees: the landings, the bounces, the moment the
// random lines saturate, the wave's first pixel and its full frame.
const Timing kInContract[] = {
    {1, 0},      {1, 1e-9},  {1, 0.001}, {1, 0.1},   {1, 0.2},  {1, 0.25},   {1, 0.4},   {1, 0.5},
    {1, 0.6},    {1, 0.75},  {1, 0.8},   {1, 0.873}, {1, 0.9},  {1, 0.995},  {1, 1},     {2.5, 0.5},
    {2.5, 1.7},  {30, 15},   {30, 30},   {0.05, 0.03}, {0.01, 0.01}, {100, 40},
};

// Outside them: only memory safety is required.
const Timing kOutOfContract[] = {
    {0, 0},    {0, 1},     {-1, 0.5},  {1, -0.5},  {1, 2},      {1, 1e300}, {1, -1e300}, {1e-300, 1},
    {kNaN, 0.5}, {1, kNaN}, {kInf, 1},  {1, kInf},  {1, -kInf},  {kInf, kInf}, {kMax, kMax}, {kTiny, 1},
    {1, 3e9},  {-kInf, -1},
};

class GuardPages : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.loaded()) << plugin.error(); }
    segue_test::LoadedPlugin plugin;
};

TEST_P(GuardPages, TouchOnlyTheBytesEachTransitionMayWrite) {
    ASSERT_LT(GetParam(), plugin.getTransCount());
    const TransInfo* row = plugin.getTransInfo(GetParam());
    ASSERT_NE(row, nullptr);
    const segue_test::Footprint footprint = segue_test::FootprintOf(row->name);
    int cases = 0;
    for (GuardSide side : {GuardSide::kAfter, GuardSide::kBefore}) {
        for (const Geometry& g : kGeometries) {
            for (bool inContract : {true, false}) {
                for (const Timing& t : inContract ? std::vector<Timing>(std::begin(kInContract), std::end(kInContract))
                                                  : std::vector<Timing>(std::begin(kOutOfContract), std::end(kOutOfContract))) {
                    std::ostringstream name;
                    name << Narrow(row->name) << ", " << segue_test::GuardSideName(side) << ", " << g.width << "x"
                         << g.height << " pitches " << g.pitchY << "/" << g.pitchUV << ", duration " << t.duration
                         << " position " << t.position;
                    segue_test::NameTheCaseOnFault(name.str());
                    EXPECT_EQ(segue_test::CheckFootprint(row->render, footprint, g, side, t.duration, t.position,
                                                         inContract),
                              "")
                        << name.str();
                    ++cases;
                }
            }
        }
    }
    std::cout << Narrow(row->name) << ": " << cases << " guard-page cases\n";
}

// Every row the loaded table counts, so that a new row is checked too. None
// when the plug-in does not load, which fails as a suite without cases.
std::vector<int> TableRows() {
    const segue_test::LoadedPlugin plugin;
    std::vector<int> rows;
    for (int row = 0; plugin.loaded() && row < plugin.getTransCount(); ++row) rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryTransition, GuardPages, ::testing::ValuesIn(TableRows()),
                         [](const ::testing::TestParamInfo<int>& param) { return "row" + std::to_string(param.param); });

}  // namespace
