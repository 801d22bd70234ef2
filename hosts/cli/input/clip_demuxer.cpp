#include "hosts/cli/input/clip_demuxer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "hosts/cli/ui/interrupt.h"
#include "hosts/common/host_error.h"

namespace segue_host::cli {

namespace {

// A jump of the clock forward by more than this is a discontinuity too,
// as FFmpeg's own command takes it.
constexpr int64_t kLargestGap = 10 * AV_TIME_BASE;

// Asked by FFmpeg before and between its reads, which it repeats after
// EINTR: a signal ends a read of a pipe or a network file that has stopped
// sending.
int OnFfmpegWait(void*) { return InterruptRequested() ? 1 : 0; }

}  // namespace

ClipDemuxer::ClipDemuxer(const std::string& path) : path_(path), packet_(MakePacket()) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw HostError("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw HostError("cannot read " + path + ": it is a folder");
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) throw std::bad_alloc();
    format->interrupt_callback.callback = OnFfmpegWait;
    // Freed by avformat_open_input when it fails.
    int status = avformat_open_input(&format, FileUrl(path).c_str(), nullptr, nullptr);
    if (status >= 0) format_.reset(format);
    // Opening a FIFO that no one writes to waits for a writer, until a
    // signal ends the wait.
    ThrowIfInterrupted();
    if (status < 0) throw HostError("cannot read " + path + ": " + AvErrorText(status));
    status = avformat_find_stream_info(format_.get(), nullptr);
    ThrowIfInterrupted();
    if (status < 0) throw HostError("cannot read " + path + ": " + AvErrorText(status));
}

bool ClipDemuxer::seekable() const {
    return format_->pb != nullptr && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
}

void ClipDemuxer::Use(int stream, bool used, bool video) {
    if (stream < 0) return;
    const std::size_t index = static_cast<std::size_t>(stream);
    if (used_.size() <= index) used_.resize(index + 1, false);
    if (queued_.size() <= index) queued_.resize(index + 1);
    used_[index] = used;
    if (!used) queued_[index].clear();
    if (video && used) video_ = stream;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        format_->streams[i]->discard = i < used_.size() && used_[i] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

// Reads one packet from the input into the queue of its stream; the
// status of the read.
int ClipDemuxer::ReadOne() {
    if (end_ != 0) return end_;
    const int status = av_read_frame(format_.get(), packet_.get());
    if (status < 0) {
        // A read that a signal cut short is no end of the clip.
        ThrowIfInterrupted();
        end_ = status;
        return status;
    }
    const std::size_t index = static_cast<std::size_t>(packet_->stream_index);
    if (index < used_.size() && used_[index]) {
        if (packet_->stream_index == video_) Mend(packet_.get());
        PacketPtr held = MakePacket();
        av_packet_move_ref(held.get(), packet_.get());
        queued_[index].push_back(std::move(held));
    }
    av_packet_unref(packet_.get());
    return 0;
}

int ClipDemuxer::Read(int stream, AVPacket* packet) {
    std::deque<PacketPtr>& queue = queued_[static_cast<std::size_t>(stream)];
    while (queue.empty()) {
        const int status = ReadOne();
        if (status < 0) return status;
    }
    if (recording_) {
        if (given_.size() <= static_cast<std::size_t>(stream)) given_.resize(static_cast<std::size_t>(stream) + 1);
        PacketPtr copy = MakePacket();
        if (av_packet_ref(copy.get(), queue.front().get()) < 0) throw std::bad_alloc();
        given_[static_cast<std::size_t>(stream)].push_back(std::move(copy));
    }
    av_packet_move_ref(packet, queue.front().get());
    queue.pop_front();
    return 0;
}

void ClipDemuxer::ReadToEnd(bool keep) {
    while (true) {
        ThrowIfInterrupted();
        if (ReadOne() < 0) break;
        if (!keep)
            for (auto& queue : queued_) queue.clear();
    }
}

void ClipDemuxer::Record() {
    recording_ = true;
    given_.clear();
    given_.resize(queued_.size());
}

void ClipDemuxer::Rewind() {
    recording_ = false;
    for (std::size_t stream = 0; stream < given_.size() && stream < queued_.size(); ++stream) {
        std::deque<PacketPtr>& given = given_[stream];
        while (!given.empty()) {
            queued_[stream].push_front(std::move(given.back()));
            given.pop_back();
        }
    }
    given_.clear();
}

void ClipDemuxer::DropQueued() {
    for (auto& queue : queued_) queue.clear();
    end_ = 0;
}

void ClipDemuxer::Mend(AVPacket* packet) {
    const AVStream* stream = format_->streams[video_];
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    const int64_t interval = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), stream->time_base) : 0;
    ++videoPackets_;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset_;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset_;
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (dts == AV_NOPTS_VALUE) return;
    if ((format_->iformat->flags & AVFMT_TS_DISCONT) != 0 && lastDts_ != AV_NOPTS_VALUE) {
        const int64_t expected = lastDts_ + lastDuration_;
        const int64_t back = av_rescale_q(AV_TIME_BASE / 10, AV_TIME_BASE_Q, stream->time_base);
        const int64_t gap = av_rescale_q(kLargestGap, AV_TIME_BASE_Q, stream->time_base);
        if (dts < lastDts_ - back || dts > expected + gap) {
            const int64_t shift = expected - dts;
            offset_ += shift;
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
        }
    }
    lastDts_ = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    lastDuration_ = packet->duration > 0 ? packet->duration : interval;
    const int64_t shown = packet->pts != AV_NOPTS_VALUE ? packet->pts : lastDts_;
    const int64_t end = shown + lastDuration_;
    if (latestEnd_ == AV_NOPTS_VALUE || end > latestEnd_) latestEnd_ = end;
}

bool ClipDemuxer::cutShort() const {
    if (!seekable() || std::strcmp(format_->iformat->name, "mpegts") != 0) return false;
    const int64_t size = avio_size(format_->pb);
    // Plain, timestamped (M2TS) and error-corrected packets.
    return size > 0 && size % 188 != 0 && size % 192 != 0 && size % 204 != 0;
}

double ClipDemuxer::VideoEnd() const {
    if (video_ < 0) return 0.0;
    const AVStream* stream = format_->streams[video_];
    // Frames without timestamps (raw streams; MPEG program streams stamp
    // only some) last one frame at the stream's rate each.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    const double counted = static_cast<double>(videoPackets_) / av_q2d(rate);
    if (latestEnd_ == AV_NOPTS_VALUE) return counted;
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return std::max(counted, static_cast<double>(latestEnd_ - start) * av_q2d(stream->time_base));
}

}  // namespace segue_host::cli
