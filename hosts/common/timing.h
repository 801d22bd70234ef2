// Where each frame of a transition lies in time. Every host renders a
// transition of `duration` seconds at `fps` frames per second the same way,
// so that two hosts given the same clips give the same frames.
#ifndef SEGUE_HOSTS_COMMON_TIMING_H
#define SEGUE_HOSTS_COMMON_TIMING_H

#include <vector>

namespace segue_host {

// Most frames one transition may have.
constexpr int kMaxTransitionFrames = 100000;

// round(duration * fps), at least 2 so that both ends are shown. Throws
// HostError above kMaxTransitionFrames.
int FrameCount(double duration, double fps);

// duration * index / (count - 1): frame 0 is the transition's start and
// frame count - 1 its end. Never above duration. count >= 2.
double FramePosition(double duration, int index, int count);

// FramePosition for index 0 .. count - 1.
std::vector<double> EvenPositions(double duration, int count);

}  // namespace segue_host

#endif
