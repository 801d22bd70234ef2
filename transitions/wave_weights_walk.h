// The one walk of the wave's vector weight kernels (SSE2, WebAssembly, AVX2
// and its FMA form), as WalkRow in row_vectors_x86.h is that of the row
// kernels: a call outside the vector sine's domain goes to WaveWeights_c
// whole; the rest goes in groups of a kernel's lanes, the last group's lanes
// past n dropped, and every lane too near a rounding boundary redone with
// WaveWeights_c. A kernel supplies only its group: the vector steps that
// give a group's weights and which of its lanes are near a boundary.
//
// Free of intrinsics, so that every kernel unit includes it with its own
// flags; everything here has internal linkage, so that no unit's copy can
// be picked by the linker for another's callers.
#ifndef SEGUE_TRANSITIONS_WAVE_WEIGHTS_WALK_H
#define SEGUE_TRANSITIONS_WAVE_WEIGHTS_WALK_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transitions/wave_kernels.h"
#include "transitions/wave_kernels_sine.h"

namespace segue {
namespace {

// What bounds the vector sine's error for every pixel of a call: the
// farthest pixel from the centre column, whichever end of the call it is.
struct WeightsCall {
    int32_t dy2;       // the row's squared vertical distance, the same for every pixel
    double d2Far;      // its squared distance
    double wMax;       // its distance
    double threshold;  // lanes nearer than this to a rounding boundary are redone
};

// Whether the call is for the vector kernel; if it is not, WaveWeights_c has
// written its weights. The domain's limits are those of
// WaveWeightsFastDomain.
inline bool BeginWaveWeights(WeightsCall& call, uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2,
                             const WaveShape& shape) {
    const int32_t dxLast = dx0 - n + 1;
    const int32_t dxFar = std::abs(dx0) > std::abs(dxLast) ? std::abs(dx0) : std::abs(dxLast);
    if (n <= 0 || !WaveWeightsFastDomain(dxFar, dy2, shape)) {
        WaveWeights_c(weight, n, dx0, dy2, shape);
        return false;
    }
    call.dy2 = dy2;
    call.d2Far = static_cast<double>(dxFar) * dxFar + static_cast<double>(dy2);
    call.wMax = std::sqrt(call.d2Far);
    call.threshold = wave_sine::NearBoundary(std::fabs(shape.slope) * call.wMax);
    return true;
}

// count (1 .. Group::kLanes) weights from dx down into weight: the group's
// bytes with the lanes past count dropped (computed for pixels of no
// interest), then its lanes near a boundary from std::sin. A Group has
// kLanes and `uint32_t operator()(uint8_t* bytes, int32_t dx) const`, which
// writes kLanes weights from dx down, limited to 0 .. 255, into bytes and
// returns the lanes near a boundary as bits from lane 0.
template <class Group>
inline void WriteWeightGroup(const Group& group, uint8_t* weight, int32_t count, int32_t dx, int32_t dy2,
                             const WaveShape& shape) {
    static_assert(Group::kLanes >= 1 && Group::kLanes <= 16, "a group's lanes are bits of a 32-bit mask");
    uint8_t bytes[Group::kLanes];
    uint32_t near = group(bytes, dx);
    std::memcpy(weight, bytes, static_cast<std::size_t>(count));
    near &= (1u << count) - 1;
    while (near != 0) {
        const int lane = __builtin_ctz(near);
        near &= near - 1;
        WaveWeights_c(weight + lane, 1, dx - lane, dy2, shape);
    }
}

// All n weights of a call in groups from dx0 down. Ends before stepping past
// n, so that i cannot overflow.
template <class Group>
inline void WaveWeightGroups(const Group& group, uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2,
                             const WaveShape& shape) {
    constexpr int32_t kLanes = Group::kLanes;
    for (int32_t i = 0;; i += kLanes) {
        WriteWeightGroup(group, weight + i, n - i < kLanes ? n - i : kLanes, dx0 - i, dy2, shape);
        if (n - i <= kLanes) return;
    }
}

// The whole kernel for a Group built from the call's shape and bounds.
template <class Group>
inline void WaveWeightsVector(uint8_t* weight, int32_t n, int32_t dx0, int32_t dy2, const WaveShape& shape) {
    WeightsCall call;
    if (!BeginWaveWeights(call, weight, n, dx0, dy2, shape)) return;
    WaveWeightGroups(Group(shape, call), weight, n, dx0, dy2, shape);
}

}  // namespace
}  // namespace segue

#endif
