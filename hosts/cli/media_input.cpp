#include "hosts/cli/media_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "hosts/cli/frame_format.h"
#include "hosts/cli/interrupt.h"
#include "hosts/cli/progress.h"
#include "hosts/common/host_error.h"
#include "hosts/common/timing.h"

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

// Image files: one picture, no time line.
bool IsImageFormat(const AVInputFormat* format) {
    const std::string name = format->name;
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

// Matroska keeps a stream's length only as a "DURATION" tag, HH:MM:SS.fraction.
double TaggedDuration(const AVStream* stream) {
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
    int hours = 0;
    int minutes = 0;
    double seconds = 0.0;
    if (tag == nullptr || std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) != 3) return 0.0;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// Clockwise degrees (0, 90, 180, 270) that the display matrix of a stream
// asks for, 0 when it has none.
int StreamRotation(const AVStream* stream) {
    const uint8_t* matrix = nullptr;
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
    const AVPacketSideData* data = av_packet_side_data_get(stream->codecpar->coded_side_data,
                                                           stream->codecpar->nb_coded_side_data,
                                                           AV_PKT_DATA_DISPLAYMATRIX);
    if (data != nullptr && data->size >= 9 * sizeof(int32_t)) matrix = data->data;
#else
    size_t size = 0;
    matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (size < 9 * sizeof(int32_t)) matrix = nullptr;
#endif
    if (matrix == nullptr) return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) return 0;
    int quarter = static_cast<int>(std::lround(-counterClockwise / 90.0)) % 4;
    if (quarter < 0) quarter += 4;
    return quarter * 90;
}

}  // namespace

ClipReader::ClipReader(const std::string& path, int threads)
    : ClipReader(std::make_shared<ClipDemuxer>(path), path, threads) {}

ClipReader::ClipReader(std::shared_ptr<ClipDemuxer> demuxer, const std::string& path, int threads)
    : path_(path), threads_(threads), demuxer_(std::move(demuxer)) {
    OpenAtStart();

    const AVFormatContext* format = demuxer_->format();
    const AVStream* stream = format->streams[stream_];
    width_ = stream->codecpar->width;
    height_ = stream->codecpar->height;
    if (width_ <= 0 || height_ <= 0) throw HostError("cannot read " + path + ": the video has no picture size");
    AVRational aspect = av_guess_sample_aspect_ratio(demuxer_->format(), const_cast<AVStream*>(stream), nullptr);
    // An aspect past 100:1 either way is a broken header, taken as square.
    constexpr double kMaxSampleAspect = 100.0;
    if (aspect.num > 0 && aspect.den > 0 && av_q2d(aspect) >= 1.0 / kMaxSampleAspect &&
        av_q2d(aspect) <= kMaxSampleAspect)
        av_reduce(&sampleAspect_.num, &sampleAspect_.den, aspect.num, aspect.den, 1 << 20);
    rotation_ = StreamRotation(stream);
    if (rotation_ == 90 || rotation_ == 270) {
        std::swap(width_, height_);
        std::swap(sampleAspect_.num, sampleAspect_.den);
    }
    still_ = IsImageFormat(format->iformat) || stream->nb_frames == 1;
    // Matroska's tag and the container's length both end at the last
    // timestamp: a stream that starts late is that much shorter.
    const double start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0.0;
    const double fileStart = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0.0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        duration_ = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        expectedEnd_ = duration_;
    } else if (TaggedDuration(stream) > 0.0) {
        duration_ = TaggedDuration(stream) - std::max(0.0, start);
        expectedEnd_ = duration_;
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        duration_ = static_cast<double>(format->duration) / AV_TIME_BASE - std::max(0.0, start - fileStart);
    }
    // Lengths read from the file's own index or header; MPEG streams' are
    // guessed from their last timestamps, others' from the bit rate.
    trustedDuration_ = duration_ > 0.0 && format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0 && av_q2d(rate) <= kMaxFps) frameRate_ = rate;
    if (IsYuv(static_cast<AVPixelFormat>(stream->codecpar->format)) &&
        stream->codecpar->color_space != AVCOL_SPC_UNSPECIFIED && stream->codecpar->color_space != AVCOL_SPC_RGB)
        colorSpace_ = stream->codecpar->color_space;

    current_ = MakeFrame();
    next_ = MakeFrame();
    packet_ = MakePacket();
}

