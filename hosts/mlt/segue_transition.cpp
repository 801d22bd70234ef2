#include "hosts/mlt/segue_transition.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "hosts/common/picture.h"
#include "hosts/common/render_thread.h"
#include "hosts/common/timing.h"

namespace segue_mlt {

namespace {

using segue_host::Plugin;
using segue_host::Transition;

constexpr const char* kStateKey = "_segue_state";

// What one transition service holds beside its properties.
struct State {
    State(std::shared_ptr<const Plugin> owner, const Transition& transition)
        : plugin(std::move(owner)), row(transition) {}

    const std::shared_ptr<const Plugin> plugin;  // keeps row.render loaded
    const Transition row;

    std::mutex reportMutex;
    std::set<std::string> reported;

    // Passes are counted in Process, which MLT calls in playing order even
    // when it renders images on several threads: a pass begins at a frame at
    // or before the last one (a seek back, a loop, a second render) or when
    // in..out changed.
    std::mutex passMutex;
    unsigned pass = 0;
    int lastIndex = -1;
    int lastLength = -1;

    // Renders one at a time, each pass on a fresh thread: the random-line
    // transitions draw from the calling thread's sequence, and MLT's threads
    // live on across transitions and seeks. A frame of an earlier pass that
    // arrives late is rendered on the current thread.
    std::mutex renderMutex;
    segue_host::RenderThread thread;
    unsigned threadPass = 0;
};

void DeleteState(void* state) { delete static_cast<State*>(state); }

State& StateOf(mlt_transition transition) {
    return *static_cast<State*>(mlt_properties_get_data(MLT_TRANSITION_PROPERTIES(transition), kStateKey, nullptr));
}

// Logs `message` at error level once per transition and kind, so that a
// fault of every frame does not flood the host's log.
void ReportOnce(mlt_transition transition, const char* kind, const std::string& message) {
    State& state = StateOf(transition);
    {
        std::lock_guard<std::mutex> lock(state.reportMutex);
        if (!state.reported.insert(kind).second) return;
    }
    mlt_log_error(MLT_TRANSITION_SERVICE(transition), "%s\n", message.c_str());
}

// MLT's yuv420p image: the three planes packed one after the other, chroma
// of (width / 2) x (height / 2). Computed here rather than with
// mlt_image_format_planes, whose V offset is wrong for yuv420p before
// MLT 7.14.
TransFrame Record(uint8_t* image, int width, int height) {
    const int pitchUV = width / 2;
    uint8_t* u = image + static_cast<std::size_t>(width) * height;
    uint8_t* v = u + static_cast<std::size_t>(pitchUV) * (height / 2);
    return segue_host::MakeFrame(image, u, v, width, height, width, pitchUV);
}

// `frame`'s image at width x height, as yuv420p where MLT gives it. MLT's
// normalisers scale yuv422 as its own transitions ask for it, but leave a
// yuv420p image larger than asked at the clip's size; so a frame that is not
// already of that size is asked for as yuv422, then converted by MLT.
int GetYuv420p(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height, int writable) {
    mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
    const bool ofThatSize = mlt_properties_get_int(properties, "width") == *width &&
                            mlt_properties_get_int(properties, "height") == *height;
    *format = ofThatSize ? mlt_image_yuv420p : mlt_image_yuv422;
    int error = mlt_frame_get_image(frame, image, format, width, height, writable);
    if (error == 0 && *image != nullptr && *format != mlt_image_yuv420p) {
        *format = mlt_image_yuv420p;
        error = mlt_frame_get_image(frame, image, format, width, height, writable);
    }
    return error != 0 ? error : *image == nullptr ? 1 : 0;
}

// What a frame of the transition shows. Where a track has no picture (it
// ends, or has a gap, inside the transition) MLT does not apply its own
// transitions, and the other track is shown; so here.
enum class Shown { kRender, kA, kB };

// B's image as the A frame's, as MLT gives it.
int ShowB(mlt_frame aFrame, mlt_frame bFrame, uint8_t** image, mlt_image_format* format, int* width, int* height) {
    uint8_t* other = nullptr;
    int error = mlt_frame_get_image(bFrame, &other, format, width, height, 0);
    if (error != 0 || other == nullptr) return error != 0 ? error : 1;
    const int size = mlt_image_format_size(*format, *width, *height, nullptr);
    auto* copy = static_cast<uint8_t*>(mlt_pool_alloc(size));
    if (copy == nullptr) return 1;
    std::memcpy(copy, other, static_cast<std::size_t>(size));
    mlt_frame_set_image(aFrame, copy, size, mlt_pool_release);
    *image = copy;
    return 0;
}

int GetImage(mlt_frame aFrame, uint8_t** image, mlt_image_format* format, int* width, int* height, int writable) {
    mlt_frame bFrame = mlt_frame_pop_frame(aFrame);
    auto transition = static_cast<mlt_transition>(mlt_frame_pop_service(aFrame));
    const int length = mlt_frame_pop_service_int(aFrame);
    const int index = mlt_frame_pop_service_int(aFrame);
    const auto pass = static_cast<unsigned>(mlt_frame_pop_service_int(aFrame));
    const auto shown = static_cast<Shown>(mlt_frame_pop_service_int(aFrame));
    State& state = StateOf(transition);
    mlt_profile profile = mlt_service_profile(MLT_TRANSITION_SERVICE(transition));
    // As MLT's own services: a size of 0 asks for the profile's.
    if (*width <= 0 || *height <= 0) {
        *width = profile->width;
        *height = profile->height;
    }

    if (shown == Shown::kB) return ShowB(aFrame, bFrame, image, format, width, height);
    if (shown == Shown::kA) return mlt_frame_get_image(aFrame, image, format, width, height, writable);

    int error = GetYuv420p(aFrame, image, format, width, height, writable);
    if (error != 0) {
        ReportOnce(transition, "a", "cannot get the image of the A track");
        return error;
    }
    // From here on every fault leaves A as it is.
    if (*format != mlt_image_yuv420p) {
        ReportOnce(transition, "format",
                   std::string("the A track gives ") + mlt_image_format_name(*format) + ", not yuv420p; A is shown");
        return 0;
    }
    if (*width % 2 != 0 || *height % 2 != 0) {
        ReportOnce(transition, "odd",
                   "frames of " + std::to_string(*width) + "x" + std::to_string(*height) +
                       " have no whole 4:2:0 chroma in MLT's layout; A is shown");
        return 0;
    }

    uint8_t* bImage = nullptr;
    mlt_image_format bFormat = mlt_image_yuv420p;
    int bWidth = *width;
    int bHeight = *height;
    error = GetYuv420p(bFrame, &bImage, &bFormat, &bWidth, &bHeight, 0);
    if (error != 0 || bFormat != mlt_image_yuv420p) {
        ReportOnce(transition, "b", "cannot get a yuv420p image of the B track; A is shown");
        return 0;
    }
    if (bWidth != *width || bHeight != *height) {
        ReportOnce(transition, "size",
                   "the B track's frame is " + std::to_string(bWidth) + "x" + std::to_string(bHeight) +
                       ", the A track's " + std::to_string(*width) + "x" + std::to_string(*height) + "; A is shown");
        return 0;
    }
    if (length < 1) {
        ReportOnce(transition, "length", "the transition has no length (set its in and out); A is shown");
        return 0;
    }
    const double fps = mlt_profile_fps(profile);
    if (!(fps > 0)) {
        ReportOnce(transition, "fps", "the profile has no frame rate; A is shown");
        return 0;
    }

    // As `segue render`: N frames last N / fps seconds and frame i lies at
    // duration * i / (N - 1). A transition of one frame shows its start.
    TransParams params;
    std::memset(&params, 0, sizeof params);
    params.duration = length / fps;
    const int clamped = index < 0 ? 0 : index >= length ? length - 1 : index;
    params.position = length >= 2 ? segue_host::FramePosition(params.duration, clamped, length) : 0.0;

    const int size = mlt_image_format_size(mlt_image_yuv420p, *width, *height, nullptr);
    auto* output = static_cast<uint8_t*>(mlt_pool_alloc(size));
    if (output == nullptr) {
        ReportOnce(transition, "memory", "out of memory; A is shown");
        return 0;
    }
    // The interface does not promise that a render call writes every sample.
    std::memcpy(output, *image, static_cast<std::size_t>(size));
    TransFrame destination = Record(output, *width, *height);
    const TransFrame a = Record(*image, *width, *height);
    const TransFrame b = Record(bImage, *width, *height);
    const auto render = [&] { state.row.render(&destination, &a, &b, &params); };
    bool failed = false;
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(state.renderMutex);
        bool onOwnThread = true;
        try {
            if (pass > state.threadPass || !state.thread.running()) state.thread.Restart();
        } catch (const std::system_error&) {
            onOwnThread = false;
        }
        if (pass > state.threadPass) state.threadPass = pass;
        try {
            if (onOwnThread)
                state.thread.Run(render);
            else
                render();
        } catch (const std::exception& thrown) {
            failed = true;
            failure = thrown.what();
        } catch (...) {
            failed = true;
            failure = "an exception of unknown type";
        }
        if (!onOwnThread) ReportOnce(transition, "thread", "cannot start a render thread; rendering on MLT's own");
    }
    if (failed) {
        mlt_pool_release(output);
        ReportOnce(transition, "render", "the plug-in's render call failed (" + failure + "); A is shown");
        return 0;
    }

