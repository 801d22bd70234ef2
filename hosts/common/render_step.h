// One frame of a transition, rendered as every host renders it.
#ifndef SEGUE_HOSTS_COMMON_RENDER_STEP_H
#define SEGUE_HOSTS_COMMON_RENDER_STEP_H

#include <string>

#include "interface/trans_api.h"

namespace segue_host {

// Copies the visible samples of `from` into `to`, of the same size.
void CopyFrame(const TransFrame& from, const TransFrame& to);

// Renders the frame at `position` of a transition of `duration` seconds
// into `destination`:
// - the destination first becomes a copy of A: the interface does not
//   promise that a render call writes every sample, and any it leaves
//   shows the outgoing picture, with any plug-in;
// - `params` is written before the call (three transitions leave their
//   eased value in it); a host keeps one per thread, for the random lines'
//   sequences;
// - whatever the call throws is caught.
// Returns "" when the call returned, else what it threw ("std::bad_alloc"),
// for the host to report in its own way.
std::string RenderStep(TransRenderProc render, const TransFrame& destination, const TransFrame& a,
                       const TransFrame& b, TransParams& params, double duration, double position);

}  // namespace segue_host

#endif
