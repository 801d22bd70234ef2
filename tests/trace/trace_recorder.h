// Helpers for tests that watch what reaches a trace library: a fresh child
// process per case (the sink looks for its library once per process), a
// private temporary-files directory, and the record that the test trace
// library "Quillon.Dll" writes there.
#ifndef SEGUE_TESTS_TRACE_TRACE_RECORDER_H
#define SEGUE_TESTS_TRACE_TRACE_RECORDER_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/plugin_loader.h"

namespace segue_test {

// Runs `body` in a new process of this test binary. The calling test fails
// unless the child ends normally without a failure of its own; the child's
// failures are shown with its output.
void InChildProcess(const std::function<void()>& body);

struct TraceCall {
    int32_t kind;
    int32_t reserved1;
    int32_t reserved2;
    int32_t reserved3;
    std::string text;
};

// What the test trace library recorded, in order of events.
struct TraceLog {
    int loads = 0;
    int lookups = 0;
    int unloads = 0;
    std::vector<TraceCall> calls;
    std::vector<std::string> events;  // "load", "lookup", "call", "unload"
};

// A private directory with a subdirectory that TMPDIR points at while the
// object lives; removed with everything in it at the end.
class TraceDirectory {
public:
    TraceDirectory();
    ~TraceDirectory();
    TraceDirectory(const TraceDirectory&) = delete;
    TraceDirectory& operator=(const TraceDirectory&) = delete;

    // Outside the temporary-files directory.
    const std::string& root() const { return root_; }
    const std::string& tmpdir() const { return tmpdir_; }
    std::string TraceFile() const { return tmpdir_ + "/Quillon.Dll"; }

    // Copies the test trace library `built` to "Quillon.Dll" in TMPDIR.
    void Install(const char* built = QUILLON_RECORDER_PATH, mode_t mode = 0755) const;

    // The record written into `directory` (TMPDIR by default).
    TraceLog ReadLog(const std::string& directory = {}) const;

private:
    std::string root_;
    std::string tmpdir_;
    std::string previousTmpdir_;
    bool hadTmpdir_ = false;
};

void CopyFile(const char* from, const std::string& to, mode_t mode);

// True when the library at `path` is loaded in this process.
bool IsLoaded(const std::string& path);

// Renders one frame of "drop_bounce" through the plug-in's table, as a host
// does; returns the position stored back into the timing record.
double RenderDropBounceFrame(const LoadedPlugin& plugin, int32_t width, int32_t height, double duration,
                             double position);

}  // namespace segue_test

#endif
