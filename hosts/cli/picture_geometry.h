// Where a clip's pictures land in the output's frame, and planes turned
// by quarter turns: the geometry of making a clip upright and undistorted.
#ifndef SEGUE_HOSTS_CLI_PICTURE_GEOMETRY_H
#define SEGUE_HOSTS_CLI_PICTURE_GEOMETRY_H

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace segue_host {

// Where a picture lands inside a larger one.
struct FitRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest rectangle of the display aspect of a `width` x `height`
// picture of `sampleAspect` samples that fits inside an `outWidth` x
// `outHeight` picture of `outSampleAspect` samples, centred. Position and
// size are even where they fall short of the whole picture, so that 4:2:0
// chroma stays aligned with luma.
FitRect FitInside(int width, int height, AVRational sampleAspect, int outWidth, int outHeight,
                  AVRational outSampleAspect);

// Writes the `width` x `height` plane at `source` rotated clockwise by
// `degrees` (90, 180 or 270) into `target`.
void RotatePlane(const uint8_t* source, int sourcePitch, int width, int height, int degrees, uint8_t* target,
                 int targetPitch);

}  // namespace segue_host

#endif
