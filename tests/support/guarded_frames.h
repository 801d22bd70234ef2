// Frames whose every plane and record touches an inaccessible page, so that a
// renderer reading or writing one byte outside them faults on the spot, and a
// check of which destination bytes a render call writes.
#ifndef SEGUE_TESTS_SUPPORT_GUARDED_FRAMES_H
#define SEGUE_TESTS_SUPPORT_GUARDED_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/trans_api.h"
#include "support/test_frames.h"
#include "support/transition_cases.h"

namespace segue_test {

// Where the inaccessible page lies: right after the last byte of the block,
// or right before its first byte.
enum class GuardSide { kAfter, kBefore };

const char* GuardSideName(GuardSide side);

// A block of `bytes` read-write bytes with an inaccessible page beside it.
// With kAfter the block's last byte is the last byte of a page.
class GuardedBlock {
public:
    GuardedBlock(std::size_t bytes, GuardSide side);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* mapping_ = nullptr;
    std::size_t mappingBytes_ = 0;
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The three frames of one render call and its timing record, each plane and
// each record in a guarded block of exactly its size. Frames A and B get the
// destination's geometry in their planes but nonsense in their geometry fields,
// which a renderer never reads. Plane contents start random.
class GuardedFrames {
public:
    enum Frame { kDestination = 0, kFrameA = 1, kFrameB = 2 };

    GuardedFrames(const Geometry& geometry, GuardSide side, uint32_t seed);

    TransFrame* destination() { return Record(kDestination); }
    const TransFrame* frameA() { return Record(kFrameA); }
    const TransFrame* frameB() { return Record(kFrameB); }
    TransParams* params() { return reinterpret_cast<TransParams*>(params_.data()); }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t pitchY() const { return pitchY_; }
    int32_t pitchUV() const { return pitchUV_; }

    // plane 0 is luma, 1 and 2 the chroma planes.
    uint8_t* Plane(Frame frame, int plane) const { return planes_[frame * 3 + plane]->data(); }
    std::size_t PlaneBytes(int plane) const { return planes_[plane]->size(); }

    // Every plane byte of `frame`, luma then U then V.
    std::vector<uint8_t> Bytes(Frame frame) const;
    void SetBytes(Frame frame, const std::vector<uint8_t>& bytes);
    // Every byte of the three frame records and the timing record.
    std::vector<uint8_t> RecordBytes();

private:
    TransFrame* Record(Frame frame) { return reinterpret_cast<TransFrame*>(records_[frame]->data()); }

    int32_t width_, height_, pitchY_, pitchUV_;
    std::vector<std::unique_ptr<GuardedBlock>> planes_;   // 3 per frame, in Frame order
    std::vector<std::unique_ptr<GuardedBlock>> records_;  // one TransFrame per frame
    GuardedBlock params_;
};

// From now on a fault on a guard page (or any other) prints `description`
// before the process dies, so that a crash names the case that caused it.
void NameTheCaseOnFault(const std::string& description);

// Renders one call twice, on fresh threads (so per-thread random state starts
// alike), into destinations holding complementary bytes, and compares.
// Frames A and B, all four records but `position`, and with in-contract
// timing also every destination byte outside the footprint, must be
// untouched; every byte inside it must be written, with a value that does not
// depend on what the destination held. Out of contract only A, B and the
// records are checked: any read or write outside the planes faults anyway.
// Returns an empty string, or a description of the first violation.
std::string CheckFootprint(TransRenderProc render, const Footprint& footprint, const Geometry& geometry,
                           GuardSide side, double duration, double position, bool inContract);

}  // namespace segue_test

#endif
