// Rendering a sequence of frames of one transition on N threads.
#ifndef SEGUE_HOSTS_CLI_EDIT_RENDER_JOB_H
#define SEGUE_HOSTS_CLI_EDIT_RENDER_JOB_H

#include <functional>
#include <vector>

#include "hosts/common/picture.h"
#include "hosts/cli/ui/progress.h"
#include "interface/trans_api.h"

namespace segue_host::cli {

// Fills frames A and B of frame `index`; both are already allocated with
// the destination's geometry.
using FetchInputs = std::function<void(int index, Picture& a, Picture& b)>;
// Receives the rendered frames, in order. It may swap the frame's planes
// for others of the same geometry instead of copying them.
using EmitFrame = std::function<void(int index, Picture& frame)>;

struct RenderPlan {
    TransRenderProc render;
    int width;
    int height;
    double duration;
    std::vector<double> positions;  // one per frame
    int jobs;                       // threads, >= 1
};

// How many frames RenderFrames renders at once for `jobs` threads at this
// size: no more than the cores this process may use, and fewer where the
// pictures in flight would pass 1 GiB, whatever `jobs` is. Stages that
// queue frames before and after the render take it as their depth.
int FramesInFlight(int jobs, int width, int height);

// Frame i is always rendered on worker i mod jobs, and each worker renders
// its frames in increasing order with its own TransParams, so per-thread
// state in the plug-in (the random-line sequences) gives the same frames
// for the same jobs on every run, however many frames are in flight. The
// workers are new threads for every call. Before every call the
// destination holds a copy of frame A. Fetching and emitting run on the
// calling thread, in frame order.
void RenderFrames(const RenderPlan& plan, const FetchInputs& fetch, const EmitFrame& emit, Progress& progress);

}  // namespace segue_host::cli

#endif
