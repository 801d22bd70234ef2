/*
 * Delivers a clip's sound as planar float blocks at one chosen rate and channel count, timed from
 * the clip's first picture. Configure must come before Read, since it builds the resampler and
 * FIFO and works out the starting offset. Read then pulls on demand: DecodeMore takes packets from
 * the shared demuxer through the decoder, Resample converts the frames, and the FIFO evens out
 * their sizes. Missing sound comes out as silence.
 */
#include "hosts/cli/input/audio_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "hosts/common/host_error.h"

namespace segue_host::cli {

AudioReader::AudioReader(std::shared_ptr<ClipDemuxer> demuxer, const std::string& path)
    : path_(path), demuxer_(std::move(demuxer)) {
    AVFormatContext* format = demuxer_->format();
    const AVCodec* codec = nullptr;
    int found = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // A clip without sound is valid: decoder_ stays empty and the getters report 0 or
    // AV_SAMPLE_FMT_NONE.
    if (found == AVERROR_STREAM_NOT_FOUND) return;
    if (found < 0 || codec == nullptr) throw HostError("cannot read " + path + ": its sound cannot be decoded");
    // One thread: sound decodes far faster than pictures.
    decoder_ = OpenDecoder(format, found, codec, 1, "cannot read the sound of " + path + ": ");
    if (decoder_->sample_rate <= 0 || decoder_->ch_layout.nb_channels <= 0)
        throw HostError("cannot read the sound of " + path + ": it has no sample rate or channels");
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // The count is saved because uninit clears it. The default layout for that count, such as
        // stereo for 2, gives the resampler named channels to mix from.
        const int count = decoder_->ch_layout.nb_channels;
        av_channel_layout_uninit(&decoder_->ch_layout);
        av_channel_layout_default(&decoder_->ch_layout, count);
    }
    stream_ = found;
    const AVStream* sound = format->streams[found];
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0 && sound->start_time != AV_NOPTS_VALUE && format->streams[video]->start_time != AV_NOPTS_VALUE) {
        const AVStream* pictures = format->streams[video];
        // Seconds by which sound starts after the pictures: sound at 0.5 and video at 0.2 give
        // 0.3; a negative value means sound starts first.
        lead_ = static_cast<double>(sound->start_time) * av_q2d(sound->time_base) -
                static_cast<double>(pictures->start_time) * av_q2d(pictures->time_base);
    }
    demuxer_->Use(stream_, true);
    frame_ = MakeFrame();
    packet_ = MakePacket();
}

int AudioReader::sampleRate() const { return decoder_ ? decoder_->sample_rate : 0; }
int AudioReader::channels() const { return decoder_ ? decoder_->ch_layout.nb_channels : 0; }
int AudioReader::sampleFormat() const { return decoder_ ? decoder_->sample_fmt : AV_SAMPLE_FMT_NONE; }

void AudioReader::Configure(const AudioFormat& format) {
    // Stored even for a silent clip, as Read needs the channel count to fill its planes.
    out_ = format;
    if (!hasAudio()) return;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, format.channels);
    SwrContext* resampler = nullptr;
    int status = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLTP, format.sampleRate,
                                     &decoder_->ch_layout, decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    resampler_.reset(resampler);
    if (status >= 0) status = swr_init(resampler_.get());
    if (status < 0) throw HostError("cannot resample the sound of " + path_ + ": " + AvErrorText(status));
    // It grows as it needs to.
    constexpr int kFifoSamples = 4096;
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, format.channels, kFifoSamples));
    if (!fifo_) throw std::bad_alloc();
    // A signed count of output samples: at 48000 Hz a lead of 0.3 gives 14400 samples of silence
    // to insert, and -0.02 gives 960 to drop.
    pending_ = static_cast<int64_t>(std::llround(lead_ * format.sampleRate));
}

// Resamples `count` samples at `in` into the FIFO; null and 0 for what the
// resampler still holds at the end.
void AudioReader::Resample(const uint8_t* const* in, int count) {
    // An upper bound that includes samples the resampler still holds, so the block may be larger
    // than what is made.
    const int room = swr_get_out_samples(resampler_.get(), count);
    if (room <= 0) return;
    std::vector<std::vector<float>> block(static_cast<std::size_t>(out_.channels),
                                          std::vector<float>(static_cast<std::size_t>(room)));
    std::vector<uint8_t*> planes;
    for (auto& channel : block) planes.push_back(reinterpret_cast<uint8_t*>(channel.data()));
    const int made = swr_convert(resampler_.get(), planes.data(), room, const_cast<const uint8_t**>(in), count);
    if (made < 0) throw HostError("cannot resample the sound of " + path_ + ": " + AvErrorText(made));
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes.data()), made) < made) throw std::bad_alloc();
}

// Decodes one more frame (or drains the resampler at the end) into the
// FIFO; false once nothing more will come.
bool AudioReader::DecodeMore() {
    // Receiving comes before sending, so the decoder is emptied of finished frames before it gets
    // another packet.
    while (!finished_) {
        int status = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (status >= 0) {
            Resample(frame_->extended_data, frame_->nb_samples);
            av_frame_unref(frame_.get());
            return true;
        }
        if (status == AVERROR_EOF) {
            Resample(nullptr, 0);
            finished_ = true;
            return true;
        }
        if (status != AVERROR(EAGAIN)) throw HostError("cannot decode the sound of " + path_ + ": " + AvErrorText(status));
        // After the flush no packet is left to offer, so a decoder still asking for input ends the
        // stream instead of looping.
        if (flushing_) {
            finished_ = true;
            return true;
        }
        status = demuxer_->Read(stream_, packet_.get());
        if (status < 0) {
            // Any negative status counts as the end of input. The null packet makes the decoder
            // hand out the frames it still holds on the following turns.
            flushing_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        // A damaged packet costs its samples, not the whole edit.
        avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
    return false;
}

// Always fills `count` samples per channel, in order: leading silence, decoded sound, then silence
// for whatever is lacking. With pending_ at 300 and a count of 1024, 300 zeros precede up to 724
// decoded samples.
void AudioReader::Read(float* const* planes, int count) {
    int got = 0;
    if (hasAudio()) {
        while (pending_ < 0) {
            // Sound from before the first picture.
            while (av_audio_fifo_size(fifo_.get()) == 0 && DecodeMore()) {
            }
            const int drop = static_cast<int>(std::min<int64_t>(-pending_, av_audio_fifo_size(fifo_.get())));
            // The FIFO is still empty after decoding all there is: the sound ended before the
            // first picture, and without this exit the loop would never finish.
            if (drop == 0) break;
            av_audio_fifo_drain(fifo_.get(), drop);
            pending_ += drop;
        }
        if (pending_ > 0) {
            // A lead longer than one block carries over to later calls through pending_.
            got = static_cast<int>(std::min<int64_t>(pending_, count));
            for (int c = 0; c < out_.channels; ++c) std::fill(planes[c], planes[c] + got, 0.0f);
            pending_ -= got;
        }
        while (av_audio_fifo_size(fifo_.get()) < count - got && DecodeMore()) {
        }
        std::vector<void*> rest;
        for (int c = 0; c < out_.channels; ++c) rest.push_back(planes[c] + got);
        const int read = av_audio_fifo_read(fifo_.get(), rest.data(), count - got);
        if (read > 0) got += read;
    }
    // With no sound at all got is still 0, so this silences the whole block.
    for (int c = 0; c < out_.channels; ++c) std::fill(planes[c] + got, planes[c] + count, 0.0f);
}

}  // namespace segue_host::cli
