#include "hosts/mlt/segue_transition.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "hosts/common/host_error.h"
#include "hosts/common/picture.h"
#include "hosts/common/render_step.h"
#include "hosts/common/timing.h"
#include "hosts/common/wave_reach.h"
#include "hosts/mlt/ordered_render.h"
#include "hosts/mlt/yuv422.h"

namespace segue_mlt {

namespace {

using segue_host::Plugin;
using segue_host::Transition;

constexpr const char* kStateKey = "_segue_state";

// Images of one transition's conversions, kept for its next frames: fresh
// memory of a frame's size costs more to touch than to convert into.
class BufferPool {
public:
    struct Buffer {
        std::unique_ptr<uint8_t[]> data;
        std::size_t size = 0;
    };

    Buffer Take(std::size_t size) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = free_.begin(); it != free_.end(); ++it)
                if (it->size == size) {
                    Buffer buffer = std::move(*it);
                    free_.erase(it);
                    return buffer;
                }
        }
        return Buffer{std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]), size};
    }

    void Give(Buffer buffer) {
        if (buffer.data == nullptr) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Enough for the frames in flight of MLT's threads.
        if (free_.size() < kKept) free_.push_back(std::move(buffer));
    }

private:
    static constexpr std::size_t kKept = 16;
    std::mutex mutex_;
    std::vector<Buffer> free_;
};

// MLT's yuv420p image: the three planes packed one after the other, the
// hosts' packed layout (its sides are even). Computed here rather than with
// mlt_image_format_planes, whose V offset is wrong for yuv420p before
// MLT 7.14.
TransFrame Record(uint8_t* image, int width, int height) { return segue_host::PackedFrame(image, width, height); }

// What a render call draws from the calling thread's random sequence:
// "h_random_line" one value per row, "v_random_line" one per byte of a luma
// row, the others of the plug-in nothing. A row of another plug-in is taken
// to draw by the whole frame.
enum class Draws { kNone, kPerRow, kPerColumn, kWhole };

Draws DrawsOf(const Transition& row) {
    if (row.name == "fade" || row.name == "wave" || row.name == "drop_bounce") return Draws::kNone;
    if (row.name == "h_random_line") return Draws::kPerRow;
    if (row.name == "v_random_line") return Draws::kPerColumn;
    return Draws::kWhole;
}

// Three images (destination, A, B) of the least size whose render call
// draws as one of width x height does: 2 columns for draws per row, 2 rows
// for draws per column.
class Scratch {
public:
    TransFrame Frame(Draws draws, int width, int height, int which) {
        const int w = draws == Draws::kPerRow ? 2 : width;
        const int h = draws == Draws::kPerColumn ? 2 : height;
        const std::size_t size = static_cast<std::size_t>(w) * h * 3 / 2;
        if (images_.empty()) images_.assign(3 * size, 128);
        return Record(images_.data() + size * static_cast<std::size_t>(which), w, h);
    }

private:
    std::vector<uint8_t> images_;
};

// What one transition service holds beside its properties.
struct State {
    State(std::shared_ptr<const Plugin> owner, const Transition& transition)
        : plugin(std::move(owner)),
          row(transition),
          draws(DrawsOf(transition)),
          order(std::make_shared<OrderedRender>()) {}

    const std::shared_ptr<const Plugin> plugin;  // keeps row.render loaded
    const Transition row;
    const Draws draws;

    std::mutex reportMutex;
    std::set<std::string> reported;

    BufferPool buffers;

    // Shared with the frames that announced themselves to it, which may
    // outlive the service.
    const std::shared_ptr<OrderedRender> order;
};

void DeleteState(void* state) { delete static_cast<State*>(state); }

State& StateOf(mlt_transition transition) {
    return *static_cast<State*>(mlt_properties_get_data(MLT_TRANSITION_PROPERTIES(transition), kStateKey, nullptr));
}

