/*
 * Draws a progress bar in place on one line of standard error and keeps warnings from running into
 * it. An active bar registers itself in g_drawing; Warn() ends that bar's line, prints its text
 * and has the bar drawn anew below.
 */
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

// A total below 1 becomes 1, since Draw() divides by it.
Progress::Progress(std::string label, int total, bool enabled)
    : label_(std::move(label)), total_(total > 0 ? total : 1), active_(enabled && isatty(STDERR_FILENO) == 1) {
    if (active_) {
        g_drawing = this;
        Draw();
    }
}

void Progress::Redraw() {
    // No fill count equals -1, so Draw() cannot skip this one.
    lastDrawn_ = -1;
    Draw();
}

Progress::~Progress() { Done(); }

void Progress::Advance() {
    if (done_ < total_) ++done_;
    if (active_) Draw();
}

void Progress::Done() {
    // Makes a second call harmless, such as the destructor's after an explicit Done().
    if (!active_) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    active_ = false;
    if (g_drawing == this) g_drawing = nullptr;
}

std::string TimeLeft(double elapsed, int done, int total) {
    if (done <= 0 || elapsed < 0.5 || done >= total) return "";
    // Assumes the average pace so far: 4 of 10 done in 10 seconds leaves 10 / 4 * 6 = 15, shown as
    // "0:15 left".
    const long seconds = static_cast<long>(elapsed / done * (total - done) + 0.5);
    char text[48];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld left", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld left", seconds / 60, seconds % 60);
    return text;
}

void Progress::Draw() {
    constexpr int kWidth = 30;
    // Rounds down, so the bar is full only at the end: 7 of 20 fills 10 cells.
    const int filled = done_ * kWidth / total_;
    const auto now = std::chrono::steady_clock::now();
    // Redrawn when the bar grows, and often enough for the estimate.
    if (filled == lastDrawn_ && done_ != total_ && done_ != 0 && now - lastTime_ < std::chrono::milliseconds(250))
        return;
    lastDrawn_ = filled;
    lastTime_ = now;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    const std::string left = TimeLeft(std::chrono::duration<double>(now - start_).count(), done_, total_);
    // The return to column one overwrites the old line, and the padded last field wipes a longer
    // estimate.
    std::fprintf(stderr, "\r%-24.24s [%s] %d/%d %-16s", label_.c_str(), bar, done_, total_, left.c_str());
    std::fflush(stderr);
}

}  // namespace segue_host
