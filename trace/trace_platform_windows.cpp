// The trace sink's platform services on Windows.
#include "trace/trace_platform.h"

#include <windows.h>

#include <climits>

namespace segue {
namespace trace_platform {

bool TempDirectory(wchar_t* buffer, std::size_t capacity) {
    // GetTempPathW gives the length without the terminator when the path
    // fits, the room it would need when it does not (writing nothing), and 0
    // on failure. A path that does not fit must not count as found: the file
    // name appended to an empty buffer would be looked for along the DLL
    // search path.
    const DWORD room = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    const DWORD length = GetTempPathW(room, buffer);
    return length != 0 && length < room;
}

LibraryHandle LoadLibraryFile(const wchar_t* path) {
    // The temporary directory that GetTempPathW gives is the user's own, so
    // unlike on Linux no check of the file's owner is needed.
    return LoadLibraryW(path);
}

Procedure FindProcedure(LibraryHandle library, const char* name) {
    // GetProcAddress with a null module would search the executable.
    if (library == nullptr) return nullptr;
    return reinterpret_cast<Procedure>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void ReleaseLibrary(LibraryHandle library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

void WideToNarrow(const wchar_t* text, char* buffer, std::size_t capacity) {
    const int room = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
    WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, room, nullptr, nullptr);
}

}  // namespace trace_platform
}  // namespace segue
