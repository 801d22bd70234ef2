// The sound track of an encoded output: float planes in, packets of the
// container's audio codec out, muxed beside the video.
#ifndef SEGUE_HOSTS_CLI_OUTPUT_AUDIO_ENCODER_H
#define SEGUE_HOSTS_CLI_OUTPUT_AUDIO_ENCODER_H

#include <string>
#include <vector>

#include "hosts/cli/ffmpeg_util.h"
#include "hosts/cli/media_format.h"

namespace segue_host::cli {

// The audio encoder for a container, or nullptr when the FFmpeg build has
// none for it: AAC for .mp4, .mkv and .mov, FLAC for .mkv beside lossless
// video, Opus or else Vorbis for .webm.
const AVCodec* PickAudioEncoder(const std::string& extension, bool losslessVideo);

// `wanted` with its rate changed to the nearest the encoder takes (Opus
// takes 48 kHz and a few lower rates only).
AudioFormat SupportedAudioFormat(const AVCodec* codec, AudioFormat wanted);

class AudioEncoder {
public:
    // Adds the stream to `muxer`, whose header is not written yet. Throws
    // HostError naming `path` when the encoder can't be opened.
    AudioEncoder(AVFormatContext* muxer, const AVCodec* codec, const AudioFormat& format, const std::string& path);
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // Samples are gathered into the codec's frames; whole frames are sent.
    void Write(const float* const* planes, int count);
    // Sends what is left and drains the encoder.
    void Finish();

private:
    void SendBuffered();
    void Encode(const AVFrame* frame);
    void Fail(const std::string& what, int status) const;

    std::string path_;
    AVFormatContext* muxer_;
    AVStream* stream_ = nullptr;
    CodecContextPtr encoder_;
    int channels_;
    int frameSize_ = 1024;  // for codecs that take frames of any size
    bool shortLastFrame_ = false;
    std::vector<std::vector<float>> buffer_;  // one per channel
    int buffered_ = 0;
    int64_t nextPts_ = 0;
    FramePtr frame_;
    PacketPtr packet_;
};

}  // namespace segue_host::cli

#endif
