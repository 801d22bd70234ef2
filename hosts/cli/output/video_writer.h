// Where rendered frames go: a Y4M stream or an encoded file, chosen by the
// output's type.
#ifndef SEGUE_HOSTS_CLI_OUTPUT_VIDEO_WRITER_H
#define SEGUE_HOSTS_CLI_OUTPUT_VIDEO_WRITER_H

#include <memory>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "hosts/cli/media_format.h"
#include "hosts/cli/output/output_target.h"
#include "hosts/common/picture.h"

namespace segue_host::cli {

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

}  // namespace segue_host::cli

#endif
