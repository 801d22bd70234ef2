// The three exported entry points and the constant table they answer from.
#include "interface/trans_api.h"

#include <cstddef>

#include "transitions/renderers.h"

// The host was built apart from us and meets us only in these bytes.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(TransFrame) == 36, "TransFrame layout");
// With 4-byte pointers nothing needs padding: the planes sit at 4, 8 and 12, and nine 4-byte slots
// make the 36 bytes checked above.
static_assert(offsetof(TransFrame, reserved0) == 0, "TransFrame layout");
static_assert(offsetof(TransFrame, planeY) == 4, "TransFrame layout");
static_assert(offsetof(TransFrame, planeU) == 8, "TransFrame layout");
static_assert(offsetof(TransFrame, planeV) == 12, "TransFrame layout");
static_assert(offsetof(TransFrame, reserved1) == 16, "TransFrame layout");
static_assert(offsetof(TransFrame, width) == 20, "TransFrame layout");
static_assert(offsetof(TransFrame, height) == 24, "TransFrame layout");
static_assert(offsetof(TransFrame, pitchY) == 28, "TransFrame layout");
static_assert(offsetof(TransFrame, pitchUV) == 32, "TransFrame layout");
static_assert(offsetof(TransInfo, reserved0) == 0, "TransInfo layout");
static_assert(offsetof(TransInfo, name) == 4, "TransInfo layout");
// The name runs from 4 to 132, which is 128 bytes or 64 UTF-16 units, terminator included.
static_assert(offsetof(TransInfo, render) == 132, "TransInfo layout");
static_assert(offsetof(TransInfo, reserved1) == 136, "TransInfo layout");
static_assert(offsetof(TransInfo, id) == 140, "TransInfo layout");
static_assert(sizeof(TransInfo) == 396, "TransInfo layout");
#else
// This branch takes every pointer size but 4 bytes, so anything other than 8 has to stop the build
// here.
static_assert(sizeof(void*) == 8, "only 32- and 64-bit platforms are laid out");
static_assert(offsetof(TransFrame, planeY) == 8, "TransFrame layout");
static_assert(offsetof(TransFrame, reserved1) == 32, "TransFrame layout");
static_assert(offsetof(TransFrame, width) == 36, "TransFrame layout");
static_assert(offsetof(TransFrame, pitchUV) == 48, "TransFrame layout");
// pitchUV ends at 52, and the 8-byte alignment of the plane pointers rounds the size up to 56.
static_assert(sizeof(TransFrame) == 56, "TransFrame layout");
// The name ends at 132 as before, but an 8-byte pointer must start on a multiple of 8, hence four
// bytes of padding.
static_assert(offsetof(TransInfo, render) == 136, "TransInfo layout");
static_assert(offsetof(TransInfo, reserved1) == 144, "TransInfo layout");
static_assert(offsetof(TransInfo, id) == 148, "TransInfo layout");
static_assert(sizeof(TransInfo) == 408, "TransInfo layout");
#endif
// Checked outside the branches because these offsets must be the same for both pointer sizes.
static_assert(offsetof(TransParams, duration) == 208, "TransParams layout");
static_assert(offsetof(TransParams, position) == 216, "TransParams layout");
static_assert(sizeof(TransParams) == 224, "TransParams layout");
static_assert(sizeof(TransChar16) == 2, "UTF-16 code units");

namespace {

// Aggregate initialisation from string literals zero-fills the rest of each
// field, and constexpr keeps the table out of any run-time initialiser.
constexpr TransInfo kTransitions[] = {
    {0, u"fade", segue::RenderFade, 0, u"7C30A9E2-41B8-4e1a-9F6D-52A0C7D3B814"},
    {0, u"wave", segue::RenderWave, 0, u"E5127B3F-8D04-4739-B2E1-0F6C9A4D2357"},
    {0, u"h_random_line", segue::RenderHRandomLine, 0, u"3F9D0E61-C7A2-4b5e-91C4-A83E6F205D9B"},
    {0, u"v_random_line", segue::RenderVRandomLine, 0, u"D80B4A27-5E93-4c6f-A7F0-1B92E8C4630A"},
    {0, u"drop_bounce", segue::RenderDropBounce, 0, u"61A7E3C9-0B5D-4d27-8E3A-C4F19B7D0E52"},
};

// Taken from the array itself, so the reported count and the bounds check below follow the table.
constexpr int32_t kTransitionCount = static_cast<int32_t>(sizeof kTransitions / sizeof kTransitions[0]);
// Adding or removing a row stops the build until this number is changed too.
static_assert(kTransitionCount == 5, "five transitions");

constexpr char kTransType[] = "fade type";

}  // namespace

extern "C" {

TRANS_EXPORT const char* GetTransType(void) { return kTransType; }

TRANS_EXPORT int32_t GetTransCount(void) { return kTransitionCount; }

// The record returned lies in the library's constant data: the caller must not free or write it,
// and it is gone once the library is unloaded.
TRANS_EXPORT const TransInfo* GetTransInfo(int32_t index) {
    // With five rows, 0 to 4 are valid, while -1 and 5 give null.
    if (index < 0 || index >= kTransitionCount) return nullptr;
    return &kTransitions[index];
}

}  // extern "C"
