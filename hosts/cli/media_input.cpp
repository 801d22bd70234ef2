#include "hosts/cli/media_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "hosts/cli/interrupt.h"
#include "hosts/cli/progress.h"
#include "hosts/common/host_error.h"

namespace segue_host {

namespace {

bool IsYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0 && descriptor->nb_components >= 3;
}

// swscale knows the old full-range "J" formats only by their own names.
AVPixelFormat PlainFormat(AVPixelFormat format, bool& fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

}  // namespace

ClipReader::ClipReader(const std::string& path, int threads) : path_(path), threads_(threads) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw HostError("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw HostError("cannot read " + path + ": it is a folder");
    Open();

    const AVStream* stream = format_->streams[stream_];
    width_ = stream->codecpar->width;
    height_ = stream->codecpar->height;
    if (width_ <= 0 || height_ <= 0) throw HostError("cannot read " + path + ": the video has no picture size");
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0 && av_q2d(rate) <= 1000.0) frameRate_ = rate;
    if (IsYuv(static_cast<AVPixelFormat>(stream->codecpar->format)) &&
        stream->codecpar->color_space != AVCOL_SPC_UNSPECIFIED && stream->codecpar->color_space != AVCOL_SPC_RGB)
        colorSpace_ = stream->codecpar->color_space;

    current_ = MakeFrame();
    next_ = MakeFrame();
    packet_ = MakePacket();
}

// Opens the file and its decoder, positioned at the start.
void ClipReader::Open() {
    decoder_.reset();
    format_.reset();
    AVFormatContext* format = nullptr;
    int status = avformat_open_input(&format, FileUrl(path_).c_str(), nullptr, nullptr);
    if (status < 0) throw HostError("cannot read " + path_ + ": " + AvErrorText(status));
    format_.reset(format);
    status = avformat_find_stream_info(format_.get(), nullptr);
    if (status < 0) throw HostError("cannot read " + path_ + ": " + AvErrorText(status));
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr)
        throw HostError("cannot read " + path_ + ": no video stream that can be decoded");

    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) throw std::bad_alloc();
    status = avcodec_parameters_to_context(decoder_.get(), format_->streams[stream_]->codecpar);
    if (status >= 0) {
        decoder_->thread_count = threads_;
        status = avcodec_open2(decoder_.get(), codec, nullptr);
    }
    if (status < 0) throw HostError("cannot read " + path_ + ": " + AvErrorText(status));
    flushing_ = false;
    seeked_ = false;
    damaged_ = false;
    decoded_ = 0;
    firstError_ = 0;
    readError_ = 0;
}

void ClipReader::Configure(int width, int height, int colorSpace, double startSeconds) {
    outWidth_ = width;
    outHeight_ = height;
    outColorSpace_ = colorSpace;
    converted_.Allocate(width, height);
    convertedValid_ = false;
    if (startSeconds > 0.0) {
        int64_t target = static_cast<int64_t>(startSeconds * AV_TIME_BASE);
        if (format_->start_time != AV_NOPTS_VALUE) target += format_->start_time;
        // Where a seek fails, or lands past the only frames (a still, a clip
        // shorter than the start), FrameAt reads the file from its start;
        // the frames before `startSeconds` are skipped on the way.
        // A failed seek may still have dropped what the demuxer had read.
        seeked_ = true;
        if (av_seek_frame(format_.get(), -1, target, AVSEEK_FLAG_BACKWARD) >= 0) avcodec_flush_buffers(decoder_.get());
    }
}

void ClipReader::EndAtDamage(int status) {
    damaged_ = true;
    if (decoded_ == 0) return;
    const double last = FrameTime(current_.get());
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", last);
    Warn(path_ + " is damaged after " + seconds + " s (" + AvErrorText(status) + "): its last good frame is held");
}

// The next frame in decoding order, or false at the end of the clip: its
// real end, or the first damage after a good frame. Damage before any good
// frame is skipped over.
bool ClipReader::DecodeNext(AVFrame* frame) {
    while (!damaged_) {
        int status = avcodec_receive_frame(decoder_.get(), frame);
        if (status >= 0) {
            ++decoded_;
            return true;
        }
        if (status == AVERROR_EOF) {
            if (readError_ != 0) EndAtDamage(readError_);
            return false;
        }
        if (status != AVERROR(EAGAIN)) {
            if (firstError_ == 0) firstError_ = status;
            if (decoded_ > 0) EndAtDamage(status);
            continue;
        }
        if (flushing_) return false;
        status = av_read_frame(format_.get(), packet_.get());
        if (status < 0) {
            // A read error (a cut-off file) ends the packets as the end of
            // the file does; the frames still in the decoder come out.
            if (status != AVERROR_EOF) {
                readError_ = status;
                if (firstError_ == 0) firstError_ = status;
            }
            flushing_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            // A packet the decoder refuses costs its frame only.
            avcodec_send_packet(decoder_.get(), packet_.get());
        }
        av_packet_unref(packet_.get());
    }
    return false;
}

double ClipReader::FrameTime(const AVFrame* frame) const {
    const AVStream* stream = format_->streams[stream_];
    int64_t stamp = frame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE) stamp = frame->pts;
    if (stamp == AV_NOPTS_VALUE) return 0.0;
    int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return static_cast<double>(stamp - origin) * av_q2d(stream->time_base);
}

void ClipReader::FrameAt(double seconds, Picture& out) {
    ThrowIfInterrupted();
    if (!haveCurrent_) {
        bool found = DecodeNext(current_.get());
        if (!found && seeked_) {
            Open();
            found = DecodeNext(current_.get());
        }
        if (!found)
            throw HostError("cannot read " + path_ + ": it holds no video frame" +
                            (firstError_ != 0 ? " that can be decoded (" + AvErrorText(firstError_) + ")" : ""));
        haveCurrent_ = true;
        convertedValid_ = false;
    }
    // Advance while the next frame is due; a tolerance of a microsecond
    // keeps rounding of time bases from skipping a frame.
    while (!drained_) {
        if (!haveNext_) {
            haveNext_ = DecodeNext(next_.get());
            if (!haveNext_) {
                drained_ = true;
                break;
            }
        }
        if (FrameTime(next_.get()) > seconds + 1e-6) break;
        std::swap(current_, next_);
        av_frame_unref(next_.get());
        haveNext_ = false;
        convertedValid_ = false;
    }
    if (!convertedValid_) {
        Convert(current_.get());
        convertedValid_ = true;
    }
    CopyPicture(converted_, out);
}

void ClipReader::Convert(const AVFrame* frame) {
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
    if (format == AV_PIX_FMT_YUV420P && !fullRange && frame->width == outWidth_ && frame->height == outHeight_) {
        // Already what the plug-in takes: copied, so lossless inputs stay
        // bit for bit what they are.
        CopyPlanes(frame->data, frame->linesize, converted_);
        return;
    }
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height, format, outWidth_, outHeight_,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                       nullptr));
    if (!scaler_)
        throw HostError("cannot scale " + path_ + " from " + std::to_string(frame->width) + "x" +
                        std::to_string(frame->height) + " to " + std::to_string(outWidth_) + "x" +
                        std::to_string(outHeight_));
    int sourceSpace = IsYuv(format) && frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : outColorSpace_;
    SetSwsColorDetails(scaler_.get(), sourceSpace, fullRange, outColorSpace_, false);
    uint8_t* planes[4] = {converted_.Y(0), converted_.U(0), converted_.V(0), nullptr};
    int lineSizes[4] = {converted_.pitchY(), converted_.pitchUV(), converted_.pitchUV(), 0};
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, lineSizes);
}

}  // namespace segue_host
