/*
 * Lays out frames as a grid of thumbnails on one RGB picture and encodes it as PNG bytes.
 * PlanSheet computes the grid, the constructor allocates and fills the background, Place scales
 * one frame straight into its cell, and EncodePng compresses the sheet as it stands. Cells never
 * given a frame stay background.
 */
#include "hosts/cli/output/contact_sheet.h"

#include <cmath>
#include <cstring>

#include "hosts/common/host_error.h"

namespace segue_host::cli {

namespace {

constexpr int kMaxTileWidth = 320;
constexpr int kGap = 8;
// The sheet's background, a dark grey between the tiles.
constexpr int kBackground = 0x20;
// As many samples as the largest frame has.
constexpr int64_t kMaxSheetSamples = int64_t{16384} * 16384;

}  // namespace

// Needs at least one frame, as the column count is capped to it and then divides. Ten frames with
// no columns given make ceil(3.16) = 4 columns and (10 + 3) / 4 = 3 rows. Frames of 1920x1080
// become tiles of 320x180; narrower ones than the limit aren't enlarged.
SheetLayout PlanSheet(int frameWidth, int frameHeight, int frames, int columns) {
    SheetLayout layout{};
    layout.frames = frames;
    layout.columns = columns > 0 ? columns : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(frames))));
    if (layout.columns > frames) layout.columns = frames;
    layout.rows = (frames + layout.columns - 1) / layout.columns;
    layout.tileWidth = frameWidth < kMaxTileWidth ? frameWidth : kMaxTileWidth;
    layout.tileHeight = static_cast<int>(std::lround(static_cast<double>(layout.tileWidth) * frameHeight / frameWidth));
    // A very flat frame can round to no height at all: 4000x4 gives 0.32, so 0.
    if (layout.tileHeight < 1) layout.tileHeight = 1;
    layout.gap = kGap;
    return layout;
}

ContactSheet::ContactSheet(const SheetLayout& layout, int colorSpace) : layout_(layout), colorSpace_(colorSpace) {
    // Multiplied in 64 bits, so that a huge sheet can't overflow, and checked before anything is
    // allocated.
    if (static_cast<int64_t>(layout.width()) * layout.height() > kMaxSheetSamples)
        throw HostError("the contact sheet would be too large: use fewer --frames or more --cols");
    rgb_ = MakeFrame(AV_PIX_FMT_RGB24, layout.width(), layout.height());
    // Filled line by line because linesize may include padding beyond the 3 bytes per sample.
    for (int y = 0; y < rgb_->height; ++y)
        std::memset(rgb_->data[0] + static_cast<std::ptrdiff_t>(y) * rgb_->linesize[0], kBackground, 3 * rgb_->width);
}

// The index counts from 0, left to right and then down, and must be below the planned frame count,
// as it isn't checked here.
void ContactSheet::Place(int index, const Picture& frame) {
    // The call may reuse the context or free it and make another, so ownership is released to it
    // and the result taken back. Frames of one size share a context.
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width(), frame.height(), AV_PIX_FMT_YUV420P,
                                       layout_.tileWidth, layout_.tileHeight, AV_PIX_FMT_RGB24,
                                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                       nullptr));
    if (!scaler_) throw HostError("cannot scale frames for the contact sheet");
    SetSwsColorDetails(scaler_.get(), colorSpace_, false, colorSpace_);
    int column = index % layout_.columns;
    int row = index / layout_.columns;
    // With 4 columns of 320x180 tiles, index 5 is column 1, row 1: x = 8 + 328 = 336 and y = 8 +
    // 188 = 196.
    int x = layout_.gap + column * (layout_.tileWidth + layout_.gap);
    int y = layout_.gap + row * (layout_.tileHeight + layout_.gap);
    uint8_t* target[4] = {rgb_->data[0] + static_cast<std::ptrdiff_t>(y) * rgb_->linesize[0] + 3 * x, nullptr,
                          nullptr, nullptr};
    // The sheet's own line size makes the scaler step to the same tile's next line.
    int targetLines[4] = {rgb_->linesize[0], 0, 0, 0};
    const uint8_t* planes[4] = {frame.Y(0), frame.U(0), frame.V(0), nullptr};
    const int lineSizes[4] = {frame.pitchY(), frame.pitchUV(), frame.pitchUV(), 0};
    sws_scale(scaler_.get(), planes, lineSizes, 0, frame.height(), target, targetLines);
}

std::string ContactSheet::EncodePng() const {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) throw HostError("this FFmpeg build has no PNG encoder");
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder) throw std::bad_alloc();
    encoder->width = rgb_->width;
    encoder->height = rgb_->height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    encoder->time_base = AVRational{1, 1};
    int status = avcodec_open2(encoder.get(), codec, nullptr);
    if (status < 0) throw HostError("cannot open the PNG encoder: " + AvErrorText(status));
    status = avcodec_send_frame(encoder.get(), rgb_.get());
    // The null frame ends the input, so that the loop below runs to AVERROR_EOF; any other status
    // there is a failure.
    if (status >= 0) status = avcodec_send_frame(encoder.get(), nullptr);
    if (status < 0) throw HostError("cannot encode the contact sheet: " + AvErrorText(status));
    std::string bytes;
    PacketPtr packet = MakePacket();
    while ((status = avcodec_receive_packet(encoder.get(), packet.get())) >= 0) {
        bytes.append(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
        av_packet_unref(packet.get());
    }
    if (status != AVERROR_EOF) throw HostError("cannot encode the contact sheet: " + AvErrorText(status));
    return bytes;
}

}  // namespace segue_host::cli
