/*
 * Computes reference frames by calling a transition's render function directly on packed 4:2:0
 * buffers. The frames are shared out among threads started for this call, and each worker renders
 * from private copies of its inputs. The results meet in one vector sized beforehand, which is
 * returned after all the threads have been joined.
 */
#include "support/expected_frames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace segue_test {

namespace {

// A frame over `bytes`, its planes packed one after the other.
TransFrame PackedFrame(std::string& bytes, int width, int height) {
    // The planes point into `bytes`, which must outlive the frame and keep its size. Odd sizes
    // round chroma up: 5x3 takes 15 luma bytes and 3x2 = 6 for each chroma plane, 27 in all.
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    const int chromaWidth = (width + 1) / 2;
    const std::size_t chroma = static_cast<std::size_t>(chromaWidth) * ((height + 1) / 2);
    TransFrame frame{};
    frame.planeY = reinterpret_cast<uint8_t*>(&bytes[0]);
    frame.planeU = frame.planeY + luma;
    frame.planeV = frame.planeU + chroma;
    frame.width = width;
    frame.height = height;
    frame.pitchY = width;
    frame.pitchUV = chromaWidth;
    return frame;
}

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
                // Every index belongs to exactly one thread, so the writes to `expected` need no
                // lock.
                if (i % jobs != t) continue;
                std::string inA = a[i];
                std::string inB = b[i];
                std::string out = a[i];
                const TransFrame frameA = PackedFrame(inA, width, height);
                const TransFrame frameB = PackedFrame(inB, width, height);
                TransFrame destination = PackedFrame(out, width, height);
                TransParams params{};
                params.duration = duration;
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
