// Reading the sound of a clip as float planes at a chosen rate and channel
// count, resampled by libswresample, one block after another.
#ifndef SEGUE_HOSTS_CLI_INPUT_AUDIO_INPUT_H
#define SEGUE_HOSTS_CLI_INPUT_AUDIO_INPUT_H

#include <memory>
#include <string>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "hosts/cli/input/clip_demuxer.h"
#include "hosts/cli/ffmpeg_util.h"
#include "hosts/cli/media_format.h"

namespace segue_host::cli {

struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

class AudioReader {
public:
    // Opens the best audio stream of an input, if it has one; throws
    // HostError naming the file (`path`) when a stream it has can't be
    // decoded.
    AudioReader(std::shared_ptr<ClipDemuxer> demuxer, const std::string& path);
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    bool hasAudio() const { return stream_ >= 0; }
    int stream() const { return stream_; }
    // The stream's own rate and channel count (hasAudio() only).
    int sampleRate() const;
    int channels() const;
    // The decoder's AVSampleFormat, which tells the source's depth.
    int sampleFormat() const;

    // Samples come out in this format from now on.
    void Configure(const AudioFormat& format);
    // The next `count` samples of every channel, from the clip's first
    // picture on: sound that starts later than the pictures is preceded by
    // silence, sound that starts earlier is cut. Silence past the end of
    // the sound, and for a clip without any.
    void Read(float* const* planes, int count);

private:
    void Resample(const uint8_t* const* in, int count);
    bool DecodeMore();

    std::string path_;
    std::shared_ptr<ClipDemuxer> demuxer_;
    CodecContextPtr decoder_;
    int stream_ = -1;
    SwrPtr resampler_;
    AudioFifoPtr fifo_;
    AudioFormat out_{0, 0};
    FramePtr frame_;
    PacketPtr packet_;
    double lead_ = 0.0;     // seconds the sound starts after the first picture
    int64_t pending_ = 0;   // samples of silence still to give (> 0) or to drop (< 0)
    bool flushing_ = false;
    bool finished_ = false;
};

}  // namespace segue_host::cli

#endif
