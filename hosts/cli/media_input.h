// Reading any video or still image that FFmpeg can decode, as yuv420p
// pictures of a chosen size, one per requested point in time.
#ifndef SEGUE_HOSTS_CLI_MEDIA_INPUT_H
#define SEGUE_HOSTS_CLI_MEDIA_INPUT_H

#include <memory>
#include <string>

#include "hosts/cli/ffmpeg_util.h"
#include "hosts/common/picture.h"

namespace segue_host {

class ClipReader {
public:
    // Opens the file and its best video stream, decoded on `threads`
    // threads (0: FFmpeg's choice, about one per core); throws HostError
    // naming the file when that fails.
    explicit ClipReader(const std::string& path, int threads = 0);
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // The stream's frame rate, or 0/1 when it has none.
    AVRational frameRate() const { return frameRate_; }
    // AVColorSpace of the stream when it is YUV and says so, else
    // AVCOL_SPC_UNSPECIFIED.
    int colorSpace() const { return colorSpace_; }

    // Pictures come out at this size, and RGB sources are converted with
    // this YUV matrix. Seeks to `startSeconds` into the clip.
    void Configure(int width, int height, int colorSpace, double startSeconds);

    // The frame shown at `seconds` past the clip's start (non-decreasing
    // from call to call). Past the clip's end, and for stills, the last
    // frame is held; so is the last good frame of a clip whose end is
    // damaged, with one warning on standard error.
    void FrameAt(double seconds, Picture& out);

private:
    void Open();
    bool DecodeNext(AVFrame* frame);
    void EndAtDamage(int status);
    double FrameTime(const AVFrame* frame) const;
    void Convert(const AVFrame* frame);

    std::string path_;
    int threads_;
    InputFormatPtr format_;
    CodecContextPtr decoder_;
    int stream_ = -1;
    int width_ = 0;
    int height_ = 0;
    AVRational frameRate_{0, 1};
    int colorSpace_ = AVCOL_SPC_UNSPECIFIED;

    int outWidth_ = 0;
    int outHeight_ = 0;
    int outColorSpace_ = AVCOL_SPC_UNSPECIFIED;
    SwsPtr scaler_;
    FramePtr current_;
    FramePtr next_;
    PacketPtr packet_;
    bool haveCurrent_ = false;
    bool haveNext_ = false;
    bool drained_ = false;
    bool flushing_ = false;
    bool seeked_ = false;
    bool damaged_ = false;
    int decoded_ = 0;
    int firstError_ = 0;  // of decoding or reading, for the message when no frame decodes
    int readError_ = 0;
    Picture converted_;
    bool convertedValid_ = false;
};

}  // namespace segue_host

#endif
