// Small helpers around FFmpeg's C API: owning pointers and error texts.
#ifndef SEGUE_HOSTS_CLI_FFMPEG_UTIL_H
#define SEGUE_HOSTS_CLI_FFMPEG_UTIL_H

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace segue_host::cli {

std::string AvErrorText(int code);

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct InputFormatDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// Closes the file the muxer writes, if it opened one, then frees it.
struct OutputFormatDeleter {
    void operator()(AVFormatContext* context) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;

FramePtr MakeFrame();
// A frame with buffers for a picture of this format and size.
FramePtr MakeFrame(AVPixelFormat format, int width, int height);
PacketPtr MakePacket();

// The decoder `codec` of stream `stream` of an input, on `threads` threads
// (0: FFmpeg's choice). Throws HostError, `failure` followed by FFmpeg's
// error, when it can't be opened.
CodecContextPtr OpenDecoder(const AVFormatContext* input, int stream, const AVCodec* codec, int threads,
                            const std::string& failure);

// Sends `frame` to `encoder` (null: the end, which drains it) and writes
// each packet it gives out to `muxer` as `stream`'s. Throws HostError
// "cannot write PATH: WHAT: error", WHAT being `encoding` or `writing` for
// the step that failed.
void EncodeIntoStream(AVCodecContext* encoder, const AVFrame* frame, AVPacket* packet, AVFormatContext* muxer,
                      AVStream* stream, const std::string& path, const char* encoding, const char* writing);

// FFmpeg treats "name:rest" as a protocol; the host only ever means files.
std::string FileUrl(const std::string& path);

// Tells swscale which YUV matrix and range each side uses. `space` is an
// AVColorSpace; full range is only ever on the source side (JPEG stills),
// the host's own YUV being limited range.
void SetSwsColorDetails(SwsContext* context, int srcSpace, bool srcFullRange, int dstSpace);

// Silences FFmpeg's own logging below errors unless SEGUE_FFMPEG_LOG is set.
void ConfigureFfmpegLogging();

}  // namespace segue_host::cli

#endif
