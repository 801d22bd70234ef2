#include "hosts/gstreamer/segue_transition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "hosts/common/host_error.h"
#include "hosts/common/picture.h"
#include "hosts/common/render_step.h"
#include "hosts/common/plugin.h"
#include "hosts/common/render_thread.h"
#include "hosts/common/timing.h"

GST_DEBUG_CATEGORY_STATIC(segue_transition_debug);
#define GST_CAT_DEFAULT segue_transition_debug

namespace {

using segue_host::HostError;
using segue_host::Plugin;
using segue_host::Transition;

constexpr const char* kDefaultTransition = "fade";
constexpr double kDefaultDuration = 2.0;
// How long an input that switched size may wait, holding its last frame at
// the output's size, for the other input to switch too.
constexpr double kResizeWaitSeconds = 1.0;

enum { PROP_0, PROP_TRANSITION, PROP_DURATION, PROP_START };

// What the element owns beside its GObject fields.
struct State {
    // Properties, guarded by the object lock.
    std::string transitionName = kDefaultTransition;
    double duration = kDefaultDuration;
    double start = 0.0;

    // Streaming state, touched between start and stop only.
    std::unique_ptr<Plugin> plugin;
    const Transition* transition = nullptr;
    GstVideoInfo packedInfo;
    GstBuffer* scratch[3] = {nullptr, nullptr, nullptr};  // A, B, destination at packed pitches
    TransParams params;
    // The last buffer of A and of B: a clip that ends early holds its last
    // frame, as in `segue render`.
    GstBuffer* held[2] = {nullptr, nullptr};
    GstVideoInfo heldInfo[2];
    // Each pass through the transition renders on a fresh thread of its
    // own, so that the random-line transitions draw the same lines each
    // time it is played, whatever thread GStreamer streams on.
    segue_host::RenderThread renderThread;
    const Transition* passTransition = nullptr;
    int lastIndex = -1;  // last frame rendered in this pass
    // Output frames made so far while one input has switched size and the
    // other has not.
    int resizedFrames = 0;

    void FreeHeld() {
        for (GstBuffer*& buffer : held) {
            if (buffer != nullptr) gst_buffer_unref(buffer);
            buffer = nullptr;
        }
    }

    void FreeScratch() {
        for (GstBuffer*& buffer : scratch) {
            if (buffer != nullptr) gst_buffer_unref(buffer);
            buffer = nullptr;
        }
    }
};

}  // namespace

struct _GstSegueTransition {
    GstVideoAggregator parent;
    State* state;
};

G_DEFINE_TYPE(GstSegueTransition, gst_segue_transition, GST_TYPE_VIDEO_AGGREGATOR)

namespace {

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink_%u", GST_PAD_SINK, GST_PAD_REQUEST, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("I420")));
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("I420")));

// The video aggregator needs its sink pads to be GstVideoAggregatorPads,
// whose properties (zorder, repeat-after-eos, max-last-buffer-repeat) do
// nothing here: A and B are fixed by the pads' names, and an input that
// ends holds its last frame. The class's templates carry no pad type, so
// that introspection offers none of them; the pads are made from this
// private template of the same caps, which carries the type.
GstPadTemplate* SinkPadTemplate() {
    static GstPadTemplate* const templ = [] {
        GstCaps* caps = gst_static_caps_get(&sinkTemplate.static_caps);
        GstPadTemplate* made = gst_pad_template_new_with_gtype(sinkTemplate.name_template, GST_PAD_SINK,
                                                               GST_PAD_REQUEST, caps, GST_TYPE_VIDEO_AGGREGATOR_PAD);
        gst_caps_unref(caps);
        // Owned for the life of the process, as the class's templates are.
        gst_object_ref_sink(made);
        return made;
    }();
    return templ;
}

std::string PluginPath() {
    // In the build tree the element lies in a folder below the plug-in; once
    // installed, in GStreamer's plug-in folder below the library folder.
    return segue_host::DefaultPluginPath(reinterpret_cast<const void*>(&gst_segue_transition_get_type),
                                         {"..", SEGUE_PLUGIN_FROM_MODULE_DIR});
}

std::string NameList(const Plugin& plugin) {
    std::string list;
    for (const Transition& transition : plugin.transitions()) {
        if (!list.empty()) list += ", ";
        list += std::to_string(transition.index) + " " + transition.name;
    }
    return list;
}

