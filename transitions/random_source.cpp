// A linear congruential generator of our own rather than the C library's
// rand(): the host may use rand() itself, and some C libraries share its
// state across threads, which would make the line patterns depend on what
// other threads do.
#include "transitions/random_source.h"

namespace segue {

namespace {
// Constant-initialised, so loading the library runs no code for it.
thread_local uint32_t g_state = 1;
}  // namespace

int32_t NextRandom() {
    g_state = g_state * 214013u + 2531011u;  // wraps modulo 2^32
    return static_cast<int32_t>((g_state >> 16) & 0x7FFFu);
}

}  // namespace segue
