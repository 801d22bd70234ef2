// What a host must give for a transition: the plug-in's row called directly.
#ifndef SEGUE_TESTS_SUPPORT_EXPECTED_FRAMES_H
#define SEGUE_TESTS_SUPPORT_EXPECTED_FRAMES_H

#include <string>
#include <vector>

#include "interface/trans_api.h"

namespace segue_test {

// The frames of a transition of N = a.size() frames over `duration` seconds:
// frame i is `row` rendered from a[i] and b[i], packed 4:2:0 frames of
// width x height as the hosts pass them ("v_random_line" draws once per
// byte of pitchY, so the pitch is part of what is compared), into a
// destination holding a[i], at duration * i / (N - 1), never above duration.
// Frame i is rendered on fresh thread i mod jobs, so each thread's random
// sequence starts afresh; each thread takes its frames in `order` (indices
// 0 .. N - 1) when given, else in turn.
std::vector<std::string> ExpectedFrames(const TransInfo& row, const std::vector<std::string>& a,
                                        const std::vector<std::string>& b, int width, int height, double duration,
                                        int jobs = 1, const std::vector<int>& order = {});

}  // namespace segue_test

#endif
