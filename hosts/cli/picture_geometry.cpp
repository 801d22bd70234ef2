/*
 * Fits a picture of one size and sample shape into a frame of another, and turns single planes by
 * quarter turns. FitInside compares both pictures in display units, so non-square samples keep
 * their shape, and passes each side through FitSide for rounding. RotatePlane works separately, on
 * caller-owned memory.
 */
#include "hosts/cli/picture_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace segue_host {

namespace {

// A dimension of a fitted picture: the whole side when it is within
// rounding (two samples or half a percent) of it, else even.
int FitSide(double exact, int whole) {
    // For a whole side of 1080 the slack is 5.4, so 1075 becomes 1080 and no thin border is left.
    const double slack = std::max(2.0, whole * 0.005);
    if (exact >= whole - slack) return whole;
    int side = 2 * static_cast<int>(std::lround(exact / 2.0));
    return std::max(2, std::min(side, whole));
}

}  // namespace

FitRect FitInside(int width, int height, AVRational sampleAspect, int outWidth, int outHeight,
                  AVRational outSampleAspect) {
    // A 1080x1920 square-sample picture in 1920x1080 gets scale 0.5625: the width 607.5 becomes
    // 608, the height 1080, x 656 and y 0.
    const double displayWidth = static_cast<double>(width) * av_q2d(sampleAspect);
    const double outDisplayWidth = static_cast<double>(outWidth) * av_q2d(outSampleAspect);
    const double scale = std::min(outDisplayWidth / displayWidth, static_cast<double>(outHeight) / height);
    FitRect rect;
    rect.width = FitSide(displayWidth * scale / av_q2d(outSampleAspect), outWidth);
    rect.height = FitSide(height * scale, outHeight);
    // Clearing the lowest bit keeps the offset on a chroma sample: 241 becomes 240.
    rect.x = ((outWidth - rect.width) / 2) & ~1;
    rect.y = ((outHeight - rect.height) / 2) & ~1;
    return rect;
}

// For 90 and 270 the target is `height` samples wide and `width` rows tall, so targetPitch must be
// at least `height`. Source and target must not overlap, since samples are written while others
// are still to be read.
void RotatePlane(const uint8_t* source, int sourcePitch, int width, int height, int degrees, uint8_t* target,
                 int targetPitch) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = source + static_cast<std::ptrdiff_t>(y) * sourcePitch;
        for (int x = 0; x < width; ++x) {
            int tx = x;
            int ty = y;
            if (degrees == 90) {
                tx = height - 1 - y;
                ty = x;
            } else if (degrees == 180) {
                tx = width - 1 - x;
                ty = height - 1 - y;
            } else if (degrees == 270) {
                tx = y;
                ty = width - 1 - x;
            }
            target[static_cast<std::ptrdiff_t>(ty) * targetPitch + tx] = row[x];
        }
    }
}

}  // namespace segue_host
