/*
 * Finds when the wave's disc outgrows the frame and words a note for waves that stop earlier.
 * WaveEndsShortNote tests the last position with WaveCoversFrame and, if that fails, has
 * WaveCoverSeconds search with the same test.
 */
#include "hosts/common/wave_reach.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace segue_host {

namespace {

constexpr double kPi = 3.141592653589793;

// Adding 0.5 and truncating, as the renderer turns reals into counts.
int64_t RoundedUp(double value) { return static_cast<int64_t>(value + 0.5); }

}  // namespace

bool WaveCoversFrame(int width, int height, double position) {
    const int64_t cx = width / 2;
    const int64_t cy = height / 2;
    const double diag = std::sqrt(static_cast<double>(static_cast<int64_t>(width) * width +
                                                      static_cast<int64_t>(height) * height));
    const double wavelength = diag / (8 * 1.5);
    const double phase = (position * 8.0) * kPi;
    // Pi cancels out, leaving position * diag / 3: about 734 pixels at 1 s for 1920x1080, whose
    // corner is about 1101 away.
    const double radius = (phase * wavelength) / (2.0 * kPi);
    // The farthest pixel from the centre is the top-left one.
    return RoundedUp(radius * radius) > cx * cx + cy * cy;
}

double WaveCoverSeconds(int width, int height) {
    // For 1920x1080 this stops at 1.51: at 1.50 the squared radius only equals the corner's
    // 1213200.
    int hundredths = 1;
    while (!WaveCoversFrame(width, height, hundredths / 100.0)) ++hundredths;
    return hundredths / 100.0;
}

std::string WaveEndsShortNote(int width, int height, double duration, double lastPosition,
                              const std::function<std::string(double cover)>& advice) {
    if (WaveCoversFrame(width, height, lastPosition)) return "";
    const double cover = WaveCoverSeconds(width, height);
    char text[200];
    std::snprintf(text, sizeof text,
                  "\"%s\" ends with a jump to the incoming clip at %g s: its disc covers a %dx%d frame from "
                  "%.2f s on (",
                  kWaveName, duration, width, height, cover);
    // Appended outside the buffer, so the advice may have any length.
    return text + advice(cover) + ")";
}

}  // namespace segue_host
