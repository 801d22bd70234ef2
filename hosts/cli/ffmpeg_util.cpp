/*
 * Wraps the FFmpeg calls that the command line's readers and writers share. Frames, packets and
 * decoders come back in owning pointers, so a throw halfway through set-up still frees them. A
 * failed allocation throws std::bad_alloc, while opening a decoder, encoding and muxing throw
 * HostError ending in FFmpeg's own text.
 */
#include "hosts/cli/ffmpeg_util.h"

#include <cstdlib>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "hosts/common/host_error.h"

namespace segue_host::cli {

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

FramePtr MakeFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

FramePtr MakeFrame(AVPixelFormat format, int width, int height) {
    FramePtr frame = MakeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // Format and size must be set first, as the buffer sizes come from them. Alignment 0 leaves
    // the row padding to FFmpeg, so step through rows by linesize, not width.
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
    return frame;
}

PacketPtr MakePacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

void OutputFormatDeleter::operator()(AVFormatContext* context) const {
    // Freeing the context does not close pb, so the file is closed first; AVFMT_NOFILE formats
    // handle their own output.
    if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&context->pb);
    avformat_free_context(context);
}

CodecContextPtr OpenDecoder(const AVFormatContext* input, int stream, const AVCodec* codec, int threads,
                            const std::string& failure) {
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw std::bad_alloc();
    int status = avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar);
    if (status >= 0) {
        // The thread count only takes effect if set before avcodec_open2.
        decoder->thread_count = threads;
        status = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (status < 0) throw HostError(failure + AvErrorText(status));
    return decoder;
}

void EncodeIntoStream(AVCodecContext* encoder, const AVFrame* frame, AVPacket* packet, AVFormatContext* muxer,
                      AVStream* stream, const std::string& path, const char* encoding, const char* writing) {
    auto fail = [&path](const char* what, int status) {
        throw HostError("cannot write " + path + ": " + what + ": " + AvErrorText(status));
    };
    int status = avcodec_send_frame(encoder, frame);
    if (status < 0) fail(encoding, status);
    while (true) {
        status = avcodec_receive_packet(encoder, packet);
        // Neither is an error: EAGAIN means the encoder wants another frame first, EOF that
        // draining is complete. One frame may thus yield no packet or several.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        if (status < 0) fail(encoding, status);
        // The muxer may have chosen another time base for the stream: pts 3 in 1/25 becomes 1536
        // in 1/12800.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves it blank, so the next turn can reuse
        // it without an unref.
        status = av_interleaved_write_frame(muxer, packet);
        if (status < 0) fail(writing, status);
    }
}

std::string FileUrl(const std::string& path) { return "file:" + path; }

static int SwsMatrix(int space) {
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    // Unspecified and unlisted colour spaces fall back to BT.601.
    default: return SWS_CS_ITU601;
    }
}

void SetSwsColorDetails(SwsContext* context, int srcSpace, bool srcFullRange, int dstSpace) {
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0;
    int dstRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    // Read first because the setter replaces everything at once: brightness, contrast and
    // saturation go back unchanged.
    if (sws_getColorspaceDetails(context, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) < 0) {
        return;  // not a YUV conversion: nothing to set
    }
    sws_setColorspaceDetails(context, sws_getCoefficients(SwsMatrix(srcSpace)), srcFullRange ? 1 : 0,
                             sws_getCoefficients(SwsMatrix(dstSpace)), 0, brightness, contrast,
                             saturation);
}

void ConfigureFfmpegLogging() {
    // Only the variable's presence counts, not its value.
    av_log_set_level(std::getenv("SEGUE_FFMPEG_LOG") != nullptr ? AV_LOG_INFO : AV_LOG_FATAL);
}

}  // namespace segue_host::cli
