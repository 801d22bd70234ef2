#include "hosts/cli/media_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "hosts/cli/interrupt.h"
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

ClipReader::ClipReader(const std::string& path) : path_(path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw HostError("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw HostError("cannot read " + path + ": it is a folder");

    int status = avformat_open_input(&format_, FileUrl(path).c_str(), nullptr, nullptr);
    if (status < 0) throw HostError("cannot read " + path + ": " + AvErrorText(status));
    status = avformat_find_stream_info(format_, nullptr);
    if (status < 0) throw HostError("cannot read " + path + ": " + AvErrorText(status));
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) throw HostError("cannot read " + path + ": no video stream that can be decoded");
    AVStream* stream = format_->streams[stream_];

    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) throw std::bad_alloc();
    status = avcodec_parameters_to_context(decoder_.get(), stream->codecpar);
    if (status >= 0) {
        decoder_->thread_count = 0;
        status = avcodec_open2(decoder_.get(), codec, nullptr);
    }
    if (status < 0) throw HostError("cannot read " + path + ": " + AvErrorText(status));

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

ClipReader::~ClipReader() { avformat_close_input(&format_); }

void ClipReader::Configure(int width, int height, int colorSpace, double startSeconds) {
    outWidth_ = width;
    outHeight_ = height;
    outColorSpace_ = colorSpace;
    converted_.Allocate(width, height);
    convertedValid_ = false;
    if (startSeconds > 0.0) {
        int64_t target = static_cast<int64_t>(startSeconds * AV_TIME_BASE);
        if (format_->start_time != AV_NOPTS_VALUE) target += format_->start_time;
        // A still or an unseekable file is simply read from its start; the
        // frames before `startSeconds` are skipped on the way.
        if (av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD) >= 0) avcodec_flush_buffers(decoder_.get());
    }
}

bool ClipReader::DecodeNext(AVFrame* frame) {
    while (true) {
        int status = avcodec_receive_frame(decoder_.get(), frame);
        if (status >= 0) return true;
        if (status == AVERROR_EOF) return false;
        if (status != AVERROR(EAGAIN)) throw HostError("cannot decode " + path_ + ": " + AvErrorText(status));
        if (flushing_) return false;
        status = av_read_frame(format_, packet_.get());
        if (status < 0) {
            flushing_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            // A damaged packet costs its frame, not the whole render.
            avcodec_send_packet(decoder_.get(), packet_.get());
        }
        av_packet_unref(packet_.get());
    }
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
        if (!DecodeNext(current_.get())) throw HostError("cannot read " + path_ + ": it holds no video frame");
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
