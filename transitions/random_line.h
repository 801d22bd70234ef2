// "h_random_line" and "v_random_line": what the references
// (random_line.cpp), the fast paths (random_line_fast.cpp) and the tests
// share.
#ifndef SEGUE_TRANSITIONS_RANDOM_LINE_H
#define SEGUE_TRANSITIONS_RANDOM_LINE_H

#include <cstddef>
#include <cstdint>

#include "interface/trans_api.h"

namespace segue {

// Weights of frame A for a line: a line is an exact copy of one frame.
constexpr int32_t kShowA = 255;
constexpr int32_t kShowB = 0;

// The per-frame plan: eases the record's position twice and stores the eased
// value back (the host reads it), then gives the threshold T, 0 at the start
// and 1000 at the end. Timing outside the host's contract (NaN, infinite,
// zero duration) gives INT32_MIN, so every line then shows A.
int32_t PlanRandomLines(TransParams* params);

// A raw draw r (0 .. 32767, as NextRandom gives) scaled to v, 0 .. 1000.
int32_t LineValue(int32_t r);

// Weight of frame A for one line, from the calling thread's next draw v:
// kShowB when v is at most the threshold, else kShowA.
int32_t DrawLineWeight(int32_t threshold);

// The largest raw draw (0 .. 32767, as NextRandom gives) whose line shows B
// at this threshold, or -1 when none does: v grows with the raw draw, so
// DrawLineWeight gives kShowB exactly for the raw draws up to the cut.
int32_t LineCut(int32_t threshold);

// Bytes of the column table for `pitchY` entries of 4 bytes, where no size
// may exceed `maxBytes` (the renderer passes SIZE_MAX). Throws std::bad_alloc
// when the size is not representable; a negative pitchY counts as such, so
// that it can neither wrap into a huge size nor leave columns without entries.
std::size_t ColumnTableBytes(int32_t pitchY, std::size_t maxBytes);

}  // namespace segue

#endif
