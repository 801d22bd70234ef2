/*
 * Builds the demo page as one string: a fixed head, an optional reel section, then a section per
 * entry in the order given. Strings from the caller go through HtmlEscape before they join the
 * markup, and new fields must do the same. Nothing is written to disk here.
 */
#include "hosts/cli/html_index.h"

namespace segue_host {

// Works in one pass over the input, so the ampersands it adds are not escaped again: a<b&c becomes
// a&lt;b&amp;c. Other bytes, UTF-8 sequences included, pass through unchanged.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string BuildIndexHtml(const std::string& pluginType, const std::vector<IndexEntry>& entries,
                           const std::string& reel) {
    // The empty data: icon keeps browsers from requesting a favicon that is not there.
    std::string html =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<title>segue transitions</title>\n"
        "<link rel=\"icon\" href=\"data:,\">\n"
        "<style>\n"
        "body { font-family: sans-serif; background: #181818; color: #e8e8e8; margin: 2em; }\n"
        "section { margin-bottom: 3em; }\n"
        "h2 { margin-bottom: 0.2em; }\n"
        "code { color: #9fd0ff; }\n"
        "img, video { max-width: 100%; display: block; margin: 0.6em 0; }\n"
        "a { color: #9fd0ff; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<h1>segue transitions</h1>\n";
    // The length, rate and size are literal text, not taken from the entries, so they must be kept
    // in step with how the clips are made.
    html += "<p>Plug-in type: <code>" + HtmlEscape(pluginType) + "</code>. Each transition runs 2 seconds at 25 fps " +
            "between two generated 1280&times;720 clips.</p>\n";
    if (!reel.empty()) {
        html += "<section>\n<h2>All transitions in turn</h2>\n";
        // Browsers generally refuse to autoplay video with sound, hence muted beside autoplay.
        html += "<video id=\"reel\" src=\"" + HtmlEscape(reel) +
                "\" controls loop muted autoplay playsinline preload=\"auto\" width=\"960\"></video>\n";
        html += "<p><a href=\"" + HtmlEscape(reel) + "\">" + HtmlEscape(reel) + "</a>: the two clips joined by " +
                "<code>segue join</code>, a 1-second transition at each cut</p>\n</section>\n";
    }
    for (const IndexEntry& entry : entries) {
        html += "<section>\n";
        html += "<h2>" + HtmlEscape(entry.name) + "</h2>\n";
        html += "<p>Identity: <code>" + HtmlEscape(entry.id) + "</code></p>\n";
        html += "<img src=\"" + HtmlEscape(entry.preview) + "\" alt=\"" + HtmlEscape(entry.name) +
                ", animated preview\" width=\"480\">\n";
        html += "<img src=\"" + HtmlEscape(entry.sheet) + "\" alt=\"" + HtmlEscape(entry.name) +
                ", contact sheet\">\n";
        // Preloading only metadata asks the browser not to fetch every entry's video when the page
        // opens.
        html += "<video src=\"" + HtmlEscape(entry.video) + "\" controls loop muted preload=\"metadata\" width=\"640\"></video>\n";
        html += "<p><a href=\"" + HtmlEscape(entry.video) + "\">" + HtmlEscape(entry.video) + "</a> (full size)</p>\n";
        html += "</section>\n";
    }
    html += "</body>\n</html>\n";
    return html;
}

}  // namespace segue_host
