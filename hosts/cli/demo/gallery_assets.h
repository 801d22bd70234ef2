// What the live gallery of `segue demo`'s page embeds, built into the
// program: segue-wasm's loader and its two modules, and the page's script;
// and the studio page's.
// Empty where the build had no emscripten.
#ifndef SEGUE_HOSTS_CLI_DEMO_GALLERY_ASSETS_H
#define SEGUE_HOSTS_CLI_DEMO_GALLERY_ASSETS_H

#include <cstddef>

namespace segue_host::cli {

struct EmbeddedFile {
    const unsigned char* data;
    std::size_t size;
};

extern const EmbeddedFile kGalleryLoader;       // web/index.js
extern const EmbeddedFile kGalleryScript;       // hosts/cli/demo/gallery.js
extern const EmbeddedFile kGalleryModuleSimd;   // segue-simd.wasm
extern const EmbeddedFile kGalleryModuleScalar; // segue.wasm
// The studio page's: mediabunny's browser build and the page's script;
// empty where the build had no emscripten or no npm.
extern const EmbeddedFile kStudioMediabunny;     // mediabunny.min.cjs
extern const EmbeddedFile kStudioScript;         // hosts/cli/demo/studio.js

}  // namespace segue_host::cli

#endif
