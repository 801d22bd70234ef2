// An edit of several clips joined by transitions: which output frame shows
// what, and which audio samples cross-fade.
//
// Clip k lasts L(k) frames and starts at output frame S(k); S(0) = 0 and
// S(k + 1) = S(k) + L(k) - N, so each cut overlaps the last N frames of one
// clip with the first N of the next, N = FrameCount(duration, fps). In the
// overlap, transition frame i is rendered from clip k's frame L(k) - N + i
// and clip k + 1's frame i at FramePosition(duration, i, N), as `segue
// render` renders it. The sound follows the same time line: output sample
// s lies at s / rate seconds, and each cut cross-fades over the samples of
// its overlap.
#ifndef SEGUE_HOSTS_CLI_EDIT_EDIT_TIMELINE_H
#define SEGUE_HOSTS_CLI_EDIT_EDIT_TIMELINE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "hosts/cli/ui/progress.h"
#include "hosts/cli/output/video_writer.h"
#include "hosts/common/picture.h"
#include "interface/trans_api.h"

namespace segue_host::cli {

struct EditPlan {
    AVRational fps{25, 1};
    double duration = 1.0;             // of each transition, in seconds
    int transitionFrames = 2;          // N
    std::vector<int64_t> clipFrames;   // L(k)
    std::vector<int64_t> starts;       // S(k)
    int64_t totalFrames = 0;
};

// Throws HostError naming the clip (from `names`) when one is too short for
// its transitions: N frames for the first and last clip, 2N for the others.
EditPlan PlanEdit(const std::vector<int64_t>& clipFrames, const std::vector<std::string>& names, double duration,
                  AVRational fps);

// The frame count of a clip of `seconds` at `fps`: round(seconds * fps).
int64_t ClipFrameCount(double seconds, AVRational fps);

// The first output sample at or after output frame `frame`'s start:
// round(frame * rate / fps).
int64_t SampleAtFrame(int64_t frame, int sampleRate, AVRational fps);

enum class AudioCurve { kEqualPower, kLinear };

// Gains of the outgoing and incoming sound at sample `index` of a
// cross-fade of `count` samples, taken at the sample's middle.
void CrossfadeGains(AudioCurve curve, int64_t index, int64_t count, float& out, float& in);

// One clip of an edit: its pictures by time, and its sound when it has any.
struct EditClip {
    std::string name;
    std::function<void(double seconds, Picture& out)> frameAt;
    // Fills `count` samples of each channel, following those read before;
    // empty for an edit without sound.
    std::function<void(float* const* planes, int count)> readAudio;
    // Called once the clip is no longer needed, so that its decoders go.
    std::function<void()> release;
};

struct EditRender {
    const EditPlan* plan;
    std::vector<TransRenderProc> cuts;  // one per cut
    int width;
    int height;
    int jobs;
    AudioCurve curve = AudioCurve::kEqualPower;
};

// Renders the whole edit to `writer`, frame by frame in order, with the
// sound (when the writer takes any) written up to each frame's end.
void RenderEdit(const EditRender& edit, std::vector<EditClip>& clips, VideoWriter& writer, Progress& progress);

}  // namespace segue_host::cli

#endif
