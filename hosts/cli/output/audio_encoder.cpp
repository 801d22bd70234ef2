/*
 * Turns float planes of any length into encoded packets in a muxer's audio stream. The free
 * functions choose a codec, sample format and rate; the constructor opens the encoder and adds its
 * stream. Write gathers samples into a buffer of one codec frame, SendBuffered converts a full
 * buffer to the codec's format and stamps it, and Encode passes it on. Finish must come last, as
 * it sends the remainder and drains the encoder.
 */
#include "hosts/cli/output/audio_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "hosts/common/host_error.h"

namespace segue_host::cli {

namespace {

// A codec that lists no formats counts as taking none, so PickAudioEncoder passes over it.
bool TakesFormat(const AVCodec* codec, AVSampleFormat format) {
    if (codec->sample_fmts == nullptr) return false;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

// Float where the codec takes it, else the shallowest integers; a deeper
// source (32-bit samples into FLAC) keeps its depth where the codec takes
// it, packed or planar.
AVSampleFormat ChooseSampleFormat(const AVCodec* codec, int source = AV_SAMPLE_FMT_NONE) {
    // The first match in the list wins. For a codec taking S16 and S32 that gives S16 (2 bytes); a
    // source of S32P (4 bytes) is deeper, so packed S32 is tried, then planar, and S32 is
    // returned. A deeper source format the codec lacks falls back to the first choice.
    AVSampleFormat chosen = AV_SAMPLE_FMT_NONE;
    for (AVSampleFormat format : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P,
                                  AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P})
        if (chosen == AV_SAMPLE_FMT_NONE && TakesFormat(codec, format)) chosen = format;
    const AVSampleFormat deeper = static_cast<AVSampleFormat>(source);
    if (chosen == AV_SAMPLE_FMT_NONE || source == AV_SAMPLE_FMT_NONE ||
        av_get_bytes_per_sample(deeper) <= av_get_bytes_per_sample(chosen))
        return chosen;
    for (AVSampleFormat kept : {av_get_packed_sample_fmt(deeper), av_get_planar_sample_fmt(deeper)})
        if (kept != AV_SAMPLE_FMT_NONE && TakesFormat(codec, kept)) return kept;
    return chosen;
}

// Maps -1.0..1.0 to the integer range and clamps before the cast, which would be undefined for a
// value out of range. With scale 32768, 0.5 gives 16384, -1.0 gives -32768, and 1.0 would give
// 32768 but is held at 32767. The arithmetic is in double because float can't represent
// 2147483647.
template <typename T>
T Quantize(float sample, double scale) {
    double value = std::nearbyint(static_cast<double>(sample) * scale);
    if (value > scale - 1.0) value = scale - 1.0;
    if (value < -scale) value = -scale;
    return static_cast<T>(value);
}

}  // namespace

const AVCodec* PickAudioEncoder(const std::string& extension, bool losslessVideo) {
    std::vector<const char*> names;
    if (extension == ".webm") {
        names = {"libopus", "opus", "libvorbis", "vorbis"};
    } else if (extension == ".mkv" && losslessVideo) {
        names = {"flac"};
    } else if (extension == ".mp4" || extension == ".mkv" || extension == ".mov") {
        names = {"aac", "libfdk_aac"};
    }
    // Names are in order of preference; an extension without a list leaves the loop empty and
    // yields nullptr.
    for (const char* name : names) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        // The native Opus and Vorbis encoders are experimental; they are
        // used only where the library ones are missing.
        if (codec != nullptr && ChooseSampleFormat(codec) != AV_SAMPLE_FMT_NONE) return codec;
    }
    return nullptr;
}

AudioFormat SupportedAudioFormat(const AVCodec* codec, AudioFormat wanted) {
    // Without a codec or a list of rates there is nothing to check against, so the wanted format
    // stands.
    if (codec == nullptr || codec->supported_samplerates == nullptr) return wanted;
    int best = 0;
    for (const int* rate = codec->supported_samplerates; *rate != 0; ++rate) {
        // For 44100 wanted and 48000, 24000, 16000 listed, 48000 is taken first and the lower
        // rates don't replace it. For 8000, 16000 listed, 16000 replaces 8000 as the highest.
        if (*rate == wanted.sampleRate) return wanted;
        // The lowest rate at or above the wanted one, else the highest.
        if (best == 0 || (*rate >= wanted.sampleRate && (best < wanted.sampleRate || *rate < best)) ||
            (best < wanted.sampleRate && *rate > best))
            best = *rate;
    }
    if (best > 0) wanted.sampleRate = best;
    return wanted;
}

