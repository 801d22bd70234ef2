// The page that `segue demo` writes beside its outputs.
#ifndef SEGUE_HOSTS_CLI_DEMO_PAGE_H
#define SEGUE_HOSTS_CLI_DEMO_PAGE_H

#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "hosts/common/picture.h"

namespace segue_host::cli {

struct IndexEntry {
    std::string name;     // as the plug-in gives it
    std::string id;
    std::string video;    // file names relative to the page
    std::string preview;
    std::string sheet;
};

// Stills of the two clips, of one size, between which the page's live
// gallery renders every transition with segue-wasm.
struct GalleryStills {
    Picture a;
    Picture b;
};

// What the page shows.
struct DemoPage {
    std::string pluginType;
    std::vector<IndexEntry> entries;
    int width;              // of the clips and videos
    int height;
    AVRational fps;
    double duration;        // of each transition, in seconds
    std::string reel;       // a video of all the transitions in turn
    double reelCutSeconds;  // each of its transitions' length
    const GalleryStills* gallery;  // the live gallery's stills
};

// The live gallery first (where the program embeds segue-wasm; a note
// otherwise), then the reel, then each transition.
std::string BuildIndexHtml(const DemoPage& page);

// Whether this build can write the studio page (it embeds segue-wasm and
// mediabunny).
bool HasStudioPage();

// The studio page, studio.html: the user's own clips joined in the browser
// as `segue join` joins them, scrubbed cut by cut and exported; see
// studio.js.
std::string BuildStudioHtml(const DemoPage& page);

// The studio page's file name, beside index.html.
constexpr const char* kStudioPage = "studio.html";

}  // namespace segue_host::cli

#endif
