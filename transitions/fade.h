// "fade": the per-frame plan shared by the reference (fade.cpp), the fast
// path (fade_fast.cpp) and the tests.
#ifndef SEGUE_TRANSITIONS_FADE_H
#define SEGUE_TRANSITIONS_FADE_H

#include <cstdint>

namespace segue {

// Weights of frame A and frame B for one "fade" frame, each 0 .. 255.
struct FadeWeights {
    int32_t a;
    int32_t b;
};
FadeWeights ComputeFadeWeights(double duration, double position);

}  // namespace segue

#endif
