#include "trace/trace_sink.h"

#include <cstdarg>
#include <cstddef>
#include <cwchar>

namespace segue {

namespace {

constexpr std::size_t kPathChars = 260;
// The directory query leaves one character of the path buffer unused, as the
// Windows query is given it.
constexpr std::size_t kDirectoryChars = kPathChars - 1;
#if !SEGUE_TRACE_OFF
constexpr std::size_t kWideChars = 512;
constexpr std::size_t kNarrowBytes = 4096;
#endif

}  // namespace

TraceLibrary::TraceLibrary(const wchar_t* fileName) {
    wchar_t path[kPathChars] = {};
    if (!trace_platform::TempDirectory(path, kDirectoryChars)) return;
    const std::size_t directoryLength = std::wcslen(path);
    const std::size_t nameLength = std::wcslen(fileName);
    // A directory too long for the name and its terminator loads nothing,
    // rather than a file from some shortened path.
    if (directoryLength + nameLength + 1 > kPathChars) return;
    std::wmemcpy(path + directoryLength, fileName, nameLength);
    handle_ = trace_platform::LoadLibraryFile(path);
}

TraceLibrary::~TraceLibrary() {
    trace_platform::ReleaseLibrary(handle_);
    handle_ = nullptr;
}

FerruleTraceProcType GetTraceEntry() {
    // Function-local statics: built at the first message, never at load time,
    // once even when several threads arrive together, and destroyed in
    // reverse order when this library is unloaded, which releases the trace
    // library.
    static const TraceLibrary library(L"Quillon.Dll");
    static const FerruleTraceProcType entry =
        reinterpret_cast<FerruleTraceProcType>(trace_platform::FindProcedure(library.handle(), "FerruleTraceProc"));
    return entry;
}

#if SEGUE_TRACE_OFF
// A build whose platform never loads a trace library (WebAssembly): nothing
// is formatted, which keeps the C library's printf out of the binary.
void TraceMessage(const wchar_t*, ...) {}
#else
void TraceMessage(const wchar_t* format, ...) {
    const FerruleTraceProcType entry = GetTraceEntry();
    if (entry == nullptr) return;

    wchar_t wide[kWideChars];
    va_list arguments;
    va_start(arguments, format);
    // Negative for a formatting error and for a text longer than the buffer;
    // such a message is dropped rather than delivered in part. The Microsoft
    // C runtime behind MinGW's vswprintf instead fills the whole buffer,
    // unterminated, and returns its length for a text of exactly that many
    // characters, so that length is refused as well.
    const int length = std::vswprintf(wide, kWideChars, format, arguments);
    va_end(arguments);
    if (length <= 0 || static_cast<std::size_t>(length) >= kWideChars) return;

    // Two bytes for each character and two for the terminator; the rest of the
    // zero-filled buffer keeps a shortened conversion terminated.
    char narrow[kNarrowBytes] = {};
    trace_platform::WideToNarrow(wide, narrow, 2 * (static_cast<std::size_t>(length) + 1));
    entry(1, 0, narrow, 0, 0);
}
#endif

}  // namespace segue
