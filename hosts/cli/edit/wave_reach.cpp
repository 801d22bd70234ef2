/*
 * Words the shared wave check as a terminal warning: the callback joins the option's name to the
 * cover it suggests, and an empty note prints nothing.
 */
#include "hosts/cli/edit/wave_reach.h"

#include <cstdio>

#include "hosts/cli/ui/progress.h"

namespace segue_host::cli {

void WarnIfWaveEndsShort(int width, int height, double duration, double lastPosition, const std::string& option) {
    const std::string note = WaveEndsShortNote(width, height, duration, lastPosition, [&](double cover) {
        char text[64];
        std::snprintf(text, sizeof text, " %.2f or more", cover);
        return option + text;
    });
    if (!note.empty()) Warn(note);
}

}  // namespace segue_host::cli
