#include "support/plugin_loader.h"

#include <dlfcn.h>

namespace segue_test {

LoadedPlugin::LoadedPlugin(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = dlerror();
        error_ = message != nullptr ? message : "dlopen failed";
        return;
    }
    getTransType = reinterpret_cast<GetTransTypeProc>(Symbol("GetTransType"));
    getTransCount = reinterpret_cast<GetTransCountProc>(Symbol("GetTransCount"));
    getTransInfo = reinterpret_cast<GetTransInfoProc>(Symbol("GetTransInfo"));
}

LoadedPlugin::~LoadedPlugin() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedPlugin::Symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace segue_test
