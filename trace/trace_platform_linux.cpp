// The trace sink's platform services on Linux: the library is loaded through
// /proc/self/fd, which other POSIX systems lack (they build
// trace_platform_none.cpp, with tracing off).
#include "trace/trace_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

namespace segue {
namespace trace_platform {

bool TempDirectory(wchar_t* buffer, std::size_t capacity) {
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || directory[0] != '/') directory = "/tmp";
    std::mbstate_t state{};
    const char* source = directory;
    const std::size_t length = std::mbsrtowcs(buffer, &source, capacity, &state);
    // (size_t)-1: a byte sequence the locale cannot read. A source still set:
    // the text filled the buffer before its terminator.
    if (length == static_cast<std::size_t>(-1) || source != nullptr) return false;
    if (buffer[length - 1] == L'/') return true;
    if (length + 2 > capacity) return false;
    buffer[length] = L'/';
    buffer[length + 1] = L'\0';
    return true;
}

namespace {

// The library is loaded under the name /proc/self/fd/N, and the dynamic
// loader treats a later load of that same name as the same library. Keeping
// the descriptor open for as long as the library is loaded stops the number N
// from being reused for another file meanwhile.
struct LoadedLibrary {
    void* handle;
    int fd;
};

}  // namespace

LibraryHandle LoadLibraryFile(const wchar_t* path) {
    char narrow[PATH_MAX];
    std::mbstate_t state{};
    const wchar_t* source = path;
    const std::size_t length = std::wcsrtombs(narrow, &source, sizeof narrow, &state);
    if (length == static_cast<std::size_t>(-1) || source != nullptr) return nullptr;

    // The temporary directory is usually shared and writable by everyone, so
    // only a file that nobody but this user could have put there or changed
    // is run: a regular file, not reached through a symbolic link, owned by
    // the effective user and writable by neither group nor others. The checks
    // are made on the open descriptor and the library is loaded through that
    // same descriptor, so the file cannot be swapped in between. O_NONBLOCK
    // keeps a FIFO planted under the name from stalling the open.
    const int fd = open(narrow, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    const bool safe = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                      (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    void* handle = nullptr;
    if (safe) {
        char descriptorPath[32];
        std::snprintf(descriptorPath, sizeof descriptorPath, "/proc/self/fd/%d", fd);
        handle = dlopen(descriptorPath, RTLD_NOW | RTLD_LOCAL);
    }
    LoadedLibrary* loaded = handle != nullptr ? new (std::nothrow) LoadedLibrary{handle, fd} : nullptr;
    if (loaded == nullptr) {
        if (handle != nullptr) dlclose(handle);
        close(fd);
    }
    return loaded;
}

Procedure FindProcedure(LibraryHandle library, const char* name) {
    // dlsym with a null handle would search every loaded module.
    if (library == nullptr) return nullptr;
    return reinterpret_cast<Procedure>(dlsym(static_cast<LoadedLibrary*>(library)->handle, name));
}

void ReleaseLibrary(LibraryHandle library) {
    if (library == nullptr) return;
    LoadedLibrary* loaded = static_cast<LoadedLibrary*>(library);
    dlclose(loaded->handle);
    close(loaded->fd);
    delete loaded;
}

void WideToNarrow(const wchar_t* text, char* buffer, std::size_t capacity) {
    std::mbstate_t state{};
    const wchar_t* source = text;
    std::wcsrtombs(buffer, &source, capacity, &state);
}

}  // namespace trace_platform
}  // namespace segue
