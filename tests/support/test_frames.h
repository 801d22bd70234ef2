// Frames for renderer tests: random planes of a chosen geometry, each plane
// surrounded by guard bytes that a renderer must never touch.
#ifndef SEGUE_TESTS_SUPPORT_TEST_FRAMES_H
#define SEGUE_TESTS_SUPPORT_TEST_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "interface/trans_api.h"

namespace segue_test {

struct Geometry {
    int32_t width;
    int32_t height;
    int32_t pitchY;   // 0: the width
    int32_t pitchUV;  // 0: (width + 1) / 2
};

class TestFrame {
public:
    static constexpr std::size_t kGuard = 64;

    // Planes and guards are filled from `rng`.
    TestFrame(const Geometry& geometry, std::mt19937& rng);
    // Every plane byte set to `value`; guards still random.
    TestFrame(const Geometry& geometry, uint8_t value, std::mt19937& rng);

    TestFrame(const TestFrame& other);
    TestFrame& operator=(const TestFrame&) = delete;

    TransFrame* get() { return &frame_; }
    const TransFrame* get() const { return &frame_; }

    int32_t width() const { return frame_.width; }
    int32_t height() const { return frame_.height; }
    int32_t pitchY() const { return frame_.pitchY; }
    int32_t pitchUV() const { return frame_.pitchUV; }
    int32_t chromaRows() const { return (frame_.height + 1) / 2; }
    std::size_t lumaBytes() const { return static_cast<std::size_t>(frame_.pitchY) * frame_.height; }
    std::size_t chromaBytes() const { return static_cast<std::size_t>(frame_.pitchUV) * chromaRows(); }

    uint8_t& Y(int32_t y, int32_t x) { return frame_.planeY[static_cast<std::ptrdiff_t>(y) * frame_.pitchY + x]; }
    uint8_t& U(int32_t r, int32_t c) { return frame_.planeU[static_cast<std::ptrdiff_t>(r) * frame_.pitchUV + c]; }
    uint8_t& V(int32_t r, int32_t c) { return frame_.planeV[static_cast<std::ptrdiff_t>(r) * frame_.pitchUV + c]; }
    uint8_t Y(int32_t y, int32_t x) const { return const_cast<TestFrame*>(this)->Y(y, x); }
    uint8_t U(int32_t r, int32_t c) const { return const_cast<TestFrame*>(this)->U(r, c); }
    uint8_t V(int32_t r, int32_t c) const { return const_cast<TestFrame*>(this)->V(r, c); }

    // The planes without guards, padding included.
    std::vector<uint8_t> LumaPlane() const;
    std::vector<uint8_t> UPlane() const;
    std::vector<uint8_t> VPlane() const;

    // Empty when every guard byte still holds what it was filled with;
    // otherwise a description of the first damaged guard.
    std::string DamagedGuard() const;

private:
    void Allocate(const Geometry& geometry);
    void Point();

    TransFrame frame_{};
    std::vector<uint8_t> y_, u_, v_;
    std::vector<uint8_t> guards_;  // expected guard contents, in plane order
};

// A timing record as a host fills it, with garbage in the 208 bytes that the
// library never reads.
TransParams MakeParams(double duration, double position);

}  // namespace segue_test

#endif
