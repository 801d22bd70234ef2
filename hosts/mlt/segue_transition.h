// An MLT transition service over one row of the plug-in's table.
#ifndef SEGUE_HOSTS_MLT_SEGUE_TRANSITION_H
#define SEGUE_HOSTS_MLT_SEGUE_TRANSITION_H

#include <framework/mlt.h>

#include <string>

#include "hosts/common/plugin.h"

namespace segue_mlt {

// "segue." followed by the row's name.
std::string ServiceName(const segue_host::Transition& row);

// A video transition that renders `row` from the A track to the B track over
// its in..out range; null when MLT can't make one. `row` must outlive it.
mlt_transition CreateTransition(const segue_host::Transition& row);

}  // namespace segue_mlt

#endif
