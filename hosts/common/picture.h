// A planar 8-bit YUV 4:2:0 picture owned by the host, and the TransFrame
// record that shows it to the plug-in.
#ifndef SEGUE_HOSTS_COMMON_PICTURE_H
#define SEGUE_HOSTS_COMMON_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interface/trans_api.h"

namespace segue_host {

// Where the planes of a packed I420 picture lie, one after the other: luma
// rows of `width` bytes, then two chroma planes of (height + 1) / 2 rows of
// (width + 1) / 2 bytes, as in a Y4M frame (and in MLT's yuv420p, whose
// sides are even). Every host's packed frames follow it.
struct PackedI420 {
    int pitchY;
    int pitchUV;
    int chromaRows;
    std::size_t offsetU;
    std::size_t offsetV;
    std::size_t size;
};
PackedI420 PackedLayout(int width, int height);

class Picture {
public:
    Picture() = default;
    Picture(int width, int height) { Allocate(width, height); }

    // Rows are packed: pitchY is the width and pitchUV the chroma width.
    // "v_random_line" makes one random draw per byte of pitchY, so packed
    // rows are what make an output reproducible by any host that passes
    // packed planes (a Y4M file's layout). Two pictures of one size always
    // get the same pitches, which is what lets them share the destination's
    // geometry.
    void Allocate(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    int chromaWidth() const { return (width_ + 1) / 2; }
    int chromaHeight() const { return (height_ + 1) / 2; }
    int pitchY() const { return pitchY_; }
    int pitchUV() const { return pitchUV_; }
    bool SameGeometry(const Picture& other) const {
        return width_ == other.width_ && height_ == other.height_ && pitchY_ == other.pitchY_ &&
               pitchUV_ == other.pitchUV_;
    }

    uint8_t* Y(int row) { return y_.data() + static_cast<std::size_t>(row) * pitchY_; }
    uint8_t* U(int row) { return u_.data() + static_cast<std::size_t>(row) * pitchUV_; }
    uint8_t* V(int row) { return v_.data() + static_cast<std::size_t>(row) * pitchUV_; }
    const uint8_t* Y(int row) const { return y_.data() + static_cast<std::size_t>(row) * pitchY_; }
    const uint8_t* U(int row) const { return u_.data() + static_cast<std::size_t>(row) * pitchUV_; }
    const uint8_t* V(int row) const { return v_.data() + static_cast<std::size_t>(row) * pitchUV_; }

    // Takes over every byte of `other`, padding included; both must have
    // the same geometry.
    void AssignPlanes(const Picture& other) {
        y_ = other.y_;
        u_ = other.u_;
        v_ = other.v_;
    }

    // The record for a render call; reserved words are 0.
    TransFrame Frame();

private:
    int width_ = 0;
    int height_ = 0;
    int pitchY_ = 0;
    int pitchUV_ = 0;
    std::vector<uint8_t> y_;
    std::vector<uint8_t> u_;
    std::vector<uint8_t> v_;
};

// The record for a render call over planes the caller owns; reserved words
// are 0. A and B of one call must have the destination's pitches: the
// plug-in addresses all three with the destination's geometry.
TransFrame MakeFrame(uint8_t* y, uint8_t* u, uint8_t* v, int width, int height, int pitchY, int pitchUV);

// The record for a render call over a packed I420 picture at `planes`.
TransFrame PackedFrame(uint8_t* planes, int width, int height);

// Copies the visible samples of `source` into `target`, which must have the
// same width and height (pitches may differ).
void CopyPicture(const Picture& source, Picture& target);

}  // namespace segue_host

#endif
