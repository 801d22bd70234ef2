/*
 * Plans an edit on the output's frame grid, then renders it in one forward pass with pictures and
 * sound in step. PlanEdit turns clip lengths into start frames, and RenderEdit walks the clips in
 * that order, writing the frames a clip shows alone and rendering each overlap through
 * RenderFrames. Every picture goes through one `emit` step, which writes it and then has AudioMix
 * bring the sound up to the end of that frame. The clips' sound is read strictly forward, so
 * frames must be emitted in output order, and a clip may be released only once its last overlap is
 * written.
 */
#include "hosts/cli/edit/edit_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "hosts/cli/ui/interrupt.h"
#include "hosts/cli/edit/render_job.h"
#include "hosts/common/host_error.h"
#include "hosts/common/timing.h"

namespace segue_host::cli {

namespace {

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

double FrameTime(int64_t frame, AVRational fps) { return FrameSeconds(frame, fps.num, fps.den); }

// The sound of an edit, made block by block as the pictures advance.
class AudioMix {
public:
    // Both ends of a clip are converted from whole frames, not added up from rounded lengths, so
    // rounding never builds up from clip to clip.
    AudioMix(const EditPlan& plan, std::vector<EditClip>& clips, const AudioFormat& format, AudioCurve curve,
             VideoWriter& writer)
        : clips_(clips), curve_(curve), writer_(writer) {
        for (std::size_t k = 0; k < clips.size(); ++k) {
            begin_.push_back(SampleAtFrame(plan.starts[k], format.sampleRate, plan.fps));
            end_.push_back(SampleAtFrame(plan.starts[k] + plan.clipFrames[k], format.sampleRate, plan.fps));
        }
        mix_.assign(static_cast<std::size_t>(format.channels), std::vector<float>(kBlock));
        clip_.assign(static_cast<std::size_t>(format.channels), std::vector<float>(kBlock));
        // The plane pointers are taken once, so the inner vectors must keep their size from here
        // on.
        for (auto& channel : mix_) mixPlanes_.push_back(channel.data());
        for (auto& channel : clip_) clipPlanes_.push_back(channel.data());
    }

