// The output frames' size, rate and colour space: as the options give
// them, else as the first clip has them.
#ifndef SEGUE_HOSTS_CLI_EDIT_FRAME_FORMAT_H
#define SEGUE_HOSTS_CLI_EDIT_FRAME_FORMAT_H

#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "hosts/cli/input/clip_filter.h"
#include "hosts/cli/output/output_target.h"
#include "hosts/cli/media_format.h"

namespace segue_host::cli {

// The highest frame rate, of --fps and of clips: a clip's "rate" above it
// is a time base (MPEG-TS's 90 kHz), not its frames'.
constexpr double kMaxFps = 1000.0;

// What the frames take from the first clip when the options are silent.
struct FirstClip {
    std::string name;
    int width = 0;  // upright
    int height = 0;
    AVRational sampleAspect{1, 1};
    AVRational frameRate{0, 1};  // 0/1: none
    int colorSpace = AVCOL_SPC_UNSPECIFIED;  // its matrix (ClipMatrix)
    bool hdr = false;
};

// An output whose viewers ignore sample aspect: still pictures.
bool SquareSamplesOnly(const OutputTarget* output);

// Throws HostError, before any clip is opened, when --size (`size`, "" for
// none) is not WxH with both sides 1 to 16384, or is a size the output
// cannot carry.
void CheckSizeOption(const std::string& size, const OutputTarget& output);

// The frames' format: --size, else the first clip's size and sample aspect,
// a clip of odd size cropped by a sample where the output wants even sides
// (scaled one sample less rather than refused); --fps (`fps`, 0 for none),
// else the clip's rate, else 25; and the clip's matrix where an output can
// say it truthfully (OutputMatrix: HDR and other matrices become BT.709 or
// BT.601 by the output's height). Pictures, which viewers show with square
// samples (.png, .gif and contact sheets, `output` null), take the clip's
// display aspect in square samples. Throws HostError when the clip is larger than 16384 samples or the
// output cannot carry its size or the rate. `output` is null for a contact
// sheet, which takes any size.
VideoFormat ChooseFrameFormat(const std::string& size, double fps, const FirstClip& clip,
                              const OutputTarget* output);

// What a clip's graph makes of its pictures for frames of `format`.
OutputPictures PicturesFor(const VideoFormat& format);

}  // namespace segue_host::cli

#endif
