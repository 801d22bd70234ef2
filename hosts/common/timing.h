// Where each frame of a transition lies in time. Every host renders a
// transition of `duration` seconds at `fps` frames per second the same way,
// so that two hosts given the same clips give the same frames.
#ifndef SEGUE_HOSTS_COMMON_TIMING_H
#define SEGUE_HOSTS_COMMON_TIMING_H

#include <cstdint>
#include <vector>

namespace segue_host {

// Most frames one transition may have.
constexpr int kMaxTransitionFrames = 100000;

// Longest transition a host accepts, in seconds; at high rates
// kMaxTransitionFrames is the tighter bound.
constexpr double kMaxTransitionSeconds = 3600.0;

// round(duration * fps), at least 2 so that both ends are shown. Throws
// HostError above kMaxTransitionFrames.
int FrameCount(double duration, double fps);

// duration * index / (count - 1): frame 0 is the transition's start and
// frame count - 1 its end. Never above duration. count >= 2.
double FramePosition(double duration, int index, int count);

// FramePosition for index 0 .. count - 1.
std::vector<double> EvenPositions(double duration, int count);

// The frame on screen `seconds` into a stream of `fps` frames per second,
// frame k lying at k / fps: the last one at or before it, within a
// microsecond, so that a time written in decimals names the frame it means
// (1.16 s at 25 fps is frame 29, though 1.16 * 25 < 29 in doubles). This is
// which frame "S seconds in" is, in every host: 0.5 s at 30000/1001 fps is
// frame 14, shown from 0.467 s to 0.501 s. Negative before 0.
int64_t FrameAtTime(double seconds, double fps);

// The time of frame `index` of a stream of num / den frames per second:
// index * den / num, the inverse of FrameAtTime.
double FrameSeconds(int64_t index, int num, int den);

// The tolerance of FrameAtTime, in seconds.
constexpr double kFrameTimeTolerance = 1e-6;

}  // namespace segue_host

#endif