// The blurb names the transitions of the plug-in this process would load.
std::string TransitionBlurb() {
    std::string blurb = "Transition to render, a name or an index of the plug-in's table";
    try {
        Plugin plugin(PluginPath());
        blurb += ": " + NameList(plugin);
    } catch (const std::exception& error) {
        blurb += std::string(" (") + error.what() + ")";
    }
    return blurb;
}

// Resolves the transition name against the loaded plug-in; posts an element
// error and returns false when it names none.
bool ResolveTransition(GstSegueTransition* self, const std::string& name) {
    State& state = *self->state;
    try {
        state.transition = &state.plugin->Find(name);
        return true;
    } catch (const HostError&) {
        state.transition = nullptr;
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("unknown transition '%s'", name.c_str()),
                          ("the plug-in %s has %s", state.plugin->path().c_str(), NameList(*state.plugin).c_str()));
        return false;
    }
}

bool IsPacked(const GstVideoFrame* frame) {
    const segue_host::PackedI420 packed =
        segue_host::PackedLayout(GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame));
    return GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0) == packed.pitchY &&
           GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1) == packed.pitchUV &&
           GST_VIDEO_FRAME_PLANE_STRIDE(frame, 2) == packed.pitchUV;
}

TransFrame Record(GstVideoFrame* frame) {
    return segue_host::MakeFrame(static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)),
                                 static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 1)),
                                 static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 2)),
                                 GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame),
                                 GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0), GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1));
}

// I420 with rows packed, the hosts' packed layout, as in a Y4M file.
void SetPackedInfo(GstVideoInfo* info, int width, int height) {
    gst_video_info_set_format(info, GST_VIDEO_FORMAT_I420, width, height);
    const segue_host::PackedI420 packed = segue_host::PackedLayout(width, height);
    info->stride[0] = packed.pitchY;
    info->stride[1] = packed.pitchUV;
    info->stride[2] = packed.pitchUV;
    info->offset[0] = 0;
    info->offset[1] = packed.offsetU;
    info->offset[2] = packed.offsetV;
    info->size = packed.size;
}

// Index in the transition of the output frame at `streamTime`, negative
// before it. Frame 0 is the frame on screen at `start` (FrameAtTime), the
// rule by which `segue render --start` picks its first frames; output
// frames lie on whole nanoseconds at or just below k / fps, which the
// rule's tolerance absorbs.
int64_t TransitionIndex(GstClockTime streamTime, double start, double fps) {
    return segue_host::FrameAtTime(static_cast<double>(streamTime) / GST_SECOND, fps) -
           segue_host::FrameAtTime(start, fps);
}

bool SameSize(const GstVideoInfo& a, const GstVideoInfo& b) {
    return GST_VIDEO_INFO_WIDTH(&a) == GST_VIDEO_INFO_WIDTH(&b) && GST_VIDEO_INFO_HEIGHT(&a) == GST_VIDEO_INFO_HEIGHT(&b);
}

// The sizes of sink_0 and sink_1 as negotiated; true when both have one.
bool InputSizes(GstSegueTransition* self, int sizes[2][2]) {
    bool known[2] = {false, false};
    sizes[0][0] = sizes[0][1] = sizes[1][0] = sizes[1][1] = 0;
    GST_OBJECT_LOCK(self);
    for (GList* item = GST_ELEMENT(self)->sinkpads; item != nullptr; item = item->next) {
        GstVideoAggregatorPad* pad = GST_VIDEO_AGGREGATOR_PAD(item->data);
        const int slot = std::strcmp(GST_OBJECT_NAME(pad), "sink_0") == 0   ? 0
                         : std::strcmp(GST_OBJECT_NAME(pad), "sink_1") == 0 ? 1
                                                                             : -1;
        if (slot < 0 || GST_VIDEO_INFO_FORMAT(&pad->info) == GST_VIDEO_FORMAT_UNKNOWN) continue;
        sizes[slot][0] = GST_VIDEO_INFO_WIDTH(&pad->info);
        sizes[slot][1] = GST_VIDEO_INFO_HEIGHT(&pad->info);
        known[slot] = true;
    }
    GST_OBJECT_UNLOCK(self);
    return known[0] && known[1];
}

