// A trace library for the concurrency test, installed as "Quillon.Dll": it
// counts the messages delivered on each thread and folds their text into a
// per-thread digest, which the thread that rendered reads back.
#include <cstdint>

#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint64_t kDigestStart = 14695981039346656037ull;
thread_local uint64_t t_count = 0;
thread_local uint64_t t_digest = kDigestStart;

}  // namespace

RECORDER_EXPORT int32_t FerruleTraceProc(int32_t, int32_t, const char* text, int32_t, int32_t) {
    ++t_count;
    for (; *text != 0; ++text) t_digest = (t_digest ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
    t_digest = (t_digest ^ 0xFFu) * 1099511628211ull;  // message boundary
    return 0;
}

RECORDER_EXPORT uint64_t TraceRecorderThreadCount() { return t_count; }
RECORDER_EXPORT uint64_t TraceRecorderThreadDigest() { return t_digest; }
