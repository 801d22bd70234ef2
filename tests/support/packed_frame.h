// The frame record over one buffer that holds a 4:2:0 frame's planes one
// after the other (luma, then U, then V, each at its pitch), as hosts pass
// packed frames. Header-only: segue_pass_renderer, a program of its own,
// uses it as the test library does.
#ifndef SEGUE_TESTS_SUPPORT_PACKED_FRAME_H
#define SEGUE_TESTS_SUPPORT_PACKED_FRAME_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "interface/trans_api.h"

namespace segue_test {

// The bytes of such a frame: pitchY * height luma, pitchUV * ceil(height / 2)
// for each chroma plane.
inline std::size_t PackedFrameBytes(int32_t height, int32_t pitchY, int32_t pitchUV) {
    return static_cast<std::size_t>(pitchY) * height + 2 * static_cast<std::size_t>(pitchUV) * ((height + 1) / 2);
}

// The record over `planes`; pitches 0 mean the width and (width + 1) / 2.
inline TransFrame PackedFrame(uint8_t* planes, int32_t width, int32_t height, int32_t pitchY = 0,
                              int32_t pitchUV = 0) {
    if (pitchY == 0) pitchY = width;
    if (pitchUV == 0) pitchUV = (width + 1) / 2;
    TransFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.planeY = planes;
    frame.planeU = planes + static_cast<std::size_t>(pitchY) * height;
    frame.planeV = frame.planeU + static_cast<std::size_t>(pitchUV) * ((height + 1) / 2);
    frame.width = width;
    frame.height = height;
    frame.pitchY = pitchY;
    frame.pitchUV = pitchUV;
    return frame;
}

}  // namespace segue_test

#endif
