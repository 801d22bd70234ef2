// What the frames and the sound of an output are: the format the edit
// chooses, which readers deliver and writers take.
#ifndef SEGUE_HOSTS_CLI_MEDIA_FORMAT_H
#define SEGUE_HOSTS_CLI_MEDIA_FORMAT_H

#include <string>

extern "C" {
#include <libavutil/rational.h>
}

namespace segue_host::cli {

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
    std::string preset;   // libx264's and libx265's; "": medium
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

}  // namespace segue_host::cli

#endif
