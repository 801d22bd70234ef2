/*
 * Serialises standard error between one-line messages and a status line left open without a
 * newline. Say moves off the open line, prints, then redraws the remembered text; ShowStatus
 * overwrites that line in place and EndStatus closes it.
 */
#include "hosts/cli/ui/messages.h"

#include <cstdio>
#include <mutex>

namespace segue_host::cli {

namespace {

std::mutex g_mutex;
// What the open status line shows; guarded by g_mutex.
bool g_open = false;
std::string g_line;
std::size_t g_drawnLength = 0;

// One line "segue: KIND TEXT" below the status line, which is drawn again.
void Say(const char* kind, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_open) std::fputc('\n', stderr);
    std::fprintf(stderr, "segue: %s%s\n", kind, text.c_str());
    if (g_open) {
        std::fputs(g_line.c_str(), stderr);
        // The redraw starts on a fresh row, so nothing longer remains there to cover.
        g_drawnLength = g_line.size();
    }
    std::fflush(stderr);
}

}  // namespace

void Warn(const std::string& text) { Say("warning: ", text); }

void Note(const std::string& text) { Say("", text); }

void ShowStatus(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string drawn = line;
    // A 12-character line over a drawn one of 20 gets 8 spaces; g_line keeps the unpadded text.
    if (g_open && drawn.size() < g_drawnLength) drawn.append(g_drawnLength - drawn.size(), ' ');
    std::fprintf(stderr, "\r%s", drawn.c_str());
    std::fflush(stderr);
    g_open = true;
    g_line = line;
    g_drawnLength = line.size();
}

void EndStatus() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_open) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    g_open = false;
    g_line.clear();
    g_drawnLength = 0;
}

}  // namespace segue_host::cli
