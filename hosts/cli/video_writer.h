// Where rendered frames go: a Y4M stream or an encoded file, chosen by the
// output's type.
#ifndef SEGUE_HOSTS_CLI_VIDEO_WRITER_H
#define SEGUE_HOSTS_CLI_VIDEO_WRITER_H

#include <memory>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "hosts/cli/output_target.h"
#include "hosts/common/picture.h"

namespace segue_host {

struct VideoFormat {
    VideoFormat(int width_, int height_, AVRational fps_, int colorSpace_, AVRational sampleAspect_ = AVRational{1, 1})
        : width(width_), height(height_), fps(fps_), colorSpace(colorSpace_), sampleAspect(sampleAspect_) {}

    int width;       // of the output; pictures of another size are scaled
    int height;
    AVRational fps;
    int colorSpace;  // AVColorSpace of the pictures' YUV
    AVRational sampleAspect;
    std::string encoder;  // "": the container's best
    int crf = -1;         // -1: the encoder's default in this host
    int threads = 0;      // of the encoder; 0: FFmpeg's choice
};

// The sound track of an encoded output: interleaved-free float planes, one
// per channel, at one rate.
struct AudioFormat {
    int sampleRate;
    int channels;
    // The source's AVSampleFormat, kept by encoders that take it (FLAC's
    // 32-bit samples); -1 for the encoder's own choice.
    int sourceFormat = -1;
};

class VideoWriter {
public:
    virtual ~VideoWriter() = default;
    virtual void Write(const Picture& picture) = 0;
    // The sound track's format, which may differ in rate from the one asked
    // for (an encoder may take only some rates); nullptr when the output
    // has no sound.
    virtual const AudioFormat* audioFormat() const { return nullptr; }
    // `count` samples of every channel in audioFormat(), following those
    // written before.
    virtual void WriteAudio(const float* const* planes, int count);
    // Completes the output and moves it into place. A writer destroyed
    // without Finish() leaves nothing behind.
    virtual void Finish() = 0;
};

// A Y4M or encoded writer for `output`. Throws HostError for an output
// type it does not know, and when no encoder of this FFmpeg build fits.
// With `audio`, outputs that take sound get a track of it.
std::unique_ptr<VideoWriter> OpenVideoWriter(const OutputTarget& output, const VideoFormat& format, bool overwrite,
                                             const AudioFormat* audio = nullptr);

}  // namespace segue_host

#endif
