// Where a clip's pictures land in the output's frame: the geometry of
// showing a clip undistorted.
#ifndef SEGUE_HOSTS_CLI_INPUT_PICTURE_GEOMETRY_H
#define SEGUE_HOSTS_CLI_INPUT_PICTURE_GEOMETRY_H

extern "C" {
#include <libavutil/rational.h>
}

namespace segue_host::cli {

// Where a picture lands inside a larger one.
struct FitRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest rectangle of the display aspect of a `width` x `height`
// picture of `sampleAspect` samples that fits inside an `outWidth` x
// `outHeight` picture of `outSampleAspect` samples, centred. Where it falls
// short of the whole picture, position and size are even, so that 4:2:0
// chroma stays aligned with luma.
FitRect FitInside(int width, int height, AVRational sampleAspect, int outWidth, int outHeight,
                  AVRational outSampleAspect);

}  // namespace segue_host::cli

#endif
