// libFuzzer target over every render procedure of the transition table, and
// the drop without its easing: any geometry from 1 x 1 to 600 x 400, any
// pitches at or above the minimum, and any timing, within the host's
// guarantees or far outside them (zero, negative, NaN, infinite and huge
// durations and positions).
//
// Every plane and record is a heap block of exactly its size, so AddressSanitizer
// reports the first byte read or written outside it; UndefinedBehaviorSanitizer
// reports overflowing arithmetic and float-to-int conversions. Beyond that the
// target checks what holds whatever the timing: frames A and B and every
// record byte but `position` are never written. With timing inside the
// guarantees it also checks that row padding is left alone by the
// transitions whose footprint says so (all but "wave"), and that the first
// call's frame and stored position are the scalar reference's at every CPU
// level the machine has: the dispatched fast path against the reference on
// the fuzzed geometry and timing, once per input so that an input costs at
// most a few more renders.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "interface/trans_api.h"
#include "support/cpu_levels.h"
#include "support/fresh_thread.h"
#include "support/transition_cases.h"
#include "transitions/cpu.h"

namespace {

// Reads the input front to back; past its end every byte is 0, so that every
// input, the empty one included, is a valid case.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
    uint64_t U64() { return static_cast<uint64_t>(U32()) | static_cast<uint64_t>(U32()) << 32; }
    double Bits() {
        const uint64_t bits = U64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Values that sit on the edges of the renderers' arithmetic.
const double kEdgeValues[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 1.5, 0.4, 0.8, 0.99, 0.01, 1e-9,
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), kInf, -kInf,
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(), 1e300, -1e300, 1e-300,
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0, 1e9, -1e9, 46341.0, 1e15, 1e19,
};
constexpr std::size_t kEdgeCount = sizeof kEdgeValues / sizeof kEdgeValues[0];

// Durations a host might use, for timing within the guarantees.
const double kDurations[] = {1.0, 2.0, 0.5, 30.0, 25.0, 0.2, 0.1, 0.05, 0.01, 1e-6, 3.0, 1000.0, 1e6};
constexpr std::size_t kDurationCount = sizeof kDurations / sizeof kDurations[0];

double AnyValue(Input& in) {
    const uint8_t kind = in.Byte();
    switch (kind % 4) {
        case 0: return kEdgeValues[in.Byte() % kEdgeCount];
        case 1: return in.Bits();
        case 2: return static_cast<int32_t>(in.U32()) / 1000.0;
        default: return static_cast<int32_t>(in.U32()) * 1e-7;
    }
}

double ValidDuration(Input& in) {
    const uint8_t kind = in.Byte();
    if (kind < 224) return kDurations[kind % kDurationCount];
    const double value = std::fabs(in.Bits());
    return std::isfinite(value) && value > 0 ? value : 1.0;
}

// Mostly small sizes, which run fast and hold most of the edge cases; with
// the top bit set, any size up to `limit`.
int32_t Dimension(Input& in, int32_t limit) {
    const uint16_t value = in.U16();
    return 1 + ((value & 0x8000) != 0 ? value % limit : value % 24);
}

[[noreturn]] void Fail(const char* what, const char* name) {
    std::fprintf(stderr, "%s: %s\n", name, what);
    std::abort();
}

struct Plane {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t size;
};

// Plane contents steer no branch of any renderer, so one block of noise,
// copied from a varying offset, serves every plane.
const std::vector<uint8_t>& Noise() {
    static const std::vector<uint8_t> noise = [] {
        std::vector<uint8_t> bytes((1u << 21) + (1u << 16));
        uint32_t state = 1;
        for (uint8_t& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        return bytes;
    }();
    return noise;
}

Plane MakePlane(std::size_t size, uint32_t& state) {
    Plane plane{std::unique_ptr<uint8_t[]>(new uint8_t[size]), size};
    state = state * 1664525u + 1013904223u;
    std::memcpy(plane.bytes.get(), Noise().data() + (state >> 16), size);
    return plane;
}

std::vector<uint8_t> Copy(const Plane& plane) { return {plane.bytes.get(), plane.bytes.get() + plane.size}; }

bool Same(const Plane& plane, const std::vector<uint8_t>& copy) {
    return std::memcmp(plane.bytes.get(), copy.data(), plane.size) == 0;
}

// What a render left: the destination's planes, padding included, and the
// position's bits.
struct Outcome {
    std::vector<uint8_t> planes[3];
    uint64_t position = 0;
};

// `render` into a copy of the destination as it was before the first call,
// in blocks of exactly its planes' sizes, from the first call's timing, on a
// fresh thread: the random lines' sequence starts afresh for each, so every
// render draws the same values.
Outcome RenderFromTheStart(TransRenderProc render, const TransFrame& destination,
                           const std::vector<uint8_t> (&before)[3], const TransFrame& a, const TransFrame& b,
                           const TransParams& timing) {
    Plane planes[3];
    for (int p = 0; p < 3; ++p) {
        planes[p] = {std::unique_ptr<uint8_t[]>(new uint8_t[before[p].size()]), before[p].size()};
        std::memcpy(planes[p].bytes.get(), before[p].data(), before[p].size());
    }
    TransFrame frame = destination;
    frame.planeY = planes[0].bytes.get();
    frame.planeU = planes[1].bytes.get();
    frame.planeV = planes[2].bytes.get();
    std::unique_ptr<TransParams> params(new TransParams(timing));
    segue_test::OnFreshThread([&] { render(&frame, &a, &b, params.get()); });
    Outcome outcome;
    for (int p = 0; p < 3; ++p) outcome.planes[p] = Copy(planes[p]);
    std::memcpy(&outcome.position, &params->position, sizeof outcome.position);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);

    // The rows of the table as the host finds them, and the drop without
    // easing, which sees every position the host passes, negative ones
    // included.
    const int32_t choice = in.Byte() % segue_test::kTransitionCaseCount;
    const segue_test::TransitionCase& transition = segue_test::kTransitionCases[choice];
    const TransRenderProc render = choice < segue_test::kTableRows ? GetTransInfo(choice)->render : transition.fast;
    const char* const name = transition.name;
    const bool writesPadding = transition.footprint.writesRowPadding;
    const bool writesPosition = transition.footprint.writesPosition;

    const int32_t width = Dimension(in, 600);
    const int32_t height = Dimension(in, 400);
    uint8_t extra = in.Byte();
    const int32_t pitchY = width + extra + (extra == 255 ? in.U16() % 2048 : 0);
    extra = in.Byte();
    const int32_t pitchUV = (width + 1) / 2 + extra + (extra == 255 ? in.U16() % 1024 : 0);

    const bool inContract = in.Byte() % 2 == 0;
    double duration, position;
    if (inContract) {
        duration = ValidDuration(in);
        const uint32_t share = in.U32();
        position = share == 0xFFFFFFFFu ? duration : duration * (share / 4294967295.0);
    } else {
        duration = AnyValue(in);
        position = AnyValue(in);
    }
    const int calls = 1 + in.Byte() % 3;
    uint32_t state = in.Byte() * 2654435761u + 1;

    const std::size_t lumaBytes = static_cast<std::size_t>(pitchY) * height;
    const std::size_t chromaBytes = static_cast<std::size_t>(pitchUV) * ((height + 1) / 2);
    Plane planes[3][3];  // destination, A, B; luma, U, V
    std::vector<uint8_t> before[3][3];
    for (int f = 0; f < 3; ++f) {
        for (int p = 0; p < 3; ++p) {
            planes[f][p] = MakePlane(p == 0 ? lumaBytes : chromaBytes, state);
            before[f][p] = Copy(planes[f][p]);
        }
    }

    // Records on the heap too, exactly sized. A and B carry geometry that
    // would run off their planes if it were read.
    std::unique_ptr<TransFrame> frames[3];
    for (int f = 0; f < 3; ++f) {
        frames[f].reset(new TransFrame);
        TransFrame& frame = *frames[f];
        frame.reserved0 = state;
        frame.reserved1 = ~state;
        frame.planeY = planes[f][0].bytes.get();
        frame.planeU = planes[f][1].bytes.get();
        frame.planeV = planes[f][2].bytes.get();
        const bool destination = f == 0;
        frame.width = destination ? width : width * 3 + 7;
        frame.height = destination ? height : height * 2 + 5;
        frame.pitchY = destination ? pitchY : pitchY * 4 + 1;
        frame.pitchUV = destination ? pitchUV : pitchUV * 4 + 1;
    }
    TransFrame recordsBefore[3];
    for (int f = 0; f < 3; ++f) std::memcpy(&recordsBefore[f], frames[f].get(), sizeof(TransFrame));

    std::unique_ptr<TransParams> params(new TransParams);
    for (std::size_t i = 0; i < sizeof params->hostReserved; ++i) params->hostReserved[i] = static_cast<uint8_t>(i * 37);
    params->duration = duration;
    params->position = position;
    TransParams paramsBefore;
    std::memcpy(&paramsBefore, params.get(), sizeof paramsBefore);

    // The reference, then the table's procedure at every level, from the
    // same start; the CPU mask is lifted again before the calls below.
    if (inContract) {
        static const std::vector<segue_test::CpuLevel> levels = segue_test::CpuLevels();
        const Outcome want =
            RenderFromTheStart(transition.reference, recordsBefore[0], before[0], *frames[1], *frames[2], paramsBefore);
        for (const segue_test::CpuLevel& level : levels) {
            segue::SetCpuMask(level.mask);
            const Outcome got =
                RenderFromTheStart(render, recordsBefore[0], before[0], *frames[1], *frames[2], paramsBefore);
            for (int p = 0; p < 3; ++p)
                if (got.planes[p] != want.planes[p]) {
                    std::fprintf(stderr, "level %s: %s plane\n", level.name, p == 0 ? "luma" : p == 1 ? "U" : "V");
                    Fail("the fast path's frame differs from the reference's", name);
                }
            if (got.position != want.position) {
                std::fprintf(stderr, "level %s\n", level.name);
                Fail("the fast path stores another position than the reference", name);
            }
        }
        segue::SetCpuMask(segue::kCpuFlagsAll);
    }

    for (int call = 0; call < calls; ++call) {
        const double positionBefore = params->position;
        render(frames[0].get(), frames[1].get(), frames[2].get(), params.get());

        for (int f = 1; f < 3; ++f)
            for (int p = 0; p < 3; ++p)
                if (!Same(planes[f][p], before[f][p])) Fail("frame A or B was written", name);
        for (int f = 0; f < 3; ++f)
            if (std::memcmp(&recordsBefore[f], frames[f].get(), sizeof(TransFrame)) != 0)
                Fail("a frame record was written", name);
        if (std::memcmp(params.get(), &paramsBefore, offsetof(TransParams, position)) != 0)
            Fail("the timing record beyond position was written", name);
        if (!writesPosition && std::memcmp(&params->position, &positionBefore, sizeof positionBefore) != 0)
            Fail("position was written", name);

        if (inContract && !writesPadding) {
            for (int p = 0; p < 3; ++p) {
                const int32_t pitch = p == 0 ? pitchY : pitchUV;
                const int32_t columns = p == 0 ? width : (width + 1) / 2;
                const uint8_t* now = planes[0][p].bytes.get();
                for (std::size_t o = 0; o < planes[0][p].size; o += pitch)
                    if (std::memcmp(now + o + columns, before[0][p].data() + o + columns, pitch - columns) != 0)
                        Fail("row padding was written", name);
            }
        }
    }
    return 0;
}
