/*
 * Turns YUV 4:2:0 pictures, and float sound planes if asked, into one compressed file through
 * FFmpeg. The constructor settles what can be refused early: it picks the encoder and pixel
 * format, creates a temporary file, opens the encoder, adds the streams and writes the header.
 * Each Write then brings a picture into the one reused frame and hands it to Encode, while
 * WriteAudio feeds an encoder that shares the muxer. Finish comes last: it drains both encoders,
 * closes the file and gives it its final name. A writer destroyed before that leaves no output,
 * since the temporary file is removed with it.
 */
#include "hosts/cli/output/encoded_writer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "hosts/cli/output/gif_palette.h"
#include "hosts/common/host_error.h"

namespace segue_host::cli {

namespace {

bool Supports(const AVCodec* codec, AVPixelFormat format) {
    // A codec that lists no formats is taken to accept YUV 4:2:0 and nothing else.
    if (codec->pix_fmts == nullptr) return format == AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == format) return true;
    return false;
}

// Quality over speed within reason: a 2 s 720p transition encodes in
// seconds with any of these. A chosen thread count also bounds the frames
// an encoder holds ahead (libx264's look-ahead, libvpx's lag), which is
// most of its memory at large sizes.
void SetEncoderOptions(AVCodecContext* encoder, const std::string& name, int threads, const std::string& preset) {
    constexpr const char* kBoundedLookahead = "10";
    // Constant qualities that look clean at a moderate size (on libx264's
    // scale to 51, libvpx's to 63).
    constexpr const char* kX264Crf = "18";
    constexpr const char* kVp9Crf = "30";
    constexpr const char* kVp8Crf = "8";
    // libvpx's "good" deadline at speed 4 rather than its default 1: much
    // quicker, for slightly larger files.
    constexpr const char* kVpxSpeed = "4";
    // A quarter bit per pixel caps VP8's constant quality; a sixth is
    // OpenH264's target, which has no constant quality.
    constexpr int64_t kVp8PixelsPerBit = 4;
    constexpr int64_t kOpenH264PixelsPerBit = 6;
    // MPEG-4 part 2 at a fine fixed quantiser (1 to 31, lower is finer).
    constexpr int kMpeg4Quantiser = 3;
    // The time base is one frame's duration, so den / num is the frame rate; width, height and
    // time base must be set by now. The cast comes first to keep the product in 64 bits. 1280x720
    // at 30 fps gives 27,648,000 pixels a second, hence 6,912,000 bits a second for VP8 and
    // 4,608,000 for OpenH264.
    const int64_t pixelsPerSecond =
        static_cast<int64_t>(encoder->width) * encoder->height * encoder->time_base.den / encoder->time_base.num;
    if (name == "libx264") {
        // Stands only when no preset was asked for: one that was is set at the end and replaces
        // it.
        av_opt_set(encoder->priv_data, "preset", "medium", 0);
        av_opt_set(encoder->priv_data, "crf", kX264Crf, 0);
        // With 0 threads the encoder keeps its own look-ahead depth.
        if (threads > 0) av_opt_set(encoder->priv_data, "rc-lookahead", kBoundedLookahead, 0);
    } else if (name == "libvpx-vp9") {
        av_opt_set(encoder->priv_data, "crf", kVp9Crf, 0);
        av_opt_set(encoder->priv_data, "deadline", "good", 0);
        av_opt_set(encoder->priv_data, "cpu-used", kVpxSpeed, 0);
        av_opt_set(encoder->priv_data, "row-mt", "1", 0);
        if (threads > 0) av_opt_set(encoder->priv_data, "lag-in-frames", kBoundedLookahead, 0);
        // 0 makes the CRF the only control.
        encoder->bit_rate = 0;
    } else if (name == "libvpx") {
        av_opt_set(encoder->priv_data, "crf", kVp8Crf, 0);
        av_opt_set(encoder->priv_data, "deadline", "good", 0);
        av_opt_set(encoder->priv_data, "cpu-used", kVpxSpeed, 0);
        if (threads > 0) av_opt_set(encoder->priv_data, "lag-in-frames", kBoundedLookahead, 0);
        encoder->bit_rate = pixelsPerSecond / kVp8PixelsPerBit;
    } else if (name == "libopenh264") {
        encoder->bit_rate = pixelsPerSecond / kOpenH264PixelsPerBit;
    } else if (name == "mpeg4") {
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        // The flag above makes the encoder read global_quality, which counts in lambda units
        // rather than quantiser steps, hence the factor.
        encoder->global_quality = FF_QP2LAMBDA * kMpeg4Quantiser;
    } else if (name == "libx265") {
        // x265 logs to standard error on its own, past FFmpeg's log level.
        if (std::getenv("SEGUE_FFMPEG_LOG") == nullptr)
            av_opt_set(encoder->priv_data, "x265-params", "log-level=none", 0);
    } else if (name == "apng") {
        // Each row's best PNG filter: the smallest files.
        av_opt_set(encoder->priv_data, "pred", "mixed", 0);
    }
    // Checked before any work to be an x264 or x265 encoder's.
    if (!preset.empty()) av_opt_set(encoder->priv_data, "preset", preset.c_str(), 0);
}

// Records range and matrix in the stream so that players need not guess them. It has to run before
// the encoder is opened. A matrix not handled here leaves primaries and transfer unspecified.
void TagColors(AVCodecContext* encoder, int colorSpace) {
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->colorspace = static_cast<AVColorSpace>(colorSpace);
    if (colorSpace == AVCOL_SPC_BT709) {
        encoder->color_primaries = AVCOL_PRI_BT709;
        encoder->color_trc = AVCOL_TRC_BT709;
    } else if (colorSpace == AVCOL_SPC_SMPTE170M || colorSpace == AVCOL_SPC_BT470BG) {
        // The two standard-definition matrices differ in their primaries but share a transfer
        // curve.
        encoder->color_primaries = colorSpace == AVCOL_SPC_SMPTE170M ? AVCOL_PRI_SMPTE170M : AVCOL_PRI_BT470BG;
        encoder->color_trc = AVCOL_TRC_SMPTE170M;
    }
}

}  // namespace