// Opens the decoder of the best video stream, positioned at the start.
void ClipReader::OpenAtStart() {
    decoder_.reset();
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(demuxer_->format(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr)
        throw HostError("cannot read " + path_ + ": no video stream that can be decoded");
    demuxer_->Use(stream_, true, true);

    decoder_ = OpenDecoder(demuxer_->format(), stream_, codec, threads_, "cannot read " + path_ + ": ");
    decoding_ = Decoding::kReading;
    seeked_ = false;
    decoded_ = 0;
    lastStamp_ = AV_NOPTS_VALUE;
    firstError_ = 0;
    readError_ = 0;
}

void ClipReader::MeasureLength() {
    if (still_ || trustedDuration_) return;
    double end = 0.0;
    if (demuxer_->seekable()) {
        ClipDemuxer count(path_);
        count.Use(stream_, true, true);
        count.ReadToEnd(false);
        end = count.VideoEnd();
    } else {
        // A pipe is read once: its packets wait for the decoder.
        demuxer_->ReadToEnd(true);
        end = demuxer_->VideoEnd();
    }
    if (end > 0.0) duration_ = expectedEnd_ = end;
}

void ClipReader::Configure(int width, int height, AVRational sampleAspect, int colorSpace, double startSeconds) {
    outWidth_ = width;
    outHeight_ = height;
    outColorSpace_ = colorSpace;
    fit_ = FitInside(width_, height_, sampleAspect_, width, height, sampleAspect);
    // Made when first needed: most clips' frames go straight to `out`.
    converted_ = Picture();
    convertedValid_ = false;
    if (startSeconds > 0.0) {
        int64_t target = static_cast<int64_t>(startSeconds * AV_TIME_BASE);
        const AVFormatContext* format = demuxer_->format();
        if (format->start_time != AV_NOPTS_VALUE) target += format->start_time;
        // Where a seek fails, or lands past the only frames (a still, a clip
        // shorter than the start), FrameAt reads the file from its start;
        // the frames before `startSeconds` are skipped on the way.
        // A failed seek may still have dropped what the demuxer had read.
        seeked_ = true;
        if (av_seek_frame(demuxer_->format(), -1, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            demuxer_->DropQueued();
            avcodec_flush_buffers(decoder_.get());
        }
    }
}

void ClipReader::EndAtDamage(int status) {
    decoding_ = Decoding::kDamaged;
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
    while (decoding_ == Decoding::kReading || decoding_ == Decoding::kDraining) {
        int status = avcodec_receive_frame(decoder_.get(), frame);
        if (status >= 0) {
            ++decoded_;
            // Frames without a timestamp (raw streams, MPEG program
            // streams between their time stamps) follow the one before.
            if (frame->best_effort_timestamp == AV_NOPTS_VALUE && frame->pts == AV_NOPTS_VALUE) {
                frame->best_effort_timestamp = lastStamp_ == AV_NOPTS_VALUE ? StartStamp() : lastStamp_ + Interval();
            } else if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
                frame->best_effort_timestamp = frame->pts;
            }
            lastStamp_ = frame->best_effort_timestamp;
            return true;
        }
        if (status == AVERROR_EOF) {
            if (readError_ != 0) {
                EndAtDamage(readError_);
            } else {
                decoding_ = Decoding::kEnded;
            }
            return false;
        }
        if (status != AVERROR(EAGAIN)) {
            if (firstError_ == 0) firstError_ = status;
            if (decoded_ > 0) EndAtDamage(status);
            continue;
        }
        if (decoding_ == Decoding::kDraining) {
            decoding_ = Decoding::kEnded;
            return false;
        }
        status = demuxer_->Read(stream_, packet_.get());
        if (status < 0) {
            // A read error (a cut-off file) ends the packets as the end of
            // the file does; the frames still in the decoder come out.
            if (status != AVERROR_EOF) {
                readError_ = status;
                if (firstError_ == 0) firstError_ = status;
            }
            decoding_ = Decoding::kDraining;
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
    const AVStream* stream = demuxer_->format()->streams[stream_];
    return static_cast<double>(frame->best_effort_timestamp - StartStamp()) * av_q2d(stream->time_base);
}

int64_t ClipReader::StartStamp() const {
    const AVStream* stream = demuxer_->format()->streams[stream_];
    return stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

// One frame at the stream's rate, in its time base (25 fps when it has none).
int64_t ClipReader::Interval() const {
    const AVStream* stream = demuxer_->format()->streams[stream_];
    const AVRational rate = frameRate_.num > 0 ? frameRate_ : AVRational{25, 1};
    return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream->time_base));
}

void ClipReader::DecodeFirst() {
    if (haveCurrent_) return;
    bool found = DecodeNext(current_.get());
    if (!found && seeked_ && demuxer_->seekable()) {
        demuxer_ = std::make_shared<ClipDemuxer>(path_);
        OpenAtStart();
        found = DecodeNext(current_.get());
    }
    if (!found)
        throw HostError("cannot read " + path_ + ": it holds no video frame" +
                        (firstError_ != 0 ? " that can be decoded (" + AvErrorText(firstError_) + ")" : ""));
    haveCurrent_ = true;
    convertedValid_ = false;
}

// A file cut off where its container gives no read error: its pictures
// end before the length it states (Matroska, WebM), or its last MPEG-TS
// packet is short.
void ClipReader::WarnIfEndedEarly() {
    if (decoding_ == Decoding::kDamaged || still_) return;
    const double interval = frameRate_.num > 0 ? av_q2d(av_inv_q(frameRate_)) : 0.0;
    const double last = FrameTime(current_.get());
    // The last frame lasts as long as its packet says, where it says (a
    // clip of variable rate may hold its last picture long).
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    const int64_t lasting = current_->duration;
#else
    const int64_t lasting = current_->pkt_duration;
#endif
    const double shown =
        lasting > 0 ? static_cast<double>(lasting) * av_q2d(demuxer_->format()->streams[stream_]->time_base) : interval;
    char seconds[64];
    if (demuxer_->cutShort()) {
        std::snprintf(seconds, sizeof seconds, "%.2f s (it ends partway through a packet)", last);
    } else if (expectedEnd_ > 0.0 && expectedEnd_ - (last + shown) > std::max(interval, 0.001)) {
        std::snprintf(seconds, sizeof seconds, "%.2f s (it stops before its %.2f s)", last, expectedEnd_);
    } else {
        return;
    }
    decoding_ = Decoding::kDamaged;
    Warn(path_ + " is damaged after " + seconds + ": its last good frame is held");
}

void ClipReader::FrameAt(double seconds, Picture& out) {
    ThrowIfInterrupted();
    DecodeFirst();
    // Advance while the next frame is due; a tolerance of a microsecond
    // keeps rounding of time bases from skipping a frame.
    while (decoding_ != Decoding::kEnded && decoding_ != Decoding::kDamaged) {
        if (!haveNext_) {
            haveNext_ = DecodeNext(next_.get());
            if (!haveNext_) {
                WarnIfEndedEarly();
                break;
            }
        }
        if (FrameTime(next_.get()) > seconds + kFrameTimeTolerance) break;
        std::swap(current_, next_);
        av_frame_unref(next_.get());
        haveNext_ = false;
        convertedValid_ = false;
    }
    // A decoded frame that is already what the plug-in takes goes straight
    // into `out`: one copy instead of two.
    if (rotation_ == 0 && TakenAsIs(current_.get())) {
        CopyPlanes(current_.get(), out);
        return;
    }
    if (!convertedValid_) {
        // Black around a fitted picture.
        if (converted_.width() != outWidth_) converted_.Allocate(outWidth_, outHeight_);
        Convert(Upright(current_.get()));
        convertedValid_ = true;
    }
    CopyPicture(converted_, out);
}

bool ClipReader::TakenAsIs(const AVFrame* frame) const {
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
    const bool whole = fit_.width == outWidth_ && fit_.height == outHeight_;
    return format == AV_PIX_FMT_YUV420P && !fullRange && whole && frame->width == outWidth_ &&
           frame->height == outHeight_;
}

void ClipReader::CopyPlanes(const AVFrame* frame, Picture& out) const {
    av_image_copy_plane(out.Y(0), out.pitchY(), frame->data[0], frame->linesize[0], outWidth_, outHeight_);
    av_image_copy_plane(out.U(0), out.pitchUV(), frame->data[1], frame->linesize[1], out.chromaWidth(),
                        out.chromaHeight());
    av_image_copy_plane(out.V(0), out.pitchUV(), frame->data[2], frame->linesize[2], out.chromaWidth(),
                        out.chromaHeight());
}

// Decoded pictures turned upright: first made limited-range yuv420p in the
// output's matrix at their coded size, then each plane rotated as it is, so
// that a rotation alone changes no sample.
const AVFrame* ClipReader::Upright(const AVFrame* frame) {
    if (rotation_ == 0) return frame;
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
    const AVFrame* planar = frame;
    if (format != AV_PIX_FMT_YUV420P || fullRange) {
        if (!upright420_ || upright420_->width != frame->width || upright420_->height != frame->height) {
            upright420_ = MakeFrame(AV_PIX_FMT_YUV420P, frame->width, frame->height);
        }
        uprightScaler_.reset(sws_getCachedContext(uprightScaler_.release(), frame->width, frame->height, format,
                                                  frame->width, frame->height, AV_PIX_FMT_YUV420P,
                                                  SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!uprightScaler_) throw HostError("cannot convert the pictures of " + path_);
        int sourceSpace = IsYuv(format) && frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : outColorSpace_;
        SetSwsColorDetails(uprightScaler_.get(), sourceSpace, fullRange, outColorSpace_);
        sws_scale(uprightScaler_.get(), frame->data, frame->linesize, 0, frame->height, upright420_->data,
                  upright420_->linesize);
        planar = upright420_.get();
    }
    const bool quarter = rotation_ == 90 || rotation_ == 270;
    const int width = quarter ? frame->height : frame->width;
    const int height = quarter ? frame->width : frame->height;
    if (!rotated_ || rotated_->width != width || rotated_->height != height) {
        rotated_ = MakeFrame(AV_PIX_FMT_YUV420P, width, height);
    }
    rotated_->colorspace = static_cast<AVColorSpace>(outColorSpace_);
    rotated_->color_range = AVCOL_RANGE_MPEG;
    RotatePlane(planar->data[0], planar->linesize[0], frame->width, frame->height, rotation_, rotated_->data[0],
                rotated_->linesize[0]);
    const int chromaWidth = (frame->width + 1) / 2;
    const int chromaHeight = (frame->height + 1) / 2;
    for (int plane = 1; plane < 3; ++plane)
        RotatePlane(planar->data[plane], planar->linesize[plane], chromaWidth, chromaHeight, rotation_,
                    rotated_->data[plane], rotated_->linesize[plane]);
    return rotated_.get();
}

void ClipReader::Convert(const AVFrame* frame) {
    if (TakenAsIs(frame)) {
        // Copied, so lossless inputs stay bit for bit what they are.
        CopyPlanes(frame, converted_);
        return;
    }
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height, format, fit_.width,
                                       fit_.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                       nullptr, nullptr));
    if (!scaler_)
        throw HostError("cannot scale " + path_ + " from " + std::to_string(frame->width) + "x" +
                        std::to_string(frame->height) + " to " + std::to_string(fit_.width) + "x" +
                        std::to_string(fit_.height));
    int sourceSpace = IsYuv(format) && frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : outColorSpace_;
    SetSwsColorDetails(scaler_.get(), sourceSpace, fullRange, outColorSpace_);
    uint8_t* planes[4] = {converted_.Y(fit_.y) + fit_.x, converted_.U(fit_.y / 2) + fit_.x / 2,
                          converted_.V(fit_.y / 2) + fit_.x / 2, nullptr};
    int lineSizes[4] = {converted_.pitchY(), converted_.pitchUV(), converted_.pitchUV(), 0};
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, lineSizes);
}

}  // namespace segue_host
