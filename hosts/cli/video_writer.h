// Where rendered frames go: a Y4M stream or an encoded file, chosen by the
// output's extension.
#ifndef SEGUE_HOSTS_CLI_VIDEO_WRITER_H
#define SEGUE_HOSTS_CLI_VIDEO_WRITER_H

#include <memory>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "hosts/common/picture.h"

namespace segue_host {

struct VideoFormat {
    int width;       // of the output; pictures of another size are scaled
    int height;
    AVRational fps;
    int colorSpace;  // AVColorSpace of the pictures' YUV
};

class VideoWriter {
public:
    virtual ~VideoWriter() = default;
    virtual void Write(const Picture& picture) = 0;
    // Completes the output and moves it into place. A writer destroyed
    // without Finish() leaves nothing behind.
    virtual void Finish() = 0;
};

// ".y4m", ".mp4", ".mkv", ".webm", ".png" (animated), ".gif", or "-" for Y4M
// on standard output, encoded on `threads` threads (0: FFmpeg's choice).
// Throws HostError for any other extension, and when no encoder of this
// FFmpeg build fits.
std::unique_ptr<VideoWriter> OpenVideoWriter(const std::string& path, const VideoFormat& format, bool overwrite,
                                             int threads = 0);

// Whether OpenVideoWriter accepts the path's extension.
bool IsVideoOutput(const std::string& path);

// Whether the output's codec wants an even width and height (4:2:0 video
// codecs do; Y4M, APNG and GIF take any size).
bool OutputNeedsEvenSize(const std::string& path);

// Throw HostError before any work when the output at `path` cannot carry
// frames of this size or rate, naming where the value came from (an option
// such as "--size 64x35", or the clip it was taken from).
void CheckOutputSize(const std::string& path, int width, int height, const std::string& source);
void CheckOutputRate(const std::string& path, AVRational fps, const std::string& source);

}  // namespace segue_host

#endif
