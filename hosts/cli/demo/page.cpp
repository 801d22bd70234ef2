/*
 * Builds the demo's two web pages, the index and the studio, as whole HTML strings in memory;
 * RunDemo writes them to disk. Small helpers turn data into page text: HtmlEscape for names and
 * ids from the plug-in, ScriptText for embedded scripts, DataBlock for binary data. BuildIndexHtml
 * puts GallerySection first, then the reel and a section for each transition, and refers to the
 * media files by name. BuildStudioHtml embeds its scripts and modules in the page itself. Both
 * depend on which embedded files are non-empty, so HasStudioPage has to be asked before the studio
 * page is built or linked to.
 */
#include "hosts/cli/demo/page.h"

#include <cstdint>
#include <cstdio>

#include "hosts/cli/demo/gallery_assets.h"
#include "hosts/common/timing.h"

namespace segue_host::cli {

namespace {

// The shortest duration the gallery's field takes, in seconds.
constexpr double kMinGallerySeconds = 0.1;

// RFC 4648 base64, with padding.
std::string Base64(const unsigned char* data, std::size_t size) {
    // The index into this table is a 6-bit value, 0 to 63, so the order of the characters is the
    // encoding itself.
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three input bytes become four characters, rounded up to a whole group: 4 bytes give (4 + 2)
    // / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        // Bytes in this group: 3, except for a last group of 1 or 2.
        const std::size_t n = size - i < 3 ? size - i : 3;
        // The bytes fill the 24-bit group from the top, and absent ones stay zero. A lone byte
        // 0x4D makes 0x4D0000, whose first two 6-bit parts are 19 and 16, so it comes out as
        // "TQ==".
        uint32_t group = static_cast<uint32_t>(data[i]) << 16;
        if (n > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (n > 2) group |= data[i + 2];
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        // The third character carries bits of the second byte and the fourth is the third byte's
        // alone, so each is padding when its byte is absent.
        out += n > 1 ? kDigits[(group >> 6) & 63] : '=';
        out += n > 2 ? kDigits[group & 63] : '=';
    }
    return out;
}

// Escapes & < > " ' for text and attribute values alike.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    // A lower bound only: each escaped character makes the result longer than the text.
    out.reserve(text.size());
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
    // Escaping a text twice would show the entity itself: a quote would read as "&quot;" on the
    // page. Callers therefore escape once, where the text enters the HTML.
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

// A number as the page writes it: 2, 1.52.
std::string Shown(double value) {
    char text[32];
    // The format keeps six significant digits and drops trailing zeros, so 2.0 gives "2" and
    // 30000/1001 gives "29.97". From a million up it turns to exponent form. The longest result
    // fits easily in the 32 bytes.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string TextOf(const EmbeddedFile& file) {
    // The length is passed explicitly, so the embedded array needs no terminating zero and a zero
    // byte inside it does not cut the text short.
    return std::string(reinterpret_cast<const char*>(file.data), file.size);
}

// A script's text may not hold "</script", which would end its element.
std::string ScriptText(std::string text) {
    // Breaks up each "</", not just the one before "script". Inside a JavaScript string "\/" means
    // "/", so the string keeps its value. The replacement is three characters long, and the search
    // goes on just past it.
    for (std::size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 3))
        text.replace(at, 2, "<\\/");
    return text;
}

// Lays the picture out as the Y plane, then U, then V, with no gaps. Rows are copied one by one at
// the plane's visible width, so any padding between rows in memory stays out. A 480x270 picture
// with 240x135 chroma takes 129600 + 2 * 32400 = 194400 bytes.
std::string PackedI420(const Picture& picture) {
    std::string bytes;
    for (int row = 0; row < picture.height(); ++row)
        bytes.append(reinterpret_cast<const char*>(picture.Y(row)), static_cast<std::size_t>(picture.width()));
    // True comes first so that U precedes V; swapping the two would swap the colour planes for
    // whoever reads the block.
    for (const bool u : {true, false})
        for (int row = 0; row < picture.chromaHeight(); ++row)
            bytes.append(reinterpret_cast<const char*>(u ? picture.U(row) : picture.V(row)),
                         static_cast<std::size_t>(picture.chromaWidth()));
    return bytes;
}

// Wraps bytes in a script element whose type is not a script type, so the browser keeps the text
// without running it. Base64 has no "<" in it, so the text needs no ScriptText. The id is written
// as it stands, so it must be a plain literal, as at the calls here.
std::string DataBlock(const std::string& id, const unsigned char* data, std::size_t size) {
    std::string block = "<script type=\"application/octet-stream\" id=\"" + id + "\">\n";
    const std::string text = Base64(data, size);
    // Lines of 120 characters hold 30 whole base64 groups, or 90 bytes. The line breaks are part
    // of the element's text, so a reader has to skip white space, as the browser's atob does.
    for (std::size_t at = 0; at < text.size(); at += 120) block += text.substr(at, 120) + "\n";
    return block + "</script>\n";
}

// For bytes held in a string, such as PackedI420's result; the size comes from the string, so zero
// bytes are kept.
std::string DataBlock(const std::string& id, const std::string& bytes) {
    return DataBlock(id, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// What each transition does, in a line, for someone choosing one; the same
// texts as the MLT module's metadata. A transition the page does not know
// gets a line that says so.
std::string DescriptionOf(const std::string& name) {
    // The keys are matched exactly against the plug-in's transition names, so a renamed transition
    // falls through to the general line at the end.
    static const struct {
        const char* name;
        const char* text;
    } kDescriptions[] = {
        {"fade", "Cross-fades evenly from the outgoing clip to the incoming one."},
        {"wave", "A disc of the incoming clip grows from the centre, carrying rings of the outgoing clip outward."},
        {"h_random_line", "Rows switch at random from the outgoing clip to the incoming one, more of them each frame."},
        {"v_random_line",
         "Columns switch at random from the outgoing clip to the incoming one, more of them each frame."},
        {"drop_bounce", "The incoming picture falls in from above over the outgoing one, bounces twice and settles."},
    };
    for (const auto& known : kDescriptions)
        if (name == known.name) return known.text;
    // The name goes in raw and the line contains quotes, so the result is plain text that callers
    // pass through HtmlEscape before it enters the page.
    return "The \"" + name + "\" transition of the plug-in.";
}

// The transitions whose lines are drawn at random as a pass runs.
bool DrawsAtRandom(const std::string& name) { return name == "h_random_line" || name == "v_random_line"; }

// How to use a transition elsewhere: the command line (a duration of
// `duration` seconds), MLT and GStreamer.
std::string UsageOf(const IndexEntry& entry, double duration, bool live) {
    // Escaped once here, since the name goes into both attribute values and text below.
    const std::string name = HtmlEscape(entry.name);
    const std::string template_ = "segue render " + name + " A B -o out.mp4 --duration {D}";
    // The template stays whole in data-template, so the command can be made again for another
    // duration, while the field's value has it filled in: for "wave" and 2 seconds it ends in
    // "--duration 2". The placeholder is part of the literal above, so the search finds one.
    std::string command = template_;
    command.replace(command.find("{D}"), 3, Shown(duration));
    std::string html = "<div class=\"usage\">\n<label class=\"command\">Command line "
                       "<input class=\"command\" type=\"text\" readonly value=\"" + command +
                       "\" data-template=\"" + template_ + "\" aria-label=\"Command that renders " + name + "\"></label>\n";
    html += "<button class=\"copy-command\" type=\"button\" aria-label=\"Copy the command that renders " + name +
            "\">Copy</button><br>\n";
    html += "MLT: <code>segue." + name + "</code> &middot; GStreamer: <code>seguetransition transition=" + name +
            "</code><br>\n";
    // The link to a frame makes sense only beside a live canvas, so the plain sections of the
    // index leave it out.
    if (live)
        html += "<a class=\"link\" href=\"#" + name + "\">Link to this frame</a> "
                "<button class=\"copy-link\" type=\"button\" aria-label=\"Copy the link to this frame of " + name +
                "\">Copy link</button>\n<span class=\"copy-note\" role=\"status\"></span>\n";
    return html + "</div>\n";
}

// Every transition in a canvas of its own between the clips' stills, drawn
// by the page itself; see gallery.js.
std::string GallerySection(const DemoPage& page) {
    // Both modules are needed. This test comes before page.gallery is dereferenced, so the stills
    // have to be there only when the modules are.
    if (kGalleryModuleSimd.size == 0 || kGalleryModuleScalar.size == 0)
        return "<p>This build of <code>segue</code> has no live gallery: it was built without emscripten.</p>\n";
    const GalleryStills& stills = *page.gallery;
    // Clip A's size is used for both clips and for each transition's canvas, so the two stills
    // must have the same size, as RunDemo makes them.
    const std::string width = std::to_string(stills.a.width());
    const std::string height = std::to_string(stills.a.height());
    const std::string size = " width=\"" + width + "\" height=\"" + height + "\"";
    // Captions as wide as the pictures.
    const std::string figure = "<figure style=\"max-width: " + width + "px\"";
    const std::string duration = Shown(page.duration);
    // The section carries its numbers as data attributes, so a script can read them from the page:
    // for the demo's stills 480, 270, 25 frames a second and 2 seconds, then the limits of the
    // duration field.
    std::string html = "<section id=\"gallery\" data-width=\"" + width + "\" data-height=\"" + height +
                       "\" data-fps=\"" + Shown(av_q2d(page.fps)) + "\" data-duration=\"" + duration +
                       "\" data-min-duration=\"" + Shown(kMinGallerySeconds) + "\" data-max-duration=\"" +
                       Shown(kMaxTransitionSeconds) + "\">\n";
    html += "<h2>Live gallery</h2>\n<p id=\"gallery-status\" role=\"status\">Loading segue-wasm&hellip;</p>\n";
    html += "<p>Every transition between stills of the two clips at " + width + "&times;" + height + ", at " +
            Shown(av_q2d(page.fps)) +
            " frames a second: the previews loop (unless your system asks for reduced motion); drag a slider, step "
            "one frame at a time, or play. The address follows the frame shown, as in "
            "<code>index.html#wave@0.8</code>.</p>\n";
    // Collects the names as ready markup joined by " and ", escaped as they are added, so the
    // string goes into the note as it is. It stays empty when the plug-in has no such transition,
    // and the note is then left out.
    std::string random;
    for (const IndexEntry& entry : page.entries)
        if (DrawsAtRandom(entry.name)) random += (random.empty() ? "" : " and ") + ("<b>" + HtmlEscape(entry.name) + "</b>");
    if (!random.empty())
        html += "<p id=\"random-note\">" + random +
                " draw their lines from a random sequence that runs on through a pass, as in every host. A frame "
                "reached by dragging or stepping is rendered alone, while Play renders the whole pass frame by frame, "
                "so the lines differ between a scrub and Play: this is by design, not a fault.</p>\n";
    html += "<div id=\"own-drop\" class=\"drop\">Try your own: drop two clips or images here (A, then B), or "
            "<label>pick them <input id=\"own-files\" type=\"file\" accept=\"image/*,video/*,.mkv,.mov\" "
            "multiple></label>. They stay in this page: nothing is uploaded. "
            "<button id=\"own-reset\" type=\"button\" hidden>Back to the demo clips</button>\n"
            "<span id=\"own-note\" role=\"status\"></span></div>\n";
    html += "<div class=\"clips\">\n";
    // The figure string stops before the tag's closing bracket, so that each use can close it at
    // once, as here, or add an id first, as the transitions below do.
    html += figure + "><canvas data-clip=\"a\"" + size +
            " role=\"img\" aria-label=\"Clip A, the outgoing clip\"></canvas><figcaption>A, the outgoing clip</figcaption></figure>\n";
    html += figure + "><canvas data-clip=\"b\"" + size +
            " role=\"img\" aria-label=\"Clip B, the incoming clip\"></canvas><figcaption>B, the incoming clip</figcaption></figure>\n";
    html += "</div>\n<div class=\"live\">\n";
    for (const IndexEntry& entry : page.entries) {
        const std::string name = HtmlEscape(entry.name);
        // The prefix "live-" keeps this id apart from the "about-" id that BuildIndexHtml gives
        // the same transition on the same page.
        html += figure + " id=\"live-" + name + "\">\n<canvas data-transition=\"" + name + "\"" + size +
                " role=\"img\" aria-label=\"" + name + " from A to B\"></canvas>\n";
        html += "<figcaption><b>" + name + "</b>: " + HtmlEscape(DescriptionOf(entry.name)) + "<br>\n";
        // The range of 0 to 1 is only a starting value; no frame count is worked out here.
        html += "<input class=\"position\" type=\"range\" min=\"0\" max=\"1\" step=\"1\" value=\"0\" aria-label=\"" +
                name + " frame\">\n";
        html += "<button class=\"step-back\" type=\"button\" aria-label=\"Previous frame of " + name +
                "\">&#9664;</button>\n";
        html += "<button class=\"play\" type=\"button\" aria-label=\"Play " + name + "\">Play</button>\n";
        html += "<button class=\"step-forward\" type=\"button\" aria-label=\"Next frame of " + name +
                "\">&#9654;</button>\n";
        html += "<output class=\"frame\"></output><br>\n";
        html += "<label>duration <input class=\"duration\" type=\"number\" min=\"" + Shown(kMinGallerySeconds) +
                "\" max=\"" + Shown(kMaxTransitionSeconds) + "\" step=\"0.1\" value=\"" + duration +
                "\"> s</label>\n<span class=\"duration-note\" role=\"status\"></span>\n";
        // With a live gallery the usage lines stand here, and BuildIndexHtml then leaves them out
        // of the transition's own section.
        html += UsageOf(entry, page.duration, true);
        html += "<small>Identity: <code>" + HtmlEscape(entry.id) + "</code></small>\n";
        html += "</figcaption>\n</figure>\n";
    }
    html += "</div>\n";
    // The blocks hold raw planes and modules as base64, a third larger than the bytes: a still of
    // 194400 bytes becomes 259200 characters, plus line breaks. A reader finds them by id, so the
    // ids must match those the scripts look up.
    html += DataBlock("segue-clip-a", PackedI420(stills.a));
    html += DataBlock("segue-clip-b", PackedI420(stills.b));
    html += DataBlock("segue-wasm-simd", kGalleryModuleSimd.data, kGalleryModuleSimd.size);
    html += DataBlock("segue-wasm-scalar", kGalleryModuleScalar.data, kGalleryModuleScalar.size);
    // Loader and script share one module element and so one scope, the loader first. The line
    // break between them keeps a comment on the loader's last line from swallowing the start of
    // the script. A module runs only after the document is parsed, when the canvases and data
    // blocks exist.
    html += "<script type=\"module\">\n" + ScriptText(TextOf(kGalleryLoader)) + "\n" + ScriptText(TextOf(kGalleryScript)) +
            "</script>\n</section>\n";
    return html;
}

// The page's own script, with or without the live gallery: the Copy buttons
// of the command lines, and the reel, which loads and plays only once it is
// on screen (and then only where the user does not ask for reduced motion).
const char kPageScript[] = R"JS(
for (const button of document.querySelectorAll('section.transition button.copy-command')) {
  button.addEventListener('click', async () => {
    const field = button.closest('.usage').querySelector('input.command');
    try { await navigator.clipboard.writeText(field.value); } catch { field.select(); }
  });
}
const reel = document.getElementById('reel');
new IntersectionObserver((entries, watcher) => {
  if (!entries.some((entry) => entry.isIntersecting)) return;
  watcher.disconnect();
  reel.preload = 'auto';
  if (!matchMedia('(prefers-reduced-motion: reduce)').matches) reel.play().catch(() => {});
}).observe(reel);
)JS";

// The selectors name ids and classes of the studio page, such as "drop" and "timeline", so a
// change in BuildStudioHtml's markup has to be made here too.
const char kStudioStyle[] =
    "body { font-family: sans-serif; background: #181818; color: #e8e8e8; margin: 2em; }\n"
    "a, code { color: #9fd0ff; }\n"
    "#drop { border: 2px dashed #666; padding: 1.5em; margin: 1em 0; text-align: center; }\n"
    "#drop.over { border-color: #9fd0ff; background: #202830; }\n"
    "#timeline { list-style: none; padding: 0; }\n"
    "#timeline li { margin: 0.4em 0; padding: 0.5em; background: #242424; }\n"
    "#timeline li.cut { background: #1c2430; margin-left: 2em; }\n"
    "#timeline input.scrub { width: 16em; vertical-align: middle; }\n"
    "#timeline input.duration { width: 4em; }\n"
    "canvas { max-width: 100%; display: block; background: #000; margin: 0.6em 0; }\n"
    "progress { width: 24em; }\n"
    ".error { color: #ff9f9f; }\n";

}  // namespace

// True only when mediabunny, the studio's script and both modules are built in. RunDemo asks
// before checking the output path and again before writing the file, and the index asks before
// linking to it, so the three agree.
bool HasStudioPage() {
    return kStudioMediabunny.size != 0 && kStudioScript.size != 0 && kGalleryModuleSimd.size != 0 &&
           kGalleryModuleScalar.size != 0;
}

// Does not test the embedded files itself, so call it only when HasStudioPage is true. Of the
// page's data it uses just the plug-in type, which is why the gallery's stills do not matter here.
std::string BuildStudioHtml(const DemoPage& page) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>segue studio</title>\n<link rel=\"icon\" href=\"data:,\">\n<style>\n";
    html += kStudioStyle;
    html += "</style>\n</head>\n<body>\n<h1>segue studio</h1>\n";
    html += "<p>Join your own clips with the plug-in's transitions (<code>" + HtmlEscape(page.pluginType) +
            "</code>), here in the browser: nothing is uploaded anywhere. The edit follows "
            "<code>segue join</code>: the first clip's size (even sides) and frame rate, each cut overlapping the "
            "end of one clip with the start of the next, the sound crossing each cut on an equal-power curve. "
            "<a href=\"index.html\">All transitions</a></p>\n";
    html += "<p id=\"status\" role=\"status\">Loading&hellip;</p>\n";
    html += "<div id=\"drop\">Drop two or more clips here (MP4, MOV, WebM, MKV), or "
            "<label>pick them <input id=\"files\" type=\"file\" accept=\"video/*,.mkv,.mov\" multiple></label>"
            "</div>\n";
    html += "<ol id=\"timeline\" aria-label=\"The edit, in order\"></ol>\n";
    html += "<canvas id=\"preview\" width=\"640\" height=\"360\" aria-label=\"The frame of the cut being scrubbed\"></canvas>\n";
    html += "<p id=\"preview-note\"></p>\n";
    // Export and Cancel are written disabled, so neither can be pressed until a script enables it.
    html += "<section id=\"export\">\n<h2>Export</h2>\n"
            "<label>Format <select id=\"format\"><option value=\"mp4\">MP4 (H.264)</option>"
            "<option value=\"webm\">WebM (VP9, Opus)</option></select></label>\n"
            "<button id=\"export-start\" type=\"button\" disabled>Export</button>\n"
            "<button id=\"export-cancel\" type=\"button\" disabled>Cancel</button><br>\n"
            "<progress id=\"export-progress\" max=\"1\" value=\"0\" aria-label=\"Export progress\"></progress>\n"
            "<span id=\"export-status\"></span>\n<p id=\"export-result\"></p>\n</section>\n";
    // The data blocks come before the scripts, under the same ids as in the index. The two pages
    // are separate documents, so the ids do not clash.
    html += DataBlock("segue-wasm-simd", kGalleryModuleSimd.data, kGalleryModuleSimd.size);
    html += DataBlock("segue-wasm-scalar", kGalleryModuleScalar.data, kGalleryModuleScalar.size);
    // mediabunny's browser build defines the global Mediabunny; a classic
    // script runs before the module below.
    html += "<script>\n" + ScriptText(TextOf(kStudioMediabunny)) + "\n</script>\n";
    // As in the gallery, the loader and the page's script form one module, with the loader first.
    html += "<script type=\"module\">\n" + ScriptText(TextOf(kGalleryLoader)) + "\n" +
            ScriptText(TextOf(kStudioScript)) + "</script>\n</body>\n</html>\n";
    return html;
}

