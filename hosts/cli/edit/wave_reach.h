// The command line's warning that a wave ends before its disc covers the
// frame; the rule itself is every host's (hosts/common/wave_reach.h).
#ifndef SEGUE_HOSTS_CLI_EDIT_WAVE_REACH_H
#define SEGUE_HOSTS_CLI_EDIT_WAVE_REACH_H

#include <string>

#include "hosts/common/wave_reach.h"

namespace segue_host::cli {

// Warns once, on standard error, that a wave of `duration` seconds whose
// last frame lies at `lastPosition` ends before its disc covers a width x
// height frame, if it does; `option` names the setting to raise.
void WarnIfWaveEndsShort(int width, int height, double duration, double lastPosition, const std::string& option);

}  // namespace segue_host::cli

#endif
