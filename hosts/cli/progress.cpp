#include "hosts/cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace segue_host {

bool ProgressWanted(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

Progress::Progress(std::string label, int total, bool enabled)
    : label_(std::move(label)), total_(total > 0 ? total : 1), active_(enabled && ProgressWanted(false)) {
    if (active_) Draw();
}

Progress::~Progress() { Done(); }

void Progress::Advance() {
    if (done_ < total_) ++done_;
    if (active_) Draw();
}

void Progress::Done() {
    if (!active_) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    active_ = false;
}

void Progress::Draw() {
    constexpr int kWidth = 30;
    int filled = done_ * kWidth / total_;
    if (filled == lastDrawn_ && done_ != total_ && done_ != 0) return;
    lastDrawn_ = filled;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%-24.24s [%s] %d/%d", label_.c_str(), bar, done_, total_);
    std::fflush(stderr);
}

}  // namespace segue_host
