#include "hosts/cli/video_writer.h"

#include "hosts/cli/encoded_writer.h"
#include "hosts/common/host_error.h"
#include "hosts/cli/output_file.h"
#include "hosts/cli/y4m_writer.h"

namespace segue_host {

bool IsVideoOutput(const std::string& path) {
    std::string extension = OutputExtension(path);
    return path == "-" || extension == ".y4m" || FindContainer(extension) != nullptr;
}

void VideoWriter::WriteAudio(const float* const*, int) {}

bool OutputTakesAudio(const std::string& path) {
    const ContainerChoice* choice = FindContainer(OutputExtension(path));
    return choice != nullptr && PickAudioEncoder(choice->extension, false) != nullptr;
}

bool OutputNeedsEvenSize(const std::string& path) {
    const ContainerChoice* choice = FindContainer(OutputExtension(path));
    return choice != nullptr && choice->needsEvenSize;
}

std::string EncoderFor(const std::string& path) {
    std::string extension = OutputExtension(path);
    if (path == "-" || extension == ".y4m") return "yuv4mpegpipe";
    const ContainerChoice* choice = FindContainer(extension);
    const AVCodec* codec = choice != nullptr ? PickEncoder(*choice) : nullptr;
    return codec != nullptr ? codec->name : "none";
}

std::unique_ptr<VideoWriter> OpenVideoWriter(const std::string& path, const VideoFormat& format, bool overwrite,
                                             const AudioFormat* audio) {
    std::string extension = OutputExtension(path);
    if (path == "-" || extension == ".y4m") return std::make_unique<Y4mWriter>(path, format, overwrite);
    const ContainerChoice* choice = FindContainer(extension);
    if (choice == nullptr)
        throw HostError("cannot write " + path + ": unknown output type '" + extension +
                        "' (use .y4m, .mp4, .mkv, .mov, .webm, .png, .gif or -)");
    return std::make_unique<EncodedWriter>(path, *choice, format, overwrite,
                                           OutputTakesAudio(path) ? audio : nullptr);
}

}  // namespace segue_host