// Logs `message` once per transition and kind, at `level`, so that a fault
// of every frame does not flood the host's log.
void ReportOnce(mlt_transition transition, const char* kind, const std::string& message, int level = MLT_LOG_ERROR) {
    State& state = StateOf(transition);
    {
        std::lock_guard<std::mutex> lock(state.reportMutex);
        if (!state.reported.insert(kind).second) return;
    }
    mlt_log(MLT_TRANSITION_SERVICE(transition), level, "%s\n", message.c_str());
}

// A frame's place in its transition's ordered rendering, from Process to
// its image (or to its end, when its image is never asked for).
struct Announcement {
    Announcement(std::shared_ptr<OrderedRender> to, int at) : order(std::move(to)), index(at) {
        order->Announce(index);
    }
    ~Announcement() { Withdraw(); }
    void Withdraw() {
        if (!withdrawn.exchange(true)) order->Withdraw(index);
    }
    const std::shared_ptr<OrderedRender> order;
    const int index;
    std::atomic<bool> withdrawn{false};
};

void DeleteAnnouncement(void* announcement) { delete static_cast<Announcement*>(announcement); }


// A frame's picture as yuv420p in MLT's layout, and the frame's own image.
struct Yuv420p {
    uint8_t* planes = nullptr;
    uint8_t* frameImage = nullptr;
    mlt_image_format frameFormat = mlt_image_none;
    explicit Yuv420p(BufferPool& from) : pool(from) {}
    ~Yuv420p() { pool.Give(std::move(converted)); }
    Yuv420p(const Yuv420p&) = delete;
    Yuv420p& operator=(const Yuv420p&) = delete;
    BufferPool& pool;
    BufferPool::Buffer converted;
};

