// The library's random state is per thread and never reset, so a test that
// needs the sequence from its start runs on a thread of its own.
#ifndef SEGUE_TESTS_SUPPORT_FRESH_THREAD_H
#define SEGUE_TESTS_SUPPORT_FRESH_THREAD_H

#include <thread>

namespace segue_test {

template <typename Body>
void OnFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

}  // namespace segue_test

#endif
