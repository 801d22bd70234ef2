// The filter graph that turns a clip's decoded pictures into the frames of
// the output: upright, deinterlaced, at the output's rate, tone-mapped when
// HDR, converted from the clip's own range and matrix to limited-range
// yuv420p in the output's, and fitted inside the output's size on black.
// The graph is FFmpeg's own (libavfilter), written as ffmpeg's -vf takes
// it, so that a clip's frames can be reproduced with `ffmpeg -vf`.
#ifndef SEGUE_HOSTS_CLI_INPUT_CLIP_FILTER_H
#define SEGUE_HOSTS_CLI_INPUT_CLIP_FILTER_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace segue_host::cli {

// What a clip's decoded pictures are.
struct ClipPictures {
    int width = 0;  // coded, before rotation
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool fullRange = false;
    int matrix = AVCOL_SPC_UNSPECIFIED;  // AVColorSpace as tagged
    int transfer = AVCOL_TRC_UNSPECIFIED;
    int primaries = AVCOL_PRI_UNSPECIFIED;
    bool interlaced = false;
    int rotation = 0;  // clockwise degrees: 0, 90, 180 or 270
    AVRational sampleAspect{1, 1};
    AVRational timeBase{1, 25};
};

// What the output's frames are.
struct OutputPictures {
    int width = 0;
    int height = 0;
    AVRational sampleAspect{1, 1};
    int matrix = AVCOL_SPC_BT709;  // AVColorSpace; always limited range
    AVRational fps{25, 1};
};

// The YUV matrix a clip's samples are in: its tag, else the one players
// assume for its size (BT.709 from 720 rows up, BT.601 below). RGB pictures
// have none (AVCOL_SPC_RGB).
int ClipMatrix(AVPixelFormat format, int taggedMatrix, int uprightHeight);

// HDR: PQ or HLG.
bool IsHdr(int transfer);

// The matrices an output is written in, with primaries and transfer tags
// that match them: BT.709, BT.601 (SMPTE 170M) and BT.601 625-line (BT.470
// BG). HDR becomes BT.709 SDR; any other matrix is converted to the one
// players assume for the output's size.
int OutputMatrix(int clipMatrix, bool hdr, int height);

// The graph for a clip's pictures, as ffmpeg's -vf takes it. Output frame
// n is the one on screen at n / fps seconds (FFmpeg's fps filter, nearest
// rounding), numbered from `firstSlot`.
std::string DescribeClipFilter(const ClipPictures& in, const OutputPictures& out, int64_t firstSlot);

class ClipFilter {
public:
    // Throws HostError naming `name` when FFmpeg refuses the graph.
    ClipFilter(const ClipPictures& in, const OutputPictures& out, int64_t firstSlot, const std::string& name);
    ~ClipFilter();
    ClipFilter(const ClipFilter&) = delete;
    ClipFilter& operator=(const ClipFilter&) = delete;

    const std::string& description() const { return description_; }
    // A decoded picture, its pts in the clip's time base from the clip's
    // start.
    void Push(AVFrame* frame);
    // No more pictures; the last one lasts until `endPts`.
    void Close(int64_t endPts);
    enum class Pulled { kFrame, kNeedsInput, kEnded };
    // The next output frame, its pts the slot it fills.
    Pulled Pull(AVFrame* frame);

private:
    std::string name_;
    std::string description_;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

}  // namespace segue_host::cli

#endif
