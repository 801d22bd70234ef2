// The library's own per-thread random source.
#ifndef SEGUE_TRANSITIONS_RANDOM_SOURCE_H
#define SEGUE_TRANSITIONS_RANDOM_SOURCE_H

#include <cstdint>

namespace segue {

// Advances the calling thread's state and returns a value 0 .. 32767.
int32_t NextRandom();

}  // namespace segue

#endif
