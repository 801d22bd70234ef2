// An MLT transition service over one row of the plug-in's table.
#ifndef SEGUE_HOSTS_MLT_SEGUE_TRANSITION_H
#define SEGUE_HOSTS_MLT_SEGUE_TRANSITION_H

#include <framework/mlt.h>

#include <memory>
#include <string>

#include "hosts/common/plugin.h"

namespace segue_mlt {

// "segue." followed by the row's name.
std::string ServiceName(const segue_host::Transition& row);

// A video transition that renders `row`, a row of `plugin`, from the A track
// to the B track over its in..out range; null when MLT can't make one. It
// keeps `plugin` loaded for as long as it lives. The rule that remains: this
// module's own code is unloaded by mlt_factory_close, so every service it
// made must be closed before that.
mlt_transition CreateTransition(std::shared_ptr<const segue_host::Plugin> plugin, const segue_host::Transition& row);

}  // namespace segue_mlt

#endif
