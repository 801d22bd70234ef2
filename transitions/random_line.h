// Internals of "h_random_line" and "v_random_line" that tests reach directly.
#ifndef SEGUE_TRANSITIONS_RANDOM_LINE_H
#define SEGUE_TRANSITIONS_RANDOM_LINE_H

#include <cstddef>
#include <cstdint>

namespace segue {

// Bytes of the column table for `pitchY` entries of 4 bytes, where no size
// may exceed `maxBytes` (the renderer passes SIZE_MAX). Throws std::bad_alloc
// when the size is not representable; a negative pitchY counts as such, so
// that it can neither wrap into a huge size nor leave columns without entries.
std::size_t ColumnTableBytes(int32_t pitchY, std::size_t maxBytes);

}  // namespace segue

#endif
