/*
 * Rewrites the whole palette on each call, then turns every pixel into an index, with a 4x4
 * pattern of thresholds deciding between neighbouring levels.
 */
#include "hosts/cli/output/gif_palette.h"

#include <cstddef>
#include <cstdint>

namespace segue_host::cli {

void QuantizeToPalette(const AVFrame* rgb, AVFrame* palettized) {
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    constexpr int kLevels[3] = {6, 7, 6};
    uint32_t* palette = reinterpret_cast<uint32_t*>(palettized->data[1]);
    // The cube fills 6 * 7 * 6 = 252 entries; the last four stay opaque black.
    for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
    for (int r = 0; r < kLevels[0]; ++r)
        for (int g = 0; g < kLevels[1]; ++g)
            for (int b = 0; b < kLevels[2]; ++b) {
                uint32_t red = static_cast<uint32_t>(r * 255 / (kLevels[0] - 1));
                uint32_t green = static_cast<uint32_t>(g * 255 / (kLevels[1] - 1));
                uint32_t blue = static_cast<uint32_t>(b * 255 / (kLevels[2] - 1));
                // Blue varies fastest. The pixel loop must build its index in the same way: levels
                // 5, 6, 5 give (5 * 7 + 6) * 6 + 5 = 251.
                palette[(r * kLevels[1] + g) * kLevels[2] + b] = 0xFF000000u | (red << 16) | (green << 8) | blue;
            }
    for (int y = 0; y < rgb->height; ++y) {
        const uint8_t* in = rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0];
        uint8_t* out = palettized->data[0] + static_cast<std::ptrdiff_t>(y) * palettized->linesize[0];
        for (int x = 0; x < rgb->width; ++x) {
            int threshold = kBayer[y & 3][x & 3];
            int level[3];
            for (int c = 0; c < 3; ++c) {
                // Scaled so that the 16 thresholds spread one quantisation
                // step: value * (levels - 1) / 255, plus a dither offset.
                int steps = kLevels[c] - 1;
                // Red 100 lies at 1.96 of 5 steps, or 8000 / 4080. Threshold 0 truncates it to
                // level 1, while threshold 8 adds 2040 and gives level 2.
                int scaled = in[3 * x + c] * steps * 16 + threshold * 255;
                level[c] = scaled / (255 * 16);
                if (level[c] > steps) level[c] = steps;
            }
            out[x] = static_cast<uint8_t>((level[0] * kLevels[1] + level[1]) * kLevels[2] + level[2]);
        }
    }
}

}  // namespace segue_host::cli
