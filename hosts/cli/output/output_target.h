// What an output's path says about it, read once: Y4M or a container, the
// encoders that container takes, and the limits that follow from them,
// checked before any work.
#ifndef SEGUE_HOSTS_CLI_OUTPUT_OUTPUT_TARGET_H
#define SEGUE_HOSTS_CLI_OUTPUT_OUTPUT_TARGET_H

#include <string>
#include <vector>

#include "hosts/cli/ffmpeg_util.h"

namespace segue_host::cli {

// The top of the widest constant-quality scale (libvpx's and libaom's),
// where --crf's range ends; each encoder's own is checked by CheckCrf.
constexpr int kMaxCrf = 63;

struct ContainerChoice {
    const char* extension;
    const char* muxer;
    std::vector<const char*> encoders;  // best first
    bool needsEvenSize;
};

struct OutputTarget {
    explicit OutputTarget(const std::string& path);

    std::string path;
    std::string name;       // for messages: "standard output" for "-"
    std::string extension;  // lower case with the dot (".mp4"), or ""
    bool y4m = false;       // a .y4m file, or "-": Y4M on standard output
    const ContainerChoice* container = nullptr;  // null for Y4M and for unknown types
    // The container's best encoder that this FFmpeg build has, or null.
    const AVCodec* encoder = nullptr;
    // A container with a sound encoder in this FFmpeg build.
    bool takesAudio = false;
    // 4:2:0 video codecs want an even width and height; Y4M, APNG and GIF
    // take any size.
    bool needsEvenSize = false;
};

// Throws HostError unless the output is Y4M or of a known container.
void CheckVideoOutput(const OutputTarget& output);

// The encoder `name` ("" for the container's best) of an encoded output;
// throws HostError when this FFmpeg build has no such video encoder or the
// container cannot hold it.
const AVCodec* ChosenEncoder(const OutputTarget& output, const std::string& name);

// Throws HostError naming the output when `crf` is not a constant quality
// that `codec` takes: it has none, or the value lies outside its range.
void CheckCrf(const AVCodec* codec, int crf, const OutputTarget& output);

// x264's and x265's presets, fastest first, which --preset takes.
inline constexpr const char* kX26xPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                               "medium",    "slow",      "slower",   "veryslow", "placebo"};

// Whether `codec` is libx264 or libx265, whose options take a preset and
// whose constant quality ends at 51.
bool IsX26x(const AVCodec* codec);

// Throws HostError before any work when a chosen --encoder (`encoder` not
// ""), --crf (`crf` >= 0) or --preset (`preset` not "") cannot apply to the
// output: Y4M is raw, the encoder is missing or of another container, the
// quality is not one the encoder takes, or the encoder has no presets.
void CheckEncoderOptions(const OutputTarget& output, const std::string& encoder, int crf,
                         const std::string& preset = "");

// Throw HostError before any work when the output cannot carry frames of
// this size or rate, naming where the value came from (an option such as
// "--size 64x35", or the clip it was taken from).
void CheckOutputSize(const OutputTarget& output, int width, int height, const std::string& source);
void CheckOutputRate(const OutputTarget& output, AVRational fps, const std::string& source);

}  // namespace segue_host::cli

#endif
