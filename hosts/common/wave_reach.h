// How far the "wave" transition's disc reaches: it grows from the centre
// pixel by about a third of the frame's diagonal per second of position,
// whatever the duration, so a short wave ends before the disc holds the
// whole frame, with a jump from what is left of A to B. Every host says so
// in the same words.
#ifndef SEGUE_HOSTS_COMMON_WAVE_REACH_H
#define SEGUE_HOSTS_COMMON_WAVE_REACH_H

#include <functional>
#include <string>

namespace segue_host {

// The name of the table row whose transition this describes.
constexpr const char* kWaveName = "wave";

// Whether the disc at `position` holds every pixel of a width x height
// frame, by the renderer's own arithmetic.
bool WaveCoversFrame(int width, int height, double position);

// The least position, in hundredths, at which the disc holds the frame.
double WaveCoverSeconds(int width, int height);

// The one-line note that a wave of `duration` seconds whose last frame lies
// at `lastPosition` ends before its disc covers a width x height frame, or
// "" when it does not. `advice` says, given the cover time in seconds, what
// to set instead (the host's own setting); it ends the note in brackets.
std::string WaveEndsShortNote(int width, int height, double duration, double lastPosition,
                              const std::function<std::string(double cover)>& advice);

}  // namespace segue_host

#endif
