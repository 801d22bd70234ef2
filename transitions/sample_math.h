// Helpers shared by every renderer: rounding to whole numbers and sample
// addressing.
#ifndef SEGUE_TRANSITIONS_SAMPLE_MATH_H
#define SEGUE_TRANSITIONS_SAMPLE_MATH_H

#include <cstddef>
#include <cstdint>

// Every real operation must be one IEEE double operation, rounded once. x87
// maths on 32-bit x86 keeps extended precision and would round differently
// (cmake/SegueCompileFlags.cmake adds -msse2 -mfpmath=sse).
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit x86 builds need SSE2 double maths (-msse2 -mfpmath=sse)"
#endif

namespace segue {

constexpr double kPi = 3.141592653589793;

// Adds 0.5 and truncates toward zero, so -0.7 becomes 0. Where the truncated
// value does not fit a signed 32-bit integer (NaN included) the result is
// INT32_MIN, which is what x86's truncating conversion gives, instead of
// undefined behaviour.
inline int32_t RoundToInt(double value) {
    const double shifted = value + 0.5;
    if (shifted > -2147483649.0 && shifted < 2147483648.0) return static_cast<int32_t>(shifted);
    return INT32_MIN;
}

// Byte offset of luma sample (y, x). Wider than int32 so that no frame the
// host can address overflows.
inline std::ptrdiff_t LumaOffset(int32_t y, int32_t x, int32_t pitchY) {
    return static_cast<std::ptrdiff_t>(y) * pitchY + x;
}

// Byte offset of the chroma sample that covers luma sample (y, x).
inline std::ptrdiff_t ChromaOffset(int32_t y, int32_t x, int32_t pitchUV) {
    return static_cast<std::ptrdiff_t>(y / 2) * pitchUV + x / 2;
}

inline bool TakesChroma(int32_t y, int32_t x) { return (y % 2 == 0) && (x % 2 == 0); }

// Rows in a chroma plane of a frame `height` luma rows high.
inline int32_t ChromaRows(int32_t height) { return height / 2 + height % 2; }

}  // namespace segue

#endif
