// A plug-in of the interface that breaks the promises a host must not rely
// on: "throws" throws std::bad_alloc from its render call, as a render may
// when memory runs out, and "writes_nothing" returns without writing a
// sample of the destination.
// Built with SEGUE_CLAIMED_ROWS, its count says that instead of the two rows
// it holds.
#include <new>

#include "interface/trans_api.h"

namespace {

void Throws(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) { throw std::bad_alloc(); }

void WritesNothing(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) {}

const TransInfo kRows[] = {
    {0, u"throws", Throws, 0, u"00000000-0000-0000-0000-000000000001"},
    {0, u"writes_nothing", WritesNothing, 0, u"00000000-0000-0000-0000-000000000002"},
};
constexpr int32_t kRowCount = sizeof kRows / sizeof kRows[0];

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* GetTransType(void) { return "misbehaving type"; }

__attribute__((visibility("default"))) int32_t GetTransCount(void) {
#ifdef SEGUE_CLAIMED_ROWS
    return SEGUE_CLAIMED_ROWS;
#else
    return kRowCount;
#endif
}

__attribute__((visibility("default"))) const TransInfo* GetTransInfo(int32_t index) {
    return index >= 0 && index < kRowCount ? &kRows[index] : nullptr;
}

}  // extern "C"
