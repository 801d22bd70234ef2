/*
 * Opens a shared library with LoadLibraryW on Windows or dlopen elsewhere, and looks up its three
 * entry points once, in the constructor. A failed load leaves the handle null and a message in
 * error_; later symbol lookups then give null. The library stays open until the destructor, so
 * pointers obtained from it must not be used after the object is gone.
 */
#include "support/plugin_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#endif

namespace segue_test {

LoadedPlugin::LoadedPlugin(const std::string& path) : path_(path) {
    Open(path);
    if (handle_ == nullptr) return;
    getTransType = reinterpret_cast<GetTransTypeProc>(Symbol("GetTransType"));
    getTransCount = reinterpret_cast<GetTransCountProc>(Symbol("GetTransCount"));
    getTransInfo = reinterpret_cast<GetTransInfoProc>(Symbol("GetTransInfo"));
}

#ifdef _WIN32

namespace {

std::wstring Widen(const std::string& text) {
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (count <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], count);
    // The length of -1 makes the count include the terminating zero: "abc" gives 4, trimmed here
    // to 3.
    wide.resize(static_cast<std::size_t>(count) - 1);
    return wide;
}

void* Address(FARPROC proc) { return reinterpret_cast<void*>(proc); }

}  // namespace

void LoadedPlugin::Open(const std::string& path) {
    handle_ = LoadLibraryW(Widen(path).c_str());
    if (handle_ == nullptr) {
        error_ = "LoadLibraryW failed with error " + std::to_string(GetLastError()) + ": " + path;
    }
}

LoadedPlugin::~LoadedPlugin() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* LoadedPlugin::Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return Address(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

bool LoadedPlugin::Holds(const void* address) const {
    HMODULE module = nullptr;
    // The unchanged-refcount flag keeps this query from taking a module reference that would need
    // its own FreeLibrary.
    return handle_ != nullptr &&
           GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module) &&
           module == static_cast<HMODULE>(handle_);
}

void* LoadedPlugin::SymbolByOrdinal(unsigned ordinal) const {
    if (handle_ == nullptr) return nullptr;
    return Address(GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

#else

void LoadedPlugin::Open(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // Reading dlerror clears it, so the message is fetched once and kept.
        const char* message = dlerror();
        error_ = message != nullptr ? message : "dlopen failed";
    }
}

LoadedPlugin::~LoadedPlugin() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedPlugin::Symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

// dladdr names the file mapped at the address, and equivalent compares file identity, so a
// relative path_ still matches an absolute name. With the error_code overload, a file that cannot
// be examined gives false instead of an exception.
bool LoadedPlugin::Holds(const void* address) const {
    Dl_info info;
    std::error_code error;
    return handle_ != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
           std::filesystem::equivalent(info.dli_fname, path_, error);
}

#endif

std::string Narrow(const TransChar16* text) {
    std::string out;
    // The test comes before the cast, so 0x00E9 becomes '?' and a surrogate pair becomes two.
    for (; *text != 0; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
    return out;
}

}  // namespace segue_test
