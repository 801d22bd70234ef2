/*
 * Loads a plug-in library and turns its transition table into UTF-8 records that a host can
 * search. DefaultPluginPath picks a path for a host that was given none; the Plugin constructor
 * opens it, checks the entry points and copies the table, throwing HostError when one of those
 * steps fails; Find then answers from the copy without calling the plug-in. The render pointers
 * still lead into the library, so they may be used only while the Plugin lives.
 */
#include "hosts/common/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hosts/common/host_error.h"

namespace segue_host {

namespace {

// A table larger than this is taken as a broken plug-in rather than read.
constexpr int32_t kMaxTransitions = 4096;
constexpr std::size_t kMaxTypeLength = 256;

// Lead byte first, then six bits per continuation byte: 0x20AC becomes E2 82 AC. Nothing here
// rejects surrogates or codes above 0x10FFFF; Utf16ToUtf8 passes neither.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool ParseIndex(const std::string& text, int& index) {
    // Nine digits at most keep std::stoi within int, so it can't throw. Signs and spaces are
    // refused; leading zeros pass, so "007" is 7.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    index = std::stoi(text);
    return true;
}

std::string FolderOf(const void* address) {
    std::string path;
    if (address == nullptr) {
        std::string self(4096, '\0');
        // readlink adds no terminator and cuts a long path silently, so a result that fills the
        // buffer is dropped and the folder becomes ".".
        ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
        if (length > 0 && static_cast<std::size_t>(length) < self.size()) path.assign(self.data(), length);
    } else {
        Dl_info info;
        if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) path = info.dli_fname;
        // A module loaded through a link (a folder of links that a
        // framework searches) keeps its plug-in beside the file itself.
        char* real = realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            path = real;
            std::free(real);
        }
    }
    // "/usr/lib/x.so" gives "/usr/lib" and "/x.so" gives "/"; an empty path, left by a failed
    // lookup, gives ".".
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::string Utf16ToUtf8(const TransChar16* text, std::size_t capacity) {
    std::string out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        uint32_t unit = text[i];
        // The bound on i + 1 comes before the read, so a high half in the last unit falls through
        // to U+FFFD. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::string DefaultPluginPath(const void* address, std::initializer_list<const char*> folders) {
    const char* named = std::getenv("SEGUE_PLUGIN");
    if (named != nullptr && named[0] != '\0') return named;
    const std::string base = FolderOf(address);
    std::string first;
    for (const char* folder : folders) {
        std::string candidate = base + "/" + folder + "/libsegue.so";
        if (first.empty()) first = candidate;
        // Existence is enough here: an unreadable file is still chosen, and the constructor then
        // reports why it can't be loaded.
        if (access(candidate.c_str(), F_OK) == 0) return candidate;
    }
    return first.empty() ? base + "/libsegue.so" : first;
}

Plugin::Plugin(const std::string& path) : path_(path) {
    // Without a slash dlopen would search the system's library paths; the
    // user named a file.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    if (access(file.c_str(), R_OK) != 0)
        throw HostError("cannot load plug-in " + path + ": " + std::strerror(errno));
    // Clears an older error, so that the message read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    handle_.reset(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle_) {
        const char* reason = dlerror();
        throw HostError("cannot load plug-in " + path + ": " + (reason != nullptr ? reason : "unknown error"));
    }
    auto getType = reinterpret_cast<GetTransTypeProc>(dlsym(handle_.get(), "GetTransType"));
    auto getCount = reinterpret_cast<GetTransCountProc>(dlsym(handle_.get(), "GetTransCount"));
    auto getInfo = reinterpret_cast<GetTransInfoProc>(dlsym(handle_.get(), "GetTransInfo"));
    const char* missing = getType == nullptr    ? "GetTransType"
                          : getCount == nullptr ? "GetTransCount"
                          : getInfo == nullptr  ? "GetTransInfo"
                                                : nullptr;
    if (missing != nullptr) {
        // handle_ is already a complete member, so a throw from here on still closes the library.
        throw HostError("plug-in " + path + " lacks the entry point " + missing);
    }

    const char* type = getType();
    // Bounds the read of a string without a terminator; a null type leaves type_ empty.
    if (type != nullptr) type_.assign(type, strnlen(type, kMaxTypeLength));
    int32_t count = getCount();
    if (count < 0 || count > kMaxTransitions) {
        throw HostError("plug-in " + path + " reports " + std::to_string(count) + " transitions");
    }
    for (int32_t i = 0; i < count; ++i) {
        const TransInfo* info = getInfo(i);
        if (info == nullptr || info->render == nullptr) {
            throw HostError("plug-in " + path + " has no descriptor for transition " + std::to_string(i));
        }
        // A bad entry throws instead of being skipped, so an entry's index is also its position in
        // transitions_, as Find needs.
        transitions_.push_back(Transition{static_cast<int>(i), Utf16ToUtf8(info->name, 64),
                                          Utf16ToUtf8(info->id, 128), info->render});
    }
}

void Plugin::LibraryCloser::operator()(void* handle) const { dlclose(handle); }

// Names go before indexes: a transition named "3" hides index 3, and the first of two equal names
// wins. The reference points into transitions_ and ends with the Plugin.
const Transition& Plugin::Find(const std::string& nameOrIndex) const {
    for (const Transition& transition : transitions_)
        if (transition.name == nameOrIndex) return transition;
    int index = -1;
    if (ParseIndex(nameOrIndex, index) && index < static_cast<int>(transitions_.size())) return transitions_[index];
    throw HostError("unknown transition '" + nameOrIndex + "' (see 'segue list')");
}

}  // namespace segue_host