// The current frame of input `slot` (0 A, 1 B), else the last one it had,
// mapped into `storage`; null when it has had none. A current frame of
// another size than the output's (this input has switched size, the other
// not yet) sets `resized` and gives way to the last frame of the output's
// size, when there is one.
GstVideoFrame* InputFrame(State& state, GstElement* element, const GstVideoInfo& output, int slot,
                          GstVideoFrame* storage, bool& mapped, bool& resized) {
    mapped = false;
    resized = false;
    GstPad* pad = gst_element_get_static_pad(element, slot == 0 ? "sink_0" : "sink_1");
    GstVideoFrame* frame = nullptr;
    if (pad != nullptr) {
        GstVideoAggregatorPad* videoPad = GST_VIDEO_AGGREGATOR_PAD(pad);
        frame = gst_video_aggregator_pad_get_prepared_frame(videoPad);
        GstBuffer* current = gst_video_aggregator_pad_get_current_buffer(videoPad);
        if (frame != nullptr && !SameSize(frame->info, output)) {
            resized = true;
            if (state.held[slot] != nullptr && SameSize(state.heldInfo[slot], output)) frame = nullptr;
        } else if (frame != nullptr && current != nullptr) {
            gst_buffer_replace(&state.held[slot], current);
            state.heldInfo[slot] = frame->info;
        }
        gst_object_unref(pad);
    }
    if (frame == nullptr && state.held[slot] != nullptr) {
        mapped = gst_video_frame_map(storage, &state.heldInfo[slot], state.held[slot], GST_MAP_READ) != FALSE;
        if (mapped) frame = storage;
    }
    return frame;
}

// Scratch frames mapped for one render, unmapped however it ends.
struct MappedScratch {
    GstVideoFrame frames[3];
    int mapped = 0;
    ~MappedScratch() {
        for (int i = 0; i < mapped; ++i) gst_video_frame_unmap(&frames[i]);
    }
};

// Renders frame `index` of `count` into `out`. The plug-in addresses A and B
// with the destination's pitches and "v_random_line" draws one value per
// byte of luma pitch, so it always renders at packed pitches: the bytes then
// match `segue render` whatever strides GStreamer chose. Buffers already
// packed are used in place; others go through scratch frames.
void RenderFrame(GstSegueTransition* self, GstVideoFrame* out, GstVideoFrame* a, GstVideoFrame* b, double duration,
                 int index, int count) {
    State& state = *self->state;
    MappedScratch scratch;
    GstVideoFrame* destination = out;
    if (!IsPacked(out) || !IsPacked(a) || !IsPacked(b)) {
        const int width = GST_VIDEO_FRAME_WIDTH(out);
        const int height = GST_VIDEO_FRAME_HEIGHT(out);
        if (state.scratch[0] == nullptr || GST_VIDEO_INFO_WIDTH(&state.packedInfo) != width ||
            GST_VIDEO_INFO_HEIGHT(&state.packedInfo) != height) {
            state.FreeScratch();
            SetPackedInfo(&state.packedInfo, width, height);
            for (GstBuffer*& buffer : state.scratch) {
                buffer = gst_buffer_new_allocate(nullptr, state.packedInfo.size, nullptr);
                if (buffer == nullptr) throw std::bad_alloc();
            }
        }
        for (; scratch.mapped < 3; ++scratch.mapped) {
            if (!gst_video_frame_map(&scratch.frames[scratch.mapped], &state.packedInfo, state.scratch[scratch.mapped],
                                     GST_MAP_READWRITE))
                throw HostError("cannot map a scratch frame");
        }
        gst_video_frame_copy(&scratch.frames[0], a);
        gst_video_frame_copy(&scratch.frames[1], b);
        a = &scratch.frames[0];
        b = &scratch.frames[1];
        destination = &scratch.frames[2];
    }
    const TransFrame destinationRecord = Record(destination);
    const TransFrame aRecord = Record(a);
    const TransFrame bRecord = Record(b);
    // A new pass: a frame at or before one already rendered (a seek back, a
    // loop, a later start) or another transition.
    if (!state.renderThread.running() || index <= state.lastIndex || state.passTransition != state.transition)
        state.renderThread.Restart();
    state.passTransition = state.transition;
    state.lastIndex = index;
    // Every host's step: the output starts as A, then the call, on the
    // pass's thread.
    const TransRenderProc render = state.transition->render;
    std::string failure;
    state.renderThread.Run([&] {
        failure = segue_host::RenderStep(render, destinationRecord, aRecord, bRecord, state.params, duration,
                                         segue_host::FramePosition(duration, index, count));
    });
    if (!failure.empty()) throw HostError(failure);
    // The pass is over with its last frame: its thread idles no longer.
    if (index == count - 1) state.renderThread.Stop();
    if (destination != out) gst_video_frame_copy(out, destination);
}

