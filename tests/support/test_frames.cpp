/*
 * Builds frames whose three planes each sit in a vector with kGuard extra bytes at both ends, and
 * keeps a copy of those extra bytes to compare after a render. Geometry is set first because the
 * plane sizes are computed from it; then the vectors are sized, the frame is pointed into them,
 * and the contents are filled.
 */
#include "support/test_frames.h"

#include <algorithm>
#include <cstring>

namespace segue_test {

namespace {

void FillRandom(uint8_t* first, std::size_t count, std::mt19937& rng) {
    for (std::size_t i = 0; i < count; ++i) first[i] = static_cast<uint8_t>(rng());
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& storage, std::size_t bytes) {
    return {storage.begin() + TestFrame::kGuard, storage.begin() + TestFrame::kGuard + bytes};
}

}  // namespace

void TestFrame::Allocate(const Geometry& geometry) {
    frame_.reserved0 = 0xDEADBEEFu;
    frame_.reserved1 = 0xFEEDFACEu;
    frame_.width = geometry.width;
    frame_.height = geometry.height;
    frame_.pitchY = geometry.pitchY != 0 ? geometry.pitchY : geometry.width;
    // Rounding up keeps a chroma sample for an odd last column: width 5 gives 3.
    frame_.pitchUV = geometry.pitchUV != 0 ? geometry.pitchUV : (geometry.width + 1) / 2;
    // With pitchY 5 and height 3 the plane takes 15 bytes and the vector 64 + 15 + 64 = 143.
    y_.assign(lumaBytes() + 2 * kGuard, 0);
    u_.assign(chromaBytes() + 2 * kGuard, 0);
    v_.assign(chromaBytes() + 2 * kGuard, 0);
    Point();
}

void TestFrame::Point() {
    frame_.planeY = y_.data() + kGuard;
    frame_.planeU = u_.data() + kGuard;
    frame_.planeV = v_.data() + kGuard;
}

TestFrame::TestFrame(const Geometry& geometry, std::mt19937& rng) {
    Allocate(geometry);
    for (auto* plane : {&y_, &u_, &v_}) FillRandom(plane->data(), plane->size(), rng);
    // Saves six runs of 64 bytes, the leading then the trailing guard of Y, U and V. DamagedGuard
    // walks the same order.
    for (const auto* plane : {&y_, &u_, &v_}) {
        guards_.insert(guards_.end(), plane->begin(), plane->begin() + kGuard);
        guards_.insert(guards_.end(), plane->end() - kGuard, plane->end());
    }
}

// The delegated constructor has already saved the guards, and these fills cover only the plane
// bytes, so the guards stay valid. The generator advances as far as it does for a random frame.
TestFrame::TestFrame(const Geometry& geometry, uint8_t value, std::mt19937& rng) : TestFrame(geometry, rng) {
    std::memset(frame_.planeY, value, lumaBytes());
    std::memset(frame_.planeU, value, chromaBytes());
    std::memset(frame_.planeV, value, chromaBytes());
}

TestFrame::TestFrame(const TestFrame& other)
    : frame_(other.frame_), y_(other.y_), u_(other.u_), v_(other.v_), guards_(other.guards_) {
    // The copied frame_ still points into the other object's vectors until this call.
    Point();
}

std::vector<uint8_t> TestFrame::LumaPlane() const { return Slice(y_, lumaBytes()); }
std::vector<uint8_t> TestFrame::UPlane() const { return Slice(u_, chromaBytes()); }
std::vector<uint8_t> TestFrame::VPlane() const { return Slice(v_, chromaBytes()); }

std::string TestFrame::DamagedGuard() const {
    static const char* const kNames[] = {"Y", "U", "V"};
    const std::vector<uint8_t>* planes[] = {&y_, &u_, &v_};
    // Offset into guards_, moved on 64 per run, so the guard before U is compared from 128.
    std::size_t g = 0;
    for (int p = 0; p < 3; ++p) {
        const std::vector<uint8_t>& plane = *planes[p];
        if (!std::equal(plane.begin(), plane.begin() + kGuard, guards_.begin() + g))
            return std::string("guard before plane ") + kNames[p];
        g += kGuard;
        if (!std::equal(plane.end() - kGuard, plane.end(), guards_.begin() + g))
            return std::string("guard after plane ") + kNames[p];
        g += kGuard;
    }
    return {};
}

TransParams MakeParams(double duration, double position) {
    TransParams params;
    // Neighbouring bytes differ, starting 0x5A, 0x5B, 0x58, and each call writes the same pattern.
    for (std::size_t i = 0; i < sizeof params.hostReserved; ++i) params.hostReserved[i] = static_cast<uint8_t>(0x5A ^ i);
    params.duration = duration;
    params.position = position;
    return params;
}

}  // namespace segue_test
