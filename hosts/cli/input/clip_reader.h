// Reading any video or still image that FFmpeg can decode as the frames of
// an output, one per frame of the output's rate. Pictures go through a
// filter graph of the clip's own (clip_filter.h): upright, deinterlaced,
// tone-mapped when HDR, converted from the clip's range and matrix, and
// fitted inside the output on black.
#ifndef SEGUE_HOSTS_CLI_INPUT_CLIP_READER_H
#define SEGUE_HOSTS_CLI_INPUT_CLIP_READER_H

#include <memory>
#include <string>

#include "hosts/cli/input/clip_demuxer.h"
#include "hosts/cli/input/clip_filter.h"
#include "hosts/cli/ffmpeg_util.h"
#include "hosts/common/picture.h"

namespace segue_host::cli {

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

    // Decodes the first frame, so that a file without one fails now, and
    // reads what it tells of the pictures (a photo's orientation); throws
    // HostError naming the file. What follows holds once it has run, which
    // Configure does where it has not.
    void Probe();

    // The upright picture size, in samples: the coded size with width and
    // height swapped when the display rotation is 90 or 270 degrees.
    int width() const { return width_; }
    int height() const { return height_; }
    // Width over height of one upright sample; 1:1 when the file says
    // nothing.
    AVRational sampleAspect() const { return sampleAspect_; }
    // A single picture without a time line of its own: an image file, or a
    // one-frame video without sound. A picture over sound (a song's cover)
    // lasts as long as the sound.
    bool still() const { return still_; }
    // Length of the clip in seconds, 0 when the file doesn't say.
    double duration() const { return duration_; }
    // Where the container's length is a guess (MPEG streams, raw streams,
    // animated PNG) or missing, takes it from the video's packets instead,
    // reading the file through once (a pipe's packets are kept for the
    // decoder).
    void MeasureLength();
    // The clip's nominal frame rate, or 0/1 when it has none: the rate its
    // timestamps are on, not their average, so that a phone clip that
    // dropped frames keeps its 30 fps.
    AVRational frameRate() const { return frameRate_; }
    // The YUV matrix of the clip's pictures (ClipMatrix), AVCOL_SPC_RGB for
    // RGB ones.
    int colorSpace() const { return colorSpace_; }
    // PQ or HLG.
    bool hdr() const { return hdr_; }

    // Pictures come out as frames of `out`, from the one on screen at
    // `startSeconds` into the clip on. With `verbose`, the clip's graph is
    // told on standard error.
    void Configure(const OutputPictures& out, double startSeconds, bool verbose = false);

    // The frame on screen at `seconds` past the clip's start (non-decreasing
    // from call to call). Past the clip's end, and for stills, the last
    // frame is held; so is the last good frame of a clip whose end is
    // damaged, with one warning on standard error.
    void FrameAt(double seconds, Picture& out);

private:
    void OpenAtStart();
    void DecodeFirst();
    void SeekBefore(double seconds);
    void WarnIfEndedEarly();
    bool DecodeNext(AVFrame* frame);
    void EndAtDamage(int status);
    double FrameTime(const AVFrame* frame) const;
    int64_t StartStamp() const;
    int64_t Interval() const;
    ClipPictures PicturesOf(const AVFrame* frame) const;
    void StartFilter(int64_t firstSlot);
    bool FeedFilter();
    void CopyPlanes(const AVFrame* frame, Picture& out) const;

    std::string path_;
    int threads_;
    std::shared_ptr<ClipDemuxer> demuxer_;
    CodecContextPtr decoder_;
    int stream_ = -1;
    int width_ = 0;
    int height_ = 0;
    AVRational frameRate_{0, 1};
    int colorSpace_ = AVCOL_SPC_UNSPECIFIED;
    bool hdr_ = false;
    AVRational sampleAspect_{1, 1};
    int rotation_ = 0;
    bool interlaced_ = false;
    bool probed_ = false;
    bool still_ = false;
    bool overSound_ = false;  // one picture shown for the length of the sound
    double duration_ = 0.0;
    bool trustedDuration_ = false;
    double expectedEnd_ = 0.0;  // the video stream's own length, or the measured one

    OutputPictures out_;
    bool verbose_ = false;
    std::unique_ptr<ClipFilter> filter_;
    ClipPictures filtered_;  // what the graph was built for
    int64_t firstSlot_ = 0;
    FramePtr first_;    // the first frame decoded, for the graph's first input
    bool haveFirst_ = false;
    FramePtr decoded_;
    FramePtr shown_;    // the graph's latest frame
    FramePtr pulled_;
    bool haveShown_ = false;
    int64_t shownSlot_ = -1;
    bool filterEnded_ = false;
    bool filterClosed_ = false;
    PacketPtr packet_;
    // Packets go to the decoder until the input ends, then it gives out
    // what it holds; no frame comes once it has ended, at the clip's end or
    // at damage (warned of once).
    enum class Decoding { kReading, kDraining, kEnded, kDamaged };
    Decoding decoding_ = Decoding::kReading;
    bool seeked_ = false;
    int decoded_count_ = 0;
    int64_t lastStamp_ = AV_NOPTS_VALUE;
    double lastTime_ = 0.0;     // of the last frame decoded
    int64_t lastLasting_ = 0;   // its duration, in the stream's time base
    int firstError_ = 0;  // of decoding or reading, for the message when no frame decodes
    int readError_ = 0;
};

}  // namespace segue_host::cli

#endif
