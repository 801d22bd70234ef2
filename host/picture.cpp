/*
 * Gives a Picture its plane storage, exposes it as a TransFrame and copies pixels into it. Rows
 * are unpadded and chroma dimensions round up, so a 5 x 3 picture has 15 luma bytes and 3 x 2
 * bytes in each chroma plane.
 */
#include "host/picture.h"

#include <cstring>

namespace segue_host {

void Picture::Allocate(int width, int height) {
    width_ = width;
    height_ = height;
    pitchY_ = width;
    pitchUV_ = (width + 1) / 2;
    // The fill of 16 and 128 is limited-range black.
    y_.assign(static_cast<std::size_t>(pitchY_) * height, 16);
    u_.assign(static_cast<std::size_t>(pitchUV_) * chromaHeight(), 128);
    v_.assign(static_cast<std::size_t>(pitchUV_) * chromaHeight(), 128);
}

// The record borrows the planes: it must not outlive the picture or be used after another
// Allocate, which may move them.
TransFrame Picture::Frame() {
    TransFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.planeY = y_.data();
    frame.planeU = u_.data();
    frame.planeV = v_.data();
    frame.width = width_;
    frame.height = height_;
    frame.pitchY = pitchY_;
    frame.pitchUV = pitchUV_;
    return frame;
}

// The target sets the extent, so the source must be at least as large.
void CopyPicture(const Picture& source, Picture& target) {
    for (int row = 0; row < target.height(); ++row) std::memcpy(target.Y(row), source.Y(row), target.width());
    for (int row = 0; row < target.chromaHeight(); ++row) {
        std::memcpy(target.U(row), source.U(row), target.chromaWidth());
        std::memcpy(target.V(row), source.V(row), target.chromaWidth());
    }
}

// Copies only the visible bytes of each row, so line sizes may include padding. Widening before
// the multiplication keeps large offsets from overflowing int.
void CopyPlanes(const uint8_t* const planes[3], const int lineSizes[3], Picture& target) {
    for (int row = 0; row < target.height(); ++row)
        std::memcpy(target.Y(row), planes[0] + static_cast<std::ptrdiff_t>(row) * lineSizes[0], target.width());
    for (int row = 0; row < target.chromaHeight(); ++row) {
        std::memcpy(target.U(row), planes[1] + static_cast<std::ptrdiff_t>(row) * lineSizes[1], target.chromaWidth());
        std::memcpy(target.V(row), planes[2] + static_cast<std::ptrdiff_t>(row) * lineSizes[2], target.chromaWidth());
    }
}

}  // namespace segue_host