GstFlowReturn AggregateFrames(GstSegueTransition* self, GstBuffer* outbuf) {
    GstVideoAggregator* vagg = GST_VIDEO_AGGREGATOR(self);
    State& state = *self->state;

    std::string name;
    double duration = 0.0;
    double start = 0.0;
    GST_OBJECT_LOCK(self);
    name = state.transitionName;
    duration = state.duration;
    start = state.start;
    GST_OBJECT_UNLOCK(self);
    if (state.transition == nullptr || state.transition->name != name) {
        if (!ResolveTransition(self, name)) return GST_FLOW_ERROR;
    }

    const int fpsN = GST_VIDEO_INFO_FPS_N(&vagg->info);
    const int fpsD = GST_VIDEO_INFO_FPS_D(&vagg->info);
    if (fpsN <= 0 || fpsD <= 0) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("a transition needs a fixed frame rate"),
                          ("the output's rate is %d/%d", fpsN, fpsD));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const double fps = static_cast<double>(fpsN) / fpsD;
    int count = 0;
    try {
        count = segue_host::FrameCount(duration, fps);
    } catch (const HostError& error) {
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS,
                          ("duration %g s is too long at %d/%d fps: %s", duration, fpsN, fpsD, error.what()),
                          (nullptr));
        return GST_FLOW_ERROR;
    }

    const GstSegment* segment = &GST_AGGREGATOR_PAD(GST_AGGREGATOR(self)->srcpad)->segment;
    GstClockTime pts = GST_BUFFER_PTS(outbuf);
    GstClockTime streamTime = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(streamTime)) streamTime = GST_CLOCK_TIME_IS_VALID(pts) ? pts : 0;
    const int64_t index = TransitionIndex(streamTime, start, fps);

    GstVideoFrame heldFrames[2];
    bool heldMapped[2] = {false, false};
    bool resized[2] = {false, false};
    GstVideoFrame* a = InputFrame(state, GST_ELEMENT(self), vagg->info, 0, &heldFrames[0], heldMapped[0], resized[0]);
    GstVideoFrame* b = InputFrame(state, GST_ELEMENT(self), vagg->info, 1, &heldFrames[1], heldMapped[1], resized[1]);
    // An input that switched size alone holds its last frame for a while;
    // if the other does not follow, the sizes stay apart and the stream
    // ends with both named.
    state.resizedFrames = resized[0] || resized[1] ? state.resizedFrames + 1 : 0;
    if (state.resizedFrames > std::max(1, static_cast<int>(std::lround(fps * kResizeWaitSeconds)))) {
        int sizes[2][2];
        InputSizes(self, sizes);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("both inputs must have one size: sink_0 (A) is %dx%d, sink_1 (B) %dx%d", sizes[0][0],
                           sizes[0][1], sizes[1][0], sizes[1][1]),
                          ("one input switched size and the other did not follow within %g s",
                           kResizeWaitSeconds));
        for (int slot = 0; slot < 2; ++slot)
            if (heldMapped[slot]) gst_video_frame_unmap(&heldFrames[slot]);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    // A clip that has not begun is stood in for by the other.
    if (a == nullptr) a = b;
    if (b == nullptr) b = a;

    GstFlowReturn result = GST_FLOW_OK;
    GstVideoFrame out;
    if (!gst_video_frame_map(&out, &vagg->info, outbuf, GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("cannot map the output frame"), (nullptr));
        result = GST_FLOW_ERROR;
    } else {
        if (a == nullptr) {
            // Nothing to show yet: black.
            gst_buffer_memset(outbuf, 0, 16, GST_VIDEO_INFO_COMP_OFFSET(&vagg->info, 1));
            gst_buffer_memset(outbuf, GST_VIDEO_INFO_COMP_OFFSET(&vagg->info, 1), 128,
                              gst_buffer_get_size(outbuf) - GST_VIDEO_INFO_COMP_OFFSET(&vagg->info, 1));
        } else if (GST_VIDEO_FRAME_WIDTH(a) != GST_VIDEO_FRAME_WIDTH(&out) ||
                   GST_VIDEO_FRAME_HEIGHT(a) != GST_VIDEO_FRAME_HEIGHT(&out) ||
                   GST_VIDEO_FRAME_WIDTH(b) != GST_VIDEO_FRAME_WIDTH(&out) ||
                   GST_VIDEO_FRAME_HEIGHT(b) != GST_VIDEO_FRAME_HEIGHT(&out)) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("both inputs must have the output's size"),
                              ("A is %dx%d, B %dx%d, the output %dx%d", GST_VIDEO_FRAME_WIDTH(a),
                               GST_VIDEO_FRAME_HEIGHT(a), GST_VIDEO_FRAME_WIDTH(b), GST_VIDEO_FRAME_HEIGHT(b),
                               GST_VIDEO_FRAME_WIDTH(&out), GST_VIDEO_FRAME_HEIGHT(&out)));
            result = GST_FLOW_NOT_NEGOTIATED;
        } else if (index < 0) {
            gst_video_frame_copy(&out, a);
        } else if (index >= count) {
            // Every transition of the plug-in ends on B.
            gst_video_frame_copy(&out, b);
        } else {
            // What the plug-in's render call throws ends the stream with
            // an error, not the process.
            bool failed = true;
            std::string reason = "unknown exception";
            try {
                RenderFrame(self, &out, a, b, duration, static_cast<int>(index), count);
                failed = false;
            } catch (const std::exception& error) {
                reason = error.what();
            } catch (...) {
            }
            if (failed) {
                GST_ELEMENT_ERROR(self, STREAM, FAILED,
                                  ("transition '%s' failed: %s", state.transition->name.c_str(), reason.c_str()),
                                  ("frame %d of %d", static_cast<int>(index), count));
                result = GST_FLOW_ERROR;
            }
        }
        gst_video_frame_unmap(&out);
    }
    for (int slot = 0; slot < 2; ++slot)
        if (heldMapped[slot]) gst_video_frame_unmap(&heldFrames[slot]);
    return result;
}