AudioEncoder::AudioEncoder(AVFormatContext* muxer, const AVCodec* codec, const AudioFormat& format,
                           const std::string& path)
    : path_(path), muxer_(muxer), channels_(format.channels) {
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) throw std::bad_alloc();
    encoder_->sample_fmt = ChooseSampleFormat(codec, format.sourceFormat);
    encoder_->sample_rate = format.sampleRate;
    av_channel_layout_default(&encoder_->ch_layout, format.channels);
    encoder_->time_base = AVRational{1, format.sampleRate};
    // Lossy sound at 96 kb/s for each of the first two channels and
    // 64 kb/s for each further one, which carry less (surround, LFE).
    constexpr int64_t kFrontChannelBitRate = 96000;
    constexpr int64_t kOtherChannelBitRate = 64000;
    // Stereo gets 192 kb/s and six channels 192 + 4 * 64 = 448 kb/s. Other codecs keep their own
    // default rate.
    if (std::strcmp(codec->name, "aac") == 0 || std::strcmp(codec->name, "libopus") == 0 ||
        std::strcmp(codec->name, "libvorbis") == 0)
        encoder_->bit_rate = kFrontChannelBitRate * std::min(format.channels, 2) +
                             kOtherChannelBitRate * std::max(0, format.channels - 2);
    if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) encoder_->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Must be set before the encoder is opened: such containers keep the codec's setup data in
    // their header instead of in the packets.
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = avcodec_open2(encoder_.get(), codec, nullptr);
    if (status < 0) Fail(std::string("cannot open the audio encoder ") + codec->name, status);
    // The codec fills in frame_size while opening, so this can't be read earlier. The buffers
    // below are sized from the result.
    if (encoder_->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        frameSize_ = encoder_->frame_size;
    shortLastFrame_ = (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;

    stream_ = avformat_new_stream(muxer, nullptr);
    if (stream_ == nullptr) throw std::bad_alloc();
    stream_->time_base = encoder_->time_base;
    // Copied from the opened encoder, so that the stream also gets the setup data made by opening
    // it.
    status = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
    if (status < 0) Fail("cannot set up the audio stream", status);

    buffer_.assign(static_cast<std::size_t>(channels_), std::vector<float>(static_cast<std::size_t>(frameSize_)));
    frame_ = MakeFrame();
    packet_ = MakePacket();
}

// Throws in every case; a status of zero or more leaves out FFmpeg's error text.
void AudioEncoder::Fail(const std::string& what, int status) const {
    throw HostError("cannot write " + path_ + ": " + what + (status < 0 ? ": " + AvErrorText(status) : ""));
}

void AudioEncoder::Write(const float* const* planes, int count) {
    int done = 0;
    while (done < count) {
        // Takes what the caller has left or what the buffer has room for, whichever is less. With
        // frames of 1024, 1000 samples buffered and 2000 arriving, the passes take 24, 1024 and
        // 952, and the 952 wait for the next call.
        const int take = std::min(count - done, frameSize_ - buffered_);
        for (int c = 0; c < channels_; ++c)
            std::memcpy(buffer_[static_cast<std::size_t>(c)].data() + buffered_, planes[c] + done,
                        sizeof(float) * static_cast<std::size_t>(take));
        buffered_ += take;
        done += take;
        if (buffered_ == frameSize_) SendBuffered();
    }
}

// Write calls this with a full buffer; only Finish can bring a short or empty one.
void AudioEncoder::SendBuffered() {
    if (buffered_ == 0) return;
    int samples = buffered_;
    if (samples < frameSize_ && !shortLastFrame_) {
        // The codec takes whole frames only: the last is padded with silence.
        for (auto& channel : buffer_) std::fill(channel.begin() + samples, channel.end(), 0.0f);
        samples = frameSize_;
    }
    // A new buffer is allocated for each frame, since the encoder may still hold a reference to
    // the last one. The format, sample count and layout must be set before av_frame_get_buffer,
    // which sizes the planes from them.
    av_frame_unref(frame_.get());
    frame_->format = encoder_->sample_fmt;
    frame_->nb_samples = samples;
    frame_->sample_rate = encoder_->sample_rate;
    int status = av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
    if (status >= 0) status = av_frame_get_buffer(frame_.get(), 0);
    if (status < 0) Fail("cannot allocate an audio frame", status);
    const bool planar = av_sample_fmt_is_planar(encoder_->sample_fmt) != 0;
    for (int c = 0; c < channels_; ++c) {
        const float* in = buffer_[static_cast<std::size_t>(c)].data();
        uint8_t* out = frame_->extended_data[planar ? c : 0];
        const int step = planar ? 1 : channels_;
        const int offset = planar ? 0 : c;
        for (int i = 0; i < samples; ++i) {
            // Packed formats interleave the channels in one plane: in stereo, sample 3 of channel
            // 1 lands at 3 * 2 + 1 = 7. Planar ones use index 3 of the channel's own plane.
            const std::size_t at = static_cast<std::size_t>(i) * step + offset;
            switch (encoder_->sample_fmt) {
            case AV_SAMPLE_FMT_FLTP:
            case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(out)[at] = in[i]; break;
            case AV_SAMPLE_FMT_S16P:
            case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(out)[at] = Quantize<int16_t>(in[i], 32768.0); break;
            // Reached for S32 and S32P, the remaining formats in ChooseSampleFormat's list.
            default: reinterpret_cast<int32_t*>(out)[at] = Quantize<int32_t>(in[i], 2147483648.0); break;
            }
        }
    }
    // The time base is one sample, so the stamp is the count of samples sent before this frame,
    // and padding counts too.
    frame_->pts = nextPts_;
    nextPts_ += samples;
    buffered_ = 0;
    Encode(frame_.get());
}

void AudioEncoder::Encode(const AVFrame* frame) {
    EncodeIntoStream(encoder_.get(), frame, packet_.get(), muxer_, stream_, path_, "cannot encode the audio",
                     "cannot write the audio");
}

void AudioEncoder::Finish() {
    SendBuffered();
    // A null frame tells the encoder that the input has ended, so it gives out what it still
    // holds.
    Encode(nullptr);
}

}  // namespace segue_host::cli
