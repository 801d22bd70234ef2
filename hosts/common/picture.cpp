/*
 * Allocates the host's pictures, wraps planes in the record a render call takes, and copies
 * between pictures of different pitch.
 */
#include "hosts/common/picture.h"

#include <cstring>

namespace segue_host {

void Picture::Allocate(int width, int height) {
    width_ = width;
    height_ = height;
    pitchY_ = width;
    // Odd sizes round up: a width of 5 has 3 chroma samples.
    pitchUV_ = (width + 1) / 2;
    // 16 with chroma 128 is black in limited-range YUV. chromaHeight() below reads height_, so
    // that must be set first.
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

// The record borrows the planes, so it must not be used after the picture is reallocated or
// destroyed.
TransFrame Picture::Frame() { return MakeFrame(y_.data(), u_.data(), v_.data(), width_, height_, pitchY_, pitchUV_); }

void CopyPicture(const Picture& source, Picture& target) {
    // Goes row by row because each picture steps by its own pitch.
    for (int row = 0; row < target.height(); ++row) std::memcpy(target.Y(row), source.Y(row), target.width());
    for (int row = 0; row < target.chromaHeight(); ++row) {
        std::memcpy(target.U(row), source.U(row), target.chromaWidth());
        std::memcpy(target.V(row), source.V(row), target.chromaWidth());
    }
}

}  // namespace segue_host
