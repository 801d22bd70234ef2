// The few operating-system services the trace sink needs, behind one small
// interface so that each platform supplies its own file beside the sink.
#ifndef SEGUE_TRACE_TRACE_PLATFORM_H
#define SEGUE_TRACE_TRACE_PLATFORM_H

#include <cstddef>

namespace segue {
namespace trace_platform {

// A loaded library, or null.
using LibraryHandle = void*;
// An entry point as the platform gives it; cast to its real type to call it.
using Procedure = void (*)();

// Writes the user's temporary-files directory, ending in a path separator and
// terminated, into `buffer`, which has room for `capacity` wide characters,
// terminator included. Returns false when the directory cannot be found or
// does not fit; the buffer may then hold anything within its capacity.
bool TempDirectory(wchar_t* buffer, std::size_t capacity);

// Loads the library at the full path `path`. Gives null when it cannot be
// loaded, and also when the file is not one that this process may safely run
// code from.
LibraryHandle LoadLibraryFile(const wchar_t* path);

// The entry point `name` of `library`, or null when there is none. A null
// library finds nothing.
Procedure FindProcedure(LibraryHandle library, const char* name);

// Undoes LoadLibraryFile. A null library is ignored.
void ReleaseLibrary(LibraryHandle library);

// Converts the terminated wide text `text`, terminator included, into the
// narrow code page in use, writing at most `capacity` bytes into `buffer`.
// Only whole characters are written; a text that does not fit, or that holds
// a character the code page lacks, is cut short and its terminator may be
// missing, so callers pass a zero-filled buffer larger than `capacity`.
void WideToNarrow(const wchar_t* text, char* buffer, std::size_t capacity);

}  // namespace trace_platform
}  // namespace segue

#endif
