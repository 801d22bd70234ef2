// The host's commands list, render and sheet, and the options they share
// with join and demo.
#ifndef SEGUE_HOSTS_CLI_EDIT_COMMANDS_H
#define SEGUE_HOSTS_CLI_EDIT_COMMANDS_H

#include <string>

namespace segue_host::cli {

struct CommonOptions {
    std::string plugin;  // "" for the default
    bool quiet = false;
    bool verbose = false;  // tells each clip's filter graph
    int jobs = 1;
    int threads = 0;  // of each decoder and encoder; 0: FFmpeg's choice
    bool overwrite = false;
};

struct ClipOptions {
    std::string transition;
    std::string from;
    std::string to;
    std::string output;
    double duration = 2.0;
    double fps = 0.0;    // 0: the first clip's rate, else 25
    std::string size;    // "": the first clip's size
    double start = 0.0;
};

struct SheetOptions {
    ClipOptions clip;
    int frames = 12;
    int columns = 0;  // 0: near-square
};

// Each throws HostError for anything the user should hear about.
void RunList(const CommonOptions& common);
void RunRender(const CommonOptions& common, const ClipOptions& options);
void RunSheet(const CommonOptions& common, const SheetOptions& options);

// The plug-in named by --plugin, else the default one.
std::string PluginPath(const CommonOptions& common);

}  // namespace segue_host::cli

#endif
