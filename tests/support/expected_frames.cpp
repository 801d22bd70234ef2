/*
 * Renders a transition's frames by calling the row's render function directly, with the work split
 * over `jobs` threads by frame index. The threads share the inputs, which they only read, and each
 * writes to its own slots of the result, so no lock is needed and the result is in frame order.
 */
#include "support/expected_frames.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "support/packed_frame.h"

namespace segue_test {

namespace {

uint8_t* Bytes(std::string& frame) { return reinterpret_cast<uint8_t*>(&frame[0]); }

}  // namespace

std::vector<std::string> ExpectedFrames(const TransInfo& row, const std::vector<std::string>& a,
                                        const std::vector<std::string>& b, int width, int height, double duration,
                                        int jobs, const std::vector<int>& order) {
    const int count = static_cast<int>(a.size());
    std::vector<int> turns = order;
    if (turns.empty())
        for (int i = 0; i < count; ++i) turns.push_back(i);
    std::vector<std::string> expected(a.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t) {
        threads.emplace_back([&, t] {
            for (int i : turns) {
                // With 2 jobs and order {3, 0, 1, 2}, thread 0 renders 0 then 2, and thread 1
                // renders 3 then 1.
                if (i % jobs != t) continue;
                std::string inA = a[i];
                std::string inB = b[i];
                std::string out = a[i];
                const TransFrame frameA = PackedFrame(Bytes(inA), width, height);
                const TransFrame frameB = PackedFrame(Bytes(inB), width, height);
                TransFrame destination = PackedFrame(Bytes(out), width, height);
                TransParams params{};
                params.duration = duration;
                // Five frames over 2 seconds give 0, 0.5, 1, 1.5 and 2; the minimum catches
                // rounding above duration.
                params.position = std::min(duration, duration * i / (count - 1));
                row.render(&destination, &frameA, &frameB, &params);
                expected[i] = out;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return expected;
}

}  // namespace segue_test