    // Writes the samples up to `end`.
    void Produce(int64_t end) {
        // An `end` at or before position_ writes nothing. Longer stretches go out in blocks: 10000
        // samples become 4096, 4096 and 1808.
        while (position_ < end) {
            const int count = static_cast<int>(std::min<int64_t>(end - position_, kBlock));
            for (auto& channel : mix_) std::fill(channel.begin(), channel.begin() + count, 0.0f);
            for (std::size_t k = 0; k < clips_.size(); ++k) {
                // The part of this block that clip k covers. As blocks follow each other without
                // gaps, a clip's first read starts at begin_[k] and each later one where the last
                // stopped, which is what readAudio's sequential reading needs.
                const int64_t from = std::max(position_, begin_[k]);
                const int64_t to = std::min(position_ + count, end_[k]);
                if (from >= to) continue;
                const int n = static_cast<int>(to - from);
                clips_[k].readAudio(clipPlanes_.data(), n);
                for (int i = 0; i < n; ++i) {
                    const int64_t s = from + i;
                    float gain = 1.0f;
                    float unused = 0.0f;
                    // Before the previous clip's end this clip is fading in; from the next clip's
                    // beginning on it is fading out; between them it plays at full gain.
                    // PlanEdit's minimum of 2N frames for a middle clip keeps the two fades from
                    // overlapping, so one gain per sample is enough.
                    if (k > 0 && s < end_[k - 1])
                        CrossfadeGains(curve_, s - begin_[k], end_[k - 1] - begin_[k], unused, gain);
                    else if (k + 1 < clips_.size() && s >= begin_[k + 1])
                        CrossfadeGains(curve_, s - begin_[k + 1], end_[k] - begin_[k + 1], gain, unused);
                    // A clip may begin inside the block, so its sample i is not the block's sample
                    // i.
                    const std::size_t at = static_cast<std::size_t>(s - position_);
                    for (std::size_t c = 0; c < mix_.size(); ++c) mix_[c][at] += gain * clip_[c][static_cast<std::size_t>(i)];
                }
            }
            writer_.WriteAudio(mixPlanes_.data(), count);
            position_ += count;
        }
    }

private:
    static constexpr int kBlock = 4096;
    std::vector<EditClip>& clips_;
    AudioCurve curve_;
    VideoWriter& writer_;
    std::vector<int64_t> begin_;
    std::vector<int64_t> end_;
    std::vector<std::vector<float>> mix_;
    std::vector<std::vector<float>> clip_;
    std::vector<float*> mixPlanes_;
    std::vector<float*> clipPlanes_;
    // The next output sample to write, counted from the start of the edit.
    int64_t position_ = 0;
};

}  // namespace

int64_t ClipFrameCount(double seconds, AVRational fps) {
    // Halves round up. 2.5 s at 30000/1001 is 74.925 frames and gives 75.
    return static_cast<int64_t>(std::floor(seconds * fps.num / fps.den + 0.5));
}

int64_t SampleAtFrame(int64_t frame, int sampleRate, AVRational fps) {
    // Integer arithmetic from frame 0 keeps long edits free of drift. At 48000 Hz and 30000/1001
    // fps, frame 1 starts at 1601.6 and gives 1602, while frame 5 falls exactly on 8008.
    return av_rescale_rnd(frame, static_cast<int64_t>(sampleRate) * fps.den, fps.num, AV_ROUND_NEAR_INF);
}

EditPlan PlanEdit(const std::vector<int64_t>& clipFrames, const std::vector<std::string>& names, double duration,
                  AVRational fps) {
    if (clipFrames.size() < 2) throw HostError("join needs at least two clips");
    EditPlan plan;
    plan.fps = fps;
    plan.duration = duration;
    plan.transitionFrames = FrameCount(duration, av_q2d(fps));
    plan.clipFrames = clipFrames;
    const int64_t n = plan.transitionFrames;
    const std::size_t last = clipFrames.size() - 1;
    int64_t start = 0;
    for (std::size_t k = 0; k <= last; ++k) {
        // The first and last clip take part in one cut, the others in two. A middle clip of
        // exactly 2N frames passes and has no frame to itself.
        const int cuts = (k == 0 || k == last) ? 1 : 2;
        if (clipFrames[k] < cuts * n) {
            throw HostError(names[k] + " lasts " + Seconds(FrameTime(clipFrames[k], fps)) + " (" +
                            std::to_string(clipFrames[k]) + " frames) but its " +
                            (cuts == 1 ? "transition needs " : "two transitions need ") +
                            Seconds(FrameTime(cuts * n, fps)) + " (" + std::to_string(cuts * n) + " frames)");
        }
        // With lengths 100, 80 and 100 and N = 20, the starts are 0, 80 and 140, and the edit
        // lasts 240 frames.
        plan.starts.push_back(start);
        start += clipFrames[k] - n;
    }
    plan.totalFrames = plan.starts[last] + clipFrames[last];
    return plan;
}

void CrossfadeGains(AudioCurve curve, int64_t index, int64_t count, float& out, float& in) {
    // The half sample keeps t strictly between 0 and 1: for a count of 4 it runs 0.125, 0.375,
    // 0.625, 0.875. `count` must not be 0.
    const double t = (static_cast<double>(index) + 0.5) / static_cast<double>(count);
    if (curve == AudioCurve::kLinear) {
        in = static_cast<float>(t);
        out = static_cast<float>(1.0 - t);
    } else {
        // A quarter turn, so the squares of the two gains add up to 1. Halfway, both are about
        // 0.707, where the linear curve gives 0.5.
        const double quarter = 1.5707963267948966;
        in = static_cast<float>(std::sin(t * quarter));
        out = static_cast<float>(std::cos(t * quarter));
    }
}

void RenderEdit(const EditRender& edit, std::vector<EditClip>& clips, VideoWriter& writer, Progress& progress) {
    const EditPlan& plan = *edit.plan;
    const int64_t n = plan.transitionFrames;
    const std::size_t last = clips.size() - 1;
    std::unique_ptr<AudioMix> audio;
    if (writer.audioFormat() != nullptr)
        audio = std::make_unique<AudioMix>(plan, clips, *writer.audioFormat(), edit.curve, writer);
    // Sound is produced to the start of the next frame, so it never lags or leads the pictures
    // written by more than a frame.
    auto emit = [&](int64_t frame, const Picture& picture) {
        writer.Write(picture);
        if (audio) audio->Produce(SampleAtFrame(frame + 1, writer.audioFormat()->sampleRate, plan.fps));
    };

    Picture picture(edit.width, edit.height);
    const std::vector<double> positions = EvenPositions(plan.duration, static_cast<int>(n));
    for (std::size_t k = 0; k <= last; ++k) {
        // Only the frames outside the overlaps: a middle clip of 100 frames with N = 20 shows
        // frames 20 to 79 here, its first and last 20 belonging to the cuts.
        const int64_t first = k == 0 ? 0 : n;
        const int64_t end = plan.clipFrames[k] - (k == last ? 0 : n);
        for (int64_t j = first; j < end; ++j) {
            ThrowIfInterrupted();
            clips[k].frameAt(FrameTime(j, plan.fps), picture);
            emit(plan.starts[k] + j, picture);
            progress.Advance();
        }
        if (k == last) break;
        const int64_t outgoing = plan.clipFrames[k] - n;
        RenderPlan cut{edit.cuts[k], edit.width, edit.height, plan.duration, positions, edit.jobs};
        RenderFrames(
            cut,
            [&](int i, Picture& a, Picture& b) {
                clips[k].frameAt(FrameTime(outgoing + i, plan.fps), a);
                clips[k + 1].frameAt(FrameTime(i, plan.fps), b);
            },
            [&](int i, const Picture& frame) { emit(plan.starts[k + 1] + i, frame); }, progress);
        // The cut's last frame has also taken the sound to this clip's end, so neither its
        // pictures nor its samples are asked for again.
        if (clips[k].release) clips[k].release();
    }
    if (clips[last].release) clips[last].release();
}

}  // namespace segue_host::cli
