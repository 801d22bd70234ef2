/*
 * Joins clips in two passes. Each clip is first probed and closed again, which yields the sizes,
 * rates and lengths that the format and the edit plan need before anything is written. RenderEdit
 * then drives the second pass through callbacks that open a clip's readers on first use and drop
 * them after its last frame, so at most the two clips of a cut have decoders open for rendering.
 * The callbacks share the JoinClip entries by reference, so the vector that holds them must
 * neither grow nor go away while the edit runs.
 */
#include "hosts/cli/edit/join.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "hosts/cli/output/async_writer.h"
#include "hosts/cli/input/audio_input.h"
#include "hosts/cli/input/clip_demuxer.h"
#include "hosts/cli/edit/edit_timeline.h"
#include "hosts/cli/edit/frame_format.h"
#include "hosts/cli/input/clip_reader.h"
#include "hosts/cli/output/output_file.h"
#include "hosts/cli/ui/progress.h"
#include "hosts/cli/output/video_writer.h"
#include "hosts/cli/edit/wave_reach.h"
#include "hosts/common/host_error.h"
#include "hosts/common/plugin.h"
#include "hosts/common/timing.h"

namespace segue_host::cli {

namespace {

// The most channels an edit's sound keeps: 7.1.
constexpr int kMaxChannels = 8;

// A clip of the edit: what is known of it from the start, and its readers
// while the edit is at it.
struct JoinClip {
    std::string path;
    int width = 0;
    int height = 0;
    AVRational sampleAspect{1, 1};
    AVRational frameRate{0, 1};
    int colorSpace = AVCOL_SPC_UNSPECIFIED;
    bool hdr = false;
    bool still = false;
    // In seconds; RunJoin refuses a clip other than a still when this is not above 0.
    double duration = 0.0;
    bool hasAudio = false;
    int sampleRate = 0;
    int channels = 0;
    int sampleFormat = -1;  // AVSampleFormat of the decoded sound
    // Stays -1 when the clip has no sound.
    int audioStream = -1;

    // A pipe's one opening, from the probe on; a file is opened again.
    std::shared_ptr<ClipDemuxer> pipe;
    // Set while probing, and again from the clip's first use in the edit to its release.
    std::unique_ptr<ClipReader> video;
    std::unique_ptr<AudioReader> audio;  // null for stills and edits without sound
    // With `released`, tells where the clip stands in the edit: neither is set before its first
    // use, `configured` while it is being read, `released` after its end.
    bool configured = false;
    bool released = false;
};

// Both readers draw on the same demuxer, so a single opening serves pictures and sound, which is
// all a pipe allows. The picture reader is made first because it tells whether the clip is a
// still, for which no sound reader is made.
void OpenReaders(JoinClip& clip, const std::shared_ptr<ClipDemuxer>& demuxer, int threads, bool sound) {
    clip.video = std::make_unique<ClipReader>(demuxer, clip.path, threads);
    if (sound && !clip.video->still()) clip.audio = std::make_unique<AudioReader>(demuxer, clip.path);
}

// Reads what the edit needs of a clip and decodes its first frame (on one
// thread), so that a clip that cannot be used fails before any work,
// whatever its place. Its decoders close again until the edit reaches it;
// a pipe, which can be read only once, keeps its opening and the packets
// read, to be decoded again from the start.
JoinClip ProbeClip(const std::string& path) {
    JoinClip clip;
    clip.path = path;
    auto demuxer = std::make_shared<ClipDemuxer>(path);
    // Recording has to begin before the readers take any packets, or the second pass would miss
    // the start of the pipe.
    if (!demuxer->seekable()) demuxer->Record();
    OpenReaders(clip, demuxer, 1, true);
    // Refers into clip.video, so everything wanted from it is copied before the reset below.
    const ClipReader& video = *clip.video;
    clip.video->Probe();
    clip.video->MeasureLength();
    clip.width = video.width();
    clip.height = video.height();
    clip.sampleAspect = video.sampleAspect();
    clip.frameRate = video.frameRate();
    clip.colorSpace = video.colorSpace();
    clip.hdr = video.hdr();
    clip.still = video.still();
    clip.duration = video.duration();
    // A sound reader exists for each clip that is not a still, even one without a sound track;
    // then the sound fields keep their defaults.
    if (clip.audio && clip.audio->hasAudio()) {
        clip.hasAudio = true;
        clip.sampleRate = clip.audio->sampleRate();
        clip.channels = clip.audio->channels();
        clip.sampleFormat = clip.audio->sampleFormat();
        clip.audioStream = clip.audio->stream();
    }
    // The readers go before the rewind, since they share the demuxer that the edit's own readers
    // will take from the start.
    clip.audio.reset();
    clip.video.reset();
    if (!demuxer->seekable()) {
        demuxer->Rewind();
        clip.pipe = demuxer;
    }
    return clip;
}

}  // namespace

// Gives one name per cut, repeating the last one for the cuts left over: "a,b" for four cuts
// becomes a, b, b, b. More names than cuts is an error.
std::vector<std::string> TransitionsPerCut(const std::string& list, int cuts) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = list.find(',', at);
        std::string name = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // Catches an empty list, two commas in a row and a trailing comma. In the last case `at`
        // equals the list's length, for which substr still gives an empty string.
        if (name.empty()) throw HostError("--transition: '" + list + "' has an empty name");
        names.push_back(name);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (static_cast<int>(names.size()) > cuts)
        throw HostError("--transition: " + std::to_string(names.size()) + " names for " + std::to_string(cuts) +
                        (cuts == 1 ? " cut" : " cuts"));
    while (static_cast<int>(names.size()) < cuts) names.push_back(names.back());
    return names;
}

