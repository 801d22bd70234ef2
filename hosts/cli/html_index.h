// The page that `segue demo` writes beside its outputs.
#ifndef SEGUE_HOSTS_CLI_HTML_INDEX_H
#define SEGUE_HOSTS_CLI_HTML_INDEX_H

#include <string>
#include <vector>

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

// `reel`, when not empty, is a video of all the transitions shown first.
std::string BuildIndexHtml(const std::string& pluginType, const std::vector<IndexEntry>& entries,
                           const std::string& reel = "");

}  // namespace segue_host

#endif
