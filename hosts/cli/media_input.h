// Reading any video or still image that FFmpeg can decode, as yuv420p
// pictures of a chosen size, one per requested point in time. Pictures come
// out upright (the stream's display rotation applied) and undistorted: a
// clip of another display aspect than the output is fitted inside it,
// centred on black.
#ifndef SEGUE_HOSTS_CLI_MEDIA_INPUT_H
#define SEGUE_HOSTS_CLI_MEDIA_INPUT_H

#include <memory>
#include <string>

#include "hosts/cli/clip_demuxer.h"
#include "hosts/cli/ffmpeg_util.h"
#include "hosts/cli/picture_geometry.h"
#include "hosts/common/picture.h"

namespace segue_host {

class ClipReader {
public:
    // Opens the file and its best video stream, decoded on `threads`
    // threads (0: FFmpeg's choice, about one per core); throws HostError
    // naming the file when that fails.
    explicit ClipReader(const std::string& path, int threads = 0);
    // The same over an input already open, which it shares with the
    // reader of its sound.
    ClipReader(std::shared_ptr<ClipDemuxer> demuxer, const std::string& path, int threads);
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    // The upright picture size, in samples: the coded size with width and
    // height swapped when the display rotation is 90 or 270 degrees.
    int width() const { return width_; }
    int height() const { return height_; }
    // Width over height of one upright sample; 1:1 when the file says
    // nothing.
    AVRational sampleAspect() const { return sampleAspect_; }
    // Clockwise degrees applied to decoded pictures: 0, 90, 180 or 270.
    int rotation() const { return rotation_; }
    // A single picture (an image file) rather than a video.
    bool still() const { return still_; }
    // Length of the video in seconds, 0 when the file doesn't say.
    double duration() const { return duration_; }
    // Where the container's length is a guess (MPEG streams, raw streams,
    // animated PNG) or missing, takes it from the video's packets instead,
    // reading the file through once (a pipe's packets are kept for the
    // decoder).
    void MeasureLength();
    // Decodes the first frame, so that a file without one fails now;
    // throws HostError naming it.
    void DecodeFirst();
    // The stream's frame rate, or 0/1 when it has none.
    AVRational frameRate() const { return frameRate_; }
    // AVColorSpace of the stream when it is YUV and says so, else
    // AVCOL_SPC_UNSPECIFIED.
    int colorSpace() const { return colorSpace_; }

    // Pictures come out at this size, for samples of this aspect, and RGB
    // sources are converted with this YUV matrix. Seeks to `startSeconds`
    // into the clip.
    void Configure(int width, int height, AVRational sampleAspect, int colorSpace, double startSeconds);

    // The frame shown at `seconds` past the clip's start (non-decreasing
    // from call to call). Past the clip's end, and for stills, the last
    // frame is held; so is the last good frame of a clip whose end is
    // damaged, with one warning on standard error.
    void FrameAt(double seconds, Picture& out);

private:
    void OpenAtStart();
    void WarnIfEndedEarly();
    bool DecodeNext(AVFrame* frame);
    void EndAtDamage(int status);
    double FrameTime(const AVFrame* frame) const;
    int64_t StartStamp() const;
    int64_t Interval() const;
    // Limited-range yuv420p of the output's size, filling it whole.
    bool TakenAsIs(const AVFrame* frame) const;
    void CopyPlanes(const AVFrame* frame, Picture& out) const;
    void Convert(const AVFrame* frame);
    const AVFrame* Upright(const AVFrame* frame);

    std::string path_;
    int threads_;
    std::shared_ptr<ClipDemuxer> demuxer_;
    CodecContextPtr decoder_;
    int stream_ = -1;
    int width_ = 0;
    int height_ = 0;
    AVRational frameRate_{0, 1};
    int colorSpace_ = AVCOL_SPC_UNSPECIFIED;
    AVRational sampleAspect_{1, 1};
    int rotation_ = 0;
    bool still_ = false;
    double duration_ = 0.0;
    bool trustedDuration_ = false;
    double expectedEnd_ = 0.0;  // the video stream's own length, or the measured one

    int outWidth_ = 0;
    int outHeight_ = 0;
    int outColorSpace_ = AVCOL_SPC_UNSPECIFIED;
    FitRect fit_;
    SwsPtr scaler_;
    SwsPtr uprightScaler_;
    FramePtr upright420_;
    FramePtr rotated_;
    FramePtr current_;
    FramePtr next_;
    PacketPtr packet_;
    // Packets go to the decoder until the input ends, then it gives out
    // what it holds; no frame comes once it has ended, at the clip's end or
    // at damage (warned of once).
    enum class Decoding { kReading, kDraining, kEnded, kDamaged };
    Decoding decoding_ = Decoding::kReading;
    bool haveCurrent_ = false;
    bool haveNext_ = false;
    bool seeked_ = false;
    int decoded_ = 0;
    int64_t lastStamp_ = AV_NOPTS_VALUE;
    int firstError_ = 0;  // of decoding or reading, for the message when no frame decodes
    int readError_ = 0;
    Picture converted_;
    bool convertedValid_ = false;
};

}  // namespace segue_host

#endif
