// The two clips that `segue demo` renders between, drawn procedurally so
// the demo needs no input: bright moving colour bars over a moving
// checkerboard, and a dark gradient with moving shapes. They differ in
// every region, so each transition's shape is plain to see.
#ifndef SEGUE_HOSTS_CLI_DEMO_CLIPS_H
#define SEGUE_HOSTS_CLI_DEMO_CLIPS_H

#include "hosts/common/picture.h"

namespace segue_host::cli {

enum class DemoClip { kTestPattern, kShapes };

// Draws the clip at `seconds` into `out`, at out's size, as BT.709
// limited-range YUV.
void DrawDemoFrame(DemoClip clip, double seconds, Picture& out);

}  // namespace segue_host::cli

#endif