GstFlowReturn gst_segue_transition_aggregate_frames(GstVideoAggregator* vagg, GstBuffer* outbuf) {
    GstSegueTransition* self = GST_SEGUE_TRANSITION(vagg);
    try {
        return AggregateFrames(self, outbuf);
    } catch (const std::exception& error) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error.what()), (nullptr));
    } catch (...) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("unknown exception"), (nullptr));
    }
    return GST_FLOW_ERROR;
}

// Both inputs must have one size: the plug-in renders A and B at the
// destination's geometry. Refused here, so that negotiation fails with the
// reason before any frame flows. Mid-stream, an input that switches size
// (a camera or a stream changing resolution) leaves the output's size as
// it is until the other input switches too, and the output is then
// renegotiated at their new size before the first frame that has both.
GstCaps* gst_segue_transition_update_caps(GstVideoAggregator* vagg, GstCaps* caps) {
    GstSegueTransition* self = GST_SEGUE_TRANSITION(vagg);
    int sizes[2][2];
    const bool known = InputSizes(self, sizes);
    if (known && (sizes[0][0] != sizes[1][0] || sizes[0][1] != sizes[1][1])) {
        // One input has switched size and the other still has the
        // output's: the output keeps its size while AggregateFrames waits
        // for the other to follow.
        const int outputWidth = GST_VIDEO_INFO_WIDTH(&vagg->info);
        const int outputHeight = GST_VIDEO_INFO_HEIGHT(&vagg->info);
        GstCaps* current = gst_pad_get_current_caps(GST_AGGREGATOR_SRC_PAD(vagg));
        if (current != nullptr && GST_VIDEO_INFO_FORMAT(&vagg->info) != GST_VIDEO_FORMAT_UNKNOWN &&
            ((sizes[0][0] == outputWidth && sizes[0][1] == outputHeight) ||
             (sizes[1][0] == outputWidth && sizes[1][1] == outputHeight)))
            return current;
        if (current != nullptr) gst_caps_unref(current);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("both inputs must have one size: sink_0 (A) is %dx%d, sink_1 (B) %dx%d", sizes[0][0],
                           sizes[0][1], sizes[1][0], sizes[1][1]),
                          ("put videoscale and a capsfilter before a pad to give both one size"));
        return nullptr;
    }
    return GST_VIDEO_AGGREGATOR_CLASS(gst_segue_transition_parent_class)->update_caps(vagg, caps);
}

