// Render procedures of the transition table and their scalar references.
// Transition NAME has its reference and per-frame plan in NAME.cpp (plan in
// NAME.h) and its fast path in NAME_fast.cpp.
#ifndef SEGUE_TRANSITIONS_RENDERERS_H
#define SEGUE_TRANSITIONS_RENDERERS_H

#include "interface/trans_api.h"

namespace segue {

void RenderFade(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);
void RenderWave(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);
void RenderHRandomLine(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);
void RenderVRandomLine(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);
void RenderDropBounce(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);

// The drop at the position the record holds, without easing.
void RenderDrop(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);

// The scalar references, written sample by sample as the transitions are
// defined. The procedures above give the same bytes with the fastest kernels
// the CPU allows; tests compare the two.
void RenderFadeReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);
void RenderWaveReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);
void RenderHRandomLineReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);
void RenderVRandomLineReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);
void RenderDropBounceReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);
void RenderDropReference(TransFrame* dst, const TransFrame* a, const TransFrame* b, TransParams* params);

}  // namespace segue

#endif
