// `segue join`: whole edits of several clips, each cut a transition of the
// plug-in, with the sound cross-faded along.
#ifndef SEGUE_HOSTS_CLI_EDIT_JOIN_H
#define SEGUE_HOSTS_CLI_EDIT_JOIN_H

#include <string>
#include <vector>

#include "hosts/cli/edit/commands.h"

namespace segue_host::cli {

struct JoinOptions {
    std::vector<std::string> clips;
    std::string output;
    std::string transitions = "fade";  // NAME[,NAME...], one per cut
    double duration = 1.0;
    double still = 3.0;
    double fps = 0.0;          // 0: the first video clip's rate, else 25
    std::string size;          // "": the first clip's upright size
    std::string audioCurve = "equal-power";  // or "linear", as the parser checks
    bool audioCurveGiven = false;
    int crf = -1;              // -1: the encoder's default here
    std::string preset;        // x264's and x265's; "": medium
    std::string encoder;       // "": the container's best
};

void RunJoin(const CommonOptions& common, const JoinOptions& options);

// One transition per cut from "NAME[,NAME...]": a shorter list repeats its
// last name. Throws HostError for an empty name or a longer list.
std::vector<std::string> TransitionsPerCut(const std::string& list, int cuts);

}  // namespace segue_host::cli

#endif
