#include "hosts/cli/input/clip_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "hosts/cli/edit/frame_format.h"
#include "hosts/cli/ui/interrupt.h"
#include "hosts/cli/ui/messages.h"
#include "hosts/common/host_error.h"
#include "hosts/common/timing.h"

namespace segue_host::cli {

namespace {

// The old full-range "J" formats say their range by their name.
bool FullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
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

// Clockwise degrees (0, 90, 180, 270) that a display matrix asks for.
int MatrixRotation(const uint8_t* matrix) {
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) return 0;
    int quarter = static_cast<int>(std::lround(-counterClockwise / 90.0)) % 4;
    if (quarter < 0) quarter += 4;
    return quarter * 90;
}

// The rotation that the display matrix of a stream asks for, -1 when it
// has none.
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
    return matrix != nullptr ? MatrixRotation(matrix) : -1;
}

// A clip's nominal rate: the rate its timestamps are on (FFmpeg's
// r_frame_rate), which stays 30 fps for a phone clip that dropped frames
// or whose timestamps jitter, where the average falls to 23.5 or
// 5400000/177001. The average where the nominal rate is missing, counts
// fields (twice the average of interlaced video) or is a time base (more
// than twice the average).
AVRational NominalRate(const AVStream* stream) {
    const AVRational average = stream->avg_frame_rate;
    const AVRational nominal = stream->r_frame_rate;
    const bool averageValid = average.num > 0 && average.den > 0 && av_q2d(average) <= kMaxFps;
    const bool nominalValid = nominal.num > 0 && nominal.den > 0 && av_q2d(nominal) <= kMaxFps;
    const AVFieldOrder order = stream->codecpar->field_order;
    const bool fields = order != AV_FIELD_PROGRESSIVE && order != AV_FIELD_UNKNOWN && averageValid &&
                        av_cmp_q(nominal, av_mul_q(average, AVRational{2, 1})) == 0;
    const bool plausible = !averageValid || (av_cmp_q(nominal, average) >= 0 &&
                                             av_cmp_q(nominal, av_mul_q(average, AVRational{2, 1})) <= 0);
    if (nominalValid && !fields && plausible) return nominal;
    if (averageValid) return average;
    return AVRational{0, 1};
}

bool HasAudio(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
    return false;
}

}  // namespace

ClipReader::ClipReader(const std::string& path, int threads)
    : ClipReader(std::make_shared<ClipDemuxer>(path), path, threads) {}