EncodedWriter::EncodedWriter(const OutputTarget& output, const VideoFormat& format, bool overwrite,
                             const AudioFormat* audio)
    : path_(output.path), format_(format) {
    const std::string& path = output.path;
    const ContainerChoice& choice = *output.container;
    const AVCodec* codec = ChosenEncoder(output, format.encoder);
    if (codec == nullptr)
        throw HostError("cannot write " + path + ": this FFmpeg build has no encoder for " + choice.extension);
    // Refused before the temporary file exists. A size such as 641x360 fails here when the target
    // needs even sides.
    if (output.needsEvenSize && (format.width % 2 != 0 || format.height % 2 != 0))
        throw HostError("cannot write " + path + ": " + codec->name + " needs an even width and height, not " +
                        std::to_string(format.width) + "x" + std::to_string(format.height));
    // In order of preference: 4:2:0 is how pictures arrive, so they can be copied without
    // conversion; RGB24 needs one conversion; a palette needs a conversion and then quantising.
    if (Supports(codec, AV_PIX_FMT_YUV420P)) {
        pixelFormat_ = AV_PIX_FMT_YUV420P;
    } else if (Supports(codec, AV_PIX_FMT_RGB24)) {
        pixelFormat_ = AV_PIX_FMT_RGB24;
    } else if (Supports(codec, AV_PIX_FMT_PAL8)) {
        pixelFormat_ = AV_PIX_FMT_PAL8;
    } else {
        throw HostError(std::string("cannot write ") + path + ": " + codec->name + " takes no pixel format the host makes");
    }

    // Checks the path again and claims it. If a later step of the constructor throws, destroying
    // this member removes the temporary file.
    file_ = std::make_unique<TempOutput>(path, overwrite);
    // FFmpeg reopens the file by name (mp4's fast start reads it back).
    close(file_->ReleaseFd());

    AVFormatContext* muxer = nullptr;
    int status = avformat_alloc_output_context2(&muxer, nullptr, choice.muxer, nullptr);
    // Owned before the status is looked at, so that a failure frees whatever was allocated.
    muxer_.reset(muxer);
    if (status < 0 || !muxer_) Fail("cannot start the container", status);
    av_freep(&muxer_->url);
    // The context frees its url itself, so it must get a copy from FFmpeg's allocator. The muxer
    // was chosen by name because the temporary name ends in random letters, not in the output's
    // extension.
    muxer_->url = av_strdup(FileUrl(file_->tempPath()).c_str());
    if (muxer_->url == nullptr) throw std::bad_alloc();
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) throw std::bad_alloc();
    encoder_->width = format.width;
    encoder_->height = format.height;
    encoder_->pix_fmt = pixelFormat_;
    // One tick is one frame, so timestamps are plain frame numbers: 30000/1001 fps gives a time
    // base of 1001/30000.
    encoder_->time_base = av_inv_q(format.fps);
    encoder_->framerate = format.fps;
    encoder_->sample_aspect_ratio = format.sampleAspect;
    encoder_->thread_count = format.threads;
    if (pixelFormat_ == AV_PIX_FMT_YUV420P) TagColors(encoder_.get(), format.colorSpace);
    // Containers with this flag keep the codec's headers once, in the file's own header, and the
    // encoder must know that before it opens.
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    SetEncoderOptions(encoder_.get(), codec->name, format.threads, format.preset);
    // A negative value means none was given. This follows SetEncoderOptions so that it replaces
    // the default CRF; the VP8 bit rate cap set there still applies.
    if (format.crf >= 0) {
        CheckCrf(codec, format.crf, output);
        status = av_opt_set_int(encoder_->priv_data, "crf", format.crf, 0);
        if (status < 0) Fail("--crf " + std::to_string(format.crf) + " is out of range for " + codec->name, status);
    }
    status = avcodec_open2(encoder_.get(), codec, nullptr);
    if (status < 0) Fail(std::string("cannot open the encoder ") + codec->name, status);

    stream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (stream_ == nullptr) throw std::bad_alloc();
    // Only a wish: avformat_write_header may settle on another time base for the stream.
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = format.fps;
    stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    // Has to follow avcodec_open2, which fills in the codec's header bytes that are copied here.
    status = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
    if (status < 0) Fail("cannot set up the stream", status);

    if (audio != nullptr) {
        const AVCodecDescriptor* video = avcodec_descriptor_get(codec->id);
        // A codec that can work both ways does not count: H.264 carries both flags, so its sound
        // is picked as for lossy video.
        const bool lossless = video != nullptr && (video->props & AV_CODEC_PROP_LOSSLESS) != 0 &&
                              (video->props & AV_CODEC_PROP_LOSSY) == 0;
        const AVCodec* audioCodec = PickAudioEncoder(output.extension, lossless);
        if (audioCodec == nullptr)
            throw HostError("cannot write " + path + ": this FFmpeg build has no audio encoder for " +
                            output.extension);
        // May differ from what was asked; audioFormat() reports this one, and WriteAudio's samples
        // go to an encoder set up for it.
        audioFormat_ = SupportedAudioFormat(audioCodec, *audio);
        // The sound stream must exist before the header is written, as the header describes the
        // streams.
        audio_ = std::make_unique<AudioEncoder>(muxer_.get(), audioCodec, audioFormat_, path);
    }

    status = avio_open(&muxer_->pb, muxer_->url, AVIO_FLAG_WRITE);
    if (status < 0) Fail("cannot open the file", status);
    AVDictionary* options = nullptr;
    // Fast start moves the index to the front when the trailer is written. For APNG and GIF below,
    // 0 means repeating without end.
    if (std::strcmp(choice.muxer, "mp4") == 0) av_dict_set(&options, "movflags", "+faststart", 0);
    if (std::strcmp(choice.muxer, "apng") == 0) av_dict_set(&options, "plays", "0", 0);
    if (std::strcmp(choice.muxer, "gif") == 0) av_dict_set(&options, "loop", "0", 0);
    status = avformat_write_header(muxer_.get(), &options);
    // The call leaves the options it did not use in the dictionary, so it is freed before the
    // status can throw.
    av_dict_free(&options);
    if (status < 0) Fail("cannot write the header", status);

    frame_ = MakeFrame(pixelFormat_, format.width, format.height);
    if (pixelFormat_ == AV_PIX_FMT_PAL8) rgb_ = MakeFrame(AV_PIX_FMT_RGB24, format.width, format.height);
    packet_ = MakePacket();
}

