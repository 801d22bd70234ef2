// The trace sink's platform services where no safe way to load the trace
// library is known: no temporary directory is found, so tracing stays off.
#include "trace/trace_platform.h"

namespace segue {
namespace trace_platform {

bool TempDirectory(wchar_t*, std::size_t) { return false; }

LibraryHandle LoadLibraryFile(const wchar_t*) { return nullptr; }

Procedure FindProcedure(LibraryHandle, const char*) { return nullptr; }

void ReleaseLibrary(LibraryHandle) {}

void WideToNarrow(const wchar_t*, char* buffer, std::size_t capacity) {
    if (capacity > 0) buffer[0] = '\0';
}

}  // namespace trace_platform
}  // namespace segue
