#include "hosts/cli/ui/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace segue_host::cli {

Progress::Progress(std::string label, int total, bool enabled)
    : label_(std::move(label)), total_(total > 0 ? total : 1), active_(enabled && isatty(STDERR_FILENO) == 1) {
    if (active_) Draw();
}

Progress::~Progress() { Done(); }

void Progress::Advance() {
    if (done_ < total_) ++done_;
    if (active_) Draw();
}

void Progress::Done() {
    if (!active_) return;
    active_ = false;
    EndStatus();
}

std::string TimeLeft(double elapsed, int done, int total) {
    if (done <= 0 || elapsed < 0.5 || done >= total) return "";
    const long seconds = static_cast<long>(elapsed / done * (total - done) + 0.5);
    char text[48];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld left", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld left", seconds / 60, seconds % 60);
    return text;
}

namespace {

// Standard error's width in columns: the terminal's own, else $COLUMNS,
// else 80.
int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    const int value = columns != nullptr ? std::atoi(columns) : 0;
    return value > 0 ? value : 80;
}

}  // namespace

void Progress::Draw() {
    constexpr int kWidth = 30;
    const int filled = done_ * kWidth / total_;
    const auto now = std::chrono::steady_clock::now();
    // Redrawn when the bar grows, and often enough for the estimate.
    if (filled == lastDrawn_ && done_ != total_ && done_ != 0 && now - lastTime_ < std::chrono::milliseconds(250))
        return;
    lastDrawn_ = filled;
    lastTime_ = now;
    // "label [####......] done/total time left", on one line shorter than
    // the terminal (a full line would wrap on some): the time left goes
    // first, then the bar and the label shrink, and the bar goes last.
    const std::string counts = std::to_string(done_) + "/" + std::to_string(total_);
    std::string left = TimeLeft(std::chrono::duration<double>(now - start_).count(), done_, total_);
    const int room = std::max(1, TerminalColumns() - 1);
    constexpr int kLabel = 24;  // labels padded to it line up from bar to bar
    const int named = std::min<int>(kLabel, static_cast<int>(label_.size()));
    int label = kLabel;
    int bar = kWidth;
    auto length = [&] {
        return label + (bar > 0 ? 2 + bar + 2 : 1) + static_cast<int>(counts.size()) +
               (left.empty() ? 0 : 1 + static_cast<int>(left.size()));
    };
    if (length() > room) label = std::max(named, label - (length() - room));
    if (length() > room) bar = std::max(10, bar - (length() - room));
    if (length() > room) left.clear();
    if (length() > room) label = std::max(std::min(named, 8), label - (length() - room));
    if (length() > room) bar = std::max(0, bar - (length() - room));
    if (length() > room) bar = 0;
    if (length() > room) label = std::max(0, label - (length() - room));
    std::string line = label_.substr(0, static_cast<std::size_t>(label));
    line.resize(static_cast<std::size_t>(label), ' ');
    if (bar > 0) {
        const int shown = done_ * bar / total_;
        line += " [" + std::string(static_cast<std::size_t>(shown), '#') +
                std::string(static_cast<std::size_t>(bar - shown), '.') + "] ";
    } else {
        line += ' ';
    }
    line += counts;
    if (!left.empty()) line += " " + left;
    if (static_cast<int>(line.size()) > room) line.resize(static_cast<std::size_t>(room));
    ShowStatus(line);
}

}  // namespace segue_host::cli
