// `segue demo`: every transition of the plug-in rendered between the two
// built-in clips into a folder (a video, an animated preview and a contact
// sheet each, and a reel of them all in turn), with a page that shows them
// beside a live gallery.
#ifndef SEGUE_HOSTS_CLI_DEMO_DEMO_H
#define SEGUE_HOSTS_CLI_DEMO_DEMO_H

#include <string>

#include "hosts/cli/edit/commands.h"

namespace segue_host::cli {

// Throws HostError for anything the user should hear about.
void RunDemo(const CommonOptions& common, const std::string& folder);

}  // namespace segue_host::cli

#endif
