/*
 * Chooses the writer for an output path and checks settings against that choice before anything is
 * opened. The path's extension leads to a container and from there to an encoder, while "-" and
 * .y4m bypass both and go to the raw Y4M writer. The Check functions throw HostError for a
 * combination that cannot work, but let an unknown extension pass, since OpenVideoWriter refuses
 * it with the list of usable types.
 */
#include "hosts/cli/video_writer.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include "hosts/cli/encoded_writer.h"
#include "hosts/common/host_error.h"
#include "hosts/cli/output_file.h"
#include "hosts/cli/y4m_writer.h"

namespace segue_host {

bool IsVideoOutput(const std::string& path) {
    std::string extension = OutputExtension(path);
    return path == "-" || extension == ".y4m" || FindContainer(extension) != nullptr;
}

// Drops the samples, so a writer without sound needs no override.
void VideoWriter::WriteAudio(const float* const*, int) {}

// False for "-", .y4m and unknown extensions, which have no container, and for containers without
// a usable audio encoder.
bool OutputTakesAudio(const std::string& path) {
    const ContainerChoice* choice = FindContainer(OutputExtension(path));
    return choice != nullptr && PickAudioEncoder(choice->extension, false) != nullptr;
}

bool OutputNeedsEvenSize(const std::string& path) {
    const ContainerChoice* choice = FindContainer(OutputExtension(path));
    return choice != nullptr && choice->needsEvenSize;
}

// Parity is tested before the size limit, so an odd and oversized picture is reported as odd. The
// limit is tested on the width rounded up to a multiple of 64: 1921 counts as 1984.
void CheckOutputSize(const std::string& path, int width, int height, const std::string& source) {
    const ContainerChoice* choice = FindContainer(OutputExtension(path));
    const AVCodec* codec = choice != nullptr ? PickEncoder(*choice) : nullptr;
    if (codec == nullptr) return;  // Y4M, or an error of its own when the writer opens
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // A source starting with "--" is an option and is named alone; any other gets its size and a
    // hint, as in "clip.mp4 is 641x360; give --size".
    const std::string named = source.rfind("--", 0) == 0 ? source : source + " is " + size + "; give --size";
    if (choice->needsEvenSize && (width % 2 != 0 || height % 2 != 0))
        throw HostError("cannot write " + path + ": " + codec->name + " needs an even width and height (" + named + ")");
    // The bound avcodec_open2 applies to every encoder, with rows aligned
    // for the widest SIMD.
    if (av_image_check_size2(FFALIGN(width, 64), height, INT64_MAX, AV_PIX_FMT_NONE, 0, nullptr) < 0)
        throw HostError("cannot write " + path + ": " + size + " is too large for " + codec->name + " (" + named + ")");
}

void CheckEncoderOptions(const std::string& path, const std::string& encoder, int crf) {
    const std::string extension = OutputExtension(path);
    if (path == "-" || extension == ".y4m") {
        const std::string output = path == "-" ? "standard output" : path;
        if (!encoder.empty())
            throw HostError("--encoder does not apply to " + output + ": Y4M is raw video, not encoded");
        if (crf >= 0) throw HostError("--crf does not apply to " + output + ": Y4M is raw video, already lossless");
        return;
    }
    const ContainerChoice* choice = FindContainer(extension);
    if (choice == nullptr) return;  // refused when the writer opens
    // NamedEncoder also runs when no crf is given, so an --encoder value is looked up here in any
    // case. A negative crf means none was asked for and skips CheckCrf.
    const AVCodec* codec = encoder.empty() ? PickEncoder(*choice) : NamedEncoder(*choice, encoder, path);
    if (codec != nullptr && crf >= 0) CheckCrf(codec, crf, path);
}

// The comparison is on exact fractions: 100/1 passes, 120/1 is refused.
void CheckOutputRate(const std::string& path, AVRational fps, const std::string& source) {
    // GIF counts delays in hundredths of a second.
    if (OutputExtension(path) == ".gif" && av_cmp_q(fps, AVRational{100, 1}) > 0)
        throw HostError("cannot write " + path + ": a GIF carries at most 100 frames per second (" +
                        (source.rfind("--", 0) == 0 ? source : source + " has more; give --fps") + ")");
}

std::unique_ptr<VideoWriter> OpenVideoWriter(const std::string& path, const VideoFormat& format, bool overwrite,
                                             const AudioFormat* audio) {
    std::string extension = OutputExtension(path);
    if (path == "-" || extension == ".y4m") return std::make_unique<Y4mWriter>(path, format, overwrite);
    const ContainerChoice* choice = FindContainer(extension);
    if (choice == nullptr)
        throw HostError("cannot write " + path + ": unknown output type '" + extension +
                        "' (use .y4m, .mp4, .mkv, .mov, .webm, .png, .gif or -)");
    // Sound asked for is dropped, not refused, when the container has no audio encoder.
    return std::make_unique<EncodedWriter>(path, *choice, format, overwrite,
                                           OutputTakesAudio(path) ? audio : nullptr);
}

}  // namespace segue_host
