// Diagnostic messages for an optional trace library.
#ifndef SEGUE_TRACE_TRACE_SINK_H
#define SEGUE_TRACE_TRACE_SINK_H

#include "trace/trace_library_api.h"
#include "trace/trace_platform.h"

namespace segue {

// Holds one library loaded from the temporary-files directory for as long as
// the holder lives.
class TraceLibrary {
public:
    // Loads `fileName` from the temporary-files directory. The handle stays
    // null when the directory is unknown, the path would not fit in 260 wide
    // characters, or the file is absent or cannot be loaded.
    explicit TraceLibrary(const wchar_t* fileName);
    ~TraceLibrary();
    TraceLibrary(const TraceLibrary&) = delete;
    TraceLibrary& operator=(const TraceLibrary&) = delete;

    trace_platform::LibraryHandle handle() const { return handle_; }

private:
    trace_platform::LibraryHandle handle_ = nullptr;
};

// The trace library's entry point, or null when tracing is off. The first call
// in the process loads "Quillon.Dll" and looks the entry point up; later calls
// give that same result, and the library is released when this library is
// unloaded.
FerruleTraceProcType GetTraceEntry();

// Formats a wide printf-style message and hands it to the trace library, if
// one was found at the first message of the process. When none was found the
// message is not even formatted.
void TraceMessage(const wchar_t* format, ...);

}  // namespace segue

#endif
