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
    // The registration function fills this in through the returned reference before it registers
    // the callbacks that read it, and those reads take no lock.
    static std::shared_ptr<const Plugin> plugin;
    return plugin;
}

// Matches the full service name, so "segue.fade" finds the row named "fade". The result points
// into the plug-in's own table and is good only while the plug-in object lives, which the static
// pointer sees to. Null means that no row matches or that no plug-in was loaded.
const Transition* FindRow(const char* service) {
    const Plugin* plugin = LoadedPlugin().get();
    if (plugin != nullptr)
        for (const Transition& row : plugin->transitions())
            if (segue_mlt::ServiceName(row) == service) return &row;
    return nullptr;
}

// One callback serves every transition, the service name telling which row to build. The shared
// pointer goes along so that the new service holds its own share of the plug-in; the row itself is
// copied into the service's state.
void* Create(mlt_profile, mlt_service_type, const char* service, const void*) {
    const Transition* row = FindRow(service);
    if (row != nullptr) return segue_mlt::CreateTransition(LoadedPlugin(), *row);
    mlt_log_error(nullptr, "[segue] no transition %s in the plug-in\n", service);
    return nullptr;
}

// Hands `child` over to `parent`, which closes it when it is destroyed itself, so the caller must
// not close it afterwards. The cast is needed because mlt_destructor takes a void pointer.
void SetChild(mlt_properties parent, const char* key, mlt_properties child) {
    mlt_properties_set_data(parent, key, child, 0, reinterpret_cast<mlt_destructor>(mlt_properties_close), nullptr);
}

// What editors show of each transition; the same texts as in the Kdenlive
// descriptions beside this file (kdenlive/segue_NAME.xml).
struct Description {
    // Compared with the row's bare name, without the "segue." prefix.
    const char* name;
    const char* title;
    const char* text;
};

// A row without an entry here is still registered and gets the generic texts that Metadata builds;
// an entry without a row is never matched.
const Description kDescriptions[] = {
    {"fade", "Segue Fade", "Cross-fades evenly from the outgoing clip to the incoming one."},
    {"wave", "Segue Wave",
     "A disc of the incoming clip grows from the centre, carrying rings of the outgoing clip outward."},
    {"h_random_line", "Segue Random Rows",
     "Rows switch at random from the outgoing clip to the incoming one, more of them each frame."},
    {"v_random_line", "Segue Random Columns",
     "Columns switch at random from the outgoing clip to the incoming one, more of them each frame."},
    {"drop_bounce", "Segue Drop Bounce",
     "The incoming picture falls in from above over the outgoing one, bounces twice and settles."},
};

