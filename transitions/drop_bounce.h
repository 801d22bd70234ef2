// "drop_bounce": the per-frame plan shared by the reference (drop_bounce.cpp),
// the fast path (drop_bounce_fast.cpp) and the tests.
#ifndef SEGUE_TRANSITIONS_DROP_BOUNCE_H
#define SEGUE_TRANSITIONS_DROP_BOUNCE_H

#include <cstdint>

namespace segue {

struct DropPlan {
    // Rows of the incoming picture that show, counted from the top, within
    // 0 .. height; the seam is row depth - 1.
    int32_t depth;
    // The row above the seam whose chroma must come from B's row height - 2
    // (odd heights with an even depth), or -1.
    int32_t mendedRow;
};

// The drop at `position` as the record holds it (already eased). Sends the
// depth before it is clamped to the trace sink.
DropPlan PlanDrop(int32_t height, double duration, double position);

}  // namespace segue

#endif
