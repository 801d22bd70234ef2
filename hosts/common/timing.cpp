/*
 * Converts between seconds and frame numbers, for a transition's own frames and for a whole
 * stream. FrameCount returns at least 2, which keeps the divisor in FramePosition above zero.
 */
#include "hosts/common/timing.h"

#include <cmath>
#include <string>

#include "hosts/common/host_error.h"

namespace segue_host {

int FrameCount(double duration, double fps) {
    double frames = std::floor(duration * fps + 0.5);
    // Written as a negation so that NaN throws too; the cast below then fits an int.
    if (!(frames <= kMaxTransitionFrames))
        throw HostError("the transition would have more than " + std::to_string(kMaxTransitionFrames) + " frames");
    return frames < 2 ? 2 : static_cast<int>(frames);
}

double FramePosition(double duration, int index, int count) {
    double position = duration * index / (count - 1);
    // The plug-in trusts position <= duration; rounding must not break it.
    return position > duration ? duration : position;
}

std::vector<double> EvenPositions(double duration, int count) {
    std::vector<double> positions(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) positions[static_cast<std::size_t>(i)] = FramePosition(duration, i, count);
    return positions;
}

int64_t FrameAtTime(double seconds, double fps) {
    // Floor, unlike a bare cast, sends -0.01 s at 25 fps to frame -1, not 0.
    return static_cast<int64_t>(std::floor((seconds + kFrameTimeTolerance) * fps));
}

double FrameSeconds(int64_t index, int num, int den) { return static_cast<double>(index) * den / num; }

}  // namespace segue_host
