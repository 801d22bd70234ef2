/*
 * Runs a render function on buffers that border inaccessible pages and reports what it touched
 * beyond its due. Each plane and each record lies in a mapping of its own, so a stray access past
 * the guarded edge faults at once. Writes that stay inside the mappings are found by comparison
 * instead: the check renders twice over opposite destination contents and examines each byte
 * afterwards. The name of the current case must be stored before rendering if a fault is to be
 * reported with it.
 */
#include "support/guarded_frames.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "support/fresh_thread.h"

namespace segue_test {

namespace {

std::size_t PageSize() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Gives null on failure on both systems; mmap's own failure value isn't null and has to be
// translated.
void* MapReadWrite(std::size_t bytes) {
#ifdef _WIN32
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return p;
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

bool MakeInaccessible(void* page, std::size_t bytes) {
#ifdef _WIN32
    DWORD previous;
    return VirtualProtect(page, bytes, PAGE_NOACCESS, &previous) != 0;
#else
    return mprotect(page, bytes, PROT_NONE) == 0;
#endif
}

void Unmap(void* mapping, std::size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, whereas munmap needs the
    // length.
    VirtualFree(mapping, 0, MEM_RELEASE);
#else
    munmap(mapping, bytes);
#endif
}

void FillRandom(uint8_t* first, std::size_t count, std::mt19937& rng) {
    for (std::size_t i = 0; i < count; ++i) first[i] = static_cast<uint8_t>(rng());
}

const char* const kPlaneNames[] = {"luma", "U", "V"};

// A fixed buffer, so that the signal handler can read the text without allocating or touching a
// std::string.
char g_faultCase[512];

#ifndef _WIN32
// Runs inside a signal handler, so it prints with write instead of stdio, which isn't allowed
// there.
void ReportFault(int signal) {
    static const char kPrefix[] = "\nfault on a guard page or elsewhere, in: ";
    (void)!write(2, kPrefix, sizeof kPrefix - 1);
    (void)!write(2, g_faultCase, strnlen(g_faultCase, sizeof g_faultCase));
    (void)!write(2, "\n", 1);
    ::signal(signal, SIG_DFL);
    // With the default action restored, the signal ends the process as it would have without this
    // handler, so the test runner still sees a crash.
    raise(signal);
}
#endif

}  // namespace

// Keeps a copy cut to 511 characters and a NUL. Call it before each case, as the text stays until
// the next call.
void NameTheCaseOnFault(const std::string& description) {
    std::snprintf(g_faultCase, sizeof g_faultCase, "%s", description.c_str());
#ifndef _WIN32
    // A function-local static is initialised once, so the handlers are installed on the first call
    // and later calls only change the text.
    static const bool installed = [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = ReportFault;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, nullptr);
        sigaction(SIGBUS, &action, nullptr);
        return true;
    }();
    (void)installed;
#endif
}

const char* GuardSideName(GuardSide side) { return side == GuardSide::kAfter ? "page after" : "page before"; }

// Maps the data rounded up to whole pages plus one guard page. With 4096-byte pages, 5000 bytes
// take 2 data pages and 12288 bytes in all. For kAfter the guard starts at 8192 and the data at
// 3192, so its last byte touches the guard; otherwise the data starts at 4096, right behind the
// guard.
GuardedBlock::GuardedBlock(std::size_t bytes, GuardSide side) : size_(bytes) {
    const std::size_t page = PageSize();
    const std::size_t dataPages = (bytes + page - 1) / page;
    mappingBytes_ = (dataPages + 1) * page;
    mapping_ = MapReadWrite(mappingBytes_);
    if (mapping_ == nullptr) throw std::bad_alloc();
    uint8_t* base = static_cast<uint8_t*>(mapping_);
    uint8_t* guard;
    if (side == GuardSide::kAfter) {
        guard = base + dataPages * page;
        data_ = guard - bytes;
    } else {
        guard = base;
        data_ = base + page;
    }
    // The destructor doesn't run when a constructor throws, so the mapping must be released here.
    if (!MakeInaccessible(guard, page)) {
        Unmap(mapping_, mappingBytes_);
        throw std::runtime_error("cannot protect a guard page");
    }
}

GuardedBlock::~GuardedBlock() { Unmap(mapping_, mappingBytes_); }

// A pitch of 0 in the geometry means packed rows: the width for luma, half of it rounded up for
// chroma. The same geometry and seed give the same contents again.
GuardedFrames::GuardedFrames(const Geometry& geometry, GuardSide side, uint32_t seed)
    : width_(geometry.width),
      height_(geometry.height),
      pitchY_(geometry.pitchY != 0 ? geometry.pitchY : geometry.width),
      pitchUV_(geometry.pitchUV != 0 ? geometry.pitchUV : (geometry.width + 1) / 2),
      params_(sizeof(TransParams), side) {
    std::mt19937 rng(seed);
    const std::size_t lumaBytes = static_cast<std::size_t>(pitchY_) * height_;
    const std::size_t chromaBytes = static_cast<std::size_t>(pitchUV_) * ((height_ + 1) / 2);
    for (int f = 0; f < 3; ++f) {
        for (int p = 0; p < 3; ++p) {
            // Separate blocks keep an overrun of one plane from landing unnoticed in the next.
            planes_.push_back(std::make_unique<GuardedBlock>(p == 0 ? lumaBytes : chromaBytes, side));
            FillRandom(planes_.back()->data(), planes_.back()->size(), rng);
        }
        records_.push_back(std::make_unique<GuardedBlock>(sizeof(TransFrame), side));
        TransFrame* record = Record(static_cast<Frame>(f));
        std::memset(record, 0, sizeof *record);
        // Random values here let a render function that clears the reserved fields be noticed when
        // the record bytes are compared.
        record->reserved0 = static_cast<uint32_t>(rng());
        record->reserved1 = static_cast<uint32_t>(rng());
        record->planeY = Plane(static_cast<Frame>(f), 0);
        record->planeU = Plane(static_cast<Frame>(f), 1);
        record->planeV = Plane(static_cast<Frame>(f), 2);
        if (f == kDestination) {
            record->width = width_;
            record->height = height_;
            record->pitchY = pitchY_;
            record->pitchUV = pitchUV_;
        } else {
            // Reading these instead of the destination's would run off the
            // planes into the guard pages.
            record->width = width_ * 2 + 1;
            record->height = height_ + 3;
            record->pitchY = pitchY_ * 2 + 1;
            record->pitchUV = pitchUV_ * 2 + 1;
        }
    }
    // This leaves arbitrary bits in duration and position, so a caller must set both before
    // rendering.
    FillRandom(params_.data(), params_.size(), rng);
}

// Joins Y, U and V in that order, with the row padding included; SetBytes expects the same layout
// and length.
std::vector<uint8_t> GuardedFrames::Bytes(Frame frame) const {
    std::vector<uint8_t> bytes;
    for (int p = 0; p < 3; ++p) bytes.insert(bytes.end(), Plane(frame, p), Plane(frame, p) + PlaneBytes(p));
    return bytes;
}

void GuardedFrames::SetBytes(Frame frame, const std::vector<uint8_t>& bytes) {
    std::size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        std::memcpy(Plane(frame, p), bytes.data() + at, PlaneBytes(p));
        at += PlaneBytes(p);
    }
}

