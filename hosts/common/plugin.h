// Loading a transition plug-in by path and reading its table, as any host of
// the interface in interface/trans_api.h does.
#ifndef SEGUE_HOSTS_COMMON_PLUGIN_H
#define SEGUE_HOSTS_COMMON_PLUGIN_H

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "interface/trans_api.h"

namespace segue_host {

struct Transition {
    int index;
    std::string name;  // UTF-8
    std::string id;    // UTF-8
    TransRenderProc render;
};

class Plugin {
public:
    // Throws HostError when the file can't be loaded, lacks an entry point,
    // or has a table that can't be read.
    explicit Plugin(const std::string& path);

    const std::string& path() const { return path_; }
    const std::string& type() const { return type_; }
    const std::vector<Transition>& transitions() const { return transitions_; }

    // A name from the table, or an index 0 .. count - 1.
    const Transition& Find(const std::string& nameOrIndex) const;

private:
    struct LibraryCloser {
        void operator()(void* handle) const;
    };

    std::string path_;
    std::unique_ptr<void, LibraryCloser> handle_;
    std::string type_;
    std::vector<Transition> transitions_;
};

// The plug-in a host loads when it is given none: $SEGUE_PLUGIN when set and
// not empty; else libsegue.so in the first of `folders` that holds one, each
// relative to the folder of the module holding `address` (a function of the
// host's own; links resolved), or of the running executable when `address`
// is null. When none holds one, the path in the first folder, so that the
// error names where it was looked for.
std::string DefaultPluginPath(const void* address, std::initializer_list<const char*> folders);

// UTF-16 of at most `capacity` code units, NUL-terminated or not, as UTF-8.
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const TransChar16* text, std::size_t capacity);

}  // namespace segue_host

#endif
