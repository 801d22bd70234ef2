/*
 * Picks the writer that suits the output's type and gives VideoWriter its default for sound.
 */
#include "hosts/cli/output/video_writer.h"

#include "hosts/cli/output/encoded_writer.h"
#include "hosts/cli/output/y4m_writer.h"

namespace segue_host::cli {

// Drops the samples, so a writer without a sound track need not override it.
void VideoWriter::WriteAudio(const float* const*, int) {}

std::unique_ptr<VideoWriter> OpenVideoWriter(const OutputTarget& output, const VideoFormat& format, bool overwrite,
                                             const AudioFormat* audio) {
    // Y4M goes first because CheckVideoOutput guards only the encoded path.
    if (output.y4m) return std::make_unique<Y4mWriter>(output, format, overwrite);
    CheckVideoOutput(output);
    return std::make_unique<EncodedWriter>(output, format, overwrite, output.takesAudio ? audio : nullptr);
}

}  // namespace segue_host::cli