ClipReader::ClipReader(std::shared_ptr<ClipDemuxer> demuxer, const std::string& path, int threads)
    : path_(path), threads_(threads), demuxer_(std::move(demuxer)) {
    first_ = MakeFrame();
    decoded_ = MakeFrame();
    shown_ = MakeFrame();
    pulled_ = MakeFrame();
    packet_ = MakePacket();
    OpenAtStart();

    const AVFormatContext* format = demuxer_->format();
    const AVStream* stream = format->streams[stream_];
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
        throw HostError("cannot read " + path + ": the video has no picture size");
    AVRational aspect = av_guess_sample_aspect_ratio(demuxer_->format(), const_cast<AVStream*>(stream), nullptr);
    // An aspect past 100:1 either way is a broken header, taken as square.
    constexpr double kMaxSampleAspect = 100.0;
    if (aspect.num > 0 && aspect.den > 0 && av_q2d(aspect) >= 1.0 / kMaxSampleAspect &&
        av_q2d(aspect) <= kMaxSampleAspect)
        av_reduce(&sampleAspect_.num, &sampleAspect_.den, aspect.num, aspect.den, 1 << 20);
    // A picture attached to sound (a song's cover), or a video of one
    // picture over a longer sound, lasts as long as the sound.
    overSound_ = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 ||
                 (stream->nb_frames == 1 && HasAudio(format));
    still_ = !overSound_ && (IsImageFormat(format->iformat) || stream->nb_frames == 1);
    // Matroska's tag and the container's length both end at the last
    // timestamp: a stream that starts late is that much shorter.
    const double start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0.0;
    const double fileStart = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0.0;
    if (overSound_) {
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            duration_ = static_cast<double>(format->duration) / AV_TIME_BASE;
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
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
    trustedDuration_ = overSound_ || (duration_ > 0.0 && format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM);
    if (!still_ && !overSound_) frameRate_ = NominalRate(stream);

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
    decoded_count_ = 0;
    lastStamp_ = AV_NOPTS_VALUE;
    firstError_ = 0;
    readError_ = 0;
    haveFirst_ = false;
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

// What the graph is built for: the decoded frame's own properties, the
// stream's where the frame says nothing.
ClipPictures ClipReader::PicturesOf(const AVFrame* frame) const {
    const AVStream* stream = demuxer_->format()->streams[stream_];
    const AVCodecParameters* codec = stream->codecpar;
    ClipPictures pictures;
    pictures.width = frame->width;
    pictures.height = frame->height;
    pictures.format = static_cast<AVPixelFormat>(frame->format);
    pictures.fullRange = frame->color_range == AVCOL_RANGE_JPEG ||
                         (frame->color_range == AVCOL_RANGE_UNSPECIFIED && codec->color_range == AVCOL_RANGE_JPEG) ||
                         FullRangeFormat(pictures.format);
    pictures.matrix = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : codec->color_space;
    pictures.transfer = frame->color_trc != AVCOL_TRC_UNSPECIFIED ? frame->color_trc : codec->color_trc;
    pictures.primaries = frame->color_primaries != AVCOL_PRI_UNSPECIFIED ? frame->color_primaries : codec->color_primaries;
    pictures.interlaced = interlaced_;
    pictures.rotation = rotation_;
    AVRational aspect = sampleAspect_;
    if (rotation_ == 90 || rotation_ == 270) std::swap(aspect.num, aspect.den);  // back to the coded picture's
    pictures.sampleAspect = aspect;
    pictures.timeBase = stream->time_base;
    return pictures;
}

void ClipReader::Probe() {
    if (probed_) return;
    DecodeFirst();
    probed_ = true;
    const AVStream* stream = demuxer_->format()->streams[stream_];
    // The picture's own orientation (a photo's EXIF) where the stream has
    // none.
    rotation_ = StreamRotation(stream);
    if (rotation_ < 0) {
        const AVFrameSideData* side = av_frame_get_side_data(first_.get(), AV_FRAME_DATA_DISPLAYMATRIX);
        rotation_ = side != nullptr && side->size >= 9 * sizeof(int32_t) ? MatrixRotation(side->data) : 0;
    }
    interlaced_ = first_->interlaced_frame != 0 || (stream->codecpar->field_order != AV_FIELD_PROGRESSIVE &&
                                                   stream->codecpar->field_order != AV_FIELD_UNKNOWN);
    const ClipPictures pictures = PicturesOf(first_.get());
    width_ = pictures.width;
    height_ = pictures.height;
    if (rotation_ == 90 || rotation_ == 270) {
        std::swap(width_, height_);
        std::swap(sampleAspect_.num, sampleAspect_.den);
    }
    colorSpace_ = ClipMatrix(pictures.format, pictures.matrix, height_);
    hdr_ = IsHdr(pictures.transfer);
}

void ClipReader::Configure(const OutputPictures& out, double startSeconds, bool verbose) {
    Probe();
    out_ = out;
    verbose_ = verbose;
    filter_.reset();
    filterEnded_ = filterClosed_ = haveShown_ = false;
    shownSlot_ = -1;
    firstSlot_ = std::max<int64_t>(0, FrameAtTime(startSeconds, av_q2d(out.fps)));
    if (firstSlot_ > 0 && !still_ && !overSound_) SeekBefore(static_cast<double>(firstSlot_ - 1) * out.fps.den / out.fps.num);
}

// Positions the decoder on a frame at or before `seconds`: a seek lands on
// a keyframe, which some containers (MPEG-TS and -PS) place after the time
// asked for, so the seek goes further back until the first frame decoded is
// early enough. The frames from there to the start are decoded and passed
// over by the graph. A pipe, or a clip that cannot seek, is read from its
// start.
void ClipReader::SeekBefore(double seconds) {
    if (!demuxer_->seekable()) return;
    const AVFormatContext* format = demuxer_->format();
    const int64_t origin = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    double back = 0.0;
    for (int attempt = 0; attempt < 6 && seconds - back > 0.0; ++attempt, back = back * 2.0 + 1.0) {
        const int64_t target = origin + static_cast<int64_t>((seconds - back) * AV_TIME_BASE);
        if (av_seek_frame(demuxer_->format(), -1, target, AVSEEK_FLAG_BACKWARD) < 0) break;
        demuxer_->DropQueued();
        avcodec_flush_buffers(decoder_.get());
        decoding_ = Decoding::kReading;
        decoded_count_ = 0;
        lastStamp_ = AV_NOPTS_VALUE;
        readError_ = 0;
        seeked_ = true;
        haveFirst_ = DecodeNext(first_.get());
        if (haveFirst_ && FrameTime(first_.get()) <= seconds + kFrameTimeTolerance) return;
    }
    // From the start, on an opening of its own: a failed seek may have
    // dropped what the demuxer had read.
    demuxer_ = std::make_shared<ClipDemuxer>(path_);
    OpenAtStart();
    DecodeFirst();
}

void ClipReader::EndAtDamage(int status) {
    decoding_ = Decoding::kDamaged;
    if (decoded_count_ == 0) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", lastTime_);
    Warn(path_ + " is damaged after " + seconds + " s (" + AvErrorText(status) + "): its last good frame is held");
}

// The next frame in decoding order, or false at the end of the clip: its
// real end, or the first damage after a good frame. Damage before any good
// frame is skipped over.
bool ClipReader::DecodeNext(AVFrame* frame) {
    while (decoding_ == Decoding::kReading || decoding_ == Decoding::kDraining) {
        int status = avcodec_receive_frame(decoder_.get(), frame);
        if (status >= 0) {
            // Frames without a timestamp (raw streams, MPEG program
            // streams between their time stamps) follow the one before;
            // after a seek, those before the first timestamp have no place.
            const bool placed = frame->best_effort_timestamp != AV_NOPTS_VALUE || frame->pts != AV_NOPTS_VALUE;
            if (!placed && seeked_ && lastStamp_ == AV_NOPTS_VALUE) {
                av_frame_unref(frame);
                continue;
            }
            ++decoded_count_;
            if (!placed) {
                frame->best_effort_timestamp = lastStamp_ == AV_NOPTS_VALUE ? StartStamp() : lastStamp_ + Interval();
            } else if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
                frame->best_effort_timestamp = frame->pts;
            }
            lastStamp_ = frame->best_effort_timestamp;
            lastTime_ = FrameTime(frame);
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
            lastLasting_ = frame->duration;
#else
            lastLasting_ = frame->pkt_duration;
#endif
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
            if (decoded_count_ > 0) EndAtDamage(status);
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
    haveFirst_ = DecodeNext(first_.get());
    if (!haveFirst_)
        throw HostError("cannot read " + path_ + ": it holds no video frame" +
                        (firstError_ != 0 ? " that can be decoded (" + AvErrorText(firstError_) + ")" : ""));
    // The one picture of a clip without a time line of its own is all
    // there is to read.
    if (still_ || overSound_) {
        decoding_ = Decoding::kEnded;
        if (overSound_) demuxer_->Use(stream_, false);
    }
}

// A file cut off where its container gives no read error: its pictures
// end before the length it states (Matroska, WebM), or its last MPEG-TS
// packet is short.
void ClipReader::WarnIfEndedEarly() {
    if (decoding_ == Decoding::kDamaged || still_ || overSound_) return;
    const double interval = frameRate_.num > 0 ? av_q2d(av_inv_q(frameRate_)) : 0.0;
    // The last frame lasts as long as its packet says, where it says (a
    // clip of variable rate may hold its last picture long).
    const double shown = lastLasting_ > 0
                             ? static_cast<double>(lastLasting_) * av_q2d(demuxer_->format()->streams[stream_]->time_base)
                             : interval;
    char seconds[64];
    if (demuxer_->cutShort()) {
        std::snprintf(seconds, sizeof seconds, "%.2f s (it ends partway through a packet)", lastTime_);
    } else if (expectedEnd_ > 0.0 && expectedEnd_ - (lastTime_ + shown) > std::max(interval, 0.001)) {
        std::snprintf(seconds, sizeof seconds, "%.2f s (it stops before its %.2f s)", lastTime_, expectedEnd_);
    } else {
        return;
    }
    decoding_ = Decoding::kDamaged;
    Warn(path_ + " is damaged after " + seconds + ": its last good frame is held");
}

void ClipReader::StartFilter(int64_t firstSlot) {
    filtered_ = PicturesOf(first_.get());
    filter_ = std::make_unique<ClipFilter>(filtered_, out_, firstSlot, path_);
    filterEnded_ = filterClosed_ = false;
    if (verbose_) Note(path_ + ": -vf '" + filter_->description() + "'");
}

// Gives the graph its next picture, or closes it at the clip's end. A
// picture of another size or format than those before (a stream that
// changes resolution) closes the graph; a new one takes over once the old
// one has given out all its frames.
bool ClipReader::FeedFilter() {
    if (filterClosed_) return false;
    const AVStream* stream = demuxer_->format()->streams[stream_];
    if (haveFirst_) {
        const ClipPictures pictures = PicturesOf(first_.get());
        if (pictures.width != filtered_.width || pictures.height != filtered_.height ||
            pictures.format != filtered_.format) {
            filter_->Close(first_->best_effort_timestamp - StartStamp());
            filterClosed_ = true;
            return true;
        }
        first_->pts = first_->best_effort_timestamp - StartStamp();
        filter_->Push(first_.get());
        av_frame_unref(first_.get());
        haveFirst_ = false;
        return true;
    }
    if (decoding_ != Decoding::kEnded && decoding_ != Decoding::kDamaged) {
        if (DecodeNext(first_.get())) {
            haveFirst_ = true;
            return true;
        }
        WarnIfEndedEarly();
    }
    // The last picture lasts its own duration, and at least into the first
    // frame asked for: a clip shorter than the start, or a still, shows its
    // last picture there.
    const int64_t lasting = lastLasting_ > 0 ? lastLasting_ : Interval();
    const int64_t end = lastStamp_ == AV_NOPTS_VALUE ? 0 : lastStamp_ - StartStamp() + lasting;
    const int64_t wanted = av_rescale_q_rnd(firstSlot_ + 1, av_inv_q(out_.fps), stream->time_base, AV_ROUND_UP);
    filter_->Close(std::max(end, wanted));
    filterClosed_ = true;
    return true;
}

void ClipReader::FrameAt(double seconds, Picture& out) {
    ThrowIfInterrupted();
    if (!filter_) StartFilter(firstSlot_);
    const int64_t slot = std::max(firstSlot_, FrameAtTime(seconds, av_q2d(out_.fps)));
    while (!filterEnded_ && (!haveShown_ || shownSlot_ < slot)) {
        switch (filter_->Pull(pulled_.get())) {
        case ClipFilter::Pulled::kFrame:
            std::swap(shown_, pulled_);
            shownSlot_ = shown_->pts;
            haveShown_ = true;
            break;
        case ClipFilter::Pulled::kNeedsInput:
            if (!FeedFilter()) filterEnded_ = true;
            break;
        case ClipFilter::Pulled::kEnded:
            // A picture of a new size waits for a graph of its own.
            if (haveFirst_) {
                StartFilter(std::max(firstSlot_, shownSlot_ + 1));
            } else {
                filterEnded_ = true;
            }
            break;
        }
    }
    if (!haveShown_) throw HostError("cannot read " + path_ + ": no frame came out of '" + filter_->description() + "'");
    CopyPlanes(shown_.get(), out);
}

void ClipReader::CopyPlanes(const AVFrame* frame, Picture& out) const {
    if (frame->width != out.width() || frame->height != out.height() || frame->format != AV_PIX_FMT_YUV420P)
        throw HostError("internal error: " + path_ + "'s graph gave a " + std::to_string(frame->width) + "x" +
                        std::to_string(frame->height) + " frame");
    av_image_copy_plane(out.Y(0), out.pitchY(), frame->data[0], frame->linesize[0], out.width(), out.height());
    av_image_copy_plane(out.U(0), out.pitchUV(), frame->data[1], frame->linesize[1], out.chromaWidth(),
                        out.chromaHeight());
    av_image_copy_plane(out.V(0), out.pitchUV(), frame->data[2], frame->linesize[2], out.chromaWidth(),
                        out.chromaHeight());
}

}  // namespace segue_host::cli
