// The page that `segue demo` writes beside its outputs.
#ifndef SEGUE_HOSTS_CLI_HTML_INDEX_H
#define SEGUE_HOSTS_CLI_HTML_INDEX_H

#include <string>
#include <vector>

#include "hosts/common/picture.h"

namespace segue_host {

struct IndexEntry {
    std::string name;     // as the plug-in gives it
    std::string id;
    std::string video;    // file names relative to the page
    std::string preview;
    std::string sheet;
};

// Escapes & < > " ' for text and attribute values alike.
std::string HtmlEscape(const std::string& text);

// Stills of the two clips, of one size, between which the page's live
// gallery renders every transition with segue-wasm.
struct GalleryStills {
    Picture a;
    Picture b;
};

// RFC 4648 base64, with padding.
std::string Base64(const unsigned char* data, std::size_t size);

// `gallery`, when given, puts the live gallery first (where the program
// embeds segue-wasm; a note otherwise); `reel`, when not empty, is a video of
// all the transitions shown next.
std::string BuildIndexHtml(const std::string& pluginType, const std::vector<IndexEntry>& entries,
                           const std::string& reel = "", const GalleryStills* gallery = nullptr);

}  // namespace segue_host

#endif