    mlt_frame_set_image(aFrame, output, size, mlt_pool_release);
    *image = output;
    return 0;
}

// Says once per track where it has no picture inside the transition. Here,
// in playing order, the first one reported is where it begins.
void ReportNoPicture(mlt_transition transition, mlt_frame frame, const char* track, const char* other) {
    const std::string message = std::string("the ") + track + " track has no picture at frame " +
                                std::to_string(mlt_frame_get_position(frame)) + ", inside the transition (" +
                                std::to_string(mlt_transition_get_in(transition)) + ".." +
                                std::to_string(mlt_transition_get_out(transition)) + "): the " + other +
                                " track is shown there, as MLT's own transitions do";
    ReportOnce(transition, track[0] == 'A' ? "no picture on A" : "no picture on B", message);
}

mlt_frame Process(mlt_transition transition, mlt_frame aFrame, mlt_frame bFrame) {
    // Where the frame lies is read now: by the time its image is asked for,
    // the transition's in and out may have been edited.
    const int index = mlt_transition_get_position(transition, aFrame);
    const int length = mlt_transition_get_length(transition);
    const bool aBlank = mlt_frame_is_test_card(aFrame) != 0;
    const bool bBlank = mlt_frame_is_test_card(bFrame) != 0;
    Shown shown = Shown::kRender;
    if (bBlank) {
        shown = Shown::kA;
        if (!aBlank) ReportNoPicture(transition, bFrame, "B", "A");
    } else if (aBlank) {
        shown = Shown::kB;
        ReportNoPicture(transition, aFrame, "A", "B");
        // MLT's tractor shows no test card, and B is hidden once a
        // transition has taken it: A carries B's picture.
        mlt_properties_set_int(MLT_FRAME_PROPERTIES(aFrame), "test_image", 0);
    }
    State& state = StateOf(transition);
    unsigned pass;
    {
        std::lock_guard<std::mutex> lock(state.passMutex);
        if (index <= state.lastIndex || length != state.lastLength) ++state.pass;
        state.lastIndex = index;
        state.lastLength = length;
        pass = state.pass;
    }
    mlt_frame_push_service_int(aFrame, static_cast<int>(shown));
    mlt_frame_push_service_int(aFrame, static_cast<int>(pass));
    mlt_frame_push_service_int(aFrame, index);
    mlt_frame_push_service_int(aFrame, length);
    mlt_frame_push_service(aFrame, transition);
    mlt_frame_push_frame(aFrame, bFrame);
    mlt_frame_push_get_image(aFrame, GetImage);
    return aFrame;
}

}  // namespace

std::string ServiceName(const Transition& row) { return "segue." + row.name; }

mlt_transition CreateTransition(std::shared_ptr<const Plugin> plugin, const Transition& row) {
    mlt_transition transition = mlt_transition_new();
    if (transition == nullptr) return nullptr;
    mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
    // 1: video. Without it melt applies nothing ("invalid transition type").
    mlt_properties_set_int(properties, "_transition_type", 1);
    // Frames where a track has no picture reach Process, to be said in the log.
    mlt_properties_set_int(properties, "accepts_blanks", 1);
    mlt_properties_set(properties, "segue.id", row.id.c_str());
    State* state = nullptr;
    try {
        state = new State(std::move(plugin), row);
    } catch (const std::bad_alloc&) {
        mlt_transition_close(transition);
        return nullptr;
    }
    mlt_properties_set_data(properties, kStateKey, state, 0, DeleteState, nullptr);
    transition->process = Process;
    return transition;
}

}  // namespace segue_mlt
