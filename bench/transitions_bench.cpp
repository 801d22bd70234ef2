// Time per frame of every transition at 1080p and 4K, at several positions
// and every CPU level, beside a memcpy of one frame's three planes measured
// in the same run just before each transition's results of that size, so
// that a shared machine's load shifts both alike. Each result carries its
// ratio to that memcpy ("x_memcpy"), and two tables close the run: every
// result, then per transition and size the best level's ratio (averaged over
// the positions) beside its goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/cpu_levels.h"
#include "support/transition_cases.h"
#include "transitions/cpu.h"

namespace {

struct Size {
    const char* name;
    int32_t width, height;
};
const Size kSizes[] = {{"1920x1080", 1920, 1080}, {"3840x2160", 3840, 2160}};

struct Transition {
    const segue_test::TransitionCase* renderers;
    std::vector<double> positions;  // with duration 2
    double goal[2];                 // time / memcpy at the best level, per size of kSizes
    const char* name() const { return renderers->name; }
};

const std::vector<Transition>& Transitions() {
    const segue_test::TransitionCase* rows = segue_test::kTransitionCases;
    static const std::vector<Transition> transitions = {
        {&rows[0], {0.25, 1.0, 1.75}, {1.6, 1.6}},
        {&rows[1], {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0}, {5.0, 3.5}},
        {&rows[2], {0.25, 1.0, 1.75}, {1.2, 1.2}},
        {&rows[3], {0.25, 1.0, 1.75}, {1.6, 1.6}},
        {&rows[4], {0.25, 1.0, 1.75}, {1.2, 1.2}},
    };
    return transitions;
}

struct Level {
    const char* name;
    bool reference;
    uint32_t mask;
};

// The scalar references, then the fast paths at every kernel level.
std::vector<Level> Levels() {
    std::vector<Level> levels = {{"ref", true, segue::kCpuFlagsAll}};
    for (const segue_test::CpuLevel& level : segue_test::CpuLevels()) levels.push_back({level.name, false, level.mask});
    return levels;
}

struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Plane = std::unique_ptr<uint8_t, AlignedFree>;

// A frame with unpadded rows, each plane 64-byte aligned.
struct Frame {
    TransFrame frame{};
    Plane y, u, v;
    Frame(const Size& size, std::mt19937& rng) {
        frame.width = size.width;
        frame.height = size.height;
        frame.pitchY = size.width;
        frame.pitchUV = (size.width + 1) / 2;
        y = Allocate(LumaBytes(), rng);
        u = Allocate(ChromaBytes(), rng);
        v = Allocate(ChromaBytes(), rng);
        frame.planeY = y.get();
        frame.planeU = u.get();
        frame.planeV = v.get();
    }
    std::size_t LumaBytes() const { return static_cast<std::size_t>(frame.pitchY) * frame.height; }
    std::size_t ChromaBytes() const { return static_cast<std::size_t>(frame.pitchUV) * ((frame.height + 1) / 2); }
    static Plane Allocate(std::size_t bytes, std::mt19937& rng) {
        Plane p(static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
        for (std::size_t i = 0; i < bytes; ++i) p.get()[i] = static_cast<uint8_t>(rng());
        return p;
    }
};

struct Frames {
    Frame a, b, dst;
    explicit Frames(const Size& size, std::mt19937&& rng) : a(size, rng), b(size, rng), dst(size, rng) {}
};

Frames& FramesFor(const Size& size) {
    static std::map<std::string, std::unique_ptr<Frames>> frames;
    auto& slot = frames[size.name];
    if (!slot) slot = std::make_unique<Frames>(size, std::mt19937(1));
    return *slot;
}

void BM_Memcpy(benchmark::State& state, Size size) {
    Frames& f = FramesFor(size);
    for (auto _ : state) {
        std::memcpy(f.dst.frame.planeY, f.a.frame.planeY, f.a.LumaBytes());
        std::memcpy(f.dst.frame.planeU, f.a.frame.planeU, f.a.ChromaBytes());
        std::memcpy(f.dst.frame.planeV, f.a.frame.planeV, f.a.ChromaBytes());
        benchmark::ClobberMemory();
    }
}

void BM_Render(benchmark::State& state, TransRenderProc render, Size size, uint32_t mask, double position) {
    Frames& f = FramesFor(size);
    segue::SetCpuMask(mask);
    for (auto _ : state) {
        // Three transitions write the eased position back; start afresh.
        TransParams params{};
        params.duration = 2.0;
        params.position = position;
        render(&f.dst.frame, &f.a.frame, &f.b.frame, &params);
        benchmark::ClobberMemory();
    }
    segue::SetCpuMask(segue::kCpuFlagsAll);
}

struct Key {
    std::string transition, size, level;
    double position;
};

struct Result {
    Key key;
    double ms;        // per frame
    double memcpyMs;  // the memcpy of its size measured last before it
};

// Adds the ratio to the memcpy of the same size measured last before it to
// every result, and keeps the figures for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> memcpyMs;  // by size, the last measured
    std::vector<Result> results;
    std::vector<std::string> lines;  // of the closing table, memcpy included, in run order
    std::map<std::string, Key> keys;  // by benchmark name

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> copy = runs;
        for (Run& run : copy) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double ms = run.GetAdjustedRealTime() * ToMs(run.time_unit);
            const std::string name = run.run_name.function_name;
            if (name.rfind("memcpy/", 0) == 0) {
                const std::string size = name.substr(7, name.find('/', 7) - 7);
                memcpyMs[size] = ms;
                lines.push_back(Line("memcpy", size, "-", "-", ms, 1.0));
                run.counters["x_memcpy"] = 1.0;
                continue;
            }
            const auto key = keys.find(name);
            if (key == keys.end()) continue;
            const auto base = memcpyMs.find(key->second.size);
            if (base == memcpyMs.end()) continue;
            const Key& k = key->second;
            results.push_back({k, ms, base->second});
            char position[16];
            std::snprintf(position, sizeof position, "%.2f", k.position);
            lines.push_back(Line(k.transition, k.size, position, k.level, ms, ms / base->second));
            run.counters["x_memcpy"] = ms / base->second;
        }
        ConsoleReporter::ReportRuns(copy);
    }

    static std::string Line(const std::string& what, const std::string& size, const std::string& position,
                            const std::string& level, double ms, double ratio) {
        char line[160];
        std::snprintf(line, sizeof line, "%-14s %-10s %-8s %-6s %10.4f %9.2f", what.c_str(), size.c_str(),
                      position.c_str(), level.c_str(), ms, ratio);
        return line;
    }

    static double ToMs(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-6;
            case benchmark::kMicrosecond: return 1e-3;
            case benchmark::kMillisecond: return 1.0;
            default: return 1e3;
        }
    }
};

