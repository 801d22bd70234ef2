#include "hosts/mlt/segue_transition.h"

#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "hosts/common/picture.h"
#include "hosts/common/render_thread.h"
#include "hosts/common/timing.h"

namespace segue_mlt {

namespace {

using segue_host::Transition;

constexpr const char* kStateKey = "_segue_state";

// What one transition service holds beside its properties.
struct State {
    explicit State(const Transition& transition) : row(transition) {}

    const Transition& row;
    // Renders one at a time, each pass through the transition on a fresh
    // thread: the random-line transitions draw from the calling thread's
    // sequence, and MLT's threads live on across transitions and seeks.
    std::mutex mutex;
    segue_host::RenderThread thread;
    int lastIndex = -1;
    int lastLength = 0;
};

void DeleteState(void* state) { delete static_cast<State*>(state); }

// Logs `message` at error level once per transition and kind, so that a
// fault of every frame does not flood the host's log.
void ReportOnce(mlt_transition transition, const char* kind, const std::string& message) {
    mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
    const std::string key = std::string("_segue_reported.") + kind;
    if (mlt_properties_get_int(properties, key.c_str()) != 0) return;
    mlt_properties_set_int(properties, key.c_str(), 1);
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

int GetImage(mlt_frame aFrame, uint8_t** image, mlt_image_format* format, int* width, int* height, int writable) {
    mlt_frame bFrame = mlt_frame_pop_frame(aFrame);
    auto transition = static_cast<mlt_transition>(mlt_frame_pop_service(aFrame));
    const int length = mlt_frame_pop_service_int(aFrame);
    const int index = mlt_frame_pop_service_int(aFrame);
    auto* state =
        static_cast<State*>(mlt_properties_get_data(MLT_TRANSITION_PROPERTIES(transition), kStateKey, nullptr));

    *format = mlt_image_yuv420p;
    int error = mlt_frame_get_image(aFrame, image, format, width, height, writable);
    if (error != 0 || *image == nullptr) {
        ReportOnce(transition, "a", "cannot get the image of the A track");
        return error != 0 ? error : 1;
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
    error = mlt_frame_get_image(bFrame, &bImage, &bFormat, &bWidth, &bHeight, 0);
    if (error != 0 || bImage == nullptr || bFormat != mlt_image_yuv420p) {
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
    const double fps = mlt_profile_fps(mlt_service_profile(MLT_TRANSITION_SERVICE(transition)));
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
    TransFrame destination = Record(output, *width, *height);
    const TransFrame a = Record(*image, *width, *height);
    const TransFrame b = Record(bImage, *width, *height);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // A new pass begins at a frame at or before the last one rendered
        // (a seek back, a loop, a second render) or when in..out changed.
        try {
            if (clamped <= state->lastIndex || length != state->lastLength) state->thread.Restart();
            state->thread.Run([&] { state->row.render(&destination, &a, &b, &params); });
        } catch (const std::system_error&) {
            ReportOnce(transition, "thread", "cannot start a render thread; rendering on MLT's own");
            state->row.render(&destination, &a, &b, &params);
        }
        state->lastIndex = clamped;
        state->lastLength = length;
    }

    mlt_frame_set_image(aFrame, output, size, mlt_pool_release);
    *image = output;
    return 0;
}

mlt_frame Process(mlt_transition transition, mlt_frame aFrame, mlt_frame bFrame) {
    // Where the frame lies is read now: by the time its image is asked for,
    // the transition's in and out may have been edited.
    mlt_frame_push_service_int(aFrame, mlt_transition_get_position(transition, aFrame));
    mlt_frame_push_service_int(aFrame, mlt_transition_get_length(transition));
    mlt_frame_push_service(aFrame, transition);
    mlt_frame_push_frame(aFrame, bFrame);
    mlt_frame_push_get_image(aFrame, GetImage);
    return aFrame;
}

}  // namespace

std::string ServiceName(const Transition& row) { return "segue." + row.name; }

mlt_transition CreateTransition(const Transition& row) {
    mlt_transition transition = mlt_transition_new();
    if (transition == nullptr) return nullptr;
    mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
    // 1: video. Without it melt applies nothing ("invalid transition type").
    mlt_properties_set_int(properties, "_transition_type", 1);
    mlt_properties_set(properties, "segue.id", row.id.c_str());
    auto* state = new (std::nothrow) State(row);
    if (state == nullptr) {
        mlt_transition_close(transition);
        return nullptr;
    }
    mlt_properties_set_data(properties, kStateKey, state, 0, DeleteState, nullptr);
    transition->process = Process;
    return transition;
}

}  // namespace segue_mlt
