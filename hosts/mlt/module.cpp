// The MLT 7 module: registers a transition service segue.NAME, with its
// metadata, for every row of the plug-in's table.
#include <framework/mlt.h>

#include <exception>
#include <memory>
#include <string>

#include "hosts/common/plugin.h"
#include "hosts/mlt/segue_transition.h"

namespace {

using segue_host::Plugin;
using segue_host::Transition;

// Loaded once when MLT initialises the repository. Each service shares it,
// so that it stays loaded while any service lives.
std::shared_ptr<const Plugin>& LoadedPlugin() {
    // Null until the module's entry point has loaded the plug-in, and still null after a failed
    // load, so readers must check it.
    static std::shared_ptr<const Plugin> plugin;
    return plugin;
}

// Rebuilds each row's service name with the function that registration uses, so both agree on
// spelling. If two rows share a name the first wins; null means no plug-in or no match.
const Transition* FindRow(const char* service) {
    const Plugin* plugin = LoadedPlugin().get();
    if (plugin != nullptr)
        for (const Transition& row : plugin->transitions())
            if (segue_mlt::ServiceName(row) == service) return &row;
    return nullptr;
}

// One callback serves every row: the service name that MLT passes back selects it.
void* Create(mlt_profile, mlt_service_type, const char* service, const void*) {
    const Transition* row = FindRow(service);
    if (row != nullptr) return segue_mlt::CreateTransition(LoadedPlugin(), *row);
    mlt_log_error(nullptr, "[segue] no transition %s in the plug-in\n", service);
    return nullptr;
}

// Hands `child` over to `parent`, which closes it when the parent is closed or the key is
// replaced. The caller must not close `child` itself.
void SetChild(mlt_properties parent, const char* key, mlt_properties child) {
    mlt_properties_set_data(parent, key, child, 0, reinterpret_cast<mlt_destructor>(mlt_properties_close), nullptr);
}

mlt_properties Metadata(mlt_service_type, const char* service, void*) {
    const Transition* found = FindRow(service);
    if (found == nullptr) return nullptr;
    const Transition& row = *found;
    mlt_properties metadata = mlt_properties_new();
    mlt_properties_set(metadata, "schema_version", "7.0");
    mlt_properties_set(metadata, "type", "transition");
    mlt_properties_set(metadata, "identifier", service);
    mlt_properties_set(metadata, "title", ("segue " + row.name).c_str());
    mlt_properties_set(metadata, "version", SEGUE_VERSION);
    mlt_properties_set(metadata, "copyright", "The segue developers");
    mlt_properties_set(metadata, "creator", "The segue developers");
    mlt_properties_set(metadata, "license", "MIT");
    mlt_properties_set(metadata, "language", "en");
    mlt_properties_set(metadata, "description",
                       ("The \"" + row.name + "\" transition of the segue plug-in (identity " + row.id +
                        "), from the A track to the B track over the transition's in..out range.")
                           .c_str());
    // For example, 25 frames at 25 fps last 1 second, and frame 12 is rendered at 1 * 12 / 24 =
    // 0.5 seconds; frame 0 lies at 0 and frame 24 at the full duration.
    mlt_properties_set(metadata, "notes",
                       "A transition of N frames lasts N / fps seconds of the profile's rate, and frame i is rendered "
                       "at N / fps * i / (N - 1), as 'segue render' does, on yuv420p images of even width and "
                       "height.");

    // MLT metadata writes a list as properties keyed "0", "1" and so on.
    mlt_properties tags = mlt_properties_new();
    mlt_properties_set(tags, "0", "Video");
    SetChild(metadata, "tags", tags);

    // Describes the property that CreateTransition sets on the service under the same key.
    mlt_properties identity = mlt_properties_new();
    mlt_properties_set(identity, "identifier", "segue.id");
    mlt_properties_set(identity, "title", "Identity");
    mlt_properties_set(identity, "type", "string");
    mlt_properties_set(identity, "readonly", "yes");
    mlt_properties_set(identity, "default", row.id.c_str());
    mlt_properties_set(identity, "description", "The transition's identity text in the plug-in's table.");
    mlt_properties parameters = mlt_properties_new();
    // Each level has one owner, so closing `metadata` frees the whole tree.
    SetChild(parameters, "0", identity);
    SetChild(metadata, "parameters", parameters);
    return metadata;
}

// In the build tree the module lies in a folder below the plug-in; once
// installed, in MLT's module folder below the library folder.
std::string PluginPath() {
    // Create is not called here; it only supplies an address that lies inside this module.
    return segue_host::DefaultPluginPath(reinterpret_cast<const void*>(&Create), {"..", SEGUE_PLUGIN_FROM_MODULE_DIR});
}

}  // namespace

// MLT looks this function up by its C name when it opens the module, hence the linkage and the
// visibility.
extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    std::shared_ptr<const Plugin>& plugin = LoadedPlugin();
    if (plugin == nullptr) {
        try {
            // If loading throws, the assignment never happens: the pointer stays null and a later
            // initialisation tries again. The exception must not escape into MLT's C code.
            plugin = std::make_shared<const Plugin>(PluginPath());
        } catch (const std::exception& error) {
            mlt_log_error(nullptr, "[segue] %s; no segue transitions are registered\n", error.what());
            return;
        }
    }
    for (const Transition& row : plugin->transitions()) {
        // A row named "drop_bounce" becomes "segue.drop_bounce". Service and metadata go under the
        // same name, which FindRow later matches.
        const std::string name = segue_mlt::ServiceName(row);
        MLT_REGISTER(mlt_service_transition_type, name.c_str(), Create);
        MLT_REGISTER_METADATA(mlt_service_transition_type, name.c_str(), Metadata, nullptr);
    }
}