void PrintSummary(const RatioReporter& reporter) {
    std::printf("\n%-14s %-10s %-8s %-6s %10s %9s\n", "transition", "size", "position", "level", "ms/frame",
                "x memcpy");
    for (const std::string& line : reporter.lines) std::printf("%s\n", line.c_str());
    // Best level per transition and size, averaged over the positions
    // measured, against the goal.
    std::printf("\n%-14s", "transition");
    for (const Size& size : kSizes) std::printf(" | %-10s %-6s %8s %5s %-6s", size.name, "best", "x memcpy", "goal", "");
    std::printf("\n");
    for (const Transition& t : Transitions()) {
        std::printf("%-14s", t.name());
        for (std::size_t s = 0; s < sizeof kSizes / sizeof kSizes[0]; ++s) {
            const Size& size = kSizes[s];
            std::string best;
            double bestRatio = 0;
            for (const Level& level : Levels()) {
                double sum = 0;
                int count = 0;
                for (const Result& r : reporter.results) {
                    if (r.key.transition == t.name() && r.key.size == size.name && r.key.level == level.name) {
                        sum += r.ms / r.memcpyMs;
                        ++count;
                    }
                }
                if (count == 0) continue;
                const double ratio = sum / count;
                if (best.empty() || ratio < bestRatio) {
                    best = level.name;
                    bestRatio = ratio;
                }
            }
            if (best.empty()) {
                std::printf(" | %-10s %-6s %8s %5.1f %-6s", "", "-", "-", t.goal[s], "");
            } else {
                std::printf(" | %-10s %-6s %8.2f %5.1f %-6s", "", best.c_str(), bestRatio, t.goal[s],
                            bestRatio <= t.goal[s] ? "met" : "MISSED");
            }
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    for (const Transition& t : Transitions()) {
        for (const Size& size : kSizes) {
            benchmark::RegisterBenchmark((std::string("memcpy/") + size.name + "/before:" + t.name()).c_str(), BM_Memcpy,
                                         size)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            for (double position : t.positions) {
                for (const Level& level : Levels()) {
                    char name[128];
                    std::snprintf(name, sizeof name, "%s/%s/pos:%.2f/%s", t.name(), size.name, position, level.name);
                    reporter.keys[name] = Key{t.name(), size.name, level.name, position};
                    benchmark::RegisterBenchmark(name, BM_Render,
                                                 level.reference ? t.renderers->reference : t.renderers->fast, size,
                                                 level.mask, position)
                        ->Unit(benchmark::kMillisecond)
                        ->MinTime(0.2);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintSummary(reporter);
    return 0;
}
