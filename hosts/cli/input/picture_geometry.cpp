#include "hosts/cli/input/picture_geometry.h"

#include <algorithm>
#include <cmath>

namespace segue_host::cli {

namespace {

// A dimension of a fitted picture: the whole side when it is within
// rounding (two samples or half a percent) of it, else even.
int FitSide(double exact, int whole) {
    const double slack = std::max(2.0, whole * 0.005);
    if (exact >= whole - slack) return whole;
    int side = 2 * static_cast<int>(std::lround(exact / 2.0));
    return std::max(2, std::min(side, whole));
}

}  // namespace

FitRect FitInside(int width, int height, AVRational sampleAspect, int outWidth, int outHeight,
                  AVRational outSampleAspect) {
    const double displayWidth = static_cast<double>(width) * av_q2d(sampleAspect);
    const double outDisplayWidth = static_cast<double>(outWidth) * av_q2d(outSampleAspect);
    const double scale = std::min(outDisplayWidth / displayWidth, static_cast<double>(outHeight) / height);
    FitRect rect;
    rect.width = FitSide(displayWidth * scale / av_q2d(outSampleAspect), outWidth);
    rect.height = FitSide(height * scale, outHeight);
    // A picture bordered on black has whole chroma samples: an odd whole
    // side loses its last sample.
    if (rect.width != outWidth || rect.height != outHeight) {
        rect.width &= ~1;
        rect.height &= ~1;
    }
    rect.x = ((outWidth - rect.width) / 2) & ~1;
    rect.y = ((outHeight - rect.height) / 2) & ~1;
    return rect;
}

}  // namespace segue_host::cli
