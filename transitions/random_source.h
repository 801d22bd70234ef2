// The library's own per-thread random source.
#ifndef SEGUE_TRANSITIONS_RANDOM_SOURCE_H
#define SEGUE_TRANSITIONS_RANDOM_SOURCE_H

#include <cstdint>

namespace segue {

// Advances the calling thread's state by one step and returns a value
// 0 .. 32767. Each thread has its own sequence, starting from state 1 at its
// first draw; nothing resets or reseeds it.
int32_t NextRandom();

// out[0 .. n - 1] = the values of n calls of NextRandom, reaching the
// thread's state once rather than per value.
void NextRandoms(int32_t* out, int32_t n);

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
// A WebAssembly build without threads has one sequence per instance: this
// replaces its state and returns the one it had, so that tests can run code
// from a fresh thread's state (kFreshRandomState) and come back.
constexpr uint32_t kFreshRandomState = 1;
uint32_t ExchangeRandomState(uint32_t state);
#endif

}  // namespace segue

#endif