// Builds a new tree of properties that passes to the caller. Lists in it, such as the tags and the
// parameters, are nested properties keyed "0", "1" and so on.
mlt_properties Metadata(mlt_service_type, const char* service, void*) {
    const Transition* found = FindRow(service);
    if (found == nullptr) return nullptr;
    const Transition& row = *found;
    // Fallback texts: a row named "zoom" would keep the title "Segue zoom", while for "fade" the
    // loop below puts "Segue Fade" in its place.
    std::string title = "Segue " + row.name;
    std::string description = "The \"" + row.name + "\" transition of the segue plug-in.";
    for (const Description& known : kDescriptions)
        if (row.name == known.name) {
            title = known.title;
            description = known.text;
        }
    mlt_properties metadata = mlt_properties_new();
    mlt_properties_set(metadata, "schema_version", "7.0");
    mlt_properties_set(metadata, "type", "transition");
    mlt_properties_set(metadata, "identifier", service);
    mlt_properties_set(metadata, "title", title.c_str());
    mlt_properties_set(metadata, "version", SEGUE_VERSION);
    mlt_properties_set(metadata, "copyright", "The segue developers");
    mlt_properties_set(metadata, "creator", "The segue developers");
    mlt_properties_set(metadata, "license", "MIT");
    mlt_properties_set(metadata, "language", "en");
    mlt_properties_set(metadata, "description", description.c_str());
    // By this formula 25 frames at 25 fps last 1 second, with frame 0 at 0 s, frame 12 at 0.5 s
    // and frame 24 at 1 s. With N = 1 the divisor would be 0; GetImage then uses position 0.
    mlt_properties_set(metadata, "notes",
                       ("The \"" + row.name + "\" transition of the segue plug-in (identity " + row.id +
                        "), from the A track to the B track over the transition's in..out range, or over the A "
                        "clip where in and out are not set; from B to A with reverse set. A transition of N "
                        "frames lasts N / fps seconds of the profile's rate, and frame i is rendered at N / fps * "
                        "i / (N - 1), as 'segue render' does, on yuv420p images of even width and height.")
                           .c_str());

    mlt_properties tags = mlt_properties_new();
    mlt_properties_set(tags, "0", "Video");
    SetChild(metadata, "tags", tags);

    // Describes the segue.id property that CreateTransition sets. It is for reading only: the row
    // to render is fixed in the service's state, so another value here would not choose another
    // transition.
    mlt_properties identity = mlt_properties_new();
    mlt_properties_set(identity, "identifier", "segue.id");
    mlt_properties_set(identity, "title", "Identity");
    mlt_properties_set(identity, "type", "string");
    mlt_properties_set(identity, "readonly", "yes");
    mlt_properties_set(identity, "default", row.id.c_str());
    mlt_properties_set(identity, "description", "The transition's identity text in the plug-in's table.");
    // Process reads this property for each frame, so a change during playing counts from the next
    // frame processed. The default agrees with the 0 that CreateTransition sets.
    mlt_properties reverse = mlt_properties_new();
    mlt_properties_set(reverse, "identifier", "reverse");
    mlt_properties_set(reverse, "title", "Reverse");
    mlt_properties_set(reverse, "type", "boolean");
    mlt_properties_set(reverse, "mutable", "yes");
    mlt_properties_set(reverse, "default", "0");
    mlt_properties_set(reverse, "description",
                       "Go from the B track to the A track, for an outgoing clip on the B track (in Kdenlive the "
                       "upper track, or every second mix on one track).");
    mlt_properties parameters = mlt_properties_new();
    SetChild(parameters, "0", identity);
    SetChild(parameters, "1", reverse);
    SetChild(metadata, "parameters", parameters);
    return metadata;
}

// In the build tree the module lies in a folder below the plug-in; once
// installed, in MLT's module folder below the library folder.
std::string PluginPath() {
    // Create serves here merely as an address that lies inside this module.
    return segue_host::DefaultPluginPath(reinterpret_cast<const void*>(&Create), {"..", SEGUE_PLUGIN_FROM_MODULE_DIR});
}

}  // namespace

// MLT looks this function up by name in the loaded module, hence the C linkage and the default
// visibility. The macro also declares the `repository` parameter that the two registering macros
// below use.
extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    std::shared_ptr<const Plugin>& plugin = LoadedPlugin();
    if (plugin == nullptr) {
        try {
            // A failure to load arrives as an exception, which must not travel on into MLT's C
            // code. The pointer then stays null, so a later call would try again.
            plugin = std::make_shared<const Plugin>(PluginPath());
        } catch (const std::exception& error) {
            mlt_log_error(nullptr, "[segue] %s; no segue transitions are registered\n", error.what());
            return;
        }
    }
    for (const Transition& row : plugin->transitions()) {
        const std::string name = segue_mlt::ServiceName(row);
        // All rows share the two callbacks. MLT hands them the name registered here and FindRow
        // looks the row up by it, so both sides must form the name with ServiceName.
        MLT_REGISTER(mlt_service_transition_type, name.c_str(), Create);
        MLT_REGISTER_METADATA(mlt_service_transition_type, name.c_str(), Metadata, nullptr);
    }
}
