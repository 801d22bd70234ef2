// Encoded outputs through libavcodec and libavformat: H.264/VP9/... video,
// animated PNG and GIF, with a sound track where the container takes one.
#ifndef SEGUE_HOSTS_CLI_OUTPUT_ENCODED_WRITER_H
#define SEGUE_HOSTS_CLI_OUTPUT_ENCODED_WRITER_H

#include <memory>
#include <string>

#include "hosts/cli/output/audio_encoder.h"
#include "hosts/cli/ffmpeg_util.h"
#include "hosts/cli/output/output_file.h"
#include "hosts/cli/output/output_target.h"
#include "hosts/cli/output/video_writer.h"

namespace segue_host::cli {

class EncodedWriter : public VideoWriter {
public:
    // `output` is of a known container; with `audio` a second stream, of
    // sound, which the container must take.
    EncodedWriter(const OutputTarget& output, const VideoFormat& format, bool overwrite,
                  const AudioFormat* audio = nullptr);
    void Write(const Picture& picture) override;
    const AudioFormat* audioFormat() const override { return audio_ ? &audioFormat_ : nullptr; }
    void WriteAudio(const float* const* planes, int count) override;
    void Finish() override;

private:
    void Encode(const AVFrame* frame);
    void Fail(const std::string& what, int status) const;

    std::string path_;
    VideoFormat format_;
    std::unique_ptr<TempOutput> file_;
    OutputFormatPtr muxer_;  // after file_: closed before the temporary is removed
    AVStream* stream_ = nullptr;
    CodecContextPtr encoder_;
    std::unique_ptr<AudioEncoder> audio_;
    AudioFormat audioFormat_{0, 0};
    AVPixelFormat pixelFormat_ = AV_PIX_FMT_NONE;
    SwsPtr scaler_;
    FramePtr frame_;
    FramePtr rgb_;
    PacketPtr packet_;
    int64_t nextPts_ = 0;
};

}  // namespace segue_host::cli

#endif