// An input may change its size mid-stream (a camera or a stream switching
// resolution): the video aggregator's own check accepts only the output's
// current size, which stops the source with "not-negotiated" before the
// element sees the new size. Any I420 caps are taken here; once the new
// frames are picked, update_caps renegotiates the output when both inputs
// have one size (see there for one that switches alone).
gboolean gst_segue_transition_sink_query(GstAggregator* aggregator, GstAggregatorPad* pad, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
        GstCaps* caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        GstCaps* accepted = gst_pad_get_pad_template_caps(GST_PAD(pad));
        gst_query_set_accept_caps_result(query, caps != nullptr && gst_caps_is_subset(caps, accepted));
        gst_caps_unref(accepted);
        return TRUE;
    }
    return GST_AGGREGATOR_CLASS(gst_segue_transition_parent_class)->sink_query(aggregator, pad, query);
}

// Two inputs: sink_0 is A and sink_1 is B.
GstPad* gst_segue_transition_request_new_pad(GstElement* element, GstPadTemplate* /*classTemplate*/,
                                             const gchar* name, const GstCaps* caps) {
    const char* chosen = name;
    if (chosen == nullptr) {
        GstPad* first = gst_element_get_static_pad(element, "sink_0");
        chosen = first == nullptr ? "sink_0" : "sink_1";
        if (first != nullptr) gst_object_unref(first);
    }
    if (std::strcmp(chosen, "sink_0") != 0 && std::strcmp(chosen, "sink_1") != 0) {
        GST_ELEMENT_WARNING(element, CORE, PAD, ("seguetransition has two inputs, sink_0 (A) and sink_1 (B)"),
                            ("pad %s was asked for", chosen));
        return nullptr;
    }
    GstPad* existing = gst_element_get_static_pad(element, chosen);
    if (existing != nullptr) {
        gst_object_unref(existing);
        GST_ELEMENT_WARNING(element, CORE, PAD, ("seguetransition has two inputs, sink_0 (A) and sink_1 (B)"),
                            ("pad %s is taken", chosen));
        return nullptr;
    }
    // From the private template, which gives the pad its type.
    return GST_ELEMENT_CLASS(gst_segue_transition_parent_class)
        ->request_new_pad(element, SinkPadTemplate(), chosen, caps);
}

gboolean gst_segue_transition_start(GstAggregator* aggregator) {
    GstSegueTransition* self = GST_SEGUE_TRANSITION(aggregator);
    State& state = *self->state;
    if (!GST_AGGREGATOR_CLASS(gst_segue_transition_parent_class)->start(aggregator)) return FALSE;
    const std::string path = PluginPath();
    try {
        state.plugin = std::make_unique<Plugin>(path);
    } catch (const std::exception& error) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("%s", error.what()),
                          ("set SEGUE_PLUGIN to the plug-in's path, or install the segue package"));
        return FALSE;
    }
    std::memset(&state.params, 0, sizeof state.params);
    GST_OBJECT_LOCK(self);
    const std::string name = state.transitionName;
    GST_OBJECT_UNLOCK(self);
    GST_INFO_OBJECT(self, "plug-in %s", path.c_str());
    return ResolveTransition(self, name) ? TRUE : FALSE;
}

gboolean gst_segue_transition_stop(GstAggregator* aggregator) {
    GstSegueTransition* self = GST_SEGUE_TRANSITION(aggregator);
    State& state = *self->state;
    state.renderThread.Stop();
    state.passTransition = nullptr;
    state.lastIndex = -1;
    state.resizedFrames = 0;
    state.FreeScratch();
    state.FreeHeld();
    state.transition = nullptr;
    state.plugin.reset();
    return GST_AGGREGATOR_CLASS(gst_segue_transition_parent_class)->stop(aggregator);
}

