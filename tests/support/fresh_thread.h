// The library's random state is per thread and never reset, so a test that
// needs the sequence from its start runs on a thread of its own.
#ifndef SEGUE_TESTS_SUPPORT_FRESH_THREAD_H
#define SEGUE_TESTS_SUPPORT_FRESH_THREAD_H

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#include "transitions/random_source.h"
#else
#include <thread>
#endif

namespace segue_test {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
// Without threads: the body runs from a fresh thread's random state, and
// the caller's state is put back after it.
template <typename Body>
void OnFreshThread(Body body) {
    const uint32_t caller = segue::ExchangeRandomState(segue::kFreshRandomState);
    body();
    segue::ExchangeRandomState(caller);
}
#else
template <typename Body>
void OnFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}
#endif

}  // namespace segue_test

#endif
