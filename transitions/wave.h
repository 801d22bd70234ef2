// "wave": the per-frame plan shared by the reference (wave.cpp), the fast
// path (wave_fast.cpp) and the tests.
#ifndef SEGUE_TRANSITIONS_WAVE_H
#define SEGUE_TRANSITIONS_WAVE_H

#include <cstdint>

#include "interface/trans_api.h"
#include "transitions/wave_kernels.h"

namespace segue {

// What one frame of a non-empty picture draws over its copy of A.
struct WavePlan {
    // False when the frame is A's copy alone: a geometry beyond 32-bit
    // squared distances, or a disc with no pixel in it.
    bool drawsDisc;
    int32_t cx, cy;  // the centre pixel
    // Pixels at squared distance d2 < r2 from the centre lie in the disc.
    // A disc that reaches past the farthest pixel has r2 one above that
    // pixel's d2, however large its radius.
    int32_t r2;
    // The top-left corner of the disc's top-left quarter, within the frame.
    int32_t x0, y0;
    // The weight's constants; set whenever the geometry is in range.
    WaveShape shape;
};
WavePlan PlanWave(int32_t width, int32_t height, double duration, double position);

// Copies A's planes whole, row padding included, so that every byte the disc
// does not cover is A's.
void CopyPlanesOfA(TransFrame* dst, const TransFrame* a);

}  // namespace segue

#endif