// Works with or without the embedded modules. Without them the gallery shrinks to a sentence, and
// the usage lines move to the transitions' own sections.
std::string BuildIndexHtml(const DemoPage& page) {
    std::string html =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>segue transitions</title>\n"
        "<link rel=\"icon\" href=\"data:,\">\n"
        "<style>\n"
        "body { font-family: sans-serif; background: #181818; color: #e8e8e8; margin: 2em; }\n"
        "section { margin-bottom: 3em; }\n"
        "h2 { margin-bottom: 0.2em; }\n"
        "code { color: #9fd0ff; overflow-wrap: anywhere; }\n"
        "img, video, canvas { max-width: 100%; height: auto; display: block; }\n"
        "img, video { margin: 0.6em 0; }\n"
        "a { color: #9fd0ff; }\n"
        ".clips, .live { display: flex; flex-wrap: wrap; gap: 1em; }\n"
        "figure { margin: 0; min-width: 0; }\n"
        "canvas { background: #000; }\n"
        "input.position { width: 14em; max-width: 100%; vertical-align: middle; }\n"
        "input.duration { width: 4em; }\n"
        "input.command { width: 30em; max-width: 100%; font-family: monospace; background: #222; color: #e8e8e8; "
        "border: 1px solid #444; }\n"
        "button { min-height: 2em; }\n"
        ".drop { border: 2px dashed #666; padding: 1em; margin: 1em 0; }\n"
        ".drop.over { border-color: #9fd0ff; background: #202830; }\n"
        ".duration-note, .copy-note, #own-note { color: #ffd27f; }\n"
        "@media (max-width: 600px) {\n"
        "  body { margin: 0.8em; }\n"
        "  .clips figure { flex: 1 1 40%; }\n"
        "  .live figure { flex: 1 1 100%; }\n"
        "  input.position { width: 100%; }\n"
        "  button { min-height: 2.6em; min-width: 2.6em; }\n"
        "}\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<h1>segue transitions</h1>\n";
    html += "<p>Plug-in type: <code>" + HtmlEscape(page.pluginType) + "</code>. Each transition runs " +
            Shown(page.duration) + " seconds at " + Shown(av_q2d(page.fps)) + " fps between two generated " +
            std::to_string(page.width) + "&times;" + std::to_string(page.height) + " clips.</p>\n";
    if (HasStudioPage())
        html += "<p><a href=\"" + std::string(kStudioPage) +
                "\">Studio</a>: join your own clips with these transitions, in this browser, and export the edit.</p>\n";
    // The same test as in GallerySection, and the two have to agree: it decides which of the two
    // places shows a transition's command, so that it appears once.
    const bool live = kGalleryModuleSimd.size != 0 && kGalleryModuleScalar.size != 0;
    html += GallerySection(page);
    // Below the first screen: nothing loads before it is scrolled to.
    const std::string reel = HtmlEscape(page.reel);
    html += "<section>\n<h2>All transitions in turn</h2>\n";
    // The height follows from the clips' shape: 960 * 720 / 1280 = 540. The multiplication comes
    // first because this is integer arithmetic; 720 / 1280 alone would be 0. The width must not be
    // zero.
    html += "<video id=\"reel\" src=\"" + reel +
            "\" controls loop muted playsinline preload=\"none\" width=\"960\" height=\"" +
            std::to_string(960 * page.height / page.width) + "\" aria-label=\"All transitions in turn\"></video>\n";
    html += "<p><a href=\"" + reel + "\">" + reel + "</a>: the two clips joined by <code>segue join</code>, a " +
            Shown(page.reelCutSeconds) + "-second transition at each cut</p>\n</section>\n";
    // For 1280x720 clips these are 270 and 360. With the size given in the markup, the browser can
    // keep room for the picture before it loads, and the page does not jump.
    const std::string previewHeight = std::to_string(480 * page.height / page.width);
    const std::string videoHeight = std::to_string(640 * page.height / page.width);
    for (const IndexEntry& entry : page.entries) {
        const std::string name = HtmlEscape(entry.name);
        html += "<section class=\"transition\" id=\"about-" + name + "\">\n";
        html += "<h2>" + name + "</h2>\n";
        html += "<p>" + HtmlEscape(DescriptionOf(entry.name)) + "</p>\n";
        if (!live) html += UsageOf(entry, page.duration, false);
        html += "<p>Identity: <code>" + HtmlEscape(entry.id) + "</code></p>\n";
        // File names come from FileStem and hold only plain characters; they are escaped like
        // other text all the same.
        html += "<img src=\"" + HtmlEscape(entry.preview) + "\" alt=\"" + name +
                ", animated preview\" width=\"480\" height=\"" + previewHeight + "\" loading=\"lazy\">\n";
        html += "<img src=\"" + HtmlEscape(entry.sheet) + "\" alt=\"" + name + ", contact sheet\" loading=\"lazy\">\n";
        // With preload set to none, the browser is asked to fetch nothing until the video is
        // played, so many transitions do not mean many downloads on opening the page.
        html += "<video src=\"" + HtmlEscape(entry.video) + "\" controls loop muted preload=\"none\" width=\"640\" height=\"" +
                videoHeight + "\" aria-label=\"" + name + ", full size\"></video>\n";
        html += "<p><a href=\"" + HtmlEscape(entry.video) + "\">" + HtmlEscape(entry.video) + "</a> (full size)</p>\n";
        html += "</section>\n";
    }
    // Placed last because a classic script runs as soon as it is parsed, and it looks up the reel
    // and the Copy buttons at once. It takes only buttons inside the transitions' own sections, so
    // with a live gallery it finds none, and those in the gallery are not its concern.
    html += "<script>\n" + ScriptText(kPageScript) + "</script>\n";
    html += "</body>\n</html>\n";
    return html;
}

}  // namespace segue_host::cli
