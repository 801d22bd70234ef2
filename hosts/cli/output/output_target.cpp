/*
 * Turns an output path into an OutputTarget and refuses settings that its container or encoder
 * cannot carry. The constructor matches the path's extension against one table and records the
 * first listed encoder that FFmpeg has; the check functions then work from that record and report
 * a conflict by throwing HostError. CheckEncoderOptions goes through ChosenEncoder first, since
 * the ranges of --crf and --preset depend on the codec it returns. Size and rate checks take a
 * source text, so that their messages can say where the bad value came from.
 */
#include "hosts/cli/output/output_target.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "hosts/cli/output/audio_encoder.h"
#include "hosts/common/host_error.h"

namespace segue_host::cli {

namespace {

// GIF counts delays in hundredths of a second.
constexpr int kGifMaxFps = 100;

// The table is static because each OutputTarget keeps a pointer into it for as long as it lives.
// The order of the encoder names matters: the first one found wins.
const std::vector<ContainerChoice>& Containers() {
    static const std::vector<ContainerChoice> containers = {
        {".mp4", "mp4", {"libx264", "libopenh264", "mpeg4"}, true},
        {".mkv", "matroska", {"libx264", "libopenh264", "libvpx-vp9", "mpeg4"}, true},
        {".mov", "mov", {"libx264", "libopenh264", "mpeg4"}, true},
        {".webm", "webm", {"libvpx-vp9", "libvpx"}, true},
        {".png", "apng", {"apng"}, false},
        {".gif", "gif", {"gif"}, false},
    };
    return containers;
}

// Lower-case extension with the dot, or "" when there is none.
std::string Extension(const std::string& path) {
    // Taking the file name first keeps a dot in a folder name out of it: "clips.mp4/out" has no
    // extension. "A.B.MP4" gives ".mp4".
    const std::filesystem::path name = std::filesystem::path(path).filename();
    // "file." has no extension, nor has ".hidden".
    std::string extension = name.extension().string();
    if (extension == ".") extension.clear();
    // tolower is undefined for negative values, which a plain char of a non-ASCII name may hold,
    // hence the cast to unsigned char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The named source of a value, or the clip it came from with what to give
// instead.
std::string Source(const std::string& source, const std::string& clipSays) {
    // An option such as "--size 64x35" already tells the user what to change and stands alone. A
    // clip "in.mp4" gets the advice added: "in.mp4 is 64x35; give --size".
    return source.rfind("--", 0) == 0 ? source : source + clipSays;
}

}  // namespace

OutputTarget::OutputTarget(const std::string& path_)
    : path(path_), name(path_ == "-" ? "standard output" : path_), extension(Extension(path_)) {
    y4m = path == "-" || extension == ".y4m";
    // Y4M needs no container or encoder, so both pointers stay null and the flags false; the
    // checks below rely on that.
    if (y4m) return;
    for (const ContainerChoice& choice : Containers())
        if (extension == choice.extension) container = &choice;
    // An unknown extension is not an error here: it leaves container null, which CheckVideoOutput
    // turns into a message.
    if (container == nullptr) return;
    for (const char* encoderName : container->encoders) {
        // If no name is found, the last lookup leaves encoder null.
        encoder = avcodec_find_encoder_by_name(encoderName);
        if (encoder != nullptr) break;
    }
    takesAudio = PickAudioEncoder(extension, false) != nullptr;
    needsEvenSize = container->needsEvenSize;
}

void CheckVideoOutput(const OutputTarget& output) {
    if (!output.y4m && output.container == nullptr)
        throw HostError("cannot write " + output.path + ": unknown output type '" + output.extension +
                        "' (use .y4m, .mp4, .mkv, .mov, .webm, .png, .gif or -)");
}

// With an empty name the result may be null, when FFmpeg has none of the container's encoders.
// With a name given, output.container must not be null; CheckEncoderOptions returns early in the
// cases where it is.
const AVCodec* ChosenEncoder(const OutputTarget& output, const std::string& name) {
    if (name.empty()) return output.encoder;
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    // The lookup finds audio and subtitle encoders too, so the type is tested as well.
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)
        throw HostError("cannot write " + output.path + ": this FFmpeg build has no video encoder '" + name + "'");
    const AVOutputFormat* muxer = av_guess_format(output.container->muxer, nullptr, nullptr);
    // Only 1 means that the muxer can store the codec; 0 and negative "not known" answers are both
    // refused.
    if (muxer != nullptr && avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) != 1)
        throw HostError("cannot write " + output.path + ": " + output.extension + " files cannot hold " + name +
                        " video");
    return codec;
}

