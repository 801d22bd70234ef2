// GIF's colours: a GIF takes only palettes of 256 colours.
#ifndef SEGUE_HOSTS_CLI_OUTPUT_GIF_PALETTE_H
#define SEGUE_HOSTS_CLI_OUTPUT_GIF_PALETTE_H

extern "C" {
#include <libavutil/frame.h>
}

namespace segue_host::cli {

// Maps an RGB24 frame onto a fixed 6x7x6 colour cube with ordered
// dithering into a PAL8 frame of the same size; a fixed palette keeps
// colours steady from frame to frame.
void QuantizeToPalette(const AVFrame* rgb, AVFrame* palettized);

}  // namespace segue_host::cli

#endif
