// Loads a built plug-in the way a host does and resolves its entry points.
#ifndef SEGUE_TESTS_SUPPORT_PLUGIN_LOADER_H
#define SEGUE_TESTS_SUPPORT_PLUGIN_LOADER_H

#include <string>

#include "interface/trans_api.h"

namespace segue_test {

class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& path = SEGUE_PLUGIN_PATH);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    void* Symbol(const char* name) const;
    // True when `address` lies in this library's own image.
    bool Holds(const void* address) const;
#ifdef _WIN32
    // Resolves an export by its ordinal, as some hosts do.
    void* SymbolByOrdinal(unsigned ordinal) const;
#endif

    GetTransTypeProc getTransType = nullptr;
    GetTransCountProc getTransCount = nullptr;
    GetTransInfoProc getTransInfo = nullptr;

private:
    void Open(const std::string& path);

    std::string path_;
    void* handle_ = nullptr;
    std::string error_;
};

// A name or identity text of the table as ASCII, '?' for any other code
// unit. The tests' own, so that a host's conversion is checked against it.
std::string Narrow(const TransChar16* text);

}  // namespace segue_test

#endif
