// What the live gallery of `segue demo`'s page embeds, built into the
// program: segue-wasm's loader and its two modules, and the page's script.
// Empty where the build had no emscripten.
#ifndef SEGUE_HOSTS_CLI_GALLERY_ASSETS_H
#define SEGUE_HOSTS_CLI_GALLERY_ASSETS_H

#include <cstddef>

namespace segue_host {

struct EmbeddedFile {
    const unsigned char* data;
    std::size_t size;
};

extern const EmbeddedFile kGalleryLoader;       // web/index.js
extern const EmbeddedFile kGalleryScript;       // hosts/cli/gallery.js
extern const EmbeddedFile kGalleryModuleSimd;   // segue-simd.wasm
extern const EmbeddedFile kGalleryModuleScalar; // segue.wasm

}  // namespace segue_host

#endif
