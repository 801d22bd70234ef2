// Helpers for tests that watch what reaches a trace library: a fresh child
// process per case (the sink looks for its library once per process), a
// private temporary-files directory, environment variables restored on
// scope exit, and the record that the test trace library "Quillon.Dll"
// writes there.
#ifndef SEGUE_TESTS_SUPPORT_TRACE_DIRECTORY_H
#define SEGUE_TESTS_SUPPORT_TRACE_DIRECTORY_H

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/plugin_loader.h"

namespace segue_test {

#ifdef _WIN32
constexpr char kPathSeparator[] = "\\";
// GetProcAddress runs no code of the DLL, so the test library cannot see it.
constexpr bool kRecordsLookups = false;
#else
constexpr char kPathSeparator[] = "/";
constexpr bool kRecordsLookups = true;
#endif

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

// An environment variable of this process as the system holds it (on Windows
// not the C runtime's copy, which is taken at start-up); nullopt when unset.
std::optional<std::string> ReadVariable(const char* name);
void WriteVariable(const char* name, const std::optional<std::string>& value);

// Restores the variable `name` to what it held at construction, however the
// scope is left (a failed assertion included).
class ScopedVariable {
public:
    explicit ScopedVariable(const char* name) : name_(name), saved_(ReadVariable(name)) {}
    ~ScopedVariable() { WriteVariable(name_.c_str(), saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A private directory with a subdirectory that the temporary-files directory
// points at while the object lives; removed with everything in it at the end.
class TraceDirectory {
public:
    TraceDirectory();
    ~TraceDirectory();
    TraceDirectory(const TraceDirectory&) = delete;
    TraceDirectory& operator=(const TraceDirectory&) = delete;

    // Outside the temporary-files directory.
    const std::string& root() const { return root_; }
    const std::string& tmpdir() const { return tmpdir_; }
    std::string TraceFile() const { return tmpdir_ + kPathSeparator + "Quillon.Dll"; }

    // Copies the test trace library `built` to "Quillon.Dll" in the temporary
    // directory. `mode` applies on POSIX systems only.
    void Install(const char* built = QUILLON_RECORDER_PATH, mode_t mode = 0755) const;

    // The record written into `directory` (the temporary directory by default).
    TraceLog ReadLog(const std::string& directory = {}) const;

private:
    // The variables that name the temporary-files directory, restored last.
    std::deque<ScopedVariable> saved_;
    std::string root_;
    std::string tmpdir_;
};

// Points the temporary-files directory of this process at `directory`: TMPDIR
// on POSIX systems; on Windows TMP and TEMP, which Wine resets from its
// registry when a process starts, so a child process must set them itself.
void UseTemporaryDirectory(const std::string& directory);

// Creates the directory `path`, private to the user; the calling test fails
// otherwise.
void MakeDirectory(const std::string& path);

void CopyFile(const char* from, const std::string& to, mode_t mode);

// True when the library at `path` is loaded in this process.
bool IsLoaded(const std::string& path);

// Renders one frame of "drop_bounce" through the plug-in's table, as a host
// does; returns the position stored back into the timing record.
double RenderDropBounceFrame(const LoadedPlugin& plugin, int32_t width, int32_t height, double duration,
                             double position);

}  // namespace segue_test

#endif
