// Every render procedure of the library beside its scalar reference, with
// what each may write beyond the picture: the one list that the tests, the
// fuzzer and the benchmark walk. Header only, for targets that link
// segue_core but not the test support library.
#ifndef SEGUE_TESTS_SUPPORT_TRANSITION_CASES_H
#define SEGUE_TESTS_SUPPORT_TRANSITION_CASES_H

#include <ostream>
#include <string>

#include "transitions/renderers.h"

namespace segue_test {

// What a render procedure may write beyond the picture's luma samples and the
// chroma area, all of which it must write.
struct Footprint {
    bool writesRowPadding = false;  // copies A's planes whole, padding included
    bool writesPosition = false;    // stores its eased position into params
};

struct TransitionCase {
    const char* name;
    TransRenderProc fast;
    TransRenderProc reference;
    Footprint footprint;
};

// The rows of the transition table in order, then the drop without its
// easing, which sees every position the host passes.
inline constexpr TransitionCase kTransitionCases[] = {
    {"fade", segue::RenderFade, segue::RenderFadeReference, {false, false}},
    {"wave", segue::RenderWave, segue::RenderWaveReference, {true, false}},
    {"h_random_line", segue::RenderHRandomLine, segue::RenderHRandomLineReference, {false, true}},
    {"v_random_line", segue::RenderVRandomLine, segue::RenderVRandomLineReference, {false, true}},
    {"drop_bounce", segue::RenderDropBounce, segue::RenderDropBounceReference, {false, true}},
    {"drop", segue::RenderDrop, segue::RenderDropReference, {false, false}},
};
inline constexpr int kTransitionCaseCount = sizeof kTransitionCases / sizeof kTransitionCases[0];
// The table's rows: every case but the drop, the last. table_rows_test checks
// them against the loaded plug-in's table, name by name.
inline constexpr int kTableRows = kTransitionCaseCount - 1;

constexpr bool SameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
static_assert(SameName(kTransitionCases[kTableRows].name, "drop"), "the drop comes after the table's rows");

// Names the case in test output.
inline void PrintTo(const TransitionCase& transition, std::ostream* out) { *out << transition.name; }

// The footprint of the table row called `name`; none for an unknown name.
inline Footprint FootprintOf(const char16_t* name) {
    const std::u16string wanted(name);
    for (int i = 0; i < kTableRows; ++i) {
        const std::string row(kTransitionCases[i].name);
        if (wanted == std::u16string(row.begin(), row.end())) return kTransitionCases[i].footprint;
    }
    return {};
}

}  // namespace segue_test

#endif