// After a flushing seek the frames held from before it are stale.
GstFlowReturn gst_segue_transition_flush(GstAggregator* aggregator) {
    GST_SEGUE_TRANSITION(aggregator)->state->FreeHeld();
    GST_SEGUE_TRANSITION(aggregator)->state->resizedFrames = 0;
    GstAggregatorClass* parent = GST_AGGREGATOR_CLASS(gst_segue_transition_parent_class);
    return parent->flush != nullptr ? parent->flush(aggregator) : GST_FLOW_OK;
}

void gst_segue_transition_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    GstSegueTransition* self = GST_SEGUE_TRANSITION(object);
    State& state = *self->state;
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_TRANSITION: {
            const char* text = g_value_get_string(value);
            state.transitionName = text != nullptr ? text : kDefaultTransition;
            break;
        }
        case PROP_DURATION:
            state.duration = g_value_get_double(value);
            break;
        case PROP_START:
            state.start = g_value_get_double(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void gst_segue_transition_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    GstSegueTransition* self = GST_SEGUE_TRANSITION(object);
    State& state = *self->state;
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_TRANSITION:
            g_value_set_string(value, state.transitionName.c_str());
            break;
        case PROP_DURATION:
            g_value_set_double(value, state.duration);
            break;
        case PROP_START:
            g_value_set_double(value, state.start);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void gst_segue_transition_finalize(GObject* object) {
    GstSegueTransition* self = GST_SEGUE_TRANSITION(object);
    self->state->FreeScratch();
    self->state->FreeHeld();
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(gst_segue_transition_parent_class)->finalize(object);
}

}  // namespace

static void gst_segue_transition_class_init(GstSegueTransitionClass* klass) {
    GST_DEBUG_CATEGORY_INIT(segue_transition_debug, "seguetransition", 0, "segue transitions");
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstAggregatorClass* aggregatorClass = GST_AGGREGATOR_CLASS(klass);
    GstVideoAggregatorClass* videoClass = GST_VIDEO_AGGREGATOR_CLASS(klass);

    objectClass->set_property = gst_segue_transition_set_property;
    objectClass->get_property = gst_segue_transition_get_property;
    objectClass->finalize = gst_segue_transition_finalize;

    // The blurb is made once per process; GLib keeps it for the class's life.
    const std::string blurb = TransitionBlurb();
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_NAME | G_PARAM_STATIC_NICK |
                                                GST_PARAM_MUTABLE_PLAYING);
    const std::string durationBlurb = "Length of the transition in seconds, at most " +
                                      std::to_string(segue_host::kMaxTransitionFrames) + " frames at the output's rate";
    g_object_class_install_property(objectClass, PROP_TRANSITION,
                                    g_param_spec_string("transition", "Transition", blurb.c_str(),
                                                        kDefaultTransition, flags));
    g_object_class_install_property(
        objectClass, PROP_DURATION,
        g_param_spec_double("duration", "Duration", durationBlurb.c_str(), 0.001,
                            segue_host::kMaxTransitionSeconds, kDefaultDuration, flags));
    g_object_class_install_property(
        objectClass, PROP_START,
        g_param_spec_double("start", "Start",
                            "Stream time in seconds at which the transition begins, on the frame on screen at that "
                            "time; A before it, B after it",
                            0.0, 1e9, 0.0, flags));

    // Frames are rendered at packed pitches whatever the buffers' strides
    // (RenderFrame), so that the bytes match `segue render`'s.
    gst_element_class_set_static_metadata(
        elementClass, "segue transition", "Filter/Editor/Video/Compositor",
        "Plays a video transition (fade, wave, random lines, drop bounce) from the clip on sink_0 to the clip on "
        "sink_1: sink_0 until start, the transition for duration seconds, then sink_1. Both inputs are I420 of one "
        "size",
        "The segue developers");
    // The source pad is the aggregator's own GstAggregatorPad whatever its
    // template says; its one property, emit-signals, concerns sink pads.
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    SinkPadTemplate();

    elementClass->request_new_pad = gst_segue_transition_request_new_pad;
    aggregatorClass->start = gst_segue_transition_start;
    aggregatorClass->stop = gst_segue_transition_stop;
    aggregatorClass->flush = gst_segue_transition_flush;
    aggregatorClass->sink_query = gst_segue_transition_sink_query;
    videoClass->update_caps = gst_segue_transition_update_caps;
    videoClass->aggregate_frames = gst_segue_transition_aggregate_frames;
}

static void gst_segue_transition_init(GstSegueTransition* self) { self->state = new State(); }
