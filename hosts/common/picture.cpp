/*
 * Lays out planar 4:2:0 pictures and builds the TransFrame records that point into them.
 * PackedLayout is the single source of pitches and offsets, used both for caller-owned buffers and
 * by Allocate.
 */
#include "hosts/common/picture.h"

#include <cstring>

namespace segue_host {

// Chroma sides round up so odd sizes keep their last column and row: 5x3 gives pitchUV 3,
// chromaRows 2, offsetU 15, offsetV 21 and size 27.
PackedI420 PackedLayout(int width, int height) {
    PackedI420 layout;
    layout.pitchY = width;
    layout.pitchUV = (width + 1) / 2;
    layout.chromaRows = (height + 1) / 2;
    layout.offsetU = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t chroma = static_cast<std::size_t>(layout.pitchUV) * static_cast<std::size_t>(layout.chromaRows);
    layout.offsetV = layout.offsetU + chroma;
    layout.size = layout.offsetV + chroma;
    return layout;
}

// `planes` must hold at least PackedLayout(width, height).size bytes.
TransFrame PackedFrame(uint8_t* planes, int width, int height) {
    const PackedI420 layout = PackedLayout(width, height);
    return MakeFrame(planes, planes + layout.offsetU, planes + layout.offsetV, width, height, layout.pitchY,
                     layout.pitchUV);
}

void Picture::Allocate(int width, int height) {
    const PackedI420 layout = PackedLayout(width, height);
    width_ = width;
    height_ = height;
    pitchY_ = layout.pitchY;
    pitchUV_ = layout.pitchUV;
    // 16 and 128 are black in limited-range YUV. Allocating again resets the samples even at the
    // same size.
    y_.assign(static_cast<std::size_t>(pitchY_) * height, 16);
    u_.assign(static_cast<std::size_t>(pitchUV_) * chromaHeight(), 128);
    v_.assign(static_cast<std::size_t>(pitchUV_) * chromaHeight(), 128);
}

TransFrame MakeFrame(uint8_t* y, uint8_t* u, uint8_t* v, int width, int height, int pitchY, int pitchUV) {
    TransFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.planeY = y;
    frame.planeU = u;
    frame.planeV = v;
    frame.width = width;
    frame.height = height;
    frame.pitchY = pitchY;
    frame.pitchUV = pitchUV;
    return frame;
}

// The record borrows the planes, so a later Allocate can leave its pointers dangling.
TransFrame Picture::Frame() { return MakeFrame(y_.data(), u_.data(), v_.data(), width_, height_, pitchY_, pitchUV_); }

// Copying by row allows for differing pitches. The target sets the row and byte counts, so a
// smaller source would be read past its end.
void CopyPicture(const Picture& source, Picture& target) {
    for (int row = 0; row < target.height(); ++row) std::memcpy(target.Y(row), source.Y(row), target.width());
    for (int row = 0; row < target.chromaHeight(); ++row) {
        std::memcpy(target.U(row), source.U(row), target.chromaWidth());
        std::memcpy(target.V(row), source.V(row), target.chromaWidth());
    }
}

}  // namespace segue_host