// Checks run from cheap to costly: what the options alone decide comes first, then the probing of
// every clip, then the plan. The output is opened only after all of these have passed, so a clip
// that is too short fails before any encoding.
void RunJoin(const CommonOptions& common, const JoinOptions& options) {
    if (options.clips.size() < 2) throw HostError("join needs at least two clips");
    const int cuts = static_cast<int>(options.clips.size()) - 1;
    const AudioCurve curve = options.audioCurve == "linear" ? AudioCurve::kLinear : AudioCurve::kEqualPower;
    Plugin plugin(PluginPath(common));
    std::vector<TransRenderProc> renders;
    bool wave = false;
    // Kept in cut order: renders[k] joins clip k to clip k + 1, as RenderEdit indexes it.
    for (const std::string& name : TransitionsPerCut(options.transitions, cuts)) {
        const Transition& transition = plugin.Find(name);
        renders.push_back(transition.render);
        wave = wave || transition.name == kWaveName;
    }
    const OutputTarget output(options.output);
    // Pictures are refused here by extension, as their types may be known to OutputTarget and
    // still not suit an edit.
    if ((!output.y4m && output.container == nullptr) || output.extension == ".png" || output.extension == ".gif") {
        throw HostError("cannot write " + options.output + ": unknown output type '" + output.extension +
                        "' for an edit (use .mp4, .mkv, .mov, .webm, .y4m or -)");
    }
    CheckOutputPath(options.output, common.overwrite, options.clips);
    CheckEncoderOptions(output, options.encoder, options.crf, options.preset);
    if (options.audioCurveGiven && !output.takesAudio)
        throw HostError("--audio-curve does not apply to " + output.name + ": it carries no sound");
    CheckSizeOption(options.size, output);

    std::vector<JoinClip> inputs;
    for (const std::string& path : options.clips) inputs.push_back(ProbeClip(path));

    // A still's nominal rate says nothing: the first video's rate.
    const JoinClip& first = inputs[0];
    // The size, sample aspect and matrix come from the first clip even if it is a still, but the
    // rate starts as none and is filled in below. If every clip is a still it remains 0/1, and
    // ChooseFrameFormat uses --fps or else 25.
    FirstClip facts{options.clips[0], first.width, first.height, first.sampleAspect, AVRational{0, 1},
                    first.colorSpace, first.hdr};
    for (const JoinClip& clip : inputs) {
        if (!clip.still && clip.frameRate.num > 0) {
            facts.frameRate = clip.frameRate;
            break;
        }
    }
    VideoFormat format = ChooseFrameFormat(options.size, options.fps, facts, &output);
    format.encoder = options.encoder;
    format.crf = options.crf;
    format.preset = options.preset;

    std::vector<int64_t> lengths;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const JoinClip& clip = inputs[k];
        // A still has no length of its own and takes the one from the options: 3 seconds at 25 fps
        // are 75 frames.
        if (clip.still) {
            lengths.push_back(ClipFrameCount(options.still, format.fps));
        } else if (clip.duration > 0.0) {
            lengths.push_back(ClipFrameCount(clip.duration, format.fps));
        } else {
            throw HostError("cannot read " + options.clips[k] + ": the file does not say how long it is");
        }
    }
    // The paths serve as the names PlanEdit puts in its errors, so they must be in the same order
    // as the lengths.
    const EditPlan plan = PlanEdit(lengths, options.clips, options.duration, format.fps);
    if (wave && !common.quiet)
        WarnIfWaveEndsShort(format.width, format.height, options.duration,
                            FramePosition(options.duration, plan.transitionFrames - 1, plan.transitionFrames),
                            "--duration");

    // The first clip with sound, wherever it stands, sets the rate, channels and sample format
    // asked of the writer. A first clip without sound therefore does not silence the edit.
    const JoinClip* sound = nullptr;
    for (const JoinClip& clip : inputs)
        if (clip.hasAudio) {
            sound = &clip;
            break;
        }
    AudioFormat wanted{0, 0};
    if (sound != nullptr)
        wanted = AudioFormat{sound->sampleRate, std::min(sound->channels, kMaxChannels), sound->sampleFormat};
    if (sound != nullptr && !output.takesAudio && !common.quiet)
        Warn(output.name + " has no sound track: the clips' sound is left out");

    format.threads = common.threads;
    std::unique_ptr<VideoWriter> writer = std::make_unique<AsyncWriter>(
        OpenVideoWriter(output, format, common.overwrite, sound != nullptr ? &wanted : nullptr), kWriterQueueDepth);
    // What the writer settled on, which may differ from `wanted`; null means the output carries no
    // sound. The readers below are configured to this format and not to the one asked for, and the
    // pointer is used until the edit ends, so the writer must outlive the callbacks' use.
    const AudioFormat* audioFormat = writer->audioFormat();
    // A pipe's sound, read with its pictures, is let go at once when the
    // output has none.
    if (audioFormat == nullptr)
        for (JoinClip& input : inputs)
            if (input.pipe) input.pipe->Use(input.audioStream, false);

    // Each clip's decoders open when the edit reaches it.
    const int threads = common.threads;
    const bool verbose = common.verbose;
    // Opens a clip on its first picture or sound request, whichever comes first, and returns at
    // once on later ones. A file gets a new demuxer and a pipe its rewound one. `format` is
    // captured by reference and must not change between clips, or their pictures would no longer
    // match.
    auto ready = [&format, audioFormat, threads, verbose](JoinClip& input) {
        if (input.configured) return;
        // Without this check, a late request would quietly reopen a file from its beginning.
        if (input.released) throw HostError("internal error: " + input.path + " read after its end");
        OpenReaders(input, input.pipe ? input.pipe : std::make_shared<ClipDemuxer>(input.path), threads,
                    audioFormat != nullptr);
        input.video->Configure(PicturesFor(format), 0.0, verbose);
        if (input.audio) input.audio->Configure(*audioFormat);
        input.configured = true;
    };
    std::vector<EditClip> clips;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        JoinClip& input = inputs[k];
        EditClip clip;
        clip.name = options.clips[k];
        clip.frameAt = [&input, ready](double seconds, Picture& out) {
            ready(input);
            input.video->FrameAt(seconds, out);
        };
        if (audioFormat != nullptr) {
            const int channels = audioFormat->channels;
            clip.readAudio = [&input, ready, channels](float* const* planes, int count) {
                ready(input);
                // A still has no sound reader, so its samples are filled with silence. The buffer
                // must be written either way, because AudioMix reuses it and would otherwise mix
                // in what another clip left there.
                if (input.audio) {
                    input.audio->Read(planes, count);
                } else {
                    for (int c = 0; c < channels; ++c) std::fill(planes[c], planes[c] + count, 0.0f);
                }
            };
        }
        // Dropping the pipe's demuxer as well lets its opening and recorded packets go. Setting
        // `released` turns any later request into an error in `ready`.
        clip.release = [&input] {
            input.video.reset();
            input.audio.reset();
            input.pipe.reset();
            input.configured = false;
            input.released = true;
        };
        clips.push_back(std::move(clip));
    }

    // The progress count is an int, so a very long edit is capped for display only; RenderEdit
    // goes by the plan's own 64-bit count.
    Progress progress("join", static_cast<int>(std::min<int64_t>(plan.totalFrames, 1 << 30)), !common.quiet);
    // Holds a pointer to `plan`, which has to stay in place until RenderEdit returns.
    EditRender edit{&plan, renders, format.width, format.height, common.jobs, curve};
    RenderEdit(edit, clips, *writer, progress);
    // Frames may still be queued when RenderEdit returns, so the writer finishes before the
    // progress is reported as done.
    writer->Finish();
    progress.Done();
}

}  // namespace segue_host::cli