void CheckCrf(const AVCodec* codec, int crf, const OutputTarget& output) {
    // A class pointer stands for an object of the class in a search.
    const AVClass* options = codec->priv_class;
    const AVOption* option =
        options == nullptr ? nullptr : av_opt_find(&options, "crf", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
    if (option == nullptr) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
        const bool lossless = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSY) == 0;
        throw HostError("cannot write " + output.path + ": --crf does not apply to " + codec->name +
                        (lossless ? " (it is lossless)" : " (it has no constant-quality mode)"));
    }
    // The options of the x264 and x265 wrappers take any float; the
    // libraries' scale for 8-bit video ends at 51.
    constexpr int kX26xMaxCrf = 51;
    const bool x26x = IsX26x(codec);
    // An option's minimum may be negative to stand for "not set", so the accepted range starts at
    // 0 or above.
    const int least = static_cast<int>(std::max(0.0, option->min));
    // The smaller value is taken as a double before the cast, because a float option's maximum can
    // be far beyond what an int holds. An option reaching to 63 gives 63, while libx264 stops at
    // 51, so --crf 52 is refused there.
    const int most = x26x ? kX26xMaxCrf : static_cast<int>(std::min<double>(kMaxCrf, option->max));
    if (crf < least || crf > most)
        throw HostError("cannot write " + output.path + ": --crf " + std::to_string(crf) + " is out of range for " +
                        codec->name + " (" + std::to_string(least) + " to " + std::to_string(most) + ")");
}

bool IsX26x(const AVCodec* codec) {
    return std::strcmp(codec->name, "libx264") == 0 || std::strcmp(codec->name, "libx264rgb") == 0 ||
           std::strcmp(codec->name, "libx265") == 0;
}

// A negative crf and empty strings mean that the option was not given, and each is skipped on its
// own.
void CheckEncoderOptions(const OutputTarget& output, const std::string& encoder, int crf,
                         const std::string& preset) {
    if (output.y4m) {
        if (!encoder.empty())
            throw HostError("--encoder does not apply to " + output.name + ": Y4M is raw video, not encoded");
        if (crf >= 0)
            throw HostError("--crf does not apply to " + output.name + ": Y4M is raw video, already lossless");
        if (!preset.empty())
            throw HostError("--preset does not apply to " + output.name + ": Y4M is raw video, not encoded");
        return;
    }
    if (output.container == nullptr) return;  // refused when the writer opens
    const AVCodec* codec = ChosenEncoder(output, encoder);
    // A null codec means that no encoder was named and none was found, so there is nothing to
    // check the values against.
    if (codec != nullptr && crf >= 0) CheckCrf(codec, crf, output);
    if (codec != nullptr && !preset.empty() && !IsX26x(codec))
        throw HostError("cannot write " + output.path + ": --preset does not apply to " + codec->name +
                        " (it is libx264's and libx265's)");
}

// Judged by the container's best encoder, not by one named with --encoder.
void CheckOutputSize(const OutputTarget& output, int width, int height, const std::string& source) {
    const AVCodec* codec = output.encoder;
    if (codec == nullptr) return;  // Y4M, or an error of its own when the writer opens
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string named = Source(source, " is " + size + "; give --size");
    // 64x35 is refused for .mp4 because 35 is odd, yet passes for .gif, whose table entry has no
    // such need.
    if (output.needsEvenSize && (width % 2 != 0 || height % 2 != 0))
        throw HostError("cannot write " + output.path + ": " + codec->name + " needs an even width and height (" +
                        named + ")");
    // The bound avcodec_open2 applies to every encoder, with rows aligned
    // for the widest SIMD.
    if (av_image_check_size2(FFALIGN(width, 64), height, INT64_MAX, AV_PIX_FMT_NONE, 0, nullptr) < 0)
        throw HostError("cannot write " + output.path + ": " + size + " is too large for " + codec->name + " (" +
                        named + ")");
}

void CheckOutputRate(const OutputTarget& output, AVRational fps, const std::string& source) {
    // The fractions are compared exactly, without rounding: 100/1 passes and 120/1 is refused.
    if (output.extension == ".gif" && av_cmp_q(fps, AVRational{kGifMaxFps, 1}) > 0)
        throw HostError("cannot write " + output.path + ": a GIF carries at most " + std::to_string(kGifMaxFps) +
                        " frames per second (" + Source(source, " has more; give --fps") + ")");
}

}  // namespace segue_host::cli