// The timing record comes last, and CheckFootprint relies on that to find `position` by counting
// back from the end.
std::vector<uint8_t> GuardedFrames::RecordBytes() {
    std::vector<uint8_t> bytes;
    for (const auto& record : records_) bytes.insert(bytes.end(), record->data(), record->data() + record->size());
    bytes.insert(bytes.end(), params_.data(), params_.data() + params_.size());
    return bytes;
}

// Returns an empty string when the footprint holds, otherwise a description of the first fault
// found. The second run starts from the complement of the first destination, so a byte that comes
// out equal was written and one that was left alone still differs: 0x5A and 0xA5 both become 0x10
// if written, and stay as they were if not.
std::string CheckFootprint(TransRenderProc render, const Footprint& footprint, const Geometry& geometry,
                           GuardSide side, double duration, double position, bool inContract) {
    // Derived from the case alone, so a failing case repeats with the same bytes.
    const uint32_t seed = static_cast<uint32_t>(geometry.width * 7919 + geometry.height * 104729 + geometry.pitchY * 31 +
                                                geometry.pitchUV + (side == GuardSide::kAfter ? 0 : 17));
    GuardedFrames frames(geometry, side, seed);
    frames.params()->duration = duration;
    frames.params()->position = position;

    const std::vector<uint8_t> a = frames.Bytes(GuardedFrames::kFrameA);
    const std::vector<uint8_t> b = frames.Bytes(GuardedFrames::kFrameB);
    const std::vector<uint8_t> first = frames.Bytes(GuardedFrames::kDestination);
    std::vector<uint8_t> second(first);
    for (uint8_t& byte : second) byte = static_cast<uint8_t>(~byte);
    const std::vector<uint8_t> records = frames.RecordBytes();
    // `position` is the last field of the timing record, the last 8 bytes.
    const std::size_t positionAt = records.size() - sizeof(TransParams) + offsetof(TransParams, position);

    std::vector<uint8_t> outputs[2];
    std::vector<uint8_t> recordsAfter[2];
    for (int run = 0; run < 2; ++run) {
        frames.SetBytes(GuardedFrames::kDestination, run == 0 ? first : second);
        // The previous run may have stored a new position, and both runs must start from the same
        // one.
        frames.params()->position = position;
        // Both runs need the same random sequence; otherwise different draws would look like a
        // dependence on the destination.
        OnFreshThread([&] { render(frames.destination(), frames.frameA(), frames.frameB(), frames.params()); });
        outputs[run] = frames.Bytes(GuardedFrames::kDestination);
        recordsAfter[run] = frames.RecordBytes();

        if (frames.Bytes(GuardedFrames::kFrameA) != a) return "frame A was written";
        if (frames.Bytes(GuardedFrames::kFrameB) != b) return "frame B was written";
        for (std::size_t i = 0; i < records.size(); ++i) {
            const bool isPosition = i >= positionAt && i < positionAt + sizeof(double);
            if (isPosition && footprint.writesPosition) continue;
            if (recordsAfter[run][i] != records[i]) {
                std::ostringstream out;
                out << (isPosition ? "position" : "a record byte") << " was written (byte " << i << " of the records)";
                return out.str();
            }
        }
    }
    if (recordsAfter[0] != recordsAfter[1]) return "the stored position depends on the destination's contents";
    // Outside the contract only the sources, the records and the absence of faults are checked,
    // not which destination bytes were written.
    if (!inContract) return {};

    std::size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        const int32_t pitch = p == 0 ? frames.pitchY() : frames.pitchUV();
        const int32_t columns = p == 0 ? frames.width() : (frames.width() + 1) / 2;
        // `o` restarts with each plane while `at` runs on through the joined bytes. With a pitch
        // of 8, offset 19 is row 2, column 3.
        for (std::size_t o = 0; o < frames.PlaneBytes(p); ++o, ++at) {
            const int32_t row = static_cast<int32_t>(o / pitch);
            const int32_t column = static_cast<int32_t>(o % pitch);
            const bool inPicture = column < columns;
            const bool written = outputs[0][at] == outputs[1][at];
            // Excludes `written`, because the two starting values of a byte are complements and
            // never equal.
            const bool kept = outputs[0][at] == first[at] && outputs[1][at] == second[at];
            const char* fault = nullptr;
            // Picture bytes must be written in both cases. Padding depends on the footprint:
            // either it equals frame A at the same offset, which works because all frames share
            // one plane layout, or it is untouched in both runs.
            if (inPicture && !written) {
                fault = "not written, or written from the destination's own contents";
            } else if (!inPicture && footprint.writesRowPadding && !(written && outputs[0][at] == a[at])) {
                fault = "padding not copied from frame A";
            } else if (!inPicture && !footprint.writesRowPadding && !kept) {
                fault = "padding written";
            }
            if (fault != nullptr) {
                std::ostringstream out;
                out << kPlaneNames[p] << " row " << row << " column " << column << ": " << fault;
                return out.str();
            }
        }
    }
    return {};
}

}  // namespace segue_test