void EncodedWriter::Fail(const std::string& what, int status) const {
    // FFmpeg's own text is added only for a negative status; callers with no FFmpeg error pass 0.
    throw HostError("cannot write " + path_ + ": " + what + (status < 0 ? ": " + AvErrorText(status) : ""));
}

void EncodedWriter::Write(const Picture& picture) {
    // The encoder may still hold the previous frame's buffers. In that case this gives the frame
    // new ones, so that pending pictures are not overwritten.
    int status = av_frame_make_writable(frame_.get());
    if (status < 0) Fail("cannot allocate a frame", status);
    if (pixelFormat_ == AV_PIX_FMT_YUV420P && picture.width() == format_.width && picture.height() == format_.height) {
        // Copied row by row, because the frame's line size and the picture's pitch may differ.
        av_image_copy_plane(frame_->data[0], frame_->linesize[0], picture.Y(0), picture.pitchY(), picture.width(),
                            picture.height());
        av_image_copy_plane(frame_->data[1], frame_->linesize[1], picture.U(0), picture.pitchUV(),
                            picture.chromaWidth(), picture.chromaHeight());
        av_image_copy_plane(frame_->data[2], frame_->linesize[2], picture.V(0), picture.pitchUV(),
                            picture.chromaWidth(), picture.chromaHeight());
    } else {
        AVFrame* target = pixelFormat_ == AV_PIX_FMT_PAL8 ? rgb_.get() : frame_.get();
        AVPixelFormat targetFormat = static_cast<AVPixelFormat>(target->format);
        // The call returns the same context while sizes and formats stay the same, and otherwise
        // frees it and makes another. Ownership is therefore given up first, or the old context
        // would be freed twice.
        scaler_.reset(sws_getCachedContext(scaler_.release(), picture.width(), picture.height(), AV_PIX_FMT_YUV420P,
                                           format_.width, format_.height, targetFormat,
                                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                           nullptr));
        if (!scaler_) Fail("cannot convert the frames", 0);
        // Repeated for each picture, since the context may be new.
        SetSwsColorDetails(scaler_.get(), format_.colorSpace, false, format_.colorSpace);
        const uint8_t* planes[4] = {picture.Y(0), picture.U(0), picture.V(0), nullptr};
        const int lineSizes[4] = {picture.pitchY(), picture.pitchUV(), picture.pitchUV(), 0};
        sws_scale(scaler_.get(), planes, lineSizes, 0, picture.height(), target->data, target->linesize);
        if (pixelFormat_ == AV_PIX_FMT_PAL8) QuantizeToPalette(rgb_.get(), frame_.get());
    }
    // Counts in ticks of the time base: at 25 fps, frame 50 is shown at 2 s.
    frame_->pts = nextPts_++;
    Encode(frame_.get());
}

void EncodedWriter::Encode(const AVFrame* frame) {
    EncodeIntoStream(encoder_.get(), frame, packet_.get(), muxer_.get(), stream_, path_, "cannot encode",
                     "cannot write a frame");
}

void EncodedWriter::WriteAudio(const float* const* planes, int count) {
    // Without a sound track the samples are dropped.
    if (audio_) audio_->Write(planes, count);
}

void EncodedWriter::Finish() {
    // A null frame makes the encoder give out the frames it still holds; both encoders must be
    // drained before the trailer closes the container.
    Encode(nullptr);
    if (audio_) audio_->Finish();
    int status = av_write_trailer(muxer_.get());
    if (status < 0) Fail("cannot finish the file", status);
    // Closing flushes the last buffered bytes, so a full disk may show only here. It must come
    // before Commit, which syncs the file and gives it its final name.
    status = avio_closep(&muxer_->pb);
    if (status < 0) Fail("cannot finish the file", status);
    file_->Commit();
}

}  // namespace segue_host::cli
