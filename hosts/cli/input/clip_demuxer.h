// One opening of an input, shared by the readers of its pictures and of its
// sound, so that a pipe, which can be read only once, serves both. Packets
// of one stream read while another was asked for wait in a queue of their
// own.
#ifndef SEGUE_HOSTS_CLI_INPUT_CLIP_DEMUXER_H
#define SEGUE_HOSTS_CLI_INPUT_CLIP_DEMUXER_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hosts/cli/ffmpeg_util.h"

namespace segue_host::cli {

class ClipDemuxer {
public:
    // Opens the file and reads its stream information; throws HostError
    // naming it when that fails.
    explicit ClipDemuxer(const std::string& path);
    ClipDemuxer(const ClipDemuxer&) = delete;
    ClipDemuxer& operator=(const ClipDemuxer&) = delete;

    AVFormatContext* format() const { return format_.get(); }
    // Whether the input can be read again (a file rather than a pipe).
    bool seekable() const;

    // Packets of the streams in use are kept for Read; others are dropped.
    // The video stream's timestamps are made to run on across a jump (MPEG
    // transport streams joined end to end restart their clock).
    void Use(int stream, bool used, bool video = false);

    // The next packet of `stream`, which is in use: 0, else AVERROR_EOF at
    // the end or the read error that ended the file.
    int Read(int stream, AVPacket* packet);
    // Reads the rest of the input, keeping the packets of the streams in
    // use when `keep`.
    void ReadToEnd(bool keep);
    // Seconds from the video stream's start to the end of its last frame
    // over the packets read so far; 0 when they had no timestamps.
    double VideoEnd() const;
    // An MPEG transport stream that ends partway through a packet: a file
    // cut off, which its demuxer takes for a plain end.
    bool cutShort() const;
    // Forgets the packets waiting, after a seek.
    void DropQueued();
    // From Record() on, the packets that Read gives are kept, and Rewind()
    // puts them back in front of those waiting, for readers that start
    // again (a pipe checked, then read when the edit reaches it).
    void Record();
    void Rewind();

private:
    int ReadOne();
    void Mend(AVPacket* packet);

    std::string path_;
    InputFormatPtr format_;
    PacketPtr packet_;
    std::vector<std::deque<PacketPtr>> queued_;  // by stream index
    std::vector<std::deque<PacketPtr>> given_;   // since Record(), by stream index
    bool recording_ = false;
    std::vector<bool> used_;
    int video_ = -1;
    int end_ = 0;  // AVERROR_EOF or the read error, once reading stopped
    // The video stream's time line, in its time base.
    int64_t offset_ = 0;
    int64_t lastDts_ = AV_NOPTS_VALUE;
    int64_t lastDuration_ = 0;
    int64_t latestEnd_ = AV_NOPTS_VALUE;
    int64_t videoPackets_ = 0;
};

}  // namespace segue_host::cli

#endif
