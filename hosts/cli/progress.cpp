#include "hosts/cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace segue_host {

namespace {
// The bar whose line is open on standard error, if any.
Progress* g_drawing = nullptr;
}  // namespace

void Warn(const std::string& text) {
    if (g_drawing != nullptr) std::fputc('\n', stderr);
    std::fprintf(stderr, "segue: warning: %s\n", text.c_str());
    std::fflush(stderr);
    if (g_drawing != nullptr) g_drawing->Redraw();
}

Progress::Progress(std::string label, int total, bool enabled)
    : label_(std::move(label)), total_(total > 0 ? total : 1), active_(enabled && isatty(STDERR_FILENO) == 1) {
    if (active_) {
        g_drawing = this;
        Draw();
    }
}

void Progress::Redraw() {
    lastDrawn_ = -1;
    Draw();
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
    if (g_drawing == this) g_drawing = nullptr;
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
