// A linear congruential generator of our own rather than the C library's
// rand(): the host may use rand() itself, and some C libraries share its
// state across threads, which would make the line patterns depend on what
// other threads do.
#include "transitions/random_source.h"

namespace segue {

namespace {
// Constant-initialised, so loading the library runs no code for it. A
// WebAssembly module without threads runs one thread per instance, and there
// thread_local would need atomics once bulk memory is on.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
uint32_t g_state = 1;
#else
thread_local uint32_t g_state = 1;
#endif
}  // namespace

namespace {
inline int32_t Step(uint32_t& state) {
    state = state * 214013u + 2531011u;  // wraps modulo 2^32
    return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}
}  // namespace

int32_t NextRandom() { return Step(g_state); }

void NextRandoms(int32_t* out, int32_t n) {
    uint32_t state = g_state;
    for (int32_t i = 0; i < n; ++i) out[i] = Step(state);
    g_state = state;
}

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
uint32_t ExchangeRandomState(uint32_t state) {
    const uint32_t old = g_state;
    g_state = state;
    return old;
}
#endif

}  // namespace segue