// `frame`'s image at width x height as yuv420p, converted from the clip as
// where no transition lies, so that the transition's first frame, which is
// A, matches the frame before it. A yuv420p clip of the profile's size and
// colour space (or any, where the caller asks for yuv420p) is taken as it
// is. Else it is asked for as yuv422, which MLT's normalisers scale and
// bring to the profile's colour space as for its own transitions (a yuv420p
// image they leave at the clip's size and colours), and which generators
// such as colour make; then converted here as MLT would. With `writeBack`
// a yuv422 image is asked for as writable: the caller puts its result in it.
int GetYuv420p(mlt_frame frame, mlt_image_format asked, int colorspace, Yuv420p& picture, int* width, int* height,
               int writable, bool writeBack) {
    mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
    const bool ofThatSize = mlt_properties_get_int(properties, "width") == *width &&
                            mlt_properties_get_int(properties, "height") == *height;
    const char* space = mlt_properties_get(properties, "colorspace");
    const bool ofThatSpace = space == nullptr || mlt_properties_get_int(properties, "colorspace") == colorspace;
    // A decoded clip says what it decodes to; a generator what it makes.
    const char* decoded = mlt_properties_get(properties, "meta.media.0.codec.pix_fmt");
    const bool made420 = decoded != nullptr
                             ? std::strcmp(decoded, "yuv420p") == 0 || std::strcmp(decoded, "yuvj420p") == 0
                             : mlt_properties_get_int(properties, "format") == mlt_image_yuv420p;
    picture.frameFormat = ofThatSize && made420 && (asked == mlt_image_yuv420p || ofThatSpace)
                              ? mlt_image_yuv420p
                              : mlt_image_yuv422;
    if (writeBack && picture.frameFormat == mlt_image_yuv422) writable = 1;
    int error = mlt_frame_get_image(frame, &picture.frameImage, &picture.frameFormat, width, height, writable);
    if (error != 0) return error;
    if (picture.frameImage == nullptr) return 1;
    if (picture.frameFormat == mlt_image_yuv420p) {
        picture.planes = picture.frameImage;
    } else if (picture.frameFormat == mlt_image_yuv422 && *width % 2 == 0 && *height % 2 == 0) {
        const int size = mlt_image_format_size(mlt_image_yuv420p, *width, *height, nullptr);
        picture.converted = picture.pool.Take(static_cast<std::size_t>(size));
        if (picture.converted.data == nullptr) return 1;
        Yuv422To420p(picture.frameImage, picture.converted.data.get(), *width, *height);
        picture.planes = picture.converted.data.get();
    }
    return 0;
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

// The least number of frames at `fps` whose last one lies where the wave's
// disc covers a width x height frame.
int WaveCoverFrames(int width, int height, double fps) {
    int frames = static_cast<int>(std::ceil(segue_host::WaveCoverSeconds(width, height) * fps));
    if (frames < 2) frames = 2;
    while (frames < segue_host::kMaxTransitionFrames && !segue_host::WaveCoversFrame(width, height, frames / fps))
        ++frames;
    return frames;
}

// Says once when a wave ends before its disc covers the frame, as the
// command line does.
void NoteWaveReach(mlt_transition transition, int width, int height, int length, double fps) {
    const double duration = length / fps;
    const std::string note =
        segue_host::WaveEndsShortNote(width, height, duration, duration, [&](double) {
            char text[96];
            std::snprintf(text, sizeof text, "a transition of %d frames or more at %g fps",
                          WaveCoverFrames(width, height, fps), fps);
            return std::string(text);
        });
    if (!note.empty()) ReportOnce(transition, "wave reach", note, MLT_LOG_WARNING);
}

// What Process found out about a frame, for its image.
struct Placement {
    int index;
    int length;
    bool reverse;
    Shown shown;
    Announcement* announcement;  // owned by the frame's properties
};

int GetImage(mlt_frame aFrame, uint8_t** image, mlt_image_format* format, int* width, int* height, int writable) {
    mlt_frame bFrame = mlt_frame_pop_frame(aFrame);
    auto transition = static_cast<mlt_transition>(mlt_frame_pop_service(aFrame));
    const Placement place = *static_cast<const Placement*>(mlt_frame_pop_service(aFrame));
    // Whatever becomes of this frame, later ones wait for it no longer.
    struct Withdrawal {
        Announcement* announcement;
        ~Withdrawal() {
            if (announcement != nullptr) announcement->Withdraw();
        }
    } withdrawal{place.announcement};

    State& state = StateOf(transition);
    mlt_profile profile = mlt_service_profile(MLT_TRANSITION_SERVICE(transition));
    // As MLT's own services: a size of 0 asks for the profile's.
    if (*width <= 0 || *height <= 0) {
        *width = profile->width;
        *height = profile->height;
    }

    if (place.shown == Shown::kB) return ShowB(aFrame, bFrame, image, format, width, height);
    if (place.shown == Shown::kA) return mlt_frame_get_image(aFrame, image, format, width, height, writable);

    const mlt_image_format asked = *format;
    Yuv420p aPicture(state.buffers);
    int error =
        GetYuv420p(aFrame, asked, profile->colorspace, aPicture, width, height, writable, asked == mlt_image_yuv422);
    if (error != 0) {
        ReportOnce(transition, "a", "cannot get the image of the A track");
        return error;
    }
    // From here on every fault leaves A as it is.
    *image = aPicture.frameImage;
    *format = aPicture.frameFormat;
    if (*width % 2 != 0 || *height % 2 != 0) {
        ReportOnce(transition, "odd",
                   "frames of " + std::to_string(*width) + "x" + std::to_string(*height) +
                       " have no whole 4:2:0 chroma in MLT's layout; A is shown");
        return 0;
    }
    if (aPicture.planes == nullptr) {
        ReportOnce(transition, "format",
                   std::string("the A track gives ") + mlt_image_format_name(*format) + ", not yuv420p; A is shown");
        return 0;
    }

    Yuv420p bPicture(state.buffers);
    int bWidth = *width;
    int bHeight = *height;
    error = GetYuv420p(bFrame, asked, profile->colorspace, bPicture, &bWidth, &bHeight, 0, false);
    if (error != 0 || bPicture.planes == nullptr) {
        ReportOnce(transition, "b", "cannot get a yuv420p image of the B track; A is shown");
        return 0;
    }
    if (bWidth != *width || bHeight != *height) {
        ReportOnce(transition, "size",
                   "the B track's frame is " + std::to_string(bWidth) + "x" + std::to_string(bHeight) +
                       ", the A track's " + std::to_string(*width) + "x" + std::to_string(*height) + "; A is shown");
        return 0;
    }
    const int length = place.length;
    if (length < 1) {
        ReportOnce(transition, "length", "the transition has no length; A is shown");
        return 0;
    }
    const double fps = mlt_profile_fps(profile);
    if (!(fps > 0)) {
        ReportOnce(transition, "fps", "the profile has no frame rate; A is shown");
        return 0;
    }
    if (state.row.name == segue_host::kWaveName) NoteWaveReach(transition, *width, *height, length, fps);

    // As `segue render`: N frames last N / fps seconds and frame i lies at
    // duration * i / (N - 1). A transition of one frame shows its start.
    const double duration = length / fps;
    const int index = place.index < 0 ? 0 : place.index >= length ? length - 1 : place.index;

    const int size = mlt_image_format_size(mlt_image_yuv420p, *width, *height, nullptr);
    auto* output = static_cast<uint8_t*>(mlt_pool_alloc(size));
    if (output == nullptr) {
        ReportOnce(transition, "memory", "out of memory; A is shown");
        return 0;
    }
    // With `reverse` set the B track holds the outgoing clip, as in MLT's
    // own luma: the transition goes from B to A.
    uint8_t* outgoing = place.reverse ? bPicture.planes : aPicture.planes;
    uint8_t* incoming = place.reverse ? aPicture.planes : bPicture.planes;
    const TransFrame a = Record(outgoing, *width, *height);
    const TransFrame b = Record(incoming, *width, *height);
    // Every host's step: the output starts as A, then the call. A call that
    // fails ends its sequence.
    const auto render = [&](const TransFrame& into, const TransFrame& from, const TransFrame& to, int k) {
        TransParams params;
        std::memset(&params, 0, sizeof params);
        const std::string failed = segue_host::RenderStep(
            state.row.render, into, from, to, params, duration,
            length >= 2 ? segue_host::FramePosition(duration, k, length) : 0.0);
        if (!failed.empty()) throw segue_host::HostError(failed);
    };
    TransFrame destination = Record(output, *width, *height);
    // Frames that the sequence passes without showing them are rendered
    // into a scratch image: the random lines depend on the calls made, not
    // on the pictures, so of the size that makes the same draws.
    Scratch scratch;
    const auto inOrder = [&](int k, bool keep) {
        if (keep)
            render(destination, a, b, k);
        else
            render(scratch.Frame(state.draws, *width, *height, 0), scratch.Frame(state.draws, *width, *height, 1),
                   scratch.Frame(state.draws, *width, *height, 2), k);
    };
    std::string failure;
    try {
        if (state.draws == Draws::kNone)
            render(destination, a, b, index);
        else if (!state.order->Render(index, SequenceKey{*width, *height, length}, inOrder))
            ReportOnce(transition, "thread", "cannot start a render thread; rendering on MLT's own");
    } catch (const std::exception& thrown) {
        failure = thrown.what();
    } catch (...) {
        failure = "an exception of unknown type";
    }
    if (!failure.empty()) {
        mlt_pool_release(output);
        ReportOnce(transition, "render", "the plug-in's render call failed (" + failure + "); A is shown");
        return 0;
    }

    // Frames that came as yuv422, as asked, go back so, which spares MLT
    // its general converter; else as yuv420p, which the consumer converts.
    // The yuv422 result goes into A's own image, asked for as writable: the
    // plug-in read A from its converted copy, and A's image is already in
    // the cache where a fresh one would not be.
    if (asked == mlt_image_yuv422 && aPicture.frameFormat == mlt_image_yuv422) {
        Yuv420pTo422(output, aPicture.frameImage, *width, *height);
        mlt_pool_release(output);
        *image = aPicture.frameImage;
        *format = mlt_image_yuv422;
        return 0;
    }
    mlt_frame_set_image(aFrame, output, size, mlt_pool_release);
    *image = output;
    *format = mlt_image_yuv420p;
    return 0;
}

// The transition's first frame and length. Without in and out (both 0) a
// transition is always active and, as in MLT's own, spans the clip of the A
// frame: from its in to its out.
void Span(mlt_transition transition, mlt_frame aFrame, mlt_position& in, mlt_position& out) {
    in = mlt_transition_get_in(transition);
    out = mlt_transition_get_out(transition);
    if (out != 0) return;
    mlt_producer producer = mlt_frame_get_original_producer(aFrame);
    if (producer != nullptr) {
        in = mlt_producer_get_in(producer);
        out = mlt_producer_get_out(producer);
    }
}

// Says once per track where it has no picture inside the transition. Here,
// in playing order, the first one reported is where it begins.
void ReportNoPicture(mlt_transition transition, mlt_frame frame, mlt_position in, mlt_position out,
                     const char* track, const char* other) {
    const std::string message = std::string("the ") + track + " track has no picture at frame " +
                                std::to_string(mlt_frame_get_position(frame)) + ", inside the transition (" +
                                std::to_string(in) + ".." + std::to_string(out) + "): the " + other +
                                " track is shown there, as MLT's own transitions do";
    ReportOnce(transition, track[0] == 'A' ? "no picture on A" : "no picture on B", message);
}

void DeletePlacement(void* placement) { delete static_cast<Placement*>(placement); }

mlt_frame Process(mlt_transition transition, mlt_frame aFrame, mlt_frame bFrame) {
    // Where the frame lies is read now: by the time its image is asked for,
    // the transition's in and out may have been edited.
    mlt_position in = 0;
    mlt_position out = 0;
    Span(transition, aFrame, in, out);
    const int index = static_cast<int>(mlt_frame_get_position(aFrame) - in);
    const int length = out >= in ? static_cast<int>(out - in + 1) : 0;
    const bool aBlank = mlt_frame_is_test_card(aFrame) != 0;
    const bool bBlank = mlt_frame_is_test_card(bFrame) != 0;
    Shown shown = Shown::kRender;
    if (bBlank) {
        shown = Shown::kA;
        if (!aBlank) ReportNoPicture(transition, bFrame, in, out, "B", "A");
    } else if (aBlank) {
        shown = Shown::kB;
        ReportNoPicture(transition, aFrame, in, out, "A", "B");
        // MLT's tractor shows no test card, and B is hidden once a
        // transition has taken it: A carries B's picture.
        mlt_properties_set_int(MLT_FRAME_PROPERTIES(aFrame), "test_image", 0);
    }
    mlt_properties frameProperties = MLT_FRAME_PROPERTIES(aFrame);
    // Keys of this transition's own: a frame may pass through several.
    char key[64];
    std::snprintf(key, sizeof key, "_segue_%p", static_cast<void*>(transition));
    Announcement* announcement = nullptr;
    if (shown == Shown::kRender && StateOf(transition).draws != Draws::kNone) {
        try {
            announcement = new Announcement(StateOf(transition).order, index);
        } catch (const std::bad_alloc&) {
        }
        if (announcement != nullptr)
            mlt_properties_set_data(frameProperties, (std::string(key) + "_order").c_str(), announcement, 0,
                                    DeleteAnnouncement, nullptr);
    }
    Placement* placement = new (std::nothrow)
        Placement{index, length, mlt_properties_get_int(MLT_TRANSITION_PROPERTIES(transition), "reverse") != 0,
                  shown, announcement};
    if (placement == nullptr) return aFrame;
    mlt_properties_set_data(frameProperties, (std::string(key) + "_place").c_str(), placement, 0, DeletePlacement,
                            nullptr);
    mlt_frame_push_service(aFrame, placement);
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
    mlt_properties_set_int(properties, "reverse", 0);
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
