// Prints the interface's record layout as the WebAssembly modules have it
// (wasm32, the layout of 32-bit Windows), as NAME=BYTES lines named as
// web/index.js names its constants.
#include <cstddef>
#include <cstdio>

#include "interface/trans_api.h"

int main() {
    std::printf("FRAME_BYTES=%zu\n", sizeof(TransFrame));
    std::printf("PARAMS_BYTES=%zu\n", sizeof(TransParams));
    std::printf("PARAMS_DURATION=%zu\n", offsetof(TransParams, duration));
    std::printf("PARAMS_POSITION=%zu\n", offsetof(TransParams, position));
    std::printf("INFO_NAME=%zu\n", offsetof(TransInfo, name));
    std::printf("INFO_RENDER=%zu\n", offsetof(TransInfo, render));
    std::printf("INFO_ID=%zu\n", offsetof(TransInfo, id));
    // The frame record's fields, which index.js writes as 32-bit words in
    // this order.
    std::printf("FRAME_FIELDS=%zu,%zu,%zu,%zu,%zu,%zu,%zu,%zu,%zu\n", offsetof(TransFrame, reserved0),
                offsetof(TransFrame, planeY), offsetof(TransFrame, planeU), offsetof(TransFrame, planeV),
                offsetof(TransFrame, reserved1), offsetof(TransFrame, width), offsetof(TransFrame, height),
                offsetof(TransFrame, pitchY), offsetof(TransFrame, pitchUV));
    return 0;
}
